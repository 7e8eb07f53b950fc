#include "sessions.h"

#include <vector>

#include "crypto.h"

namespace server {

namespace {

// Log-in slowing: after this many failures in a row for one user name, each further attempt
// waits twice as long as the one before, up to the cap.
constexpr int FREE_FAILURES = 5;
constexpr int64_t MAX_LOCK_MS = 300 * 1000;
constexpr int64_t FAILURE_MEMORY_MS = 900 * 1000;

// The value of the first parameter of that name, or empty.
std::string param(const http::Request& req, const char* name) {
    for (const auto& [k, v] : req.params)
        if (k == name) return v;
    return {};
}

std::optional<std::string> bearer_token(const std::string& h) {
    const std::string prefix = "Bearer ";
    if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string token = trim(h.substr(prefix.size()));
    if (token.size() != 64) return std::nullopt;
    for (char ch : token)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
    return token;
}

}  // namespace

Sessions::Sessions(Storage& storage, const ServerOptions& options) : storage_(storage), options_(options) {
    Transaction tx(storage_, Transaction::Kind::Read);
    refresh_known_addresses(tx, now_milliseconds());
}

void Sessions::refresh_known_addresses(Transaction& tx, int64_t now_ms) {
    int64_t since = 0;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (now_ms < next_refresh_ms_) return;
        // A SQLite file has this one server: after the first look, every log-in it sees went
        // into the set already, with the log-in itself.
        if (loaded_once_ && !storage_.postgres()) return;
        next_refresh_ms_ = now_ms + 2000;
        since = known_since_s_;
    }
    // A minute's margin for clocks of instances that differ a little.
    auto st = tx.prepare("SELECT DISTINCT address FROM login_addresses WHERE last_success >= ?1");
    st.bind(1, since - 60);
    std::vector<std::string> found;
    while (st.step()) found.push_back(st.text(0));
    std::lock_guard<std::mutex> lock(m_);
    known_.insert(found.begin(), found.end());
    known_since_s_ = now_ms / 1000;
    loaded_once_ = true;
}

bool Sessions::known_address(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_);
    return known_.count(address) > 0;
}

std::optional<Session> Sessions::authenticate(Transaction& tx, const http::Request& req) {
    auto token = bearer_token(req.authorization);
    if (!token) return std::nullopt;
    auto st = tx.prepare(
        "SELECT u.id, u.role, u.brand_code, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.token_hash = ?1 AND s.expires_at > ?2");
    std::string hash = crypto::token_hash(*token);
    st.bind_blob(1, hash.data(), hash.size()).bind(2, now_seconds());
    if (!st.step()) return std::nullopt;
    return Session{st.integer(0), st.text(1), st.text(2), st.text(3)};
}

// After `free` failures, each further one doubles the wait, up to the cap.
int64_t Sessions::lock_wait(int64_t failures, int64_t free) const {
    int64_t shift = std::min<int64_t>(failures - free, 20);
    return std::min<int64_t>(options_.login_delay_ms << shift, MAX_LOCK_MS);
}

// `table` and `key_column` are constant texts of this program (account_failures/username,
// address_failures/address); the values are all bound.
void Sessions::count_budget_failure(Transaction& tx, const char* table, const char* key_column,
                                    const std::string& key, int64_t budget, int64_t now_ms) {
    const std::string t = table, k = key_column;
    auto forget = tx.prepare("DELETE FROM " + t + " WHERE window_start < ?1 - ?2 AND locked_until <= ?1");
    forget.bind(1, now_ms).bind(2, FAILURE_MEMORY_MS).run();
    auto st = tx.prepare("INSERT INTO " + t + " (" + k +
                         ", failures, window_start, locked_until) "
                         "VALUES (?1, 1, ?2, 0) ON CONFLICT (" +
                         k +
                         ") DO UPDATE SET "
                         "failures = CASE WHEN " +
                         t + ".window_start < ?2 - ?3 AND " + t + ".locked_until <= ?2 THEN 1 ELSE " + t +
                         ".failures + 1 END, window_start = CASE WHEN " + t + ".window_start < ?2 - ?3 AND " +
                         t + ".locked_until <= ?2 THEN ?2 ELSE " + t + ".window_start END");
    st.bind(1, key).bind(2, now_ms).bind(3, FAILURE_MEMORY_MS).run();
    auto f = tx.prepare("SELECT failures FROM " + t + " WHERE " + k + " = ?1");
    f.bind(1, key);
    int64_t failures = f.step() ? f.integer(0) : 1;
    if (failures < budget) return;
    auto u = tx.prepare("UPDATE " + t + " SET locked_until = ?2 WHERE " + k + " = ?1");
    u.bind(1, key).bind(2, now_ms + lock_wait(failures, budget)).run();
}

bool Sessions::budget_locked(Transaction& tx, const char* table, const char* key_column,
                             const std::string& key, int64_t now_ms) {
    auto st = tx.prepare(std::string("SELECT locked_until FROM ") + table + " WHERE " + key_column + " = ?1");
    st.bind(1, key);
    return st.step() && st.integer(0) > now_ms;
}

