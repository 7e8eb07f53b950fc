// Registering several receptions in one run: a test backend on 127.0.0.1 serves the
// receptions and records what the run reports; real Chromium walks the portal replica's
// wizard once per car, in one browser, behind one log-in.

#include <signal.h>

#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "robot_fixture.h"
#include "services/portal/outcome.h"
#include "services/portal/reception_batch.h"
#include "support/chrome_child.h"
#include "support/portal_replica.h"

using testing_support::chrome_child;
using testing_support::PortalReplica;

namespace {

const std::string N = "ctl00$ContentPlaceHolder1$";
const QString SUCCESS_TEXT = QStringLiteral("پذیرش با موفقیت ثبت گردید");
const QString REFUSAL_TEXT = QStringLiteral("شماره شاسی در سامانه فعال نیست");
// The portal already has the car: not a refusal that invites another try, but uncertain.
const QString ALREADY_ADMITTED = QStringLiteral("شماره شاسی قبلاً پذیرش شده است");

std::string vin_of(int id) { return "NAAP41FE9KJ" + std::to_string(100000 + id); }

// What the run told its caller, as it went.
struct Seen {
    std::vector<std::tuple<int, int, QString>> starting;  // (index, total, vin)
    std::vector<portal::BatchItemResult> finished;
};

}  // namespace

class TestReceptionBatch : public QObject {
    Q_OBJECT
    PortalReplica replica;
    RobotBackend backend;
    RobotWorkDir work_;

    // Receptions 201, 202, ...: each with its own chassis number, one lit light, no drawing.
    std::vector<Json> serve_receptions(int count) {
        std::vector<Json> ids;
        std::vector<std::string> vins;
        backend.reset();
        for (int id = 201; id < 201 + count; ++id) {
            Json r = Json::object();
            r["id"] = id;
            r["vin"] = vin_of(id);
            r["customer_name"] = "مشتری " + std::to_string(id);
            r["car_kilometer"] = 1000 * id;
            r["abs"] = 1;
            backend.serve(id, r);
            ids.push_back(id);
            vins.push_back(vin_of(id));
        }
        replica.set_known_chassis(vins);
        return ids;
    }

    QString state_file() const { return work_.state_file(); }

    // The replica's result alert for the car about to go: a tracking code per car, a refusal
    // for the refused index.
    portal::BatchCallbacks callbacks(Seen& seen, int refused_index = -1,
                                     std::function<void(int)> also = nullptr) {
        portal::BatchCallbacks c;
        c.starting = [this, &seen, refused_index, also](int index, int total, const QString& vin) {
            seen.starting.emplace_back(index, total, vin);
            if (index == refused_index)
                replica.set_result_alert("خطا", REFUSAL_TEXT.toStdString());
            else
                replica.set_result_alert("TRK-" + std::to_string(index + 1), SUCCESS_TEXT.toStdString());
            if (also) also(index);
        };
        c.finished = [&seen](const portal::BatchItemResult& r) { seen.finished.push_back(r); };
        return c;
    }

private slots:
    void initTestCase() { enter_portal_tests(work_, replica); }
    void cleanupTestCase() { work_.leave(); }
    void init() { reset_portal_tests(work_, backend, replica); }

