// Requests that once stopped the backend or locked the desks out, each sent as it was found:
// a hostile chunk trailer over plain HTTP and TLS, a body that never finishes, more connections
// from one machine than it may have, and a connection cap filled by connections that never
// send a byte.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "server_fixture.h"

using namespace server_testing;
using Clock = std::chrono::steady_clock;

namespace {

const char* const PASSWORD = "faults-password-1";

// A TCP connection from a chosen loopback address, optionally under TLS, that sends exactly
// the bytes a test gives it and reads whatever comes back.
class Wire {
public:
    Wire(int port, bool tls, const std::string& source = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
            close_fd();
            return;
        }
        if (!tls) return;
        ctx_.reset(SSL_CTX_new(TLS_client_method()));
        ssl_.reset(SSL_new(ctx_.get()));
        SSL_set_fd(ssl_.get(), fd_);
        if (SSL_connect(ssl_.get()) != 1) close_fd();
    }
    ~Wire() { close_fd(); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(std::string_view bytes) {
        while (ok() && !bytes.empty()) {
            ssize_t n = ssl_ ? SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()))
                             : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && !ssl_ && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return ok();
    }
    // Reads until the reply's head and its declared body are in, the server closes, or `ms`
    // passes; the status (0 when no reply came) and what was read.
    int read_reply(int ms, std::string* head = nullptr, std::string* body = nullptr) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (ok() && !whole() && Clock::now() < until) {
            pollfd p{fd_, POLLIN, 50};
            if (!(ssl_ && SSL_pending(ssl_.get()) > 0) && ::poll(&p, 1, 50) <= 0) continue;
            char buf[16384];
            int n = ssl_ ? SSL_read(ssl_.get(), buf, sizeof buf)
                         : static_cast<int>(::recv(fd_, buf, sizeof buf, 0));
            if (n <= 0) break;
            in_.append(buf, static_cast<size_t>(n));
        }
        size_t end = in_.find("\r\n\r\n");
        if (end == std::string::npos || in_.rfind("HTTP/1.1 ", 0) != 0) return 0;
        if (head) *head = in_.substr(0, end + 4);
        if (body) *body = in_.substr(end + 4);
        return std::atoi(in_.c_str() + 9);
    }
    // Whether the server closed the connection within `ms`.
    bool closed_within(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        do {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms > 0 ? 50 : 0) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        } while (ok() && Clock::now() < until);
        return false;
    }

private:
    bool whole() const {
        size_t end = in_.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::string head = in_.substr(0, end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = head.find("\r\ncontent-length:");
        size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
        return in_.size() >= end + 4 + length;
    }
    void close_fd() {
        ssl_.reset();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    struct CtxFree {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    int fd_ = -1;
    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;
    std::string in_;
};

std::string login_request(const std::string& user, const std::string& password) {
    std::string form = query_string({{"username", user}, {"password", password}});
    return "POST /api/login.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
}

// A log-in over a fresh connection: the reply's status, 0 when none came.
int log_in(int port, bool tls, const std::string& source = "127.0.0.1") {
    Wire w(port, tls, source);
    if (!w.send(login_request("desk", PASSWORD))) return 0;
    return w.read_reply(30000);
}

}  // namespace

class TestServerFaults : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString cert, key;

    bool make_certificate() {
        if (!cert.isEmpty()) return true;
        QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty()) return false;
        QProcess gen;
        gen.start(openssl,
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("key.pem"),
                   "-out", dir.filePath("cert.pem"), "-days", "1", "-subj", "/CN=127.0.0.1"});
        if (!gen.waitForFinished(60000) || gen.exitCode() != 0) return false;
        cert = dir.filePath("cert.pem");
        key = dir.filePath("key.pem");
        return true;
    }

