#pragma once
// A relay on 127.0.0.1 between the desk and the backend, for tests of what the network does to
// a save: it can be down (nothing listens: connections are refused), pass requests on, pass a
// request on and then drop the connection without the reply (the backend stored it, the desk
// never hears), or pass it on and hold the reply until the test lets go (the desk is killed
// meanwhile). One request at a time; it asks the backend to close after each reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace server_testing {

class Relay {
public:
    enum class Mode { Pass, DropReply, HoldReply };

    explicit Relay(int backend_port) : backend_port_(backend_port) {}
    ~Relay() {
        down();
        release();
    }

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }
    void set_mode(Mode m) { mode_ = m; }
    // Requests the backend has answered while the relay held or dropped the reply.
    int swallowed() const { return swallowed_; }
    int passed() const { return passed_; }

    // Starts listening (on the same port as before, once it has one).
    void up() {
        if (listen_fd_ >= 0) return;
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_fd_, 16) != 0) {
            ::close(listen_fd_);
            listen_fd_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        stopping_ = false;
        thread_ = std::thread([this] { serve(); });
    }
    // Stops listening: new connections are refused.
    void down() {
        if (listen_fd_ < 0) return;
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        release();
        if (thread_.joinable()) thread_.join();
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    // A held reply is dropped at last.
    void release() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    static bool read_request(int fd, std::string& out) {
        char buf[8192];
        size_t head_end = std::string::npos, need = 0;
        while (true) {
            if (head_end == std::string::npos) {
                head_end = out.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    std::string lower = out.substr(0, head_end);
                    for (char& ch : lower)
                        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    size_t cl = lower.find("content-length:");
                    need = head_end + 4 + (cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 15)));
                }
            }
            if (head_end != std::string::npos && out.size() >= need) return true;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            out.append(buf, static_cast<size_t>(n));
        }
    }

    // The request with "Connection: close", so that the backend's reply ends with its close.
    static std::string closing(const std::string& request) {
        size_t head_end = request.find("\r\n\r\n");
        std::string head = request.substr(0, head_end), rest = request.substr(head_end);
        std::string out;
        size_t pos = 0;
        while (pos < head.size()) {
            size_t eol = head.find("\r\n", pos);
            if (eol == std::string::npos) eol = head.size();
            std::string line = head.substr(pos, eol - pos);
            std::string lower = line;
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (lower.rfind("connection:", 0) != 0) out += line + "\r\n";
            pos = eol + 2;
        }
        out += "Connection: close";
        return out + rest;
    }

    std::string ask_backend(const std::string& request) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(backend_port_));
        std::string reply;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string sent = closing(request);
            ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
            char buf[8192];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        return reply;
    }

    void serve() {
        while (!stopping_) {
            int c = ::accept(listen_fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            while (!stopping_ && read_request(c, request)) {
                const std::string reply = ask_backend(request);
                request.clear();
                const Mode mode = mode_;
                if (mode == Mode::Pass) {
                    ++passed_;
                    ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                    break;  // the backend closed: so does the relay
                }
                ++swallowed_;
                if (mode == Mode::HoldReply) {
                    std::unique_lock<std::mutex> lock(m_);
                    released_ = false;
                    cv_.wait(lock, [this] { return released_ || stopping_.load(); });
                }
                break;
            }
            ::close(c);
        }
    }

    int backend_port_;
    int port_ = 0;
    int listen_fd_ = -1;
    std::atomic<Mode> mode_{Mode::Pass};
    std::atomic<bool> stopping_{false};
    std::atomic<int> swallowed_{0};
    std::atomic<int> passed_{0};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
};

}  // namespace server_testing
