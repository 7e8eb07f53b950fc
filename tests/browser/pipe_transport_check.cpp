// The browser launcher's pipe and process set-up, end to end, against pipe_echo_child (a
// stand-in for Chrome's end of the DevTools pipe) started exactly as Chrome is: descriptors 3
// and 4 handed over (Linux: in the child before exec; Windows: in the C runtime's block of
// inherited descriptors), NUL-ended messages both ways, the end of either side seen by the
// other, and the child with its own helpers gone when it is killed or when the process that
// launched it dies. A plain program rather than a Qt Test one, so that a Windows build,
// which carries no Qt Test, runs the same checks; it prints one line per check and exits
// with the number of checks that failed.
//
//   test_pipe_transport [path of pipe_echo_child]   (default: beside this program)

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "browser/connection.h"
#include "browser/errors.h"
#include "browser/launcher.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QFile>
#endif

using namespace browser;

namespace {

QString child_path;

void expect(bool ok, const QString& what) {
    if (!ok) throw std::runtime_error(what.toStdString());
}

void pause_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool process_gone(qint64 pid) {
#ifdef Q_OS_WIN
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return true;
    const bool ended = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
#else
    // A killed helper may stay a zombie for a moment: it runs no more.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
#endif
}

// Waits up to `ms` for every process to be gone.
bool all_gone_within(const std::vector<qint64>& pids, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        bool all = true;
        for (qint64 pid : pids) all = all && process_gone(pid);
        if (all) return true;
        if (deadline.hasExpired()) return false;
        pause_ms(20);
    }
}

// True when the call ended as a closed browser does.
bool ends_as_closed(const std::function<void()>& call) {
    try {
        call();
    } catch (const TargetClosedError&) {
        return true;
    }
    return false;
}

// The child started as Chrome is, with a connection on its pipe.
struct Child {
    std::unique_ptr<ChromeProcess> process;
    Connection connection;
    Child() {
        LaunchOptions options;
        options.executable = child_path;
        options.timeout_ms = 10000;
        process = std::make_unique<ChromeProcess>(options);
        connection.open(process->take_pipe());
    }
    Json call(const std::string& method, const Json& params = Json::object(), int ms = 10000) {
        return connection.call(method, params, "", ms);
    }
};

Json echo_params(int n, const std::string& text) {
    Json p = Json::object();
    p["n"] = n;
    p["text"] = text;
    return p;
}

// ---------------------------------------------------------------- the checks

void round_trip() {
    Child c;
    std::vector<int> events;
    c.connection.subscribe("", [&](const std::string& method, const Json& params) {
        if (method == "Echo.before") events.push_back(params.value("n", -1));
    });
    // Persian, a NUL-free control character, quotes and a backslash survive the framing.
    const Json params = echo_params(7, "\u0633\u0644\u0627\u0645 \"quoted\" back\\slash \t tab \u2713");
    const Json r = c.call("Echo", params);
    expect(r.value("params", Json()) == params, "the echo differs: " + QString::fromStdString(r.dump()));
    expect(r.value("pipes", false), "descriptors 3 and 4 of the child are not pipes");
    expect(r.value("pid", qint64(0)) == c.process->pid(), "the reply came from another process");
    expect(events == std::vector<int>{7}, "the event before the reply did not arrive first");
}

// Larger than either system's pipe buffer: both sides write while the other reads.
void large_messages_both_ways() {
    Child c;
    std::string text;
    text.reserve(4 << 20);
    while (text.size() < (4u << 20)) text += "\u06a9\u0627\u0631\u062a-abcdefghijklmnopqrstuvwxyz-0123456789|";
    const Json params = echo_params(1, text);
    for (int round = 0; round < 2; ++round) {
        const Json r = c.call("Echo", params, 30000);
        expect(r["params"].value("text", std::string()) == text, "a large message came back changed");
    }
}

// Many commands written before any reply is read; each reply finds its command.
void many_commands_at_once() {
    Child c;
    std::vector<int> ids;
    for (int n = 0; n < 300; ++n) ids.push_back(c.connection.send("Echo", echo_params(n, std::string(n * 7, 'x'))));
    const QDeadlineTimer deadline(20000);
    for (int n = 0; n < 300; ++n) {
        const Json r = c.connection.wait_reply(ids[size_t(n)], deadline, "Echo");
        expect(r["params"].value("n", -1) == n, QStringLiteral("reply %1 answers another command").arg(n));
    }
}

// A protocol error is an error of that call alone.
void error_reply_keeps_the_connection() {
    Child c;
    bool driver_error = false;
    try {
        c.call("No.such");
    } catch (const TargetClosedError&) {
    } catch (const DriverError& e) {
        driver_error = QString::fromUtf8(e.what()).contains("wasn't found");
    }
    expect(driver_error, "an error reply did not end the call with its message");
    expect(c.call("Echo", echo_params(2, "after")).value("params", Json())["n"] == 2,
           "the connection did not work after an error reply");
}

// The child ends during a call: the call ends as a closed browser, at once.
void child_ends_during_a_call() {
    Child c;
    QElapsedTimer t;
    t.start();
    expect(ends_as_closed([&] { c.call("Exit", Json::object(), 10000); }), "the call did not end as a closed browser");
    expect(t.elapsed() < 2000, QStringLiteral("the end was seen after %1 ms").arg(t.elapsed()));
    expect(!c.connection.is_connected(), "the connection still counts as open");
}

