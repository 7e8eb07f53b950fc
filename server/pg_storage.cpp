// The PostgreSQL implementation of the storage interface, through libpq: one connection per
// transaction in flight, statements prepared once per connection, values always bound.
//
// The endpoints write SQLite's SQL; what differs is read here, in one place:
//   ?N                                    -> $N
//   LIKE                                  -> ILIKE (SQLite's LIKE ignores the case of Latin letters)
//   strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime') -> the same text from localtimestamp
// User names are citext, as SQLite's NOCASE columns: equal whatever the case of Latin letters.
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "storage.h"

namespace server {

namespace {

// Types of the parameters as libpq names them (pg_type.h's OIDs, fixed for every server).
constexpr Oid INT8_OID = 20, INT2_OID = 21, INT4_OID = 23, TEXT_OID = 25, BYTEA_OID = 17, BOOL_OID = 16,
              OID_OID = 26, UNKNOWN_OID = 0;
// A statement keeps its plans per combination of parameter kinds (a null has no kind); past this
// many, further combinations are sent unprepared.
constexpr size_t MAX_PLANS_PER_STATEMENT = 16;
// The migration's advisory lock: one number for this program ("velm").
constexpr const char* MIGRATION_LOCK = "SELECT pg_advisory_xact_lock(1986358381)";

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Failures the desk should simply try again: lost races (serialisation, deadlock), waits that
// ran out, a server that is starting, stopping or full, a connection that broke.
bool busy_state(const char* state) {
    if (!state) return true;  // no SQLSTATE: the connection itself failed
    const std::string s = state;
    return s == "40001" || s == "40P01" || s == "55P03" || s == "57014" || s == "53300" || s == "57P01" ||
           s == "57P02" || s == "57P03" || s.rfind("08", 0) == 0;
}

// libpq's message without the line end it carries.
std::string pg_message(std::string msg) {
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    return msg;
}

[[noreturn]] void fail(PGconn* conn, const PGresult* r, const char* what) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = pg_message(r ? PQresultErrorMessage(r) : "");
    if (msg.empty()) msg = pg_message(PQerrorMessage(conn));
    const bool broken = PQstatus(conn) != CONNECTION_OK;
    throw DbError(std::string("database ") + what + ": " + msg, broken || busy_state(state));
}

bool ok(const PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// SQLite's SQL as PostgreSQL reads it (see the top of this file). Quoted literals are left alone.
std::string to_postgres(std::string sql) {
    static const std::string sqlite_now = "strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')";
    static const std::string pg_now = "to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')";
    for (size_t at = sql.find(sqlite_now); at != std::string::npos; at = sql.find(sqlite_now, at))
        sql.replace(at, sqlite_now.size(), pg_now), at += pg_now.size();
    std::string out;
    out.reserve(sql.size() + 16);
    bool quoted = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == '?' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            out.push_back('$');
            continue;
        }
        if (!quoted && sql.compare(i, 6, " LIKE ") == 0) {
            out += " ILIKE ";
            i += 5;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

class PgConnection;

class PgStatement final : public Statement {
public:
    PgStatement(PgConnection& conn, std::string sql) : conn_(conn), sql_(std::move(sql)) {}

    void bind_null(int index) override { slot(index, UNKNOWN_OID, 0).reset(); }
    void bind_int(int index, int64_t value) override { slot(index, INT8_OID, 0) = std::to_string(value); }
    // Texts go untyped: the column they meet gives their type (a user name is citext).
    void bind_text(int index, std::string_view text) override {
        slot(index, UNKNOWN_OID, 0) = std::string(text);
    }
    void bind_blob(int index, const void* data, size_t size) override {
        slot(index, BYTEA_OID, 1) = std::string(static_cast<const char*>(data), size);
    }
    bool step() override;
    int columns() const override { return result_ ? PQnfields(result_.get()) : 0; }
    const char* column_name(int i) const override { return PQfname(result_.get(), i); }
    ColumnType type(int i) const override {
        if (PQgetisnull(result_.get(), row_, i)) return ColumnType::Null;
        switch (PQftype(result_.get(), i)) {
            case INT8_OID:
            case INT4_OID:
            case INT2_OID:
            case OID_OID:
            case BOOL_OID:
                return ColumnType::Integer;
            case BYTEA_OID:
                return ColumnType::Blob;
            default:
                return ColumnType::Text;
        }
    }
    int64_t integer(int i) const override {
        if (PQgetisnull(result_.get(), row_, i)) return 0;
        const char* v = PQgetvalue(result_.get(), row_, i);
        if (PQftype(result_.get(), i) == BOOL_OID) return v[0] == 't' ? 1 : 0;
        return std::strtoll(v, nullptr, 10);
    }
    std::string text(int i) const override {
        if (PQgetisnull(result_.get(), row_, i)) return {};
        return std::string(PQgetvalue(result_.get(), row_, i),
                           static_cast<size_t>(PQgetlength(result_.get(), row_, i)));
    }
    std::string blob(int i) const override {
        if (PQgetisnull(result_.get(), row_, i)) return {};
        if (PQftype(result_.get(), i) != BYTEA_OID) return text(i);
        size_t n = 0;
        unsigned char* raw =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row_, i)), &n);
        if (!raw) throw DbError("database: a stored value cannot be read");
        std::string out(reinterpret_cast<char*>(raw), n);
        PQfreemem(raw);
        return out;
    }
    void reset() override {
        result_.reset();
        row_ = -1;
        for (auto& v : values_) v.reset();
        for (auto& t : types_) t = TEXT_OID;
        for (auto& f : formats_) f = 0;
    }
    // The server's session that held the prepared plans is gone.
    void forget_plans() { plans_.clear(); }

private:
    std::optional<std::string>& slot(int index, Oid type, int format) {
        const size_t i = static_cast<size_t>(index - 1);
        if (index < 1 || index > 65535) throw DbError("database bind: parameter " + std::to_string(index));
        if (values_.size() <= i) {
            // Parameters the statement has but nobody bound read as null text.
            values_.resize(i + 1);
            types_.resize(i + 1, TEXT_OID);
            formats_.resize(i + 1, 0);
        }
        types_[i] = type;
        formats_[i] = format;
        return values_[i];
    }
    void execute();
    void execute_once();

