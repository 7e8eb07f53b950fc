#pragma once
// Log-in and sessions: the password check with its slowing of guessers, the session tokens
// it hands out, and who a request's token says it comes from.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "endpoint.h"
#include "http_server.h"

namespace server {

class Sessions {
public:
    Sessions(Storage& storage, const ServerOptions& options);

    // The session a request's bearer token names, when it is a live one.
    std::optional<Session> authenticate(Transaction& tx, const http::Request& req);
    // The log-in endpoint: checks the password and opens a session.
    Reply login(const http::Request& req);
    // On the event loop, without the database: whether some account has logged in from
    // `address` before (its log-ins go ahead of strangers').
    bool known_address(const std::string& address);

private:
    int64_t lock_wait(int64_t failures, int64_t free) const;
    // Counts a failure against a budget over a window (per account, per address); past the
    // budget the key is locked for a doubling wait.
    void count_budget_failure(Transaction& tx, const char* table, const char* key_column,
                              const std::string& key, int64_t budget, int64_t now_ms);
    // Whether a budget's key is locked now.
    bool budget_locked(Transaction& tx, const char* table, const char* key_column, const std::string& key,
                       int64_t now_ms);

    // Brings in the addresses other instances on the database have seen log in since the last
    // look (every couple of seconds at most; on SQLite only the first look, at the start).
    void refresh_known_addresses(Transaction& tx, int64_t now_ms);

    Storage& storage_;
    const ServerOptions& options_;
    std::mutex m_;
    // Addresses of successful log-ins, a copy of the database's for the event loop: it only
    // decides whose log-in is checked first.
    std::unordered_set<std::string> known_;
    int64_t known_since_s_ = 0;
    int64_t next_refresh_ms_ = 0;
    bool loaded_once_ = false;
};

}  // namespace server