private slots:
    void a_hostile_trailer_is_refused_and_the_server_goes_on_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("field_bytes");
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("status");
        // A small trailer is read and ignored: the log-in is judged as usual (an empty form:
        // 400). A field the parser cannot hold is refused (400), and so is a trailer longer
        // than a head may be (431).
        for (bool tls : {false, true}) {
            const char* kind = tls ? "tls" : "plain";
            QTest::addRow("%s, small trailer", kind) << tls << 16 << 1 << 400;
            QTest::addRow("%s, one 65,534-byte trailer field", kind) << tls << 65534 << 1 << 400;
            QTest::addRow("%s, 100 KB of small trailer fields", kind) << tls << 1000 << 100 << 431;
        }
    }

    void a_hostile_trailer_is_refused_and_the_server_goes_on() {
        QFETCH(bool, tls);
        QFETCH(int, field_bytes);
        QFETCH(int, fields);
        QFETCH(int, status);
        if (tls && !make_certificate()) QSKIP("no openssl program to make a test certificate");
        const std::string db =
            dir.filePath(
                   QString("trailer-%1-%2-%3.db").arg(tls ? "tls" : "plain").arg(field_bytes).arg(fields))
                .toStdString();
        QCOMPARE(add_operator_by_command(db, "desk", PASSWORD), 0);
        ChildServer srv(db, tls ? QStringList{"--cert", cert, "--key", key} : QStringList{});
        QVERIFY(srv.started());

        Wire w(srv.port(), tls);
        QVERIFY(w.ok());
        std::string trailer;
        for (int i = 0; i < fields; ++i)
            trailer += (i ? "X" + std::to_string(i) : std::string("X")) + ": " +
                       std::string(static_cast<size_t>(field_bytes), 't') + "\r\n";
        QVERIFY(
            w.send("POST /api/login.php HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "1\r\na\r\n0\r\n" +
                   trailer + "\r\n"));
        std::string body;
        QCOMPARE(w.read_reply(30000, nullptr, &body), status);
        Json reply = Json::parse(body, nullptr, false);
        QVERIFY2(
            reply.is_object() && reply.value("status", "") == "error" && !reply.value("message", "").empty(),
            body.c_str());
        // The process is alive and serves the desk.
        QCOMPARE(log_in(srv.port(), tls), 200);
        QCOMPARE(srv.stop(), 0);
    }

    void a_known_desk_logs_in_ahead_of_a_flood_of_strangers() {
        // 200 machines that never logged in fire log-ins as fast as they can; the desk logs in
        // from the machine it always uses. Its log-in is served ahead of theirs: only the few
        // checks already running finish while it waits, not the queue behind them. (How quick
        // that is, is measured by bench/server_wrk.sh.)
        LiveServer srv;
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        QCOMPARE(log_in(srv.port(), false, "127.0.0.1"), 200);
        std::atomic<bool> quit{false};
        std::atomic<int> answered{0}, unanswered{0};
        std::vector<std::thread> flood;
        for (int t = 0; t < 200; ++t)
            flood.emplace_back([&, t] {
                const std::string source = "127.0.6." + std::to_string(1 + t);
                for (int n = 0; !quit; ++n) {
                    Wire w(srv.port(), false, source);
                    if (!w.send(login_request("guess-" + std::to_string(t) + "-" + std::to_string(n), "x")))
                        continue;
                    int status = w.read_reply(60000);
                    if (status == 401)
                        ++answered;
                    else if (status != 503 && status != 429 && !quit)
                        ++unanswered;
                }
            });
        // The flood is on once the password checks are busy and a queue has formed.
        for (auto until = Clock::now() + std::chrono::seconds(60); answered < 20 && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int before = answered;
        const int status = log_in(srv.port(), false, "127.0.0.1");
        const int during = answered - before;
        quit = true;
        for (auto& t : flood) t.join();
        QCOMPARE(status, 200);
        QCOMPARE(unanswered.load(), 0);
        qInfo("flood log-ins finished while the desk waited: %d", during);
        QVERIFY2(during < 40, qPrintable(QString::number(during)));
    }

    void a_body_that_does_not_arrive_in_time_is_answered_408() {
        LiveServer srv([](server::ServerOptions& o) { o.body_timeout_ms = 1000; });
        Wire w(srv.port(), false);
        QVERIFY(w.send(
            "POST /api/login.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nusername=de"));
        std::string body;
        QCOMPARE(w.read_reply(20000, nullptr, &body), 408);
        QVERIFY2(Json::parse(body, nullptr, false).value("message", "") != "", body.c_str());
        QVERIFY(w.closed_within(20000));
    }

    void a_connection_over_the_per_address_limit_is_answered_503_with_retry_after() {
        LiveServer srv([](server::ServerOptions& o) { o.max_per_address = 4; });
        std::vector<std::unique_ptr<Wire>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<Wire>(srv.port(), false, "127.0.0.9"));
            QVERIFY(held.back()->ok());
        }
        // The four are counted once the server has accepted them: the fifth may come too soon
        // to be refused, so the test tries until one is.
        std::string head;
        int status = 0;
        for (auto until = Clock::now() + std::chrono::seconds(20); status != 503 && Clock::now() < until;) {
            Wire extra(srv.port(), false, "127.0.0.9");
            extra.send("GET /api/get_receptions.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            status = extra.read_reply(5000, &head);
        }
        QCOMPARE(status, 503);
        QVERIFY2(head.find("\r\nRetry-After: ") != std::string::npos, head.c_str());
        // Another address is not held to this one's limit.
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        QCOMPARE(log_in(srv.port(), false, "127.0.0.10"), 200);
    }

    void connections_that_send_nothing_cannot_lock_a_desk_out() {
        constexpr int CAP = 60;
        LiveServer srv([](server::ServerOptions& o) {
            o.max_connections = CAP;
            o.max_per_address = 10;
            o.head_timeout_ms = 120000;  // the silent ones are not cut by their deadline here
        });
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        std::vector<std::unique_ptr<Wire>> silent;
        for (int i = 0; i < CAP; ++i) {
            silent.push_back(
                std::make_unique<Wire>(srv.port(), false, "127.0.2." + std::to_string(1 + i / 10)));
            QVERIFY(silent.back()->ok());
        }
        // Every desk log-in is answered; once the silent connections have waited a second,
        // a desk's connection takes the place of one of them instead of being refused.
        int status = 0;
        for (auto until = Clock::now() + std::chrono::seconds(30); status != 200 && Clock::now() < until;) {
            status = log_in(srv.port(), false, "127.0.3.1");
            QVERIFY2(status == 200 || status == 503, qPrintable(QString::number(status)));
        }
        QCOMPARE(status, 200);
        int evicted = 0;
        for (auto& w : silent) evicted += w->closed_within(0) ? 1 : 0;
        QVERIFY(evicted >= 1);
    }
};

QTEST_GUILESS_MAIN(TestServerFaults)
#include "test_server_faults.moc"
