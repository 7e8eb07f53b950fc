// The desk application as a clerk starts it: the built program in a real window under Xvfb, a
// test backend on 127.0.0.1, the keyboard through xdotool. The program holds the log-in stage
// and loads the rest of the desk when the clerk logs in; this is where that hand-over is seen.

#include <QtTest>

#include "support/fake_server.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

// xdotool's answer, trimmed; empty when it failed.
QString xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The libraries the program has loaded (its memory map's file names).
QString loaded_files(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

// The id of a shown window of the program whose title holds `title`, within the limit.
QString wait_window(const QString& title, int limit_ms = 30000) {
    for (QDeadlineTimer deadline(limit_ms); !deadline.hasExpired(); QTest::qWait(100)) {
        const QString ids = xdotool({"search", "--onlyvisible", "--name", "Velmaran|خطا"});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            if (xdotool({"getwindowname", id}).contains(title)) return id;
    }
    return {};
}

}  // namespace

class TestDeskProgram : public QObject {
    Q_OBJECT
    FakeServer backend;
    QTemporaryDir work_;
    QProcess desk_;

    void start_desk() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMARAN_API_URL", backend.base_url("/api"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        const QString runtime = work_.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtime);
        desk_.setProcessEnvironment(env);
        desk_.setWorkingDirectory(work_.path());
        desk_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desk_.start(QStringLiteral(DESK_EXE), {});
        QVERIFY(desk_.waitForStarted(10000));
    }

    // Types the user name and the password into the log-in window and presses Return.
    void log_in(const QString& username, const QString& password) {
        const QString window = wait_window(QStringLiteral("ورود به سیستم"));
        QVERIFY2(!window.isEmpty(), "no log-in window");
        xdotool({"windowfocus", "--sync", window});
        // The user field has the focus when the window opens; Tab goes on to the password.
        xdotool({"type", "--delay", "20", username});
        xdotool({"key", "Tab"});
        xdotool({"type", "--delay", "20", password});
        xdotool({"key", "Return"});
    }

    std::vector<std::pair<std::string, std::string>> last_login_form() const {
        const auto logins = backend.requests_to("/api/login.php");
        if (logins.empty()) return {};
        return logins.back().form();
    }

private slots:
    void initTestCase() {
        QVERIFY(work_.isValid());
        backend.set_handler("/api/login.php", [](const testing_support::RecordedRequest& req) {
            for (const auto& [k, v] : req.form())
                if (k == "password" && v == "desk pass")
                    return CannedReply::json(
                        R"({"status": "ok", "user_id": 7, "role": "operator", "brand_code": "mvm"})");
            return CannedReply::json(R"({"status": "error", "message": "رمز عبور اشتباه است"})");
        });
        backend.set_reply("/api/get_receptions.php",
                          CannedReply::json(R"({"status": "success", "data": []})"));
    }

    void cleanup() {
        if (desk_.state() != QProcess::NotRunning) {
            desk_.terminate();
            if (!desk_.waitForFinished(10000)) desk_.kill();
            desk_.waitForFinished(10000);
        }
        backend.clear_requests();
    }

    // The log-in window comes up without Qt Network, Qt PrintSupport, SQLite or the colour-emoji
    // font; the log-in call
    // and the main window come from the desk module: the backend hears the log-in, the main
    // window opens and its reception list asks for its first page.
    void a_log_in_opens_the_main_window() {
        start_desk();
        QVERIFY2(!wait_window(QStringLiteral("ورود به سیستم")).isEmpty(), "no log-in window");
        const QString before = loaded_files(desk_.processId());
        QVERIFY(before.contains("libQt6Widgets"));
        for (const char* later : {"libQt6Network", "libQt6PrintSupport", "libsqlite3", "velmaran_desk"})
            QVERIFY2(!before.contains(later), later);
        // The lock over the title is a picture: the window opens without the colour-emoji font.
        QVERIFY2(!before.contains("NotoColorEmoji"), "colour-emoji font loaded");
        log_in("desk", "desk pass");
        QVERIFY2(!wait_window(QStringLiteral("سیستم مدیریت نمایندگی")).isEmpty(), "no main window");
        QTRY_VERIFY_WITH_TIMEOUT(!backend.requests_to("/api/get_receptions.php").empty(), 20000);
        const auto form = last_login_form();
        QVERIFY(std::find(form.begin(), form.end(),
                          std::pair<std::string, std::string>{"username", "desk"}) != form.end());
        QVERIFY(loaded_files(desk_.processId()).contains("libQt6Network"));
        QCOMPARE(desk_.state(), QProcess::Running);
    }

    // A refusal is told in the box, and the log-in window stays for the next try.
    void a_refused_log_in_keeps_the_log_in_window() {
        start_desk();
        log_in("desk", "wrong");
        QVERIFY2(!wait_window(QStringLiteral("خطا")).isEmpty(), "no error box");
        QCOMPARE(backend.requests_to("/api/login.php").size(), size_t(1));
        QVERIFY(!wait_window(QStringLiteral("ورود به سیستم"), 2000).isEmpty());
        QVERIFY(backend.requests_to("/api/get_receptions.php").empty());
        QCOMPARE(desk_.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestDeskProgram)
#include "test_desk_program.moc"
