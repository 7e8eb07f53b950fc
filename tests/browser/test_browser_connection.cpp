// The DevTools connection against a pipe peer of our own that misbehaves the ways a browser
// can: messages of an unexpected shape, events that trip a handler, a reply that never comes,
// a pipe that ends during a call, messages split across reads or run together in one.

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QtTest>
#include <thread>

#include "browser/connection.h"
#include "browser/errors.h"

using namespace browser;

namespace {

// The browser's side of the pipe. Answers every command with the scripted messages ("{id}"
// standing for the command's id), or closes its ends when the script says "close", or stays
// silent for "silent". Each message it sends ends with a NUL, as Chrome's do; "chunks" sends
// all of a command's answers in one write, or byte by byte.
class Peer : public QObject {
public:
    QStringList script;
    bool byte_by_byte = false;
    int commands = 0;
    int reads = -1, writes = -1;  // its ends
    PipeEnds driver;              // the connection's ends
    QByteArray pending;

    Peer() {
        int to[2], from[2];
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) qFatal("no pipe");
        reads = to[0];
        writes = from[1];
        driver.to_browser = to[1];
        driver.from_browser = from[0];
        for (int fd : {to[1], from[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto* notifier = new QSocketNotifier(reads, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            char buffer[4096];
            const ssize_t n = ::read(reads, buffer, sizeof buffer);
            if (n <= 0) {
                notifier->setEnabled(false);
                return;
            }
            pending.append(buffer, n);
            for (qsizetype end; (end = pending.indexOf('\0')) >= 0;) {
                const Json command = Json::parse(pending.left(end).toStdString());
                pending.remove(0, end + 1);
                ++commands;
                answer(QString::number(command["id"].get<int>()));
            }
        });
    }
    std::vector<std::thread> writers;  // a long answer fills the pipe: written beside the reader

    ~Peer() override { close_ends(); }
    void close_ends() {
        for (auto& w : writers) w.join();
        writers.clear();
        for (int* fd : {&reads, &writes})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
    void answer(const QString& id) {
        QByteArray out;
        for (const QString& line : script) {
            if (line == "close") {
                close_ends();
                return;
            }
            if (line == "silent") return;
            out += QString(line).replace("{id}", id).toUtf8() + '\0';
        }
        if (!byte_by_byte) {
            writers.emplace_back([fd = writes, out] {
                for (qsizetype done = 0; done < out.size();) {
                    const ssize_t n = ::write(fd, out.constData() + done, size_t(out.size() - done));
                    if (n <= 0) return;
                    done += n;
                }
            });
            return;
        }
        for (char c : out) QVERIFY(::write(writes, &c, 1) == 1);
    }
};

}  // namespace

class TestBrowserConnection : public QObject {
    Q_OBJECT

private slots:
    void odd_messages_are_passed_over_data() {
        QTest::addColumn<QString>("odd");
        QTest::newRow("not JSON") << "{not json";
        QTest::newRow("a list") << "[1, 2]";
        QTest::newRow("id as text") << R"({"id": "{id}", "result": {"ok": false}})";
        QTest::newRow("id null") << R"({"id": null})";
        QTest::newRow("method a number") << R"({"method": 5, "params": {}})";
        QTest::newRow("session id a number") << R"({"method": "Page.loadEventFired", "sessionId": 7})";
        QTest::newRow("params a list") << R"({"method": "Target.targetDestroyed", "params": [1]})";
        QTest::newRow("event a handler cannot read")
            << R"({"method": "Target.targetDestroyed", "params": {"targetId": 5}})";
    }
    void odd_messages_are_passed_over() {
        QFETCH(QString, odd);
        Peer peer;
        peer.script = {odd, R"({"id": {id}, "result": {"ok": true}})"};
        Connection conn;
        conn.open(peer.driver);
        int events = 0;
        // Reads the event as a browser would send it; an odd one makes it throw.
        conn.subscribe("", [&](const std::string&, const Json& params) {
            ++events;
            (void)params.at("targetId").get<std::string>();
        });
        const Json r = conn.call("Browser.getVersion", Json::object(), "", 5000);
        QCOMPARE(r.value("ok", false), true);
        // The connection stays usable for the next call.
        const Json again = conn.call("Browser.getVersion", Json::object(), "", 5000);
        QCOMPARE(again.value("ok", false), true);
        QVERIFY(conn.is_connected());
        QVERIFY(events <= 2);
    }

