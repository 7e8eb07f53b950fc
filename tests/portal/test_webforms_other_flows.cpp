// The free-customer registration and the history analysis on the portal served by the real
// WebForms runtime (Mono's System.Web), with full postbacks and with partial rendering, and
// AutoPostBack on: what reached the portal, and the six rated rows.

#include <QThread>
#include <QtTest>

#include "log_tail.h"
#include "services/portal/free_customer_submission.h"
#include "services/portal/history_analyzer.h"
#include "services/portal/robot_stop.h"
#include "support/fake_server.h"
#include "support/history_fixture.h"
#include "webforms_fixture.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalPost;
using testing_support::WebFormsPortal;
using webforms_test::canvas_pixel;
using webforms_test::N;
using webforms_test::post_with;

namespace {

std::string success(const Json& data) { return Json({{"status", "success"}, {"data", data}}).dump(); }

Json free_customer() {
    Json r = Json::object();
    r["id"] = 301;
    r["vin"] = "naap41fe9kj123456";
    r["full_name"] = "رضا کریمی";
    r["mobile"] = "09121112233";
    r["kilometer"] = 12000;
    r["fuel_level"] = 60;
    r["wheel_condition"] = 100;
    r["service_type"] = "اولیه";
    r["car_type"] = "امداد";
    r["delivery_date"] = "1403/06/02";
    r["delivery_time"] = "10";
    r["estimated_price"] = 900000;
    r["repair_type"] = "موتور";
    r["appointment_type"] = "VIP";
    r["gender"] = "زن";
    r["education"] = "ارشد";
    r["age_range"] = "46-60";
    r["description"] = "بدون خط و خش";
    r["car_defects"] = Json::parse(
        R"([{"color": "#3b82f6", "width": 4, "points": [{"x": 0.5, "y": 0.25}, {"x": 0.75, "y": 0.25}]}])");
    r["belt"] = "true";
    r["abs"] = 1;
    return r;
}

}  // namespace

class TestWebFormsOtherFlows : public QObject {
    Q_OBJECT
    WebFormsPortal portal;
    FakeServer backend;
    QTemporaryDir work;
    QString cwd;
    std::unique_ptr<LogTail> log;

private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(portal.start(&why), qPrintable(why));
        cwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        logging::configure(work.filePath("robot_log.log"));
        log = std::make_unique<LogTail>(work.filePath("robot_log.log"));
        qputenv("VELMARAN_API_URL", backend.base_url("/api").toUtf8());
        qputenv("VELMARAN_PORTAL_URL", portal.base_url().toUtf8());
        backend.set_reply(
            "/api/get_robot_config.php",
            CannedReply::json(success({{"site_username", "robot-user"}, {"site_password", "robot-pass"}})));
        backend.set_reply("/api/free_customer_get_by_id.php", CannedReply::json(success(free_customer())));
        backend.set_reply("/api/free_customer_get_statements.php",
                          CannedReply::json(success(Json::parse(
                              R"([{"customer_statement": "لرزش فرمان", "expert_comment": "بررسی شد"}])"))));
    }
    void cleanupTestCase() {
        logging::shutdown();
        QDir::setCurrent(cwd);
    }
    void init() {
        portal.reset();
        log->mark();
        portal.set("heading", "ثبت شد");
        portal.set("paragraph", "پذیرش با موفقیت ثبت گردید");
    }

