// The administration commands of velmaran-server, run as a desk administrator runs them, and
// what they set up seen through the served API.

#include <httplib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QtTest>

#include "server_fixture.h"

using namespace server_testing;

namespace {

int64_t count_in(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
}

// The steps SQLite plans for `sql`, one line each.
QString plan_in(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString plan;
    if (sqlite3_prepare_v2(h, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            plan += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + '\n';
    sqlite3_finalize(st);
    sqlite3_close(h);
    return plan;
}

}  // namespace

class TestServerAdmin : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString db;

private slots:
    void initTestCase() { db = dir.filePath("admin.db"); }

    void user_add_refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("no db") << QStringList{"user", "add", "x1", "--role", "operator", "--brand", "mvm"}
                               << QByteArray("long-enough-1\n");
        QTest::newRow("bad role") << QStringList{"user",    "add", "x2",   "--role", "root",
                                                 "--brand", "mvm", "--db", "DB"}
                                  << QByteArray("long-enough-1\n");
        QTest::newRow("bad brand") << QStringList{"user",    "add",   "x3",   "--role", "operator",
                                                  "--brand", "M V M", "--db", "DB"}
                                   << QByteArray("long-enough-1\n");
        QTest::newRow("short password")
            << QStringList{"user", "add", "x4", "--role", "operator", "--brand", "mvm", "--db", "DB"}
            << QByteArray("short\n");
        QTest::newRow("empty password")
            << QStringList{"user", "add", "x5", "--role", "operator", "--brand", "mvm", "--db", "DB"}
            << QByteArray("");
        QTest::newRow("blanks around password")
            << QStringList{"user", "add", "x6", "--role", "operator", "--brand", "mvm", "--db", "DB"}
            << QByteArray(" long-enough-1 \n");
        QTest::newRow("unknown command") << QStringList{"user", "remove", "x7", "--db", "DB"} << QByteArray();
    }
    void user_add_refusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        args.replaceInStrings("DB", db);
        QString out;
        int code = run_admin(args, input, &out);
        QVERIFY2(code != 0 && code != -1, qPrintable(out));
        if (QFile::exists(db))
            QCOMPARE(count_in(db.toStdString(), "SELECT COUNT(*) FROM users WHERE username LIKE 'x%'"),
                     int64_t(0));
    }

    void set_up_and_serve() {
        QString out;
        QCOMPARE(run_admin({"user", "add", "desk", "--role", "operator", "--brand", "mvm", "--db", db},
                           "desk-password-1\n", &out),
                 0);
        QVERIFY(out.contains("desk"));
        // A second account of the same name is refused, whatever the letter case.
        QVERIFY(run_admin({"user", "add", "DESK", "--role", "admin", "--brand", "mvm", "--db", db},
                          "other-password-1\n") != 0);
        QCOMPARE(run_admin({"robot", "set", "mvm", "portal-user", "--db", db}, "portal-pass\n"), 0);
        QCOMPARE(run_admin({"robot", "set", "mvm", "portal-user2", "--db", db}, "portal-pass2\n"),
                 0);                                                                         // replaces
        QVERIFY(run_admin({"robot", "set", "mvm", "portal-user3", "--db", db}, "\n") != 0);  // no password

        QFile file(dir.filePath("customers.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([{"vin": "IMP1", "full_name": "وارد شده", "brand_code": "mvm", "statements": ["ترمز"]},
                       {"vin": "IMP2", "customer_name": "دوم"}])");
        file.close();
        QCOMPARE(
            run_admin({"free-customer", "import", file.fileName(), "--db", db, "--brand", "mvm"}, {}, &out),
            0);
        QVERIFY(out.contains("2"));

        // A broken file imports nothing at all.
        QFile bad(dir.filePath("bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(R"([{"vin": "OK1", "brand_code": "mvm"}, {"vin": {"nested": 1}, "brand_code": "mvm"}])");
        bad.close();
        QVERIFY(run_admin({"free-customer", "import", bad.fileName(), "--db", db}, {}) != 0);
        QFile notjson(dir.filePath("notjson.json"));
        QVERIFY(notjson.open(QIODevice::WriteOnly));
        notjson.write("this is not json");
        notjson.close();
        QVERIFY(run_admin({"free-customer", "import", notjson.fileName(), "--db", db}, {}) != 0);
        QFile deep(dir.filePath("deep.json"));
        QVERIFY(deep.open(QIODevice::WriteOnly));
        deep.write(QByteArray(200000, '[') + QByteArray(200000, ']'));
        deep.close();
        QVERIFY(run_admin({"free-customer", "import", deep.fileName(), "--db", db}, {}) > 0);
        QVERIFY(run_admin({"reception", "import", deep.fileName(), "--user", "desk", "--db", db}, {}) > 0);
        QCOMPARE(count_in(db.toStdString(), "SELECT COUNT(*) FROM free_customers"), int64_t(2));

        ChildServer srv(db.toStdString());
        QVERIFY(srv.started());
        HttpReply login =
            exchange(srv.port(), "POST", "/api/login.php", "username=desk&password=desk-password-1",
                     "application/x-www-form-urlencoded", "");
        QCOMPARE(login.body.value("status", ""), std::string("ok"));
        std::string token = login.body["token"].get<std::string>();
        HttpReply robot = exchange(srv.port(), "GET", "/api/get_robot_config.php", "", "", token);
        QCOMPARE(robot.body["data"]["site_username"].get<std::string>(), std::string("portal-user2"));
        QCOMPARE(robot.body["data"]["site_password"].get<std::string>(), std::string("portal-pass2"));
        HttpReply list = exchange(srv.port(), "GET", "/api/free_customer_list.php", "", "", token);
        QCOMPARE(list.body["data"].size(), size_t(2));

        // A new password ends the old sessions; the old password no longer logs in.
        QCOMPARE(run_admin({"user", "passwd", "desk", "--db", db}, "new-password-22\n"), 0);
        QCOMPARE(exchange(srv.port(), "GET", "/api/free_customer_list.php", "", "", token).status, 401);
        HttpReply old_pw =
            exchange(srv.port(), "POST", "/api/login.php", "username=desk&password=desk-password-1",
                     "application/x-www-form-urlencoded", "");
        QCOMPARE(old_pw.status, 401);
        HttpReply new_pw =
            exchange(srv.port(), "POST", "/api/login.php", "username=desk&password=new-password-22",
                     "application/x-www-form-urlencoded", "");
        QCOMPARE(new_pw.body.value("status", ""), std::string("ok"));
        QVERIFY(run_admin({"user", "passwd", "nobody", "--db", db}, "new-password-22\n") != 0);
        QVERIFY(run_admin({"user", "passwd", "desk", "--db", db}, "short\n") != 0);
        QCOMPARE(srv.stop(), 0);  // SIGTERM ends it cleanly
    }

    void demo_data_of_the_first_run_imports() {
        QString demo_db = dir.filePath("demo.db");
        QString demo = QStringLiteral(VELMARAN_SOURCE_ROOT) + "/server/demo/";
        QCOMPARE(run_admin({"user", "add", "demo", "--role", "operator", "--brand", "mvm", "--db", demo_db},
                           "demo-password-1\n"),
                 0);
        QString out;
        QCOMPARE(
            run_admin({"reception", "import", demo + "receptions.json", "--user", "demo", "--db", demo_db},
                      {}, &out),
            0);
        QCOMPARE(run_admin({"free-customer", "import", demo + "free_customers.json", "--brand", "mvm", "--db",
                            demo_db},
                           {}, &out),
                 0);
        std::string d = demo_db.toStdString();
        QVERIFY(count_in(d, "SELECT COUNT(*) FROM receptions WHERE brand_code = 'mvm'") >= 3);
        QCOMPARE(count_in(d, "SELECT MIN(heram_number) FROM receptions"), int64_t(100));
        QVERIFY(count_in(d, "SELECT COUNT(*) FROM reception_statements") >= 1);
        QVERIFY(count_in(d, "SELECT COUNT(*) FROM free_customers") >= 2);
        // A reception file naming an unknown desk user, or holding a record without a VIN,
        // stores nothing.
        QFile bad(dir.filePath("bad_receptions.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(R"([{"vin": "R1", "customer_name": "a"}, {"customer_name": "no vin"}])");
        bad.close();
        int64_t before = count_in(d, "SELECT COUNT(*) FROM receptions");
        QVERIFY(run_admin({"reception", "import", bad.fileName(), "--user", "demo", "--db", demo_db}, {}) >
                0);
        QVERIFY(
            run_admin({"reception", "import", demo + "receptions.json", "--user", "ghost", "--db", demo_db},
                      {}) > 0);
        QCOMPARE(count_in(d, "SELECT COUNT(*) FROM receptions"), before);
    }

    // "schema version N" with this server's newest version.
    static QString current_version() {
        return QStringLiteral("schema version %1").arg(server::Storage::current_schema_version());
    }

    void first_schema_is_brought_up_to_date() {
        // A database as the first server release left it: its log-in failures counted per
        // user name alone.
        QString old = dir.filePath("first.db");
        sqlite3* h = nullptr;
        sqlite3_open(old.toUtf8().constData(), &h);
        QString out;
        QCOMPARE(run_admin({"migrate", "--db", old}, {}, &out), 0);
        QCOMPARE(
            sqlite3_exec(h,
                         "DROP TABLE account_failures; DROP TABLE login_addresses; DROP INDEX sessions_user; "
                         "DROP INDEX receptions_client_key; ALTER TABLE receptions DROP COLUMN client_key; "
                         "ALTER TABLE receptions DROP COLUMN portal_uncertain; "
                         "ALTER TABLE free_customers DROP COLUMN portal_status; "
                         "ALTER TABLE free_customers DROP COLUMN portal_uncertain; "
                         "ALTER TABLE free_customers DROP COLUMN tracking_code; "
                         "ALTER TABLE free_customers DROP COLUMN error_message; "
                         "ALTER TABLE receptions DROP COLUMN customer_signature; "
                         "DROP TABLE login_failures; CREATE TABLE login_failures (username TEXT PRIMARY "
                         "KEY COLLATE NOCASE, failures INTEGER NOT NULL, last_failure INTEGER NOT NULL, "
                         "locked_until INTEGER NOT NULL) WITHOUT ROWID; INSERT INTO login_failures "
                         "VALUES ('desk', 9, 1, 1); INSERT INTO free_customers (brand_code, data) VALUES "
                         "('mvm', '{}'); PRAGMA user_version = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(h);
        QCOMPARE(run_admin({"migrate", "--db", old}, {}, &out), 0);
        QVERIFY2(out.contains(current_version()), qPrintable(out));
        QCOMPARE(count_in(old.toStdString(), "SELECT COUNT(*) FROM free_customers"), int64_t(1));
        QCOMPARE(count_in(old.toStdString(), "SELECT COUNT(*) FROM login_failures"), int64_t(0));
        QCOMPARE(count_in(old.toStdString(),
                          "SELECT COUNT(*) FROM pragma_table_info('login_failures') WHERE name = 'address'"),
                 int64_t(1));
    }

    // A database of schema 8 gains the indexes of a user's sessions and of recent log-in
    // addresses, keeps its rows, and the look-ups by those columns use them.
    void schema_8_gains_the_lookup_indexes() {
        QString old = dir.filePath("eighth.db");
        QString out;
        QCOMPARE(run_admin({"migrate", "--db", old}, {}, &out), 0);
        sqlite3* h = nullptr;
        sqlite3_open(old.toUtf8().constData(), &h);
        QCOMPARE(
            sqlite3_exec(h,
                         "DROP INDEX sessions_user; DROP INDEX login_addresses_success; "
                         "INSERT INTO users (id, username, password_hash, role, brand_code) VALUES "
                         "(1, 'desk', 'x', 'operator', 'mvm'); INSERT INTO sessions VALUES (x'01', 1, 1, 2); "
                         "INSERT INTO login_addresses VALUES (1, '10.0.0.7', 5); PRAGMA user_version = 8;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(h);
        const std::string path = old.toStdString();
        QVERIFY(!plan_in(path, "DELETE FROM sessions WHERE user_id = 1").contains("sessions_user"));
        QCOMPARE(run_admin({"migrate", "--db", old}, {}, &out), 0);
        QVERIFY2(out.contains(current_version()), qPrintable(out));
        QCOMPARE(count_in(path, "SELECT COUNT(*) FROM sessions"), int64_t(1));
        QCOMPARE(count_in(path, "SELECT COUNT(*) FROM login_addresses"), int64_t(1));
        QVERIFY2(plan_in(path, "DELETE FROM sessions WHERE user_id = 1").contains("INDEX sessions_user"),
                 qPrintable(plan_in(path, "DELETE FROM sessions WHERE user_id = 1")));
        const std::string recent = "SELECT DISTINCT address FROM login_addresses WHERE last_success >= 1";
        QVERIFY2(plan_in(path, recent).contains("INDEX login_addresses_success"),
                 qPrintable(plan_in(path, recent)));
    }

    void schema_is_versioned() {
        QString out;
        QCOMPARE(run_admin({"migrate", "--db", db}, {}, &out), 0);
        QVERIFY(out.contains(current_version()));
        sqlite3* h = nullptr;
        sqlite3_open(db.toUtf8().constData(), &h);
        sqlite3_exec(h, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(h);
        // A database from a newer server is left alone rather than misread.
        QVERIFY(run_admin({"migrate", "--db", db}, {}, &out) != 0);
        QVERIFY(out.contains("newer"));
        ChildServer srv(db.toStdString());
        QVERIFY(!srv.started());
    }

    void serves_https_with_a_certificate() {
        QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty()) QSKIP("no openssl program to make a test certificate");
        QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
        QProcess gen;
        gen.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-days", "1", "-subj", "/CN=127.0.0.1"});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        std::string tls_db = dir.filePath("tls.db").toStdString();
        QCOMPARE(run_admin({"user", "add", "tls", "--role", "operator", "--brand", "mvm", "--db",
                            QString::fromStdString(tls_db)},
                           "tls-password-1\n"),
                 0);
        ChildServer srv(tls_db, {"--cert", cert, "--key", key});
        QVERIFY(srv.started());
        httplib::SSLClient cli("127.0.0.1", srv.port());
        cli.enable_server_certificate_verification(false);
        cli.set_connection_timeout(10, 0);
        auto res = cli.Post("/api/login.php", "username=tls&password=tls-password-1",
                            "application/x-www-form-urlencoded");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        Json body = Json::parse(res->body, nullptr, false);
        QCOMPARE(body.value("status", ""), std::string("ok"));
        // Plain HTTP to the TLS port gets no reply from the backend.
        HttpReply plain =
            exchange(srv.port(), "GET", "/api/get_receptions.php", "", "", body["token"].get<std::string>());
        QVERIFY(plain.status != 200);
        QCOMPARE(srv.stop(), 0);
    }

    void database_files_are_owner_only() {
        ::umask(022);  // the usual default: what a file gets unless it is made owner-only
        auto mode = [](const QString& file) {
            struct stat st {};
            return ::stat(file.toUtf8().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        QString by_user_add = dir.filePath("modes-user.db");
        QCOMPARE(run_admin({"user", "add", "m", "--role", "operator", "--brand", "mvm", "--db", by_user_add},
                           "mode-password-1\n"),
                 0);
        QCOMPARE(mode(by_user_add), 0600);
        QString by_migrate = dir.filePath("modes-migrate.db");
        QCOMPARE(run_admin({"migrate", "--db", by_migrate}, {}), 0);
        QCOMPARE(mode(by_migrate), 0600);
        // serve creating the file, and serve on a file left readable by everyone: the database
        // and its -wal and -shm files, which exist while it runs, are owner-only.
        QString by_serve = dir.filePath("modes-serve.db");
        QCOMPARE(::chmod(by_migrate.toUtf8().constData(), 0644), 0);
        for (const QString& db_file : {by_serve, by_migrate}) {
            ChildServer srv(db_file.toStdString());
            QVERIFY(srv.started());
            HttpReply r = exchange(srv.port(), "POST", "/api/login.php", "username=m&password=x",
                                   "application/x-www-form-urlencoded", "");
            QCOMPARE(r.status, 401);  // a write: the -wal and -shm files are there now
            for (const QString& suffix : {"", "-wal", "-shm"})
                QVERIFY2(mode(db_file + suffix) == 0600, qPrintable(db_file + suffix));
            QCOMPARE(srv.stop(), 0);
        }
    }

    void a_loose_key_file_is_made_owner_only() {
        // The key file opens the stored portal passwords: one left readable by others (made by
        // hand, copied in) is tightened when the server starts on it, as the database is.
        QString db = dir.filePath("keymode.db");
        QCOMPARE(run_admin({"migrate", "--db", db}, {}), 0);
        {
            ChildServer first(db.toStdString());  // makes the key file
            QVERIFY(first.started());
            QCOMPARE(first.stop(), 0);
        }
        const QByteArray key = (db + ".key").toUtf8();
        QCOMPARE(::chmod(key.constData(), 0644), 0);
        ChildServer srv(db.toStdString());
        QVERIFY(srv.started());
        struct stat st {};
        QCOMPARE(::stat(key.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(srv.stop(), 0);
    }

    void a_key_file_that_cannot_be_tightened_stops_the_server() {
        // A server that may read the key file but not make it owner-only (the file belongs to
        // another account) does not start on it and says why. Run as an unprivileged account:
        // as root, chmod always succeeds.
        QTemporaryDir here;
        QVERIFY(here.isValid());
        QString key_path;
        QString db_path;
        QStringList prefix;
        if (::geteuid() == 0) {
            // root's key file, readable by everyone, and a server running as nobody.
            QCOMPARE(::chmod(here.path().toUtf8().constData(), 0755), 0);
            QDir(here.path()).mkdir("data");
            const QByteArray data = here.filePath("data").toUtf8();
            QCOMPARE(::chown(data.constData(), 65534, 65534), 0);
            key_path = here.filePath("root-owned.key");
            QFile key(key_path);
            QVERIFY(key.open(QIODevice::WriteOnly));
            key.write(QByteArray(32, 'k'));
            key.close();
            QCOMPARE(::chmod(key_path.toUtf8().constData(), 0644), 0);
            db_path = here.filePath("data/key-refusal.db");
            prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", server_program()};
        } else {
            // Any file of root's that everyone may read stands for the key file: chmod on it is
            // refused, so it is never changed.
            key_path = "/etc/passwd";
            db_path = here.filePath("key-refusal.db");
        }
        const QStringList args{"serve", "--db", db_path, "--listen", "127.0.0.1:0", "--secret-key", key_path};
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (prefix.isEmpty())
            p.start(server_program(), args);
        else
            p.start("setpriv", prefix + args);
        QVERIFY(p.waitForStarted(10000));
        if (!p.waitForFinished(30000)) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished(5000);
            QFAIL("the server started on a key file it could not make owner-only");
        }
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() != 0, qPrintable(out));
        QVERIFY2(out.contains("owner-only") && out.contains(key_path), qPrintable(out));
        struct stat st {};
        QCOMPARE(::stat(key_path.toUtf8().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0644);  // left as it was
    }

    void serve_refusals() {
        QString out;
        QVERIFY(run_admin({"serve", "--db", dir.filePath("x.db"), "--listen", "nonsense"}, {}) != 0);
        QVERIFY(run_admin({"serve", "--db", dir.filePath("x.db"), "--listen", "127.0.0.1:99999"}, {}) != 0);
        QVERIFY(run_admin({"serve", "--db", dir.filePath("x.db"), "--listen", "127.0.0.1:0",
                           "--head-timeout-ms", "many"},
                          {}, &out) != 0);
        QVERIFY2(out.contains("whole number"), qPrintable(out));
        QVERIFY(run_admin({"serve", "--db", dir.filePath("x.db"), "--listen", "127.0.0.1:0", "--cert",
                           dir.filePath("missing.pem")},
                          {}) != 0);
    }
};

QTEST_GUILESS_MAIN(TestServerAdmin)
#include "test_server_admin.moc"
