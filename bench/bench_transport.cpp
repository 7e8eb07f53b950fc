// Transport benchmark: 1,000 sequential post_json calls to a cpp-httplib server on loopback,
// side by side with the same requests made by libcurl in this process (one handle that keeps
// its connection, and a fresh handle per request, which like our transport opens a new
// connection each time). Prints median and 99th percentile per call.
//
//   bench_transport [calls]

#include <curl/curl.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/api_client.h"
#include "services/http.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_ms;
    double p99_ms;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.99)};
}

size_t discard(char*, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(size * n, '.');
    return size * n;
}

const Json kPayload = {{"user_id", 12}, {"role", "operator"}, {"brand_code", "mvm"},
                       {"limit", 50},   {"offset", 0},        {"search", "علی"}};

template <typename F>
std::vector<double> timed(int calls, F&& one) {
    for (int i = 0; i < 20; ++i) one();  // warm-up
    std::vector<double> t;
    t.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        one();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return t;
}

std::vector<double> curl_loop(int calls, const std::string& url, const std::string& body, bool reuse) {
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string sink;
    CURL* kept = reuse ? curl_easy_init() : nullptr;
    auto setup = [&](CURL* h) {
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // like Qt: accept every coding it decodes
    };
    if (kept) setup(kept);
    auto t = timed(calls, [&] {
        sink.clear();
        CURL* h = kept ? kept : curl_easy_init();
        if (!kept) setup(h);
        if (curl_easy_perform(h) != CURLE_OK) std::fprintf(stderr, "curl request failed\n");
        if (!kept) curl_easy_cleanup(h);
    });
    if (kept) curl_easy_cleanup(kept);
    curl_slist_free_all(headers);
    return t;
}

void print(const char* name, const Figures& f) {
    std::printf("%-40s median %.3f ms   p99 %.3f ms\n", name, f.median_ms, f.p99_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;

    // Two endpoints: "application/json" exactly, which cpp-httplib compresses (brotli or
    // gzip) for a client that accepts it, and the same reply with a charset, which it sends
    // as it is, as a PHP backend's small replies usually come.
    httplib::Server server;
    server.set_tcp_nodelay(true);
    std::string accept_encoding;
    std::mutex m;
    auto reply = [&](const char* type) {
        return [&, type](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m);
                if (accept_encoding.empty()) accept_encoding = req.get_header_value("Accept-Encoding") + " ";
            }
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
    std::printf("%d sequential POSTs of %zu bytes to 127.0.0.1 (cpp-httplib, TCP_NODELAY), per call:\n",
                calls, body.size());
    for (const char* path : {"/api/plain.php", "/api/compressed.php"}) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
        const QString qurl = QString::fromStdString(url);
        const auto ours = figures(timed(calls, [&] {
            if (!api::is_success(api::post_json(qurl, kPayload))) ++failures;
        }));
        // Where the time goes: the same exchange on one manager kept for the thread, once
        // with a new connection per call (nothing carried) and once with the connection kept.
        QNetworkAccessManager kept_nam;
        auto one_on_kept = [&](bool close) {
            QNetworkRequest req{QUrl(qurl)};
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            if (close) req.setRawHeader("Connection", "close");
            http::Outcome out =
                http::send(kept_nam, req, "POST", QByteArray::fromStdString(body), api::TIMEOUT);
            if (out.kind != http::Outcome::Kind::Reply) ++failures;
        };
        const auto kept_close = figures(timed(calls, [&] { one_on_kept(true); }));
        const auto kept_alive = figures(timed(calls, [&] { one_on_kept(false); }));
        const auto curl_kept = figures(curl_loop(calls, url, body, true));
        const auto curl_fresh = figures(curl_loop(calls, url, body, false));

        std::printf("\nreply %s\n", path);
        print("post_json (new exchange per call)", ours);
        print("  one Qt manager, Connection: close", kept_close);
        print("  one Qt manager, connection kept", kept_alive);
        print("libcurl, fresh handle per call", curl_fresh);
        print("libcurl, one handle (connection kept)", curl_kept);
        std::printf("ratio post_json / libcurl fresh: %.2f   / libcurl kept: %.2f\n",
                    ours.median_ms / curl_fresh.median_ms, ours.median_ms / curl_kept.median_ms);
    }
    curl_global_cleanup();
    std::printf("\nQt's Accept-Encoding: %s (libcurl asks for what its build decodes)\n",
                accept_encoding.c_str());
    if (failures) std::printf("failed calls: %d\n", failures);

    server.stop();
    listener.join();
    return failures ? 1 : 0;
}
