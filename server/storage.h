#pragma once
// The backend's database: a SQLite file (one dealership, the default) or a PostgreSQL database
// (a dealership group, several server instances on one data set). Both sit behind one small
// interface: connections, prepared statements, transactions, the schema. Every statement is
// prepared and every outside value is bound; SQL text is only ever built from the constant
// fragments in this program.
//
// The SQL the endpoints write is SQLite's, with numbered parameters (?1); the PostgreSQL
// connection reads it with the few differences between the two spelled out in one place
// (pg_storage.cpp).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A failure of the database itself (not of the request). `busy` marks a wait that ran out or a
// database that cannot be reached just now: the desk is told to try again shortly.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& what, bool busy = false) : std::runtime_error(what), busy_(busy) {}
    bool busy() const { return busy_; }

private:
    bool busy_;
};

enum class ColumnType { Null, Integer, Text, Blob };

// One statement as a connection keeps it prepared: bound, stepped through, reset.
class Statement {
public:
    virtual ~Statement() = default;
    virtual void bind_null(int index) = 0;
    virtual void bind_int(int index, int64_t value) = 0;
    virtual void bind_text(int index, std::string_view text) = 0;
    virtual void bind_blob(int index, const void* data, size_t size) = 0;
    // Steps once: true when a row is ready, false when done.
    virtual bool step() = 0;
    virtual int columns() const = 0;
    virtual const char* column_name(int i) const = 0;
    virtual ColumnType type(int i) const = 0;
    virtual int64_t integer(int i) const = 0;
    virtual std::string text(int i) const = 0;
    virtual std::string blob(int i) const = 0;
    // Forgets the bound values and the rows, ready for the next use.
    virtual void reset() = 0;
};

// One prepared statement, reset and cleared when the Stmt goes out of scope.
class Stmt {
public:
    explicit Stmt(Statement& statement) : s_(statement) {}
    ~Stmt() { s_.reset(); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int index, std::nullptr_t) { return s_.bind_null(index), *this; }
    Stmt& bind(int index, int64_t value) { return s_.bind_int(index, value), *this; }
    Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Stmt& bind(int index, std::string_view text) { return s_.bind_text(index, text), *this; }
    Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Stmt& bind_blob(int index, const void* data, size_t size) {
        return s_.bind_blob(index, data, size), *this;
    }
    Stmt& bind(int index, const std::optional<int64_t>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    Stmt& bind(int index, const std::optional<std::string>& value) {
        return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
    }

    bool step() { return s_.step(); }
    // Runs a statement that returns no rows.
    void run() {
        while (step()) {
        }
    }
    // Runs an INSERT ... RETURNING id: the new row's id.
    int64_t insert_id() {
        if (!step()) throw DbError("database: the new row has no id");
        const int64_t id = integer(0);
        run();
        return id;
    }

    int columns() const { return s_.columns(); }
    const char* column_name(int i) const { return s_.column_name(i); }
    ColumnType type(int i) const { return s_.type(i); }
    bool is_null(int i) const { return type(i) == ColumnType::Null; }
    int64_t integer(int i) const { return s_.integer(i); }
    std::string text(int i) const { return s_.text(i); }
    std::string blob(int i) const { return s_.blob(i); }

private:
    Statement& s_;
};

// One open connection with its cache of prepared statements. Not shared between threads.
class Connection {
public:
    enum class Begin { Read, Write };
    virtual ~Connection() = default;

    // A prepared statement for constant SQL text; prepared once per connection and reused.
    virtual Stmt prepare(const std::string& sql) = 0;
    // Runs constant SQL without parameters (schema scripts, transaction control).
    virtual void exec(const char* sql) = 0;
    // Opens the transaction. A connection that was cut while it waited in the pool is made
    // again by the first statement after begin(), for readers and writers alike.
    virtual void begin(Begin kind) = 0;
    virtual void commit() = 0;
    // False when the connection can no longer be trusted (it is then not lent out again).
    virtual bool rollback() noexcept = 0;
    // Holds `key` of `space` for the rest of the transaction: another transaction asking for the
    // same waits until this one ends. SQLite's transactions that write are one at a time
    // already; on PostgreSQL this is a transaction-scoped advisory lock.
    virtual void hold(std::string_view space, std::string_view key) = 0;
};

class Storage;
struct Schema;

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
    void hold(std::string_view space, std::string_view key) { conn_->hold(space, key); }
    void commit();

private:
    Storage& storage_;
    std::unique_ptr<Connection> conn_;
    std::unique_lock<std::mutex> write_lock_;
    bool open_ = false;
};

// True for a libpq URI (postgresql://USER@HOST:PORT/DBNAME[?sslmode=...]); anything else names a
// SQLite file.
bool is_postgres_uri(const std::string& db);
// The database as it may be printed: a URI without the password it may carry.
std::string printable_db(const std::string& db);

// The database: opens it, brings its schema up to date, and lends out connections.
class Storage {
public:
    // Opens (creating a SQLite file when missing) and migrates; throws DbError on failure.
    explicit Storage(std::string db);
    ~Storage();

    const std::string& path() const { return path_; }
    bool postgres() const { return postgres_; }
    // Makes the database file and its -wal and -shm companions readable by their owner only
    // (they hold password hashes and customers' details). Files that do not exist are skipped,
    // and so is a PostgreSQL database.
    static void restrict_to_owner(const std::string& path);
    int schema_version() const;
    // The schema version this server brings a SQLite file to.
    static int current_schema_version();

private:
    friend class Transaction;
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> conn);
    std::unique_ptr<Connection> connect() const;
    const Schema& schema() const;

    std::string path_;
    bool postgres_ = false;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    // SQLite: one writer at a time inside this process: writers queue here instead of spinning
    // in SQLite's busy handler. Other processes (the administration commands) still meet the
    // busy time-out. PostgreSQL takes writers side by side.
    std::mutex write_mutex_;
};

// ---- The two implementations (sqlite_storage.cpp, pg_storage.cpp) ----

// How one kind of database keeps its schema. Version N is reached by running scripts[N-1]; a
// released script is never edited: a change of the schema is a new script at the end.
struct Schema {
    std::span<const char* const> scripts;
    // The version the database is at; 0 when it has no schema yet.
    int (*version)(Connection& conn);
    // Run first in the migration's transaction, before the version is read: PostgreSQL's
    // instances starting together take turns here. May be none.
    void (*take_turn)(Connection& conn);
    // Run before the first script of an upgrade from version `from`. May be none.
    void (*prepare)(Connection& conn, int from);
    // Records `version` as the one reached.
    void (*record)(Connection& conn, int version);
};

std::unique_ptr<Connection> open_sqlite(const std::string& path);
const Schema& sqlite_schema();

std::unique_ptr<Connection> open_postgres(const std::string& uri);
const Schema& postgres_schema();

}  // namespace server
