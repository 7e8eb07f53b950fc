// Helper of bench/server_wrk.sh: fills a backend database with many receptions (through the
// same import path as the administration command) and logs in to get a session token.
//   bench_server_tool seed DB COUNT USER PASSWORD   prints the seconds it took
//   bench_server_tool login PORT USER PASSWORD      prints the session token
//   bench_server_tool hold PORT COUNT               holds COUNT slow connections open until
//       stopped: each sends half a request head, then one header line every 4 s, and one the
//       server cuts is opened again at once (from 127.0.7.x, 50 to an address)
//   bench_server_tool schema-3 DB                  takes a database back to schema 3 (for an
//       older server measured beside this one)
//   bench_server_tool login-flood PORT USER PASSWORD ADDRESSES SECONDS
//       the desk USER logs in from 127.0.0.1 (where it logged in before) while ADDRESSES other
//       loopback addresses (127.0.0.2 on, at most 200) fire wrong log-ins as fast as they can; prints the
//       desk's log-in times (calm, then under the flood) and what the flood was answered
//   bench_server_tool unread-lists PORT TOKEN PID CLIENTS SECONDS
//       CLIENTS connections ask for the whole reception list and never read (a 4 KB receive
//       buffer, from 127.0.0.210 on, 100 to an address); prints the server's (PID) memory before, at its peak
//       and after SECONDS, and how many were answered 200 or 503 and how many the server cut

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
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

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// A connection from `source` (a loopback address), or -1.
int connect_from(uint32_t source, int port, int receive_buffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(source);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One log-in over a fresh connection from `source`: the reply's status (0: none).
int log_in_from(uint32_t source, int port, const std::string& user, const std::string& password) {
    int fd = connect_from(source, port);
    if (fd < 0) return 0;
    std::string form = "username=" + user + "&password=" + password;
    std::string req =
        "POST /api/login.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form;
    int status = 0;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
        std::string in;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) in.append(buf, static_cast<size_t>(n));
        if (in.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(in.c_str() + 9);
    }
    ::close(fd);
    return status;
}

constexpr uint32_t DESK_ADDRESS = (127u << 24) | 1u;

int login_flood(int port, const std::string& user, const std::string& password, int addresses, int seconds) {
    std::string failed;  // the statuses of the desk's failed log-ins (0: no answer)
    auto desk_times = [&](int count, std::vector<double>& times) {
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            auto t = Clock::now();
            int status = log_in_from(DESK_ADDRESS, port, user, password);
            times.push_back(ms_since(t));
            failures += status != 200;
            if (status != 200)
                failed += (failed.empty() ? " desk_failed_statuses=" : ",") + std::to_string(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return failures;
    };
    std::vector<double> calm, flooded;
    desk_times(10, calm);
    std::atomic<bool> quit{false};
    std::atomic<long> answered{0}, busy{0}, slowed{0}, none{0};
    std::vector<std::thread> flood;
    addresses = std::min(addresses, 200);
    for (int a = 0; a < addresses; ++a)
        flood.emplace_back([&, a] {
            const uint32_t source = (127u << 24) | static_cast<uint32_t>(2 + a % 200);
            for (long n = 0; !quit; ++n) {
                int status =
                    log_in_from(source, port, "guess-" + std::to_string(a) + "-" + std::to_string(n), "x");
                (status == 401 ? answered : status == 503 ? busy : status == 429 ? slowed : none)++;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto from = Clock::now();
    int failures = 0;
    while (ms_since(from) < seconds * 1000.0) failures += desk_times(1, flooded);
    quit = true;
    for (auto& t : flood) t.join();
    std::printf(
        "login_flood addresses=%d desk_logins=%zu desk_p50_ms=%.0f desk_p99_ms=%.0f desk_max_ms=%.0f "
        "desk_failures=%d calm_p50_ms=%.0f calm_max_ms=%.0f flood_checked=%ld flood_busy=%ld "
        "flood_slowed=%ld "
        "flood_unanswered=%ld%s\n",
        addresses, flooded.size(), percentile(flooded, 0.5), percentile(flooded, 0.99),
        percentile(flooded, 1.0), failures, percentile(calm, 0.5), percentile(calm, 1.0), answered.load(),
        busy.load(), slowed.load(), none.load(), failed.c_str());
    return 0;
}

long rss_kb(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int unread_lists(int port, const std::string& token, long pid, int clients, int seconds) {
    rlimit nofile{};
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0) {
        nofile.rlim_cur = nofile.rlim_max;
        setrlimit(RLIMIT_NOFILE, &nofile);
    }
    const long before = rss_kb(pid);
    const std::string req =
        "GET /api/get_receptions.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
        "\r\n\r\n";
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i) {
        int fd = connect_from((127u << 24) | static_cast<uint32_t>(210 + i / 100), port, 4096);
        if (fd < 0) continue;
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    long peak = before;
    auto from = Clock::now();
    while (ms_since(from) < seconds * 1000.0) {
        peak = std::max(peak, rss_kb(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const long after = rss_kb(pid);
    int ok = 0, refused = 0, cut = 0;
    for (int fd : fds) {
        char head[16] = {};
        ssize_t n = ::recv(fd, head, sizeof head - 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 12 && std::strncmp(head, "HTTP/1.1 200", 12) == 0) ++ok;
        if (n >= 12 && std::strncmp(head, "HTTP/1.1 503", 12) == 0) ++refused;
        // Read what is left: a connection the server cut ends, one it holds does not.
        char buf[65536];
        ssize_t r;
        bool ended = false;
        while ((r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        }
        if (r == 0) ended = true;
        cut += ended;
        ::close(fd);
    }
    std::printf(
        "unread_lists clients=%zu server_rss_before_kb=%ld server_rss_peak_kb=%ld "
        "server_rss_after_%ds_kb=%ld "
        "answered_200=%d answered_503=%d cut_by_server=%d\n",
        fds.size(), before, peak, seconds, after, ok, refused, cut);
    return 0;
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
        if (mode == "schema-3" && argc == 3) {
            // For an older server beside this one: the one table schema 4 added goes again.
            server::Storage storage(argv[2]);
            server::Transaction tx(storage, server::Transaction::Kind::Write);
            tx.conn().exec("DROP TABLE IF EXISTS address_failures; PRAGMA user_version = 3;");
            tx.commit();
            return 0;
        }
        if (mode == "login-flood" && argc == 7)
            return login_flood(std::stoi(argv[2]), argv[3], argv[4], std::stoi(argv[5]), std::stoi(argv[6]));
        if (mode == "unread-lists" && argc == 7)
            return unread_lists(std::stoi(argv[2]), argv[3], std::stol(argv[4]), std::stoi(argv[5]),
                                std::stoi(argv[6]));
        std::fprintf(stderr,
                     "usage: bench_server_tool seed DB COUNT USER PASSWORD | login PORT USER PASSWORD | "
                     "hold PORT COUNT | login-flood PORT USER PASSWORD ADDRESSES SECONDS | "
                     "unread-lists PORT TOKEN PID CLIENTS SECONDS\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server_tool: %s\n", e.what());
        return 1;
    }
}
