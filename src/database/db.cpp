#include "database/db.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <sqlite3.h>

#include <QDir>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/settings.h"

namespace db {

namespace fs = std::filesystem;

namespace {

const char* const kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS receptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    heram_number INTEGER UNIQUE,
    vin TEXT NOT NULL,
    customer_name TEXT NOT NULL,
    mobile TEXT,
    fuel_level INTEGER,
    wheel_condition INTEGER,
    service_type TEXT,
    car_type TEXT,
    delivery_date TEXT,
    delivery_time TEXT,
    estimated_price INTEGER,
    appointment_type TEXT,
    repair_type TEXT,
    gender TEXT,
    education TEXT,
    age_range TEXT,
    description TEXT,
    car_kilometer INTEGER,
    belt INTEGER DEFAULT 0,
    airbag INTEGER DEFAULT 0,
    service INTEGER DEFAULT 0,
    handbrake INTEGER DEFAULT 0,
    abs INTEGER DEFAULT 0,
    tpms INTEGER DEFAULT 0,
    brake_pad INTEGER DEFAULT 0,
    battery INTEGER DEFAULT 0,
    engine_oil INTEGER DEFAULT 0,
    check_engine INTEGER DEFAULT 0,
    temperature INTEGER DEFAULT 0,
    gearbox INTEGER DEFAULT 0,
    car_defects TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS statements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    reception_id INTEGER NOT NULL,
    customer_statement TEXT,
    expert_comment TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (reception_id) REFERENCES receptions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS site_submissions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    reception_id INTEGER NOT NULL,
    tracking_code TEXT,
    screenshot_path TEXT,
    submitted_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (reception_id) REFERENCES receptions(id) ON DELETE CASCADE
);
)sql";

// Columns an older receptions table may lack, in the order they are added.
const std::vector<std::pair<const char*, const char*>> kMigrations = {
    {"heram_number", "INTEGER UNIQUE"},
    {"car_kilometer", "INTEGER"},
    {"car_defects", "TEXT"},
    {"abs", "INTEGER DEFAULT 0"},
    {"tpms", "INTEGER DEFAULT 0"},
    {"brake_pad", "INTEGER DEFAULT 0"},
    {"battery", "INTEGER DEFAULT 0"},
    {"engine_oil", "INTEGER DEFAULT 0"},
    {"check_engine", "INTEGER DEFAULT 0"},
    {"temperature", "INTEGER DEFAULT 0"},
    {"gearbox", "INTEGER DEFAULT 0"},
    {"belt", "INTEGER DEFAULT 0"},
    {"airbag", "INTEGER DEFAULT 0"},
    {"service", "INTEGER DEFAULT 0"},
    {"handbrake", "INTEGER DEFAULT 0"},
};

const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_receptions_vin ON receptions(vin)",
    "CREATE INDEX IF NOT EXISTS idx_receptions_heram ON receptions(heram_number)",
};

const char* const kListColumns =
    "id, heram_number, vin, customer_name, mobile, repair_type, delivery_date, car_kilometer";

