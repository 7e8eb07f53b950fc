// What outlives a browser and what must not: the saved state carries a login into a new
// browser and is private to its owner; a tab, context or Chrome that goes away during a call
// ends that call as a closure within its limit; nothing of Chrome stays behind.

#include <signal.h>
#include <sys/stat.h>

#include <QtTest>
#include <cstdio>
#include <semaphore>

#include "browser/browser.h"
#include "browser_test_util.h"
#include "support/portal_replica.h"

using namespace browser;
using testing_support::PortalReplica;

static int file_mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// The child of `parent` whose command line holds `part`; 0 when there is none.
static pid_t child_process(qint64 parent, const QByteArray& part) {
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric) continue;
        QFile stat("/proc/" + pid + "/stat"), cmdline("/proc/" + pid + "/cmdline");
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after[1].toLongLong() == parent && cmdline.readAll().contains(part))
            return pid.toInt();
    }
    return 0;
}

class TestBrowserLifetime : public QObject {
    Q_OBJECT
    PortalReplica replica;
    std::unique_ptr<Browser> browser_;

    static constexpr const char* kUser = "#ctl00_ContentPlaceHolder1_Login1_txtUserID";

    // A desk stand-in (this program with --host) that has launched Chrome; its profile folder,
    // empty when it did not start.
    static QString start_host(QProcess& host) {
        host.setProgram(QCoreApplication::applicationFilePath());
        host.setArguments({"--host"});
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start();
        QDeadlineTimer ready(30000);
        while (!host.canReadLine() && !ready.hasExpired()) host.waitForReadyRead(int(ready.remainingTime()));
        return QString::fromUtf8(host.readLine()).trimmed();
    }

private slots:
    void initTestCase() {
        replica.set_page("/plain", "<html><body><p id='p'>plain</p></body></html>");
        browser_ = Browser::launch(browser_test::launch_options());
    }
    void cleanupTestCase() { browser_.reset(); }

    void chrome_not_found_names_what_was_looked_for() {
        try {
            find_chrome("/no/such/chrome");
            QFAIL("found a chrome that does not exist");
        } catch (const DriverError& e) {
            QVERIFY2(QString(e.what()).contains("/no/such/chrome"), e.what());
        }
    }

