// The local store on real SQLite files in temporary folders: creation, upgrade of older
// files, the data operations, and the location rule.

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "database/db.h"
#include "support/output_capture.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Direct access to a file, to set up old schemas and read back what the store did.
class Raw {
public:
    explicit Raw(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db_); }
    ~Raw() { sqlite3_close(db_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            QString m = QString::fromUtf8(err ? err : "?");
            sqlite3_free(err);
            QTest::qFail(qPrintable(m), __FILE__, __LINE__);
        }
    }
    // Every row of a query, each row's values joined by "|" (null as "NULL").
    QStringList rows(const char* sql) {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return {QStringLiteral("ERROR")};
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                auto* t = sqlite3_column_text(st, i);
                cells << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QStringLiteral("NULL"));
            }
            out << cells.join('|');
        }
        sqlite3_finalize(st);
        return out;
    }
    QStringList columns(const char* table) {
        QStringList names;
        for (const QString& r : rows((std::string("PRAGMA table_info(") + table + ")").c_str()))
            names << r.section('|', 1, 1);
        return names;
    }

private:
    sqlite3* db_ = nullptr;
};

const QStringList kFullColumns = {"id",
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
                                  "car_kilometer",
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
                                  "created_at"};

const QStringList kListColumns = {"id",     "heram_number", "vin",           "customer_name",
                                  "mobile", "repair_type",  "delivery_date", "car_kilometer"};

// A complete insert row; the light values and the drawing vary by `n`.
std::vector<Json> reception_values(const Json& heram, const std::string& vin, int n = 0) {
    return {heram,     vin,     "مشتری " + std::to_string(n),
            "0912",    3,       2,
            "دوره ای", "سواری", "1403/01/01",
            "10:00",   1500000, "حضوری",
            "مکانیکی", "مرد",   "لیسانس",
            "30-40",   "توضیح", n % 2,
            0,         1,       0,
            1,         0,       0,
            1,         0,       0,
            1,         0,       R"([{"color": "#ff0000"}])"};
}

Json full_record(const std::string& vin) {
    Json r = Json::object();
    const auto& cols = db::reception_insert_columns();
    std::vector<Json> v = reception_values(nullptr, vin, 7);
    for (size_t i = 1; i < cols.size(); ++i) r[cols[i]] = v[i];
    return r;
}

QStringList names_of(const db::Row& row) {
    QStringList out;
    for (const auto& c : row.columns()) out << qs(c);
    return out;
}

}  // namespace

