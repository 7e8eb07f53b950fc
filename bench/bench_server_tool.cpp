// Helper of bench/server_wrk.sh: fills a backend database with many receptions (through the
// same import path as the administration command) and logs in to get a session token.
//   bench_server_tool seed DB COUNT USER PASSWORD   prints the seconds it took
//   bench_server_tool login PORT USER PASSWORD      prints the session token
//   bench_server_tool hold PORT COUNT               holds COUNT slow connections open until
//       stopped: each sends half a request head, then one header line every 4 s, and one the
//       server cuts is opened again at once (from 127.0.7.x, 50 to an address)

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "admin.h"
#include "backend.h"
#include "crypto.h"
#include "storage.h"

using Json = nlohmann::ordered_json;

namespace {

// One slow connection from 127.0.7.(1 + index / 50), or -1.
int open_slow(int port, int index) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | (7u << 8) | static_cast<unsigned>(1 + index / 50));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static const char head[] = "GET /api/get_receptions.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 ||
        ::send(fd, head, sizeof head - 1, MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed the connection (anything it sent is dropped).
bool cut(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[4096];
    return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

int hold(int port, int count) {
    rlimit nofile{};
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }
    std::vector<int> fds(static_cast<size_t>(count), -1);
    long reopened = 0;
    for (int second = 0;; ++second) {
        int held = 0;
        for (int i = 0; i < count; ++i) {
            int& fd = fds[static_cast<size_t>(i)];
            if (fd >= 0 && cut(fd)) {
                ::close(fd);
                fd = -1;
                ++reopened;
            }
            if (fd < 0) fd = open_slow(port, i);
            if (fd < 0) continue;
            ++held;
            if (second % 4 == 3) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        }
        if (second % 5 == 0) {
            std::printf("holding %d slow connections (%ld opened again after a cut)\n", held, reopened);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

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
        if (mode == "hold" && argc == 4) return hold(std::stoi(argv[2]), std::stoi(argv[3]));
        std::fprintf(stderr,
                     "usage: bench_server_tool seed DB COUNT USER PASSWORD | login PORT USER PASSWORD | "
                     "hold PORT COUNT\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server_tool: %s\n", e.what());
        return 1;
    }
}
