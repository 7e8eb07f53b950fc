// The test servers themselves: they take what the product sends them, however large, and
// record it whole.

#include <httplib.h>

#include <QtTest>
#include <string>
#include <thread>

#include "services/api_client.h"
#include "support/fake_server.h"
#include "support/portal_replica.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalReplica;

namespace {

// At least `bytes` of form text once encoded (a Persian letter takes six bytes on the wire).
std::string long_text(size_t bytes) {
    std::string s;
    while (s.size() < bytes / 2) s += "سلام a&b=c ";
    return s;
}

}  // namespace

class TestLocalServers : public QObject {
    Q_OBJECT

private slots:
    void fake_server_takes_large_forms_data() {
        QTest::addColumn<int>("bytes");
        QTest::newRow("under the library's 8 KB") << 4000;
        QTest::newRow("just over 8 KB") << 8500;
        QTest::newRow("about 50 KB") << 50000;
    }
    void fake_server_takes_large_forms() {
        QFETCH(int, bytes);
        FakeServer server;
        server.set_reply("/api/big.php", CannedReply::json(R"({"status": "success"})"));
        const std::string text = long_text(size_t(bytes));
        Json data = Json::object();
        data["id"] = 7;
        data["text"] = text;
        const api::ApiResult r = api::post_form(server.base_url("/api/big.php"), data);
        QVERIFY2(api::is_success(r), r.dump().c_str());
        const auto req = server.last_request();
        QVERIFY(req.body.size() >= size_t(bytes));
        const auto form = req.form();
        QCOMPARE(int(form.size()), 2);
        QCOMPARE(form[0], (std::pair<std::string, std::string>("id", "7")));
        QVERIFY(form[1].second == text);
    }

    void replica_takes_large_posts() {
        PortalReplica replica;
        replica.set_page("/big", "<html><body>ok</body></html>");
        httplib::Client client("127.0.0.1", replica.port());
        const std::string value(60000, 'x');
        const auto res = client.Post("/big", "field=" + value, "application/x-www-form-urlencoded");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QCOMPARE(int(replica.posts().size()), 1);
        QCOMPARE(replica.posts()[0].value("field").size(), value.size());
    }

    // A replica answering slowly stops at once when it ends, not after its delay.
    void slow_replica_stops_at_once() {
        QElapsedTimer t;
        t.start();
        // Joined however the case ends (a failed check returns early).
        struct Joiner {
            std::thread thread;
            ~Joiner() {
                if (thread.joinable()) thread.join();
            }
        } asker;
        {
            PortalReplica replica;
            replica.set_page("/slow", "<html></html>");
            replica.set_delay("/slow", 20000);
            const int port = replica.port();
            asker.thread = std::thread([port] {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(30, 0);
                client.Post("/slow", "a=1", "application/x-www-form-urlencoded");
            });
            // The replica holds the request (it records a POST before its delay).
            QTRY_VERIFY_WITH_TIMEOUT(replica.posts().size() == 1, 5000);
            t.start();
        }
        asker.thread.join();
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    }

    // A server destroyed right after it was made still stops (its thread ends).
    void servers_stop_at_once_after_start() {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 20; ++i) {
            FakeServer a;
            PortalReplica b;
        }
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestLocalServers)
#include "test_local_servers.moc"
