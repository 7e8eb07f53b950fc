// The free-customer registration on the portal: its value rules, its early outcomes without a
// browser, and whole runs in real Chromium against the portal replica (a stand-in for the
// person at the captcha logs in), judged by what the replica received.

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QtTest>

#include "log_tail.h"
#include "models/free_customer_proxy_model.h"
#include "models/free_customer_table_model.h"
#include "services/free_customer_api.h"
#include "services/portal/free_customer_submission.h"
#include "support/chrome_child.h"
#include "support/fake_server.h"
#include "support/output_capture.h"
#include "support/portal_replica.h"
#include "ui/free_customers/free_customers.h"
#include "ui/robot/robot_guard.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"
#include "ui/widgets/captcha_countdown.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalPost;
using testing_support::PortalReplica;

namespace {

const std::string GET = "/api/free_customer_get.php";
const std::string GET_BY_ID = "/api/free_customer_get_by_id.php";
const std::string STATEMENTS = "/api/free_customer_get_statements.php";
const std::string ROBOT = "/api/get_robot_config.php";
const std::string N = "ctl00$ContentPlaceHolder1$";
const char* const PASSWORD = "Pa55-w0rd!x";  // 11 characters
const char* const VIN = "NAAP41FE9KJ123456";

std::string success(const Json& data) { return Json({{"status", "success"}, {"data", data}}).dump(); }

// The first POST of a stage; fails the test when there is none.
PortalPost post_of(const PortalReplica& replica, const std::string& stage) {
    const auto posts = replica.posts_from(stage);
    if (posts.empty()) qFatal("no POST from stage %s", stage.c_str());
    return posts.back();
}

QString text_of(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

class TestFreeCustomerSubmission : public QObject {
    Q_OBJECT
    PortalReplica replica;
    FakeServer backend;
    QTemporaryDir work;
    QString cwd;
    std::unique_ptr<LogTail> log;

    void set_record(const Json& record, const Json& statements = Json::array()) {
        backend.set_reply(GET, CannedReply::json(success(record)));
        backend.set_reply(STATEMENTS, CannedReply::json(success(statements)));
    }
    void set_robot(const std::string& user, const std::string& password) {
        backend.set_reply(ROBOT, CannedReply::json(success({{"site_username", user}, {"site_password", password}})));
    }

    // Runs the registration on a worker thread, as the desk does. The person at the captcha
    // types it `person_tries` times: once the robot asks, and again each time the robot has
    // entered the account anew after a refused try.
    // `heard`, when given, receives what the run told its countdown (read after the run).
    // `detail`, when given, receives the run's detail.
    portal::SubmitResult run(const Json& id, int person_tries = 0, std::vector<int>* heard = nullptr,
                             portal::RegistrationDetail* detail = nullptr) {
        portal::SubmitResult result;
        bool done = false;
        QThread* worker = QThread::create([&] {
            portal::CaptchaWait countdown;
            if (heard) countdown = [heard](int seconds_left) { heard->push_back(seconds_left); };
            result = portal::submit_free_customer_to_site(id, nullptr, detail, countdown);
            done = true;
        });
        worker->start();
        const auto lines_starting = [this](const QString& start) {
            int n = 0;
            for (const QString& m : log->messages()) n += m.startsWith(start) ? 1 : 0;
            return n;
        };
        for (int k = 0; k < person_tries; ++k) {
            const auto asked = [&] {
                return k == 0 ? lines_starting("⚠️ مهندس Brannik عزیز، لطفاً کپچا") > 0
                              : lines_starting("🔁 نام کاربری و رمز عبور دوباره درج شد") >= k;
            };
            QDeadlineTimer deadline(120000);
            while (!asked() && !deadline.hasExpired() && !worker->isFinished()) QTest::qWait(50);
            replica.person_solves_captcha();
        }
        worker->wait(QDeadlineTimer(240000));
        delete worker;
        if (!done) qFatal("the registration did not end");
        return result;
    }

    // The view shown and loaded with its one file, the file selected and the portal button
    // pressed as a clerk does, the question answered yes.
    void press_register_in_view(FreeCustomersWidget& view, messages::Recorder& boxes) {
        view.resize(1100, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.refresh();
        QCOMPARE(view.model->rowCount(), 1);
        const QRect cell = view.table->visualRect(view.proxy_model->index(0, 1));
        QTest::mouseClick(view.table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        boxes.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(view.btn_submit_site, Qt::LeftButton);
    }

    bool logged(const QString& start) const {
        for (const QString& m : log->messages())
            if (m.startsWith(start)) return true;
        return false;
    }

private slots:
    void initTestCase() {
        cwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        logging::configure(work.filePath("robot_log.log"));
        log = std::make_unique<LogTail>(work.filePath("robot_log.log"));
        qputenv("VELMARAN_API_URL", backend.base_url("/api").toUtf8());
        qputenv("VELMARAN_PORTAL_URL", replica.base_url().toUtf8());
        replica.set_credentials("robot", PASSWORD);
        backend.set_reply(GET_BY_ID, CannedReply::json("{}", 404));
    }
    void cleanupTestCase() {
        logging::shutdown();
        QDir::setCurrent(cwd);
    }
    void init() {
        log->mark();
        replica.clear_posts();
        backend.clear_requests();
        set_robot("robot", PASSWORD);
        replica.set_alert_markup(PortalReplica::AlertMarkup::SweetAlert);
        replica.set_result_alert("ثبت شد", "پذیرش با موفقیت ثبت گردید");
        replica.set_login_required(true);
        replica.set_confirm_button_broken(false);
    }
    void cleanup() { qunsetenv("VELMARAN_CHROME"); }

    // ---- the flow's own value rules

    void value_rules_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("fuel");
        QTest::addColumn<QString>("tyre");
        QTest::newRow("60 is nearest 50") << R"({"fuel_level": 60})" << "2" << "3";
        QTest::newRow("63 is nearest 75") << R"({"fuel_level": "63", "wheel_condition": 100})" << "3" << "4";
        QTest::newRow("fuel_type when fuel_level absent") << R"({"fuel_type": 25, "wheel_condition": 5})" << "1" << "1";
        QTest::newRow("zero counts as absent") << R"({"fuel_level": 0, "fuel_type": 100})" << "4" << "3";
        QTest::newRow("not a number") << R"({"fuel_level": "full", "wheel_condition": "x"})" << "2" << "3";
        QTest::newRow("above the scale") << R"({"fuel_level": 180})" << "4" << "3";
    }
    void value_rules() {
        QFETCH(QString, record);
        QFETCH(QString, fuel);
        QFETCH(QString, tyre);
        const Json r = Json::parse(record.toStdString());
        namespace fc = portal::free_customer;
        QCOMPARE(fc::level_option_for(r, {"fuel_level", "fuel_type"}, 50), fuel);
        QCOMPARE(fc::level_option_for(r, {"wheel_condition"}, 75), tyre);
    }

    void lists_and_lights() {
        namespace fc = portal::free_customer;
        // Short keys with defaults; the reception form's long texts take the default.
        QCOMPARE(fc::repair_option("موتور"), QString("41632"));
        QCOMPARE(fc::repair_option("تعمیرات موتور"), QString("41631"));
        QCOMPARE(fc::turn_option("VIP"), QString("103"));
        QCOMPARE(fc::turn_option("توصیه شده (VIP)"), QString("54"));
        QCOMPARE(fc::sex_option("زن"), QString("41"));
        QCOMPARE(fc::education_option("ارشد"), QString("50"));
        QCOMPARE(fc::education_option("سیکل"), QString("47"));
        QCOMPARE(fc::age_option("46-60"), QString("44"));
        QCOMPARE(fc::age_option("۳۰ تا ۴۰"), QString("43"));
        for (const char* lit : {"1", "\"1\"", "true", "\"True\"", "\"yes\"", "\" ON \""})
            QVERIFY2(fc::light_is_lit(Json::parse(lit)), lit);
        for (const char* unlit : {"1.0", "\"2\"", "0", "false", "null", "\"\""})
            QVERIFY2(!fc::light_is_lit(Json::parse(unlit)), unlit);
    }

    void statement_pairs_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("pairs");  // customer|expert
        QTest::newRow("nothing usable gives the default pair")
            << R"(["", "  ", {"customer_statement": "", "expert_comment": ""}, 5])"
            << QStringList{"پذیرش آزاد و سرویس دورهای|تایید شد"};
        QTest::newRow("a text row") << R"([" صدای موتور "])" << QStringList{"صدای موتور|تایید شد"};
        QTest::newRow("one side empty")
            << R"([{"customer_statement": " ", "expert_comment": "بررسی شد"}, {"customer_statement": "لرزش"}])"
            << QStringList{"بازدید و بررسی شود|بررسی شد", "لرزش|تایید شد"};
    }
    void statement_pairs() {
        QFETCH(QString, rows);
        QFETCH(QStringList, pairs);
        std::vector<Json> list;
        for (const Json& r : Json::parse(rows.toStdString())) list.push_back(r);
        QStringList got;
        for (const auto& [c, e] : portal::free_customer::statement_pairs(list)) got << c + "|" + e;
        QCOMPARE(got, pairs);
    }

    // ---- before any browser

    void early_outcomes_data() {
        QTest::addColumn<QString>("get_reply");
        QTest::addColumn<QString>("robot_reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("no record") << R"({"status": "error"})" << "" << "NOT_FOUND" << "❌ رکورد مشتری آزاد یافت نشد";
        QTest::newRow("an empty record")
            << R"({"status": "success", "data": {}})" << "" << "NOT_FOUND" << "❌ رکورد مشتری آزاد یافت نشد";
        QTest::newRow("an empty record inside data")
            << R"({"status": "success", "data": {"data": {}}})" << "" << "NOT_FOUND" << "❌ رکورد مشتری آزاد یافت نشد";
        QTest::newRow("no robot account") << R"({"id": 7, "vin": "X1"})" << R"({"status": "error"})"
                                          << "NO_ROBOT_USER" << "❌ کاربر ربات در سرور پیدا نشد";
        QTest::newRow("no portal password")
            << R"({"id": 7, "vin": "X1"})" << R"({"status": "success", "data": {"site_username": "robot", "site_password": " "}})"
            << "NO_SITE_CREDENTIALS" << "❌ نام کاربری یا رمز عبور سایت تنظیم نشده است";
        QTest::newRow("no VIN") << R"({"id": 7, "vin": "  ", "full_name": "علی"})" << ""
                                << "EMPTY_VIN" << "❌ شماره شاسی VIN خالی است";
    }
    void early_outcomes() {
        QFETCH(QString, get_reply);
        QFETCH(QString, robot_reply);
        QFETCH(QString, status);
        QFETCH(QString, line);
        backend.set_reply(GET, CannedReply::json(get_reply.toStdString()));
        if (!robot_reply.isEmpty()) backend.set_reply(ROBOT, CannedReply::json(robot_reply.toStdString()));
        const auto [got, shot] = run(Json(7));
        QCOMPARE(got, status);
        QVERIFY(!shot.has_value());
        QVERIFY(logged(line));
        QVERIFY(logged("🚀 شروع ثبت مشتری آزاد ID: 7"));
        // Nothing of the portal was asked, and the statements are fetched only for a run.
        QCOMPARE(replica.posts().size(), size_t(0));
        QCOMPARE(backend.requests_to(STATEMENTS).size(), size_t(0));
    }

    // Statements that could not be read end the run before the portal: the file is never
    // registered without the customer's statements.
    void unreadable_statements_end_the_run_data() {
        QTest::addColumn<int>("http_status");
        QTest::addColumn<QString>("body");
        QTest::newRow("a server error page") << 502 << "<html><body>Bad Gateway</body></html>";
        QTest::newRow("a refusal") << 200 << R"({"status": "error", "message": "db down"})";
    }
    void unreadable_statements_end_the_run() {
        QFETCH(int, http_status);
        QFETCH(QString, body);
        qputenv("VELMARAN_CHROME", "/nonexistent/velmaran-test/chrome");
        set_record({{"id", 7}, {"vin", "NAAP41FE9KJ123456"}, {"full_name", "علی"}});
        backend.set_reply(STATEMENTS, CannedReply::json(body.toStdString(), http_status));
        const auto [got, shot] = run(Json(7));
        QCOMPARE(got, portal::NO_STATEMENTS_STATUS);
        QVERIFY(!shot.has_value());
        QVERIFY(logged("❌ اظهارات مشتری آزاد از سرور خوانده نشد"));
        QCOMPARE(backend.requests_to(STATEMENTS).size(), size_t(1));
        QCOMPARE(replica.posts().size(), size_t(0));
    }

    // A record wrapped as {"data": {...}} is the inner record: its VIN is found and the run
    // goes on to start Chrome, which here is missing, so the error reaches the caller.
    void wrapped_record_is_unwrapped() {
        set_record({{"data", {{"id", 9}, {"vin", "naap41fe9kj123456"}}}});
        qputenv("VELMARAN_CHROME", "/nonexistent/velmaran-test/chrome");
        QString error;
        QThread* worker = QThread::create([&] {
            try {
                portal::submit_free_customer_to_site(Json(9));
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        });
        worker->start();
        QVERIFY(worker->wait(QDeadlineTimer(60000)));
        delete worker;
        QVERIFY2(error.contains("Chrome was not found"), qPrintable(error));
        QVERIFY(logged("📋 مشتری آزاد: مالک | VIN: NAAP41FE9KJ123456"));
        QCOMPARE(backend.requests_to(STATEMENTS).size(), size_t(1));
    }

    // ---- whole runs in Chromium

    // The first run finds a state file it cannot use, sets it aside, logs in through the
    // stand-in person and saves the session; every value of the flow's tables reaches the
    // portal.
    void whole_wizard_with_login() {
        QFile::remove("browser_state.json.bad");
        {
            QFile broken("browser_state.json");
            QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
            broken.write("{\"cookies\": [tr");
        }
        const int logins = replica.login_count();
        const int confirmations = replica.alert_confirmations();
        set_record({{"id", 31},
                    {"vin", "naap41fe9kj123456"},
                    {"customer_name", "0"},  // "0" counts as missing: the next key is taken
                    {"full_name", "  علی رضایی "},
                    {"mobile", "+98 912 345 6789"},
                    {"heram_number", 5521},
                    {"service_type", "اولیه"},
                    {"car_type", "تصادفی"},
                    {"fuel_level", 63},
                    {"wheel_condition", 40},
                    {"delivery_date", "1403/05/20"},
                    {"delivery_time", "14"},
                    {"estimated_price", "2,500,000"},
                    {"belt", "True"},
                    {"abs", 1},
                    {"tpms", "on"},
                    {"gearbox", 1.0},
                    {"battery", "2"},
                    {"description", " 0 "},  // missing too: the default description
                    {"car_defects", Json::array({{{"color", "#3b82f6"},
                                                  {"width", 4},
                                                  {"points", Json::array({{{"x", 0.5}, {"y", 0.25}},
                                                                          {{"x", 0.75}, {"y", 0.25}}})}}})}},
                   Json::array({"", "  ", {{"customer_statement", ""}, {"expert_comment", ""}}}));
        testing_support::OutputCapture out(stdout), err(stderr);
        const auto [status, shot] = run(Json(31), true);
        const QString console = out.text() + err.text();
        QCOMPARE(status, QString("SUCCESS"));
        QVERIFY(shot.has_value());
        QVERIFY2(shot->startsWith("screenshots/reception_31_") && shot->endsWith("_result_alert.png"),
                 qPrintable(*shot));
        QVERIFY(QFile::exists(*shot));
        QCOMPARE(replica.login_count(), logins + 1);
        QVERIFY(QFile::exists("browser_state.json"));
        QFile bad("browser_state.json.bad");
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), QByteArray("{\"cookies\": [tr"));
        QCOMPARE(replica.alert_confirmations(), confirmations + 1);

        // The login: typed key by key, the captcha by the person.
        const PortalPost login = post_of(replica, "login");
        QCOMPARE(login.value(N + "Login1$txtUserID"), std::string("robot"));
        QCOMPARE(login.value(N + "Login1$txtPassword"), std::string(PASSWORD));
        // The chassis search: the VIN upper-cased.
        QCOMPARE(replica.posts_from("chassis").front().value(N + "txtShomareShasi"), std::string(VIN));
        const PortalPost basic = post_of(replica, "basic");
        QCOMPARE(text_of(basic.value(N + "txtAvarande")), QString("علی رضایی"));
        QCOMPARE(basic.value(N + "txtMobile"), std::string("123456789"));
        QCOMPARE(basic.value(N + "txtHeram"), std::string("5521"));
        QCOMPARE(basic.value(N + "txtKiloometr"), std::string("0"));  // no mileage in the file
        QCOMPARE(basic.value(N + "service"), std::string("ckAvalie"));
        QCOMPARE(basic.value(N + "cartype"), std::string("ckTasadofi"));
        QCOMPARE(basic.value(N + "DDL_VaziatSookht"), std::string("3"));   // 63 is nearest 75
        QCOMPARE(basic.value(N + "DDL_VaziatCharkhha"), std::string("2"));  // 40 is nearest 50
        // The defects stage went on with the drawing on its canvas.
        QVERIFY(post_of(replica, "defects").value("hfCanvas").rfind("data:image/png", 0) == 0);
        // Lights by the lit rule: "True", 1 and "on" tick; 1.0 and "2" do not.
        const PortalPost lights = post_of(replica, "lights");
        for (const char* on : {"ckKamarband", "ckABS", "ckTPMS"}) QVERIFY2(lights.has(N + on), on);
        for (const char* off : {"ckGearbox", "ckBatri", "ckKisehava"}) QVERIFY2(!lights.has(N + off), off);
        // No usable statement: the single default pair.
        const PortalPost statements = post_of(replica, "statements");
        QCOMPARE(text_of(statements.value("txtEz1")), QString("پذیرش آزاد و سرویس دورهای"));
        QCOMPARE(text_of(statements.value("txtKarshenas1")), QString("تایید شد"));
        QVERIFY(!statements.has("txtEz2"));
        // The final form: the given fields, the default description and the five defaults.
        const PortalPost final_form = post_of(replica, "final");
        QCOMPARE(final_form.value("datepicker0"), std::string("1403/05/20"));
        QCOMPARE(final_form.value(N + "txtHour"), std::string("14"));
        QCOMPARE(final_form.value(N + "txtMablagh"), std::string("2,500,000"));
        QCOMPARE(text_of(final_form.value(N + "txtTozihat")), QString("خودرو از لحاظ ظاهری سالم است"));
        QCOMPARE(final_form.value(N + "DDL_KindOfRep"), std::string("41631"));
        QCOMPARE(final_form.value(N + "DDL_TurnType"), std::string("54"));
        QCOMPARE(final_form.value(N + "DDL_Sex"), std::string("40"));
        QCOMPARE(final_form.value(N + "DDL_Education"), std::string("47"));
        QCOMPARE(final_form.value(N + "DDL_Age"), std::string("43"));

        // The password never reaches the log, the console or a screenshot's name: only its
        // length is written down.
        QFile f(work.filePath("robot_log.log"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(PASSWORD));
        QVERIFY(console.contains("👤 نام کاربری درج شد"));  // the console did get the robot's lines
        QVERIFY(!console.contains(PASSWORD));
        for (const QString& name : QDir("screenshots").entryList(QDir::Files)) QVERIFY(!name.contains(PASSWORD));
        QVERIFY(logged("👤 نام کاربری درج شد | طول رمز عبور: 11"));
        QVERIFY(logged("✅ ورود قطعی تایید شد و نشست مرورگر در Storage ذخیره گردید."));
        QVERIFY(logged("🏁 پایان پردازش مشتری آزاد ID: 31"));
    }

    // The next run starts from the saved session, from the view's button: no login, and the
    // state file is left as it was.
    void whole_wizard_from_saved_state_via_the_view() {
        QVERIFY(QFile::exists("browser_state.json"));
        QFile state("browser_state.json");
        QVERIFY(state.open(QIODevice::ReadOnly));
        const QByteArray saved = state.readAll();
        state.close();
        const QDateTime saved_at = QFileInfo(state).lastModified();
        const int logins = replica.login_count();
        set_record({{"id", 32}, {"vin", VIN}, {"customer_name", "مریم کریمی"}, {"kilometer", 12000},
                    {"repair_type", "موتور"}, {"appointment_type", "VIP"}, {"gender", "زن"},
                    {"education", "لیسانس"}, {"age_range", "18-30"}, {"description", "  خط و خش سپر "}},
                   Json::array({"صدای موتور", {{"customer_statement", ""}, {"expert_comment", "بررسی شد"}}}));
        backend.set_reply("/api/free_customer_list.php",
                          CannedReply::json(success(Json::array({{{"id", 32}, {"vin", VIN}, {"customer_name", "مریم کریمی"}}}))));

        messages::Recorder boxes;
        FreeCustomerAPI api(backend.base_url("/api"), 5);
        FreeCustomersWidget view(&api);
        press_register_in_view(view, boxes);
        QVERIFY(!view.btn_submit_site->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(boxes.count() == 2, 180000);
        QCOMPARE(boxes.last().kind, messages::Kind::Information);
        QCOMPARE(boxes.last().title, QString("موفقیت"));
        // The tracking code the portal gave (here its heading) is in the box.
        QCOMPARE(boxes.last().text, QString("عملیات با موفقیت انجام شد:\nSUCCESS\n\nکد رهگیری: ثبت شد"));
        QVERIFY(view.btn_submit_site->isEnabled());
        QCOMPARE(view.btn_submit_site->text(), QString("🌐 ثبت در سایت MVM"));

        QVERIFY(logged("✅ نشست قبلی معتبر است و کاربر مستقیماً در صفحه پذیرش قرار دارد."));
        QVERIFY(!logged("🔐"));
        QCOMPARE(replica.login_count(), logins);
        QCOMPARE(replica.posts_from("login").size(), size_t(0));
        QVERIFY(state.open(QIODevice::ReadOnly));
        QCOMPARE(state.readAll(), saved);
        QCOMPARE(QFileInfo(state).lastModified(), saved_at);

        const PortalPost basic = post_of(replica, "basic");
        QCOMPARE(basic.value(N + "txtKiloometr"), std::string("12000"));
        QCOMPARE(basic.value(N + "service"), std::string("ckServiceadi"));
        QCOMPARE(basic.value(N + "DDL_VaziatSookht"), std::string("2"));   // no fuel: 50
        QCOMPARE(basic.value(N + "DDL_VaziatCharkhha"), std::string("3"));  // no tyre: 75
        const PortalPost statements = post_of(replica, "statements");
        QCOMPARE(text_of(statements.value("txtEz1")), QString("صدای موتور"));
        QCOMPARE(text_of(statements.value("txtKarshenas1")), QString("تایید شد"));
        QCOMPARE(text_of(statements.value("txtEz2")), QString("بازدید و بررسی شود"));
        QCOMPARE(text_of(statements.value("txtKarshenas2")), QString("بررسی شد"));
        const PortalPost final_form = post_of(replica, "final");
        QVERIFY(!final_form.value("datepicker0").size());
        QCOMPARE(text_of(final_form.value(N + "txtTozihat")), QString("خط و خش سپر"));
        QCOMPARE(final_form.value(N + "DDL_KindOfRep"), std::string("41632"));
        QCOMPARE(final_form.value(N + "DDL_TurnType"), std::string("103"));
        QCOMPARE(final_form.value(N + "DDL_Sex"), std::string("41"));
        QCOMPARE(final_form.value(N + "DDL_Education"), std::string("49"));
        QCOMPARE(final_form.value(N + "DDL_Age"), std::string("42"));
    }

    // The portal answers that it already has the chassis: from the view's button, the box says
    // the result is unknown and the car may be on the portal (a warning, not the red box of an
    // error), with the portal's words under its sentence, and the list is loaded again so that the file shows
    // what the backend now knows.
    void an_uncertain_ending_via_the_view() {
        replica.set_login_required(false);
        replica.set_result_alert("خطا", "شماره شاسی قبلاً پذیرش شده است");
        set_record({{"id", 37}, {"vin", VIN}, {"customer_name", "مریم کریمی"}});
        backend.set_reply("/api/free_customer_list.php",
                          CannedReply::json(success(
                              Json::array({{{"id", 37}, {"vin", VIN}, {"customer_name", "مریم کریمی"}}}))));
        backend.set_reply("/api/free_customer_mark_failed.php",
                          CannedReply::json(R"({"status": "success"})"));

        messages::Recorder boxes;
        FreeCustomerAPI api(backend.base_url("/api"), 5);
        FreeCustomersWidget view(&api);
        const size_t loads = backend.requests_to("/api/free_customer_list.php").size() + 1;  // the view's own
        press_register_in_view(view, boxes);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.count() == 2, 180000);
        QCOMPARE(boxes.last().kind, messages::Kind::Warning);
        QCOMPARE(boxes.last().title, QStringLiteral("نتیجه نامعلوم"));
        QCOMPARE(
            boxes.last().text,
            QStringLiteral(
                "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود\n"
                "ممکن است خودرو هم‌اکنون در سایت ثبت شده باشد.\n\n"
                "نتیجه عملیات:\nپس از ثبت نهایی، پاسخ سایت روشن نبود یا خوانده نشد؛ معلوم نیست پذیرش ثبت "
                "شده است یا نه.\n(FAILED)\n\n"
                "پیام سایت:\nشماره شاسی قبلاً پذیرش شده است خطا"));
        // The box never says that the portal refused a file it may have.
        QVERIFY(!boxes.last().text.contains(QStringLiteral("ثبت نکرد")));
        // The portal's own words, once, under the sentence.
        QCOMPARE(boxes.last().text.count(QStringLiteral("شماره شاسی قبلاً پذیرش شده است")), 1);
        QCOMPARE(backend.requests_to("/api/free_customer_list.php").size(), loads + 1);
        const auto marks = backend.requests_to("/api/free_customer_mark_failed.php");
        QCOMPARE(marks.size(), size_t(1));
        QCOMPARE(Json::parse(marks[0].body)["uncertain"], Json(true));
    }

    // The portal's slow spots: the chassis grid missing on two searches, a lights page that
    // answers late, a first lights click that the page lets go and a second whose answer
    // comes after the robot's wait (the third try gets through); then the result in
    // SweetAlert2's markup.
    void retries_and_sweetalert2() {
        replica.set_login_required(false);
        set_record({{"id", 33}, {"vin", VIN}, {"abs", "yes"}});
        replica.set_grid_misses(2);
        replica.set_stage_delay("defects", 3000, 1);
        replica.set_lights_clicks_ignored(1);
        replica.set_stage_delay("lights", 8000, 1);
        replica.set_alert_markup(PortalReplica::AlertMarkup::SweetAlert2);
        replica.set_result_alert("ثبت شد", "شماره پذیرش 99887");
        const int confirmations = replica.alert_confirmations();
        const auto [status, shot] = run(Json(33));
        QCOMPARE(status, QString("SUCCESS"));
        QVERIFY(shot && QFile::exists(*shot));
        QCOMPARE(replica.alert_confirmations(), confirmations + 1);
        // Three searches, the third one selected in the grid.
        int searches = 0;
        for (const PortalPost& p : replica.posts_from("chassis")) searches += p.has(N + "Button2") ? 1 : 0;
        QCOMPARE(searches, 3);
        QVERIFY(logged("⚠️ گرید در تلاش 1 دریافت نشد یا فرم باز نشد؛ تلاش مجدد..."));
        QVERIFY(logged("⚠️ گرید در تلاش 2 دریافت نشد یا فرم باز نشد؛ تلاش مجدد..."));
        QVERIFY(logged("✅ دکمه «انتخاب» با موفقیت اعمال شد و فرم اطلاعات پایه باز گردید."));
        QVERIFY(logged("⚠️ عدم ورود به مرحله بعد در تلاش 1/3؛ تلاش مجدد..."));
        QVERIFY(
            logged("⚠️ عدم ورود به مرحله بعد در تلاش 2/3؛ تلاش مجدد..."));
        QVERIFY(logged("✅ مرحله چراغ‌ها با موفقیت رد شد و مرحله اظهارات مشتری باز گردید."));
        QVERIFY(!logged("⚠️ عدم ورود به مرحله بعد در تلاش 3/3"));
        QVERIFY(post_of(replica, "lights").has(N + "ckABS"));
        // The text parts in their order: the SweetAlert2 body before its title.
        QVERIFY(logged("📢 پیام دریافتی از سامانه: شماره پذیرش 99887 ثبت شد"));
    }

    // Closing the desk while a registration waits at the portal's captcha: the main window
    // asks (No keeps everything running); Yes ends the robot's Chrome and its thread and
    // closes, with no box from the stopped registration.
    void closing_the_desk_during_a_registration() {
        QFile::remove("browser_state.json");
        set_record({{"id", 35}, {"vin", VIN}, {"customer_name", "سارا"}});
        backend.set_reply("/api/free_customer_list.php",
                          CannedReply::json(success(Json::array({{{"id", 35}, {"vin", VIN}, {"customer_name", "سارا"}}}))));
        backend.set_reply("/api/get_receptions.php", CannedReply::json(success(Json::array())));
        messages::Recorder boxes;
        QPointer<QThread> thread;
        {
            MainWindow w(1);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* view = w.findChild<FreeCustomersWidget*>();
            QVERIFY(view);
            w.tab_widget()->setCurrentWidget(view);  // the tab loads its list when shown
            QTRY_COMPARE(view->model->rowCount(), 1);
            QTest::mouseClick(view->table->viewport(), Qt::LeftButton, Qt::NoModifier,
                              view->table->visualRect(view->proxy_model->index(0, 1)).center());
            boxes.set_next_answer(QMessageBox::Yes);
            QTest::mouseClick(view->btn_submit_site, Qt::LeftButton);
            thread = view->register_thread;
            QVERIFY(thread);
            // The robot waits for a person at the captcha who does not come.
            QTRY_VERIFY_WITH_TIMEOUT(logged("⚠️ مهندس Brannik عزیز، لطفاً کپچا"), 120000);
            // The view tells the clerk, with the person's time counting down.
            QTRY_VERIFY(view->captcha->isVisible());
            const QRegularExpression countdown(
                QStringLiteral("^⌨️ کد امنیتی را در پنجره مرورگر وارد کنید — [۰-۹]+ ثانیه باقی "
                               "است$"));
            QVERIFY2(countdown.match(view->captcha->text()).hasMatch(), qPrintable(view->captcha->text()));
            const pid_t chrome = testing_support::chrome_child();
            QVERIFY(chrome > 0);
            QVERIFY(w.robot_guard()->busy());
            QVERIFY(w.robot_guard()->running().first().contains("35"));

            QVERIFY(!w.close());  // No, the default
            QCOMPARE(boxes.last().kind, messages::Kind::Question);
            QCOMPARE(boxes.last().title, QString("بستن برنامه"));
            QVERIFY(thread && thread->isRunning());
            QCOMPARE(testing_support::chrome_child(), chrome);

            const int asked = boxes.count();
            boxes.set_next_answer(QMessageBox::Yes);
            QVERIFY(w.close());
            QVERIFY(!thread || thread->isFinished());
            QCOMPARE(testing_support::chrome_child(), 0);
            // What the worker queued for the view arrives now: the button is back, no box.
            QTRY_VERIFY(view->btn_submit_site->isEnabled());
            QCOMPARE(view->btn_submit_site->text(), QString("🌐 ثبت در سایت MVM"));
            QVERIFY(view->captcha->isHidden());
            QTRY_VERIFY(!thread);
            QCOMPARE(boxes.count(), asked + 1);
        }
        QVERIFY(logged("🛑 مرورگر توسط کاربر یا سیستم بسته شد"));
        QVERIFY(logged("🏁 پایان پردازش مشتری آزاد ID: 35"));
        QVERIFY(!QFile::exists("browser_state.json"));  // no log-in was completed
        QCOMPARE(testing_support::chrome_child(), 0);
    }

    // The person mistypes the captcha once: the portal says so and empties the password; the
    // robot enters the account again, the person's second captcha logs in, and the backend
    // hears of the registration with its tracking code.
    void mistyped_captcha_is_recovered() {
        QFile::remove("browser_state.json");
        replica.set_captcha_mistypes(1);
        backend.set_reply("/api/free_customer_mark_success.php",
                          CannedReply::json(R"({"status": "success"})"));
        set_record({{"id", 35}, {"vin", VIN}});
        const int logins = replica.login_count();
        std::vector<int> heard;
        const auto [status, shot] = run(Json(35), 2, &heard);
        QCOMPARE(status, QString("SUCCESS"));
        // The desk's countdown: five minutes at first, never more after the refused try (the
        // same overall limit), and cleared at the end.
        QVERIFY(heard.size() >= 2);
        QCOMPARE(heard.front(), 300);
        QCOMPARE(heard.back(), -1);
        for (size_t i = 1; i + 1 < heard.size(); ++i) QVERIFY(heard[i] < heard[i - 1] && heard[i] >= 0);
        QCOMPARE(replica.login_count(), logins + 1);
        const auto tries = replica.posts_from("login");
        QVERIFY(tries.size() >= 2);
        for (const auto& t : tries) QCOMPARE(t.value(N + "Login1$txtPassword"), std::string(PASSWORD));
        QVERIFY(logged("⚠️ پاسخ سایت به ورود: کد امنیتی نادرست است"));
        const auto marks = backend.requests_to("/api/free_customer_mark_success.php");
        QCOMPARE(marks.size(), size_t(1));
        const Json mark = Json::parse(marks[0].body);
        QCOMPARE(mark["free_customer_id"], Json(35));
        QCOMPARE(mark["tracking_code"], Json("ثبت شد"));
    }

    // The portal said yes (its success text and tracking code were read), then its box's
    // confirm button failed: the success read is the portal's answer. SUCCESS with its code,
    // the backend told the success, the trouble logged; not an uncertain ending.
    void a_success_read_stands_when_its_box_then_fails_data() {
        QTest::addColumn<int>("markup");
        QTest::newRow("SweetAlert") << int(PortalReplica::AlertMarkup::SweetAlert);
        QTest::newRow("SweetAlert2") << int(PortalReplica::AlertMarkup::SweetAlert2);
    }
    void a_success_read_stands_when_its_box_then_fails() {
        QFETCH(int, markup);
        replica.set_login_required(false);
        replica.set_alert_markup(PortalReplica::AlertMarkup(markup));
        replica.set_result_alert("TRK-5521", "پذیرش با موفقیت ثبت گردید");
        replica.set_confirm_button_broken(true);
        backend.set_reply("/api/free_customer_mark_success.php",
                          CannedReply::json(R"({"status": "success"})"));
        set_record({{"id", 38}, {"vin", VIN}});
        const size_t successes = backend.requests_to("/api/free_customer_mark_success.php").size();
        const size_t failures = backend.requests_to("/api/free_customer_mark_failed.php").size();
        portal::RegistrationDetail detail;
        const auto [status, shot] = run(Json(38), 0, nullptr, &detail);
        QCOMPARE(status, QString("SUCCESS"));
        QCOMPARE(detail.tracking_code, QStringLiteral("TRK-5521"));
        QVERIFY(!detail.uncertain);
        QVERIFY(shot && shot->endsWith("_result_alert.png"));
        const auto marks = backend.requests_to("/api/free_customer_mark_success.php");
        QCOMPARE(marks.size(), successes + 1);
        QCOMPARE(Json::parse(marks.back().body)["tracking_code"], Json("TRK-5521"));
        QCOMPARE(backend.requests_to("/api/free_customer_mark_failed.php").size(), failures);
        QVERIFY(logged("⚠️ بستن پیام موفقیت سامانه ممکن نشد"));
    }

    // A backend without the marking endpoints: the run's outcome stands, the refusal is told once.
    void backend_without_marking_endpoints() {
        replica.set_login_required(false);
        backend.set_reply("/api/free_customer_mark_success.php", CannedReply::json("{}", 404));
        set_record({{"id", 36}, {"vin", VIN}});
        const size_t before = backend.requests_to("/api/free_customer_mark_success.php").size();
        QCOMPARE(run(Json(36)).first, QString("SUCCESS"));
        QCOMPARE(run(Json(36)).first, QString("SUCCESS"));
        int told = 0;
        for (const QString& m : log->messages())
            told += m.startsWith("⚠️ سرور نتیجه ثبت مشتری آزاد را نپذیرفت")
                        ? 1
                        : 0;
        QVERIFY(told <= 1);
        QCOMPARE(backend.requests_to("/api/free_customer_mark_success.php").size(), before + 2);
    }

    void alert_outcomes_data() {
        QTest::addColumn<int>("markup");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shot_suffix");
        QTest::addColumn<QString>("log_line");  // a line the robot log must hold, when given
        QTest::addColumn<bool>("uncertain");    // the file may be on the portal: the backend told so
        QTest::newRow("no success phrase") << int(PortalReplica::AlertMarkup::SweetAlert) << "خطا"
                                           << "شاسی در سامانه فعال نیست"
                                           << "FAILED: شاسی در سامانه فعال نیست خطا"
                                           << "_result_alert.png"
                                           << "" << false;
        // "عدم موفقیت" (lack of success) holds the success word "موفقیت": still a refusal.
        QTest::newRow("lack of success") << int(PortalReplica::AlertMarkup::SweetAlert) << "خطا"
                                         << "عدم موفقیت در ثبت اطلاعات"
                                         << "FAILED: عدم موفقیت در ثبت اطلاعات خطا"
                                         << "_result_alert.png"
                                         << "" << false;
        // A success word beside a negative verb says neither yes nor no: no success for the
        // backend, and no refusal that invites sending the file again.
        QTest::newRow("a success word beside a no") << int(PortalReplica::AlertMarkup::SweetAlert) << "خطا"
                                                    << "عملیات با موفقیت انجام نشد"
                                                    << "FAILED: عملیات با موفقیت انجام نشد خطا"
                                                    << "_result_alert.png"
                                                    << "" << true;
        QTest::newRow("a negative verb with its half-space, in SweetAlert2")
            << int(PortalReplica::AlertMarkup::SweetAlert2) << "ثبت شد"
            << "ارسال به سامانه انجام نمی‌شود"
            << "FAILED: ارسال به سامانه انجام نمی‌شود ثبت شد"
            << "_result_alert.png"
            << "" << true;
        // A heading of digits alone: nothing that can be read either way.
        QTest::newRow("a heading of digits only") << int(PortalReplica::AlertMarkup::SweetAlert) << "۱۲۳۴۵۶۷"
                                                  << ""
                                                  << "FAILED_NO_ALERT"
                                                  << "_result_alert.png"
                                                  << "❌ پیام نتیجه سامانه متنی نداشت." << true;
        QTest::newRow("no alert") << int(PortalReplica::AlertMarkup::None) << ""
                                  << "done"
                                  << "FAILED_NO_ALERT"
                                  << "_timeout_no_alert.png"
                                  << "" << true;
        // A page's own success box, outside either alert markup, is read whole; one with no
        // text says nothing either way (the file may be registered).
        QTest::newRow("plain success box") << int(PortalReplica::AlertMarkup::PlainSuccessBox) << ""
                                           << "پذیرش با موفقیت ثبت گردید"
                                           << "SUCCESS"
                                           << "_result_alert.png"
                                           << "📢 پیام دریافتی از سامانه: پذیرش با موفقیت ثبت گردید" << false;
        QTest::newRow("box without text") << int(PortalReplica::AlertMarkup::PlainSuccessBox) << ""
                                          << ""
                                          << "FAILED_NO_ALERT"
                                          << "_result_alert.png"
                                          << "❌ پیام نتیجه سامانه متنی نداشت." << true;
        // The portal's own browser alert as its answer: a refusal in the portal's words.
        QTest::newRow("browser alert")
            << int(PortalReplica::AlertMarkup::Browser) << "کد ملی مالک نامعتبر است"
            << ""
            << "FAILED: کد ملی مالک نامعتبر است"
            << "_result_alert.png"
            << "📢 پیام دریافتی از سامانه: کد ملی مالک نامعتبر است" << false;
        // The portal already has this chassis: its refusal holds the success phrase "پذیرش شد",
        // yet this file's own registration is not shown by it, nor refused: the clerk looks on
        // the portal. Written as the portal writes it, and without the tanween.
        QTest::newRow("chassis already admitted") << int(PortalReplica::AlertMarkup::SweetAlert) << "خطا"
                                                  << "شماره شاسی قبلاً پذیرش شده است"
                                                  << "FAILED: شماره شاسی قبلاً پذیرش شده است خطا"
                                                  << "_result_alert.png"
                                                  << "" << true;
        QTest::newRow("already registered, in SweetAlert2")
            << int(PortalReplica::AlertMarkup::SweetAlert2) << "ثبت شد"
            << "این خودرو قبلا ثبت شده است"
            << "FAILED: این خودرو قبلا ثبت شده است ثبت شد"
            << "_result_alert.png"
            << "" << true;
    }
    void alert_outcomes() {
        QFETCH(int, markup);
        QFETCH(QString, heading);
        QFETCH(QString, paragraph);
        QFETCH(QString, status);
        QFETCH(QString, shot_suffix);
        QFETCH(QString, log_line);
        replica.set_login_required(false);
        set_record({{"id", 34}, {"vin", VIN}});
        replica.set_alert_markup(PortalReplica::AlertMarkup(markup));
        replica.set_result_alert(heading.toStdString(), paragraph.toStdString());
        QFETCH(bool, uncertain);
        const int confirmations = replica.alert_confirmations();
        portal::RegistrationDetail detail;
        const auto [got, shot] = run(Json(34), 0, nullptr, &detail);
        QCOMPARE(got, status);
        QCOMPARE(detail.uncertain, uncertain);
        // The portal's own words about a file it did not take, for the clerk's box.
        QCOMPARE(detail.portal_text,
                 status.startsWith("FAILED: ") ? status.mid(int(qstrlen("FAILED: "))) : QString());
        // Neither a success nor a refusal that invites sending the file again.
        const auto marks = backend.requests_to("/api/free_customer_mark_failed.php");
        QCOMPARE(backend.requests_to("/api/free_customer_mark_success.php").size(),
                 size_t(status == "SUCCESS"));
        if (uncertain) {
            QCOMPARE(marks.size(), size_t(1));
            const Json body = Json::parse(marks[0].body);
            QCOMPARE(body["uncertain"], Json(true));
            QCOMPARE(body["error_message"], core::to_json(portal::UNCERTAIN_MESSAGE));
        } else {
            for (const auto& m : marks) QVERIFY(!Json::parse(m.body).contains("uncertain"));
        }
        QVERIFY(shot.has_value());
        QVERIFY2(shot->endsWith(shot_suffix) && QFile::exists(*shot), qPrintable(*shot));
        QCOMPARE(replica.alert_confirmations(), confirmations);  // a failure is left on screen
        if (!log_line.isEmpty()) QVERIFY2(logged(log_line), qPrintable(log_line));
    }
};

QTEST_MAIN(TestFreeCustomerSubmission)
#include "test_free_customer_submission.moc"
