// Registering a reception on the portal, end to end: a test backend on 127.0.0.1 serves the
// reception, the robot account and the statements; real Chromium walks the portal replica's
// wizard; the replica's record of posts shows what the robot entered.

#include <signal.h>

#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "browser/errors.h"
#include "robot_fixture.h"
#include "services/portal/outcome.h"
#include "services/portal/page_helpers.h"
#include "services/portal/reception_submission.h"
#include "services/reception_record.h"
#include "support/chrome_child.h"
#include "support/fake_server.h"
#include "support/portal_replica.h"

using testing_support::chrome_child;
using testing_support::PortalPost;
using testing_support::PortalReplica;

namespace {

const std::string N = "ctl00$ContentPlaceHolder1$";
const char* VIN = "NAAP41FE9KJ123456";

// The one post of a stage that carries the given field (a stage may post more than once).
PortalPost post_with(const PortalReplica& replica, const std::string& stage, const std::string& field) {
    for (const auto& p : replica.posts_from(stage))
        if (p.has(field)) return p;
    return {};
}

bool has_line(const QStringList& lines, const QRegularExpression& re) {
    for (const QString& line : lines)
        if (re.match(line).hasMatch()) return true;
    return false;
}

// [r, g, b] at a pixel of the canvas image a defects-stage post carried as a data URL.
// The picture a stage posted in a hidden field as a data URL.
QImage posted_picture(const PortalPost& post, const std::string& field) {
    const std::string url = post.value(field);
    const auto comma = url.find(',');
    if (comma == std::string::npos) return {};
    return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(url.substr(comma + 1))), "PNG");
}

QColor canvas_pixel(const PortalPost& post, int x, int y) {
    const QImage image = posted_picture(post, "hfCanvas");
    if (image.isNull() || x >= image.width() || y >= image.height()) return {};
    return image.pixelColor(x, y);
}

// How many pixels of the signature canvas's posted picture carry the dark blue ink.
int ink_on_signature_canvas(const PortalPost& post) {
    const QImage image = posted_picture(post, "hfSign");
    if (image.isNull()) return -1;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.alpha() > 128 && c.blue() > c.red() + 40 ? 1 : 0;
        }
    return n;
}

}  // namespace

class TestReceptionSubmission : public QObject {
    Q_OBJECT
    PortalReplica replica;
    RobotBackend backend;
    RobotWorkDir work_;

    void serve(const std::string& id, const Json& record) { backend.serve(Json(id), record); }

    Json full_record() const {
        Json r = sample_reception(101, VIN);
        r["car_defects"] = core::json_write(
            Json::parse("[{\"color\": \"#3b82f6\", \"width\": 4, \"points\": [{\"x\": 0.5, \"y\": 0.25}, "
                        "{\"x\": 0.75, \"y\": 0.25}]}]"));
        r["belt"] = 1;
        r["abs"] = "1";
        r["gearbox"] = 1;
        r["service"] = true;  // not "1": stays unticked
        r["tpms"] = 2;
        return r;
    }

    QString state_file() const { return work_.state_file(); }

    portal::SubmitLimits short_limits(int alert_ms = 20000, int captcha_ms = 120000) const {
        portal::SubmitLimits l;
        l.result_alert_ms = alert_ms;
        l.captcha_ms = captcha_ms;
        return l;
    }

    portal::SubmitResult submit(const Json& id, const portal::SubmitLimits& limits = {},
                                portal::RobotStop* stop = nullptr,
                                portal::RegistrationDetail* detail = nullptr) {
        return portal::submit_to_site(id, stop, limits, state_file(), detail);
    }

    std::vector<Json> marks() const { return backend.successes(); }

private slots:
    void initTestCase() { enter_portal_tests(work_, replica); }
    void cleanupTestCase() { work_.leave(); }
    void init() {
        reset_portal_tests(work_, backend, replica);
        replica.set_result_alert("۱۲۳۴۵۶۷", "پذیرش با موفقیت ثبت گردید");
        replica.set_known_chassis({VIN});
    }

