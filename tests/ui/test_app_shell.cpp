// Start-up's two stages: the log-in window alone, then the main window alone.

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "services/api_client.h"
#include "support/fake_server.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/login_window.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

class TestAppShell : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<messages::Recorder> recorder;

    static QList<QWidget*> visible_windows() {
        QList<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) out << w;
        return out;
    }

    static void log_in(LoginWindow* login, const QString& user, const QString& password) {
        QTest::keyClicks(login->username_field(), user);
        QTest::keyClicks(login->password_field(), password);
        QTest::mouseClick(login->login_button(), Qt::LeftButton);
    }

private slots:
    void init() {
        api::clear_current_user();
        server = std::make_unique<FakeServer>();
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        recorder = std::make_unique<messages::Recorder>();
    }
    void cleanup() {
        recorder.reset();
        server.reset();
        api::clear_current_user();
    }

    void application_style_sheet() {
        QCOMPARE(shell::application_style_sheet(),
                 QStringLiteral("QWidget { font-family: \"Vazirmatn\", \"Segoe UI\", \"Tahoma\"; }\n"
                                "QTabWidget::pane { border: 1px solid #ccc; }\n"));
    }

    void good_login_opens_the_main_window_and_closes_the_login() {
        server->set_reply(
            "/api/login.php",
            CannedReply::json(R"({"status": "ok", "user_id": 12, "role": "admin", "brand_code": "mvm"})"));
        shell::AppShell app_shell;
        app_shell.start();
        LoginWindow* login = app_shell.login_window();
        QVERIFY(login);
        QVERIFY(QTest::qWaitForWindowExposed(login));
        QVERIFY(!app_shell.main_window());
        QCOMPARE(visible_windows(), QList<QWidget*>({login}));

        bool quit_asked = false;
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { quit_asked = true; });
        log_in(login, QStringLiteral("reza"), QStringLiteral("pw"));
        MainWindow* main = app_shell.main_window();
        QVERIFY(main);
        QCOMPARE(main->user_id, 12);
        QVERIFY(main->isVisible());
        QVERIFY(!login->isVisible());
        QCOMPARE(visible_windows(), QList<QWidget*>({main}));
        QVERIFY(!quit_asked);  // the application never stood without a window
        QCOMPARE(api::get_current_user_id(), Json(12));
        QCOMPARE(recorder->count(), 0);
    }

    void failed_login_keeps_the_login_window_alone() {
        server->set_reply("/api/login.php",
                          CannedReply::json(R"({"status": "success", "user_id": 3, "message": "x"})"));
        shell::AppShell app_shell;
        app_shell.start();
        log_in(app_shell.login_window(), QStringLiteral("reza"), QStringLiteral("pw"));
        QVERIFY(!app_shell.main_window());
        QCOMPARE(visible_windows(), QList<QWidget*>({app_shell.login_window()}));
        QCOMPARE(recorder->last().text, QStringLiteral("x"));
    }

    void embedded_font_is_registered() {
        const int count = shell::register_fonts();
#ifdef VELMARAN_HAVE_FONT
        QVERIFY(count > 0);
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Vazirmatn")));
#else
        // A build without the font registers nothing; the style sheets fall back to the
        // next families of their stacks.
        QCOMPARE(count, 0);
#endif
    }
};

QTEST_MAIN(TestAppShell)
#include "test_app_shell.moc"
