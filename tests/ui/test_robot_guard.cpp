// Closing the desk while a robot works: the main window asks first (No the default), No keeps
// everything running, Yes ends the robot's Chrome, waits for its thread and closes, with no
// crash and no Chrome left. Real Chromium under Xvfb, the portal replica, a real backend.

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <mutex>

#include "browser/browser_test_util.h"
#include "services/api_client.h"
#include "services/portal/page_helpers.h"
#include "support/fake_server.h"
#include "support/portal_replica.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"
#include "ui/reception/reception_list.h"
#include "ui/robot/robot_guard.h"
#include "ui/robot/robot_worker.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalReplica;

namespace {

// Where a robot's Chrome is, once it runs; written on the robot's thread.
struct ChromeSeen {
    std::mutex mutex;
    QString profile;
    std::atomic<bool> up{false};
    std::atomic<bool> page_closed{false};
    QString get() {
        std::lock_guard lock(mutex);
        return profile;
    }
};

// A robot's steps as a registration waits at the portal's captcha: its own Chrome on the
// portal, waiting for a person who never comes. A stop ends it as a closed page does.
portal::SubmitResult wait_on_the_portal(const QString& url, portal::RobotStop* stop, ChromeSeen& seen) {
    portal::PortalBrowser pb = portal::start_browser();
    stop->attach(pb.browser.get());
    {
        std::lock_guard lock(seen.mutex);
        seen.profile = pb.browser->user_data_dir();
    }
    QString status = QStringLiteral("WAITED");
    try {
        pb.page->goto_url(url);
        seen.up = true;
        pb.page->wait_for_selector(QStringLiteral("#a_person_typed_the_captcha"), browser::ElementState::Visible,
                                   120000);
    } catch (const browser::TargetClosedError&) {
        seen.page_closed = true;
        status = QStringLiteral("FAILED_PAGE_CLOSED");
    }
    stop->detach();
    pb.browser->close();
    return {status, std::nullopt};
}

class WaitingRobot : public RobotWorker {
    Q_OBJECT
public:
    WaitingRobot(QString url, ChromeSeen& seen)
        : RobotWorker(std::make_shared<portal::RobotStop>()), url_(std::move(url)), seen_(seen) {}
signals:
    void finished(const QString& status);
    void failed(const QString& message);

protected:
    void steps() override { emit finished(wait_on_the_portal(url_, stop(), seen_).first); }
    void report_error(const QString& message) override { emit failed(message); }

private:
    QString url_;
    ChromeSeen& seen_;
};

const QString CLOSE_TITLE = QStringLiteral("بستن برنامه");

}  // namespace

class TestRobotGuard : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> backend;
    std::unique_ptr<PortalReplica> portal_site;
    QTemporaryDir work;
    QString cwd;

    QString waiting_page() const { return portal_site->url("/waiting"); }

