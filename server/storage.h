#pragma once
// The backend's one SQLite file: connections, prepared statements, transactions, the schema.
// Every statement is prepared and every outside value is bound; SQL text is only ever built
// from the constant fragments in this program.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

// A failure of the database itself (not of the request). `busy` marks a lock wait that ran out.
class DbError : public std::runtime_error {
public:
    DbError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    bool busy() const { return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED; }

private:
    int code_;
};

class Connection;

// One prepared statement, reset and cleared when the Stmt goes out of scope.
class Stmt {
public:
    Stmt(Connection& conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int index, std::nullptr_t);
    Stmt& bind(int index, int64_t value);
    Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Stmt& bind(int index, std::string_view text);
    Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Stmt& bind_blob(int index, const void* data, size_t size);
    Stmt& bind(int index, const std::optional<int64_t>& value);
    Stmt& bind(int index, const std::optional<std::string>& value);

    // Steps once: true when a row is ready, false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    int columns() const { return sqlite3_column_count(stmt_); }
    const char* column_name(int i) const { return sqlite3_column_name(stmt_, i); }
    bool is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    int type(int i) const { return sqlite3_column_type(stmt_, i); }
    int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::string text(int i) const;
    std::string blob(int i) const;

private:
    Connection& conn_;
    sqlite3_stmt* stmt_;
};

// One open connection with its cache of prepared statements. Not shared between threads.
class Connection {
public:
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A prepared statement for constant SQL text; prepared once per connection and reused.
    Stmt prepare(const std::string& sql);
    // Runs constant SQL without parameters (schema scripts, transaction control).
    void exec(const char* sql);
    int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }
    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(const char* what, int code) const;

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class Storage;

// A connection borrowed from the pool with one transaction open on it. Commit() makes the
// writes durable; leaving the scope without Commit() rolls everything back, so a request that
// fails half-way writes nothing.
class Transaction {
public:
    enum class Kind { Read, Write };
    Transaction(Storage& storage, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Connection& conn() { return *conn_; }
    Stmt prepare(const std::string& sql) { return conn_->prepare(sql); }
    void commit();

private:
    Storage& storage_;
    std::unique_ptr<Connection> conn_;
    std::unique_lock<std::mutex> write_lock_;
    bool open_ = false;
};

// The database file: opens it, brings its schema up to date, and lends out connections.
class Storage {
public:
    // Opens (creating when missing) and migrates the file; throws DbError on failure.
    explicit Storage(std::string path);
    ~Storage();

    const std::string& path() const { return path_; }
    // Makes the database file and its -wal and -shm companions readable by their owner only
    // (they hold password hashes and customers' details). Files that do not exist are skipped.
    static void restrict_to_owner(const std::string& path);
    int schema_version() const;
    static int current_schema_version();

private:
    friend class Transaction;
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> conn);
    void migrate();

    std::string path_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    // One writer at a time inside this process: writers queue here instead of spinning in
    // SQLite's busy handler. Other processes (the administration commands) still meet the
    // busy time-out.
    std::mutex write_mutex_;
};

}  // namespace server
