// The backend transport against a real HTTP server on 127.0.0.1: what goes on the wire,
// byte for byte, and what the caller gets back for every kind of reply and failure.

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "core/log.h"
#include "services/api_client.h"
#include "services/http.h"
#include "support/fake_server.h"
#include "support/output_capture.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::OutputCapture;

using Pairs = std::vector<std::pair<std::string, std::string>>;
Q_DECLARE_METATYPE(Pairs)

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

Json J(const char* text) { return Json::parse(text); }

}  // namespace

class TestTransport : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    QString url(const std::string& path) const { return server->base_url("") + qs(path); }

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        api::clear_current_user();
    }
    void cleanup() { server.reset(); }

    // --- what the caller gets back -------------------------------------------------------

    void json_reply_handed_on_whatever_the_status_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("200 ok") << 200 << R"({"status": "ok", "message": "خوش آمدید"})" << true
                                << "خوش آمدید";
        QTest::newRow("success with 500")
            << 500 << R"({"status": "success"})" << true << "خطای ناشناخته از سمت سرور";
        QTest::newRow("error with 404")
            << 404 << R"({"status": "error", "message": "یافت نشد"})" << false << "یافت نشد";
        QTest::newRow("OK in capitals")
            << 200 << R"({"status": "OK"})" << true << "خطای ناشناخته از سمت سرور";
        QTest::newRow("only a message") << 200 << R"({"message": "x"})" << false << "x";
    }
    void json_reply_handed_on_whatever_the_status() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        server->set_reply("/api/x.php", CannedReply::json(body.toStdString(), status));
        api::ApiResult r = api::post_json(url("/api/x.php"), J(R"({"a": 1})"));
        QCOMPARE(r, Json::parse(body.toStdString()));
        QCOMPARE(api::is_success(r), success);
        QCOMPARE(api::extract_message(r), message);
    }

    void reply_that_is_not_json_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("content_type");
        QTest::addColumn<QString>("raw");  // the body as text, as the record carries it
        const QByteArray html = "<html><body><h1>500 Internal Server Error</h1></body></html>";
        QTest::newRow("html 500 page") << 500 << html << "text/html" << QString::fromUtf8(html);
        QTest::newRow("empty body") << 200 << QByteArray() << "application/json" << QString();
        QTest::newRow("truncated json") << 200 << QByteArray(R"({"status": "ok")") << "application/json"
                                        << R"({"status": "ok")";
        QTest::newRow("invalid utf-8 outside json")
            << 502 << QByteArray("\xff\xfe oops") << "text/plain" << QStringLiteral("\ufffd\ufffd oops");
        QTest::newRow("invalid utf-8 inside a json text")
            << 200 << QByteArray("{\"status\": \"ok\", \"message\": \"\xc3\x28\"}") << "application/json"
            << QStringLiteral("{\"status\": \"ok\", \"message\": \"\ufffd(\"}");
    }
    void reply_that_is_not_json() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, content_type);
        QFETCH(QString, raw);
        CannedReply reply;
        reply.status = status;
        reply.body = body.toStdString();
        reply.content_type = content_type.toStdString();
        server->set_reply("/api/x.php", reply);

        testing_support::OutputCapture capture;
        api::ApiResult r = api::post_form(url("/api/x.php"), J(R"({"a": 1})"));
        const std::string console = capture.finish();

        QCOMPARE(r.size(), size_t(4));
        QCOMPARE(r["status"], Json("error"));
        QCOMPARE(r["message"], Json("Invalid JSON response from server"));
        QCOMPARE(r["http_status"], Json(status));
        QCOMPARE(qs(r["raw_response"].get<std::string>()), raw);
        QVERIFY(!api::is_success(r));
        QCOMPARE(api::extract_message(r), QStringLiteral("Invalid JSON response from server"));
        // The record is sound JSON text again: it can be written like any other value.
        QVERIFY(!core::json_write(r).empty());

        const std::string expected = "❌ Invalid JSON from server\nStatus Code: " + std::to_string(status) +
                                     "\nResponse Text: " + raw.toStdString() + "\n";
        QCOMPARE(qs(console), qs(expected));
    }

    // Workers decode replies too: the three lines of one undecodable reply stay together when
    // several threads print at once.
    void console_lines_of_one_reply_stay_together() {
        constexpr int threads = 8;
        constexpr int per_thread = 150;
        testing_support::OutputCapture capture;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t] {
                for (int i = 0; i < per_thread; ++i) {
                    const int code = 1000 * (t + 1) + i;
                    api::safe_json(code, QByteArray("<page ") + QByteArray::number(code) + ">");
                }
            });
        }
        for (auto& w : workers) w.join();
        const QStringList lines = qs(capture.finish()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threads * per_thread * 3);
        for (qsizetype k = 0; k + 2 < lines.size(); k += 3) {
            QCOMPARE(lines[k], QStringLiteral("❌ Invalid JSON from server"));
            QVERIFY2(lines[k + 1].startsWith(QStringLiteral("Status Code: ")), qPrintable(lines[k + 1]));
            const QString code = lines[k + 1].mid(13);
            QCOMPARE(lines[k + 2], QStringLiteral("Response Text: <page %1>").arg(code));
        }
    }

    void json_that_is_not_an_object_is_a_failure_without_message_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("array") << R"([{"status": "ok"}])";
        QTest::newRow("number") << "42";
        QTest::newRow("text") << R"("ok")";
        QTest::newRow("null") << "null";
    }
    void json_that_is_not_an_object_is_a_failure_without_message() {
        QFETCH(QString, body);
        server->set_reply("/api/x.php", CannedReply::json(body.toStdString()));
        testing_support::OutputCapture capture;
        api::ApiResult r = api::get_json(url("/api/x.php"));
        QCOMPARE(qs(capture.finish()), QString());  // not the "Invalid JSON" case
        QVERIFY(!api::is_success(r));
        QCOMPARE(api::extract_message(r), QStringLiteral("پاسخ نامعتبر از سرور"));
    }

    void refused_port_is_a_connection_error() {
        const QString closed = url("/api/x.php");
        server.reset();  // nothing listens on that port any more
        QTemporaryDir dir;
        logging::configure(dir.filePath("robot_log.log"));
        QElapsedTimer t;
        t.start();
        api::ApiResult r = api::post_json(closed + "?user_id=7", J(R"({"a": 1})"));
        logging::shutdown();
        // The failure is in the robot log, with the endpoint but without the query.
        QFile log(dir.filePath("robot_log.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains(" - ERROR - [api] POST " + closed + ": Connection error: "),
                 qPrintable(logged));
        QVERIFY(!logged.contains("user_id"));
        QCOMPARE(r.size(), size_t(2));
        QCOMPARE(r["status"], Json("error"));
        const QString message = qs(r["message"].get<std::string>());
        QVERIFY2(message.startsWith(QStringLiteral("Connection error: ")), qPrintable(message));
        QVERIFY2(message.size() > int(strlen("Connection error: ")), qPrintable(message));
        QVERIFY(t.elapsed() < 5000);
    }

    void malformed_url_is_a_connection_error_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("no scheme") << "127.0.0.1/api/x.php";
        QTest::newRow("empty") << "";
        QTest::newRow("no host") << "http:///api/x.php";
    }
    void malformed_url_is_a_connection_error() {
        QFETCH(QString, endpoint);
        for (const api::ApiResult& r :
             {api::post_json(endpoint), api::post_form(endpoint), api::get_json(endpoint)}) {
            QCOMPARE(r["status"], Json("error"));
            QVERIFY(qs(r["message"].get<std::string>()).startsWith(QStringLiteral("Connection error: ")));
        }
    }

    void server_that_never_answers_times_out_data() {
        QTest::addColumn<QString>("verb");
        QTest::newRow("post_json") << "json";
        QTest::newRow("post_form") << "form";
        QTest::newRow("get_json") << "get";
    }
    void server_that_never_answers_times_out() {
        QFETCH(QString, verb);
        CannedReply hang;
        hang.hang = true;
        server->set_reply("/api/slow.php", hang);
        QElapsedTimer t;
        t.start();
        api::ApiResult r;
        if (verb == "json") r = api::post_json(url("/api/slow.php"), nullptr, 0.3);
        if (verb == "form") r = api::post_form(url("/api/slow.php"), nullptr, 0.3);
        if (verb == "get") r = api::get_json(url("/api/slow.php"), nullptr, 0.3);
        const qint64 elapsed = t.elapsed();
        QCOMPARE(r, J(R"({"status": "error", "message": "Connection timeout"})"));
        QVERIFY2(elapsed >= 250 && elapsed < 3000, qPrintable(QString::number(elapsed)));
        QCOMPARE(server->requests_to("/api/slow.php").size(), size_t(1));  // nothing is retried
    }

    void limit_of_no_time_gives_up_at_once_data() {
        QTest::addColumn<double>("limit");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -1.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    }
    void limit_of_no_time_gives_up_at_once() {
        QFETCH(double, limit);
        CannedReply hang;
        hang.hang = true;
        server->set_reply("/api/slow.php", hang);
        QElapsedTimer t;
        t.start();
        const api::ApiResult r = api::post_json(url("/api/slow.php"), nullptr, limit);
        QCOMPARE(r, J(R"({"status": "error", "message": "Connection timeout"})"));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }

    void slow_reply_within_the_limit_arrives() {
        CannedReply slow = CannedReply::json(R"({"status": "ok"})");
        slow.delay_ms = 200;
        server->set_reply("/api/slow.php", slow);
        api::ApiResult r = api::post_json(url("/api/slow.php"), nullptr, 2.0);
        QCOMPARE(r, J(R"({"status": "ok"})"));
    }

    void reply_that_keeps_arriving_is_not_cut_by_the_limit() {
        // Five pieces 0.2 s apart, a second in all, under a limit of 0.5 s: each piece restarts
        // the limit, so the whole reply arrives.
        CannedReply trickle = CannedReply::json(R"({"status": "ok", "filler": "0123456789"})");
        // A type the test server does not compress: compression would hold the pieces back.
        trickle.content_type = "application/octet-stream";
        trickle.pieces = 5;
        trickle.piece_gap_ms = 200;
        server->set_reply("/api/trickle.php", trickle);
        QElapsedTimer t;
        t.start();
        api::ApiResult r = api::post_json(url("/api/trickle.php"), nullptr, 0.5);
        QCOMPARE(r, J(R"({"status": "ok", "filler": "0123456789"})"));
        QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));
    }

    // --- what goes on the wire -----------------------------------------------------------

    void post_json_body_byte_for_byte_data() {
        QTest::addColumn<QString>("payload");  // empty: a null payload
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("null payload") << QString() << QByteArray("{}");
        QTest::newRow("empty object") << "{}" << QByteArray("{}");
        QTest::newRow("persian and nulls")
            << R"({"customer_name": "علی", "mobile": null, "n": 5, "f": 2.0, "ok": true})"
            << QByteArray(
                   R"({"customer_name": "\u0639\u0644\u06cc", "mobile": null, "n": 5, "f": 2.0, "ok": true})");
        QTest::newRow("emoji and quotes")
            << "{\"d\": \"😀 \\\"q\\\"\", \"list\": [1, {\"a\": null}]}"
            << QByteArray("{\"d\": \"\\ud83d\\ude00 \\\"q\\\"\", \"list\": [1, {\"a\": null}]}");
        QTest::newRow("order kept") << R"({"z": 1, "a": 2, "m": 3})"
                                    << QByteArray(R"({"z": 1, "a": 2, "m": 3})");
    }
    void post_json_body_byte_for_byte() {
        QFETCH(QString, payload);
        QFETCH(QByteArray, wire);
        server->set_reply("/api/j.php", CannedReply::json(R"({"status": "success"})"));
        Json p = payload.isEmpty() ? Json(nullptr) : Json::parse(payload.toStdString());
        QVERIFY(api::is_success(api::post_json(url("/api/j.php"), p)));
        auto req = server->last_request();
        QCOMPARE(qs(req.method), QStringLiteral("POST"));
        QCOMPARE(qs(req.target), QStringLiteral("/api/j.php"));
        QCOMPARE(QByteArray::fromStdString(req.body), wire);
        QCOMPARE(qs(req.header("Content-Type")), QStringLiteral("application/json"));
    }

    void post_form_body_byte_for_byte_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<Pairs>("decoded");
        QTest::newRow("null data") << QString() << QByteArray() << Pairs{};
        QTest::newRow("empty record") << "{}" << QByteArray() << Pairs{};
        QTest::newRow("texts, numbers, nulls dropped")
            << R"({"id": 5, "search": null, "name": "علی رضا", "f": 2.0, "b": true, "empty": "", "sym": "a&b=c+d"})"
            << QByteArray(
                   "id=5&name=%D8%B9%D9%84%DB%8C+%D8%B1%D8%B6%D8%A7&f=2.0&b=True&empty=&sym=a%26b%3Dc%2Bd")
            << Pairs{{"id", "5"},   {"name", "علی رضا"}, {"f", "2.0"},
                     {"b", "True"}, {"empty", ""},       {"sym", "a&b=c+d"}};
        QTest::newRow("only nulls") << R"({"a": null, "b": null})" << QByteArray() << Pairs{};
    }
    void post_form_body_byte_for_byte() {
        QFETCH(QString, data);
        QFETCH(QByteArray, wire);
        QFETCH(Pairs, decoded);
        server->set_reply("/api/f.php", CannedReply::json(R"({"status": "success"})"));
        Json d = data.isEmpty() ? Json(nullptr) : Json::parse(data.toStdString());
        QVERIFY(api::is_success(api::post_form(url("/api/f.php"), d)));
        auto req = server->last_request();
        QCOMPARE(qs(req.method), QStringLiteral("POST"));
        QCOMPARE(QByteArray::fromStdString(req.body), wire);
        QVERIFY(req.form() == decoded);
        QCOMPARE(qs(req.header("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    }

    void get_json_query_in_order_data() {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("target");
        QTest::addColumn<Pairs>("decoded");
        QTest::newRow("no params") << QString() << "/api/g.php" << Pairs{};
        QTest::newRow("empty params") << "{}"
                                      << "/api/g.php" << Pairs{};
        QTest::newRow("order kept, null dropped")
            << R"({"user_id": 7, "limit": 50, "offset": 0, "search": "علی", "brand_code": null})"
            << "/api/g.php?user_id=7&limit=50&offset=0&search=%D8%B9%D9%84%DB%8C"
            << Pairs{{"user_id", "7"}, {"limit", "50"}, {"offset", "0"}, {"search", "علی"}};
        QTest::newRow("blank and reserved") << R"({"q": "a b?c#d"})"
                                            << "/api/g.php?q=a+b%3Fc%23d" << Pairs{{"q", "a b?c#d"}};
    }
    void get_json_query_in_order() {
        QFETCH(QString, params);
        QFETCH(QString, target);
        QFETCH(Pairs, decoded);
        server->set_reply("/api/g.php", CannedReply::json(R"({"status": "success", "data": []})"));
        Json p = params.isEmpty() ? Json(nullptr) : Json::parse(params.toStdString());
        api::ApiResult r = api::get_json(url("/api/g.php"), p);
        QCOMPARE(r["data"], Json::array());
        auto req = server->last_request();
        QCOMPARE(qs(req.method), QStringLiteral("GET"));
        QCOMPARE(qs(req.target), target);
        QVERIFY(req.query == decoded);
        QVERIFY(req.body.empty());
    }

    // Each request is its own exchange: a cookie the server sets is never sent back.
    void no_state_carried_between_calls() {
        CannedReply r = CannedReply::json(R"({"status": "ok"})");
        r.headers = {{"Set-Cookie", "PHPSESSID=abc; Path=/"}};
        server->set_reply("/api/c.php", r);
        api::post_json(url("/api/c.php"));
        api::post_json(url("/api/c.php"));
        auto reqs = server->requests_to("/api/c.php");
        QCOMPARE(reqs.size(), size_t(2));
        QVERIFY(!reqs[1].has_header("Cookie"));
        QVERIFY(!reqs[0].has_header("Authorization"));
    }

    // --- the kept connection -------------------------------------------------------------

    // The calls of one thread share its connection, and every rule of a single exchange still
    // holds on it: a time-out ends that exchange alone (its connection is dropped, nothing is
    // sent again), a reply that is not JSON gives its record, and a server that went away
    // gives a connection error.
    void kept_connection_keeps_every_rule() {
        server->set_reply("/api/ok.php", CannedReply::json(R"({"status": "ok"})"));
        CannedReply hang;
        hang.hang = true;
        server->set_reply("/api/slow.php", hang);
        CannedReply page = CannedReply::json("<html>oops</html>", 500);
        page.content_type = "text/html";
        server->set_reply("/api/page.php", page);
        const QString ok = url("/api/ok.php");
        const Json ok_reply = J(R"({"status": "ok"})");

        QCOMPARE(api::post_json(ok, J(R"({"a": 1})")), ok_reply);
        QCOMPARE(api::post_form(ok, J(R"({"a": 1})")), ok_reply);
        QCOMPARE(api::get_json(ok, J(R"({"a": 1})")), ok_reply);
        auto calls = server->requests_to("/api/ok.php");
        QCOMPARE(calls.size(), size_t(3));
        QVERIFY(calls[0].remote_port != 0);
        QCOMPARE(calls[1].remote_port, calls[0].remote_port);
        QCOMPARE(calls[2].remote_port, calls[0].remote_port);

        QCOMPARE(api::post_json(url("/api/slow.php"), nullptr, 0.3),
                 J(R"({"status": "error", "message": "Connection timeout"})"));
        QCOMPARE(server->requests_to("/api/slow.php").size(), size_t(1));
        QCOMPARE(server->requests_to("/api/slow.php")[0].remote_port, calls[0].remote_port);

        QCOMPARE(api::post_json(ok), ok_reply);
        calls = server->requests_to("/api/ok.php");
        QCOMPARE(calls.size(), size_t(4));
        QVERIFY(calls[3].remote_port != calls[0].remote_port);

        OutputCapture capture;
        const api::ApiResult invalid = api::post_json(url("/api/page.php"));
        capture.finish();
        QCOMPARE(invalid["message"], Json("Invalid JSON response from server"));
        QCOMPARE(invalid["http_status"], Json(500));
        QCOMPARE(invalid["raw_response"], Json("<html>oops</html>"));
        QCOMPARE(api::post_json(ok), ok_reply);
        QCOMPARE(server->requests_to("/api/ok.php").back().remote_port, calls[3].remote_port);

        server.reset();
        const api::ApiResult gone = api::post_json(ok);
        QCOMPARE(gone["status"], Json("error"));
        QVERIFY2(qs(gone["message"].get<std::string>()).startsWith(QStringLiteral("Connection error: ")),
                 qPrintable(qs(gone.dump())));
    }

    // A worker thread keeps its manager while it runs and takes it along when it ends, a
    // QThread and a plain thread alike: the robot's workers come and go for the desk's life.
    void kept_managers_end_with_their_threads() {
        server->set_reply("/api/w.php", CannedReply::json(R"({"status": "ok"})"));
        const QString w = url("/api/w.php");
        const int before = http::thread_managers_alive();
        std::atomic<int> good{0};
        auto two_calls = [&] {
            for (int i = 0; i < 2; ++i) good += api::is_success(api::get_json(w));
        };
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<QThread> thread(QThread::create(two_calls));
            thread->start();
            QVERIFY(thread->wait(10000));
        }
        std::thread plain(two_calls);
        plain.join();
        QCOMPARE(good.load(), 8);
        QCOMPARE(http::thread_managers_alive(), before);
        // Each thread's two calls went over one connection of its own.
        const auto calls = server->requests_to("/api/w.php");
        QCOMPARE(calls.size(), size_t(8));
        for (size_t i = 0; i < calls.size(); i += 2) QCOMPARE(calls[i + 1].remote_port, calls[i].remote_port);
    }

    // --- threads -------------------------------------------------------------------------

    // The robot's workers call the backend from their own threads, which have no event loop
    // of their own running; several at once must not disturb one another.
    void calls_from_worker_threads() {
        server->set_handler("/api/t.php", [](const testing_support::RecordedRequest& req) {
            return CannedReply::json(R"({"status": "success", "echo": )" + req.body + "}");
        });
        CannedReply hang;
        hang.hang = true;
        server->set_reply("/api/hang.php", hang);

        constexpr int kThreads = 4;
        constexpr int kCalls = 10;
        std::atomic<int> good{0};
        std::atomic<bool> hang_timed_out{false};
        std::vector<std::thread> threads;
        const QString t_url = url("/api/t.php");
        const QString h_url = url("/api/hang.php");
        // One thread sits on a server that never answers while the others go on.
        threads.emplace_back([&] {
            api::ApiResult r = api::post_json(h_url, nullptr, 1.0);
            hang_timed_out = r["message"] == Json("Connection timeout");
        });
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i) {
                    Json payload = {{"thread", t}, {"call", i}};
                    api::ApiResult r = api::post_json(t_url, payload);
                    if (api::is_success(r) && r["echo"] == payload) ++good;
                }
            });
        }
        for (auto& th : threads) th.join();
        QCOMPARE(good.load(), kThreads * kCalls);
        QVERIFY(hang_timed_out.load());
    }

    void call_from_a_qthread() {
        server->set_reply("/api/q.php", CannedReply::json(R"({"status": "ok", "n": 1})"));
        api::ApiResult result;
        const QString q_url = url("/api/q.php");
        std::unique_ptr<QThread> thread(QThread::create([&] { result = api::get_json(q_url, {{"a", 1}}); }));
        thread->start();
        QVERIFY(thread->wait(10000));
        QCOMPARE(result, J(R"({"status": "ok", "n": 1})"));
    }
};

QTEST_GUILESS_MAIN(TestTransport)
#include "test_transport.moc"