    // The whole road: the log-in with the person at the captcha, every stage's values, the
    // tracking code back to the backend, the login kept for the next run.
    void registers_a_reception_end_to_end() {
        QFile::remove(state_file());
        replica.set_login_required(true);
        replica.set_captcha_stand_in("48213");
        serve("101", full_record());
        backend.set_statements(
            Json::parse(R"([{"id": 1, "customer_statement": " صدای موتور ", "expert_comment": "بررسی شود"},
                            {"id": 2, "customer_statement": null, "expert_comment": ""}])"));
        const auto [status, shot] = submit(101);
        QCOMPARE(status, QStringLiteral("SUCCESS"));
        QVERIFY(shot && shot->startsWith("screenshots/reception_101_") && shot->endsWith("_success_alert.png"));
        QVERIFY(QFile::exists(*shot));

        const PortalPost login = post_with(replica, "login", N + "Login1$txtUserID");
        QCOMPARE(login.value(N + "Login1$txtUserID"), std::string("robot-user"));
        QCOMPARE(login.value(N + "Login1$txtPassword"), std::string("robot-pass"));
        QCOMPARE(replica.login_count(), 1);
        QCOMPARE(post_with(replica, "chassis", N + "Button2").value(N + "txtShomareShasi"), std::string(VIN));

        const PortalPost basic = post_with(replica, "basic", N + "Button1");
        QCOMPARE(basic.value(N + "txtAvarande"), std::string("علی رضایی"));
        QCOMPARE(basic.value(N + "txtMobile"), std::string("123456789"));
        QCOMPARE(basic.value(N + "txtHeram"), std::string("5501"));
        QCOMPARE(basic.value(N + "txtKiloometr"), std::string("12500"));
        // Typed key by key after clearing the field, not filled.
        QVERIFY2(QString::fromStdString(basic.value("kmKeys")).endsWith("Backspace 1 2 5 0 0 "),
                 basic.value("kmKeys").c_str());
        QCOMPARE(basic.value(N + "service"), std::string("ckAvalie"));
        QCOMPARE(basic.value(N + "cartype"), std::string("ckTasadofi"));
        QCOMPARE(basic.value(N + "DDL_VaziatSookht"), std::string("3"));
        QCOMPARE(basic.value(N + "DDL_VaziatCharkhha"), std::string("4"));

        // The blue stroke from (245, 85) to (367.5, 85) is on the canvas the stage posted.
        const PortalPost defects = post_with(replica, "defects", "btnErsal");
        const QColor on_line = canvas_pixel(defects, 300, 85);
        QVERIFY2(on_line.blue() > 200 && on_line.red() < 100 && on_line.alpha() > 200,
                 qPrintable(on_line.name(QColor::HexArgb)));
        QCOMPARE(canvas_pixel(defects, 300, 200).alpha(), 0);

        const PortalPost lights = post_with(replica, "lights", N + "btnSabtAvalie");
        QStringList ticked;
        for (const char* box : {"ckKamarband", "ckKisehava", "ckService", "ckTormozdasti", "ckABS", "ckTPMS",
                                "ckLent", "ckBatri", "ckRoghanmotor", "ckCheck", "ckHararat", "ckGearbox"})
            if (lights.has(N + box)) ticked << box;
        QCOMPARE(ticked, QStringList({"ckKamarband", "ckABS", "ckGearbox"}));

        const PortalPost said = post_with(replica, "statements", "btnSendEzhar");
        QCOMPARE(said.value("txtEz1"), std::string("صدای موتور"));
        QCOMPARE(said.value("txtKarshenas1"), std::string("بررسی شود"));
        QCOMPARE(said.value("txtEz2"), std::string("بازدید شود"));
        QCOMPARE(said.value("txtKarshenas2"), std::string("تایید شد"));
        QVERIFY(!said.has("txtEz3"));
        QVERIFY(!post_with(replica, "signature", "btnErsal").path.empty());

        const PortalPost final_form = post_with(replica, "final", N + "btnFinish");
        QCOMPARE(final_form.value("datepicker0"), std::string("1403/05/01"));
        QCOMPARE(final_form.value(N + "txtHour"), std::string("14"));
        QCOMPARE(final_form.value(N + "txtMablagh"), std::string("2500000"));
        QCOMPARE(final_form.value(N + "txtTozihat"), std::string("موتور صدا دارد"));
        QCOMPARE(final_form.value(N + "DDL_KindOfRep"), std::string("41632"));
        QCOMPARE(final_form.value(N + "DDL_TurnType"), std::string("53"));
        QCOMPARE(final_form.value(N + "DDL_Sex"), std::string("41"));
        QCOMPARE(final_form.value(N + "DDL_Education"), std::string("49"));
        QCOMPARE(final_form.value(N + "DDL_Age"), std::string("42"));

        // The heading's code goes to the backend.
        QCOMPARE(marks().size(), size_t(1));
        const Json mark = marks()[0];
        QCOMPARE(mark["reception_id"], Json(101));
        QCOMPARE(mark["tracking_code"], Json("۱۲۳۴۵۶۷"));

        const QStringList lines = work_.log->messages();
        QCOMPARE(lines.first(), QStringLiteral("🚀 شروع پردازش پذیرش ID: 101"));
        QCOMPARE(lines.last(), QStringLiteral("🏁 پایان پردازش پذیرش ID: 101"));
        QVERIFY(lines.contains(QStringLiteral("✅ ورود قطعی تایید شد و نشست مرورگر در Storage ذخیره گردید.")));
        QVERIFY(lines.contains(QStringLiteral("🔖 کد پیگیری: ۱۲۳۴۵۶۷")));

        // The login was saved: the next registration needs no captcha.
        QVERIFY(QFile::exists(state_file()));
        replica.clear_posts();
        replica.set_captcha_stand_in("");
        QCOMPARE(submit(101).first, QStringLiteral("SUCCESS"));
        QVERIFY(replica.posts_from("login").empty());
        QCOMPARE(replica.login_count(), 1);
        QCOMPARE(marks().size(), size_t(2));
    }