class TestDb : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString file;

    // The whole schema and content of the file, to see that nothing changed.
    QStringList snapshot() {
        Raw raw(file);
        QStringList s = raw.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
        s << raw.rows("PRAGMA schema_version");
        s << raw.rows("SELECT * FROM receptions ORDER BY id");
        s << raw.rows("SELECT * FROM statements ORDER BY id");
        return s;
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        file = dir->filePath("app.db");
        db::set_db_path_for_tests(file);
    }
    void cleanup() {
        db::set_db_path_for_tests(QString());
        dir.reset();
    }

    // --- creation and upgrade ------------------------------------------------------------

    void first_start_creates_tables_and_indexes() {
        QVERIFY(!QFile::exists(file));
        db::init_db();
        QVERIFY(QFile::exists(file));
        Raw raw(file);
        QCOMPARE(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY rowid"),
                 QStringList({"receptions", "statements", "site_submissions"}));
        QCOMPARE(
            raw.rows(
                "SELECT name || '|' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                "ORDER BY rowid"),
            QStringList({"idx_receptions_vin|receptions", "idx_receptions_heram|receptions"}));
        // Both indexes plain, not unique.
        QCOMPARE(raw.rows("PRAGMA index_list(receptions)").filter("idx_").size(), 2);
        for (const QString& r : raw.rows("PRAGMA index_list(receptions)"))
            if (r.contains("idx_")) QCOMPARE(r.section('|', 2, 2), QStringLiteral("0"));
        QCOMPARE(raw.columns("receptions"), kFullColumns);
        QCOMPARE(raw.columns("statements"),
                 QStringList({"id", "reception_id", "customer_statement", "expert_comment", "created_at"}));
        QCOMPARE(raw.columns("site_submissions"),
                 QStringList({"id", "reception_id", "tracking_code", "screenshot_path", "submitted_at"}));
        QCOMPARE(db::get_next_heram_number(), 100LL);
    }

    void fresh_table_keeps_heram_numbers_unique() {
        db::init_db();
        db::create_reception(reception_values(200, "VIN1"));
        QVERIFY_THROWS_EXCEPTION(db::Error, db::create_reception(reception_values(200, "VIN2")));
        QCOMPARE(db::get_receptions().size(), size_t(1));
    }

    void older_table_gains_the_later_columns() {
        {
            Raw raw(file);
            raw.exec(
                "CREATE TABLE receptions (id INTEGER PRIMARY KEY AUTOINCREMENT, vin TEXT NOT NULL, "
                "customer_name TEXT NOT NULL, description TEXT, created_at DATETIME DEFAULT "
                "CURRENT_TIMESTAMP)");
            raw.exec("INSERT INTO receptions (vin, customer_name) VALUES ('A1', 'x'), ('B2', 'y')");
        }
        db::init_db();
        Raw raw(file);
        QCOMPARE(
            raw.columns("receptions"),
            QStringList({"id",           "vin",           "customer_name", "description",  "created_at",
                         "heram_number", "car_kilometer", "car_defects",   "abs",          "tpms",
                         "brake_pad",    "battery",       "engine_oil",    "check_engine", "temperature",
                         "gearbox",      "belt",          "airbag",        "service",      "handbrake"}));
        // The lights read 0 on the rows that were there; the rest is empty.
        QCOMPARE(
            raw.rows("SELECT abs, tpms, brake_pad, battery, engine_oil, check_engine, temperature, gearbox, "
                     "belt, airbag, service, handbrake, heram_number, car_kilometer, car_defects "
                     "FROM receptions ORDER BY id"),
            QStringList(
                {"0|0|0|0|0|0|0|0|0|0|0|0|NULL|NULL|NULL", "0|0|0|0|0|0|0|0|0|0|0|0|NULL|NULL|NULL"}));
        // Columns outside the upgrade list are never added.
        QVERIFY(!raw.columns("receptions").contains("mobile"));
        QVERIFY(!raw.columns("receptions").contains("fuel_level"));
        // The other tables are created beside it.
        QCOMPARE(raw.columns("statements").size(), 5);
    }

    void heram_number_added_later_is_plain_and_indexed() {
        {
            Raw raw(file);
            raw.exec(
                "CREATE TABLE receptions (id INTEGER PRIMARY KEY AUTOINCREMENT, vin TEXT NOT NULL, "
                "customer_name TEXT NOT NULL)");
        }
        db::init_db();
        Raw raw(file);
        const QStringList info = raw.rows("PRAGMA table_info(receptions)");
        QVERIFY(info.contains("3|heram_number|INTEGER|0|NULL|0"));
        QCOMPARE(
            raw.rows(
                "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid"),
            QStringList({"idx_receptions_vin", "idx_receptions_heram"}));
        raw.exec(
            "INSERT INTO receptions (vin, customer_name, heram_number) VALUES ('a', 'b', 5), ('c', 'd', 5)");
        QCOMPARE(raw.rows("SELECT COUNT(*) FROM receptions WHERE heram_number = 5"), QStringList({"2"}));
        QCOMPARE(db::get_next_heram_number(), 6LL);
    }

    void second_init_changes_nothing() {
        db::init_db();
        db::create_reception(reception_values(120, "VIN"));
        db::add_statement(1, "s", "c");
        const QStringList before = snapshot();
        db::init_db();
        QCOMPARE(snapshot(), before);
    }

    void index_step_failure_is_not_an_error() {
        // A table so old it has no vin: the first index cannot be made, so the step ends
        // there, without the second index and without an error.
        {
            Raw raw(file);
            raw.exec("CREATE TABLE receptions (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_name TEXT)");
        }
        db::init_db();
        Raw raw(file);
        QCOMPARE(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index'"), QStringList());
        QVERIFY(raw.columns("receptions").contains("heram_number"));
        QCOMPARE(raw.columns("site_submissions").size(), 5);
    }

    void column_that_cannot_be_added_is_skipped() {
        // A receptions that is a view takes no new columns and no indexes: each column is
        // skipped, the index step ends, and the rest of the schema still comes.
        {
            Raw raw(file);
            raw.exec("CREATE TABLE base (id INTEGER PRIMARY KEY, vin TEXT, customer_name TEXT)");
            raw.exec("CREATE VIEW receptions AS SELECT * FROM base");
        }
        db::init_db();
        Raw raw(file);
        QCOMPARE(raw.columns("receptions"), QStringList({"id", "vin", "customer_name"}));
        QCOMPARE(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index'"), QStringList());
        QCOMPARE(raw.columns("statements").size(), 5);
        QCOMPARE(raw.columns("site_submissions").size(), 5);
    }

    void file_that_is_not_a_database_fails_init() {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        QVERIFY_THROWS_EXCEPTION(db::Error, db::init_db());
    }

    // --- start-up --------------------------------------------------------------------------

    void startup_goes_on_when_the_store_cannot_open_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder is a file") << "folder";
        QTest::newRow("not a database") << "garbage";
    }
    void startup_goes_on_when_the_store_cannot_open() {
        QFETCH(QString, kind);
        QString target;
        if (kind == "folder") {
            QFile blocker(dir->filePath("blocker"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            target = dir->filePath("blocker/Ostrivane/app.db");
        } else {
            target = dir->filePath("bad.db");
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, '\x01'));
        }
        db::set_db_path_for_tests(target);
        testing_support::OutputCapture err(STDERR_FILENO);
        const bool ready = db::init_db_at_startup();
        const QString text = qs(err.finish());
        QVERIFY(!ready);
        QCOMPARE(text.count('\n'), 1);
        QVERIFY(text.endsWith('\n'));
        QVERIFY2(text.startsWith(QStringLiteral("Local database unavailable")), qPrintable(text));
    }

    void startup_with_a_good_location_is_silent() {
        testing_support::OutputCapture err(STDERR_FILENO);
        QVERIFY(db::init_db_at_startup());
        QCOMPARE(qs(err.finish()), QString());
        QVERIFY(QFile::exists(file));
    }

    void unwritable_packaged_location_is_reported() {
        QFile blocker(dir->filePath("home"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        db::PathInputs in;
        in.packaged = true;
        in.local_app_data = dir->filePath("home/appdata");  // its parent is a file
        QVERIFY_THROWS_EXCEPTION(db::Error, db::locate_db_file(in));
    }

    // --- data operations -------------------------------------------------------------------

    void next_heram_number_data() {
        QTest::addColumn<QList<int>>("numbers");  // -1: a row without a number
        QTest::addColumn<qlonglong>("next");
        QTest::newRow("empty table") << QList<int>{} << 100LL;
        QTest::newRow("rows without numbers") << QList<int>{-1, -1} << 100LL;
        QTest::newRow("highest plus one") << QList<int>{120, 457, 300} << 458LL;
        QTest::newRow("gaps never filled") << QList<int>{1, 50} << 51LL;
        QTest::newRow("mixed") << QList<int>{-1, 7} << 8LL;
    }
    void next_heram_number() {
        QFETCH(QList<int>, numbers);
        QFETCH(qlonglong, next);
        db::init_db();
        int n = 0;
        for (int h : numbers) db::create_reception(reception_values(h < 0 ? Json() : Json(h), "V", n++));
        QCOMPARE(db::get_next_heram_number(), next);
    }

    void deleted_highest_number_comes_again() {
        db::init_db();
        db::create_reception(reception_values(100, "A"));
        long long top = db::create_reception(reception_values(101, "B"));
        QCOMPARE(db::get_next_heram_number(), 102LL);
        db::delete_reception(top);
        QCOMPARE(db::get_next_heram_number(), 101LL);
    }

    void create_and_read_back() {
        db::init_db();
        long long id = db::create_reception(reception_values(100, "NAS123", 1));
        QCOMPARE(id, 1LL);
        auto row = db::get_reception_by_id(id);
        QVERIFY(row.has_value());
        QCOMPARE(names_of(*row), kFullColumns);
        QCOMPARE((*row)["vin"], Json("NAS123"));
        QCOMPARE((*row)[2], Json("NAS123"));  // by position too
        QCOMPARE((*row)["customer_name"], Json("مشتری 1"));
        QCOMPARE((*row)["belt"], Json(1));
        QCOMPARE((*row)["estimated_price"], Json(1500000));
        QVERIFY((*row)["car_kilometer"].is_null());
        QCOMPARE((*row)["car_defects"], Json(R"([{"color": "#ff0000"}])"));
        // UTC "YYYY-MM-DD HH:MM:SS".
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(qs((*row)["created_at"].get<std::string>()))
                    .hasMatch());
        QVERIFY(!db::get_reception_by_id(999).has_value());
    }

    void create_refuses_bad_rows_and_keeps_nothing_data() {
        QTest::addColumn<int>("case_no");
        QTest::newRow("too few values") << 0;
        QTest::newRow("too many values") << 1;
        QTest::newRow("no vin") << 2;
        QTest::newRow("no customer name") << 3;
    }
    void create_refuses_bad_rows_and_keeps_nothing() {
        QFETCH(int, case_no);
        db::init_db();
        std::vector<Json> v = reception_values(100, "V");
        if (case_no == 0) v.pop_back();
        if (case_no == 1) v.push_back(1);
        if (case_no == 2) v[1] = nullptr;
        if (case_no == 3) v[2] = nullptr;
        QVERIFY_THROWS_EXCEPTION(db::Error, db::create_reception(v));
        QCOMPARE(db::get_receptions().size(), size_t(0));
    }

    void update_sets_the_record_and_keeps_number_and_mileage() {
        db::init_db();
        long long id = db::create_reception(reception_values(150, "OLD", 0));
        QVERIFY(db::update_kilometer(id, 12000));
        const Json created = (*db::get_reception_by_id(id))["created_at"];
        Json rec = full_record("NEW");
        rec["heram_number"] = 999;  // not touched by an update
        rec["car_kilometer"] = 1;   // not touched either
        rec["car_defects"] = "[]";
        db::update_reception(id, rec);
        auto row = *db::get_reception_by_id(id);
        QCOMPARE(row["vin"], Json("NEW"));
        QCOMPARE(row["customer_name"], Json("مشتری 7"));
        QCOMPARE(row["belt"], Json(1));
        QCOMPARE(row["heram_number"], Json(150));
        QCOMPARE(row["car_kilometer"], Json(12000));
        QCOMPARE(row["created_at"], created);
        QCOMPARE(row["car_defects"], Json("[]"));
    }

    void update_without_drawing_clears_it() {
        db::init_db();
        long long id = db::create_reception(reception_values(150, "V"));
        QVERIFY(!(*db::get_reception_by_id(id))["car_defects"].is_null());
        Json rec = full_record("V");
        rec.erase("car_defects");
        db::update_reception(id, rec);
        QVERIFY((*db::get_reception_by_id(id))["car_defects"].is_null());
    }

    void update_missing_required_entry_fails_and_changes_nothing_data() {
        QTest::addColumn<QString>("missing");
        for (const std::string& c : db::reception_insert_columns()) {
            if (c == "heram_number" || c == "car_defects") continue;
            QTest::newRow(c.c_str()) << qs(c);
        }
    }
    void update_missing_required_entry_fails_and_changes_nothing() {
        QFETCH(QString, missing);
        db::init_db();
        long long id = db::create_reception(reception_values(150, "V"));
        const Json before = db::get_reception_by_id(id)->to_json();
        Json rec = full_record("CHANGED");
        rec.erase(missing.toStdString());
        QVERIFY_THROWS_EXCEPTION(db::Error, db::update_reception(id, rec));
        QCOMPARE(db::get_reception_by_id(id)->to_json(), before);
    }

    void update_with_null_values_is_allowed() {
        db::init_db();
        long long id = db::create_reception(reception_values(150, "V"));
        Json rec = full_record("V");
        rec["mobile"] = nullptr;
        db::update_reception(id, rec);
        QVERIFY((*db::get_reception_by_id(id))["mobile"].is_null());
    }

    void kilometer_set_and_cleared() {
        db::init_db();
        long long id = db::create_reception(reception_values(150, "V"));
        QVERIFY(db::update_kilometer(id, 45000));
        QCOMPARE((*db::get_reception_by_id(id))["car_kilometer"], Json(45000));
        QVERIFY(db::update_kilometer(id, nullptr));
        QVERIFY((*db::get_reception_by_id(id))["car_kilometer"].is_null());
    }

    void pages_newest_first() {
        db::init_db();
        for (int i = 0; i < 55; ++i)
            db::create_reception(reception_values(100 + i, "V" + std::to_string(i), i));
        auto page = db::get_receptions_paginated();
        QCOMPARE(page.size(), size_t(50));
        QCOMPARE(names_of(page.front()), kListColumns);
        QCOMPARE(page.front()["id"], Json(55));
        QCOMPARE(page.back()["id"], Json(6));
        auto second = db::get_receptions_paginated(10, 50);
        QCOMPARE(second.size(), size_t(5));
        QCOMPARE(second.front()["id"], Json(5));
        QCOMPARE(second.back()["heram_number"], Json(100));
        auto all = db::get_receptions();
        QCOMPARE(all.size(), size_t(55));
        QCOMPARE(names_of(all.front()), kListColumns);
        QCOMPARE(all.front()["id"], Json(55));
        QCOMPARE(db::get_receptions_paginated(50, 100).size(), size_t(0));
    }

    void statements_newest_first_and_deleted_with_their_reception() {
        db::init_db();
        long long a = db::create_reception(reception_values(100, "A"));
        long long b = db::create_reception(reception_values(101, "B"));
        db::add_statement(a, "صدای ترمز", "بررسی لنت");
        db::add_statement(a, "روشن نمی شود", nullptr);
        db::add_statement(b, "other", "x");
        {
            Raw raw(file);
            raw.exec("INSERT INTO site_submissions (reception_id, tracking_code) VALUES (1, 'T-1')");
        }
        auto st = db::get_statements(a);
        QCOMPARE(st.size(), size_t(2));
        QCOMPARE(names_of(st.front()),
                 QStringList({"id", "reception_id", "customer_statement", "expert_comment", "created_at"}));
        QCOMPARE(st.front()["customer_statement"], Json("روشن نمی شود"));
        QVERIFY(st.front()["expert_comment"].is_null());
        QCOMPARE(st.back()["expert_comment"], Json("بررسی لنت"));

        db::delete_reception(a);
        QVERIFY(!db::get_reception_by_id(a).has_value());
        QCOMPARE(db::get_statements(a).size(), size_t(0));
        QCOMPARE(db::get_statements(b).size(), size_t(1));
        Raw raw(file);
        QCOMPARE(raw.rows("SELECT COUNT(*) FROM site_submissions"), QStringList({"0"}));
    }

    void every_connection_has_foreign_keys_on() {
        db::init_db();
        db::Connection c = db::get_connection();
        auto rows = c.query("PRAGMA foreign_keys");
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0][0], Json(1));
        c.exec("INSERT INTO receptions (vin, customer_name) VALUES ('a', 'b')");
        QCOMPARE(c.last_insert_id(), 1LL);
        auto found = c.query("SELECT id, vin FROM receptions WHERE vin = ?", {"a"});
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0]["vin"], Json("a"));
        QCOMPARE(found[0][0], Json(1));
    }

    void statement_for_a_missing_reception_is_refused() {
        db::init_db();
        QVERIFY_THROWS_EXCEPTION(db::Error, db::add_statement(42, "s", "c"));
        Raw raw(file);
        QCOMPARE(raw.rows("SELECT COUNT(*) FROM statements"), QStringList({"0"}));
    }

    // --- location rule ---------------------------------------------------------------------

    void development_run_keeps_the_file_beside_the_source() {
        db::PathInputs in;
        in.packaged = false;
        in.source_dir = dir->filePath("src/database");
        in.local_app_data = dir->filePath("appdata");
        QCOMPARE(db::locate_db_file(in), dir->filePath("src/database/app.db"));
        QVERIFY(!QFileInfo::exists(dir->filePath("appdata")));

        const db::PathInputs here = db::current_path_inputs();
        QVERIFY(!here.packaged);  // tests are development builds
        QCOMPARE(here.source_dir, QStringLiteral(VELMARAN_DATABASE_SOURCE_DIR));
        QCOMPARE(QFileInfo(here.executable_dir).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    }

    void packaged_run_uses_the_application_data_folder_data() {
        QTest::addColumn<bool>("with_local_app_data");
        QTest::newRow("LOCALAPPDATA") << true;
        QTest::newRow("home when LOCALAPPDATA is not set") << false;
    }
    void packaged_run_uses_the_application_data_folder() {
        QFETCH(bool, with_local_app_data);
        db::PathInputs in;
        in.packaged = true;
        in.local_app_data = with_local_app_data ? dir->filePath("a/b/Local") : QString();
        in.home = dir->filePath("home/user");
        in.executable_dir = dir->filePath("bin");  // nothing there
        const QString base = with_local_app_data ? dir->filePath("a/b/Local") : dir->filePath("home/user");
        const QString path = db::locate_db_file(in);
        QCOMPARE(path, base + "/Ostrivane/app.db");
        QVERIFY(QFileInfo(base + "/Ostrivane").isDir());
        QVERIFY(!QFileInfo::exists(path));  // the store creates the file itself

        db::set_db_path_for_tests(path);
        db::init_db();
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(db::get_next_heram_number(), 100LL);
    }

    void packaged_first_start_copies_the_older_file_once() {
        QVERIFY(QDir().mkpath(dir->filePath("bin")));
        const QString older = dir->filePath("bin/app.db");
        {
            Raw raw(older);
            raw.exec(
                "CREATE TABLE receptions (id INTEGER PRIMARY KEY AUTOINCREMENT, vin TEXT NOT NULL, "
                "customer_name TEXT NOT NULL, heram_number INTEGER)");
            raw.exec("INSERT INTO receptions (vin, customer_name, heram_number) VALUES ('OLD', 'x', 457)");
        }
        namespace fs = std::filesystem;
        const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        fs::last_write_time(older.toStdString(), stamp);
        const QByteArray older_bytes = [&] {
            QFile f(older);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        db::PathInputs in;
        in.packaged = true;
        in.local_app_data = dir->filePath("Local");
        in.executable_dir = dir->filePath("bin");
        const QString path = db::locate_db_file(in);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(fs::last_write_time(path.toStdString()), stamp);

        db::set_db_path_for_tests(path);
        db::init_db();
        QCOMPARE(db::get_next_heram_number(), 458LL);
        QVERIFY(Raw(path).columns("receptions").contains("gearbox"));
        // The file beside the executable is left as it was.
        QFile f(older);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), older_bytes);
        f.close();

        // Later starts keep the file in the data folder and never read the older one again.
        {
            Raw(path).exec(
                "INSERT INTO receptions (vin, customer_name, heram_number) VALUES ('NEW', 'z', 500)");
            Raw raw(older);
            raw.exec("INSERT INTO receptions (vin, customer_name, heram_number) VALUES ('X', 'y', 9000)");
        }
        QCOMPARE(db::locate_db_file(in), path);
        QCOMPARE(db::get_next_heram_number(), 501LL);
    }

    void path_is_worked_out_once() {
        db::set_db_path_for_tests(QString());
        const QString first = db::get_db_path();
        QCOMPARE(first, db::locate_db_file(db::current_path_inputs()));
        QCOMPARE(db::get_db_path(), first);
        db::set_db_path_for_tests(file);
        QCOMPARE(db::get_db_path(), file);
    }
};

QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