    // Five cars behind one captcha, the portal refusing the third: the run goes on after it,
    // and the backend learns each car's outcome.
    void five_cars_one_refused() {
        QFile::remove(state_file());
        replica.set_login_required(true);
        replica.set_captcha_stand_in("48213");
        const std::vector<Json> ids = serve_receptions(5);
        Seen seen;
        const auto results = portal::submit_batch_to_site(ids, nullptr, nullptr, callbacks(seen, 2), {}, state_file());

        QCOMPARE(results.size(), size_t(5));
        QCOMPARE(seen.finished.size(), size_t(5));
        QCOMPARE(seen.starting.size(), size_t(5));
        for (int i = 0; i < 5; ++i) {
            const auto& r = results[size_t(i)];
            QCOMPARE(r.reception_id, ids[size_t(i)]);
            QCOMPARE(r.vin, QString::fromStdString(vin_of(201 + i)));
            QCOMPARE(r.customer_name, QStringLiteral("مشتری %1").arg(201 + i));
            QCOMPARE(seen.starting[size_t(i)], std::make_tuple(i, 5, r.vin));
            QCOMPARE(seen.finished[size_t(i)].status, r.status);
            QVERIFY(r.screenshot && QFile::exists(*r.screenshot));
            if (i == 2) {
                QCOMPARE(r.status, QStringLiteral("FAILED"));
                // The result box's whole text: its paragraph, then its heading.
                QCOMPARE(r.message, REFUSAL_TEXT + QStringLiteral(" خطا"));
                QVERIFY(r.tracking_code.isEmpty());
            } else {
                QCOMPARE(r.status, QStringLiteral("SUCCESS"));
                QCOMPARE(r.tracking_code, QStringLiteral("TRK-%1").arg(i + 1));
            }
        }

        // One log-in post for the whole run; each car searched its own chassis from the
        // reception page.
        QCOMPARE(replica.login_count(), 1);
        QCOMPARE(replica.posts_from("login").size(), size_t(1));
        std::vector<std::string> searched;
        for (const auto& p : replica.posts_from("chassis"))
            if (p.has(N + "Button2")) searched.push_back(p.value(N + "txtShomareShasi"));
        QCOMPARE(searched, (std::vector<std::string>{vin_of(201), vin_of(202), vin_of(203), vin_of(204), vin_of(205)}));
        QCOMPARE(replica.posts_from("final").size(), size_t(5));

        const auto successes = backend.successes();
        QCOMPARE(successes.size(), size_t(4));
        const int succeeded[] = {201, 202, 204, 205};
        for (size_t i = 0; i < 4; ++i) {
            QCOMPARE(successes[i]["reception_id"], Json(succeeded[i]));
            QCOMPARE(successes[i]["tracking_code"], Json("TRK-" + std::to_string(succeeded[i] - 200)));
        }
        const auto failures = backend.failures();
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0]["reception_id"], Json(203));
        QCOMPARE(failures[0]["error_message"], Json(("FAILED: " + REFUSAL_TEXT + " خطا").toStdString()));

        QVERIFY(QFile::exists(state_file()));
        QCOMPARE(work_.log->messages().last(), QStringLiteral("📦 پایان ثبت گروهی: 4 موفق، 1 ناموفق، 0 انجام نشده"));
        QTRY_COMPARE_WITH_TIMEOUT(chrome_child(), pid_t(0), 10000);
    }

    // A car whose result alert never comes (a time-out) fails with its screenshot; the next
    // car starts from the reception page afresh and goes through.
    void goes_on_after_a_time_out() {
        const std::vector<Json> ids = serve_receptions(2);
        portal::SubmitLimits limits;
        limits.result_alert_ms = 1500;
        Seen seen;
        const auto results = portal::submit_batch_to_site(
            ids, nullptr, nullptr, callbacks(seen, -1, [this](int index) { replica.set_result_alert_shown(index != 0); }),
            limits, state_file());
        QCOMPARE(results[0].status, QStringLiteral("FAILED_NO_ALERT"));
        QVERIFY(results[0].screenshot && results[0].screenshot->endsWith("_no_alert.png"));
        QCOMPARE(results[1].status, QStringLiteral("SUCCESS"));
        QCOMPARE(results[1].tracking_code, QStringLiteral("TRK-2"));
        const auto failures = backend.failures();
        // After the final submit an unread answer is uncertain: the backend hears it as such.
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0]["error_message"], core::to_json(portal::UNCERTAIN_MESSAGE));
        QCOMPARE(failures[0]["uncertain"], Json(true));
        QVERIFY(results[0].uncertain);
        QCOMPARE(backend.successes().size(), size_t(1));
    }

    // The portal's own alert about a car goes into that car's failure for the desk and the
    // backend, and not into the next car's.
    void a_cars_failure_quotes_the_portals_alert_about_it() {
        const std::vector<Json> ids = serve_receptions(2);
        portal::SubmitLimits limits;
        limits.result_alert_ms = 1500;
        const QString said = QStringLiteral("کد ملی مالک نامعتبر است");
        Seen seen;
        const auto results = portal::submit_batch_to_site(
            ids, nullptr, nullptr, callbacks(seen, -1, [this, said](int index) {
                replica.set_alert_markup(index == 0 ? PortalReplica::AlertMarkup::Browser
                                                    : PortalReplica::AlertMarkup::None);
                replica.set_result_alert(said.toStdString(), "");
            }),
            limits, state_file());
        // The browser's alert is the portal's answer to the first car: a refusal in its words.
        const QString no_alert = QStringLiteral("SweetAlert نتیجه در زمان تعیین‌شده دریافت نشد");
        QCOMPARE(results[0].status, QStringLiteral("FAILED"));
        QCOMPARE(results[0].message, said);
        QVERIFY(!results[0].uncertain);
        QCOMPARE(results[1].status, QStringLiteral("FAILED_NO_ALERT"));
        QCOMPARE(results[1].message, no_alert);
        QVERIFY(results[1].uncertain);
        const auto failures = backend.failures();
        QCOMPARE(failures.size(), size_t(2));
        QCOMPARE(failures[0]["error_message"], Json(("FAILED: " + said).toStdString()));
        QVERIFY(!failures[0].contains("uncertain"));
        QCOMPARE(failures[1]["error_message"], core::to_json(portal::UNCERTAIN_MESSAGE));
    }

    // The portal says it already has the first car: that car is uncertain (the backend hears
    // it as such, not as a failure to send again); the next car goes through.
    void an_already_admitted_car_is_uncertain() {
        const std::vector<Json> ids = serve_receptions(2);
        Seen seen;
        const auto results = portal::submit_batch_to_site(
            ids, nullptr, nullptr,
            callbacks(seen, -1,
                      [this](int index) {
                          if (index == 0) replica.set_result_alert("خطا", ALREADY_ADMITTED.toStdString());
                      }),
            {}, state_file());
        QCOMPARE(results[0].status, QStringLiteral("FAILED"));
        QCOMPARE(results[0].message, ALREADY_ADMITTED + QStringLiteral(" خطا"));
        QVERIFY(results[0].uncertain);
        QCOMPARE(results[1].status, QStringLiteral("SUCCESS"));
        QVERIFY(!results[1].uncertain);
        const auto failures = backend.failures();
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0]["reception_id"], Json(201));
        QCOMPARE(failures[0]["error_message"], core::to_json(portal::UNCERTAIN_MESSAGE));
        QCOMPARE(failures[0]["uncertain"], Json(true));
        QCOMPARE(backend.successes().size(), size_t(1));
    }

    // Asked to, the batch leaves out a car whose record says registered or uncertain, from
    // the record its preparation reads anyway: no Chrome for them (none could start here), the
    // backend told nothing, each record read once; the others go on as before.
    void cars_registered_before_are_left_out() {
        qputenv("VELMARAN_CHROME", work_.file("no-chrome-here").toUtf8());
        serve_receptions(0);
        backend.serve(401, Json::parse(R"({"id": 401, "vin": "NAAP41FE9KJ100401", "portal_status": "success",
                                           "tracking_code": "TRK-401"})"));
        backend.serve(
            402, Json::parse(R"({"id": 402, "vin": "NAAP41FE9KJ100402", "portal_status": "uncertain"})"));
        backend.serve(403, Json::parse(R"({"id": 403, "vin": " "})"));
        Seen seen;
        const auto results =
            portal::submit_batch_to_site({Json(401), Json(402), Json(403)}, nullptr, nullptr, callbacks(seen),
                                         {}, state_file(), portal::EarlierTry::Refuse);
        QStringList statuses;
        for (const auto& r : results) statuses << r.status;
        QCOMPARE(statuses, QStringList({"ALREADY_REGISTERED", "UNCERTAIN", "EMPTY_VIN"}));
        QCOMPARE(results[0].tracking_code, QStringLiteral("TRK-401"));
        QVERIFY(!results[0].uncertain);
        QVERIFY(results[1].uncertain);
        QCOMPARE(results[1].message, portal::UNCERTAIN_MESSAGE);
        QCOMPARE(seen.finished.size(), size_t(3));
        QVERIFY(replica.posts().empty());
        QCOMPARE(backend.server.requests_to("/api/get_reception_by_id.php").size(), size_t(3));
        // Only the car without a chassis number is marked, as before.
        const auto failures = backend.failures();
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0]["reception_id"], Json(403));
        QVERIFY(backend.successes().empty());
    }

    // The list was read, then another desk registered the second car (or left its try
    // uncertain) while the first one went: the batch, as the desk runs it, does not send it
    // again. It ends with its record's word, its chassis never searched, the backend told
    // nothing of it, and it is counted among the cars not sent.
    void a_car_registered_meanwhile_is_not_sent_again_data() {
        QTest::addColumn<QString>("portal_status");
        QTest::addColumn<QString>("status");
        QTest::newRow("registered by another desk") << "success"
                                                    << "ALREADY_REGISTERED";
        QTest::newRow("left uncertain by another desk") << "uncertain"
                                                        << "UNCERTAIN";
    }
    void a_car_registered_meanwhile_is_not_sent_again() {
        QFETCH(QString, portal_status);
        QFETCH(QString, status);
        const std::vector<Json> ids = serve_receptions(2);
        Seen seen;
        const auto results = portal::submit_batch_to_site(ids, nullptr, nullptr,
                                                          callbacks(seen, -1,
                                                                    [this, portal_status](int index) {
                                                                        if (index != 0) return;
                                                                        Json r = Json::object();
                                                                        r["id"] = 202;
                                                                        r["vin"] = vin_of(202);
                                                                        r["customer_name"] = "مشتری 202";
                                                                        r["portal_status"] =
                                                                            portal_status.toStdString();
                                                                        r["tracking_code"] = "TRK-OTHER";
                                                                        backend.serve(202, r);
                                                                    }),
                                                          {}, state_file());
        QCOMPARE(results[0].status, QStringLiteral("SUCCESS"));
        QCOMPARE(results[1].status, status);
        QCOMPARE(results[1].vin, QString::fromStdString(vin_of(202)));
        QVERIFY(!results[1].screenshot);
        std::vector<std::string> searched;
        for (const auto& p : replica.posts_from("chassis"))
            if (p.has(N + "Button2")) searched.push_back(p.value(N + "txtShomareShasi"));
        QCOMPARE(searched, std::vector<std::string>{vin_of(201)});
        QCOMPARE(replica.posts_from("final").size(), size_t(1));
        QCOMPARE(backend.successes().size(), size_t(1));
        QVERIFY(backend.failures().empty());
        QCOMPARE(work_.log->messages().last(),
                 QStringLiteral("📦 پایان ثبت گروهی: 1 موفق، 0 ناموفق، 1 انجام نشده"));
    }

    // The desk asks to stop after the car in progress: that car finishes, the rest are not
    // tried and nothing about them reaches the backend.
    void stop_after_the_current_car() {
        const std::vector<Json> ids = serve_receptions(4);
        std::atomic<bool> stop_after{false};
        Seen seen;
        const auto results = portal::submit_batch_to_site(
            ids, nullptr, &stop_after, callbacks(seen, -1, [&](int index) {
                if (index == 1) stop_after = true;
            }),
            {}, state_file());
        QStringList statuses;
        for (const auto& r : results) statuses << r.status;
        QCOMPARE(statuses, QStringList({"SUCCESS", "SUCCESS", "NOT_TRIED", "NOT_TRIED"}));
        QCOMPARE(seen.finished.size(), size_t(2));
        QCOMPARE(results[2].reception_id, ids[2]);
        QVERIFY(!results[3].screenshot);
        QCOMPARE(backend.server.requests_to("/api/mark_reception_success.php").size(), size_t(2));
        QVERIFY(backend.server.requests_to("/api/mark_reception_failed.php").empty());
        QVERIFY(backend.server.requests_to("/api/get_reception_by_id.php").size() == 2);
        QTRY_COMPARE_WITH_TIMEOUT(chrome_child(), pid_t(0), 10000);
    }

    // The window goes away in the middle of a car (the person closes Chrome, or the desk
    // closes and stops the run): that car ends as a closed page, the rest are not tried, no
    // Chrome is left, and the car stays pending on the backend.
    void window_closed_in_the_middle_data() {
        QTest::addColumn<bool>("by_stop");
        QTest::newRow("desk stops the run") << true;
        QTest::newRow("person closes Chrome") << false;
    }
    void window_closed_in_the_middle() {
        QFETCH(bool, by_stop);
        const std::vector<Json> ids = serve_receptions(4);
        portal::RobotStop stop;
        Seen seen;
        std::vector<portal::BatchItemResult> results;
        auto on_start = [this](int index) { replica.set_stage_delay("lights", index == 1 ? 60000 : 0); };
        RobotRun run(stop, [&] {
            results = portal::submit_batch_to_site(ids, &stop, nullptr, callbacks(seen, -1, on_start), {}, state_file());
        });
        QTRY_VERIFY_WITH_TIMEOUT(replica.posts_from("lights").size() == 2, 60000);
        const qint64 ended_in = run.end_window(by_stop);
        QVERIFY(ended_in >= 0 && ended_in < 20000);
        replica.set_stage_delay("lights", 0);

        QStringList statuses;
        for (const auto& r : results) statuses << r.status;
        QCOMPARE(statuses, QStringList({"SUCCESS", "FAILED_PAGE_CLOSED", "NOT_TRIED", "NOT_TRIED"}));
        QCOMPARE(seen.finished.size(), size_t(2));
        QCOMPARE(backend.server.requests_to("/api/mark_reception_success.php").size(), size_t(1));
        // A stop from the desk leaves the car pending; a window closed by a person is a failure.
        QCOMPARE(backend.server.requests_to("/api/mark_reception_failed.php").size(), size_t(by_stop ? 0 : 1));
        QVERIFY(backend.server.requests_to("/api/get_reception_by_id.php").size() == 2);
        QTRY_COMPARE_WITH_TIMEOUT(chrome_child(), pid_t(0), 10000);
    }

    // Cars that end before any browser (no record, no chassis number) start no Chrome and do
    // not keep the cars after them from being tried.
    void cars_that_end_before_the_browser() {
        qputenv("VELMARAN_CHROME", work_.file("no-chrome-here").toUtf8());
        serve_receptions(0);
        backend.serve(302, Json::parse(R"({"id": 302, "vin": "  "})"));
        Seen seen;
        const auto results =
            portal::submit_batch_to_site({Json(301), Json(302)}, nullptr, nullptr, callbacks(seen), {}, state_file());
        QCOMPARE(results.size(), size_t(2));
        QCOMPARE(results[0].status, QStringLiteral("NOT_FOUND"));
        QCOMPARE(results[1].status, QStringLiteral("EMPTY_VIN"));
        QVERIFY(!results[0].screenshot && !results[1].screenshot);
        QCOMPARE(seen.finished.size(), size_t(2));
        QVERIFY(replica.posts().empty());
        // The backend knows no reception 301; 302 is marked so that the desk sees it needs a person.
        const auto failures = backend.failures();
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0]["reception_id"], Json(302));
        QCOMPARE(failures[0]["error_message"], Json("EMPTY_VIN"));
    }

    // A Chrome that cannot start ends the run at the first car that needs it.
    void chrome_that_cannot_start() {
        qputenv("VELMARAN_CHROME", work_.file("no-chrome-here").toUtf8());
        const std::vector<Json> ids = serve_receptions(3);
        Seen seen;
        const auto results = portal::submit_batch_to_site(ids, nullptr, nullptr, callbacks(seen), {}, state_file());
        QStringList statuses;
        for (const auto& r : results) statuses << r.status;
        QCOMPARE(statuses, QStringList({"FAILED", "NOT_TRIED", "NOT_TRIED"}));
        QVERIFY(!results[0].message.isEmpty());
        QCOMPARE(backend.failures().size(), size_t(1));
    }

    void no_cars() {
        qputenv("VELMARAN_CHROME", work_.file("no-chrome-here").toUtf8());
        Seen seen;
        QVERIFY(portal::submit_batch_to_site({}, nullptr, nullptr, callbacks(seen), {}, state_file()).empty());
        QVERIFY(seen.starting.empty());
        QCOMPARE(backend.server.request_count(), size_t(0));
    }

    void ids_of_a_pending_list() {
        const api::RecordList rows = {Json::parse(R"({"id": 5, "vin": "a"})"), Json::parse(R"({"vin": "no id"})"),
                                      Json::parse(R"({"id": null})"), Json("not a record"),
                                      Json::parse(R"({"id": "7"})")};
        QCOMPARE(portal::reception_ids_of(rows), (std::vector<Json>{Json(5), Json("7")}));
    }
};

QTEST_GUILESS_MAIN(TestReceptionBatch)
#include "test_reception_batch.moc"