    // One handler that throws keeps neither the others from the event nor the call from its
    // reply.
    void a_throwing_handler_harms_nothing() {
        Peer peer;
        peer.script = {R"({"method": "Target.targetCreated", "params": {"targetInfo": {}}})",
                       R"({"id": {id}, "result": {}})"};
        Connection conn;
        conn.open(peer.driver);
        int seen = 0;
        conn.subscribe("", [](const std::string&, const Json&) { throw std::runtime_error("handler"); });
        conn.subscribe("", [&](const std::string& method, const Json&) {
            if (method == "Target.targetCreated") ++seen;
        });
        for (int i = 0; i < 3; ++i) conn.call("Target.getTargets", Json::object(), "", 5000);
        QCOMPARE(seen, 3);
    }

    void silence_ends_at_the_limit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("at_least");
        QTest::newRow("300 ms") << 300 << 290;
        QTest::newRow("no time") << 0 << 0;
        QTest::newRow("negative: no time, not without end") << -1 << 0;
    }
    void silence_ends_at_the_limit() {
        QFETCH(int, limit);
        QFETCH(int, at_least);
        Peer peer;
        peer.script = {"silent"};
        Connection conn;
        conn.open(peer.driver);
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutError, conn.call("Browser.getVersion", Json::object(), "", limit));
        QVERIFY2(t.elapsed() >= at_least && t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    }

    void end_of_the_pipe_ends_the_call_as_a_closure() {
        Peer peer;
        peer.script = {"close"};
        Connection conn;
        conn.open(peer.driver);
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TargetClosedError,
                                 conn.call("Browser.getVersion", Json::object(), "", 10000));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!conn.is_connected());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, conn.send("Browser.getVersion"));
    }

    // A browser that has gone before the command: the write fails as a closure (and the pipe's
    // broken-pipe signal does not end the test process).
    void peer_gone_before_the_command() {
        Peer peer;
        peer.close_ends();
        Connection conn;
        conn.open(peer.driver);
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, conn.call("Browser.getVersion", Json::object(), "", 5000));
        QVERIFY(!conn.is_connected());
    }

    // Replies are whole messages however the pipe cuts them: a large one arrives in many reads,
    // small ones arrive together in one read or a byte at a time.
    void framing_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("byte_by_byte");
        QTest::newRow("large reply, many reads") << 6 * 1024 * 1024 << false;
        QTest::newRow("event and reply byte by byte") << 40 << true;
    }
    void framing() {
        QFETCH(int, size);
        QFETCH(bool, byte_by_byte);
        Peer peer;
        peer.byte_by_byte = byte_by_byte;
        const QString data(size, QChar('x'));
        peer.script = {R"({"method": "Target.targetCreated", "params": {"n": 1}})",
                       QStringLiteral("{\"id\": {id}, \"result\": {\"data\": \"%1\"}}").arg(data)};
        Connection conn;
        conn.open(peer.driver);
        int events = 0;
        conn.subscribe("", [&](const std::string& method, const Json&) { events += method == "Target.targetCreated"; });
        for (int round = 0; round < 2; ++round) {
            const Json r = conn.call("Page.captureScreenshot", Json::object(), "", 20000);
            QCOMPARE(r.value("data", std::string()).size(), size_t(size));
        }
        QCOMPARE(events, 2);
        QCOMPARE(peer.commands, 2);
    }
};

QTEST_GUILESS_MAIN(TestBrowserConnection)
#include "test_browser_connection.moc"
