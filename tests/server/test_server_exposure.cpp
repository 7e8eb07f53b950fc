// The backend exposed to a dealership's network: slow and idle connections cost the desks
// nothing and are cut at their deadlines, a flood of log-ins from many machines leaves the
// desks' lists quick, connection limits hold, and oversized requests are refused in JSON
// before they are read.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "server_fixture.h"

using namespace server_testing;
using Clock = std::chrono::steady_clock;

namespace {

const char* const PASSWORD = "exposure-password-1";

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double p99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Every connection here is a descriptor on both sides, the server being in this process.
rlim_t raise_open_file_limit() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return 0;
    if (l.rlim_cur < l.rlim_max) {
        l.rlim_cur = l.rlim_max;
        setrlimit(RLIMIT_NOFILE, &l);
        getrlimit(RLIMIT_NOFILE, &l);
    }
    return l.rlim_cur;
}

// Gives an account a password hash that is quick to check, so that the log-in timings show
// the server and not the hash.
void quick_password(LiveServer& srv, const std::string& user) {
    QVERIFY(sodium_init() >= 0);
    char out[crypto_pwhash_STRBYTES];
    QCOMPARE(crypto_pwhash_str(out, PASSWORD, std::strlen(PASSWORD), crypto_pwhash_OPSLIMIT_MIN,
                               crypto_pwhash_MEMLIMIT_MIN),
             0);
    QVERIFY(srv.exec("UPDATE users SET password_hash = '" + std::string(out) + "' WHERE username = '" + user +
                     "'"));
}

std::string login_form(const std::string& user, const std::string& password) {
    return query_string({{"username", user}, {"password", password}});
}

// A bare TCP connection to the server from a chosen loopback address (all of 127.0.0.0/8
// reaches the server), sending exactly what a test wants, as slowly as it wants.
class Raw {
public:
    Raw(const std::string& source, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Whether the server has closed the connection, looking only at what is there now.
    bool closed_now() {
        while (!eof_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !read_some()) break;
        }
        return eof_;
    }
    // Waits up to `ms` for the server to close the connection.
    bool wait_closed(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!eof_ && Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if (::poll(&p, 1, std::max(left, 0)) > 0) read_some();
        }
        return eof_;
    }
    // Sends the head, then pieces from `more` while the server reads them (at most `max_bytes`),
    // until a whole reply is in, the server closes, or `ms` passes.
    HttpReply send_until_answered(const std::string& head, const std::function<std::string()>& more,
                                  size_t max_bytes, int ms) {
        send(head);
        std::string pending;
        size_t sent = 0;
        bool sending = true;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!eof_ && !whole_reply() && Clock::now() < until) {
            if (sending && pending.empty()) {
                if (sent >= max_bytes || !in_.empty())
                    sending = false;
                else
                    pending = more();
            }
            pollfd p{fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) read_some();
            if (sending && (p.revents & POLLOUT)) {
                ssize_t n = ::send(fd_, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    pending.erase(0, static_cast<size_t>(n));
                    sent += static_cast<size_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    sending = false;  // the server has stopped reading: what it answered is still there
                }
            }
        }
        return reply();
    }
    // Reads until a whole reply is in, the server closes, or `ms` passes.
    HttpReply read_reply(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!eof_ && !whole_reply() && Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) read_some();
        }
        return reply();
    }
    void forget_input() { in_.clear(); }

private:
    bool read_some() {
        char buf[16384];
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buf, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        eof_ = true;  // the end, or a reset
        return false;
    }
    // The length of the reply's head, or 0 while it is not all in.
    size_t head_length() const {
        size_t end = in_.find("\r\n\r\n");
        return end == std::string::npos ? 0 : end + 4;
    }
    size_t declared_length() const {
        std::string head = in_.substr(0, head_length());
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        size_t at = head.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
    bool whole_reply() const {
        size_t h = head_length();
        return h > 0 && in_.size() >= h + declared_length();
    }
    HttpReply reply() const {
        HttpReply r;
        size_t h = head_length();
        if (h == 0 || in_.compare(0, 5, "HTTP/") != 0) return r;
        r.status = std::atoi(in_.c_str() + in_.find(' ') + 1);
        std::string head = in_.substr(0, h);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        size_t ct = lower.find("\r\ncontent-type:");
        if (ct != std::string::npos) {
            size_t from = head.find_first_not_of(' ', ct + 15);
            r.content_type = head.substr(from, head.find("\r\n", from) - from);
        }
        r.raw = in_.substr(h, declared_length());
        r.body = Json::parse(r.raw, nullptr, false);
        return r;
    }

    int fd_ = -1;
    std::string in_;
    bool eof_ = false;
};

