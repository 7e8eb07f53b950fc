#pragma once
// The dealership backend: the endpoint files under /api/, served over HTTP or HTTPS from one
// SQLite file. Identity comes only from the session token of the log-in; the user, role and
// brand that a request names about itself are never believed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http_server.h"

namespace server {

struct ServerOptions {
    std::string db_path;
    std::string host = "127.0.0.1";
    int port = 0;           // 0: any free port (see Backend::port())
    std::string cert_path;  // both set: HTTPS
    std::string key_path;
    std::string secret_key_path;  // key file for the robot passwords; empty: db_path + ".key"
    // Deadlines of a connection: the whole head of its first request, the wait between
    // requests, a body (and a reply).
    int64_t head_timeout_ms = 10000;
    int64_t idle_timeout_ms = 5000;
    int64_t body_timeout_ms = 30000;
    size_t max_connections = 10000;
    size_t max_per_address = 128;
    std::vector<std::string> trusted_proxies;  // load balancers in front (see http::Limits)
    int session_hours = 12;                    // a session lasts one working day
    size_t max_body = 1024 * 1024;
    // After five failed log-ins in a row for one user name, the next attempt waits this long,
    // each further failure twice as long (up to five minutes).
    int64_t login_delay_ms = 1000;
    // Failures one account may take over a quarter of an hour from all addresses together;
    // past it, failed log-ins for that account wait the same way, except from the addresses
    // the account has logged in from before.
    int account_failure_budget = 20;
    // Failures one address may take over a quarter of an hour for all user names together;
    // past it, failed log-ins from there wait the same way, except for the accounts that have
    // logged in from that address before.
    int address_failure_budget = 10;
    // Tests only: runs on the worker right before each password check (an unknown name's
    // stand-in check too), so that a test can hold the checks and count those running at once.
    std::function<void()> before_password_check;
};

class Storage;

// Stores receptions from a JSON array of reception records (with optional "statements") as if
// the desk user `username` had saved each one: the same checks, the same heram numbering,
// under that user's brand. All or nothing; returns the count. Throws on refusal.
int import_receptions(Storage& storage, const std::string& json_text, const std::string& username);

class Backend {
public:
    // Opens and migrates the database and binds the listening socket; throws on failure.
    explicit Backend(ServerOptions options);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    int port() const;
    // Serves until stop(); returns false when the server could not run.
    bool run();
    // Serves on a thread of its own (for tests and embedding); returns once it accepts.
    void start();
    void stop();
    // One request as a connection hands it over, from routing and the session check to the
    // reply, without a socket (the fuzz tool drives the endpoints through it).
    http::Response serve_one(const http::Request& request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