    // A Chrome that ends before it is ready, or never gets ready, leaves neither a process nor
    // its profile folder behind, and the error says which it was.
    void failed_start_leaves_nothing_data() {
        QTest::addColumn<QString>("body");  // what the stand-in for Chrome does after noting itself
        QTest::addColumn<bool>("timeout");
        QTest::newRow("ends at once") << "exit 3" << false;
        QTest::newRow("never ready") << "exec sleep 60" << true;
    }
    void failed_start_leaves_nothing() {
        QFETCH(QString, body);
        QFETCH(bool, timeout);
        QTemporaryDir dir;
        const QString notes = dir.filePath("notes");
        const QString fake = dir.filePath("chrome");
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nfor a; do case \"$a\" in --user-data-dir=*) "
                                    "echo \"${a#--user-data-dir=}\" >> '%1';; esac; done\n%2\n")
                         .arg(notes, body)
                         .toUtf8());
        script.close();
        QVERIFY(QFile::setPermissions(
            fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        LaunchOptions o;
        o.executable = fake;
        o.timeout_ms = 700;
        QElapsedTimer t;
        t.start();
        try {
            Browser::launch(o);
            QFAIL("a browser from a stand-in that never serves");
        } catch (const TimeoutError&) {
            QVERIFY(timeout);
        } catch (const DriverError&) {
            QVERIFY(!timeout);
        }
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QFile f(notes);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(!QFileInfo::exists(lines[1]));
        // The stand-in's process is gone (reaped, not a zombie).
        QVERIFY(!QFileInfo::exists("/proc/" + lines[0]));
    }

    void switches_for_automation() {
        LaunchOptions o;
        o.args = {"--start-maximized",
                  "--disable-features=AutofillServerCommunication,PasswordManagerEnable"};
        const QStringList args = chrome_arguments(o, "/tmp/profile");
        // The protocol goes over the inherited pipe; no port for other local processes.
        QVERIFY(args.contains("--remote-debugging-pipe"));
        QVERIFY(args.filter("--remote-debugging-port").isEmpty());
        QVERIFY(args.contains("--user-data-dir=/tmp/profile"));
        QVERIFY(args.contains("--no-first-run"));
        QVERIFY(args.contains("--start-maximized"));
        QVERIFY(!args.contains("--headless=new"));
        QCOMPARE(args.contains("--no-sandbox"), ::geteuid() == 0);
        // One --disable-features switch (Chrome keeps only the last), holding the caller's features.
        const QStringList features = args.filter("--disable-features=");
        QCOMPARE(features.size(), 1);
        QVERIFY(features[0].contains("PasswordManagerEnable"));
        QVERIFY(features[0].contains("AutofillServerCommunication"));
    }

    // The running browser offers no DevTools port: none of its processes listens on TCP, and
    // it leaves no DevToolsActivePort note in its profile for another process to find.
    void no_port_for_other_processes() {
        auto b = Browser::launch(browser_test::launch_options());
        b->new_context()->new_page()->goto_url(replica.url("/plain"));
        const QString profile = b->user_data_dir();
        QVERIFY(!QFileInfo::exists(QDir(profile).filePath("DevToolsActivePort")));
        const QSet<QByteArray> chrome_sockets = browser_test::sockets_of(profile);
        QVERIFY(!chrome_sockets.isEmpty());  // its own IPC sockets: the look reaches them
        QSet<QByteArray> listening;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile f(QString::fromLatin1(table));
            if (!f.open(QIODevice::ReadOnly)) continue;
            f.readLine();  // header
            // sl local remote st ... uid timeout inode
            for (QByteArray line; !(line = f.readLine()).isEmpty();) {
                const QList<QByteArray> cols = line.simplified().split(' ');
                if (cols.size() > 9 && cols[3] == "0A") listening.insert(cols[9]);
            }
        }
        QVERIFY2(!listening.intersects(chrome_sockets), "a process of Chrome listens on a TCP port");
        b->close();
    }

    void login_survives_in_the_saved_state() {
        QTemporaryDir dir;
        const QString state = dir.filePath("browser_state.json");
        {
            BrowserContext* c = browser_->new_context();
            Page* p = c->new_page();
            p->goto_url(replica.url(PortalReplica::kReceptionPath));
            p->fill(kUser, "robot");
            p->fill("#ctl00_ContentPlaceHolder1_Login1_txtPassword", "secret");
            p->fill("#ctl00_ContentPlaceHolder1_Login1_txtCaptcha", "12345");
            auto nav = p->expect_navigation(LoadState::DOMContentLoaded, 5000);
            p->click("#ctl00_ContentPlaceHolder1_Login1_btnLogin");
            nav.wait();
            p->wait_for_selector("input[id*='txtShomareShasi']", ElementState::Visible, 5000);
            p->evaluate("localStorage.setItem('k', 'v'), 1");
            c->storage_state(state);
            c->close();
            QVERIFY(p->is_closed());
        }
        QCOMPARE(file_mode(state), 0600);
        QFile f(state);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json saved = Json::parse(f.readAll().toStdString());
        QVERIFY(saved["cookies"].is_array());
        bool auth = false;
        for (const auto& c : saved["cookies"])
            if (c["name"] == ".ASPXAUTH")
                auth = c["httpOnly"].get<bool>() && c["expires"].get<double>() == -1;
        QVERIFY(auth);
        QCOMPARE(saved["origins"][0]["origin"].get<std::string>(), replica.base_url().toStdString());

        // A new browser, started from the file, is logged in at once.
        auto second = Browser::launch(browser_test::launch_options());
        ContextOptions options;
        options.storage_state_path = state;
        BrowserContext* c = second->new_context(options);
        Page* p = c->new_page();
        p->goto_url(replica.url(PortalReplica::kReceptionPath));
        QCOMPARE(p->count(kUser), 0);
        QCOMPARE(p->count("input[id*='txtShomareShasi']"), 1);
        QCOMPARE(p->evaluate("localStorage.getItem('k')").get<std::string>(), std::string("v"));
        QCOMPARE(replica.login_count(), 1);
        // Clearing the cookies logs it out again.
        c->clear_cookies();
        p->goto_url(replica.url(PortalReplica::kReceptionPath));
        QCOMPARE(p->count(kUser), 1);
        const QString profile = second->user_data_dir();
        second->close();
        QVERIFY(!QFileInfo::exists(profile));
    }

    // Each origin is saved once, with its items, however many tabs show it.
    void state_lists_each_origin_once_data() {
        QTest::addColumn<QStringList>("hosts");  // one tab per entry
        QTest::addColumn<int>("origins");
        QTest::newRow("two tabs on one origin") << QStringList{"127.0.0.1", "127.0.0.1"} << 1;
        QTest::newRow("two origins") << QStringList{"127.0.0.1", "localhost"} << 2;
    }
    void state_lists_each_origin_once() {
        QFETCH(QStringList, hosts);
        QFETCH(int, origins);
        BrowserContext* c = browser_->new_context();
        for (const QString& host : hosts) {
            Page* p = c->new_page();
            QString address = replica.url("/plain");
            address.replace("127.0.0.1", host);
            p->goto_url(address);
            p->evaluate("localStorage.setItem('k', 'v'), 1");
        }
        const Json state = c->storage_state_json();
        c->close();
        QCOMPARE(int(state["origins"].size()), origins);
        QStringList seen;
        for (const auto& o : state["origins"]) {
            seen << QString::fromStdString(o["origin"].get<std::string>());
            QCOMPARE(QString::fromStdString(o["localStorage"].dump()),
                     QStringLiteral("[{\"name\":\"k\",\"value\":\"v\"}]"));
        }
        seen.removeDuplicates();
        QCOMPARE(int(seen.size()), origins);
    }

    void state_file_is_replaced_whole() {
        QTemporaryDir dir;
        const QString state = dir.filePath("s.json");
        QFile old(state);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
        old.close();
        BrowserContext* c = browser_->new_context();
        c->storage_state(state);
        QFile f(state);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json saved = Json::parse(f.readAll().toStdString(), nullptr, false);
        QVERIFY(saved.is_object() && saved.contains("cookies") && saved.contains("origins"));
        QCOMPARE(file_mode(state), 0600);
        c->close();
    }

    // A state file that cannot serve is a driver error naming the file, and leaves no context.
    void unusable_state_file_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"cookies\": [");
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("a cookie that is no record") << QByteArray("{\"cookies\": [5], \"origins\": []}");
        QTest::newRow("a name that is a number")
            << QByteArray("{\"cookies\": [{\"name\": 3, \"value\": \"v\", \"domain\": \"127.0.0.1\"}]}");
        QTest::newRow("a flag that is text") << QByteArray(
            "{\"cookies\": [{\"name\": \"a\", \"value\": \"v\", \"domain\": \"127.0.0.1\", "
            "\"httpOnly\": \"yes\"}]}");
    }
    void unusable_state_file() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString state = dir.filePath("browser_state.json");
        QFile f(state);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ContextOptions options;
        options.storage_state_path = state;
        const Json before =
            browser_->connection().call("Target.getBrowserContexts", Json::object(), "", 5000);
        try {
            browser_->new_context(options);
            QFAIL("a context from an unusable state file");
        } catch (const DriverError& e) {
            QVERIFY2(QString(e.what()).contains(state), e.what());
        }
        const Json after = browser_->connection().call("Target.getBrowserContexts", Json::object(), "", 5000);
        QCOMPARE(after["browserContextIds"].size(), before["browserContextIds"].size());
        QVERIFY(browser_->is_connected());
    }

    // Who goes away during a long wait: the tab, its context (through the protocol, as when
    // the person closes the window) or the whole Chrome (killed).
    void closure_during_a_call_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("tab") << "tab";
        QTest::newRow("context") << "context";
    }
    void closure_during_a_call() {
        QFETCH(QString, what);
        BrowserContext* c = browser_->new_context();
        Page* p = c->new_page();
        p->goto_url(replica.url("/plain"));
        Connection& conn = browser_->connection();
        const std::string target = p->target_id();
        QTimer::singleShot(200, [&] {
            Json params = Json::object();
            if (what == "tab") {
                params["targetId"] = target;
                conn.forget(conn.send("Target.closeTarget", params));
            } else {
                params["browserContextId"] = c->id();
                conn.forget(conn.send("Target.disposeBrowserContext", params));
            }
        });
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TargetClosedError,
                                 p->wait_for_selector("#never", ElementState::Visible, 10000));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(p->is_closed());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, p->evaluate("1"));
        c->close();
        QVERIFY(browser_->is_connected());
    }

    // Our own close counts at once, before Chrome says anything: a flow that closes a page and
    // asks right after must not see it open.
    void closed_at_once_after_our_close() {
        BrowserContext* c = browser_->new_context();
        Page* p = c->new_page();
        Page* q = c->new_page();
        p->close();
        QVERIFY(p->is_closed());
        QVERIFY(!q->is_closed());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, p->evaluate("1"));
        QCOMPARE(q->evaluate("1 + 1"), Json(2));
        c->close();
        QVERIFY(c->is_closed());
        QVERIFY(q->is_closed());
        QVERIFY(browser_->is_connected());

        // The same for the whole browser: its contexts and pages are closed when close() returns.
        auto b = Browser::launch(browser_test::launch_options());
        BrowserContext* bc = b->new_context();
        Page* bp = bc->new_page();
        b->close();
        QVERIFY(!b->is_connected());
        QVERIFY(bc->is_closed());
        QVERIFY(bp->is_closed());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, bp->evaluate("1"));
    }

    void context_closed_by_us_during_a_pause() {
        BrowserContext* c = browser_->new_context();
        Page* p = c->new_page();
        QTimer::singleShot(100, [c] { c->close(); });
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, p->wait_for_timeout(5000));
        QVERIFY(t.elapsed() < 3000);
        QVERIFY(c->is_closed());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, c->new_page());
    }

    void killed_chrome_ends_the_call_and_leaves_nothing() {
        auto b = Browser::launch(browser_test::launch_options());
        Page* p = b->new_context()->new_page();
        p->goto_url(replica.url("/plain"));
        const QString profile = b->user_data_dir();
        QVERIFY(QFileInfo::exists(profile));
        QVERIFY(browser_test::processes_using(profile) > 0);
        const pid_t pid = static_cast<pid_t>(b->process_id());
        QTimer::singleShot(200, [pid] { ::kill(pid, SIGKILL); });
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TargetClosedError,
                                 p->wait_for_selector("#never", ElementState::Visible, 10000));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!b->is_connected());
        QVERIFY(p->is_closed());
        b->close();
        QVERIFY(!QFileInfo::exists(profile));
        QTRY_COMPARE_WITH_TIMEOUT(browser_test::processes_using(profile), 0, 5000);
    }

    // The close guard stops a robot from the window's thread while the robot's thread waits
    // on the page: that wait, and every call after it, ends as a closure, and Chrome goes.
    void abort_from_another_thread() {
        auto b = Browser::launch(browser_test::launch_options());
        BrowserContext* c = b->new_context();
        Page* p = c->new_page();
        p->goto_url(replica.url("/plain"));
        const QString profile = b->user_data_dir();
        std::binary_semaphore go(0);
        std::unique_ptr<QThread> guard(QThread::create([&] {
            go.acquire();
            b->abort();
            b->abort();  // a second stop request changes nothing
        }));
        guard->start();
        // Released from inside the wait's event loop, so the abort lands while the call waits.
        QTimer::singleShot(100, [&] { go.release(); });
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TargetClosedError,
                                 p->wait_for_selector("#never", ElementState::Visible, 20000));
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(guard->wait(5000));
        QVERIFY(!b->is_connected());
        QVERIFY(p->is_closed());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, p->evaluate("1"));
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, p->goto_url(replica.url("/plain")));
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, c->new_page());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, b->new_context());
        QTRY_COMPARE_WITH_TIMEOUT(browser_test::processes_using(profile), 0, 2000);
        t.restart();
        b->close();
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!QFileInfo::exists(profile));
        b->abort();  // after close, still harmless
    }

    // A Chrome that no longer answers (stopped) is killed, not waited for without end.
    void close_of_a_stopped_chrome_is_bounded() {
        auto b = Browser::launch(browser_test::launch_options());
        b->new_context()->new_page()->goto_url(replica.url("/plain"));
        const QString profile = b->user_data_dir();
        QCOMPARE(::kill(static_cast<pid_t>(b->process_id()), SIGSTOP), 0);
        QElapsedTimer t;
        t.start();
        b->close();
        QVERIFY2(t.elapsed() < 3500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!QFileInfo::exists(profile));
        QTRY_COMPARE_WITH_TIMEOUT(browser_test::processes_using(profile), 0, 2000);
    }

    // The desk killed while its robot's Chrome runs: Chrome and its profile go within 2 s.
    // Profiles whose owner has gone are removed before the next start; those of running
    // owners, and folders that name no owner, stay.
    void killed_host_leaves_nothing() {
        QProcess host;
        const QString host_profile = start_host(host);
        QVERIFY2(QFileInfo(host_profile).isDir(), qPrintable(host_profile));
        QVERIFY(browser_test::processes_using(host_profile) > 0);

        // An owner that ended, and one whose number now belongs to another process.
        QProcess ended;
        ended.start("true", QStringList());
        QVERIFY(ended.waitForFinished(5000));
        const QDir temp = QDir::temp();
        const QString gone = temp.filePath("velmaran-chrome-testgone"),
                      reused = temp.filePath("velmaran-chrome-testreused"),
                      unnamed = temp.filePath("velmaran-chrome-testunnamed");
        for (const auto& [folder, note] :
             {std::pair{gone, QString::number(ended.processId()) + " 5"},
              std::pair{reused, QString::number(::getppid()) + " 1"}, std::pair{unnamed, QString()}}) {
            QVERIFY(QDir().mkpath(folder + "/Default"));
            if (note.isEmpty()) continue;
            QFile f(folder + "/velmaran-owner");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(note.toUtf8() + '\n');
        }
        auto b = Browser::launch(browser_test::launch_options());
        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(!QFileInfo::exists(reused));
        QVERIFY(QFileInfo::exists(unnamed));
        QVERIFY(QDir(unnamed).removeRecursively());
        QVERIFY(QFileInfo::exists(host_profile));
        QVERIFY(QFileInfo::exists(b->user_data_dir()));
        b->close();

        QCOMPARE(::kill(static_cast<pid_t>(host.processId()), SIGKILL), 0);
        QVERIFY(host.waitForFinished(5000));
        // Chrome ends within about 2 s of its host; a loaded machine may need a little longer
        // (2.15 s seen on one busy core). A Chrome tied to nothing would never end.
        QTRY_VERIFY_WITH_TIMEOUT(
            browser_test::processes_using(host_profile) == 0 && !QFileInfo::exists(host_profile), 5000);
    }

    // The desk and its janitor killed together (a logout or an out-of-memory kill takes
    // both) while Chrome hangs, so that the pipe closing tells it nothing: Chrome still ends
    // with the desk's thread that launched it. (The profile, which nobody is left to remove
    // until the next start, the test removes.)
    void killed_host_and_janitor_leave_no_chrome() {
        QProcess host;
        const QString host_profile = start_host(host);
        QVERIFY2(QFileInfo(host_profile).isDir(), qPrintable(host_profile));
        QVERIFY(browser_test::processes_using(host_profile) > 0);
        const pid_t janitor = child_process(host.processId(), "velmaran-janitor");
        const pid_t chrome = child_process(host.processId(), host_profile.toUtf8());
        QVERIFY(janitor > 0 && chrome > 0);
        // A Chrome that outlived the test (a failure) goes with its process group.
        struct EndLeftover {
            pid_t group;
            QString profile;
            ~EndLeftover() {
                if (browser_test::processes_using(profile) > 0) ::kill(-group, SIGKILL);
                QDir(profile).removeRecursively();
            }
        } leftover{chrome, host_profile};
        QCOMPARE(::kill(chrome, SIGSTOP), 0);
        QCOMPARE(::kill(janitor, SIGKILL), 0);
        QCOMPARE(::kill(static_cast<pid_t>(host.processId()), SIGKILL), 0);
        QVERIFY(host.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(browser_test::processes_using(host_profile), 0, 10000);
    }

    // As the submissions use it: created, used and destroyed on a worker thread; two such
    // workers may run at the same time, each with its own Chrome.
    void on_worker_threads() {
        struct Run {
            QString text, profile, failure;
        } runs[2];
        std::vector<std::unique_ptr<QThread>> workers;
        for (Run& run : runs) {
            workers.emplace_back(QThread::create([this, &run] {
                try {
                    auto b = Browser::launch(browser_test::launch_options());
                    run.profile = b->user_data_dir();
                    Page* p = b->new_context()->new_page();
                    p->goto_url(replica.url("/plain"));
                    run.text = p->inner_text("#p");
                    b->close();
                } catch (const std::exception& e) {
                    run.failure = e.what();
                }
            }));
            workers.back()->start();
        }
        for (auto& w : workers) QVERIFY(w->wait(60000));
        for (const Run& run : runs) {
            QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
            QCOMPARE(run.text, QStringLiteral("plain"));
            QVERIFY(!QFileInfo::exists(run.profile));
        }
        QVERIFY(runs[0].profile != runs[1].profile);
    }

    void normal_close_leaves_nothing() {
        auto b = Browser::launch(browser_test::launch_options());
        b->new_context()->new_page()->goto_url(replica.url("/plain"));
        const QString profile = b->user_data_dir();
        b.reset();
        QVERIFY(!QFileInfo::exists(profile));
        QTRY_COMPARE_WITH_TIMEOUT(browser_test::processes_using(profile), 0, 5000);
    }
};

// With --host: a desk stand-in that launches Chrome, prints its profile folder and runs until
// it is killed (or for a minute at most).
static int run_host(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto b = Browser::launch(browser_test::launch_options());
    b->new_context()->new_page();
    std::printf("%s\n", qPrintable(b->user_data_dir()));
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--host") == 0) return run_host(argc, argv);
    QCoreApplication app(argc, argv);
    TestBrowserLifetime test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_browser_lifetime.moc"