    PgConnection& conn_;
    std::string sql_;
    std::vector<std::optional<std::string>> values_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    std::map<std::vector<Oid>, std::string> plans_;  // parameter types -> prepared statement name
    Result result_;
    int row_ = -1;
};

class PgConnection final : public Connection {
public:
    explicit PgConnection(const std::string& uri) : uri_(uri), conn_(PQconnectdb(uri.c_str())) {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = conn_ ? pg_message(PQerrorMessage(conn_)) : std::string("out of memory");
            PQfinish(conn_);
            conn_ = nullptr;
            throw DbError("cannot connect to database " + printable_db(uri) + ": " + why, true);
        }
        // The server's notices (an IF NOT EXISTS that found the table) are no news.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        try {
            set_up();
        } catch (...) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw;
        }
    }
    ~PgConnection() override {
        cache_.clear();
        PQfinish(conn_);
    }

    Stmt prepare(const std::string& sql) override {
        auto it = cache_.find(sql);
        if (it == cache_.end())
            it = cache_.emplace(sql, std::make_unique<PgStatement>(*this, to_postgres(sql))).first;
        return Stmt(*it->second);
    }

    void exec(const char* sql) override {
        run([&] {
            Result r(PQexec(conn_, sql));
            if (!r || !ok(r.get())) fail(conn_, r.get(), "exec");
        });
    }

    // A reader runs its statements on their own: at PostgreSQL's READ COMMITTED each statement
    // sees the data as of its own start, inside a transaction or not, so BEGIN and COMMIT would
    // only cost two round trips.
    void begin(Begin kind) override {
        in_transaction_ = kind == Begin::Write;
        first_since_begin_ = true;
        if (in_transaction_) exec("BEGIN");
    }
    void commit() override {
        if (in_transaction_) exec("COMMIT");
        in_transaction_ = false;
    }

    bool rollback() noexcept override {
        if (PQstatus(conn_) != CONNECTION_OK) return false;
        if (!in_transaction_) return true;
        in_transaction_ = false;
        Result r(PQexec(conn_, "ROLLBACK"));
        return r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    }

    void hold(std::string_view space, std::string_view key) override {
        auto st = prepare("SELECT pg_advisory_xact_lock(hashtext(?1), hashtext(?2))");
        st.bind(1, space).bind(2, key).run();
    }

    PGconn* handle() const { return conn_; }
    std::string next_plan_name() { return "v" + std::to_string(++plans_); }

    // Runs `attempt`, one statement's round trips. A connection cut while it waited in the pool
    // (the database server restarted, or ended the session) is found out by the first statement
    // after begin(), a reader's as a writer's: that statement is a BEGIN or a read, so the
    // connection is made again and it goes once more. A connection that breaks later, in the
    // middle of a transaction, is the request's failure (busy: the desk tries again).
    template <class Attempt>
    void run(Attempt&& attempt) {
        const bool first = std::exchange(first_since_begin_, false);
        try {
            attempt();
        } catch (const DbError&) {
            if (!first || PQstatus(conn_) == CONNECTION_OK) throw;
            reconnect();
            attempt();
        }
    }