// SQLite cannot add a column with a uniqueness constraint: the word goes, the rest stays.
std::string addable_type(std::string type) {
    const std::string word = "UNIQUE";
    for (auto pos = type.find(word); pos != std::string::npos; pos = type.find(word))
        type.erase(pos, word.size());
    while (!type.empty() && type.back() == ' ') type.pop_back();
    while (!type.empty() && type.front() == ' ') type.erase(type.begin());
    std::string squeezed;
    for (char c : type)
        if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
    return squeezed;
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const Json& v) {
        int rc = SQLITE_OK;
        switch (v.type()) {
            case Json::value_t::null:
            case Json::value_t::discarded:
                rc = sqlite3_bind_null(stmt_, index);
                break;
            case Json::value_t::boolean:
                rc = sqlite3_bind_int64(stmt_, index, v.get<bool>() ? 1 : 0);
                break;
            case Json::value_t::number_integer:
                rc = sqlite3_bind_int64(stmt_, index, v.get<long long>());
                break;
            case Json::value_t::number_unsigned:
                rc =
                    sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(v.get<unsigned long long>()));
                break;
            case Json::value_t::number_float:
                rc = sqlite3_bind_double(stmt_, index, v.get<double>());
                break;
            case Json::value_t::string: {
                const auto& s = v.get_ref<const std::string&>();
                rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                // A drawing handed over as JSON is stored as its text.
                const std::string s = core::json_write(v);
                rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                break;
            }
        }
        if (rc != SQLITE_OK) fail();
    }

    // True while a row is ready.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail();
    }

    Row row() const {
        const int n = sqlite3_column_count(stmt_);
        std::vector<std::string> columns;
        std::vector<Json> values;
        columns.reserve(n);
        values.reserve(n);
        for (int i = 0; i < n; ++i) {
            columns.emplace_back(sqlite3_column_name(stmt_, i));
            switch (sqlite3_column_type(stmt_, i)) {
                case SQLITE_INTEGER:
                    values.emplace_back(static_cast<long long>(sqlite3_column_int64(stmt_, i)));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(sqlite3_column_double(stmt_, i));
                    break;
                case SQLITE_NULL:
                    values.emplace_back(nullptr);
                    break;
                default: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
                    values.emplace_back(
                        std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i))));
                    break;
                }
            }
        }
        return Row(std::move(columns), std::move(values));
    }

    std::vector<Row> all_rows() {
        std::vector<Row> rows;
        while (step()) rows.push_back(row());
        return rows;
    }

private:
    [[noreturn]] void fail() const { throw Error(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)); }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One transaction: rolled back unless commit() was reached.
// Runs one statement inside a savepoint; an operational error undoes just that statement
// and is reported as false, any other error goes on up.
bool try_guarded(Connection& c, const std::string& sql) {
    c.exec("SAVEPOINT guarded");
    try {
        c.exec(sql);
    } catch (const Error& e) {
        sqlite3_exec(c.handle(), "ROLLBACK TO guarded; RELEASE guarded", nullptr, nullptr, nullptr);
        if (e.operational()) return false;
        throw;
    }
    c.exec("RELEASE guarded");
    return true;
}

std::mutex g_path_mutex;
std::optional<QString> g_path;

}  // namespace

Error::Error(const std::string& what, int sqlite_code) : std::runtime_error(what), code_(sqlite_code) {}

bool Error::operational() const {
    switch (code_ & 0xff) {
        case SQLITE_ERROR:
        case SQLITE_PERM:
        case SQLITE_ABORT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_EMPTY:
        case SQLITE_SCHEMA:
            return true;
        default:
            return false;
    }
}

Row::Row(std::vector<std::string> columns, std::vector<Json> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

bool Row::contains(std::string_view column) const {
    for (const auto& c : columns_)
        if (c == column) return true;
    return false;
}

const Json& Row::operator[](size_t index) const { return values_.at(index); }

const Json& Row::operator[](std::string_view column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == column) return values_[i];
    throw std::out_of_range("no column " + std::string(column));
}

Json Row::to_json() const {
    Json out = Json::object();
    for (size_t i = 0; i < columns_.size(); ++i) out[columns_[i]] = values_[i];
    return out;
}

