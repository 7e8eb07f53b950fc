#pragma once
// What the test servers share: reading request bodies of any size, and starting on a free
// port of 127.0.0.1 on a thread of their own.

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testing_support {

// Debian's library answers a form body (application/x-www-form-urlencoded) above 8 KB with
// 413 and drops the connection, unless the route reads its body through a content reader.
// The wrapped handler gets the request with the whole body in req.body, whatever its size.
template <class Handler>
httplib::Server::HandlerWithContentReader with_whole_body(Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        httplib::Request full = req;
        reader([&full](const char* data, size_t n) {
            full.body.append(data, n);
            return true;
        });
        handler(full, res);
    };
}

// Binds the server to a free port on 127.0.0.1, runs it on `thread` and returns the port once
// it accepts. Waiting for that matters: a stop() before the accept loop runs is lost, and the
// thread would never end.
inline int start_on_loopback(httplib::Server& server, std::thread& thread, const char* who) {
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error(std::string(who) + ": cannot bind a port on 127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

// Stops the server and waits for its thread. A client that keeps its connection open (the
// backend transport does, between calls) would hold a worker of the library in its wait for
// a next request for up to its keep-alive time-out; the server's accepted connections are
// shut down first, so each worker sees the end at once.
inline void stop_on_loopback(httplib::Server& server, std::thread& thread, int port) {
    server.stop();
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (fd <= 2 || fd == dirfd(fds)) continue;
            sockaddr_in local{}, peer{};
            socklen_t local_len = sizeof local, peer_len = sizeof peer;
            // The server's end of a connection: our port here, another one across.
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
                local.sin_family != AF_INET || ntohs(local.sin_port) != port)
                continue;
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;  // a listener
            shutdown(fd, SHUT_RDWR);
        }
        closedir(fds);
    }
    if (thread.joinable()) thread.join();
}

}  // namespace testing_support