    void registers_a_free_customer_data() { webforms_test::rendering_modes(); }
    void registers_a_free_customer() {
        QFETCH(bool, partial);
        portal.set("partial", partial ? "1" : "0");
        portal.set("login_required", "0");
        portal::SubmitResult result;
        QThread* worker = QThread::create([&] { result = portal::submit_free_customer_to_site(Json(301)); });
        worker->start();
        QVERIFY(worker->wait(QDeadlineTimer(240000)));
        delete worker;
        QCOMPARE(result.first, QStringLiteral("SUCCESS"));
        QCOMPARE(portal.alert_confirmations(), 1);
        // The chassis box's AutoPostBack ended before the search: one round found the car.
        QVERIFY(!log->messages().filter(QStringLiteral("⚠️ گرید در تلاش")).size());
        QCOMPARE(post_with(portal, "chassis", N + "Button2").value(N + "txtShomareShasi"),
                 std::string("NAAP41FE9KJ123456"));

        const PortalPost basic = post_with(portal, "basic", N + "Button1");
        QCOMPARE(basic.value(N + "txtAvarande"), std::string("رضا کریمی"));
        QCOMPARE(basic.value(N + "txtMobile"), std::string("121112233"));
        QCOMPARE(basic.value(N + "txtKiloometr"), std::string("12000"));
        QCOMPARE(basic.value(N + "service"), std::string("ckAvalie"));
        QCOMPARE(basic.value(N + "cartype"), std::string("ckEmdad"));
        QCOMPARE(basic.value(N + "DDL_VaziatSookht"), std::string("2"));
        QCOMPARE(basic.value(N + "DDL_VaziatCharkhha"), std::string("4"));
        const QColor on_line = canvas_pixel(post_with(portal, "defects", "btnErsal"), 300, 85);
        QVERIFY2(on_line.blue() > 200 && on_line.alpha() > 200, qPrintable(on_line.name(QColor::HexArgb)));
        const PortalPost lights = post_with(portal, "lights", N + "btnSabtAvalie");
        QVERIFY(lights.has(N + "ckKamarband") && lights.has(N + "ckABS") && !lights.has(N + "ckService"));
        const PortalPost said = post_with(portal, "statements", "btnSendEzhar");
        QCOMPARE(said.value("txtEz1"), std::string("لرزش فرمان"));
        QCOMPARE(said.value("txtKarshenas1"), std::string("بررسی شد"));
        const PortalPost final_form = post_with(portal, "final", N + "btnFinish");
        QCOMPARE(final_form.value("datepicker0"), std::string("1403/06/02"));
        QCOMPARE(final_form.value(N + "txtHour"), std::string("10"));
        QCOMPARE(final_form.value(N + "txtMablagh"), std::string("900000"));
        QCOMPARE(final_form.value(N + "txtTozihat"), std::string("بدون خط و خش"));
        QCOMPARE(final_form.value(N + "DDL_KindOfRep"), std::string("41632"));
        QCOMPARE(final_form.value(N + "DDL_TurnType"), std::string("103"));
        QCOMPARE(final_form.value(N + "DDL_Sex"), std::string("41"));
        QCOMPARE(final_form.value(N + "DDL_Education"), std::string("50"));
        QCOMPARE(final_form.value(N + "DDL_Age"), std::string("44"));
    }

    // The analysis logs in (the portal's stand-in types the captcha) and reads the six rows.
    void analyses_the_history_data() { webforms_test::rendering_modes(); }
    void analyses_the_history() {
        QFETCH(bool, partial);
        portal.set("partial", partial ? "1" : "0");
        portal.set("logout", "1");
        portal.set("captcha", "x7k2");
        portal.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty,
                           testing_support::history_grid());
        QFile::remove(work.filePath("browser_state.json"));
        const history::AnalysisInputs in(QString::fromUtf8(testing_support::kHistoryVin),
                                         QString::fromUtf8(testing_support::kHistoryKm));
        portal::RobotStop stop;
        const history::AnalysisOutcome outcome = history::analyse_history(in, &stop, [](const QString&) {});
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        const std::optional<history::PartStatusRows>& rows = outcome.rows;
        QVERIFY(rows.has_value());
        QCOMPARE(rows->size(), testing_support::kExpected.size());
        for (size_t i = 0; i < rows->size(); ++i) {
            const auto& e = testing_support::kExpected[i];
            const auto text = [&](const char* key) {
                return QString::fromStdString((*rows)[i][key].get<std::string>());
            };
            QCOMPARE(text("part"), QString::fromUtf8(e.part));
            QCOMPARE(text("status"), QString::fromUtf8(e.status));
            QCOMPARE(text("last_km"), QString::fromUtf8(e.last_km));
            QCOMPARE(text("last_date"), QString::fromUtf8(e.date));
            QCOMPARE(text("last_reception_code"), QString::fromUtf8(e.code));
            QCOMPARE(text("car_model"), QString::fromUtf8(testing_support::kHistoryModel));
        }
        QCOMPARE(portal.posts_from("login").size(), size_t(1));
        QCOMPARE(portal.posts_from("hist_search").front().value(N + "txtChassis"),
                 std::string(testing_support::kHistoryVin));
    }
};

QTEST_GUILESS_MAIN(TestWebFormsOtherFlows)
#include "test_webforms_other_flows.moc"
