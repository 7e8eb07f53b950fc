#pragma once
// A real HTTP server on 127.0.0.1 for tests: canned replies per path, and a record of every
// request it received. It runs on its own thread and stops when destroyed.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QString>

namespace testing_support {

struct CannedReply {
    int status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
    int delay_ms = 0;            // wait before answering
    bool hang = false;           // accept, read the request, and never answer (until shutdown)
    // Send the body in this many chunked pieces, each after a pause of piece_gap_ms (the
    // headers go at once): a reply that keeps arriving slowly. 0 = the body in one go.
    int pieces = 0;
    int piece_gap_ms = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers

    static CannedReply json(const std::string& body, int status = 200) {
        CannedReply r;
        r.body = body;
        r.status = status;
        return r;
    }
};

struct RecordedRequest {
    std::string method;
    std::string path;                                          // without the query
    std::string target;                                        // path and raw query as sent
    std::vector<std::pair<std::string, std::string>> query;    // decoded, in the order sent
    std::multimap<std::string, std::string> headers;           // names as httplib keeps them
    std::string body;
    int remote_port = 0;  // the client's end of the connection: the same port, the same connection

    std::string header(const std::string& name) const;  // case-insensitive; "" when absent
    bool has_header(const std::string& name) const;
    // Decoded form body entries (application/x-www-form-urlencoded), in order.
    std::vector<std::pair<std::string, std::string>> form() const;
};

class FakeServer {
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + prefix, e.g. base_url("/api").
    QString base_url(const std::string& prefix = "/api") const;

    // Reply for a path (exact match, without the query). Unknown paths get 404 "{}".
    void set_reply(const std::string& path, const CannedReply& reply);
    void set_handler(const std::string& path, std::function<CannedReply(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    size_t request_count() const;
    RecordedRequest last_request() const;  // an empty record when none came
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// Decodes application/x-www-form-urlencoded text ("a=1&b=%D8%B3").
std::vector<std::pair<std::string, std::string>> decode_form(const std::string& text);

}  // namespace testing_support
