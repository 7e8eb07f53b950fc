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
    void registers_a_reception_data() { webforms_test::rendering_modes(); }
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

    // The repair-kind list's AutoPostBack sets the list back to "--": once, the robot sees it
    // in the read-back and sets it again (the date it filled after the lists survives the
    // second postback too); every time, the run stops before the final submit, naming the list.
    void a_reset_list_is_set_again_data() {
        QTest::addColumn<bool>("partial");
        QTest::addColumn<int>("resets");
        QTest::newRow("full postbacks, once") << false << 1;
        QTest::newRow("partial rendering, once") << true << 1;
        QTest::newRow("full postbacks, every time") << false << -1;
        QTest::newRow("partial rendering, every time") << true << -1;
    }
    void a_reset_list_is_set_again() {
        QFETCH(bool, partial);
        QFETCH(int, resets);
        portal.set("partial", partial ? "1" : "0");
        portal.set("login_required", "0");
        portal.set("reset_list", "DDL_KindOfRep");
        portal.set("reset_times", std::to_string(resets));
        const auto [status, shot] = submit(201);
        const QStringList lines = work_.log->messages();
        QVERIFY(
            lines.contains(QStringLiteral("⚠️ مقدار DDL_KindOfRep پس از بارگذاری مجدد صفحه از دست "
                                          "رفته "
                                          "بود؛ دوباره تنظیم می‌شود")));
        const QString lost = QStringLiteral(
            "⚠️ مقدار DDL_KindOfRep پس از بارگذاری مجدد صفحه حفظ نشد");
        if (resets == 1) {
            QCOMPARE(status, QStringLiteral("SUCCESS"));
            QVERIFY(!lines.contains(lost));
            verify_posted_values();
            return;
        }
        QCOMPARE(status, QStringLiteral("FAILED"));
        QVERIFY(shot && shot->endsWith("_error.png"));
        QVERIFY(lines.contains(lost));
        QVERIFY(post_with(portal, "final", N + "btnFinish").path.empty());
        QVERIFY(backend.successes().empty());
    }

    // The framework refuses a postback (event validation: a list value the server never
    // rendered; request validation: markup in a statement): the run ends with FAILED, the
    // status and the error page's words, at once.
    void a_refusal_of_the_framework_ends_the_run_data() {
        QTest::addColumn<bool>("partial");
        QTest::addColumn<QString>("refused");  // what the portal refuses
        QTest::addColumn<QString>("stage");    // the stage whose post it refuses
        QTest::addColumn<QString>("words");    // what the clerk is told
        const QString ev = QStringLiteral("Invalid postback or callback argument");
        const QString rv = QStringLiteral("A potentially dangerous Request.Form value was detected");
        QTest::newRow("event validation, full postbacks") << false << "option"
                                                          << "final" << ev;
        QTest::newRow("event validation, partial rendering") << true << "option"
                                                             << "final" << ev;
        QTest::newRow("request validation, full postbacks") << false << "markup"
                                                            << "statements" << rv;
        QTest::newRow("request validation, partial rendering") << true << "markup"
                                                               << "statements" << rv;
    }
    void a_refusal_of_the_framework_ends_the_run() {
        QFETCH(bool, partial);
        QFETCH(QString, refused);
        QFETCH(QString, stage);
        QFETCH(QString, words);
        portal.set("partial", partial ? "1" : "0");
        portal.set("login_required", "0");
        if (refused == "option")
            portal.set("client_only_repair_kind", "41632");  // only the page's script offers it
        else
            backend.set_statements(
                Json::parse(R"([{"customer_statement": "صدای <i>موتور</i>", "expert_comment": ""}])"));
        const auto [status, shot] = submit(201);
        QVERIFY2(status.startsWith(QStringLiteral("FAILED: ")) && status.contains("HTTP 500") &&
                     status.contains(words),
                 qPrintable(status));
        QVERIFY(shot && QFile::exists(*shot));
        const auto posts = portal.posts_from(stage.toStdString());
        QVERIFY(!posts.empty());
        // The run's failure line follows the refused answer at once: no wait for a stage
        // that cannot come (a selector's limit is 15 s or more).
        const QStringList failure = work_.log->raw().filter(QStringLiteral("❌ خطای ربات در پذیرش 201: "));
        QCOMPARE(failure.size(), 1);
        QVERIFY2(failure[0].contains(words), qPrintable(failure[0]));
        const QDateTime logged =
            QDateTime::fromString(failure[0].left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
        QVERIFY(logged.isValid());
        const qint64 after_answer = logged.toMSecsSinceEpoch() - posts.back().received_ms;
        qInfo("the refused post to the failure line: %lld ms", after_answer);
        QVERIFY2(after_answer < 2000, qPrintable(QString::number(after_answer)));
        QVERIFY(backend.successes().empty());
        QVERIFY(portal.posts_from("result").empty());
    }
};

QTEST_GUILESS_MAIN(TestWebFormsReception)
#include "test_webforms_reception.moc"