Reply Sessions::login(const http::Request& req) {
    std::string username = trim(param(req, "username"));
    std::string password = param(req, "password");
    if (username.empty() || password.empty()) return error_reply(400, "نام کاربری و رمز عبور را وارد کنید.");
    if (!valid_utf8(username) || !valid_utf8(password) || username.size() > 64 || password.size() > 1024)
        return error_reply(401, "نام کاربری یا رمز عبور نادرست است.");
    int64_t now = now_seconds();
    // The failure record counts in milliseconds, so that the shortest wait is a real one.
    int64_t now_ms = now_milliseconds();
    // Failures count per user name and per address they come from: a guesser elsewhere on
    // the network slows down only his own tries, never the desk that owns the name.
    const std::string& address = req.remote_address;
    // Failures over all addresses also count against the account's budget; past it only
    // the addresses the account has logged in from before go unslowed.
    std::optional<Session> user;
    std::string hash;
    bool known_address = false;
    {
        Transaction tx(storage_, Transaction::Kind::Read);
        refresh_known_addresses(tx, now_ms);
        auto lock =
            tx.prepare("SELECT locked_until FROM login_failures WHERE username = ?1 AND address = ?2");
        lock.bind(1, username).bind(2, address);
        if (lock.step() && lock.integer(0) > now_ms) return error_reply(429, MSG_SLOWED);
        auto st =
            tx.prepare("SELECT id, role, brand_code, username, password_hash FROM users WHERE username = ?1");
        st.bind(1, username);
        if (st.step()) {
            user = Session{st.integer(0), st.text(1), st.text(2), st.text(3)};
            hash = st.text(4);
            auto seen = tx.prepare("SELECT 1 FROM login_addresses WHERE user_id = ?1 AND address = ?2");
            seen.bind(1, user->user_id).bind(2, address);
            known_address = seen.step();
        }
        if (!known_address && (budget_locked(tx, "account_failures", "username", username, now_ms) ||
                               budget_locked(tx, "address_failures", "address", address, now_ms)))
            return error_reply(429, MSG_SLOWED);
    }
    // The hash check runs outside any transaction: it takes a noticeable fraction of a
    // second and must not hold up the desks' writes.
    if (options_.before_password_check) options_.before_password_check();
    bool ok = user ? crypto::verify_password(hash, password) : (crypto::burn_verify(password), false);
    Transaction tx(storage_, Transaction::Kind::Write);
    if (!ok) {
        // The failure is counted from when the check ended: a slow check on a busy server
        // must not use up the wait it earns.
        now_ms = now_milliseconds();
        // Records that no longer slow anyone down go, so made-up names cannot pile up.
        auto forget =
            tx.prepare("DELETE FROM login_failures WHERE last_failure < ?1 - ?2 AND locked_until <= ?1");
        forget.bind(1, now_ms).bind(2, FAILURE_MEMORY_MS).run();
        auto st = tx.prepare(
            "INSERT INTO login_failures (username, address, failures, last_failure, locked_until) "
            "VALUES (?1, ?4, 1, ?2, 0) "
            "ON CONFLICT (username, address) DO UPDATE SET "
            "failures = CASE WHEN login_failures.last_failure < ?2 - ?3 THEN 1 ELSE login_failures.failures "
            "+ 1 "
            "END, last_failure = ?2");
        st.bind(1, username).bind(2, now_ms).bind(3, FAILURE_MEMORY_MS).bind(4, address).run();
        auto f = tx.prepare("SELECT failures FROM login_failures WHERE username = ?1 AND address = ?2");
        f.bind(1, username).bind(2, address);
        int64_t failures = f.step() ? f.integer(0) : 1;
        if (failures >= FREE_FAILURES) {
            auto u = tx.prepare(
                "UPDATE login_failures SET locked_until = ?3 WHERE username = ?1 AND address = ?2");
            u.bind(1, username).bind(2, address).bind(3, now_ms + lock_wait(failures, FREE_FAILURES)).run();
        }
        // The desk's own mistakes at its own machine are its address's business alone.
        if (!known_address) {
            count_budget_failure(tx, "account_failures", "username", username,
                                 options_.account_failure_budget, now_ms);
            count_budget_failure(tx, "address_failures", "address", address, options_.address_failure_budget,
                                 now_ms);
        }
        tx.commit();
        return error_reply(401, "نام کاربری یا رمز عبور نادرست است.");
    }
    {
        auto st = tx.prepare("DELETE FROM login_failures WHERE username = ?1 AND address = ?2");
        st.bind(1, username).bind(2, address).run();
        auto old = tx.prepare("DELETE FROM sessions WHERE expires_at <= ?1");
        old.bind(1, now).run();
        auto seen = tx.prepare(
            "INSERT INTO login_addresses (user_id, address, last_success) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (user_id, address) DO UPDATE SET last_success = excluded.last_success");
        seen.bind(1, user->user_id).bind(2, address).bind(3, now).run();
        std::lock_guard<std::mutex> lock(m_);
        known_.insert(address);
    }
    std::string token = crypto::new_token();
    std::string token_hash = crypto::token_hash(token);
    auto st = tx.prepare(
        "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind_blob(1, token_hash.data(), token_hash.size())
        .bind(2, user->user_id)
        .bind(3, now)
        .bind(4, now + int64_t(options_.session_hours) * 3600)
        .run();
    tx.commit();
    Json r;
    r["status"] = "ok";
    r["message"] = "ورود موفق";
    r["user_id"] = user->user_id;
    r["role"] = user->role;
    r["brand_code"] = user->brand;
    r["username"] = user->username;
    r["token"] = token;
    return json_reply(r);
}

}  // namespace server