Connection::Connection(const QString& path) {
    const QByteArray file = QDir::toNativeSeparators(path).toUtf8();
    int rc = sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error("cannot open " + file.toStdString() + ": " + message, code);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process may hold the file for a moment: wait for it rather than fail at once.
    sqlite3_busy_timeout(db_, 5000);
    try {
        exec("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Connection::~Connection() {
    if (db_) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

void Connection::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw Error(message, sqlite3_extended_errcode(db_));
    }
}

std::vector<Row> Connection::query(const std::string& sql, const std::vector<Json>& params) {
    Statement s(db_, sql);
    for (size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
    return s.all_rows();
}

long long Connection::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

Connection get_connection() { return Connection(get_db_path()); }

Transaction::Transaction(Connection& c, const char* begin) : c_(c) { c_.exec(begin); }

Transaction::~Transaction() {
    if (!done_) sqlite3_exec(c_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    c_.exec("COMMIT");
    done_ = true;
}

const std::vector<std::string>& reception_insert_columns() {
    static const std::vector<std::string> columns = {
        "heram_number",
        "vin",
        "customer_name",
        "mobile",
        "fuel_level",
        "wheel_condition",
        "service_type",
        "car_type",
        "delivery_date",
        "delivery_time",
        "estimated_price",
        "appointment_type",
        "repair_type",
        "gender",
        "education",
        "age_range",
        "description",
        "belt",
        "airbag",
        "service",
        "handbrake",
        "abs",
        "tpms",
        "brake_pad",
        "battery",
        "engine_oil",
        "check_engine",
        "temperature",
        "gearbox",
        "car_defects",
    };
    return columns;
}

QString locate_db_file(const PathInputs& in) {
    if (!in.packaged) return QDir(in.source_dir).filePath(QString::fromLatin1(DB_NAME));

    const QString base = in.local_app_data.isEmpty() ? in.home : in.local_app_data;
    const fs::path folder = fs::path(base.toStdString()) / APP_NAME;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        throw Error("cannot create folder " + folder.string() + ": " + (ec ? ec.message() : "not a folder"),
                    SQLITE_CANTOPEN);
    }
    const fs::path file = folder / DB_NAME;
    if (!fs::exists(file, ec) && !in.executable_dir.isEmpty()) {
        const fs::path older = fs::path(in.executable_dir.toStdString()) / DB_NAME;
        if (fs::is_regular_file(older, ec)) {
            std::error_code copy_ec;
            fs::copy_file(older, file, copy_ec);
            if (!copy_ec) {
                auto when = fs::last_write_time(older, copy_ec);
                if (!copy_ec) fs::last_write_time(file, when, copy_ec);
                copy_ec.clear();  // a lost time stamp does not spoil the copy
            } else {
                // Half a copy would be worse than none: the store then starts with a new file.
                std::error_code rm_ec;
                fs::remove(file, rm_ec);
            }
        }
    }
    return QString::fromStdString(file.string());
}

PathInputs current_path_inputs() {
    PathInputs in;
    in.packaged = settings::packaged();
    in.local_app_data = qEnvironmentVariable("LOCALAPPDATA");
    in.home = QDir::homePath();
    std::error_code ec;
#ifdef Q_OS_WIN
    // Asked of the system: the application object, which knows it too, does not exist yet.
    std::wstring module(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    module.resize(n);
    fs::path exe = fs::canonical(fs::path(module), ec);
    if (n > 0 && !ec) in.executable_dir = QString::fromStdWString(exe.parent_path().wstring());
#else
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (!ec) in.executable_dir = QString::fromStdString(exe.parent_path().string());
#endif
    in.source_dir = QString::fromUtf8(VELMARAN_DATABASE_SOURCE_DIR);
    return in;
}

QString get_db_path() {
    std::lock_guard lock(g_path_mutex);
    if (!g_path) g_path = locate_db_file(current_path_inputs());
    return *g_path;
}

void set_db_path_for_tests(const QString& path) {
    std::lock_guard lock(g_path_mutex);
    if (path.isEmpty())
        g_path.reset();
    else
        g_path = path;
}

void init_db() {
    Connection c = get_connection();
    Transaction t(c);
    c.exec(kCreateSchema);

    std::vector<std::string> present;
    {
        Statement info(c.handle(), "PRAGMA table_info(receptions)");
        for (const Row& r : info.all_rows()) present.push_back(r["name"].get<std::string>());
    }
    for (const auto& [name, type] : kMigrations) {
        bool have = false;
        for (const auto& p : present) have = have || p == name;
        if (have) continue;
        try_guarded(c, std::string("ALTER TABLE receptions ADD COLUMN ") + name + " " + addable_type(type));
    }
    for (const char* sql : kIndexes)
        if (!try_guarded(c, sql)) break;
    t.commit();
}

bool init_db_at_startup() {
    QString where;
    try {
        where = get_db_path();
        init_db();
        return true;
    } catch (const std::exception& e) {
        std::string line = "Local database unavailable";
        if (!where.isEmpty()) line += " (" + where.toStdString() + ")";
        line += ": ";
        line += e.what();
        for (char& ch : line)
            if (ch == '\n' || ch == '\r') ch = ' ';
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return false;
    }
}

long long get_next_heram_number() {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), "SELECT COALESCE(MAX(heram_number), 99) + 1 FROM receptions");
    s.step();
    long long next = s.row()[0].get<long long>();
    t.commit();
    return next;
}

long long create_reception(const std::vector<Json>& values) {
    const auto& columns = reception_insert_columns();
    if (values.size() != columns.size()) {
        throw Error("a reception takes " + std::to_string(columns.size()) + " values, " +
                        std::to_string(values.size()) + " given",
                    SQLITE_RANGE);
    }
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + columns[i];
        marks += i ? ", ?" : "?";
    }
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), "INSERT INTO receptions (" + names + ") VALUES (" + marks + ")");
    for (size_t i = 0; i < values.size(); ++i) s.bind(static_cast<int>(i + 1), values[i]);
    s.step();
    long long id = sqlite3_last_insert_rowid(c.handle());
    t.commit();
    return id;
}