// Memory of a process as /proc shows it, in kilobytes: "VmRSS" now, "VmHWM" the peak.
long proc_kb(qint64 pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// A desk at work: pages through its list, logging in again now and then, for `ms` (at least
// `min_pages` pages, at most 400), timing each call.
struct DeskTimes {
    std::vector<double> lists, logins;
};
DeskTimes desk_at_work(LiveServer& srv, const std::string& token, size_t receptions, double ms,
                       int min_pages = 100) {
    DeskTimes d;
    auto from = Clock::now();
    for (int i = 0; i < 400 && (i < min_pages || ms_since(from) < ms); ++i) {
        auto t = Clock::now();
        HttpReply r = srv.get("get_receptions.php", {{"limit", "50"}, {"offset", "0"}}, token);
        d.lists.push_back(ms_since(t));
        if (r.status != 200 || r.body["data"].size() != receptions) {
            QTest::qFail(("list refused: " + r.raw).c_str(), __FILE__, __LINE__);
            return d;
        }
        if (i % 10 == 0) {
            t = Clock::now();
            HttpReply in = srv.post_form("login.php", {{"username", "desk"}, {"password", PASSWORD}}, "");
            d.logins.push_back(ms_since(t));
            if (in.body.value("status", "") != "ok") {
                QTest::qFail(("log-in refused: " + in.raw).c_str(), __FILE__, __LINE__);
                return d;
            }
        }
    }
    return d;
}

// Sets a flag when a test leaves, early or not, so that its threads end and can be joined.
struct StopOnExit {
    std::atomic<bool>& flag;
    ~StopOnExit() { flag = true; }
};

// What these tests hold is behaviour: every desk request answered, none refused, none kept
// past the head deadline (on a thread-per-connection server the same load held requests for
// 14 s and more). How quick the answers are is a speed figure, printed here and measured by
// bench/server_wrk.sh and bench_server_tool: a loaded test machine must not fail what a calm
// one passes.
double slowest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

const char* const PARTIAL_HEAD =
    "GET /api/get_receptions.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bear";

}  // namespace

