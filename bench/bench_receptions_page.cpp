// 1,000 sequential get_receptions_paginated(50, ...) calls against a loopback backend that
// answers 50 full reception records each time. Prints the median (and spread) per call, and
// the time of decoding the reply and mapping it to the list on its own.
// Usage: bench_receptions_page [--compressed]

#include <httplib.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "portal/robot_fixture.h"
#include "services/api_client.h"
#include "services/reception_record.h"

namespace {

using Clock = std::chrono::steady_clock;

// One row of the page: the robot tests' reception with a drawing of three strokes, half the
// lights on, and the members the list adds.
Json full_record(int i) {
    Json strokes = Json::array();
    for (int s = 0; s < 3; ++s) {
        Json points = Json::array();
        for (int p = 0; p < 20; ++p) points.push_back(Json::array({0.01 * p + 0.1 * s, 0.02 * p + 0.05}));
        strokes.push_back({{"color", "#ff0000"}, {"width", 3}, {"points", points}});
    }
    Json r = sample_reception(i, "NAAP41FE0KJ" + std::to_string(100000 + i));
    r["heram_number"] = 100000 + i;
    r["car_kilometer"] = 45200 + i;
    r["car_defects"] = core::json_write(strokes);
    for (const char* key : reception::WARNING_LIGHT_KEYS) r[key] = (i % 2) ? Json("1") : Json(0);
    r["user_id"] = 7;
    r["created_at"] = "2024-08-01 10:20:30";
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = 1000;

    Json page = Json::object();
    page["status"] = "success";
    page["data"] = Json::array();
    for (int i = 0; i < 50; ++i) page["data"].push_back(full_record(i + 1));
    const std::string body = core::json_write(page);

    httplib::Server server;
    server.set_tcp_nodelay(true);
    // cpp-httplib Brotli-compresses a plain "application/json" reply for a client that accepts
    // it (Qt does), which costs the test server far more than the client; with a charset in
    // the content type it sends the body as it is, as the dealership's backend does.
    const bool compress = argc > 1 && std::string(argv[1]) == "--compressed";
    const char* type = compress ? "application/json" : "application/json; charset=utf-8";
    server.Get("/api/get_receptions.php", [&body, type](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, type);
    });
    // The same exchange with a reply of a few bytes: what the transport costs by itself.
    server.Get("/api/get_statements.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"status\": \"success\", \"data\": []}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread th([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qputenv("VELMARAN_API_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/api");
    api::set_current_user(7, "admin", "mvm", "bench");

    // Warm up the loopback path and the allocator.
    for (int i = 0; i < 20; ++i) api::get_receptions_paginated(50, 0);

    std::vector<double> per_call;
    per_call.reserve(calls);
    size_t rows = 0;
    for (int i = 0; i < calls; ++i) {
        auto t0 = Clock::now();
        auto list = api::get_receptions_paginated(50, i * 50, QString());
        per_call.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        rows += list.size();
    }

    std::vector<double> tiny;
    tiny.reserve(calls);
    const QString tiny_url = api::endpoint(QStringLiteral("get_statements.php"));
    for (int i = 0; i < calls; ++i) {
        auto t0 = Clock::now();
        api::get_json(tiny_url, Json{{"id", i}});
        tiny.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }

    // Decoding and mapping alone: the same steps the call takes once the body is in.
    const QByteArray raw = QByteArray::fromStdString(body);
    std::vector<double> decode;
    decode.reserve(calls);
    size_t decoded_rows = 0;
    for (int i = 0; i < calls; ++i) {
        auto t0 = Clock::now();
        api::ApiResult reply = api::safe_json(200, raw);
        api::RecordList list;
        if (api::is_success(reply)) {
            Json& data = reply["data"];
            list.reserve(data.size());
            for (Json& e : data) list.push_back(std::move(e));
        }
        decode.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        decoded_rows += list.size();
    }

    server.stop();
    th.join();

    std::printf("reply body: %zu bytes, 50 records, %s\n", body.size(),
                compress ? "compressed by the server" : "uncompressed");
    std::printf("calls: %d, rows received: %zu (expected %d)\n", calls, rows, calls * 50);
    std::printf("per call: median %.3f ms, p90 %.3f ms, mean %.3f ms\n", median(per_call),
                percentile(per_call, 0.9),
                std::accumulate(per_call.begin(), per_call.end(), 0.0) / per_call.size());
    std::printf("same exchange with a %d-byte reply: median %.3f ms\n", 35, median(tiny));
    std::printf("decoding + mapping per page: median %.3f ms, p90 %.3f ms (rows %zu)\n", median(decode),
                percentile(decode, 0.9), decoded_rows / calls);
    std::printf("decoding share of the median call: %.0f%%\n", 100.0 * median(decode) / median(per_call));
    return rows == size_t(calls) * 50 ? 0 : 1;
}
