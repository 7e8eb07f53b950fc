#pragma once
// The local store: one SQLite file that mirrors a reception, its statements and its portal
// submissions. Start-up creates or upgrades it; the records the desk works with live on the
// backend. Every operation opens its own connection (foreign keys on) and runs as one
// transaction that commits before it returns; a failure rolls it back and throws db::Error.

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

struct sqlite3;

namespace db {

inline constexpr const char* APP_NAME = "Ostrivane";
inline constexpr const char* DB_NAME = "app.db";

// A database failure. `operational()` tells the kind SQLite reports for a bad statement, a
// missing table or column, a locked, read-only or unopenable file (as opposed to a broken
// constraint or a damaged file).
class Error : public std::runtime_error {
public:
    Error(const std::string& what, int sqlite_code);
    int code() const { return code_; }
    bool operational() const;

private:
    int code_;
};

// One result row: values by position and by column name.
class Row {
public:
    Row() = default;
    Row(std::vector<std::string> columns, std::vector<Json> values);

    size_t size() const { return values_.size(); }
    const std::vector<std::string>& columns() const { return columns_; }
    bool contains(std::string_view column) const;
    const Json& operator[](size_t index) const;             // throws std::out_of_range
    const Json& operator[](std::string_view column) const;  // throws std::out_of_range
    Json to_json() const;                                   // an object in column order

private:
    std::vector<std::string> columns_;
    std::vector<Json> values_;
};

// One connection to the store's file, foreign keys on, closed when it goes. Throws db::Error
// when the file cannot be opened.
class Connection {
public:
    explicit Connection(const QString& path);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection& operator=(Connection&&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs one or more statements without parameters.
    void exec(const std::string& sql);
    // Runs one statement with its parameters bound by position; returns its rows.
    std::vector<Row> query(const std::string& sql, const std::vector<Json>& params = {});
    long long last_insert_id() const;

private:
    sqlite3* db_ = nullptr;
};

// A new connection to get_db_path(); every operation of the store opens its own.
Connection get_connection();

// One transaction on a connection: rolled back when it goes without commit().
class Transaction {
public:
    explicit Transaction(Connection& c, const char* begin = "BEGIN");
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& c_;
    bool done_ = false;
};

// What the location rule depends on.
struct PathInputs {
    bool packaged = false;
    QString local_app_data;  // the LOCALAPPDATA environment variable; empty when not set
    QString home;            // the user's home folder
    QString executable_dir;  // folder of the running executable, links resolved
    QString source_dir;      // folder of the store's source (development runs)
};

// The location rule. Packaged: <LOCALAPPDATA or home>/Ostrivane/app.db, the folder created
// with its parents, and a one-time copy (with its modification time) of an older app.db
// lying beside the executable when the file does not exist yet; a failed copy is ignored.
// Development: app.db in the store's source folder. Throws db::Error when the folder cannot
// be created.
QString locate_db_file(const PathInputs& inputs);

// The inputs of this process: settings::packaged(), LOCALAPPDATA, the home folder, the
// executable's folder, the source folder given at build time.
PathInputs current_path_inputs();

// The file of this process, worked out on first use and kept for the life of the process.
QString get_db_path();
// Tests point the store at a file of their own; an empty path goes back to the rule.
void set_db_path_for_tests(const QString& path);

// Creates the three tables when missing, adds the later columns to an older receptions
// table and creates the two indexes.
void init_db();

// Start-up's call: init_db, and when the folder, the file or init_db fails, one line on
// standard error instead of an error; the desk must still be able to log in. True when the
// store is ready.
bool init_db_at_startup();

// The highest heram_number plus 1, or 100 when no row has a number.
long long get_next_heram_number();

// Inserts one reception from 30 values by position: heram_number, vin, customer_name,
// mobile, fuel_level, wheel_condition, service_type, car_type, delivery_date, delivery_time,
// estimated_price, appointment_type, repair_type, gender, education, age_range, description,
// the twelve light columns belt .. gearbox, car_defects. Returns the new id.
long long create_reception(const std::vector<Json>& values);

// Sets the 29 columns of the insert list except heram_number from the record's entries of
// the same names. A missing car_defects clears the drawing; any other missing entry fails
// (db::Error) and changes nothing.
void update_reception(long long reception_id, const Json& record);

// Sets car_kilometer (null clears it). Returns true.
bool update_kilometer(long long reception_id, const Json& kilometer);

// Newest first; each row: id, heram_number, vin, customer_name, mobile, repair_type,
// delivery_date, car_kilometer.
std::vector<Row> get_receptions_paginated(long long limit = 50, long long offset = 0);
std::vector<Row> get_receptions();

// The whole row, or nothing when there is no such id.
std::optional<Row> get_reception_by_id(long long reception_id);

// Deletes the reception; its statements and submissions go with it.
void delete_reception(long long reception_id);

void add_statement(long long reception_id, const Json& customer_statement, const Json& expert_comment);
// All columns of the reception's statements, newest first.
std::vector<Row> get_statements(long long reception_id);

// The 30 columns of create_reception, in their order.
const std::vector<std::string>& reception_insert_columns();

}  // namespace db
