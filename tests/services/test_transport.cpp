// The backend transport against a real HTTP server on 127.0.0.1: what goes on the wire,
// byte for byte, and what the caller gets back for every kind of reply and failure.

#include <httplib.h>
#include <zlib.h>
#include <zstd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "services/api_client.h"
#include "services/http.h"
#include "support/fake_server.h"
#include "support/local_http.h"
#include "support/output_capture.h"
#include "support/raw_http_peer.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::OutputCapture;
using testing_support::RawHttpPeer;
using Answer = RawHttpPeer::Answer;

using Pairs = std::vector<std::pair<std::string, std::string>>;
Q_DECLARE_METATYPE(Pairs)

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

Json J(const char* text) { return Json::parse(text); }

bool is_connection_error(const api::ApiResult& r) {
    return r.value("status", "") == "error" &&
           qs(r.value("message", "")).startsWith(QStringLiteral("Connection error: ")) &&
           qs(r.value("message", "")).size() > int(strlen("Connection error: "));
}

// zlib's formats: 31 window bits for gzip, 15 for the zlib wrapper, -15 for the bare stream.
QByteArray zlib_coded(const QByteArray& data, int window_bits) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray zstd_coded(const QByteArray& data) {
    QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(static_cast<size_t>(data.size()))), '\0');
    out.resize(static_cast<qsizetype>(ZSTD_compress(out.data(), static_cast<size_t>(out.size()),
                                                    data.constData(), static_cast<size_t>(data.size()), 3)));
    return out;
}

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

    // A worker thread keeps its connection while it runs and takes it along when it ends, a
    // QThread and a plain thread alike: the robot's workers come and go for the desk's life.
    void kept_managers_end_with_their_threads() {
        server->set_reply("/api/w.php", CannedReply::json(R"({"status": "ok"})"));
        const QString w = url("/api/w.php");
        const int before = http::kept_connections_alive();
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
        QCOMPARE(http::kept_connections_alive(), before);
        // Each thread's two calls went over one connection of its own.
        const auto calls = server->requests_to("/api/w.php");
        QCOMPARE(calls.size(), size_t(8));
        for (size_t i = 0; i < calls.size(); i += 2) QCOMPARE(calls[i + 1].remote_port, calls[i].remote_port);
    }

    // --- the wire, edge by edge ----------------------------------------------------------

    // What goes on the wire is what the network access manager sent for the same request, byte
    // for byte: the same headers, in the same order, with the same values.
    void request_on_the_wire_as_the_manager_sent_it_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::newRow("post json") << QByteArray("POST") << QByteArray("application/json")
                                   << QByteArray(R"({"a": "\u0639"})") << "/api/j.php";
        QTest::newRow("post form") << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded")
                                   << QByteArray("a=1&b=%D8%B9") << "/api/f.php";
        QTest::newRow("get with a query")
            << QByteArray("GET") << QByteArray() << QByteArray() << "/api/g.php?user_id=7&search=%D8%B9+x";
    }
    void request_on_the_wire_as_the_manager_sent_it() {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, content_type);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        RawHttpPeer peer([](int, int, const std::string&) { return Answer{RawHttpPeer::reply("{}")}; });
        QNetworkRequest req(QUrl(peer.url(path.toLatin1().constData())));
        if (!content_type.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
        req.setRawHeader("Authorization", "Bearer t0k");
        QNetworkAccessManager manager;
        QCOMPARE(int(http::send(manager, req, verb, body, 5).kind), int(http::Outcome::Kind::Reply));
        QCOMPARE(int(http::send(req, verb, body, 5).kind), int(http::Outcome::Kind::Reply));
        const auto seen = peer.seen();
        QCOMPARE(seen.size(), size_t(2));
        QCOMPARE(qs(seen[1].text), qs(seen[0].text));
    }

    // A server may close an idle kept connection at any time. Found closed before the call, it
    // is replaced; found closed only when the request written on it gets no byte of a reply,
    // the request goes once more, on a fresh connection.
    void kept_connection_closed_by_the_server_data() {
        QTest::addColumn<bool>("closed_after_reply");
        QTest::newRow("closed after its reply") << true;
        QTest::newRow("closed on the next request, unanswered") << false;
    }
    void kept_connection_closed_by_the_server() {
        QFETCH(bool, closed_after_reply);
        RawHttpPeer peer([&](int connection, int request, const std::string&) {
            if (connection == 0 && request == 0)
                return Answer{RawHttpPeer::reply(R"({"status": "ok", "n": 1})"), closed_after_reply};
            if (connection == 0) return Answer{"", true};
            return Answer{RawHttpPeer::reply(R"({"status": "ok", "n": 2})")};
        });
        QCOMPARE(api::post_json(peer.url("/api/a.php"), J(R"({"a": 1})")), J(R"({"status": "ok", "n": 1})"));
        QCOMPARE(api::post_json(peer.url("/api/a.php"), J(R"({"a": 2})")), J(R"({"status": "ok", "n": 2})"));
        QCOMPARE(peer.connections(), 2);
        const auto seen = peer.seen();
        QCOMPARE(seen.size(), size_t(closed_after_reply ? 2 : 3));
        QCOMPARE(seen.back().connection, 1);
        QVERIFY(qs(seen.back().text).endsWith(R"({"a": 2})"));
    }

    // A reply cut off midway is an error, and the request is never sent again: the server may
    // have done what it asked (a save), and a second one would do it twice. A fresh connection
    // that ends without a reply is an error too: only a kept one may have gone stale.
    void reply_cut_off_is_an_error_never_a_resend_data() {
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<bool>("on_kept");
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Le";
        const QByteArray body = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"status\": \"ok\"";
        const QByteArray chunk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n{\"status\"";
        QTest::newRow("within the head, fresh connection") << head << false;
        QTest::newRow("within the head, kept connection") << head << true;
        QTest::newRow("within the body, kept connection") << body << true;
        QTest::newRow("within a chunk, kept connection") << chunk << true;
        QTest::newRow("nothing at all, fresh connection") << QByteArray() << false;
    }
    void reply_cut_off_is_an_error_never_a_resend() {
        QFETCH(QByteArray, partial);
        QFETCH(bool, on_kept);
        RawHttpPeer peer([&](int, int request, const std::string&) {
            if (on_kept && request == 0) return Answer{RawHttpPeer::reply(R"({"status": "ok"})")};
            return Answer{partial.toStdString(), true};
        });
        if (on_kept) QCOMPARE(api::post_json(peer.url("/api/load.php")), J(R"({"status": "ok"})"));
        const api::ApiResult r = api::post_json(peer.url("/api/save.php"), J(R"({"id": 5})"));
        QVERIFY2(is_connection_error(r), qPrintable(qs(r.dump())));
        QCOMPARE(peer.seen().size(), size_t(on_kept ? 2 : 1));
        QCOMPARE(peer.connections(), 1);
    }

    void reply_framings_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("expected");  // the result; empty: a connection error
        const QByteArray ok = R"({"status": "ok"})";
        QTest::newRow("chunked, with an extension and a trailer")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\n{\"sta\r\n"
                   "B\r\ntus\": \"ok\"}\r\n0\r\nX-Sum: 1\r\n\r\n")
            << qs(ok.toStdString());
        QTest::newRow("an interim 100 before the reply")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") +
                   QByteArray::fromStdString(RawHttpPeer::reply(ok.toStdString()))
            << qs(ok.toStdString());
        QTest::newRow("a body up to the close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + ok << qs(ok.toStdString());
        QTest::newRow("bare line feeds")
            << QByteArray("HTTP/1.1 200 OK\nContent-Length: 16\n\n") + ok << qs(ok.toStdString());
        QTest::newRow("not HTTP at all") << QByteArray("<html>hello</html>\r\n\r\n") << QString();
        QTest::newRow("a status line of another protocol")
            << QByteArray("HTTX/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}") << QString();
        QTest::newRow("a garbled status")
            << QByteArray("HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\n{}") << QString();
        QTest::newRow("a head line without a colon")
            << QByteArray("HTTP/1.1 200 OK\r\nbroken line\r\nContent-Length: 2\r\n\r\n{}") << QString();
        QTest::newRow("an oversized head") << QByteArray("HTTP/1.1 200 OK\r\nX-Big: ") +
                                                  QByteArray(70000, 'a') + "\r\nContent-Length: 2\r\n\r\n{}"
                                           << QString();
        QTest::newRow("two lengths that disagree")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}") << QString();
        QTest::newRow("a chunk size that is not a number")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
            << QString();
    }
    void reply_framings() {
        QFETCH(QByteArray, wire);
        QFETCH(QString, expected);
        RawHttpPeer peer([&](int, int, const std::string&) { return Answer{wire.toStdString(), true}; });
        const api::ApiResult r = api::get_json(peer.url("/api/r.php"));
        if (expected.isEmpty()) {
            QVERIFY2(is_connection_error(r), qPrintable(qs(r.dump())));
        } else {
            QCOMPARE(r, Json::parse(expected.toStdString()));
        }
        QCOMPARE(peer.seen().size(), size_t(1));
    }

    // Compressed replies in every coding offered (the test server compresses its JSON replies
    // with brotli of its own accord); one cut short or garbled is an error.
    void compressed_replies_data() {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("coded");
        QTest::addColumn<bool>("decodes");
        const QByteArray json = "{\"status\": \"ok\", \"text\": \"" + QByteArray(3000, 'x') + "\"}";
        const QByteArray gz = zlib_coded(json, 31);
        QTest::newRow("gzip") << QByteArray("gzip") << gz << true;
        QTest::newRow("deflate") << QByteArray("deflate") << zlib_coded(json, 15) << true;
        QTest::newRow("deflate without its zlib wrapper")
            << QByteArray("deflate") << zlib_coded(json, -15) << true;
        QTest::newRow("zstd") << QByteArray("zstd") << zstd_coded(json) << true;
        QTest::newRow("gzip cut short") << QByteArray("gzip") << gz.left(gz.size() / 2) << false;
        QTest::newRow("not gzip at all")
            << QByteArray("gzip") << QByteArray("plain text, not coded") << false;
    }
    void compressed_replies() {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, coded);
        QFETCH(bool, decodes);
        CannedReply reply;
        reply.body = coded.toStdString();
        reply.content_type = "application/octet-stream";  // the test server leaves it as it is
        reply.headers = {{"Content-Encoding", coding.toStdString()}};
        server->set_reply("/api/z.php", reply);
        const api::ApiResult r = api::get_json(url("/api/z.php"));
        if (decodes) {
            QCOMPARE(r["status"], Json("ok"));
            QCOMPARE(r["text"].get<std::string>().size(), size_t(3000));
        } else {
            QVERIFY2(is_connection_error(r), qPrintable(qs(r.dump())));
        }
    }

    // Redirects go on as the network access manager takes them (Qt's own rule): 301, 302 and
    // 303 as a GET without the body and its type, 307 and 308 as the same request again.
    void redirects_as_the_manager_follows_them_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("content_type");
        for (int status : {301, 302, 303})
            QTest::addRow("%d", status) << status << "GET"
                                        << ""
                                        << "";
        for (int status : {307, 308})
            QTest::addRow("%d", status) << status << "POST"
                                        << R"({"a": 1})"
                                        << "application/json";
    }
    void redirects_as_the_manager_follows_them() {
        QFETCH(int, status);
        QFETCH(QString, method);
        QFETCH(QString, body);
        QFETCH(QString, content_type);
        CannedReply moved = CannedReply::json("{}", status);
        moved.headers = {{"Location", "/api/new.php?from=old"}};
        server->set_reply("/api/old.php", moved);
        server->set_reply("/api/new.php", CannedReply::json(R"({"status": "ok"})"));
        QCOMPARE(api::post_json(url("/api/old.php"), J(R"({"a": 1})")), J(R"({"status": "ok"})"));
        QCOMPARE(server->requests_to("/api/old.php").size(), size_t(1));
        const auto arrived = server->requests_to("/api/new.php");
        QCOMPARE(arrived.size(), size_t(1));
        QCOMPARE(qs(arrived[0].method), method);
        QCOMPARE(qs(arrived[0].target), QStringLiteral("/api/new.php?from=old"));
        QCOMPARE(qs(arrived[0].body), body);
        QCOMPARE(qs(arrived[0].header("Content-Type")), content_type);
    }

    void endless_redirects_end_in_an_error() {
        CannedReply loop = CannedReply::json("{}", 302);
        loop.headers = {{"Location", "/api/loop.php"}};
        server->set_reply("/api/loop.php", loop);
        const api::ApiResult r = api::get_json(url("/api/loop.php"));
        QVERIFY2(is_connection_error(r), qPrintable(qs(r.dump())));
        QCOMPARE(server->requests_to("/api/loop.php").size(), size_t(http::kMaxRedirects + 1));
    }

    // The session token goes to the backend that gave it, not to another server a redirect
    // names.
    void credentials_stay_with_their_server() {
        FakeServer other;
        other.set_reply("/api/there.php", CannedReply::json(R"({"status": "ok"})"));
        CannedReply away = CannedReply::json("{}", 302);
        away.headers = {{"Location", other.base_url("/api/there.php").toStdString()}};
        server->set_reply("/api/away.php", away);
        CannedReply near = CannedReply::json("{}", 302);
        near.headers = {{"Location", "/api/here.php"}};
        server->set_reply("/api/near.php", near);
        server->set_reply("/api/here.php", CannedReply::json(R"({"status": "ok"})"));
        api::set_session_token(QStringLiteral("t0k"));
        QCOMPARE(api::get_json(url("/api/away.php")), J(R"({"status": "ok"})"));
        QCOMPARE(api::get_json(url("/api/near.php")), J(R"({"status": "ok"})"));
        api::clear_current_user();
        QCOMPARE(qs(server->requests_to("/api/away.php")[0].header("Authorization")),
                 QStringLiteral("Bearer t0k"));
        QVERIFY(!other.last_request().has_header("Authorization"));
        QCOMPARE(qs(server->requests_to("/api/here.php")[0].header("Authorization")),
                 QStringLiteral("Bearer t0k"));
    }

    // A token that holds a line break (it comes from the server) cannot write headers of its
    // own into the request: the call fails before anything is sent.
    void header_with_a_line_break_is_not_sent() {
        server->set_reply("/api/h.php", CannedReply::json(R"({"status": "ok"})"));
        api::set_session_token(QStringLiteral("t0k\r\nX-Role: admin"));
        const api::ApiResult r = api::post_json(url("/api/h.php"));
        api::clear_current_user();
        QVERIFY2(is_connection_error(r), qPrintable(qs(r.dump())));
        QCOMPARE(server->request_count(), size_t(0));
    }

    // The system's proxy, as the network access manager took it (on Linux from http_proxy):
    // plain HTTP goes to the proxy with the whole address as the request's target.
    void system_proxy_as_the_manager_uses_it() {
        server->set_handler(
            "http://velmaran-backend.invalid/api/p.php",
            [](const testing_support::RecordedRequest&) { return CannedReply::json(R"({"status": "ok"})"); });
        const QByteArray before = qgetenv("http_proxy");
        qputenv("http_proxy", server->base_url("").toUtf8());
        const api::ApiResult r = api::post_json(QStringLiteral("http://velmaran-backend.invalid/api/p.php"));
        if (before.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", before);
        QVERIFY2(server->request_count() == 1, qPrintable(qs(r.dump())));
        QCOMPARE(qs(server->last_request().target),
                 QStringLiteral("http://velmaran-backend.invalid/api/p.php"));
        QCOMPARE(qs(server->last_request().header("Host")), QStringLiteral("velmaran-backend.invalid"));
    }

    // A call made on the user-interface thread inside another call's wait (a timer's slot)
    // gets a connection of its own: the waiting one's is in use.
    void call_made_inside_another_calls_wait() {
        std::mutex m;
        std::condition_variable cv;
        bool inner_arrived = false;
        server->set_handler("/api/inner.php", [&](const testing_support::RecordedRequest&) {
            std::lock_guard lock(m);
            inner_arrived = true;
            cv.notify_all();
            return CannedReply::json(R"({"status": "ok", "who": "inner"})");
        });
        server->set_handler("/api/outer.php", [&](const testing_support::RecordedRequest&) {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(5), [&] { return inner_arrived; });
            return CannedReply::json(R"({"status": "ok", "who": "outer"})");
        });
        api::ApiResult inner;
        const QString inner_url = url("/api/inner.php");
        QTimer::singleShot(0, [&] { inner = api::get_json(inner_url); });
        const api::ApiResult outer = api::get_json(url("/api/outer.php"));
        QCOMPARE(outer, J(R"({"status": "ok", "who": "outer"})"));
        QCOMPARE(inner, J(R"({"status": "ok", "who": "inner"})"));
        const auto calls = server->requests();
        QCOMPARE(calls.size(), size_t(2));
        QVERIFY(calls[0].remote_port != calls[1].remote_port);
    }

    // https over Qt's TLS: a server whose certificate the computer does not trust is a
    // connection error that says why; a trusted one answers on a kept connection; a redirect
    // from https to plain http is refused.
    void https_against_a_local_tls_server() {
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                       "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        httplib::SSLServer tls(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
        tls.set_tcp_nodelay(true);
        tls.Post("/api/t.php", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(R"({"status": "ok", "port": )" + std::to_string(req.remote_port) + "}",
                            "application/json; charset=utf-8");
        });
        const std::string plain = server->base_url("/api/x.php").toStdString();
        tls.Get("/api/down.php",
                [plain](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain, 302); });
        std::thread thread;
        const int port = testing_support::start_on_loopback(tls, thread, "TLS server");
        const QString base = QStringLiteral("https://127.0.0.1:%1/api/").arg(port);

        const api::ApiResult untrusted = api::post_json(base + "t.php");
        QVERIFY2(is_connection_error(untrusted), qPrintable(qs(untrusted.dump())));

        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        trusting.addCaCertificates(cert);
        QSslConfiguration::setDefaultConfiguration(trusting);
        const api::ApiResult first = api::post_json(base + "t.php");
        const api::ApiResult second = api::post_json(base + "t.php");
        const api::ApiResult down = api::get_json(base + "down.php");
        QSslConfiguration::setDefaultConfiguration(saved);
        testing_support::stop_on_loopback(tls, thread, port);

        QCOMPARE(first["status"], Json("ok"));
        QCOMPARE(second["port"], first["port"]);
        QVERIFY2(is_connection_error(down), qPrintable(qs(down.dump())));
        QCOMPARE(server->request_count(), size_t(0));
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
