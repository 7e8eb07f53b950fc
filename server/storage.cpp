#include "storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace server {

bool is_postgres_uri(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string printable_db(const std::string& db) {
    if (!is_postgres_uri(db)) return db;
    // postgresql://USER:PASSWORD@HOST...: the password goes.
    const size_t from = db.find("://") + 3;
    const size_t at = db.find('@', from);
    const size_t colon = db.find(':', from);
    std::string out = db;
    if (at != std::string::npos && colon != std::string::npos && colon < at)
        out = db.substr(0, colon) + ":***" + db.substr(at);
    // And so does one given as a parameter.
    const size_t p = out.find("password=");
    if (p != std::string::npos) {
        const size_t end = out.find('&', p);
        out = out.substr(0, p) + "password=***" + (end == std::string::npos ? "" : out.substr(end));
    }
    return out;
}

// ---- Transaction ----

Transaction::Transaction(Storage& storage, Kind kind) : storage_(storage) {
    if (kind == Kind::Write && !storage_.postgres_)
        write_lock_ = std::unique_lock<std::mutex>(storage_.write_mutex_);
    // A pooled connection cut while it waited (the database server restarted) is made again by
    // the connection itself, on the first statement.
    conn_ = storage_.acquire();
    conn_->begin(kind == Kind::Write ? Connection::Begin::Write : Connection::Begin::Read);
    open_ = true;
}

Transaction::~Transaction() {
    // A failed ROLLBACK leaves the connection in an unknown state: drop it instead of lending it
    // out again.
    if (open_ && !conn_->rollback()) conn_.reset();
    if (conn_) storage_.release(std::move(conn_));
}

void Transaction::commit() {
    conn_->commit();
    open_ = false;
}

namespace {

// Brings the schema of `db` up to date inside the transaction open on `conn` (the caller
// commits); throws DbError, having changed nothing, when the database has a newer schema than
// this server knows.
void migrate(Connection& conn, const Schema& schema, const std::string& db) {
    if (schema.take_turn) schema.take_turn(conn);
    const int newest = static_cast<int>(schema.scripts.size());
    const int version = schema.version(conn);
    if (version > newest) {
        throw DbError("database " + printable_db(db) + " has schema version " + std::to_string(version) +
                      ", newer than this server knows (" + std::to_string(newest) + ")");
    }
    if (version == newest) return;
    if (schema.prepare) schema.prepare(conn, version);
    for (int v = version; v < newest; ++v) conn.exec(schema.scripts[static_cast<size_t>(v)]);
    schema.record(conn, newest);
}

}  // namespace

// ---- Storage ----

Storage::Storage(std::string db) : path_(std::move(db)), postgres_(is_postgres_uri(path_)) {
    if (!postgres_) {
        // A new database file is made owner-only before SQLite opens it; SQLite gives the -wal
        // and -shm files it creates the database file's mode.
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    Transaction tx(*this, Transaction::Kind::Write);
    migrate(tx.conn(), schema(), path_);
    tx.commit();
}

void Storage::restrict_to_owner(const std::string& path) {
    if (is_postgres_uri(path)) return;
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if ((st.st_mode & 0077) != 0 && ::chmod(file.c_str(), st.st_mode & 0700) != 0)
            throw DbError("cannot make " + file + " owner-only: " + std::strerror(errno));
    }
}

Storage::~Storage() = default;

int Storage::current_schema_version() { return static_cast<int>(sqlite_schema().scripts.size()); }

const Schema& Storage::schema() const { return postgres_ ? postgres_schema() : sqlite_schema(); }

std::unique_ptr<Connection> Storage::connect() const {
    return postgres_ ? open_postgres(path_) : open_sqlite(path_);
}

std::unique_ptr<Connection> Storage::acquire() {
    {
        std::lock_guard<std::mutex> lock(pool_mutex_);
        if (!idle_.empty()) {
            auto conn = std::move(idle_.back());
            idle_.pop_back();
            return conn;
        }
    }
    return connect();
}

void Storage::release(std::unique_ptr<Connection> conn) {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    idle_.push_back(std::move(conn));
}

int Storage::schema_version() const {
    auto conn = connect();
    return schema().version(*conn);
}

}  // namespace server