private:
    // What every session of this program's starts with.
    void set_up() {
        if (PQsetClientEncoding(conn_, "UTF8") != 0)
            throw DbError("database " + printable_db(uri_) + " cannot talk UTF-8");
        // A wait for another instance's lock gives up as SQLite's busy time-out does: the desk
        // is told the server is busy.
        Result r(PQexec(conn_, "SET lock_timeout = '5s'"));
        if (!r || !ok(r.get())) fail(conn_, r.get(), "exec");
    }

    // A new session on the same server, with none of the old one's prepared plans.
    void reconnect() {
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            throw DbError(
                "cannot connect to database " + printable_db(uri_) + ": " + pg_message(PQerrorMessage(conn_)),
                true);
        for (auto& [sql, statement] : cache_) statement->forget_plans();
        set_up();
    }

    std::string uri_;
    PGconn* conn_ = nullptr;
    bool in_transaction_ = false;
    bool first_since_begin_ = false;
    std::unordered_map<std::string, std::unique_ptr<PgStatement>> cache_;
    int plans_ = 0;
};

void PgStatement::execute() {
    conn_.run([this] { execute_once(); });
}

void PgStatement::execute_once() {
    const int n = static_cast<int>(values_.size());
    std::vector<const char*> values(values_.size());
    std::vector<int> lengths(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
        values[i] = values_[i] ? values_[i]->data() : nullptr;
        lengths[i] = values_[i] ? static_cast<int>(values_[i]->size()) : 0;
    }
    PGconn* pg = conn_.handle();
    auto plan = plans_.find(types_);
    if (plan == plans_.end() && plans_.size() < MAX_PLANS_PER_STATEMENT) {
        std::string name = conn_.next_plan_name();
        Result prepared(PQprepare(pg, name.c_str(), sql_.c_str(), n, types_.data()));
        if (!prepared || !ok(prepared.get())) fail(pg, prepared.get(), "prepare");
        plan = plans_.emplace(types_, std::move(name)).first;
    }
    if (plan != plans_.end())
        result_.reset(
            PQexecPrepared(pg, plan->second.c_str(), n, values.data(), lengths.data(), formats_.data(), 0));
    else
        result_.reset(PQexecParams(pg, sql_.c_str(), n, types_.data(), values.data(), lengths.data(),
                                   formats_.data(), 0));
    if (!result_ || !ok(result_.get())) {
        Result failed = std::move(result_);
        fail(pg, failed.get(), "step");
    }
}

bool PgStatement::step() {
    if (!result_) {
        execute();
        row_ = -1;
    }
    ++row_;
    return row_ < PQntuples(result_.get());
}