    // The record's values as the wizard enters them (no browser): "0" counts as absent, a
    // fraction is not a whole number, a light is lit only by the text form "1".
    void reading_values_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("kilometer");
        QTest::addColumn<QString>("heram");
        QTest::addColumn<int>("fuel");
        QTest::addColumn<int>("tyre");
        QTest::addColumn<QString>("lit");  // the lit keys joined by ","
        QTest::newRow("as stored") << R"({"car_kilometer": 12500, "heram_number": "5501", "fuel_level": "75",
                                          "wheel_condition": 100, "belt": 1, "abs": "1"})"
                                   << "12500"
                                   << "5501" << 75 << 100 << "belt,abs";
        QTest::newRow("text zero is absent") << R"({"car_kilometer": "0", "heram_number": " 0 "})"
                                             << ""
                                             << "" << 50 << 75 << "";
        QTest::newRow("number zero is absent")
            << R"({"car_kilometer": 0, "heram_number": 0, "fuel_level": 0})"
            << ""
            << "" << 50 << 75 << "";
        QTest::newRow("fractions take the default") << R"({"fuel_level": 25.7, "wheel_condition": 100.0})"
                                                    << ""
                                                    << "" << 50 << 75 << "";
        QTest::newRow("fraction texts take the default")
            << R"({"fuel_level": "25.5", "wheel_condition": "abc"})"
            << ""
            << "" << 50 << 75 << "";
        // The record may carry blanks that are not ASCII around a percentage (a no-break space
        // from a pasted text, a narrow one from a Persian keyboard layout).
        QTest::newRow("percentages between other blanks")
            << R"({"fuel_level": "\u00a025\u00a0", "wheel_condition": "\u202f100\u2007\u3000"})"
            << ""
            << "" << 25 << 100 << "";
        QTest::newRow("1.0 and true do not light")
            << R"({"belt": 1.0, "abs": true, "tpms": " 1", "gearbox": 1})"
            << ""
            << "" << 50 << 75 << "gearbox";
    }
    void reading_values() {
        QFETCH(QString, record);
        QFETCH(QString, kilometer);
        QFETCH(QString, heram);
        QFETCH(int, fuel);
        QFETCH(int, tyre);
        QFETCH(QString, lit);
        const portal::ReceptionValues v = portal::read_reception_values(Json::parse(record.toStdString()));
        QCOMPARE(v.car_kilometer, kilometer);
        QCOMPARE(v.heram_number, heram);
        QCOMPARE(v.fuel_level, fuel);
        QCOMPARE(v.wheel_condition, tyre);
        QStringList on;
        for (size_t i = 0; i < v.lights.size(); ++i)
            if (v.lights[i]) on << QString::fromLatin1(reception::WARNING_LIGHT_KEYS[i]);
        QCOMPARE(on.join(','), lit);
    }

    // How an error ends the run: a stop the desk asked for ends it as a closed window,
    // whatever the error that came after it (a wait that ran out once Chrome was gone); an
    // error without a stop is a failure with the screenshot the run has.
    void error_outcomes_data() {
        QTest::addColumn<QString>("error");  // "timeout" or "closed"
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("status");
        QTest::newRow("time-out after a stop") << "timeout" << true << "FAILED_PAGE_CLOSED";
        QTest::newRow("closed page after a stop") << "closed" << true << "FAILED_PAGE_CLOSED";
        QTest::newRow("closed page") << "closed" << false << "FAILED_PAGE_CLOSED";
        QTest::newRow("time-out") << "timeout" << false << "FAILED";
    }
    void error_outcomes() {
        QFETCH(QString, error);
        QFETCH(bool, stopped);
        QFETCH(QString, status);
        portal::RobotStop stop;
        if (stopped) stop.request_stop();
        const std::exception_ptr e =
            error == "timeout" ? std::make_exception_ptr(
                                     browser::TimeoutError("Timeout 15000 ms exceeded waiting for #btnErsal"))
                               : std::make_exception_ptr(portal::PageClosedError());
        QString message;
        const auto [got, shot] = portal::outcome_of_error(nullptr, Json(19), e, std::nullopt, &stop,
                                                          portal::reception_error_words(), &message);
        QCOMPARE(got, status);
        QVERIFY(!shot);
        QVERIFY(!message.isEmpty());
        const bool closed = status == "FAILED_PAGE_CLOSED";
        QCOMPARE(
            has_line(
                work_.log->raw(),
                QRegularExpression(
                    " - ERROR - 🛑 متوقف شد \\(صفحه یا کانتکست بسته شد\\): ")),
            closed);
        QCOMPARE(has_line(work_.log->raw(), QRegularExpression(" - ERROR - ❌ خطای ربات در پذیرش 19: ")),
                 !closed);
    }

    // The signature stage: a signature captured at the desk is drawn on the portal's signature
    // canvas before the stage is submitted (the posted picture shows it, on the left half where
    // it was signed); without one the canvas goes blank.
    void signature_on_the_signature_canvas_data() {
        QTest::addColumn<bool>("signed_at_the_desk");
        QTest::newRow("signed") << true;
        QTest::newRow("not signed") << false;
    }
    void signature_on_the_signature_canvas() {
        QFETCH(bool, signed_at_the_desk);
        Json r = full_record();
        if (signed_at_the_desk)
            r["customer_signature"] = Json::array(
                {{{"color", "#1e3a8a"}, {"width", 4}, {"points", {{{"x", 0.1}, {"y", 0.5}}, {{"x", 0.4}, {"y", 0.3}},
                                                                  {{"x", 0.45}, {"y", 0.7}}}}}})
                                          .dump();
        else
            r["customer_signature"] = "[]";
        serve("101", r);
        QCOMPARE(submit(101).first, QStringLiteral("SUCCESS"));
        const PortalPost sign = post_with(replica, "signature", "btnErsal");
        const int ink = ink_on_signature_canvas(sign);
        if (!signed_at_the_desk) {
            QCOMPARE(ink, 0);
            return;
        }
        QVERIFY2(ink > 100, qPrintable(QString::number(ink)));
        const QImage picture = posted_picture(sign, "hfSign");
        QVERIFY(picture.pixelColor(30, 60).alpha() > 128);   // the first point: (0.1, 0.5) of 300 x 120
        QCOMPARE(picture.pixelColor(250, 60).alpha(), 0);    // the right half stays blank
    }

    // The causes that end a run before any browser: with no Chrome to be found, a browser
    // start would throw instead of answering.
    void early_statuses_data() {
        QTest::addColumn<QString>("record");   // JSON, or empty for none
        QTest::addColumn<QString>("account");  // JSON, or empty for none
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        const QString account = R"({"site_username": "u", "site_password": "p"})";
        const QString record = QString(R"({"id": 7, "vin": "%1"})").arg(VIN);
        QTest::newRow("no reception") << "" << account << "NOT_FOUND"
                                      << "❌ پذیرش در سرور پیدا نشد یا خطای ارتباطی رخ داد";
        QTest::newRow("no robot user") << record << "" << "NO_ROBOT_USER" << "❌ کاربر ربات در سرور پیدا نشد"
                                      ;
        QTest::newRow("empty password")
            << record << R"({"site_username": "u", "site_password": "  "})"
            << "NO_SITE_CREDENTIALS" << "❌ نام کاربری یا رمز عبور سایت برای ربات تعریف نشده است";
        QTest::newRow("no user name") << record << R"({"site_password": "p"})"
                                      << "NO_SITE_CREDENTIALS"
                                      << "❌ نام کاربری یا رمز عبور سایت برای ربات تعریف نشده است";
        QTest::newRow("no vin") << R"({"id": 7, "vin": "   "})" << account << "EMPTY_VIN"
                                << "❌ شماره شاسی VIN خالی است";
        QTest::newRow("vin false") << R"({"id": 7, "vin": false})" << account << "EMPTY_VIN"
                                   << "❌ شماره شاسی VIN خالی است";
    }
    void early_statuses() {
        QFETCH(QString, record);
        QFETCH(QString, account);
        QFETCH(QString, status);
        QFETCH(QString, line);
        qputenv("VELMARAN_CHROME", work_.file("no-chrome-here").toUtf8());
        if (!record.isEmpty()) serve("7", Json::parse(record.toStdString()));
        backend.set_account(account.isEmpty() ? Json() : Json::parse(account.toStdString()));
        const auto result = submit(7);
        QCOMPARE(result.first, status);
        QVERIFY(!result.second);
        QVERIFY(backend.server.requests_to("/api/get_statements.php").empty());
        const QStringList lines = work_.log->raw();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(" - ERROR - " + line));
        QVERIFY(replica.posts().empty());
    }

    // Statements that could not be read end the run before the portal: the car is never
    // registered without the customer's statements, and nothing is told to the backend.
    void unreadable_statements_end_the_run_data() {
        QTest::addColumn<int>("http_status");
        QTest::addColumn<QString>("body");
        QTest::newRow("a server error page") << 502 << "<html><body>Bad Gateway</body></html>";
        QTest::newRow("a refusal") << 200 << R"({"status": "error", "message": "پایگاه داده در دسترس نیست"})";
    }
    void unreadable_statements_end_the_run() {
        QFETCH(int, http_status);
        QFETCH(QString, body);
        qputenv("VELMARAN_CHROME", work_.file("no-chrome-here").toUtf8());
        serve("7", Json::parse(QString(R"({"id": 7, "vin": "%1"})").arg(VIN).toStdString()));
        backend.set_statements_reply(testing_support::CannedReply::json(body.toStdString(), http_status));
        const auto result = submit(7);
        QCOMPARE(result.first, portal::NO_STATEMENTS_STATUS);
        QVERIFY(!result.second);
        QCOMPARE(backend.server.requests_to("/api/get_statements.php").size(), size_t(1));
        const QStringList lines = work_.log->raw();
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString& l) { return l.contains(" - ERROR - ❌ اظهارات پذیرش از سرور خوانده نشد"); }),
                 qPrintable(lines.join('\n')));
        QVERIFY(replica.posts().empty());
        QVERIFY(backend.successes().empty());
        QVERIFY(backend.server.requests_to("/api/mark_reception_failed.php").empty());
        QVERIFY(!portal::status_sentence(portal::NO_STATEMENTS_STATUS).isEmpty());
    }

    // Chrome starts while the backend is read: a run that the reads end early closes the
    // Chrome it started on the way, and the portal sees nothing of it.
    void an_early_status_closes_the_chrome_started_meanwhile() {
        const auto result = submit(77);  // no such reception
        QCOMPARE(result.first, QStringLiteral("NOT_FOUND"));
        QVERIFY(!result.second);
        QTRY_VERIFY2_WITH_TIMEOUT(testing_support::our_chrome_processes().isEmpty(),
                                  qPrintable(testing_support::our_chrome_processes().join('\n')), 5000);
        QVERIFY(replica.posts().empty());
    }

    // A statement row that is no record cannot be entered: the error reaches the caller,
    // before any browser.
    void statement_row_that_is_no_record() {
        qputenv("VELMARAN_CHROME", work_.file("no-chrome-here").toUtf8());
        serve("8", Json::parse(QString(R"({"id": 8, "vin": "%1"})").arg(VIN).toStdString()));
        backend.set_statements(Json::parse(R"([{"customer_statement": "a"}, "just text"])"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, submit(8));
    }

    // Values of kinds the record should not carry are taken in their text form or as absent.
    void unexpected_value_kinds() {
        Json r = Json::object();
        r["id"] = 9;
        r["vin"] = 123456789;
        r["customer_name"] = 4242;
        r["mobile"] = Json::array({"0912", "345 6789"});
        r["heram_number"] = Json::parse(R"({"n": 1})");
        r["fuel_level"] = "abc";
        r["car_type"] = "کمپین";
        r["age_range"] = "۲۰ تا ۳۰";
        r["education"] = "ابتدایی";
        r["car_kilometer"] = 0;
        r["car_defects"] = "[]";
        r["belt"] = true;
        r["abs"] = Json::array({1});
        r["description"] = std::string(200000, 'x');
        serve("9", r);
        replica.set_known_chassis({"123456789"});
        QCOMPARE(submit(9).first, QStringLiteral("SUCCESS"));

        QCOMPARE(post_with(replica, "chassis", N + "Button2").value(N + "txtShomareShasi"),
                 std::string("123456789"));
        const PortalPost basic = post_with(replica, "basic", N + "Button1");
        QCOMPARE(basic.value(N + "txtAvarande"), std::string("4242"));
        QCOMPARE(basic.value(N + "txtMobile"), std::string("123456789"));
        QCOMPARE(basic.value(N + "txtHeram"), std::string(R"({"n": 1})"));
        // No mileage: the field is left as the portal showed it.
        QCOMPARE(basic.value(N + "txtKiloometr"), std::string("10000"));
        QCOMPARE(basic.value("kmKeys"), std::string());
        QCOMPARE(basic.value(N + "cartype"), std::string("ckAadi"));
        QCOMPARE(basic.value(N + "service"), std::string("ckServiceadi"));
        QCOMPARE(basic.value(N + "DDL_VaziatSookht"), std::string("2"));
        QCOMPARE(basic.value(N + "DDL_VaziatCharkhha"), std::string("3"));
        const PortalPost lights = post_with(replica, "lights", N + "btnSabtAvalie");
        QVERIFY(!lights.has(N + "ckKamarband") && !lights.has(N + "ckABS"));
        const PortalPost said = post_with(replica, "statements", "btnSendEzhar");
        QCOMPARE(said.value("txtEz1"), std::string("بازدید شود"));
        QCOMPARE(said.value("txtKarshenas1"), std::string("تایید شد"));
        QVERIFY(!said.has("txtEz2"));
        const PortalPost final_form = post_with(replica, "final", N + "btnFinish");
        QCOMPARE(final_form.value(N + "txtTozihat").size(), size_t(200000));
        QCOMPARE(final_form.value(N + "DDL_Age"), std::string("0"));
        QCOMPARE(final_form.value(N + "DDL_Education"), std::string("0"));
        QCOMPARE(final_form.value(N + "DDL_KindOfRep"), std::string("0"));
        QCOMPARE(final_form.value("datepicker0"), std::string());
        const QStringList lines = work_.log->messages();
        QVERIFY(lines.contains(QStringLiteral("ℹ️ Defects list is empty.")));
        QVERIFY(!lines.contains(QStringLiteral("ℹ️ نقص بدنه‌ای برای این خودرو ثبت نشده است.")));
    }

    // A result alert that does not confirm: FAILED with the alert's screenshot named for the
    // refusal, nothing sent. The box's whole text is the portal's answer, its heading included.
    // The portal's "already admitted" is no plain refusal: the car is on the portal, perhaps not
    // from this run, so the ending is uncertain (the clerk looks there). Nor is a text that says
    // success in other words than the portal's phrase, or beside a "no".
    void refusing_alert_fails_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("uncertain");
        QTest::newRow("refusal") << "خطا"
                                 << "شماره شاسی در سامانه فعال نیست" << false;
        QTest::newRow("refusal in the heading alone") << "شماره شاسی در سامانه فعال نیست"
                                                      << "" << false;
        QTest::newRow("already admitted") << "خطا"
                                          << "شماره شاسی قبلاً پذیرش شده است" << true;
        QTest::newRow("already registered, no tanween") << "خطا"
                                                        << "این خودرو قبلا ثبت شده است" << true;
        QTest::newRow("success in other words") << ""
                                                << "پذیرش با موفقیت ثبت شد" << true;
        QTest::newRow("a success word beside a no") << "خطا"
                                                    << "عملیات با موفقیت انجام نشد" << true;
    }
    void refusing_alert_fails() {
        QFETCH(QString, heading);
        QFETCH(QString, said);
        QFETCH(bool, uncertain);
        serve("11", full_record());
        replica.set_result_alert(heading.toStdString(), said.toStdString());
        portal::RegistrationDetail detail;
        const auto [status, shot] = submit(11, {}, nullptr, &detail);
        // The box's text parts in their fixed order: the paragraph, then the heading.
        const QString whole = QStringList({said, heading}).filter(QRegularExpression(".")).join(' ');
        QCOMPARE(status, QStringLiteral("FAILED"));
        QCOMPARE(detail.uncertain, uncertain);
        QCOMPARE(detail.message, whole);
        QCOMPARE(detail.portal_text, whole);  // the portal's own words, for the clerk's box
        QVERIFY(shot && shot->endsWith("_failure_alert.png") && QFile::exists(*shot));
        QVERIFY(marks().empty());
        // A single registration tells the backend only of a success or an uncertain ending.
        const auto failures = backend.failures();
        QCOMPARE(failures.size(), size_t(uncertain));
        if (uncertain) {
            QCOMPARE(failures[0]["error_message"], core::to_json(portal::UNCERTAIN_MESSAGE));
            QCOMPARE(failures[0]["uncertain"], Json(true));
        }
        QVERIFY(
            has_line(work_.log->raw(),
                     QRegularExpression(
                         " - ERROR - ❌ پیام سایت نشان‌دهنده موفقیت نبود: " +
                         QRegularExpression::escape(whole) + "$")));
    }

    // The preparation looks at the record it reads anyway: asked to, it leaves out a reception
    // the backend marks registered (with the backend's tracking code) or uncertain, before the
    // robot account is read; asked to register again, it prepares the run.
    void preparation_and_earlier_registrations_data() {
        QTest::addColumn<QString>("extra");  // the record's portal members, JSON
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("early");  // empty: the run is prepared
        QTest::addColumn<QString>("code");
        const QString registered = R"({"portal_status": "success", "tracking_code": 55555})";
        const QString uncertain = R"({"portal_status": "uncertain"})";
        QTest::newRow("registered") << registered << true << "ALREADY_REGISTERED"
                                    << "55555";
        QTest::newRow("uncertain") << uncertain << true << "UNCERTAIN"
                                   << "";
        QTest::newRow("uncertain, told by its message")
            << R"({"portal_status": "failed", "error_message": "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود"})"
            << true << "UNCERTAIN"
            << "";
        QTest::newRow("failed before")
            << R"({"portal_status": "failed", "error_message": "FAILED"})" << true << ""
            << "";
        QTest::newRow("registered, again") << registered << false << ""
                                           << "";
        QTest::newRow("uncertain, again") << uncertain << false << ""
                                          << "";
    }
    void preparation_and_earlier_registrations() {
        QFETCH(QString, extra);
        QFETCH(bool, refuse);
        QFETCH(QString, early);
        QFETCH(QString, code);
        Json record = full_record();
        record.update(Json::parse(extra.toStdString()));
        serve("8", record);
        const portal::PreparedReception p = portal::prepare_reception(
            Json(8), refuse ? portal::EarlierTry::Refuse : portal::EarlierTry::RegisterAgain);
        QCOMPARE(backend.server.requests_to("/api/get_reception_by_id.php").size(), size_t(1));
        QCOMPARE(bool(p.job), early.isEmpty());
        QCOMPARE(backend.server.requests_to("/api/get_robot_config.php").size(), size_t(early.isEmpty()));
        if (!early.isEmpty()) {
            QCOMPARE(p.early.first, early);
            QVERIFY(!p.early.second);
            QCOMPARE(p.detail.tracking_code, code);
            QCOMPARE(p.detail.uncertain, early == "UNCERTAIN");
            QCOMPARE(p.detail.message, early == "UNCERTAIN" ? portal::UNCERTAIN_MESSAGE : QString());
        }
        QVERIFY(backend.failures().empty() && marks().empty());
    }

    // Every markup of the portal's result box is read: the old SweetAlert, SweetAlert2 and the
    // browser's own alert; the success test is this flow's own phrase.
    void result_markups_data() {
        QTest::addColumn<int>("markup");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("code");  // sent to the backend on success
        QTest::addColumn<QString>("suffix");
        QTest::newRow("SweetAlert2 success") << int(PortalReplica::AlertMarkup::SweetAlert2) << "۷۶۵۴۳۲۱"
                                             << "پذیرش با موفقیت ثبت گردید"
                                             << "SUCCESS"
                                             << "۷۶۵۴۳۲۱"
                                             << "_success_alert.png";
        QTest::newRow("SweetAlert2 refusal") << int(PortalReplica::AlertMarkup::SweetAlert2) << "خطا"
                                             << "شاسی نامعتبر است"
                                             << "FAILED"
                                             << ""
                                             << "_failure_alert.png";
        // The answer in the heading alone, with no paragraph: read as well, the heading the code.
        QTest::newRow("success in the heading alone")
            << int(PortalReplica::AlertMarkup::SweetAlert) << "پذیرش با موفقیت ثبت گردید"
            << ""
            << "SUCCESS"
            << "پذیرش با موفقیت ثبت گردید"
            << "_success_alert.png";
        // No heading: the paragraph is all the portal said, and it is what goes as the code.
        QTest::newRow("success without a heading") << int(PortalReplica::AlertMarkup::SweetAlert) << ""
                                                   << "پذیرش با موفقیت ثبت گردید"
                                                   << "SUCCESS"
                                                   << "پذیرش با موفقیت ثبت گردید"
                                                   << "_success_alert.png";
        // A page's own success box, outside either alert markup, is read whole.
        QTest::newRow("plain success box") << int(PortalReplica::AlertMarkup::PlainSuccessBox) << ""
                                           << "پذیرش با موفقیت ثبت گردید — ۴۴۱۲"
                                           << "SUCCESS"
                                           << "پذیرش با موفقیت ثبت گردید — ۴۴۱۲"
                                           << "_success_alert.png";
        QTest::newRow("browser alert refusal")
            << int(PortalReplica::AlertMarkup::Browser) << "کد ملی مالک نامعتبر است"
            << ""
            << "FAILED"
            << ""
            << "_failure_alert.png";
    }
    void result_markups() {
        QFETCH(int, markup);
        QFETCH(QString, heading);
        QFETCH(QString, paragraph);
        QFETCH(QString, status);
        QFETCH(QString, code);
        QFETCH(QString, suffix);
        serve("15", full_record());
        replica.set_alert_markup(PortalReplica::AlertMarkup(markup));
        replica.set_result_alert(heading.toStdString(), paragraph.toStdString());
        const auto [got, shot] = submit(15, short_limits(5000));
        replica.set_alert_markup(PortalReplica::AlertMarkup::SweetAlert);
        QCOMPARE(got, status);
        QVERIFY2(shot && shot->endsWith(suffix) && QFile::exists(*shot), qPrintable(shot.value_or("none")));
        if (code.isEmpty()) {
            QVERIFY(marks().empty());
        } else {
            QCOMPARE(marks().size(), size_t(1));
            QCOMPARE(marks()[0]["tracking_code"], core::to_json(code));
        }
        QVERIFY(backend.failures().empty());  // a recognised answer is certain
    }

    // After the final submit nothing the portal said could be read: the car may be registered.
    // The word stays FAILED_NO_ALERT; the backend hears of it as uncertain.
    void no_alert_in_time() {
        serve("12", full_record());
        replica.set_result_alert_shown(false);
        const auto [status, shot] = submit(12, short_limits(1500));
        QCOMPARE(status, QStringLiteral("FAILED_NO_ALERT"));
        QVERIFY(shot && shot->endsWith("_no_alert.png") && QFile::exists(*shot));
        QVERIFY(marks().empty());
        QVERIFY(work_.log->messages().contains(QStringLiteral("❌ SweetAlert نتیجه در زمان تعیین‌شده دریافت نشد")));
        QCOMPARE(backend.failures().size(), size_t(1));
        const Json failed = backend.failures()[0];
        QCOMPARE(failed["reception_id"], Json(12));
        QCOMPARE(failed["error_message"], core::to_json(portal::UNCERTAIN_MESSAGE));
        QCOMPARE(failed["uncertain"], Json(true));
    }

    // A result box with no text the robot can read: the car may be registered, so uncertain.
    void a_result_box_without_text_is_uncertain_data() {
        QTest::addColumn<int>("markup");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("paragraph");
        QTest::newRow("box without text") << int(PortalReplica::AlertMarkup::PlainSuccessBox) << "" << "";
        // A heading of digits alone (a number, but of what?) says neither yes nor no.
        QTest::newRow("a heading of digits only") << int(PortalReplica::AlertMarkup::SweetAlert) << "۱۲۳۴۵۶۷"
                                                  << "";
    }
    void a_result_box_without_text_is_uncertain() {
        QFETCH(int, markup);
        QFETCH(QString, heading);
        QFETCH(QString, paragraph);
        serve("21", full_record());
        replica.set_alert_markup(PortalReplica::AlertMarkup(markup));
        replica.set_result_alert(heading.toStdString(), paragraph.toStdString());
        const auto [status, shot] = submit(21, short_limits(5000));
        replica.set_alert_markup(PortalReplica::AlertMarkup::SweetAlert);
        QCOMPARE(status, QStringLiteral("FAILED_NO_ALERT"));
        QVERIFY(marks().empty());
        QCOMPARE(backend.failures().size(), size_t(1));
        QCOMPARE(backend.failures()[0]["uncertain"], Json(true));
    }

    // The window goes away while the final submit is on its way: uncertain too.
    void window_closed_after_the_final_submit() {
        serve("16", full_record());
        replica.set_stage_delay("final", 60000);
        portal::RobotStop stop;
        portal::SubmitResult result;
        RobotRun run(stop, [&] { result = submit(16, {}, &stop); });
        QTRY_VERIFY_WITH_TIMEOUT(!replica.posts_from("final").empty(), 60000);
        run.end_window(false);
        replica.set_stage_delay("final", 0);
        QCOMPARE(result.first, QStringLiteral("FAILED_PAGE_CLOSED"));
        QCOMPARE(backend.failures().size(), size_t(1));
        QCOMPARE(backend.failures()[0]["uncertain"], Json(true));
    }

    // The portal answers the final submit with the browser's own alert: a refusal in the
    // portal's words, with the refusal's screenshot.
    void a_browser_alert_before_the_failure_is_logged() {
        serve("14", full_record());
        replica.set_alert_markup(PortalReplica::AlertMarkup::Browser);
        replica.set_result_alert("کد ملی مالک نامعتبر است", "");
        const auto [status, shot] = submit(14, short_limits(1500));
        replica.set_alert_markup(PortalReplica::AlertMarkup::SweetAlert);
        QCOMPARE(status, QStringLiteral("FAILED"));
        QVERIFY(marks().empty());
        QVERIFY(has_line(work_.log->raw(),
                         QRegularExpression(" - INFO - 📢 پیام سایت: کد ملی مالک نامعتبر است$")));
    }

    // The person mistypes the captcha once: the portal says so and empties the password; the
    // robot enters the account again (never the captcha) and the second try logs in.
    void mistyped_captcha_is_recovered() {
        QFile::remove(state_file());
        replica.set_login_required(true);
        replica.set_captcha_stand_in("48213");
        replica.set_captcha_mistypes(1);
        serve("17", full_record());
        const int logins = replica.login_count();
        // The desk's countdown hears the seconds left while the person is at it, then the end.
        std::vector<int> heard;
        portal::SubmitLimits limits;
        limits.on_captcha_wait = [&heard](int seconds_left) { heard.push_back(seconds_left); };
        QCOMPARE(submit(17, limits).first, QStringLiteral("SUCCESS"));
        QVERIFY(heard.size() >= 2);
        QCOMPARE(heard.front(), 120);
        QCOMPARE(heard.back(), -1);
        for (size_t i = 1; i + 1 < heard.size(); ++i) QVERIFY(heard[i] < heard[i - 1] && heard[i] >= 0);
        QCOMPARE(replica.login_count(), logins + 1);
        const auto tries = replica.posts_from("login");
        QCOMPARE(tries.size(), size_t(2));
        for (const auto& t : tries) {
            QCOMPARE(t.value(N + "Login1$txtUserID"), std::string("robot-user"));
            QCOMPARE(t.value(N + "Login1$txtPassword"), std::string("robot-pass"));
        }
        QVERIFY(has_line(work_.log->raw(), QRegularExpression(" - WARNING - ⚠️ پاسخ سایت به ورود: کد "
                                                              "امنیتی نادرست است$")));
        QCOMPARE(marks().size(), size_t(1));
    }

    // A lights page that comes 70 s after the defects stage's "next" (no drawing) is waited for:
    // its limit is five minutes, and a slow answer is neither a closed page nor a failure.
    void slow_lights_page_is_waited_for() {
        Json r = full_record();
        r["car_defects"] = nullptr;
        serve("18", r);
        replica.set_stage_delay("defects", 70000, 1);
        const auto [status, shot] = submit(18);
        QCOMPARE(status, QStringLiteral("SUCCESS"));
        QCOMPARE(marks().size(), size_t(1));
    }

    // Nobody types the captcha within the limit: FAILED with a screenshot of the log-in page.
    void captcha_not_typed_in_time() {
        QFile::remove(state_file());
        replica.set_login_required(true);
        serve("13", full_record());
        QElapsedTimer t;
        t.start();
        std::vector<int> heard;
        portal::SubmitLimits limits = short_limits(20000, 1500);
        limits.on_captcha_wait = [&heard](int seconds_left) { heard.push_back(seconds_left); };
        const auto [status, shot] = submit(13, limits);
        QCOMPARE(status, QStringLiteral("FAILED"));
        // Counted down to the end of the limit, and cleared when it ran out.
        QVERIFY(heard.size() >= 3);
        QCOMPARE(heard.front(), 2);
        QCOMPARE(heard[1], 1);
        QCOMPARE(heard.back(), -1);
        QVERIFY(shot && shot->endsWith("_error.png") && QFile::exists(*shot));
        QVERIFY(t.elapsed() < 60000);
        QVERIFY(!QFile::exists(state_file()));
        QVERIFY(replica.posts_from("chassis").empty());
        QVERIFY(has_line(work_.log->raw(), QRegularExpression(" - ERROR - ❌ خطای ربات در پذیرش 13: ")));
    }

    // The window goes away while a stage's postback is under way (the person closes Chrome,
    // or the desk stops the run): the run ends as a closed page, with no screenshot.
    void window_closed_during_a_stage_data() {
        QTest::addColumn<bool>("by_stop");
        QTest::newRow("person closes Chrome") << false;
        QTest::newRow("desk stops the run") << true;
    }
    void window_closed_during_a_stage() {
        QFETCH(bool, by_stop);
        serve("14", full_record());
        replica.set_stage_delay("lights", 60000);
        portal::RobotStop stop;
        portal::SubmitResult result;
        RobotRun run(stop, [&] { result = submit(14, {}, &stop); });
        QTRY_VERIFY_WITH_TIMEOUT(!replica.posts_from("lights").empty(), 60000);
        const qint64 ended_in = run.end_window(by_stop);
        QVERIFY(ended_in >= 0 && ended_in < 20000);
        replica.set_stage_delay("lights", 0);
        QCOMPARE(result.first, QStringLiteral("FAILED_PAGE_CLOSED"));
        QVERIFY(!result.second);
        QVERIFY(marks().empty());
        QVERIFY(has_line(work_.log->raw(), QRegularExpression(" - ERROR - 🛑 متوقف شد \\(صفحه یا کانتکست بسته شد\\): ")));
        QCOMPARE(work_.log->messages().last(), QStringLiteral("🏁 پایان پردازش پذیرش ID: 14"));
        QTRY_COMPARE_WITH_TIMEOUT(chrome_child(), pid_t(0), 10000);
    }
};

QTEST_GUILESS_MAIN(TestReceptionSubmission)
#include "test_reception_submission.moc"
