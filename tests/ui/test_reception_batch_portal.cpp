// The reception list's batch button on the real road: real Chromium under Xvfb on the portal
// replica, a real backend on 127.0.0.1. The clerk presses the button and confirms; every
// pending reception is registered in one browser and the closing dialog lists each car. Closing
// the desk in the middle of a batch ends its Chrome and its thread without a report.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <mutex>

#include "browser/browser_test_util.h"
#include "core/json.h"
#include "services/api_client.h"
#include "services/portal/outcome.h"
#include "support/fake_server.h"
#include "support/modal_watch.h"
#include "support/portal_replica.h"
#include "ui/reception/batch_controller.h"
#include "ui/reception/batch_result_dialog.h"
#include "ui/reception/reception_list.h"
#include "ui/robot/robot_guard.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalReplica;
using testing_support::RecordedRequest;

namespace {

const char* const VIN_A = "NAAP41FE9KJ100011";
const char* const VIN_C = "NAAP41FE9KJ100013";
const char* const CODE = "7654321";

std::string query_value(const RecordedRequest& r, const std::string& key) {
    for (const auto& [k, v] : r.query)
        if (k == key) return v;
    return {};
}

// Three pending receptions; the middle one has no VIN and cannot be entered.
std::vector<Json> pending_receptions() {
    std::vector<Json> out;
    const std::pair<long long, const char*> cars[] = {{11, VIN_A}, {12, ""}, {13, VIN_C}};
    for (const auto& [id, vin] : cars)
        out.push_back(Json{{"id", id},
                           {"heram_number", 500 + id},
                           {"vin", vin},
                           {"customer_name", "Customer " + std::to_string(id)},
                           {"mobile", "09121234567"},
                           {"car_kilometer", 25000},
                           {"fuel_level", 50},
                           {"portal_status", "pending"}});
    return out;
}

void install_backend(FakeServer& server) {
    const std::vector<Json> receptions = pending_receptions();
    const Json all(receptions);
    server.set_reply("/api/get_receptions.php",
                     CannedReply::json(Json{{"status", "success"}, {"data", all}}.dump()));
    server.set_handler("/api/get_reception_by_id.php", [receptions](const RecordedRequest& r) {
        for (const Json& rec : receptions)
            if (core::json_text(rec["id"]).toStdString() == query_value(r, "id"))
                return CannedReply::json(Json{{"status", "success"}, {"data", rec}}.dump());
        return CannedReply::json(R"({"status": "error", "message": "not found"})");
    });
    server.set_reply("/api/get_robot_config.php",
                     CannedReply::json(R"({"status": "success", "data": {"site_username": "robot", "site_password": "pw"}})"));
    server.set_reply("/api/get_statements.php", CannedReply::json(R"({"status": "success", "data": []})"));
    server.set_reply("/api/mark_reception_success.php", CannedReply::json(R"({"status": "success"})"));
    server.set_reply("/api/mark_reception_failed.php", CannedReply::json(R"({"status": "success"})"));
}

struct ListedCar {
    QString id, vin, status, detail;
    bool screenshot_button;
};

// Reads the batch's closing dialog when it opens, then closes it.
QPointer<QTimer> read_result_dialog(QList<ListedCar>& cars, bool& seen) {
    return testing_support::on_next_modal(
        [&cars, &seen](QWidget* modal) {
            seen = true;
            auto* d = qobject_cast<BatchResultDialog*>(modal);
            if (!d) {
                modal->close();
                return;
            }
            for (int r = 0; r < d->table->rowCount(); ++r) {
                auto text = [&](int c) { return d->table->item(r, c) ? d->table->item(r, c)->text() : QString(); };
                cars.append({text(BatchResultDialog::COL_ID), text(BatchResultDialog::COL_VIN),
                             text(BatchResultDialog::COL_STATUS), text(BatchResultDialog::COL_DETAIL),
                             d->table->cellWidget(r, BatchResultDialog::COL_SCREENSHOT) != nullptr});
            }
            QTest::mouseClick(d->btn_close, Qt::LeftButton);
        },
        20);
}

}  // namespace

class TestReceptionBatchPortal : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> backend;
    std::unique_ptr<PortalReplica> portal_site;
    QTemporaryDir work;
    QString cwd;
    QByteArray tmpdir_before;
    QString profiles;  // where the robots' Chrome profiles go

    // The desk as the clerk sees it after log-in, its list, and a watch for the batch's dialog.
    struct Desk {
        MainWindow window{1};
        ReceptionList* list = nullptr;
        QList<ListedCar> cars;
        bool seen = false;
        QPointer<QTimer> watch;
        ~Desk() { delete watch.data(); }  // a dialog that never came: the watch goes first
    };
    static std::unique_ptr<Desk> open_desk() {
        auto desk = std::make_unique<Desk>();
        desk->window.show();
        if (!QTest::qWaitForWindowExposed(&desk->window)) return nullptr;
        desk->list = qobject_cast<ReceptionList*>(desk->window.tab_widget()->widget(1));
        if (!desk->list) return nullptr;
        desk->watch = read_result_dialog(desk->cars, desk->seen);
        return desk;
    }