// Schema scripts, one per version, as for SQLite (see Schema). Version 1 is the schema SQLite's
// scripts 1 to 9 end with.
const char* const MIGRATIONS[] = {
    R"sql(
CREATE TABLE users (
    id            BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    username      CITEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role          TEXT NOT NULL CHECK (role IN ('operator', 'admin')),
    brand_code    TEXT NOT NULL,
    created_at    TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
);
CREATE TABLE sessions (
    token_hash BYTEA PRIMARY KEY,
    user_id    BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_expiry ON sessions(expires_at);
CREATE INDEX sessions_user ON sessions(user_id);
-- Times of the failure tables are milliseconds since 1970; those of sessions are seconds.
CREATE TABLE login_failures (
    username     CITEXT NOT NULL,
    address      TEXT NOT NULL,
    failures     BIGINT NOT NULL,
    last_failure BIGINT NOT NULL,
    locked_until BIGINT NOT NULL,
    PRIMARY KEY (username, address)
);
CREATE INDEX login_failures_last ON login_failures(last_failure);
CREATE TABLE account_failures (
    username     CITEXT PRIMARY KEY,
    failures     BIGINT NOT NULL,
    window_start BIGINT NOT NULL,
    locked_until BIGINT NOT NULL
);
CREATE INDEX account_failures_window ON account_failures(window_start);
CREATE TABLE address_failures (
    address      TEXT PRIMARY KEY,
    failures     BIGINT NOT NULL,
    window_start BIGINT NOT NULL,
    locked_until BIGINT NOT NULL
);
CREATE INDEX address_failures_window ON address_failures(window_start);
CREATE TABLE login_addresses (
    user_id      BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    address      TEXT NOT NULL,
    last_success BIGINT NOT NULL,
    PRIMARY KEY (user_id, address)
);
CREATE INDEX login_addresses_success ON login_addresses(last_success);
CREATE TABLE receptions (
    id                 BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    brand_code         TEXT NOT NULL,
    user_id            BIGINT REFERENCES users(id) ON DELETE SET NULL,
    heram_number       BIGINT,
    vin                TEXT NOT NULL,
    customer_name      TEXT NOT NULL,
    mobile             TEXT,
    fuel_level         BIGINT,
    wheel_condition    BIGINT,
    service_type       TEXT,
    car_type           TEXT,
    delivery_date      TEXT,
    delivery_time      TEXT,
    estimated_price    BIGINT,
    appointment_type   TEXT,
    repair_type        TEXT,
    gender             TEXT,
    education          TEXT,
    age_range          TEXT,
    description        TEXT,
    car_kilometer      BIGINT,
    car_defects        TEXT NOT NULL DEFAULT '[]',
    belt               BIGINT NOT NULL DEFAULT 0,
    airbag             BIGINT NOT NULL DEFAULT 0,
    service            BIGINT NOT NULL DEFAULT 0,
    handbrake          BIGINT NOT NULL DEFAULT 0,
    abs                BIGINT NOT NULL DEFAULT 0,
    tpms               BIGINT NOT NULL DEFAULT 0,
    brake_pad          BIGINT NOT NULL DEFAULT 0,
    battery            BIGINT NOT NULL DEFAULT 0,
    engine_oil         BIGINT NOT NULL DEFAULT 0,
    check_engine       BIGINT NOT NULL DEFAULT 0,
    temperature        BIGINT NOT NULL DEFAULT 0,
    gearbox            BIGINT NOT NULL DEFAULT 0,
    portal_status      TEXT NOT NULL DEFAULT 'pending' CHECK (portal_status IN ('pending', 'success', 'failed')),
    portal_uncertain   BIGINT NOT NULL DEFAULT 0,
    tracking_code      TEXT,
    error_message      TEXT,
    client_key         TEXT,
    customer_signature TEXT NOT NULL DEFAULT '[]',
    created_at         TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'),
    updated_at         TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
);
CREATE INDEX receptions_brand_id ON receptions(brand_code, id);
CREATE INDEX receptions_brand_heram ON receptions(brand_code, heram_number);
CREATE UNIQUE INDEX receptions_client_key ON receptions(brand_code, client_key) WHERE client_key IS NOT NULL;
CREATE TABLE reception_statements (
    id                 BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    reception_id       BIGINT NOT NULL REFERENCES receptions(id) ON DELETE CASCADE,
    customer_statement TEXT,
    expert_comment     TEXT,
    user_id            BIGINT REFERENCES users(id) ON DELETE SET NULL,
    created_at         TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
);
CREATE INDEX reception_statements_reception ON reception_statements(reception_id, id);
CREATE TABLE free_customers (
    id               BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    brand_code       TEXT NOT NULL,
    data             TEXT NOT NULL,
    portal_status    TEXT NOT NULL DEFAULT 'pending',
    portal_uncertain BIGINT NOT NULL DEFAULT 0,
    tracking_code    TEXT,
    error_message    TEXT,
    created_at       TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'),
    updated_at       TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
);
CREATE INDEX free_customers_brand ON free_customers(brand_code, id);
CREATE TABLE free_customer_statements (
    id                 BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    free_customer_id   BIGINT NOT NULL REFERENCES free_customers(id) ON DELETE CASCADE,
    customer_statement TEXT,
    expert_comment     TEXT,
    user_id            BIGINT REFERENCES users(id) ON DELETE SET NULL,
    created_at         TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
);
CREATE INDEX free_customer_statements_customer ON free_customer_statements(free_customer_id, id);
CREATE TABLE robot_accounts (
    brand_code    TEXT PRIMARY KEY,
    site_username TEXT NOT NULL,
    site_password BYTEA NOT NULL,
    updated_at    TEXT NOT NULL DEFAULT to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS')
);
CREATE TABLE key_check (
    id          BIGINT PRIMARY KEY CHECK (id = 1),
    fingerprint BYTEA NOT NULL
);
)sql",
};

int schema_version(Connection& conn) {
    {
        auto made = conn.prepare("SELECT to_regclass('velmaran_schema') IS NOT NULL");
        if (!made.step() || made.integer(0) == 0) return 0;
    }
    auto st = conn.prepare("SELECT COALESCE(MAX(version), 0) FROM velmaran_schema");
    return st.step() ? static_cast<int>(st.integer(0)) : 0;
}

// Instances starting together take turns here; the one after sees the schema made.
void take_turn(Connection& conn) { conn.exec(MIGRATION_LOCK); }

void prepare(Connection& conn, int from) {
    if (from != 0) return;
    conn.exec("CREATE EXTENSION IF NOT EXISTS citext");
    conn.exec("CREATE TABLE velmaran_schema (version INTEGER NOT NULL)");
    conn.exec("INSERT INTO velmaran_schema (version) VALUES (0)");
}

void record(Connection& conn, int version) {
    auto st = conn.prepare("UPDATE velmaran_schema SET version = ?1");
    st.bind(1, int64_t(version)).run();
}

}  // namespace

std::unique_ptr<Connection> open_postgres(const std::string& uri) {
    return std::make_unique<PgConnection>(uri);
}

const Schema& postgres_schema() {
    static const Schema schema{MIGRATIONS, schema_version, take_turn, prepare, record};
    return schema;
}

}  // namespace server
