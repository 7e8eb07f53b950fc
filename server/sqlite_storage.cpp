// The SQLite implementation of the storage interface: one file, WAL, one writer at a time.
#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "storage.h"

namespace server {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

bool busy_code(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

[[noreturn]] void fail(sqlite3* db, const char* what, int code) {
    throw DbError(std::string("database ") + what + ": " + sqlite3_errmsg(db), busy_code(code));
}

// Schema scripts, one per version (see Schema).
const char* const MIGRATIONS[] = {
    // 1: users, sessions, receptions with statements, free customers with statements, robot accounts.
    R"sql(
CREATE TABLE users (
    id            INTEGER PRIMARY KEY,
    username      TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    role          TEXT NOT NULL CHECK (role IN ('operator', 'admin')),
    brand_code    TEXT NOT NULL,
    created_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))
);
CREATE TABLE sessions (
    token_hash BLOB PRIMARY KEY,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_expiry ON sessions(expires_at);
-- Times of login_failures are milliseconds since 1970; those of sessions are seconds.
CREATE TABLE login_failures (
    username     TEXT PRIMARY KEY COLLATE NOCASE,
    failures     INTEGER NOT NULL,
    last_failure INTEGER NOT NULL,
    locked_until INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE receptions (
    id               INTEGER PRIMARY KEY,
    brand_code       TEXT NOT NULL,
    user_id          INTEGER REFERENCES users(id) ON DELETE SET NULL,
    heram_number     INTEGER,
    vin              TEXT NOT NULL,
    customer_name    TEXT NOT NULL,
    mobile           TEXT,
    fuel_level       INTEGER,
    wheel_condition  INTEGER,
    service_type     TEXT,
    car_type         TEXT,
    delivery_date    TEXT,
    delivery_time    TEXT,
    estimated_price  INTEGER,
    appointment_type TEXT,
    repair_type      TEXT,
    gender           TEXT,
    education        TEXT,
    age_range        TEXT,
    description      TEXT,
    car_kilometer    INTEGER,
    car_defects      TEXT NOT NULL DEFAULT '[]',
    belt             INTEGER NOT NULL DEFAULT 0,
    airbag           INTEGER NOT NULL DEFAULT 0,
    service          INTEGER NOT NULL DEFAULT 0,
    handbrake        INTEGER NOT NULL DEFAULT 0,
    abs              INTEGER NOT NULL DEFAULT 0,
    tpms             INTEGER NOT NULL DEFAULT 0,
    brake_pad        INTEGER NOT NULL DEFAULT 0,
    battery          INTEGER NOT NULL DEFAULT 0,
    engine_oil       INTEGER NOT NULL DEFAULT 0,
    check_engine     INTEGER NOT NULL DEFAULT 0,
    temperature      INTEGER NOT NULL DEFAULT 0,
    gearbox          INTEGER NOT NULL DEFAULT 0,
    portal_status    TEXT NOT NULL DEFAULT 'pending' CHECK (portal_status IN ('pending', 'success', 'failed')),
    tracking_code    TEXT,
    error_message    TEXT,
    created_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')),
    updated_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))
);
CREATE INDEX receptions_brand_id ON receptions(brand_code, id);
CREATE INDEX receptions_brand_heram ON receptions(brand_code, heram_number);
CREATE TABLE reception_statements (
    id                 INTEGER PRIMARY KEY,
    reception_id       INTEGER NOT NULL REFERENCES receptions(id) ON DELETE CASCADE,
    customer_statement TEXT,
    expert_comment     TEXT,
    user_id            INTEGER REFERENCES users(id) ON DELETE SET NULL,
    created_at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))
);
CREATE INDEX reception_statements_reception ON reception_statements(reception_id, id);
CREATE TABLE free_customers (
    id         INTEGER PRIMARY KEY,
    brand_code TEXT NOT NULL,
    data       TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))
);
CREATE INDEX free_customers_brand ON free_customers(brand_code, id);
CREATE TABLE free_customer_statements (
    id                 INTEGER PRIMARY KEY,
    free_customer_id   INTEGER NOT NULL REFERENCES free_customers(id) ON DELETE CASCADE,
    customer_statement TEXT,
    expert_comment     TEXT,
    user_id            INTEGER REFERENCES users(id) ON DELETE SET NULL,
    created_at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))
);
CREATE INDEX free_customer_statements_customer ON free_customer_statements(free_customer_id, id);
CREATE TABLE robot_accounts (
    brand_code    TEXT PRIMARY KEY,
    site_username TEXT NOT NULL,
    site_password BLOB NOT NULL,
    updated_at    TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))
) WITHOUT ROWID;
)sql",
    // 2: log-in failures are counted per user name and per address the attempts come from, so
    // that someone guessing at one desk's name from another machine slows only himself down
    // and never locks the desk out. The old counts are dropped: they only ever slow a log-in.
    R"sql(
DROP TABLE login_failures;
CREATE TABLE login_failures (
    username     TEXT NOT NULL COLLATE NOCASE,
    address      TEXT NOT NULL,
    failures     INTEGER NOT NULL,
    last_failure INTEGER NOT NULL,
    locked_until INTEGER NOT NULL,
    PRIMARY KEY (username, address)
) WITHOUT ROWID;
CREATE INDEX login_failures_last ON login_failures(last_failure);
)sql",
    // 3: a budget of failures per account over all addresses, so guessing spread over many
    // machines is slowed too; and the addresses each account has logged in from, which that
    // slowing spares so a flood cannot lock the desks out.
    R"sql(
