// The log-in window driven as a user drives it, against a real HTTP server on 127.0.0.1.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "services/api_client.h"
#include "support/contrast.h"
#include "support/fake_server.h"
#include "support/typing.h"
#include "ui/shell/login_window.h"
#include "ui/shell/messages.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

class TestLoginWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<messages::Recorder> recorder;
    std::unique_ptr<LoginWindow> window;

    void type_in(QLineEdit* field, const QString& text) {
        field->setFocus();
        testing_support::type_text(field, text);
    }
    void click_login() { QTest::mouseClick(window->login_button(), Qt::LeftButton); }

private slots:
    void init() {
        api::clear_current_user();
        server = std::make_unique<FakeServer>();
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        recorder = std::make_unique<messages::Recorder>();
        window = std::make_unique<LoginWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        window.reset();
        recorder.reset();
        server.reset();
        api::clear_current_user();
    }

    void labels_stand_on_the_card_without_bars_of_their_own() {
        // Rendered: behind every label of the card lies the card's own colour, and its text
        // reads on it.
        auto* card = window->findChild<QFrame*>(QStringLiteral("login_card"));
        const QImage image = window->grab().toImage();
        const double dpr = image.devicePixelRatio();
        const QList<QLabel*> labels = card->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 5);
        for (QLabel* label : labels) {
            const QRect r(label->mapTo(window.get(), QPoint(0, 0)) * dpr, label->size() * dpr);
            const testing_support::AreaColours colours = testing_support::measure_area(image, r);
            QVERIFY2(colours.background == QColor("#1e293b"),
                     qPrintable(label->text() + " on " + colours.background.name()));
            if (label->text() != QStringLiteral("🔐")) QVERIFY2(colours.ratio >= 4.5, qPrintable(label->text()));
        }
    }

    void look() {
        QCOMPARE(window->windowTitle(), QStringLiteral("ورود به سیستم مدیریت خودرو Velmaran"));
        QCOMPARE(window->size(), QSize(400, 440));
        QCOMPARE(window->minimumSize(), QSize(400, 440));
        QCOMPARE(window->maximumSize(), QSize(400, 440));
        QCOMPARE(window->layoutDirection(), Qt::RightToLeft);
        QVERIFY(window->styleSheet().contains(QStringLiteral("QFrame#login_card")));
        QVERIFY(window->findChild<QFrame*>(QStringLiteral("login_card")));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("title_label"))->text(),
                 QStringLiteral("ورود به سامانه Velmaran"));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("subtitle_label"))->text(),
                 QStringLiteral("لطفاً نام کاربری و رمز عبور خود را وارد کنید"));
        QStringList field_labels;
        for (auto* l : window->findChildren<QLabel*>(QStringLiteral("field_label")))
            field_labels << l->text();
        QCOMPARE(field_labels, QStringList({QStringLiteral("نام کاربری:"), QStringLiteral("رمز عبور:")}));
        QCOMPARE(window->username_field()->placeholderText(), QStringLiteral("نام کاربری خود را وارد کنید"));
        QCOMPARE(window->password_field()->placeholderText(), QStringLiteral("رمز عبور خود را وارد کنید"));
        QCOMPARE(window->password_field()->echoMode(), QLineEdit::Password);
        QCOMPARE(window->login_button()->text(), QStringLiteral("ورود به سیستم"));
        QCOMPARE(window->login_button()->objectName(), QStringLiteral("login_btn"));
        QCOMPARE(window->login_button()->cursor().shape(), Qt::PointingHandCursor);
        bool icon = false;
        for (auto* l : window->findChildren<QLabel*>()) icon = icon || l->text() == QStringLiteral("🔐");
        QVERIFY(icon);
    }

    void blank_fields_warn_and_send_nothing_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("both empty") << ""
                                    << "";
        QTest::newRow("no password") << "ali"
                                     << "";
        QTest::newRow("no user name") << ""
                                      << "secret";
        QTest::newRow("blank user name") << "   "
                                         << "secret";
        QTest::newRow("blank password") << "ali"
                                        << "   ";
        QTest::newRow("no-break blank") << "ali" << QStringLiteral("\u00a0 ");
    }
    void blank_fields_warn_and_send_nothing() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        server->set_reply("/api/login.php", CannedReply::json(R"({"status": "ok", "user_id": 1})"));
        QSignalSpy spy(window.get(), &LoginWindow::login_success);
        type_in(window->username_field(), username);
        type_in(window->password_field(), password);
        click_login();
        QCOMPARE(recorder->count(), 1);
        QCOMPARE(recorder->last().kind, messages::Kind::Warning);
        QCOMPARE(recorder->last().title, QStringLiteral("خطا"));
        QCOMPARE(recorder->last().text, QStringLiteral("اطلاعات کامل نیست"));
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(window->username_field()->text(), username);
        QCOMPARE(window->password_field()->text(), password);
    }

    void button_or_return_in_either_field_logs_in_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("return in user name") << "user";
        QTest::newRow("return in password") << "password";
        QTest::newRow("enter key in user name") << "enter";
    }
    void button_or_return_in_either_field_logs_in() {
        QFETCH(QString, how);
        server->set_reply(
            "/api/login.php",
            CannedReply::json(R"({"status": "ok", "user_id": "12", "role": "admin", "brand_code": "MVM"})"));
        QSignalSpy spy(window.get(), &LoginWindow::login_success);
        type_in(window->username_field(), QStringLiteral(" رضا "));
        type_in(window->password_field(), QStringLiteral("  pass word "));
        if (how == "button") click_login();
        if (how == "user") QTest::keyClick(window->username_field(), Qt::Key_Return);
        if (how == "password") QTest::keyClick(window->password_field(), Qt::Key_Return);
        if (how == "enter") QTest::keyClick(window->username_field(), Qt::Key_Enter);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 12);
        QCOMPARE(server->request_count(), size_t(1));
        auto req = server->last_request();
        QCOMPARE(QString::fromStdString(req.path), QStringLiteral("/api/login.php"));
        // Both fields go trimmed: the password too.
        auto form = req.form();
        QCOMPARE(form.size(), size_t(2));
        QCOMPARE(QString::fromStdString(form[0].first + "=" + form[0].second),
                 QStringLiteral("username=رضا"));
        QCOMPARE(QString::fromStdString(form[1].first + "=" + form[1].second),
                 QStringLiteral("password=pass word"));
        QCOMPARE(recorder->count(), 0);
        QCOMPARE(api::get_current_user().username, Json("رضا"));
    }

    void refused_replies_show_a_critical_box_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("context_stored");  // the transport's looser rule kept the user
        QTest::newRow("success is not ok here")
            << 200 << R"({"status": "success", "message": "m1", "user_id": 3})"
            << "m1" << true;
        QTest::newRow("OK in capitals") << 200 << R"({"status": "OK", "message": "m2", "user_id": 3})"
                                        << "m2" << true;
        QTest::newRow("success without message") << 200 << R"({"status": "success", "user_id": 3})"
                                                 << "ورود ناموفق" << true;
        QTest::newRow("wrong password") << 401 << R"({"status": "error", "message": "رمز عبور اشتباه است"})"
                                        << "رمز عبور اشتباه است" << false;
        QTest::newRow("error without message") << 200 << R"({"status": "error"})"
                                               << "ورود ناموفق" << false;
        QTest::newRow("empty object") << 200 << "{}"
                                      << "ورود ناموفق" << false;
        QTest::newRow("json array") << 200 << R"([{"status": "ok"}])"
                                    << "ورود ناموفق" << false;
        QTest::newRow("html 500 page") << 500 << "<html>oops</html>"
                                       << "پاسخ سرور قابل خواندن نبود.\nInvalid JSON response from server" << false;
        QTest::newRow("empty body") << 200 << ""
                                    << "پاسخ سرور قابل خواندن نبود.\nInvalid JSON response from server" << false;
        QTest::newRow("ok without user id") << 200 << R"({"status": "ok", "message": "خوش آمدید"})"
                                            << "ورود ناموفق" << true;
        QTest::newRow("ok with null user id") << 200 << R"({"status": "ok", "user_id": null})"
                                              << "ورود ناموفق" << true;
        QTest::newRow("ok with text user id") << 200 << R"({"status": "ok", "user_id": "abc"})"
                                              << "ورود ناموفق" << true;
        QTest::newRow("ok with true user id") << 200 << R"({"status": "ok", "user_id": true})"
                                              << "ورود ناموفق" << true;
        QTest::newRow("ok with huge user id") << 200 << R"({"status": "ok", "user_id": 99999999999})"
                                              << "ورود ناموفق" << true;
    }
    void refused_replies_show_a_critical_box() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(bool, context_stored);
        CannedReply reply = CannedReply::json(body.toStdString(), status);
        if (body.startsWith('<')) reply.content_type = "text/html";
        server->set_reply("/api/login.php", reply);
        QSignalSpy spy(window.get(), &LoginWindow::login_success);
        type_in(window->username_field(), QStringLiteral("ali"));
        type_in(window->password_field(), QStringLiteral("pw"));
        for (int attempt = 0; attempt < 2; ++attempt) {  // and again: nothing lost between tries
            click_login();
            QCOMPARE(recorder->count(), attempt + 1);
            QCOMPARE(recorder->last().kind, messages::Kind::Critical);
            QCOMPARE(recorder->last().title, QStringLiteral("خطا"));
            QCOMPARE(recorder->last().text, message);
            QCOMPARE(window->username_field()->text(), QStringLiteral("ali"));
            QCOMPARE(window->password_field()->text(), QStringLiteral("pw"));
            QVERIFY(window->isVisible());
        }
        QCOMPARE(spy.count(), 0);
        QCOMPARE(server->request_count(), size_t(2));
        QCOMPARE(!api::get_current_user().username.is_null(), context_stored);
    }

    void unreachable_backend_shows_connection_error() {
        const QString closed = server->base_url("/api");
        server.reset();
        qputenv("VELMARAN_API_URL", closed.toUtf8());
        QSignalSpy spy(window.get(), &LoginWindow::login_success);
        type_in(window->username_field(), QStringLiteral("ali"));
        type_in(window->password_field(), QStringLiteral("pw"));
        QTest::keyClick(window->password_field(), Qt::Key_Return);
        QCOMPARE(recorder->count(), 1);
        QCOMPARE(recorder->last().kind, messages::Kind::Critical);
        // A Persian sentence first, the transport's own words on the line below.
        QVERIFY2(recorder->last().text.startsWith(QStringLiteral("ارتباط با سرور برقرار نشد.\nConnection error: ")),
                 qPrintable(recorder->last().text));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(window->username_field()->text(), QStringLiteral("ali"));
    }

    void failure_then_success() {
        server->set_reply("/api/login.php", CannedReply::json(R"({"status": "error", "message": "نه"})"));
        QSignalSpy spy(window.get(), &LoginWindow::login_success);
        type_in(window->username_field(), QStringLiteral("ali"));
        type_in(window->password_field(), QStringLiteral("wrong"));
        click_login();
        QCOMPARE(spy.count(), 0);
        server->set_reply("/api/login.php", CannedReply::json(R"({"status": "ok", "user_id": 7})"));
        window->password_field()->selectAll();
        QTest::keyClicks(window->password_field(), QStringLiteral("right"));
        QTest::keyClick(window->password_field(), Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 7);
        QCOMPARE(server->last_request().form()[1].second, std::string("right"));
    }

    // Clicks and keys made while the log-in call waits are dropped: they neither start a
    // second log-in inside the first nor one after it.
    void input_during_the_wait_is_dropped() {
        CannedReply slow = CannedReply::json(R"({"status": "error", "message": "نه"})");
        slow.delay_ms = 600;
        server->set_reply("/api/login.php", slow);
        type_in(window->username_field(), QStringLiteral("ali"));
        type_in(window->password_field(), QStringLiteral("pw"));
        int pressed_during_wait = 0;
        QTimer::singleShot(150, window.get(), [&] {
            ++pressed_during_wait;
            click_login();
            QTest::keyClick(window->password_field(), Qt::Key_Return);
            QTest::keyClicks(window->username_field(), QStringLiteral("x"));
        });
        click_login();
        QCOMPARE(pressed_during_wait, 1);
        QTest::qWait(50);
        QCOMPARE(server->requests_to("/api/login.php").size(), size_t(1));
        QCOMPARE(recorder->count(), 1);
        QCOMPARE(window->username_field()->text(), QStringLiteral("ali"));
    }

    // While the log-in waits for the backend the button says so and takes no press; after the
    // reply it is the log-in button again, whatever the reply said.
    void the_button_shows_the_wait_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("success");
        QTest::newRow("refused") << R"({"status": "error", "message": "نه"})" << false;
        QTest::newRow("accepted") << R"({"status": "ok", "user_id": 7})" << true;
    }
    void the_button_shows_the_wait() {
        QFETCH(QString, reply);
        QFETCH(bool, success);
        CannedReply slow = CannedReply::json(reply.toStdString());
        slow.delay_ms = 400;
        server->set_reply("/api/login.php", slow);
        type_in(window->username_field(), QStringLiteral("ali"));
        type_in(window->password_field(), QStringLiteral("pw"));
        QSignalSpy spy(window.get(), &LoginWindow::login_success);
        const QString idle = window->login_button()->text();
        bool seen = false, enabled_during = true;
        QString text_during;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (seen || server->requests_to("/api/login.php").empty()) return;
            seen = true;
            enabled_during = window->login_button()->isEnabled();
            text_during = window->login_button()->text();
        });
        watch.start();
        click_login();
        watch.stop();
        QVERIFY(seen);
        QVERIFY(!enabled_during);
        QCOMPARE(text_during, LoginWindow::busy_text());
        QCOMPARE(window->login_button()->text(), idle);
        QVERIFY(window->login_button()->isEnabled());
        QCOMPARE(spy.count(), success ? 1 : 0);
        QCOMPARE(recorder->count(), success ? 0 : 1);
    }
};

QTEST_MAIN(TestLoginWindow)
#include "test_login_window.moc"
