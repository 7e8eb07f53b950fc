#pragma once
// A bare HTTP peer on 127.0.0.1 for what a real server does only now and then: it reads each
// request (its head and a Content-Length body) and answers with exactly the bytes its script
// gives, closing the connection where the script says. One thread per connection; it stops
// when destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RawHttpPeer {
public:
    struct Answer {
        std::string bytes;   // sent as they stand; empty: nothing
        bool close = false;  // close the connection after the bytes
    };
    struct Seen {
        int connection = 0;  // 0 for the first connection accepted, and so on
        std::string text;    // the request as it came, head and body
    };
    // Called for each request with its connection's number and the request's number on it.
    using Script = std::function<Answer(int connection, int request, const std::string& text)>;

    explicit RawHttpPeer(Script script) : script_(std::move(script)) {
        if (pipe(stop_) != 0) throw std::runtime_error("RawHttpPeer: pipe");
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listen_, 16) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("RawHttpPeer: cannot listen on 127.0.0.1");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~RawHttpPeer() {
        const char byte = 1;
        [[maybe_unused]] auto n = write(stop_[1], &byte, 1);
        acceptor_.join();
        for (std::thread& t : connections_) t.join();
        close(listen_);
        close(stop_[0]);
        close(stop_[1]);
    }
    RawHttpPeer(const RawHttpPeer&) = delete;
    RawHttpPeer& operator=(const RawHttpPeer&) = delete;

    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    int port() const { return port_; }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int connections() const { return accepted_.load(); }

    static std::string reply(const std::string& body, const std::string& extra_headers = {}) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
    }

private:
    // Waits until the descriptor can be read or the peer is told to stop; false on stop.
    bool readable(int fd) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
    }

    void accept_loop() {
        while (readable(listen_)) {
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            const int number = accepted_++;
            connections_.emplace_back([this, fd, number] { serve(fd, number); });
        }
    }

    // The request's whole length once its head and body are in, else 0.
    static size_t whole(const std::string& in) {
        const size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) return 0;
        std::string head = in.substr(0, end);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const size_t at = head.find("\r\ncontent-length:");
        const size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
        return in.size() >= end + 4 + length ? end + 4 + length : 0;
    }

    void serve(int fd, int connection) {
        std::string in;
        for (int request = 0;; ++request) {
            size_t n;
            while ((n = whole(in)) == 0) {
                char buf[16384];
                if (!readable(fd)) return finish(fd);
                const ssize_t got = recv(fd, buf, sizeof buf, 0);
                if (got <= 0) return finish(fd);
                in.append(buf, static_cast<size_t>(got));
            }
            const std::string text = in.substr(0, n);
            in.erase(0, n);
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({connection, text});
            }
            const Answer answer = script_(connection, request, text);
            for (size_t sent = 0; sent < answer.bytes.size();) {
                const ssize_t put =
                    send(fd, answer.bytes.data() + sent, answer.bytes.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) return finish(fd);
                sent += static_cast<size_t>(put);
            }
            if (answer.close) return finish(fd);
        }
    }
    static void finish(int fd) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }

    Script script_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // only the acceptor adds; joined after it ends
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

}  // namespace testing_support