CREATE TABLE account_failures (
    username     TEXT PRIMARY KEY COLLATE NOCASE,
    failures     INTEGER NOT NULL,
    window_start INTEGER NOT NULL,
    locked_until INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX account_failures_window ON account_failures(window_start);
CREATE TABLE login_addresses (
    user_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    address      TEXT NOT NULL,
    last_success INTEGER NOT NULL,
    PRIMARY KEY (user_id, address)
) WITHOUT ROWID;
)sql",
    // 4: a budget of failures per address over all user names, so one machine trying many
    // names once each (password spraying) is slowed too.
    R"sql(
CREATE TABLE IF NOT EXISTS address_failures (
    address      TEXT PRIMARY KEY,
    failures     INTEGER NOT NULL,
    window_start INTEGER NOT NULL,
    locked_until INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS address_failures_window ON address_failures(window_start);
)sql",
    // 5: the key a desk gives each new reception when its form opens; a save that repeats a
    // key within the brand is answered with the reception stored under it the first time, so
    // a reply lost on the way (or a car sent again from the desk's queue) is never a second car.
    R"sql(
ALTER TABLE receptions ADD COLUMN client_key TEXT;
CREATE UNIQUE INDEX receptions_client_key ON receptions(brand_code, client_key) WHERE client_key IS NOT NULL;
)sql",
    // 6: the robot's uncertain endings (the final submit was posted, the portal's answer
    // unread) are kept apart from its failures, and free-customer files keep their portal
    // outcome as receptions do.
    R"sql(
ALTER TABLE receptions ADD COLUMN portal_uncertain INTEGER NOT NULL DEFAULT 0;
ALTER TABLE free_customers ADD COLUMN portal_status TEXT NOT NULL DEFAULT 'pending';
ALTER TABLE free_customers ADD COLUMN portal_uncertain INTEGER NOT NULL DEFAULT 0;
ALTER TABLE free_customers ADD COLUMN tracking_code TEXT;
ALTER TABLE free_customers ADD COLUMN error_message TEXT;
)sql",
    // 7: the customer's signature captured at the desk (strokes, the drawing's form).
    R"sql(
ALTER TABLE receptions ADD COLUMN customer_signature TEXT NOT NULL DEFAULT '[]';
)sql",
    // 8: a fingerprint of the key file the robot passwords are sealed with, so that a server
    // started with another key file refuses to start instead of failing on every robot run.
    R"sql(
CREATE TABLE IF NOT EXISTS key_check (
    id          INTEGER PRIMARY KEY CHECK (id = 1),
    fingerprint BLOB NOT NULL
);
)sql",
    // 9: the two look-ups that read these tables by a column outside their key: a user's
    // sessions (ended when the password changes, and by the cascade when the user goes) and
    // the addresses of recent successful log-ins (read every few seconds). PostgreSQL's schema
    // has had them from its start.
    R"sql(
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE INDEX IF NOT EXISTS login_addresses_success ON login_addresses(last_success);
)sql",
};

class SqliteStatement final : public Statement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    void bind_null(int index) override { check(sqlite3_bind_null(stmt_, index)); }
    void bind_int(int index, int64_t value) override { check(sqlite3_bind_int64(stmt_, index, value)); }
    void bind_text(int index, std::string_view text) override {
        check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bind_blob(int index, const void* data, size_t size) override {
        check(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
    }
    bool step() override {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step", rc);
    }
    int columns() const override { return sqlite3_column_count(stmt_); }
    const char* column_name(int i) const override { return sqlite3_column_name(stmt_, i); }
    ColumnType type(int i) const override {
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_NULL:
                return ColumnType::Null;
            case SQLITE_INTEGER:
                return ColumnType::Integer;
            case SQLITE_BLOB:
                return ColumnType::Blob;
            default:
                return ColumnType::Text;
        }
    }
    int64_t integer(int i) const override { return sqlite3_column_int64(stmt_, i); }
    std::string text(int i) const override {
        const unsigned char* p = sqlite3_column_text(stmt_, i);
        if (!p) return {};
        return std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
    }
    std::string blob(int i) const override {
        const void* p = sqlite3_column_blob(stmt_, i);
        if (!p) return {};
        return std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
    }
    void reset() override {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "bind", rc);
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw DbError("cannot open database " + path + ": " + msg);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
        exec("PRAGMA journal_mode = WAL");
        // FULL: a write the desk was told is saved survives a power cut too, not only a crash.
        exec("PRAGMA synchronous = FULL");
        exec("PRAGMA foreign_keys = ON");
    }
    ~SqliteConnection() override {
        cache_.clear();
        sqlite3_close(db_);
    }

    Stmt prepare(const std::string& sql) override {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK) fail(db_, "prepare", rc);
            it = cache_.emplace(sql, std::make_unique<SqliteStatement>(db_, stmt)).first;
        }
        return Stmt(*it->second);
    }

    void exec(const char* sql) override {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            throw DbError(std::string("database: ") + msg, busy_code(rc));
        }
    }

    void begin(Begin kind) override { exec(kind == Begin::Write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() override { exec("COMMIT"); }

    bool rollback() noexcept override {
        return sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // A transaction that writes holds the whole file already.
    void hold(std::string_view, std::string_view) override {}

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> cache_;
};

int user_version(Connection& conn) {
    auto stmt = conn.prepare("PRAGMA user_version");
    return stmt.step() ? static_cast<int>(stmt.integer(0)) : 0;
}

void set_user_version(Connection& conn, int version) {
    // user_version takes no bound parameter; the number is our own constant.
    conn.exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
}

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path) {
    return std::make_unique<SqliteConnection>(path);
}

// The transaction that migrates is BEGIN IMMEDIATE: it holds the file's one write lock already.
const Schema& sqlite_schema() {
    static const Schema schema{MIGRATIONS, user_version, nullptr, nullptr, set_user_version};
    return schema;
}

}  // namespace server
