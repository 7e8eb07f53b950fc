// Stopping a robot run from another thread, and the browser start every robot run shares
// (its stop and its state file), in real Chromium against the portal replica.

#include <QtTest>
#include <signal.h>

#include <atomic>
#include <thread>

#include "robot_fixture.h"
#include "services/portal/page_helpers.h"
#include "support/portal_replica.h"

using testing_support::PortalReplica;

namespace {

// A page that tells the replica, after a moment, that the test's wait has begun.
const char* kWaitingPage = R"HTML(<!DOCTYPE html><html><body><p>waiting</p>
<script>setTimeout(() => fetch('/waiting', {method: 'POST', body: 'x'}), 200);</script>
</body></html>)HTML";

bool replica_got(const PortalReplica& replica, const std::string& path) {
    for (const auto& p : replica.posts())
        if (p.path == path) return true;
    return false;
}

}  // namespace

class TestRobotStop : public QObject {
    Q_OBJECT
    PortalReplica replica;
    RobotWorkDir work_;

    QString state_file() const { return work_.state_file(); }

    void write_state(const QByteArray& content) {
        QFile f(state_file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private slots:
    void initTestCase() {
        work_.enter();
        replica.set_page("/wait", kWaitingPage);
        replica.set_page("/plain", "<html><body>plain</body></html>");
    }
    void cleanupTestCase() { work_.leave(); }
    void init() {
        QFile::remove(state_file());
        QFile::remove(state_file() + ".bad");
        replica.clear_posts();
        work_.log->mark();
    }

    // A stop from another thread ends a long wait of the run's thread at once, as a closed
    // page, and leaves no Chrome behind.
    void stop_ends_a_waiting_run() {
        portal::RobotStop stop;
        portal::PortalBrowser b = portal::start_browser(state_file(), &stop);
        const qint64 pid = b.browser->process_id();
        QVERIFY(pid > 0);
        b.page->goto_url(replica.url("/wait"));
        std::atomic<bool> quit{false};
        std::thread stopper([&] {
            while (!quit && !replica_got(replica, "/waiting")) std::this_thread::yield();
            stop.request_stop();
        });
        QElapsedTimer t;
        t.start();
        bool closed = false;
        try {
            b.page->wait_for_selector("#never", browser::ElementState::Visible, 60000);
        } catch (const browser::TargetClosedError&) {
            closed = true;
        } catch (const std::exception&) {
        }
        quit = true;
        stopper.join();
        QVERIFY(closed);
        QVERIFY2(t.elapsed() < 20000, "the wait ran on after the stop");
        QVERIFY(stop.stop_requested());
        QVERIFY(!b.browser->is_connected());
        QVERIFY(!portal::is_page_alive(b.page));
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::require_page_alive(b.page));
        b.close();
        QVERIFY(::kill(pid_t(pid), 0) != 0);
    }

    // A stop that came before the start ends the next start without launching anything.
    void stop_before_the_start() {
        portal::RobotStop stop;
        stop.request_stop();
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::start_browser(state_file(), &stop));
        QVERIFY(t.elapsed() < 5000);
        // Attaching after the stop ends that browser at once too.
        portal::PortalBrowser b = portal::start_browser(state_file());
        stop.attach(b.browser.get());
        QVERIFY(!b.browser->is_connected());
        stop.detach();
    }

    // A state file that cannot serve is set aside and the run starts without a login.
    void unusable_state_file_is_set_aside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"cookies\": [");
        QTest::newRow("not a record") << QByteArray("[1, 2, 3]");
        QTest::newRow("cookie of the wrong kind") << QByteArray("{\"cookies\": [5], \"origins\": []}");
    }
    void unusable_state_file_is_set_aside() {
        QFETCH(QByteArray, content);
        write_state(content);
        portal::PortalBrowser b = portal::start_browser(state_file());
        QVERIFY(b.page);
        b.page->goto_url(replica.url("/plain"));
        QCOMPARE(b.page->evaluate("document.body.innerText").get<std::string>(), std::string("plain"));
        QVERIFY(!QFile::exists(state_file()));
        QFile bad(state_file() + ".bad");
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), content);
        const QStringList lines = work_.log->raw();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(" - WARNING - ⚠️ فایل نشست مرورگر قابل استفاده نبود") &&
                     lines[0].contains(state_file() + ".bad"),
                 qPrintable(lines[0]));
    }

    // What a run saves after its manual log-in is what the next run starts from.
    void saved_state_serves_the_next_start() {
        {
            portal::PortalBrowser b = portal::start_browser(state_file());
            b.page->goto_url(replica.url("/plain"));
            b.page->evaluate("localStorage.setItem('portal', 'kept')");
            QVERIFY(portal::save_browser_state(b.context, state_file()));
        }
        QCOMPARE(QFile::permissions(state_file()) & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        portal::PortalBrowser b = portal::start_browser(state_file());
        b.page->goto_url(replica.url("/plain"));
        QCOMPARE(b.page->evaluate("localStorage.getItem('portal')").get<std::string>(), std::string("kept"));
        QVERIFY(QFile::exists(state_file()));
        QVERIFY(work_.log->raw().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRobotStop)
#include "test_robot_stop.moc"
