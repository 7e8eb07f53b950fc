// Transport benchmark: sequential post_json calls to a cpp-httplib server on loopback, side by
// side with the same requests made by libcurl in this process: one handle that keeps its
// connection (the reference), and a fresh handle per call. A fourth line shows a kept network
// access manager's exchange with nothing around it (the floor of Qt's HTTP), a fifth the same
// call as the transport made it on a manager kept per thread, a sixth on a fresh manager per
// call, as it made it before that. The variants take turns in every round; each round's median
// per call is one figure, and the lines give the range of those figures over the rounds.
//
//   bench_transport [calls per round] [rounds]

#include <curl/curl.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "services/api_client.h"
#include "services/http.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

const Json kPayload = {{"user_id", 12}, {"role", "operator"}, {"brand_code", "mvm"},
                       {"limit", 50},   {"offset", 0},        {"search", "علی"}};

// Median milliseconds per call over `calls` calls.
double timed(int calls, const std::function<void()>& one) {
    std::vector<double> t;
    t.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        one();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return median(std::move(t));
}

class Curl {
public:
    Curl(const std::string& url, const std::string& body) : url_(url), body_(body) {
        headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
    }
    ~Curl() {
        if (kept_) curl_easy_cleanup(kept_);
        curl_slist_free_all(headers_);
    }
    bool call(bool keep) {
        CURL* h = keep ? kept_ : curl_easy_init();
        if (keep && !h) h = kept_ = setup(curl_easy_init());
        if (!keep) setup(h);
        const bool ok = curl_easy_perform(h) == CURLE_OK;
        if (!keep) curl_easy_cleanup(h);
        return ok;
    }

private:
    CURL* setup(CURL* h) {
        curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // like Qt: accept every coding it decodes
        return h;
    }
    std::string url_, body_;
    curl_slist* headers_ = nullptr;
    CURL* kept_ = nullptr;
};

struct Variant {
    const char* name;
    std::function<void()> call;
    std::vector<double> rounds = {};
};

void print_range(const char* name, const std::vector<double>& v, const char* unit) {
    std::printf("%-44s %8.3f – %-8.3f %s (median of rounds %.3f)\n", name,
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), unit,
                median(v));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string only = argc > 3 ? argv[3] : "";

    // Two endpoints: "application/json" exactly, which cpp-httplib compresses (brotli or
    // gzip) for a client that accepts it, and the same reply with a charset, which it sends
    // as it is, as a PHP backend's small replies usually come.
    httplib::Server server;
    server.set_tcp_nodelay(true);
    // A kept connection serves up to 100 requests, as Apache's default for a PHP backend
    // (cpp-httplib's own default closes it after 5).
    server.set_keep_alive_max_count(100);
    auto reply = [](const char* type) {
        return [type](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"status": "success", "data": []})", type);
        };
    };
    server.Post("/api/compressed.php", reply("application/json"));
    server.Post("/api/plain.php", reply("application/json; charset=utf-8"));
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string body = core::json_write(kPayload);
    int failures = 0;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf(
        "%d rounds of %d sequential POSTs of %zu bytes per variant to 127.0.0.1 (cpp-httplib, "
        "TCP_NODELAY); per call, range of the rounds' medians:\n",
        rounds, calls, body.size());
    for (const char* path : {"/api/plain.php", "/api/compressed.php"}) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
        const QString qurl = QString::fromStdString(url);
        Curl curl(url, body);
        QNetworkAccessManager kept_manager;  // kept across the calls, as the transport kept one per thread
        std::vector<Variant> variants = {
            {"post_json (the thread's kept connection)",
             [&] {
                 if (!api::is_success(api::post_json(qurl, kPayload))) ++failures;
             }},
            {"libcurl, one handle (connection kept)", [&] { failures += !curl.call(true); }},
            {"libcurl, fresh handle per call", [&] { failures += !curl.call(false); }},
            {"  a kept Qt manager bare (floor of Qt's HTTP)",
             [&] {
                 // The same exchange with nothing of ours around it: no time-out, no input
                 // blocking, no records, no JSON; what the network access manager costs alone.
                 QNetworkRequest req{QUrl(qurl)};
                 req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
                 QNetworkReply* reply = kept_manager.post(req, QByteArray::fromStdString(body));
                 QEventLoop loop;
                 QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                 if (!reply->isFinished()) loop.exec();
                 if (reply->error() != QNetworkReply::NoError) ++failures;
                 reply->readAll();
                 delete reply;
             }},
            {"  the same call on a kept Qt manager (before)",
             [&] {
                 // What post_json did while it ran on a network access manager kept per
                 // thread: the manager's exchange with our time-out and blocking, then the
                 // reply's decoding.
                 QNetworkRequest req{QUrl(qurl)};
                 req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
                 const http::Outcome out =
                     http::send(kept_manager, req, "POST",
                                QByteArray::fromStdString(core::json_write(kPayload)), api::TIMEOUT);
                 if (out.kind != http::Outcome::Kind::Reply ||
                     !api::is_success(api::safe_json(out.status, out.body)))
                     ++failures;
             }},
            {"  a fresh Qt manager per call (before that)",
             [&] {
                 QNetworkAccessManager nam;
                 QNetworkRequest req{QUrl(qurl)};
                 req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
                 const http::Outcome out =
                     http::send(nam, req, "POST", QByteArray::fromStdString(body), api::TIMEOUT);
                 if (out.kind != http::Outcome::Kind::Reply) ++failures;
             }},
        };
        if (!only.empty()) {
            variants.erase(
                std::remove_if(variants.begin(), variants.end(),
                               [&](const Variant& v) { return std::string(v.name).find(only) != 0; }),
                variants.end());
        }
        for (Variant& v : variants)
            for (int i = 0; i < 20; ++i) v.call();  // warm-up: connections open, caches filled
        std::vector<double> ratio;
        for (int r = 0; r < rounds; ++r) {
            for (Variant& v : variants) v.rounds.push_back(timed(calls, v.call));
            if (variants.size() > 1) ratio.push_back(variants[0].rounds.back() / variants[1].rounds.back());
        }
        std::printf("\nreply %s\n", path);
        for (const Variant& v : variants) print_range(v.name, v.rounds, "ms");
        if (!ratio.empty()) print_range("ratio post_json / libcurl kept, per round", ratio, "x");
    }
    curl_global_cleanup();
    if (failures) std::printf("failed calls: %d\n", failures);

    server.stop();
    listener.join();
    return failures ? 1 : 0;
}
