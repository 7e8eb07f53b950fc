// A dealership group's backend: two velmaran-server instances on one PostgreSQL database (the
// test's own). Any instance answers any desk: a session made on one is good on the other, failed
// log-ins on one count on the other, heram numbers stay unique per brand under parallel saves
// spread over both, and an instance killed mid-save loses nothing it acknowledged while the
// desks' retries go on against the other.

#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "pg_cluster.h"
#include "server_fixture.h"

using namespace server_testing;

namespace {

const char* const PASSWORD = "group-password-1";

// One value read straight from the database.
int64_t query(const std::string& uri, const std::string& sql) {
    server::Storage storage(uri);
    server::Transaction tx(storage, server::Transaction::Kind::Read);
    auto st = tx.prepare(sql);
    return st.step() ? st.integer(0) : -1;
}

// Ends the database sessions `which` picks (a condition on pg_stat_activity, constant text of
// the test) and waits until they are gone: how many there were.
int64_t terminate_backends(const std::string& uri, const std::string& which) {
    auto conn = server::open_postgres(uri);
    const std::string picked = "FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND " + which;
    auto terminated = conn->prepare("SELECT COUNT(*) FILTER (WHERE pg_terminate_backend(pid)) " + picked);
    const int64_t count = terminated.step() ? terminated.integer(0) : -1;
    terminated.run();
    const bool gone = QTest::qWaitFor(
        [&] {
            auto left = conn->prepare("SELECT COUNT(*) " + picked);
            return left.step() && left.integer(0) == 0;
        },
        30000);
    return gone ? count : -1;
}

HttpReply login_at(int port, const std::string& user, const std::string& password) {
    return exchange(port, "POST", "/api/login.php", "username=" + user + "&password=" + password,
                    "application/x-www-form-urlencoded", "");
}

QStringList db_args(const std::string& uri, const QString& key) {
    return {"--db", QString::fromStdString(uri), "--secret-key", key};
}

}  // namespace

class TestServerGroup : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::string uri;
    QString key;
    std::unique_ptr<ChildServer> a, b;

    int admin(QStringList args, const QByteArray& input = {}, QString* out = nullptr) {
        return run_admin(args << db_args(uri, key), input, out);
    }

