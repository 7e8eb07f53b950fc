// Registering a reception on the portal served by the real WebForms runtime (Mono's
// System.Web): ViewState and EventValidation on, AutoPostBack on the chassis box and on the
// final form's repair-kind list, with full postbacks and with partial rendering. The site's
// record of posts shows what reached the portal.

#include <QtTest>

#include "robot_fixture.h"
#include "services/portal/reception_submission.h"
#include "services/reception_record.h"
#include "webforms_fixture.h"

using testing_support::PortalPost;
using testing_support::WebFormsPortal;
using webforms_test::canvas_pixel;
using webforms_test::N;
using webforms_test::post_with;

namespace {

const char* VIN = "NAAP41FE9KJ123456";

}  // namespace

class TestWebFormsReception : public QObject {
    Q_OBJECT
    WebFormsPortal portal;
    RobotBackend backend;
    RobotWorkDir work_;

    Json record() const {
        Json r = sample_reception(201, VIN);
        r["car_defects"] = core::json_write(
            Json::parse("[{\"color\": \"#3b82f6\", \"width\": 4, \"points\": [{\"x\": 0.5, \"y\": 0.25}, "
                        "{\"x\": 0.75, \"y\": 0.25}]}]"));
        r["belt"] = 1;
        r["abs"] = "1";
        r["gearbox"] = 1;
        return r;
    }

    portal::SubmitResult submit(int id, int alert_ms = 20000) {
        portal::SubmitLimits l;
        l.result_alert_ms = alert_ms;
        l.captcha_ms = 30000;
        return portal::submit_to_site(Json(id), nullptr, l, work_.state_file());
    }

    // Every value of the reception as the portal received it.
    void verify_posted_values() {
        const PortalPost basic = post_with(portal, "basic", N + "Button1");
        QCOMPARE(basic.value(N + "txtAvarande"), std::string("علی رضایی"));
        QCOMPARE(basic.value(N + "txtMobile"), std::string("123456789"));
        QCOMPARE(basic.value(N + "txtHeram"), std::string("5501"));
        QCOMPARE(basic.value(N + "txtKiloometr"), std::string("12500"));
        QCOMPARE(basic.value(N + "service"), std::string("ckAvalie"));
        QCOMPARE(basic.value(N + "cartype"), std::string("ckTasadofi"));
        QCOMPARE(basic.value(N + "DDL_VaziatSookht"), std::string("3"));
        QCOMPARE(basic.value(N + "DDL_VaziatCharkhha"), std::string("4"));

        const PortalPost defects = post_with(portal, "defects", "btnErsal");
        const QColor on_line = canvas_pixel(defects, 300, 85);
        QVERIFY2(on_line.blue() > 200 && on_line.red() < 100 && on_line.alpha() > 200,
                 qPrintable(on_line.name(QColor::HexArgb)));

        const PortalPost lights = post_with(portal, "lights", N + "btnSabtAvalie");
        QStringList ticked;
        for (const char* box : {"ckKamarband", "ckKisehava", "ckService", "ckTormozdasti", "ckABS", "ckTPMS",
                                "ckLent", "ckBatri", "ckRoghanmotor", "ckCheck", "ckHararat", "ckGearbox"})
            if (lights.has(N + box)) ticked << box;
        QCOMPARE(ticked, QStringList({"ckKamarband", "ckABS", "ckGearbox"}));

        const PortalPost said = post_with(portal, "statements", "btnSendEzhar");
        QCOMPARE(said.value("txtEz1"), std::string("صدای موتور"));
        QCOMPARE(said.value("txtKarshenas1"), std::string("بررسی شود"));
        QVERIFY(!post_with(portal, "signature", "btnErsal").path.empty());

        const PortalPost final_form = post_with(portal, "final", N + "btnFinish");
        QCOMPARE(final_form.value("datepicker0"), std::string("1403/05/01"));
        QCOMPARE(final_form.value(N + "txtHour"), std::string("14"));
        QCOMPARE(final_form.value(N + "txtMablagh"), std::string("2500000"));
        QCOMPARE(final_form.value(N + "txtTozihat"), std::string("موتور صدا دارد"));
        QCOMPARE(final_form.value(N + "DDL_KindOfRep"), std::string("41632"));
        QCOMPARE(final_form.value(N + "DDL_TurnType"), std::string("53"));
        QCOMPARE(final_form.value(N + "DDL_Sex"), std::string("41"));
        QCOMPARE(final_form.value(N + "DDL_Education"), std::string("49"));
        QCOMPARE(final_form.value(N + "DDL_Age"), std::string("42"));
        QCOMPARE(portal.posts_from("result").size(), size_t(0));
    }

private slots:
    void initTestCase() {
        QString why;
        QVERIFY2(portal.start(&why), qPrintable(why));
        work_.enter();
        qputenv("VELMARAN_PORTAL_URL", portal.base_url().toUtf8());
    }
    void cleanupTestCase() { work_.leave(); }
    void init() {
        backend.reset();
        portal.reset();
        work_.log->mark();
        backend.serve(Json("201"), record());
        backend.set_statements(
            Json::parse(R"([{"id": 1, "customer_statement": "صدای موتور", "expert_comment": "بررسی شود"}])"));
        portal.set("heading", "۱۲۳۴۵۶۷");
        portal.set("paragraph", "پذیرش با موفقیت ثبت گردید");
    }

    // The whole wizard, logged in by the person at the captcha, in both rendering modes.
    void registers_a_reception_data() {
        QTest::addColumn<bool>("partial");
        QTest::newRow("full postbacks") << false;
        QTest::newRow("partial rendering") << true;
    }
    void registers_a_reception() {
        QFETCH(bool, partial);
        portal.set("partial", partial ? "1" : "0");
        portal.set("logout", "1");
        portal.set("captcha", "48213");
        QFile::remove(work_.state_file());
        QElapsedTimer t;
        t.start();
        const auto [status, shot] = submit(201);
        qInfo("reception on the WebForms portal (%s): %lld ms", partial ? "partial" : "full", t.elapsed());
        QCOMPARE(status, QStringLiteral("SUCCESS"));
        QVERIFY(shot && QFile::exists(*shot));
        QCOMPARE(portal.posts_from("login").size(), size_t(1));
        verify_posted_values();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(backend.successes().size(), size_t(1));
        QCOMPARE(backend.successes()[0]["tracking_code"], Json("۱۲۳۴۵۶۷"));
    }
};

QTEST_GUILESS_MAIN(TestWebFormsReception)
#include "test_webforms_reception.moc"