// Closing our ends is the end of the child's input: it ends by itself, which it would not
// if any copy of our write end had leaked into it.
void closing_the_pipe_ends_the_child() {
    Child c;
    c.call("Echo", echo_params(3, "hello"));
    const qint64 pid = c.process->pid();
    const QString profile = c.process->user_data_dir();
    c.connection.close();
    QElapsedTimer t;
    t.start();
    c.process->stop(5000);
    expect(t.elapsed() < 2000, QStringLiteral("the child ended only when killed (%1 ms)").arg(t.elapsed()));
    expect(process_gone(pid), "the child still runs");
    expect(!QFileInfo::exists(profile), "the profile was left behind");
}

// Killing the browser (as abort() does, from any thread) ends its helpers too, and the call
// waiting on it.
void kill_ends_the_helpers_and_the_call() {
    Child c;
    const qint64 helper = c.call("Spawn").value("pid", qint64(-1));
    expect(helper > 0, "the child could not start its helper");
    expect(!process_gone(helper), "the helper did not start");
    const qint64 pid = c.process->pid();
    ChromeProcess* process = c.process.get();
    QTimer::singleShot(300, [process] { process->kill_now(); });
    QElapsedTimer t;
    t.start();
    expect(ends_as_closed([&] { c.call("Hang", Json::object(), 10000); }),
           "the waiting call did not end as a closed browser");
    expect(t.elapsed() < 3000, QStringLiteral("the call ended after %1 ms").arg(t.elapsed()));
    expect(all_gone_within({pid, helper}, 2000), "the child or its helper outlived the kill");
}

// The process that launched the child is killed: the child and its helper go with it, and
// its profile does not outlive the next launch.
void killed_host_leaves_nothing() {
    QProcess host;
    host.setProgram(QCoreApplication::applicationFilePath());
    host.setArguments({"--host", child_path});
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start();
    expect(host.waitForStarted(10000), "the host did not start");
    QByteArray line;
    QDeadlineTimer deadline(15000);
    while (!line.contains('\n') && !deadline.hasExpired() && host.state() == QProcess::Running) {
        host.waitForReadyRead(200);
        line += host.readAll();
    }
    const QList<QByteArray> fields = line.trimmed().split(' ');
    expect(fields.size() == 3, "the host did not report its child: " + QString::fromUtf8(line));
    const qint64 pid = fields[0].toLongLong(), helper = fields[1].toLongLong();
    const QString profile = QString::fromUtf8(fields[2]);
    expect(!process_gone(pid) && !process_gone(helper), "the host's child or helper is not running");
    host.kill();
    host.waitForFinished(5000);
    expect(all_gone_within({pid, helper}, 2000), "the child or its helper outlived the killed host");
    // Linux: the host's janitor removes the profile at once; elsewhere the next launch does.
    if (QFileInfo::exists(profile)) {
        Child next;
        QDeadlineTimer gone(2000);
        while (QFileInfo::exists(profile) && !gone.hasExpired()) pause_ms(20);
    }
    expect(!QFileInfo::exists(profile), "the killed host's profile is still there: " + profile);
}

// The host of killed_host_leaves_nothing: launches the child, has it start a helper, reports
// "child helper profile" and waits to be killed.
int run_host() {
    Child c;
    const qint64 helper = c.call("Spawn").value("pid", qint64(-1));
    std::printf("%lld %lld %s\n", static_cast<long long>(c.process->pid()), static_cast<long long>(helper),
                QDir::toNativeSeparators(c.process->user_data_dir()).toLocal8Bit().constData());
    std::fflush(stdout);
    pause_ms(60000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool host = args.value(1) == QLatin1String("--host");
    child_path = args.value(host ? 2 : 1);
    if (child_path.isEmpty()) {
#ifdef Q_OS_WIN
        child_path = QDir(app.applicationDirPath()).filePath("pipe_echo_child.exe");
#else
        child_path = QDir(app.applicationDirPath()).filePath("pipe_echo_child");
#endif
    }
    if (host) return run_host();

    const std::vector<std::pair<const char*, std::function<void()>>> checks = {
        {"round_trip", round_trip},
        {"large_messages_both_ways", large_messages_both_ways},
        {"many_commands_at_once", many_commands_at_once},
        {"error_reply_keeps_the_connection", error_reply_keeps_the_connection},
        {"child_ends_during_a_call", child_ends_during_a_call},
        {"closing_the_pipe_ends_the_child", closing_the_pipe_ends_the_child},
        {"kill_ends_the_helpers_and_the_call", kill_ends_the_helpers_and_the_call},
        {"killed_host_leaves_nothing", killed_host_leaves_nothing},
    };
    int failed = 0;
    for (const auto& [name, check] : checks) {
        QElapsedTimer t;
        t.start();
        try {
            check();
            std::printf("PASS   %s (%lld ms)\n", name, static_cast<long long>(t.elapsed()));
        } catch (const std::exception& e) {
            ++failed;
            std::printf("FAIL   %s: %s\n", name, e.what());
        }
        std::fflush(stdout);
    }
    std::printf("%d of %d checks failed\n", failed, int(checks.size()));
    return failed;
}