private slots:
    void initTestCase() {
        cwd = QDir::currentPath();
        QVERIFY(work.isValid());
        QDir::setCurrent(work.path());  // robot log, screenshots, browser state
        profiles = work.filePath(QStringLiteral("profiles"));
        QVERIFY(QDir().mkpath(profiles));
        tmpdir_before = qgetenv("TMPDIR");
        qputenv("TMPDIR", profiles.toUtf8());
    }
    void cleanupTestCase() {
        QDir::setCurrent(cwd);
        qputenv("TMPDIR", tmpdir_before);
    }
    void init() {
        backend = std::make_unique<FakeServer>();
        install_backend(*backend);
        portal_site = std::make_unique<PortalReplica>();
        portal_site->set_credentials("robot", "pw");
        portal_site->set_known_chassis({VIN_A, VIN_C});
        portal_site->set_result_alert(CODE, "پذیرش با موفقیت ثبت گردید");
        qputenv("VELMARAN_API_URL", backend->base_url("/api").toUtf8());
        qputenv("VELMARAN_PORTAL_URL", portal_site->base_url().toUtf8());
        api::set_current_user(7, "operator", "mvm", "clerk");
        QFile::remove(QStringLiteral("browser_state.json"));
    }
    void cleanup() {
        api::clear_current_user();
        portal_site.reset();
        backend.reset();
    }

    // The clerk's batch: one log-in (a person at the captcha), every car that can be entered
    // registered with its tracking code, the car without a VIN listed as such, the page reloaded.
    void a_batch_from_the_list_registers_the_pending_receptions() {
        portal_site->set_captcha_stand_in("12345");
        messages::Recorder rec;
        auto desk = open_desk();
        QVERIFY(desk);
        ReceptionList* list = desk->list;
        const QList<ListedCar>& cars = desk->cars;
        backend->clear_requests();

        rec.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(list->btn_batch, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QVERIFY(rec.last().text.startsWith(QStringLiteral("۳ پذیرش")));
        QVERIFY(list->busy());
        QVERIFY(desk->window.robot_guard()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(list->lbl_batch_progress->text().startsWith(QStringLiteral("۱ از ۳ — ")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(desk->seen, 240000);
        QTRY_VERIFY(!list->busy());

        QCOMPARE(cars.size(), 3);
        QCOMPARE(cars[0].id, QStringLiteral("11"));
        QCOMPARE(cars[0].vin, QString::fromLatin1(VIN_A));
        // The status cells say what happened in Persian.
        QCOMPARE(cars[0].status, portal::status_sentence("SUCCESS"));
        QCOMPARE(cars[0].detail, QString::fromLatin1(CODE));
        QCOMPARE(cars[1].id, QStringLiteral("12"));
        QCOMPARE(cars[1].status, portal::status_sentence("EMPTY_VIN"));
        QVERIFY(!cars[1].screenshot_button);
        QCOMPARE(cars[2].id, QStringLiteral("13"));
        QCOMPARE(cars[2].status, portal::status_sentence("SUCCESS"));  // the batch went on after the failure
        QCOMPARE(cars[2].detail, QString::fromLatin1(CODE));
        QCOMPARE(portal_site->login_count(), 1);

        std::vector<std::string> marked;
        for (const auto& r : backend->requests_to("/api/mark_reception_success.php")) {
            const Json body = Json::parse(r.body);
            marked.push_back(core::json_text_utf8(body["reception_id"]) + ":" + core::json_text_utf8(body["tracking_code"]));
        }
        QCOMPARE(marked, (std::vector<std::string>{std::string("11:") + CODE, std::string("13:") + CODE}));
        // After the dialog the page is reloaded.
        bool reloaded = false;
        for (const auto& r : backend->requests_to("/api/get_receptions.php"))
            if (query_value(r, "only_pending").empty()) reloaded = true;
        QVERIFY(reloaded);
        QTRY_VERIFY(!list->batch->thread);
        QCOMPARE(browser_test::processes_using(profiles), 0);
    }

    // The batch waits for a person at the captcha who never comes; the clerk closes the desk.
    void closing_the_desk_during_a_batch() {
        messages::Recorder rec;
        QPointer<QThread> thread;
        {
            auto desk = open_desk();
            QVERIFY(desk);
            ReceptionList* list = desk->list;
            MainWindow& w = desk->window;

            rec.set_next_answer(QMessageBox::Yes);
            QTest::mouseClick(list->btn_batch, Qt::LeftButton);
            thread = list->batch->thread;
            QVERIFY(thread);
            QTRY_VERIFY_WITH_TIMEOUT(browser_test::processes_using(profiles) > 0, 30000);

            QVERIFY(!w.close());  // No, the default
            QVERIFY(list->busy());
            QVERIFY(thread && thread->isRunning());
            rec.set_next_answer(QMessageBox::Yes);
            QVERIFY(w.close());
            QVERIFY(!thread || thread->isFinished());
            // Chrome's helpers were killed with it; on a loaded machine the kernel may take a
            // moment to take the last of them away.
            QTRY_COMPARE_WITH_TIMEOUT(browser_test::processes_using(profiles), 0, 5000);
            QTRY_VERIFY(!list->busy());
            QTRY_VERIFY(!list->batch->thread);
            QTest::qWait(100);
            QVERIFY(!desk->seen);      // no report for a run the clerk ended
            QCOMPARE(rec.count(), 3);  // the batch question and the two close questions
        }
        QVERIFY(!thread);
        QCOMPARE(browser_test::processes_using(profiles), 0);
    }
};

QTEST_MAIN(TestReceptionBatchPortal)
#include "test_reception_batch_portal.moc"
