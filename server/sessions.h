#pragma once
// Log-in and sessions: the password check with its slowing of guessers, the session tokens
// it hands out, and who a request's token says it comes from.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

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
    // On the event loop, from the head alone: a log-in from `address` may go ahead (the
    // returned slot is held until its reply is sent) or is refused for now (null).
    std::shared_ptr<void> admit(const std::string& address);

private:
    int64_t lock_wait(int64_t failures, int64_t free) const;
    void count_account_failure(Transaction& tx, const std::string& username, int64_t now_ms);

    Storage& storage_;
    const ServerOptions& options_;
    std::mutex m_;
    std::unordered_map<std::string, int> in_flight_;  // log-ins being checked, per address
};

}  // namespace server
