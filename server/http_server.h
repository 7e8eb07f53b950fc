#pragma once
// The backend's HTTP/1.1 layer, made for a server the dealership exposes to its network: one
// event loop holds every connection (a slow or idle one costs a little memory, never a
// thread), and the workers only ever see requests that have arrived whole.
//
// What each connection gets: a deadline for its whole request head (not per line), an idle
// deadline between requests, a body deadline, caps on the head and the body (chunked bodies
// included), a limit on connections in all and per client address. Before a body is read the
// owner may look at the head and refuse (the session check), so nothing unwanted is read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server::http {

// Cores this process may run on (taskset and container limits included).
int usable_cores();

struct Limits {
    size_t max_connections = 10000;  // further ones are closed at once (also held to the open-file limit)
    size_t max_per_address = 128;    // connections from one client address
    size_t max_head = 64 * 1024;     // request line and header fields together
    size_t max_body = 1024 * 1024;   // however it is framed: declared length or chunks
    int64_t head_ms = 10000;         // the whole head of a connection's first request, TLS handshake included
    int64_t idle_ms = 5000;          // a kept-alive connection waiting for its next request
    int64_t body_ms = 30000;         // the whole body, once the head is in
    int64_t write_ms = 30000;        // the whole reply
    size_t max_unsent = 256 * 1024 * 1024;  // large replies not yet read by their clients, together
    // The log-in lane: log-ins one address has checked at a time and waiting; log-ins waiting
    // from unknown addresses and from known ones, in all. Past a bound: 503, busy.
    int logins_per_address = 2;
    size_t login_waiting_per_address = 6;
    size_t login_waiting = 64;
    size_t login_waiting_known = 256;
    int64_t login_wait_ms = 5000;  // a stranger's log-in waiting longer is answered 503 unchecked
    // Load balancers in front (their addresses as the server sees them): a request one of them
    // passes on counts as from the client address its X-Forwarded-For names last (past further
    // trusted balancers), so the log-in limits and slowing stay per desk machine. From any other
    // address the header is ignored: a client cannot choose the address it is counted under.
    std::vector<std::string> trusted_proxies;
};

struct Request {
    std::string method;
    std::string path;                                         // decoded, without the query
    std::vector<std::pair<std::string, std::string>> params;  // query, then a form body, decoded, in order
    std::string authorization;
    std::string content_type;
    std::string body;
    std::string remote_address;
    bool has_body = false;  // a declared length above zero, or chunked
};

struct Response {
    int status = 200;
    std::string body;     // JSON
    int retry_after = 0;  // seconds, sent as Retry-After when above zero (with 503 and 429)
};

// Which workers a request waits for: log-ins cost a password hash check and have their own,
// so the desks' other requests always find workers free.
enum class Lane { General, Login };

// What the owner decides from the head alone, on the event loop (so: no waiting, no database).
struct Routing {
    std::optional<Response> refuse;  // answer this instead, without reading any body
    Lane lane = Lane::General;
    bool check_before_body = false;  // run the head check on a worker before the body is read
    std::shared_ptr<void> hold;      // kept until the reply is sent (a slot the owner counts)
    // In the log-in lane: whose turn it is (the client's address, held to its limit of
    // log-ins at a time), and whether it goes before strangers (an address known to the owner).
    std::string queue_key;
    bool urgent = false;
};

struct Handlers {
    std::function<Routing(const Request& head)> route;
    // On a worker, before a body is read: a refusal, or nothing to go on.
    std::function<std::optional<Response>(const Request& head)> check;
    std::function<Response(const Request& request)> handle;  // on a worker
    // The reply for what the layer refuses by itself: 400, 404, 408, 413, 431, 503.
    std::function<Response(int status)> refusal;
};

// The request parser exactly as every connection runs it, over bytes already in hand (the
// fuzz tool drives it): a whole request, or the status the layer would refuse it with (0:
// the connection would be closed without an answer, as for a request cut short).
struct ParsedRequest {
    bool whole = false;
    int refusal = 0;
    Request request;  // from 127.0.0.1
};
ParsedRequest parse_request(std::string_view bytes, const Limits& limits);

struct TlsFiles {
    std::string cert_path, key_path;  // both empty: plain HTTP
};

class Server {
public:
    // Binds and listens (throws when it cannot); `workers` serve the general lane, half as
    // many the log-in lane (one to four: each keeps a password check's memory).
    Server(const std::string& host, int port, const TlsFiles& tls, Limits limits, Handlers handlers,
           int workers);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const;
    void start();  // returns once connections are accepted
    void stop();   // closes every connection and waits for the threads; idempotent
    // Blocks until stop() (from another thread).
    void wait();

    struct Impl;  // the event loop and the workers, in http_server.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace server::http