private slots:
    void initTestCase() {
        cwd = QDir::currentPath();
        QVERIFY(work.isValid());
        QDir::setCurrent(work.path());  // the robot's files land here
    }
    void cleanupTestCase() { QDir::setCurrent(cwd); }
    void init() {
        backend = std::make_unique<FakeServer>();
        Json page = Json::array();
        for (int id = 1; id <= 3; ++id)
            page.push_back(Json{{"id", id}, {"heram_number", 100 + id}, {"vin", "VIN" + std::to_string(id)},
                                {"customer_name", "Customer"}, {"car_kilometer", nullptr}});
        backend->set_reply("/api/get_receptions.php",
                           CannedReply::json(Json{{"status", "success"}, {"data", page}}.dump()));
        qputenv("VELMARAN_API_URL", backend->base_url("/api").toUtf8());
        portal_site = std::make_unique<PortalReplica>();
        portal_site->set_page("/waiting", "<html><body><p>کد امنیتی را وارد کنید</p></body></html>");
        api::set_current_user(7, "operator", "mvm", "clerk");
    }
    void cleanup() {
        api::clear_current_user();
        portal_site.reset();
        backend.reset();
    }

    void nothing_running_closes_without_a_question() {
        messages::Recorder rec;
        MainWindow w(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.robot_guard()->busy());
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QCOMPARE(rec.count(), 0);
    }

    // Any robot the window's views start: the guard knows it by name, asks, and stops it.
    void closing_while_a_robot_waits_at_the_portal() {
        messages::Recorder rec;
        MainWindow w(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ChromeSeen seen;
        auto* robot = new WaitingRobot(waiting_page(), seen);
        QString report;
        QPointer<QThread> thread = robot->start(&w, w.robot_guard(), QStringLiteral("تحلیل سوابق قطعات"), [&](QThread*) {
            connect(robot, &WaitingRobot::finished, &w, [&](const QString& s) { report = s; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(seen.up, 30000);
        const QString profile = seen.get();
        QVERIFY(browser_test::processes_using(profile) > 0);
        QVERIFY(w.robot_guard()->busy());

        // No, the default: everything goes on.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Question);
        QCOMPARE(rec.last().title, CLOSE_TITLE);
        QVERIFY(rec.last().text.contains(QStringLiteral("تحلیل سوابق قطعات")));
        QVERIFY(thread && thread->isRunning());
        QVERIFY(browser_test::processes_using(profile) > 0);

        // Yes: Chrome ends, the thread ends, the window closes.
        rec.set_next_answer(QMessageBox::Yes);
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(!thread || thread->isFinished());
        QVERIFY(seen.page_closed);
        QCOMPARE(browser_test::processes_using(profile), 0);
        QVERIFY(!QDir(profile).exists());
        QVERIFY(!w.robot_guard()->busy());
        QTRY_COMPARE(report, QStringLiteral("FAILED_PAGE_CLOSED"));
        QTRY_VERIFY(!thread);  // deleted itself after it finished
    }

    // The list's registration under the window's guard: a stopped registration is not reported
    // as a failure to a clerk who is closing the desk.
    void closing_during_a_registration_from_the_list() {
        messages::Recorder rec;
        ChromeSeen seen;
        QString profile;
        {
            MainWindow w(1);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* list = qobject_cast<ReceptionList*>(w.tab_widget()->widget(1));
            QVERIFY(list);
            const QString url = waiting_page();
            list->submit = [&seen, url](const Json&, portal::RobotStop* stop,
                                        const RegisterToSiteWorker::Hooks&) {
                return wait_on_the_portal(url, stop, seen);
            };
            list->start_register_thread(2);
            QVERIFY(list->busy());
            QTRY_VERIFY_WITH_TIMEOUT(seen.up, 30000);
            profile = seen.get();
            QPointer<QThread> thread = list->register_thread;
            QVERIFY(thread);
            QVERIFY(w.robot_guard()->running().first().contains(QStringLiteral("2")));

            rec.clear();
            QVERIFY(!w.close());
            QVERIFY(list->busy());
            rec.set_next_answer(QMessageBox::Yes);
            QVERIFY(w.close());
            QVERIFY(!thread || thread->isFinished());
            QCOMPARE(browser_test::processes_using(profile), 0);
            // What the worker queued for the list arrives now: the list unlocks without a box.
            QTRY_VERIFY(!list->busy());
            QTRY_VERIFY(!list->register_thread);
            QCOMPARE(rec.count(), 2);  // the two questions, nothing after
        }
        // The window, its list and its guard are gone; nothing was left running.
        QCOMPARE(browser_test::processes_using(profile), 0);
    }

    // A view destroyed while its robot runs (no question asked) stops it and waits too.
    void a_list_destroyed_during_a_registration_stops_it() {
        messages::Recorder rec;
        ChromeSeen seen;
        QPointer<QThread> thread;
        {
            ReceptionList list;
            const QString url = waiting_page();
            list.submit = [&seen, url](const Json&, portal::RobotStop* stop,
                                       const RegisterToSiteWorker::Hooks&) {
                return wait_on_the_portal(url, stop, seen);
            };
            list.start_register_thread(3);
            thread = list.register_thread;
            QTRY_VERIFY_WITH_TIMEOUT(seen.up, 30000);
        }
        QVERIFY(!thread);  // finished and deleted with the list, not destroyed while running
        QCOMPARE(browser_test::processes_using(seen.get()), 0);
    }
};

QTEST_MAIN(TestRobotGuard)
#include "test_robot_guard.moc"
