#include "storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace server {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// Schema scripts, one per version; version N is reached by running scripts[N-1]. A released
// script is never edited: a change of the schema is a new script at the end.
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
};

constexpr int SCHEMA_VERSION = static_cast<int>(sizeof(MIGRATIONS) / sizeof(MIGRATIONS[0]));

}  // namespace

// ---- Stmt ----

Stmt::~Stmt() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Stmt& Stmt::bind(int index, std::nullptr_t) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) conn_.fail("bind", rc);
    return *this;
}

Stmt& Stmt::bind(int index, int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) conn_.fail("bind", rc);
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) conn_.fail("bind", rc);
    return *this;
}

Stmt& Stmt::bind_blob(int index, const void* data, size_t size) {
    int rc = sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) conn_.fail("bind", rc);
    return *this;
}

Stmt& Stmt::bind(int index, const std::optional<int64_t>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    conn_.fail("step", rc);
}

void Stmt::run() {
    while (step()) {
    }
}

std::string Stmt::text(int i) const {
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::string Stmt::blob(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    if (!p) return {};
    return std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

// ---- Connection ----

Connection::Connection(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open database " + path + ": " + msg, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    exec("PRAGMA journal_mode = WAL");
    // FULL: a write the desk was told is saved survives a power cut too, not only a crash.
    exec("PRAGMA synchronous = FULL");
    exec("PRAGMA foreign_keys = ON");
}

Connection::~Connection() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Connection::fail(const char* what, int code) const {
    throw DbError(std::string("database ") + what + ": " + sqlite3_errmsg(db_), code);
}

Stmt Connection::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) fail("prepare", rc);
        it = cache_.emplace(sql, stmt).first;
    }
    return Stmt(*this, it->second);
}

void Connection::exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(std::string("database: ") + msg, rc);
    }
}

// ---- Transaction ----

Transaction::Transaction(Storage& storage, Kind kind) : storage_(storage) {
    if (kind == Kind::Write) write_lock_ = std::unique_lock<std::mutex>(storage_.write_mutex_);
    conn_ = storage_.acquire();
    try {
        conn_->exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    } catch (...) {
        storage_.release(std::move(conn_));
        throw;
    }
    open_ = true;
}

Transaction::~Transaction() {
    if (open_) {
        // A failed ROLLBACK leaves the connection in an unknown state: drop it instead of
        // lending it out again.
        if (sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) conn_.reset();
    }
    if (conn_) storage_.release(std::move(conn_));
}

void Transaction::commit() {
    conn_->exec("COMMIT");
    open_ = false;
}

// ---- Storage ----

Storage::Storage(std::string path) : path_(std::move(path)) {
    // A new database file is made owner-only before SQLite opens it; SQLite gives the -wal and
    // -shm files it creates the database file's mode.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    migrate();
}

void Storage::restrict_to_owner(const std::string& path) {
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if ((st.st_mode & 0077) != 0 && ::chmod(file.c_str(), st.st_mode & 0700) != 0)
            throw DbError("cannot make " + file + " owner-only: " + std::strerror(errno), SQLITE_PERM);
    }
}

Storage::~Storage() = default;

int Storage::current_schema_version() { return SCHEMA_VERSION; }

std::unique_ptr<Connection> Storage::acquire() {
    {
        std::lock_guard<std::mutex> lock(pool_mutex_);
        if (!idle_.empty()) {
            auto conn = std::move(idle_.back());
            idle_.pop_back();
            return conn;
        }
    }
    return std::make_unique<Connection>(path_);
}

void Storage::release(std::unique_ptr<Connection> conn) {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    idle_.push_back(std::move(conn));
}

int Storage::schema_version() const {
    Connection conn(path_);
    auto stmt = conn.prepare("PRAGMA user_version");
    return stmt.step() ? static_cast<int>(stmt.integer(0)) : 0;
}

void Storage::migrate() {
    Transaction tx(*this, Transaction::Kind::Write);
    int version = 0;
    {
        auto stmt = tx.prepare("PRAGMA user_version");
        if (stmt.step()) version = static_cast<int>(stmt.integer(0));
    }
    if (version > SCHEMA_VERSION) {
        throw DbError("database " + path_ + " has schema version " + std::to_string(version) +
                          ", newer than this server knows (" + std::to_string(SCHEMA_VERSION) + ")",
                      SQLITE_ERROR);
    }
    if (version == SCHEMA_VERSION) return;
    for (int v = version; v < SCHEMA_VERSION; ++v) tx.conn().exec(MIGRATIONS[v]);
    // user_version takes no bound parameter; the number is our own constant.
    tx.conn().exec(("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)).c_str());
    tx.commit();
}

}  // namespace server