void update_reception(long long reception_id, const Json& record) {
    const auto& columns = reception_insert_columns();
    std::vector<Json> values;
    std::string sets;
    for (size_t i = 1; i < columns.size(); ++i) {
        const std::string& name = columns[i];
        auto it = record.is_object() ? record.find(name) : record.end();
        if (it == record.end()) {
            // Without a drawing entry the drawing is cleared; every other entry is required.
            if (name != "car_defects") throw Error("the record has no entry " + name, SQLITE_RANGE);
            values.emplace_back(nullptr);
        } else {
            values.push_back(*it);
        }
        sets += (sets.empty() ? "" : ", ") + name + " = ?";
    }
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), "UPDATE receptions SET " + sets + " WHERE id = ?");
    int k = 1;
    for (const Json& v : values) s.bind(k++, v);
    s.bind(k, reception_id);
    s.step();
    t.commit();
}

bool update_kilometer(long long reception_id, const Json& kilometer) {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), "UPDATE receptions SET car_kilometer = ? WHERE id = ?");
    s.bind(1, kilometer);
    s.bind(2, reception_id);
    s.step();
    t.commit();
    return true;
}

std::vector<Row> get_receptions_paginated(long long limit, long long offset) {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(),
                std::string("SELECT ") + kListColumns + " FROM receptions ORDER BY id DESC LIMIT ? OFFSET ?");
    s.bind(1, limit);
    s.bind(2, offset);
    auto rows = s.all_rows();
    t.commit();
    return rows;
}

std::vector<Row> get_receptions() {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), std::string("SELECT ") + kListColumns + " FROM receptions ORDER BY id DESC");
    auto rows = s.all_rows();
    t.commit();
    return rows;
}

std::optional<Row> get_reception_by_id(long long reception_id) {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), "SELECT * FROM receptions WHERE id = ?");
    s.bind(1, reception_id);
    std::optional<Row> row;
    if (s.step()) row = s.row();
    t.commit();
    return row;
}

void delete_reception(long long reception_id) {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), "DELETE FROM receptions WHERE id = ?");
    s.bind(1, reception_id);
    s.step();
    t.commit();
}

void add_statement(long long reception_id, const Json& customer_statement, const Json& expert_comment) {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(),
                "INSERT INTO statements (reception_id, customer_statement, expert_comment) VALUES (?, ?, ?)");
    s.bind(1, reception_id);
    s.bind(2, customer_statement);
    s.bind(3, expert_comment);
    s.step();
    t.commit();
}

std::vector<Row> get_statements(long long reception_id) {
    Connection c = get_connection();
    Transaction t(c);
    Statement s(c.handle(), "SELECT * FROM statements WHERE reception_id = ? ORDER BY id DESC");
    s.bind(1, reception_id);
    auto rows = s.all_rows();
    t.commit();
    return rows;
}

}  // namespace db
