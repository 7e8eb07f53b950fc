// Helper of bench/server_wrk.sh: fills a backend database with many receptions (through the
// same import path as the administration command) and logs in to get a session token.
//   bench_server_tool seed DB COUNT USER PASSWORD   prints the seconds it took
//   bench_server_tool login PORT USER PASSWORD      prints the session token

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "admin.h"
#include "backend.h"
#include "crypto.h"
#include "storage.h"

using Json = nlohmann::ordered_json;

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "seed" && argc == 6) {
            server::crypto::init();
            auto t0 = std::chrono::steady_clock::now();
            server::Storage storage(argv[2]);
            server::admin::add_user(storage, argv[4], argv[5], "operator", "mvm");
            long total = std::stol(argv[3]);
            const long batch = 10000;
            for (long done = 0; done < total; done += batch) {
                Json list = Json::array();
                for (long i = done; i < std::min(total, done + batch); ++i) {
                    Json r;
                    r["vin"] = "NAS" + std::to_string(1000000000L + i);
                    r["customer_name"] = "مشتری شماره " + std::to_string(i);
                    r["mobile"] = "0912" + std::to_string(1000000 + i % 9000000);
                    r["fuel_level"] = 25 * (1 + i % 4);
                    r["wheel_condition"] = 25 * (1 + (i / 4) % 4);
                    r["service_type"] = "عادی";
                    r["car_type"] = "عادی";
                    r["delivery_date"] = "1403/09/12";
                    r["delivery_time"] = "14";
                    r["estimated_price"] = 1000000 + i;
                    r["repair_type"] = "تعمیرات معمولی";
                    r["description"] = "صدای ترمز جلو و لرزش فرمان";
                    r["car_defects"] =
                        R"([{"color": "#ef4444", "width": 4, "points": [[0.25, 0.5], [0.3, 0.55]]}])";
                    r["abs"] = i % 2;
                    list.push_back(std::move(r));
                }
                server::import_receptions(storage, list.dump(), argv[4]);
            }
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("seeded %ld receptions in %.1f s\n", total, s);
            return 0;
        }
        if (mode == "login" && argc == 5) {
            httplib::Client cli("127.0.0.1", std::stoi(argv[2]));
            httplib::Params form{{"username", argv[3]}, {"password", argv[4]}};
            auto res = cli.Post("/api/login.php", form);
            if (!res) throw std::runtime_error("no reply from the backend");
            Json j = Json::parse(res->body);
            if (j.value("status", "") != "ok") throw std::runtime_error("log-in refused: " + res->body);
            std::printf("%s\n", j["token"].get<std::string>().c_str());
            return 0;
        }
        std::fprintf(stderr,
                     "usage: bench_server_tool seed DB COUNT USER PASSWORD | login PORT USER PASSWORD\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server_tool: %s\n", e.what());
        return 1;
    }
}
