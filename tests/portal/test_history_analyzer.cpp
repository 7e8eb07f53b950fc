// The history analysis end to end: the run drives real Chromium through the replica's
// log-in and history pages, with a test backend handing out the robot account.

#include <QTcpServer>
#include <QtTest>
#include <thread>

#include "services/portal/history_analyzer.h"
#include "services/portal/robot_stop.h"
#include "support/chrome_child.h"
#include "support/fake_server.h"
#include "support/history_fixture.h"
#include "support/portal_replica.h"

using testing_support::FakeServer;
using testing_support::PortalReplica;
using testing_support::our_chrome_processes;

namespace {

const QString kPrefix = QStringLiteral("خطا در پروسه دریافت سوابق:\n");

struct Outcome {
    QStringList progress;
    std::optional<history::PartStatusRows> rows;
    QStringList errors;
};

}  // namespace

class TestHistoryAnalyzer : public QObject {
    Q_OBJECT
    PortalReplica replica;
    FakeServer backend;
    QTemporaryDir work_;
    QString cwd_;

    QString state_file() const { return work_.filePath("browser_state.json"); }

    // Runs the analysis to its end; `on_progress` sees each text as it arrives.
    void run(const history::AnalysisInputs& in, Outcome& o,
             const std::function<void(const QString&)>& on_progress = {}, portal::RobotStop* stop = nullptr) {
        portal::RobotStop own;
        const history::AnalysisOutcome result =
            history::analyse_history(in, stop ? stop : &own, [&](const QString& t) {
                o.progress << t;
                if (on_progress) on_progress(t);
            });
        if (result.rows) o.rows = result.rows;
        if (!result.error.isEmpty()) o.errors << result.error;
        QCOMPARE(int(o.rows.has_value()) + o.errors.size(), 1);  // exactly one outcome
        QVERIFY2(our_chrome_processes().isEmpty(), qPrintable(our_chrome_processes().join("\n")));
    }