private slots:
    void initTestCase() {
        uri = fresh_postgres_database();
        key = dir.filePath("group.key");
        // Two instances starting together on an empty database: the schema is made once.
        {
            QProcess first, second;
            for (QProcess* p : {&first, &second}) {
                p->setProcessChannelMode(QProcess::MergedChannels);
                p->start(server_program(), QStringList{"migrate"} << db_args(uri, key));
            }
            for (QProcess* p : {&first, &second}) {
                QVERIFY(p->waitForFinished(60000));
                const QString out = QString::fromUtf8(p->readAll());
                QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(out));
                QVERIFY2(out.contains("schema version 1"), qPrintable(out));
            }
        }
        // Every administration command works on the database.
        QString out;
        for (const char* name : {"mvm1", "mvm2", "mvm3", "mvm4"})
            QCOMPARE(admin({"user", "add", name, "--role", "operator", "--brand", "mvm"},
                           PASSWORD + QByteArray("\n")),
                     0);
        for (const char* name : {"fx1", "fx2", "fx3", "fx4"})
            QCOMPARE(admin({"user", "add", name, "--role", "operator", "--brand", "fonix"},
                           PASSWORD + QByteArray("\n")),
                     0);
        QCOMPARE(admin({"user", "add", "temp", "--role", "operator", "--brand", "mvm"}, "first-password\n"),
                 0);
        QCOMPARE(admin({"user", "passwd", "temp"}, "second-password\n"), 0);
        QCOMPARE(admin({"robot", "set", "mvm", "portal-mvm"}, "portal-secret\n"), 0);
        QFile fc(dir.filePath("fc.json"));
        QVERIFY(fc.open(QIODevice::WriteOnly));
        fc.write(R"([{"brand_code": "mvm", "vin": "FCG1", "customer_name": "مشتری"}])");
        fc.close();
        QCOMPARE(admin({"free-customer", "import", fc.fileName()}, {}, &out), 0);
        QFile rec(dir.filePath("rec.json"));
        QVERIFY(rec.open(QIODevice::WriteOnly));
        rec.write(R"([{"vin": "IMPG1", "customer_name": "وارد شده"}])");
        rec.close();
        QCOMPARE(admin({"reception", "import", rec.fileName(), "--user", "mvm1"}, {}, &out), 0);
        QCOMPARE(query(uri, "SELECT heram_number FROM receptions WHERE vin = 'IMPG1'"), int64_t(100));
        // A PostgreSQL database has no folder for a key file: the server is told which.
        QVERIFY(run_admin({"serve", "--db", QString::fromStdString(uri), "--listen", "127.0.0.1:0"}, {},
                          &out) != 0);
        QVERIFY2(out.contains("--secret-key"), qPrintable(out));
        // Nor may it start with another key than the one the robot password was sealed with.
        QVERIFY(run_admin(
                    QStringList{"serve", "--listen", "127.0.0.1:0"} + db_args(uri, dir.filePath("other.key")),
                    {}, &out) != 0);
        QVERIFY2(out.contains("same key file"), qPrintable(out));

        // A password in the URI is never printed, not even when the database cannot be reached.
        std::string with_password = uri;
        with_password.insert(with_password.find('@'), ":not-to-be-shown");
        with_password = with_password.substr(0, with_password.rfind('/')) + "/no_such_database";
        QVERIFY(run_admin({"migrate", "--db", QString::fromStdString(with_password)}, {}, &out) != 0);
        QVERIFY2(out.contains("no_such_database") && !out.contains("not-to-be-shown"), qPrintable(out));

        a = std::make_unique<ChildServer>(uri, QStringList{"--secret-key", key});
        // libpq's parameters ride along in the URI.
        b = std::make_unique<ChildServer>(uri + "?sslmode=disable&application_name=velmaran-b",
                                          QStringList{"--secret-key", key});
        QVERIFY(a->started() && b->started());
    }
    void cleanupTestCase() {
        a.reset();
        b.reset();
    }

    void a_session_made_on_one_instance_is_good_on_the_other() {
        HttpReply in = login_at(a->port(), "temp", "second-password");
        QCOMPARE(in.status, 200);
        const std::string token = in.body["token"].get<std::string>();
        HttpReply list = exchange(b->port(), "GET", "/api/get_receptions.php?limit=50", "", "", token);
        QCOMPARE(list.status, 200);
        QCOMPARE(list.body["data"][0]["vin"].get<std::string>(), std::string("IMPG1"));
        // The robot account sealed by the command opens on either instance with the shared key.
        for (int port : {a->port(), b->port()}) {
            HttpReply robot = exchange(port, "GET", "/api/get_robot_config.php", "", "", token);
            QCOMPARE(robot.status, 200);
            QCOMPARE(robot.body["data"]["site_password"].get<std::string>(), std::string("portal-secret"));
        }
        // The old password went with the passwd command, on both.
        QCOMPARE(login_at(b->port(), "temp", "first-password").status, 401);
    }

    // A database a newer server has upgraded is left alone rather than misread, the password
    // of its URI not printed.
    void a_newer_schema_is_refused() {
        const std::string newer = fresh_postgres_database();
        {
            server::Storage storage(newer);
            server::Transaction tx(storage, server::Transaction::Kind::Write);
            tx.prepare("UPDATE velmaran_schema SET version = 99").run();
            tx.commit();
        }
        std::string with_password = newer;
        with_password.insert(with_password.find('@'), ":not-to-be-shown");
        QString out;
        QVERIFY(run_admin({"migrate", "--db", QString::fromStdString(with_password)}, {}, &out) != 0);
        QVERIFY2(out.contains("schema version 99, newer than this server knows (1)") &&
                     !out.contains("not-to-be-shown"),
                 qPrintable(out));
        auto conn = server::open_postgres(newer);
        auto version = conn->prepare("SELECT version FROM velmaran_schema");
        QVERIFY(version.step());
        QCOMPARE(version.integer(0), int64_t(99));
    }

    void failed_log_ins_on_one_instance_count_on_the_other() {
        // Five failures in a row slow the name down; three on A and two on B are five.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login_at(i < 3 ? a->port() : b->port(), "fx4", "wrong-password").status, 401);
        QCOMPARE(query(uri, "SELECT failures FROM login_failures WHERE username = 'FX4'"), int64_t(5));
        QVERIFY(query(uri, "SELECT locked_until FROM login_failures WHERE username = 'fx4'") > 0);
    }

    // Connections the database server ended while they waited in the pool (a restart of it, an
    // administrator's pg_terminate_backend): the next reader gets a fresh one as the next writer
    // does, each pooled connection for itself.
    void connections_ended_by_the_database_are_made_again_data() {
        QTest::addColumn<bool>("write");
        QTest::newRow("reader") << false;
        QTest::newRow("writer") << true;
    }
    void connections_ended_by_the_database_are_made_again() {
        QFETCH(bool, write);
        server::Storage storage(uri);
        std::vector<int64_t> ended;
        {
            // Two connections at once: both go back to the pool.
            server::Transaction one(storage, server::Transaction::Kind::Read);
            server::Transaction two(storage, server::Transaction::Kind::Read);
            for (server::Transaction* tx : {&one, &two}) {
                auto st = tx->prepare("SELECT pg_backend_pid()");
                QVERIFY(st.step());
                ended.push_back(st.integer(0));
            }
        }
        QCOMPARE(terminate_backends(
                     uri, "pid IN (" + std::to_string(ended[0]) + ", " + std::to_string(ended[1]) + ")"),
                 int64_t(2));

        const auto kind = write ? server::Transaction::Kind::Write : server::Transaction::Kind::Read;
        server::Transaction first(storage, kind);
        server::Transaction second(storage, kind);
        for (server::Transaction* tx : {&first, &second}) {
            auto pid = tx->prepare("SELECT pg_backend_pid()");
            QVERIFY(pid.step());
            QVERIFY(std::find(ended.begin(), ended.end(), pid.integer(0)) == ended.end());
            auto st = tx->prepare("SELECT COUNT(*) FROM users WHERE username = ?1");
            st.bind(1, "mvm1");
            QVERIFY(st.step());
            QCOMPARE(st.integer(0), int64_t(1));
            tx->commit();
        }
    }

    // The same through an instance: every connection of B ended, the next log-in and the next
    // page are answered as always.
    void an_instance_goes_on_after_the_database_ended_its_connections() {
        QVERIFY(terminate_backends(uri, "application_name = 'velmaran-b'") > 0);
        HttpReply in = login_at(b->port(), "mvm2", PASSWORD);
        QCOMPARE(in.status, 200);
        HttpReply list = exchange(b->port(), "GET", "/api/get_receptions.php?limit=50", "", "",
                                  in.body["token"].get<std::string>());
        QCOMPARE(list.status, 200);
        QVERIFY(!list.body["data"].empty());
    }

    void parallel_saves_over_both_survive_a_killed_instance() {
        constexpr int CLIENTS = 8, SAVES = 200;
        const char* users[CLIENTS] = {"mvm1", "mvm2", "mvm3", "mvm4", "fx1", "fx2", "fx3", "fx4"};
        std::vector<std::string> tokens;
        for (int c = 0; c < CLIENTS; ++c) {
            // Half log in on A, half on B; fx4, slowed down by the test before, once its wait is over.
            HttpReply r;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    r = login_at(c % 2 ? b->port() : a->port(), users[c], PASSWORD);
                    return r.status == 200;
                },
                60000));
            tokens.push_back(r.body["token"].get<std::string>());
        }
        const int a_port = a->port(), b_port = b->port();
        std::mutex m;
        std::condition_variable cv;
        int acknowledged = 0;
        std::atomic<bool> a_killed{false};
        std::vector<std::vector<int64_t>> ids(CLIENTS);
        std::atomic<int> lost{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < CLIENTS; ++c) {
            clients.emplace_back([&, c] {
                for (int i = 0; i < SAVES; ++i) {
                    Json rec =
                        form_reception("G" + std::to_string(c) + "N" + std::to_string(i), "مشتری گروه");
                    rec["client_key"] = "group-" + std::to_string(c) + "-" + std::to_string(i);
                    // Spread over both; once A is gone, a save it did not answer goes again to B
                    // with the same key, as the desk sends it again.
                    bool done = false;
                    for (int attempt = 0; attempt < 50 && !done; ++attempt) {
                        const int port = (i + c + attempt) % 2 == 0 && !a_killed ? a_port : b_port;
                        HttpReply r = exchange(port, "POST", "/api/save_reception.php", rec.dump(),
                                               "application/json", tokens[c]);
                        if (r.status == 200 && r.body.value("status", "") == "success") {
                            ids[c].push_back(r.body["id"].get<int64_t>());
                            done = true;
                        }
                    }
                    if (!done) ++lost;
                    std::lock_guard<std::mutex> lock(m);
                    ++acknowledged;
                    cv.notify_all();
                }
            });
        }
        {
            // A goes down hard a quarter of the way in.
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::seconds(120), [&] { return acknowledged >= CLIENTS * SAVES / 4; });
        }
        a->kill_hard();
        a_killed = true;
        for (auto& t : clients) t.join();
        QCOMPARE(lost.load(), 0);
        // Every acknowledged save is there, and nothing twice: 1,600 and the one imported.
        QCOMPARE(query(uri, "SELECT COUNT(*) FROM receptions WHERE vin LIKE 'G%'"), int64_t(CLIENTS * SAVES));
        std::set<int64_t> unique;
        for (const auto& list : ids) unique.insert(list.begin(), list.end());
        QCOMPARE(unique.size(), size_t(CLIENTS * SAVES));
        std::string in;
        for (int64_t id : unique) in += (in.empty() ? "" : ",") + std::to_string(id);
        QCOMPARE(query(uri, "SELECT COUNT(*) FROM receptions WHERE id IN (" + in + ")"),
                 int64_t(CLIENTS * SAVES));
        // Heram numbers: unique per brand, from 100 with no gap (mvm has the imported one at 100).
        QCOMPARE(query(uri,
                       "SELECT COUNT(*) FROM (SELECT brand_code, heram_number FROM receptions GROUP BY "
                       "brand_code, heram_number HAVING COUNT(*) > 1) d"),
                 int64_t(0));
        QCOMPARE(query(uri, "SELECT MIN(heram_number) FROM receptions WHERE brand_code = 'fonix'"),
                 int64_t(100));
        QCOMPARE(query(uri, "SELECT MAX(heram_number) FROM receptions WHERE brand_code = 'fonix'"),
                 int64_t(899));
        QCOMPARE(query(uri, "SELECT MAX(heram_number) FROM receptions WHERE brand_code = 'mvm'"),
                 int64_t(900));
        // B goes on: it answers the page of the brand's newest.
        HttpReply page = exchange(b->port(), "GET", "/api/get_receptions.php?limit=50", "", "", tokens[0]);
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body["data"].size(), size_t(50));
    }
};

QTEST_GUILESS_MAIN(TestServerGroup)
#include "test_server_group.moc"