class TestServerExposure : public QObject {
    Q_OBJECT

private slots:
    void slow_heads_neither_starve_the_desks_nor_outstay_their_deadline() {
        if (raise_open_file_limit() < 6000) QSKIP("needs an open-file limit of at least 6000");
        constexpr int HEAD_MS = 8000;
        LiveServer srv([](server::ServerOptions& o) { o.head_timeout_ms = HEAD_MS; });
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        quick_password(srv, "desk");
        std::string token = srv.login("desk", PASSWORD);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(
                srv.post_json("save_reception.php", form_reception("SLOW" + std::to_string(i), "x"), token)
                    .status,
                200);

        const DeskTimes calm = desk_at_work(srv, token, 20, 0);
        if (QTest::currentTestFailed()) return;

        // 2,000 connections that stop in the middle of their head, from 40 addresses, and 500
        // that send one header line every 4 s, from 10 more.
        std::vector<std::unique_ptr<Raw>> partial, trickling;
        const auto opened = Clock::now();
        for (int i = 0; i < 2000; ++i) {
            partial.push_back(std::make_unique<Raw>("127.0.2." + std::to_string(1 + i / 50), srv.port()));
            QVERIFY(partial.back()->ok());
            QVERIFY(partial.back()->send(PARTIAL_HEAD));
        }
        for (int i = 0; i < 500; ++i) {
            trickling.push_back(std::make_unique<Raw>("127.0.3." + std::to_string(1 + i / 50), srv.port()));
            QVERIFY(trickling.back()->ok());
            QVERIFY(trickling.back()->send("GET /api/get_receptions.php HTTP/1.1\r\n"));
        }
        const auto all_open = Clock::now();
        std::atomic<bool> quit{false};
        std::jthread trickler([&] {
            for (int line = 1; !quit; ++line) {
                auto next = all_open + std::chrono::milliseconds(4000 * line);
                while (!quit && Clock::now() < next)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                for (auto& c : trickling) c->send("X-Line-" + std::to_string(line) + ": still coming\r\n");
            }
        });
        StopOnExit stop_trickling{quit};

        // Meanwhile a desk logs in and pages through its list. What the slow connections may
        // add is measured against the same desk just before, on this same machine.
        // On a slow machine it does fewer pages in that time, but sees the deadline from before.
        DeskTimes desk = desk_at_work(srv, token, 20, 3500, 20);
        if (QTest::currentTestFailed()) return;
        const double desk_done_ms = ms_since(opened);
        qInfo(
            "desk under %zu slow connections: list p99 %.1f ms (calm %.1f), log-in p99 %.1f ms (calm %.1f); "
            "done at %.0f ms",
            partial.size() + trickling.size(), p99(desk.lists), p99(calm.lists), p99(desk.logins),
            p99(calm.logins), desk_done_ms);
        QVERIFY2(slowest(desk.lists) < HEAD_MS, qPrintable(QString::number(slowest(desk.lists))));
        QVERIFY2(slowest(desk.logins) < HEAD_MS, qPrintable(QString::number(slowest(desk.logins))));

        // Before their deadline every slow connection is still held (the tricklers' second
        // line went through at 4 s: the deadline is for the whole head, not for each line) ...
        // A machine so loaded that the desk's pages took until then cannot tell; the cut after
        // the deadline is checked either way.
        auto before = opened + std::chrono::milliseconds(HEAD_MS - 1000);
        if (Clock::now() < before) {
            std::this_thread::sleep_until(before);
            int early = 0;
            for (auto& c : partial) early += c->closed_now();
            for (auto& c : trickling) early += c->closed_now();
            QCOMPARE(early, 0);
        }
        // ... and after it every one is cut.
        auto after = all_open + std::chrono::milliseconds(HEAD_MS + 2500);
        int held = 0;
        auto wait_cut = [&](Raw& c) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(after - Clock::now()).count();
            return c.wait_closed(static_cast<int>(std::max<int64_t>(left, 0)));
        };
        for (auto& c : partial) held += !wait_cut(*c);
        for (auto& c : trickling) held += !wait_cut(*c);
        quit = true;
        QCOMPARE(held, 0);
        QCOMPARE(srv.get("get_receptions.php", {{"limit", "1"}}, token).status, 200);
    }

    void log_in_flood_from_many_addresses_leaves_the_desk_quick() {
        LiveServer srv;
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        quick_password(srv, "desk");
        std::string token = srv.login("desk", PASSWORD);  // from 127.0.0.1, the desk's machine
        for (int i = 0; i < 20; ++i)
            srv.post_json("save_reception.php", form_reception("FLOOD" + std::to_string(i), "x"), token);

        const DeskTimes calm = desk_at_work(srv, token, 20, 0);
        if (QTest::currentTestFailed()) return;

        // 200 machines guess: at the desk's account and at made-up names, as fast as they can.
        std::atomic<bool> quit{false};
        std::atomic<int> refused{0}, other{0};
        std::mutex other_m;
        std::string other_statuses;
        std::vector<std::jthread> flood;
        for (int t = 0; t < 100; ++t) {
            flood.emplace_back([&, t] {
                for (int n = 0; !quit; ++n) {
                    std::string source = "127.0.4." + std::to_string(1 + (2 * t + n % 2));
                    Raw c(source, srv.port());
                    std::string user =
                        n % 3 == 0 ? "desk" : "guess-" + std::to_string(t) + "-" + std::to_string(n);
                    std::string body = login_form(user, "wrong-" + std::to_string(n));
                    HttpReply r = c.send_until_answered(
                        "POST /api/login.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body,
                        [] { return std::string(); }, 0, 30000);
                    if (r.status == 401 || r.status == 429 || r.status == 503) {
                        ++refused;
                    } else {
                        ++other;
                        std::lock_guard<std::mutex> lock(other_m);
                        if (other_statuses.size() < 200) other_statuses += " " + std::to_string(r.status);
                    }
                }
            });
        }
        StopOnExit stop_flood{quit};
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> lists;
        auto started = Clock::now();
        HttpReply desk_login;
        std::jthread desk_logs_in([&] {
            desk_login = srv.post_form("login.php", {{"username", "desk"}, {"password", PASSWORD}}, "");
        });
        while (ms_since(started) < 3000 || lists.size() < 100) {
            auto t = Clock::now();
            HttpReply r = srv.get("get_receptions.php", {{"limit", "50"}, {"offset", "0"}}, token);
            lists.push_back(ms_since(t));
            QCOMPARE(r.status, 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        desk_logs_in.join();
        quit = true;
        flood.clear();
        qInfo("desk's list during a log-in flood (%d refused log-ins): p99 %.1f ms over %zu (calm %.1f)",
              refused.load(), p99(lists), lists.size(), p99(calm.lists));
        QVERIFY2(other.load() == 0, other_statuses.c_str());
        QVERIFY(refused.load() > 100);
        QVERIFY2(slowest(lists) < 10000, qPrintable(QString::number(slowest(lists))));  // the head deadline
        // The real user logged in in the middle of it, from the machine it always uses.
        QCOMPARE(desk_login.body.value("status", ""), std::string("ok"));
        QCOMPARE(srv.get("get_receptions.php", {{"limit", "1"}}, desk_login.body.value("token", "")).status,
                 200);
    }

    // Behind a load balancer every desk connects from the balancer's address: a balancer the
    // server trusts names the desk's machine (X-Forwarded-For, its last entry), so a guesser
    // slows only his own machine; from anyone else the header counts for nothing.
    void a_trusted_balancer_names_the_desks_machine_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("forwarded_guesser");
        QTest::addColumn<QString>("forwarded_desk");
        QTest::addColumn<int>("desk_status");
        QTest::newRow("trusted: the desk's machine gets in") << true << "10.9.0.5"
                                                             << "10.9.0.6" << 200;
        QTest::newRow("trusted: the last entry counts, not one the client wrote")
            << true << "10.9.0.6, 10.9.0.5"
            << "10.9.0.5, 10.9.0.6" << 200;
        QTest::newRow("trusted: the same machine stays slowed") << true << "10.9.0.5"
                                                                << "10.9.0.5" << 429;
        QTest::newRow("trusted: no address named is the balancer's own") << true << "not an address"
                                                                         << "" << 429;
        QTest::newRow("not trusted: the header is ignored") << false << "10.9.0.5"
                                                            << "10.9.0.6" << 429;
    }
    void a_trusted_balancer_names_the_desks_machine() {
        QFETCH(bool, trusted);
        QFETCH(QString, forwarded_guesser);
        QFETCH(QString, forwarded_desk);
        QFETCH(int, desk_status);
        LiveServer srv([&](server::ServerOptions& o) {
            o.login_delay_ms = 60000;
            if (trusted) o.trusted_proxies = {"127.0.0.1"};
        });
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        auto attempt = [&](const QString& forwarded, const std::string& password) {
            std::vector<std::pair<std::string, std::string>> headers;
            if (!forwarded.isEmpty()) headers.emplace_back("X-Forwarded-For", forwarded.toStdString());
            return exchange(srv.port(), "POST", "/api/login.php", "username=desk&password=" + password,
                            "application/x-www-form-urlencoded", "", headers);
        };
        for (int i = 0; i < 5; ++i) QCOMPARE(attempt(forwarded_guesser, "wrong-password").status, 401);
        QCOMPARE(attempt(forwarded_guesser, PASSWORD).status, 429);
        QCOMPARE(attempt(forwarded_desk, PASSWORD).status, desk_status);
    }

    void connection_limits_close_the_surplus_at_once() {
        LiveServer srv([](server::ServerOptions& o) {
            o.max_connections = 16;
            o.max_per_address = 8;
        });
        // No connection before these: each one counts.
        std::vector<std::unique_ptr<Raw>> held;
        auto open = [&](const std::string& source) {
            held.push_back(std::make_unique<Raw>(source, srv.port()));
            held.back()->send(PARTIAL_HEAD);
            return held.back().get();
        };
        for (int i = 0; i < 8; ++i) open("127.0.5.1");
        Raw* ninth = open("127.0.5.1");
        QVERIFY(ninth->wait_closed(2000));  // one address: no more than its share
        held.pop_back();
        for (int i = 0; i < 8; ++i) open("127.0.5.2");
        QVERIFY(open("127.0.5.3")->wait_closed(2000));  // all in all: no more than the limit
        held.pop_back();
        QCOMPARE(int(std::count_if(held.begin(), held.end(), [](auto& c) { return c->closed_now(); })), 0);
        // Refused, and told so: busy, come back in a moment.
        QCOMPARE(srv.get("get_receptions.php", {{"limit", "1"}}, "").status, 503);
        // When one goes, a desk gets its place (and is answered: no session here).
        held.pop_back();
        int status = 0;
        for (auto until = Clock::now() + std::chrono::seconds(10); status != 401 && Clock::now() < until;) {
            status = srv.get("get_receptions.php", {{"limit", "1"}}, "").status;
            if (status != 401) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QCOMPARE(status, 401);
    }

    void each_deadline_cuts_its_connection_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("limit_ms");
        QTest::newRow("whole head, a line every 0.5 s") << "head" << 1500;
        QTest::newRow("between requests") << "idle" << 1000;
        QTest::newRow("a later request's head on a kept connection, a line every 0.5 s")
            << "later head" << 1500;
        QTest::newRow("body, 10 bytes every 0.3 s") << "body" << 2000;
    }

    void each_deadline_cuts_its_connection() {
        QFETCH(QString, phase);
        QFETCH(int, limit_ms);
        LiveServer srv([](server::ServerOptions& o) {
            o.head_timeout_ms = 1500;
            o.idle_timeout_ms = 1000;
            o.body_timeout_ms = 2000;
        });
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        std::string token = srv.login("desk", PASSWORD);
        Raw c("127.0.0.1", srv.port());
        QVERIFY(c.ok());
        auto from = Clock::now();
        std::function<void()> dribble;
        if (phase == "head") {
            c.send("GET /api/get_receptions.php HTTP/1.1\r\n");
            dribble = [&] { c.send("X-More: yes\r\n"); };
        } else if (phase == "idle") {
            c.send("GET /api/get_receptions.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                   token + "\r\n\r\n");
            QCOMPARE(c.read_reply(5000).status, 200);
            c.forget_input();
            from = Clock::now();
        } else if (phase == "later head") {
            c.send("GET /api/get_receptions.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                   token + "\r\n\r\n");
            QCOMPARE(c.read_reply(5000).status, 200);
            c.forget_input();
            // The next request starts at once, then trickles: its head has its own deadline.
            from = Clock::now();
            c.send("GET /api/get_receptions.php HTTP/1.1\r\n");
            dribble = [&] { c.send("X-More: yes\r\n"); };
        } else {
            c.send("POST /api/save_reception.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                   token + "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
            from = Clock::now();
            dribble = [&] { c.send("          "); };
        }
        bool closed = false;
        while (!closed && ms_since(from) < limit_ms + 3000) {
            closed = c.wait_closed(phase == "body" ? 300 : 500);
            if (!closed && dribble) dribble();
        }
        double at = ms_since(from);
        QVERIFY2(closed, qPrintable(phase + " never cut"));
        QVERIFY2(at >= limit_ms - 100 && at < limit_ms + 1500,
                 qPrintable(phase + " cut at " + QString::number(at)));
        QCOMPARE(srv.count("SELECT COUNT(*) FROM receptions"), int64_t(0));
    }

    void oversized_requests_are_refused_in_json_without_taking_memory() {
        QTemporaryDir dir;
        std::string db = dir.filePath("backend.db").toStdString();
        QCOMPARE(add_operator_by_command(db, "desk", PASSWORD), 0);
        ChildServer child(db);
        QVERIFY(child.started());
        HttpReply in = exchange(child.port(), "POST", "/api/login.php", login_form("desk", PASSWORD),
                                "application/x-www-form-urlencoded", "");
        std::string token = in.body.value("token", "");
        QVERIFY(!token.empty());
        QCOMPARE(exchange(child.port(), "GET", "/api/get_receptions.php", "", "", token).status, 200);
        const long idle_kb = proc_kb(child.pid(), "VmRSS");
        QVERIFY(idle_kb > 0);
        {
            // The peak from here on (the log-in's hash check took its share before).
            std::ofstream reset("/proc/" + std::to_string(child.pid()) + "/clear_refs");
            reset << "5";
        }

        struct Case {
            const char* name;
            std::string head;
            std::function<std::string()> more;
            int status;
        };
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        auto post_head = [&](const std::string& file, const std::string& auth, const std::string& framing) {
            return "POST /api/" + file + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
                   "Content-Type: application/json\r\n" + framing + "\r\n";
        };
        const std::string bearer = "Authorization: Bearer " + token + "\r\n";
        const std::vector<Case> cases = {
            {"chunked, no token", post_head("save_reception.php", "", "Transfer-Encoding: chunked\r\n"),
             [&] { return chunk; }, 401},
            {"chunked, forged token",
             post_head("save_reception.php", "Authorization: Bearer forged\r\n",
                       "Transfer-Encoding: chunked\r\n"),
             [&] { return chunk; }, 401},
            {"chunked over the cap",
             post_head("save_reception.php", bearer, "Transfer-Encoding: chunked\r\n"), [&] { return chunk; },
             413},
            {"chunked log-in over the cap", post_head("login.php", "", "Transfer-Encoding: chunked\r\n"),
             [&] { return chunk; }, 413},
            {"declared 200 MB", post_head("save_reception.php", bearer, "Content-Length: 209715200\r\n"),
             [] { return std::string(0x10000, 'a'); }, 413},
            {"declared 200 MB, no token",
             post_head("save_reception.php", "", "Content-Length: 209715200\r\n"),
             [] { return std::string(0x10000, 'a'); }, 413},
            {"head of header lines", "GET /api/get_receptions.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer,
             [] { return "X-Filler: " + std::string(8000, 'b') + "\r\n"; }, 431},
        };
        // Four clients of each kind at once, each ready to send 24 MB.
        std::vector<std::jthread> clients;
        std::mutex m;
        std::vector<std::pair<std::string, HttpReply>> replies;
        for (const Case& k : cases)
            for (int i = 0; i < 4; ++i)
                clients.emplace_back([&, i] {
                    Raw c("127.0.6." + std::to_string(1 + i), child.port());
                    HttpReply r = c.send_until_answered(k.head, k.more, 24u << 20, 30000);
                    std::lock_guard<std::mutex> lock(m);
                    replies.emplace_back(k.name, r);
                });
        long peak_seen_kb = 0;
        std::atomic<bool> done{false};
        std::jthread watch([&] {
            while (!done) {
                peak_seen_kb = std::max(peak_seen_kb, proc_kb(child.pid(), "VmRSS"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        StopOnExit stop_watching{done};
        clients.clear();
        done = true;
        watch.join();
        const long peak_kb = std::max(peak_seen_kb, proc_kb(child.pid(), "VmHWM"));
        qInfo("server memory: idle %ld kB, peak under oversized requests %ld kB", idle_kb, peak_kb);
        for (const Case& k : cases) {
            int seen = 0;
            for (const auto& [name, r] : replies) {
                if (name != k.name) continue;
                ++seen;
                QVERIFY2(
                    r.status == k.status,
                    qPrintable(
                        QString("%1: %2 %3").arg(k.name).arg(r.status).arg(QString::fromStdString(r.raw))));
                QVERIFY2(r.is_json_error(), k.name);
                QVERIFY2(r.content_type.rfind("application/json", 0) == 0, k.name);
            }
            QCOMPARE(seen, 4);
        }
        QVERIFY2(peak_kb - idle_kb < 100 * 1024, qPrintable(QString::number(peak_kb - idle_kb)));
        // Nothing of it was stored, and the server goes on serving.
        HttpReply list = exchange(child.port(), "GET", "/api/get_receptions.php", "", "", token);
        QCOMPARE(list.status, 200);
        QCOMPARE(list.body["data"].size(), size_t(0));
        QCOMPARE(child.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerExposure)
#include "test_server_exposure.moc"