    void verify_expected_rows(const history::PartStatusRows& rows) {
        QCOMPARE(rows.size(), testing_support::kExpected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& e = testing_support::kExpected[i];
            const auto text = [&](const char* key) { return QString::fromStdString(rows[i][key].get<std::string>()); };
            QCOMPARE(text("part"), QString::fromUtf8(e.part));
            QCOMPARE(text("status"), QString::fromUtf8(e.status));
            QCOMPARE(text("last_km"), QString::fromUtf8(e.last_km));
            QCOMPARE(text("remaining_km"), QString::fromUtf8(e.remaining_km));
            QCOMPARE(text("last_date"), QString::fromUtf8(e.date));
            QCOMPARE(text("last_reception_code"), QString::fromUtf8(e.code));
            QCOMPARE(text("car_model"), QString::fromUtf8(testing_support::kHistoryModel));
            QCOMPARE(text("warranty_start"), QString::fromUtf8(testing_support::kHistoryWarranty));
        }
    }

private slots:
    void initTestCase() {
        cwd_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
        qputenv("VELMARAN_PORTAL_URL", replica.base_url().toUtf8());
        qputenv("VELMARAN_API_URL", backend.base_url().toUtf8());
        backend.set_reply("/api/get_robot_config.php",
                          testing_support::CannedReply::json(
                              R"({"status": "success", "data": {"site_username": " robot ", "site_password": "secret"}})"));
    }
    void cleanupTestCase() { QDir::setCurrent(cwd_); }
    void init() {
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty,
                            testing_support::history_grid());
    }

    void inputs() {
        history::AnalysisInputs w(Json(" NAAP41FE9KJ123456 "), Json("۶۲,۰۰۰ km"));
        QCOMPARE(w.chassis, QString("NAAP41FE9KJ123456"));
        QCOMPARE(w.current_km, qint64(62000));
        QCOMPARE(w.storage_file, QDir(work_.path()).absoluteFilePath("browser_state.json"));
        QCOMPARE(w.login_check_url, replica.url(PortalReplica::kReceptionPath));
        QCOMPARE(w.history_url, replica.url(PortalReplica::kHistoryPath));
        history::AnalysisInputs n(Json(nullptr), Json(61000.7));
        QCOMPARE(n.chassis, QString());
        QCOMPARE(n.current_km, qint64(61000));
    }

    // No saved log-in: the robot fills the account, the person types the captcha, the state
    // is saved; the six rows come from the grid.
    void log_in_saves_the_state_and_gives_the_six_rows() {
        QFile::remove(state_file());
        replica.set_captcha_stand_in("x7k2");
        replica.clear_posts();
        const int logins = replica.login_count();
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin),
                                  QString::fromUtf8(testing_support::kHistoryKm));
        Outcome o;
        QStringList switches;
        run(w, o, [&](const QString& t) {
            if (t.startsWith(QStringLiteral("⚠️ لطفاً کپچا"))) switches = our_chrome_processes();
        });
        if (QTest::currentTestFailed()) return;
        QVERIFY2(o.errors.isEmpty(), qPrintable(o.errors.join("\n")));
        verify_expected_rows(*o.rows);
        QCOMPARE(o.progress, (QStringList{
                                 "🚀 شروع راه‌اندازی مرورگر...",
                                 "🌐 در حال بررسی وضعیت ورود به سامانه...",
                                 "🔐 فرم ورود مشاهده شد.",
                                 "⚠️ لطفاً کپچا را در مرورگر وارد کنید. ۱۲۰ ثانیه فرصت دارید.",
                                 "✅ ورود موفق بود و نشست ذخیره شد.",
                                 "📄 در حال باز کردن صفحه سوابق قطعات...",
                                 "⏳ منتظر دریافت اطلاعات خودرو...",
                                 "🚗 خودرو: تارا اتوماتیک | شروع گارانتی: 1402/03/15",
                                 "✅ اطلاعات شاسی پیدا شد.",
                                 "⚙️ در حال استخراج جدول قطعات...",
                                 "✅ تعداد 6 رکورد استخراج شد.",
                             }));
        QCOMPARE(replica.login_count(), logins + 1);
        const auto login = replica.posts_from("login");
        QCOMPARE(login.size(), size_t(1));
        QCOMPARE(login[0].value("ctl00$ContentPlaceHolder1$Login1$txtUserID"), std::string("robot"));
        QCOMPARE(login[0].value("ctl00$ContentPlaceHolder1$Login1$txtPassword"), std::string("secret"));
        const auto search = replica.posts_from("hist_search");
        QCOMPARE(search.size(), size_t(1));
        QCOMPARE(search[0].value("ctl00$ContentPlaceHolder1$txtChassis"),
                 std::string(testing_support::kHistoryVin));
        // Chrome ran with the one switch of the analysis, not those of the submissions.
        QVERIFY(!switches.isEmpty());
        QVERIFY(switches.join(" ").contains("--start-maximized"));
        QVERIFY(!switches.join(" ").contains("--disable-save-password-bubble"));
        QFile state(state_file());
        QVERIFY(state.open(QIODevice::ReadOnly));
        QVERIFY(state.readAll().contains(".ASPXAUTH"));
        QCOMPARE(state.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    // A mistyped captcha: the portal says so and empties the password; the account is entered
    // again and the person's second try logs in.
    void mistyped_captcha_is_recovered() {
        QFile::remove(state_file());
        replica.set_captcha_stand_in("x7k2");
        replica.set_captcha_mistypes(1);
        replica.clear_posts();
        const int logins = replica.login_count();
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin),
                                  QString::fromUtf8(testing_support::kHistoryKm));
        Outcome o;
        run(w, o);
        replica.set_captcha_mistypes(0);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(o.errors.isEmpty(), qPrintable(o.errors.join("\n")));
        verify_expected_rows(*o.rows);
        QCOMPARE(replica.login_count(), logins + 1);
        const auto tries = replica.posts_from("login");
        QCOMPARE(tries.size(), size_t(2));
        for (const auto& t : tries)
            QCOMPARE(t.value("ctl00$ContentPlaceHolder1$Login1$txtPassword"), std::string("secret"));
        QVERIFY(o.progress.contains(
            QStringLiteral("🔁 نام کاربری و رمز عبور دوباره درج شد؛ لطفاً کپچا را دوباره وارد کنید")));
    }

    void a_valid_saved_log_in_is_used_and_left_alone() {
        QFile f(state_file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        const QDateTime modified = QFileInfo(state_file()).lastModified();
        const int logins = replica.login_count();
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        Outcome o;
        run(w, o);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(o.errors.isEmpty(), qPrintable(o.errors.join("\n")));
        verify_expected_rows(*o.rows);
        QVERIFY(o.progress.contains("✅ نشست قبلی معتبر است."));
        QVERIFY(!o.progress.contains("🔐 فرم ورود مشاهده شد."));
        QCOMPARE(replica.login_count(), logins);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QFileInfo(state_file()).lastModified(), modified);
    }

    // A saved state that cannot be read is set aside; the run logs in afresh.
    void an_unreadable_state_file_is_set_aside() {
        QFile::remove(state_file() + ".bad");
        QFile f(state_file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ not a saved state");
        f.close();
        replica.set_captcha_stand_in("x7k2");
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        Outcome o;
        run(w, o);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(o.errors.isEmpty(), qPrintable(o.errors.join("\n")));
        QVERIFY(o.progress.contains("✅ ورود موفق بود و نشست ذخیره شد."));
        QFile bad(state_file() + ".bad");
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), QByteArray("{ not a saved state"));
        QFile state(state_file());
        QVERIFY(state.open(QIODevice::ReadOnly));
        QVERIFY(state.readAll().contains(".ASPXAUTH"));
    }

    // A log-in whose state cannot be saved is not reported as saved; the analysis goes on.
    // (The state path leads into a folder that does not exist.)
    void a_state_that_cannot_be_saved_is_said_so() {
        QFile::remove(state_file());
        QVERIFY(QFile::link(work_.filePath("no such folder/state.json"), state_file()));
        replica.set_captcha_stand_in("x7k2");
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        Outcome o;
        run(w, o);
        QFile::remove(state_file());
        if (QTest::currentTestFailed()) return;
        QVERIFY2(o.errors.isEmpty(), qPrintable(o.errors.join("\n")));
        verify_expected_rows(*o.rows);
        QVERIFY(o.progress.contains(QStringLiteral("⚠️ ورود موفق بود ولی نشست ذخیره نشد.")));
        QVERIFY(!o.progress.contains(QStringLiteral("✅ ورود موفق بود و نشست ذخیره شد.")));
    }

    void no_target_part_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("header only") << 0;
        QTest::newRow("no part of any item") << 1;
    }
    void no_target_part() {
        QFETCH(int, kind);
        std::vector<PortalReplica::HistoryRow> rows;
        if (kind == 1)
            rows = {{"R1", "10,000", "1402/01/01", "", "", "", "", "", ""},
                    {"", "", "", "L1", "", "لنت ترمز جلو", "1", "1", ""},
                    {"", "", "", "L2", "", "تسمه تایم", "1", "1", ""}};
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty, rows);
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        Outcome o;
        run(w, o);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(o.errors, QStringList{kPrefix + "هیچ قطعه هدفی برای این شماره شاسی پیدا نشد."});
        QVERIFY(!o.progress.contains(QStringLiteral("✅ تعداد 0 رکورد استخراج شد.")));
    }

    // A stop from another thread while the person has the captcha ends the run at once, as a
    // closed window does.
    void a_stop_ends_the_run_as_a_closed_window() {
        QFile::remove(state_file());
        replica.set_captcha_stand_in("");
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        Outcome o;
        QElapsedTimer t;
        portal::RobotStop stop;
        std::thread stopper;
        run(
            w, o,
            [&](const QString& text) {
                if (!text.startsWith(QStringLiteral("⚠️ لطفاً کپچا"))) return;
                t.start();
                stopper = std::thread([&stop] { stop.request_stop(); });
            },
            &stop);
        if (stopper.joinable()) stopper.join();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(o.errors, QStringList{kPrefix + "صفحه یا مرورگر قبل از تکمیل عملیات بسته شد."});
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!QFile::exists(state_file()));
    }

    void a_portal_that_refuses_the_connection() {
        QTcpServer probe;  // a port that was free a moment ago and has nobody listening now
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("VELMARAN_PORTAL_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        history::AnalysisInputs w(QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        qputenv("VELMARAN_PORTAL_URL", replica.base_url().toUtf8());
        Outcome o;
        run(w, o);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(o.errors.size(), 1);
        QVERIFY2(o.errors[0].startsWith(kPrefix) && o.errors[0].contains("ERR_CONNECTION_REFUSED"),
                 qPrintable(o.errors[0]));
    }
};

QTEST_GUILESS_MAIN(TestHistoryAnalyzer)
#include "test_history_analyzer.moc"
