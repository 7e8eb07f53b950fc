// The DevTools connection against a WebSocket peer of our own on 127.0.0.1 that misbehaves
// the ways a browser can: messages of an unexpected shape, events that trip a handler, a
// reply that never comes, a socket that ends during a call.

#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include "browser/connection.h"
#include "browser/errors.h"

using namespace browser;

namespace {

// Answers every command with the scripted messages (text, "{id}" standing for the command's
// id), or ends the connection when the script says "close", or stays silent for "silent".
class Peer : public QObject {
public:
    QWebSocketServer server{QStringLiteral("peer"), QWebSocketServer::NonSecureMode};
    QStringList script;
    QWebSocket* client = nullptr;

    Peer() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            client->setParent(this);
            connect(client, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                const Json command = Json::parse(text.toStdString());
                const QString id = QString::number(command["id"].get<int>());
                for (const QString& line : script) {
                    if (line == "close") {
                        client->close();
                        return;
                    }
                    if (line == "silent") return;
                    client->sendTextMessage(QString(line).replace("{id}", id));
                }
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())); }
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
        conn.open(peer.url(), 5000);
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
        conn.open(peer.url(), 5000);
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
        conn.open(peer.url(), 5000);
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutError, conn.call("Browser.getVersion", Json::object(), "", limit));
        QVERIFY2(t.elapsed() >= at_least && t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    }

    void end_of_the_socket_ends_the_call_as_a_closure() {
        Peer peer;
        peer.script = {"close"};
        Connection conn;
        conn.open(peer.url(), 5000);
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TargetClosedError,
                                 conn.call("Browser.getVersion", Json::object(), "", 10000));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!conn.is_connected());
        QVERIFY_THROWS_EXCEPTION(TargetClosedError, conn.send("Browser.getVersion"));
    }

    void nobody_listening_is_a_driver_error() {
        QWebSocketServer probe(QStringLiteral("probe"), QWebSocketServer::NonSecureMode);
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        Connection conn;
        QVERIFY_THROWS_EXCEPTION(DriverError,
                                 conn.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)), 5000));
    }
};

QTEST_GUILESS_MAIN(TestBrowserConnection)
#include "test_browser_connection.moc"
