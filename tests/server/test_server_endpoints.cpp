// The backend over real HTTP: every endpoint's success and refusal paths, identity from the
// session only, brand isolation, bad input, and text stored exactly as sent.

#include <httplib.h>

#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "admin.h"
#include "crypto.h"
#include "server_fixture.h"

using namespace server_testing;

namespace {

const char* const PASSWORD = "desk-password-1";

Json reception(const std::string& vin, const std::string& name) {
    Json r = form_reception(vin, name);
    r["mobile"] = "09123456789";
    r["fuel_level"] = 50;
    r["wheel_condition"] = 75;
    r["car_type"] = "کمپین";
    r["delivery_date"] = "1403/01/01";
    r["delivery_time"] = "10";
    r["estimated_price"] = 2500000;
    r["abs"] = 1;
    return r;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

int64_t unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A log-in sent from another local address, as a second desk machine would.
HttpReply login_from(const std::string& source, int port, const std::string& user,
                     const std::string& password) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_interface(source);
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(20, 0);
    httplib::Result res =
        cli.Post("/api/login.php", query_string({{"username", user}, {"password", password}}),
                 "application/x-www-form-urlencoded");
    HttpReply r;
    if (!res) return r;
    r.status = res->status;
    r.raw = res->body;
    r.body = Json::parse(r.raw, nullptr, false);
    return r;
}

}  // namespace

class TestServerEndpoints : public QObject {
    Q_OBJECT

    std::unique_ptr<LiveServer> srv;
    std::string ali, sara, reza, boss;  // tokens: mvm operator, mvm operator, fonix operator, admin
    int64_t ali_id = 0, reza_id = 0;
    int64_t fc_mvm = 0, fc_fonix = 0;

    int64_t save(const std::string& token, const Json& rec) {
        HttpReply r = srv->post_json("save_reception.php", rec, token);
        if (r.status != 200 || r.body.value("status", "") != "success") return 0;
        return r.body["id"].get<int64_t>();
    }
    std::vector<Json> page(const std::string& token, const Params& q) {
        HttpReply r = srv->get("get_receptions.php", q, token);
        if (r.status != 200 || !r.body.is_object() || !r.body["data"].is_array()) return {};
        return r.body["data"].get<std::vector<Json>>();
    }
    Json by_id(const std::string& token, int64_t id) {
        HttpReply r = srv->get("get_reception_by_id.php", {{"id", std::to_string(id)}}, token);
        return r.status == 200 ? r.body["data"] : Json();
    }

private slots:
    void initTestCase() {
        srv = std::make_unique<LiveServer>();
        ali_id = srv->add_user("ali", PASSWORD, "operator", "mvm");
        srv->add_user("sara", PASSWORD, "operator", "mvm");
        reza_id = srv->add_user("reza", PASSWORD, "operator", "fonix");
        srv->add_user("boss", PASSWORD, "admin", "mvm");
        ali = srv->login("ali", PASSWORD);
        sara = srv->login("sara", PASSWORD);
        reza = srv->login("reza", PASSWORD);
        boss = srv->login("boss", PASSWORD);
        QVERIFY(!ali.empty() && !sara.empty() && !reza.empty() && !boss.empty());
        Json files = Json::array();
        files.push_back({{"brand_code", "mvm"},
                         {"vin", "FCVIN1"},
                         {"full_name", "مشتری یک"},
                         {"fuel_type", 50},
                         {"statements", {"صدای ترمز", {{"statement", "لرزش"}, {"comment", "بررسی شود"}}}}});
        files.push_back({{"brand_code", "fonix"}, {"vin", "FCVIN2"}, {"customer_name", "مشتری دو"}});
        QCOMPARE(server::admin::import_free_customers(srv->storage(), files.dump(), ""), 2);
        fc_mvm = srv->count("SELECT id FROM free_customers WHERE brand_code = 'mvm'");
        fc_fonix = srv->count("SELECT id FROM free_customers WHERE brand_code = 'fonix'");
    }
    void cleanupTestCase() { srv.reset(); }

    // ---- log-in ----

    void login_answers_ok_with_identity_and_token() {
        HttpReply r = srv->post_form("login.php", {{"username", "ali"}, {"password", PASSWORD}}, "");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body["status"].get<std::string>(), std::string("ok"));
        QCOMPARE(r.body["user_id"].get<int64_t>(), ali_id);
        QCOMPARE(r.body["role"].get<std::string>(), std::string("operator"));
        QCOMPARE(r.body["brand_code"].get<std::string>(), std::string("mvm"));
        std::string token = r.body["token"].get<std::string>();
        QCOMPARE(token.size(), size_t(64));
        QVERIFY(token != ali);
        // The token is kept only as a hash: its text is nowhere in the database.
        QCOMPARE(srv->count("SELECT COUNT(*) FROM sessions WHERE token_hash = '" + token +
                            "' OR CAST(token_hash AS TEXT) = '" + token + "'"),
                 int64_t(0));
        QVERIFY(srv->count("SELECT COUNT(*) FROM users WHERE password_hash LIKE '$argon2id$%'") >= 4);
        // The session lasts the configured working day of 12 hours.
        QCOMPARE(srv->count("SELECT expires_at - created_at FROM sessions WHERE hex(token_hash) = '" +
                            hex(server::crypto::token_hash(token)) + "'"),
                 int64_t(12 * 3600));
        // And as many hours as a server is set to.
        LiveServer shorter([](server::ServerOptions& o) { o.session_hours = 3; });
        shorter.add_user("short", PASSWORD, "operator", "mvm");
        std::string short_token = shorter.login("short", PASSWORD);
        QCOMPARE(shorter.count("SELECT expires_at - created_at FROM sessions WHERE hex(token_hash) = '" +
                               hex(server::crypto::token_hash(short_token)) + "'"),
                 int64_t(3 * 3600));
    }

    void login_refusals_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "sara"
                                        << "not-the-password";
        QTest::newRow("unknown user") << "nobody" << PASSWORD;
        QTest::newRow("empty password") << "sara"
                                        << "";
        QTest::newRow("empty user") << "" << PASSWORD;
        QTest::newRow("sql in user name") << "sara' OR '1'='1"
                                          << "x' OR '1'='1";
    }
    void login_refusals() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        HttpReply r = srv->post_form(
            "login.php", {{"username", username.toStdString()}, {"password", password.toStdString()}}, "");
        QVERIFY(r.is_json_error());
        QVERIFY(r.status >= 400);
        QVERIFY(!r.body.contains("token"));
        QVERIFY(!r.body.contains("user_id"));
    }

    void repeated_failures_slow_down_that_user_only() {
        // A wait long enough that the next attempt surely falls inside it, even under load.
        LiveServer guarded(4000);
        guarded.add_user("slow", PASSWORD, "operator", "mvm");
        guarded.add_user("other", PASSWORD, "operator", "mvm");
        auto attempt = [&](const char* user, const char* password) {
            return guarded.post_form("login.php", {{"username", user}, {"password", password}}, "");
        };
        for (int i = 0; i < 4; ++i) QCOMPARE(attempt("slow", "wrong-one").status, 401);
        QCOMPARE(attempt("slow", PASSWORD).body.value("status", ""),
                 std::string("ok"));  // fewer than five: free
        for (int i = 0; i < 5; ++i) QCOMPARE(attempt("slow", "wrong-one").status, 401);
        // Now even the right password is turned away for a while, without being checked.
        HttpReply locked = attempt("slow", PASSWORD);
        QCOMPARE(locked.status, 429);
        QVERIFY(locked.is_json_error());
        QCOMPARE(attempt("SLOW", PASSWORD).status, 429);  // the user name in other letter case too
        // Other users are not held up.
        QCOMPARE(attempt("other", PASSWORD).body.value("status", ""), std::string("ok"));
        // The desk itself, at another address, is not locked out by the guesses made here.
        HttpReply elsewhere = login_from("127.0.0.2", guarded.port(), "slow", PASSWORD);
        QCOMPARE(elsewhere.status, 200);
        QCOMPARE(elsewhere.body.value("status", ""), std::string("ok"));
        QCOMPARE(attempt("slow", PASSWORD).status, 429);  // and the guessing address still waits
        // The wait runs out and the right password works again.
        QTRY_VERIFY_WITH_TIMEOUT(attempt("slow", PASSWORD).body.value("status", "") == "ok", 20000);
    }

    void guesses_spread_over_many_addresses_are_slowed_but_the_desks_address_is_not() {
        LiveServer guarded(60000, 10);
        guarded.add_user("target", PASSWORD, "operator", "mvm");
        guarded.add_user("bystander", PASSWORD, "operator", "mvm");
        // The desk has logged in from its own machine before.
        QCOMPARE(login_from("127.0.0.1", guarded.port(), "target", PASSWORD).status, 200);
        // Twenty machines guess, two tries each: the first ten failures are checked, the
        // account's budget, and from then on the others are turned away unchecked.
        std::vector<int> statuses;
        for (int i = 0; i < 20; ++i)
            for (int k = 0; k < 2; ++k)
                statuses.push_back(
                    login_from("127.0.0." + std::to_string(20 + i), guarded.port(), "target", "guess")
                        .status);
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 401)), 10);
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 429)), 30);
        // Even the right password waits at a machine the account never logged in from.
        QCOMPARE(login_from("127.0.0.99", guarded.port(), "target", PASSWORD).status, 429);
        // The desk's own machine is spared, and so is every other account.
        HttpReply desk = login_from("127.0.0.1", guarded.port(), "target", PASSWORD);
        QCOMPARE(desk.status, 200);
        QCOMPARE(desk.body.value("status", ""), std::string("ok"));
        QCOMPARE(login_from("127.0.0.99", guarded.port(), "bystander", PASSWORD).status, 200);
        // Names that do not exist have their budget too, so a refusal tells nothing about them.
        for (int i = 0; i < 12; ++i)
            login_from("127.0.0." + std::to_string(20 + i), guarded.port(), "no-such-user", "guess");
        QCOMPARE(login_from("127.0.0.40", guarded.port(), "no-such-user", "guess").status, 429);
    }

    void a_flood_of_log_ins_from_one_machine_is_held_to_a_few_at_a_time() {
        // One machine fires log-ins with made-up names as fast as it can. It gets a couple
        // checked at a time, a few more wait their turn, and it is told the server is busy for
        // the rest; a desk elsewhere still logs in.
        bool held = false;
        for (int burst = 0; burst < 5 && !held; ++burst) {
            std::vector<std::thread> threads;
            std::mutex m;
            std::vector<int> statuses;
            for (int i = 0; i < 12; ++i) {
                threads.emplace_back([&, i] {
                    HttpReply r = login_from("127.0.0.3", srv->port(),
                                             "flood-" + std::to_string(burst) + "-" + std::to_string(i), "x");
                    std::lock_guard<std::mutex> lock(m);
                    statuses.push_back(r.is_json_error() ? r.status : -r.status);
                });
            }
            HttpReply desk = login_from("127.0.0.1", srv->port(), "sara", PASSWORD);
            QCOMPARE(desk.body.value("status", ""), std::string("ok"));
            for (auto& t : threads) t.join();
            for (int st : statuses) {
                // 429 is the slowing that its failures earn (past the address's budget).
                QVERIFY2(st == 401 || st == 429 || st == 503, qPrintable(QString::number(st)));
                held |= st == 503;
            }
        }
        QVERIFY(held);
    }

    void one_address_gets_two_password_checks_at_a_time() {
        // Every check is held until the test lets go, so that what runs at once can be
        // counted: of twelve log-ins from one machine two are being checked, six wait their
        // turn and four are told the server is busy; a third check never starts.
        std::mutex m;
        std::condition_variable cv;
        int running = 0, most = 0, busy = 0;
        bool let_go = false;
        const QByteArray saved_slots = qgetenv("VELMARAN_SERVER_SLOTS");
        qputenv("VELMARAN_SERVER_SLOTS", "9");  // workers enough for a third check
        LiveServer shop([&](server::ServerOptions& o) {
            o.before_password_check = [&] {
                std::unique_lock<std::mutex> lock(m);
                most = std::max(most, ++running);
                cv.notify_all();
                cv.wait(lock, [&] { return let_go; });
                --running;
            };
        });
        if (saved_slots.isNull())
            qunsetenv("VELMARAN_SERVER_SLOTS");
        else
            qputenv("VELMARAN_SERVER_SLOTS", saved_slots);
        struct LetGo {
            std::mutex& m;
            std::condition_variable& cv;
            bool& let_go;
            ~LetGo() {
                {
                    std::lock_guard<std::mutex> lock(m);
                    let_go = true;
                }
                cv.notify_all();
            }
        };
        std::vector<int> statuses(12);
        std::vector<std::jthread> machine;  // joined before `statuses` goes
        {
            LetGo release{m, cv, let_go};  // before the threads end, however the test ends
            for (int i = 0; i < 12; ++i)
                machine.emplace_back([&, i] {
                    const HttpReply r =
                        login_from("127.0.0.70", shop.port(), "guess-" + std::to_string(i), "x");
                    std::lock_guard<std::mutex> lock(m);
                    statuses[i] = r.status;
                    busy += r.status == 503 ? 1 : 0;
                    cv.notify_all();
                });
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::seconds(30),
                        [&] { return most > 2 || (busy == 4 && running == 2); });
            QCOMPARE(most, 2);
            QCOMPARE(running, 2);
            QCOMPARE(busy, 4);
        }
        machine.clear();
        for (int st : statuses) QVERIFY2(st == 401 || st == 503, qPrintable(QString::number(st)));
    }

    void correct_log_ins_at_once_from_one_address_all_get_in() {
        // The desks of a dealership share one address behind its router and log in together
        // at opening time: past the couple checked at a time, the others wait their turn.
        LiveServer shop;
        for (int i = 0; i < 4; ++i) shop.add_user("desk" + std::to_string(i), PASSWORD, "operator", "mvm");
        std::vector<HttpReply> replies(4);
        std::vector<std::thread> desks;
        for (int i = 0; i < 4; ++i)
            desks.emplace_back([&, i] {
                replies[i] = login_from("127.0.0.60", shop.port(), "desk" + std::to_string(i), PASSWORD);
            });
        for (auto& t : desks) t.join();
        for (const HttpReply& r : replies)
            QVERIFY2(r.status == 200 && r.body.value("status", "") == "ok", r.raw.c_str());
    }

    void a_refusal_for_load_says_busy_and_never_the_failure_message() {
        // Thirty log-ins at once from one machine that has made no mistake: those past its
        // share of waiting places are told the server is busy, none that it failed.
        LiveServer shop;
        shop.add_user("desk", PASSWORD, "operator", "mvm");
        std::mutex m;
        std::vector<HttpReply> replies;
        std::vector<std::thread> desks;
        for (int i = 0; i < 30; ++i)
            desks.emplace_back([&] {
                HttpReply r = login_from("127.0.0.61", shop.port(), "desk", PASSWORD);
                std::lock_guard<std::mutex> lock(m);
                replies.push_back(r);
            });
        for (auto& t : desks) t.join();
        int busy = 0;
        for (const HttpReply& r : replies) {
            if (r.status == 200) continue;
            QCOMPARE(r.status, 503);
            QCOMPARE(r.body.value("message", ""),
                     std::string("سرور مشغول است؛ چند لحظه بعد دوباره تلاش کنید"));
            ++busy;
        }
        QVERIFY(busy > 0);
        QVERIFY(busy < 30);
    }

    void spraying_many_names_from_one_address_is_slowed_but_its_desk_gets_in() {
        LiveServer guarded(60000);
        guarded.add_user("desk", PASSWORD, "operator", "mvm");
        guarded.add_user("newcomer", PASSWORD, "operator", "mvm");
        // The desk has logged in from this machine before.
        QCOMPARE(login_from("127.0.0.62", guarded.port(), "desk", PASSWORD).status, 200);
        // Sixty names tried once each from the same machine: the address's budget of ten is
        // checked, the rest are turned away unchecked.
        std::vector<int> statuses;
        for (int i = 0; i < 60; ++i)
            statuses.push_back(
                login_from("127.0.0.62", guarded.port(), "name-" + std::to_string(i), "spring2024").status);
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 401)), 10);
        QCOMPARE(int(std::count(statuses.begin(), statuses.end(), 429)), 50);
        // The desk at its own machine still gets in; an account that never logged in there
        // waits like the guesses; another machine is not held to this one's budget.
        HttpReply desk = login_from("127.0.0.62", guarded.port(), "desk", PASSWORD);
        QCOMPARE(desk.status, 200);
        QCOMPARE(desk.body.value("status", ""), std::string("ok"));
        QCOMPARE(login_from("127.0.0.62", guarded.port(), "newcomer", PASSWORD).status, 429);
        QCOMPARE(login_from("127.0.0.63", guarded.port(), "newcomer", PASSWORD).status, 200);
    }

    void stale_failure_records_are_forgotten() {
        LiveServer guarded;
        guarded.add_user("keep", PASSWORD, "operator", "mvm");
        for (const char* name : {"made-up-1", "made-up-2", "keep"})
            QCOMPARE(
                guarded.post_form("login.php", {{"username", name}, {"password", "wrong-one"}}, "").status,
                401);
        QCOMPARE(guarded.count("SELECT COUNT(*) FROM login_failures"), int64_t(3));
        // Two records are long past; the next failure clears them and keeps the fresh one.
        QVERIFY(guarded.exec("UPDATE login_failures SET last_failure = 0 WHERE username LIKE 'made-up-%'"));
        QCOMPARE(guarded.post_form("login.php", {{"username", "made-up-3"}, {"password", "x"}}, "").status,
                 401);
        QCOMPARE(guarded.count("SELECT COUNT(*) FROM login_failures WHERE username LIKE 'made-up-%'"),
                 int64_t(1));
        QCOMPARE(guarded.count("SELECT COUNT(*) FROM login_failures WHERE username = 'keep'"), int64_t(1));
    }

    // ---- identity ----

    void every_endpoint_refuses_without_a_valid_token_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("post");
        QTest::addColumn<QString>("token");
        const std::pair<const char*, bool> files[] = {
            {"save_reception.php", true},
            {"get_receptions.php", false},
            {"get_reception_by_id.php", false},
            {"update_reception.php", true},
            {"delete_reception.php", true},
            {"update_kilometer.php", true},
            {"mark_reception_success.php", true},
            {"mark_reception_failed.php", true},
            {"get_statements.php", true},
            {"add_statement.php", true},
            {"update_statement.php", true},
            {"delete_statement.php", true},
            {"get_robot_config.php", false},
            {"free_customer_list.php", false},
            {"free_customer_get.php", false},
            {"free_customer_get_by_id.php", false},
            {"free_customer_update.php", true},
            {"free_customer_create.php", true},
            {"free_customer_get_statements.php", true},
            {"free_customer_add_statement.php", true},
            {"free_customer_delete_statement.php", true},
            {"free_customer_update_statement.php", true},
            {"free_customer_update_kilometer.php", true},
            {"free_customer_delete.php", true},
        };
        for (const auto& [file, post] : files) {
            QTest::addRow("%s no token", file) << QString(file) << post << QString();
            QTest::addRow("%s made-up token", file) << QString(file) << post << QString(64, QChar('a'));
            QTest::addRow("%s junk token", file) << QString(file) << post << QString("' OR 1=1 --");
        }
    }
    void every_endpoint_refuses_without_a_valid_token() {
        QFETCH(QString, file);
        QFETCH(bool, post);
        QFETCH(QString, token);
        int64_t before =
            srv->count("SELECT COUNT(*) FROM receptions") + srv->count("SELECT COUNT(*) FROM free_customers");
        // The request names a real user and brand and an id: none of that may count.
        Json body = {
            {"user_id", ali_id}, {"role", "admin"},      {"brand_code", "mvm"}, {"id", 1},
            {"vin", "X"},        {"customer_name", "Y"}, {"reception_id", 1},   {"free_customer_id", fc_mvm}};
        HttpReply r = post ? srv->post_json(file.toStdString(), body, token.toStdString())
                           : srv->get(file.toStdString(),
                                      {{"user_id", std::to_string(ali_id)},
                                       {"role", "admin"},
                                       {"brand_code", "mvm"},
                                       {"id", "1"}},
                                      token.toStdString());
        QCOMPARE(r.status, 401);
        QVERIFY(r.is_json_error());
        QVERIFY(!r.body.contains("data"));
        QCOMPARE(
            srv->count("SELECT COUNT(*) FROM receptions") + srv->count("SELECT COUNT(*) FROM free_customers"),
            before);
    }

    void expired_session_is_refused() {
        std::string token = srv->login("sara", PASSWORD);
        QCOMPARE(srv->get("get_receptions.php", {{"limit", "1"}}, token).status, 200);
        // Every session of sara runs out; the other desks' sessions stay.
        QVERIFY(
            srv->exec("UPDATE sessions SET expires_at = 0 WHERE user_id = (SELECT id FROM users WHERE "
                      "username = 'sara')"));
        HttpReply r = srv->get("get_receptions.php", {{"limit", "1"}}, token);
        QCOMPARE(r.status, 401);
        QVERIFY(r.is_json_error());
        QCOMPARE(srv->get("get_receptions.php", {{"limit", "1"}}, ali).status, 200);
        sara = srv->login("sara", PASSWORD);
        QCOMPARE(srv->get("get_receptions.php", {{"limit", "1"}}, sara).status, 200);
        // A session whose expiry is this very second is over. The check counts only when the
        // request went out and came back within that second.
        bool checked = false;
        for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
            std::string token = srv->login("sara", PASSWORD);
            int64_t second = unix_seconds();
            QVERIFY(srv->exec("UPDATE sessions SET expires_at = " + std::to_string(second) +
                              " WHERE hex(token_hash) = '" + hex(server::crypto::token_hash(token)) + "'"));
            HttpReply at_expiry = srv->get("get_receptions.php", {{"limit", "1"}}, token);
            if (unix_seconds() != second) continue;
            QCOMPARE(at_expiry.status, 401);
            checked = true;
        }
        QVERIFY(checked);
    }

    void body_just_under_the_limit_is_taken() {
        // A drawing of many strokes is the one member that runs this long.
        Json stroke = {{"color", "#ef4444"}, {"width", 4}, {"points", Json::array()}};
        Json drawing = Json::array();
        size_t size = 2;
        while (size < 990000) {
            Json point = Json::array({0.123456, 0.654321});
            if (stroke["points"].size() == 500) {
                size += stroke.dump().size() + 1;
                drawing.push_back(stroke);
                stroke["points"] = Json::array();
            }
            stroke["points"].push_back(point);
        }
        std::string text = drawing.dump();
        QVERIFY(text.size() >= 990000 && text.size() <= 1000000);
        Json rec = reception("BIGVIN", "x");
        rec["car_defects"] = text;
        // 8000 characters, each a Persian letter of two bytes: the limit counts characters.
        std::string description;
        for (int i = 0; i < 8000; ++i) description += "ب";
        rec["description"] = description;
        HttpReply r = srv->post_json("save_reception.php", rec, ali);
        QCOMPARE(r.status, 200);
        Json back = by_id(ali, r.body["id"].get<int64_t>());
        QCOMPARE(back["car_defects"].get<std::string>(), text);
        QCOMPARE(back["description"].get<std::string>(), description);
    }

    void forged_identity_does_not_reach_another_brand() {
        int64_t id = save(ali, reception("FORGEVIN", "مالک"));
        QVERIFY(id > 0);
        // reza (fonix) claims to be ali, of mvm, and an admin.
        Params forged = {{"user_id", std::to_string(ali_id)}, {"role", "admin"}, {"brand_code", "mvm"}};
        Params q = forged;
        q.emplace_back("id", std::to_string(id));
        HttpReply one = srv->get("get_reception_by_id.php", q, reza);
        QCOMPARE(one.status, 404);
        QVERIFY(one.is_json_error());
        for (const Json& rec : page(reza, forged)) QVERIFY(rec["brand_code"] != "mvm");

        Json upd = reception("CHANGED", "x");
        upd["id"] = id;
        upd["user_id"] = ali_id;
        upd["brand_code"] = "mvm";
        upd["role"] = "admin";
        QCOMPARE(srv->post_json("update_reception.php", upd, reza).status, 404);
        QCOMPARE(srv->post_json("delete_reception.php",
                                {{"id", id}, {"user_id", ali_id}, {"brand_code", "mvm"}}, reza)
                     .status,
                 404);
        QCOMPARE(srv->post_json("update_kilometer.php", {{"id", id}, {"car_kilometer", 1}}, reza).status,
                 404);
        QCOMPARE(
            srv->post_json("add_statement.php", {{"reception_id", id}, {"customer_statement", "x"}}, reza)
                .status,
            404);
        QCOMPARE(srv->post_json("get_statements.php", {{"reception_id", id}}, reza).status, 404);
        QCOMPARE(
            srv->post_json("mark_reception_success.php", {{"reception_id", id}, {"tracking_code", "T"}}, reza)
                .status,
            404);
        Json kept = by_id(ali, id);
        QCOMPARE(kept["vin"].get<std::string>(), std::string("FORGEVIN"));
        QCOMPARE(kept["portal_status"].get<std::string>(), std::string("pending"));
        QVERIFY(kept["car_kilometer"].is_null());

        // A save by reza claiming mvm lands in fonix, under reza.
        Json claim = reception("CLAIMVIN", "x");
        claim["user_id"] = ali_id;
        claim["brand_code"] = "mvm";
        int64_t rid = save(reza, claim);
        QVERIFY(rid > 0);
        Json stored = by_id(reza, rid);
        QCOMPARE(stored["brand_code"].get<std::string>(), std::string("fonix"));
        QCOMPARE(stored["user_id"].get<int64_t>(), reza_id);
        QCOMPARE(by_id(ali, rid), Json());

        // Same brand: another desk of mvm sees and may change it; the admin sees all brands.
        QCOMPARE(by_id(sara, id)["vin"].get<std::string>(), std::string("FORGEVIN"));
        QCOMPARE(by_id(boss, rid)["vin"].get<std::string>(), std::string("CLAIMVIN"));
        bool saw_mvm = false, saw_fonix = false;
        for (const Json& rec : page(boss, {})) {
            saw_mvm |= rec["brand_code"] == "mvm";
            saw_fonix |= rec["brand_code"] == "fonix";
        }
        QVERIFY(saw_mvm && saw_fonix);
    }

    void another_brand_cannot_change_statements_by_guessing_ids_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("free_customer");
        QTest::addColumn<QString>("id_keys");  // the members that carry the guessed id
        QTest::newRow("reception statement edit") << "update_statement.php" << false << "id";
        QTest::newRow("reception statement delete") << "delete_statement.php" << false << "id";
        QTest::newRow("free statement edit")
            << "free_customer_update_statement.php" << true << "statement_id";
        QTest::newRow("free statement edit by id") << "free_customer_update_statement.php" << true << "id";
        QTest::newRow("free statement delete")
            << "free_customer_delete_statement.php" << true << "id,statement_id";
        QTest::newRow("free statement delete by id") << "free_customer_delete_statement.php" << true << "id";
    }
    void another_brand_cannot_change_statements_by_guessing_ids() {
        QFETCH(QString, file);
        QFETCH(bool, free_customer);
        QFETCH(QString, id_keys);
        // A statement of mvm, on a reception or on a free customer of mvm.
        int64_t sid = 0;
        std::string list_file;
        Json list_body;
        if (free_customer) {
            HttpReply add =
                srv->post_json("free_customer_add_statement.php",
                               {{"free_customer_id", fc_mvm}, {"customer_statement", "مال mvm"}}, ali);
            sid = add.body.value("id", int64_t(0));
            list_file = "free_customer_get_statements.php";
            list_body = {{"free_customer_id", fc_mvm}};
        } else {
            int64_t rid = save(ali, reception("STMTVIN", "مالک"));
            HttpReply add = srv->post_json("add_statement.php",
                                           {{"reception_id", rid}, {"customer_statement", "مال mvm"}}, ali);
            sid = add.body.value("id", int64_t(0));
            list_file = "get_statements.php";
            list_body = {{"reception_id", rid}};
        }
        QVERIFY(sid > 0);
        // reza of fonix names that id, with a forged identity on top.
        Json body = {{"customer_statement", "دستکاری"},
                     {"expert_comment", "دستکاری"},
                     {"user_id", ali_id},
                     {"role", "admin"},
                     {"brand_code", "mvm"}};
        for (const QString& key : id_keys.split(',')) body[key.toStdString()] = sid;
        HttpReply r = srv->post_json(file.toStdString(), body, reza);
        QCOMPARE(r.status, 404);
        QVERIFY(r.is_json_error());
        QVERIFY(!r.body.value("success", false));
        // The statement is there and unchanged.
        HttpReply list = srv->post_json(list_file, list_body, ali);
        bool found = false;
        for (const Json& row : list.body["data"]) {
            if (row["id"] != Json(sid)) continue;
            found = true;
            QCOMPARE(row["customer_statement"], Json("مال mvm"));
            QVERIFY(row["expert_comment"].is_null());
        }
        QVERIFY(found);
        // Its own brand still may delete it (and the other cases start from a clean file).
        HttpReply del = free_customer ? srv->post_json("free_customer_delete_statement.php",
                                                       {{"id", sid}, {"statement_id", sid}}, ali)
                                      : srv->post_json("delete_statement.php", {{"id", sid}}, ali);
        QCOMPARE(del.status, 200);
    }

    // ---- receptions ----

    void save_numbers_heram_from_100_per_brand() {
        LiveServer fresh;
        fresh.add_user("u1", PASSWORD, "operator", "mvm");
        fresh.add_user("u2", PASSWORD, "operator", "fonix");
        std::string t1 = fresh.login("u1", PASSWORD), t2 = fresh.login("u2", PASSWORD);
        auto heram = [&](const std::string& t, const Json& rec) {
            HttpReply r = fresh.post_json("save_reception.php", rec, t);
            return r.body.value("heram_number", Json()).is_number() ? r.body["heram_number"].get<int64_t>()
                                                                    : -1;
        };
        QCOMPARE(heram(t1, reception("V1", "a")), int64_t(100));
        QCOMPARE(heram(t1, reception("V2", "b")), int64_t(101));
        QCOMPARE(heram(t2, reception("V3", "c")), int64_t(100));
        Json given = reception("V4", "d");
        given["heram_number"] = 5000;
        QCOMPARE(heram(t1, given), int64_t(5000));
        QCOMPARE(heram(t1, reception("V5", "e")), int64_t(5001));
        Json text = reception("V6", "f");
        text["heram_number"] = "7000";
        QCOMPARE(heram(t1, text), int64_t(7000));
        // After the largest number the form takes, numbering goes on in the first gap from 100
        // up, so every number stays one the reception can be edited with.
        Json top = reception("V7", "g");
        top["heram_number"] = 999999999;
        QCOMPARE(heram(t1, top), int64_t(999999999));
        QCOMPARE(heram(t1, reception("V8", "h")), int64_t(102));
        QCOMPARE(heram(t1, reception("V9", "i")), int64_t(103));
        HttpReply page = fresh.get("get_receptions.php", {{"limit", "1"}}, t1);
        Json edit = page.body["data"][0];
        edit["vin"] = "V9-EDITED";
        QCOMPARE(fresh.post_json("update_reception.php", edit, t1).body.value("status", ""),
                 std::string("success"));
        // A brand whose only reception was numbered low by hand still starts at 100.
        fresh.add_user("u3", PASSWORD, "operator", "kia");
        std::string t3 = fresh.login("u3", PASSWORD);
        Json low = reception("V10", "j");
        low["heram_number"] = 5;
        QCOMPARE(heram(t3, low), int64_t(5));
        QCOMPARE(heram(t3, reception("V11", "k")), int64_t(100));
    }

    void heram_number_typed_twice_is_refused() {
        LiveServer fresh;
        fresh.add_user("u1", PASSWORD, "operator", "mvm");
        fresh.add_user("u2", PASSWORD, "operator", "fonix");
        std::string t1 = fresh.login("u1", PASSWORD), t2 = fresh.login("u2", PASSWORD);
        Json first = reception("D1", "a");
        first["heram_number"] = 4321;
        HttpReply a = fresh.post_json("save_reception.php", first, t1);
        QCOMPARE(a.status, 200);
        int64_t first_id = a.body["id"].get<int64_t>();
        int64_t auto_id =
            fresh.post_json("save_reception.php", reception("D2", "b"), t1).body["id"].get<int64_t>();
        // The same number typed again, as a number or as text, within the brand: refused, nothing stored.
        for (const Json& number : {Json(4321), Json("4321"), Json(4322)}) {
            Json again = reception("D3", "c");
            again["heram_number"] = number;
            HttpReply r = fresh.post_json("save_reception.php", again, t1);
            QCOMPARE(r.status, 409);
            QVERIFY(r.is_json_error());
            QCOMPARE(r.body["message"].get<std::string>(), std::string("شماره هرم تکراری است"));
        }
        QCOMPARE(fresh.count("SELECT COUNT(*) FROM receptions WHERE vin = 'D3'"), int64_t(0));
        // Another brand has numbers of its own.
        Json other = reception("D4", "d");
        other["heram_number"] = 4321;
        QCOMPARE(fresh.post_json("save_reception.php", other, t2).status, 200);
        // An edit may keep its own number but not take another reception's.
        Json edit = fresh.get("get_reception_by_id.php", {{"id", std::to_string(auto_id)}}, t1).body["data"];
        edit["description"] = "ویرایش";
        QCOMPARE(fresh.post_json("update_reception.php", edit, t1).status, 200);
        edit["heram_number"] = 4321;
        HttpReply taken = fresh.post_json("update_reception.php", edit, t1);
        QCOMPARE(taken.status, 409);
        QCOMPARE(taken.body["message"].get<std::string>(), std::string("شماره هرم تکراری است"));
        QCOMPARE(fresh.get("get_reception_by_id.php", {{"id", std::to_string(auto_id)}}, t1)
                     .body["data"]["heram_number"]
                     .get<int64_t>(),
                 int64_t(4322));
        // Two receptions that already share a number (stored before this check) stay editable.
        QVERIFY(
            fresh.exec("UPDATE receptions SET heram_number = 4321 WHERE id = " + std::to_string(auto_id)));
        Json old_edit =
            fresh.get("get_reception_by_id.php", {{"id", std::to_string(first_id)}}, t1).body["data"];
        old_edit["description"] = "هنوز ویرایش می‌شود";
        QCOMPARE(fresh.post_json("update_reception.php", old_edit, t1).status, 200);
    }

    // The search as the desk reads it: digits of the three scripts and the Arabic letter forms
    // alike, over chassis, name, heram and mobile; only the caller's brand; paged.
    void search_folds_and_reaches_the_mobile_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("found");  // the names found, newest first
        QTest::newRow("Persian letters find Arabic ones") << "علی کریمی"
                                                          << "علي كريمي";
        QTest::newRow("Arabic letters find Persian ones") << "سارا كاظمي"
                                                          << "سارا کاظمی";
        QTest::newRow("mobile in Persian digits") << "۰۹۱۲۱۱۱"
                                                  << "علي كريمي";
        QTest::newRow("mobile in Latin digits") << "09350000"
                                                << "سارا کاظمی";
        QTest::newRow("chassis in lower case") << "naap41"
                                               << "سارا کاظمی";
        QTest::newRow("both by a shared part") << "0912"
                                               << "سارا کاظمی,علي كريمي";
        QTest::newRow("another brand's reception is not found") << "پنهان"
                                                                << "";
    }
    void search_folds_and_reaches_the_mobile() {
        QFETCH(QString, search);
        QFETCH(QString, found);
        LiveServer fresh;
        fresh.add_user("u", PASSWORD, "operator", "mvm");
        fresh.add_user("f", PASSWORD, "operator", "fonix");
        const std::string t = fresh.login("u", PASSWORD);
        Json a = reception("NAS411100G1234567", "علي كريمي");
        a["mobile"] = "09121112233";
        Json b = reception("NAAP41FE9KJ000002", "سارا کاظمی");
        b["mobile"] = "09350000912";
        Json other = reception("OTHERBRAND0000001", "پنهان");
        QCOMPARE(fresh.post_json("save_reception.php", a, t).status, 200);
        QCOMPARE(fresh.post_json("save_reception.php", b, t).status, 200);
        QCOMPARE(fresh.post_json("save_reception.php", other, fresh.login("f", PASSWORD)).status, 200);
        HttpReply r = fresh.get("get_receptions.php",
                                {{"limit", "50"}, {"offset", "0"}, {"search", search.toStdString()}}, t);
        QStringList names;
        for (const Json& rec : r.body["data"])
            names << QString::fromStdString(rec["customer_name"].get<std::string>());
        QCOMPARE(names.join(','), found);
        // Paged like the whole list.
        HttpReply second =
            fresh.get("get_receptions.php", {{"limit", "1"}, {"offset", "1"}, {"search", "0912"}}, t);
        QCOMPARE(second.body["data"].size(), size_t(1));
        QCOMPARE(second.body["data"][0]["customer_name"].get<std::string>(), std::string("علي كريمي"));
    }

    void page_search_and_pending() {
        LiveServer fresh;
        fresh.add_user("u", PASSWORD, "operator", "mvm");
        std::string t = fresh.login("u", PASSWORD);
        std::vector<int64_t> ids;
        for (int i = 0; i < 7; ++i) {
            HttpReply r = fresh.post_json(
                "save_reception.php", reception("VIN" + std::to_string(i), "مشتری " + std::to_string(i)), t);
            ids.push_back(r.body["id"].get<int64_t>());
        }
        auto get_ids = [&](const Params& q) {
            std::vector<int64_t> out;
            HttpReply r = fresh.get("get_receptions.php", q, t);
            for (const Json& rec : r.body["data"]) out.push_back(rec["id"].get<int64_t>());
            return out;
        };
        QCOMPARE(get_ids({{"limit", "3"}, {"offset", "0"}}), (std::vector<int64_t>{ids[6], ids[5], ids[4]}));
        QCOMPARE(get_ids({{"limit", "3"}, {"offset", "3"}}), (std::vector<int64_t>{ids[3], ids[2], ids[1]}));
        QCOMPARE(get_ids({{"limit", "3"}, {"offset", "6"}}), (std::vector<int64_t>{ids[0]}));
        QCOMPARE(get_ids({}).size(), size_t(7));
        QCOMPARE(get_ids({{"limit", "50"}, {"offset", "0"}, {"search", "vin3"}}),
                 (std::vector<int64_t>{ids[3]}));
        QCOMPARE(get_ids({{"limit", "50"}, {"offset", "0"}, {"search", "مشتری 5"}}),
                 (std::vector<int64_t>{ids[5]}));
        QCOMPARE(get_ids({{"search", "102"}}), (std::vector<int64_t>{ids[2]}));
        QCOMPARE(get_ids({{"search", "۱۰۴"}}), (std::vector<int64_t>{ids[4]}));  // Persian digits
        QCOMPARE(get_ids({{"search", "%"}}).size(), size_t(0));                  // a literal percent sign
        QCOMPARE(get_ids({{"search", ""}}).size(), size_t(7));

        QCOMPARE(fresh
                     .post_json("mark_reception_success.php",
                                {{"reception_id", ids[1]}, {"tracking_code", "TR-77"}}, t)
                     .body.value("status", ""),
                 std::string("success"));
        QCOMPARE(fresh
                     .post_json("mark_reception_failed.php",
                                {{"reception_id", ids[2]}, {"error_message", "captcha"}}, t)
                     .body.value("status", ""),
                 std::string("success"));
        std::vector<int64_t> pending = get_ids({{"only_pending", "1"}});
        QCOMPARE(pending.size(), size_t(6));
        QVERIFY(std::find(pending.begin(), pending.end(), ids[1]) == pending.end());
        HttpReply one = fresh.get("get_reception_by_id.php", {{"id", std::to_string(ids[1])}}, t);
        QCOMPARE(one.body["data"]["tracking_code"].get<std::string>(), std::string("TR-77"));
        QCOMPARE(one.body["data"]["portal_status"].get<std::string>(), std::string("success"));
        // A later failed attempt does not make a registered reception pending again.
        fresh.post_json("mark_reception_failed.php", {{"reception_id", ids[1]}, {"error_message", "again"}},
                        t);
        QCOMPARE(get_ids({{"only_pending", "1"}}).size(), size_t(6));
        HttpReply failed = fresh.get("get_reception_by_id.php", {{"id", std::to_string(ids[2])}}, t);
        QCOMPARE(failed.body["data"]["error_message"].get<std::string>(), std::string("captcha"));
        QCOMPARE(failed.body["data"]["portal_status"].get<std::string>(), std::string("failed"));
        // The pending list runs oldest first, the failed one in its place with its message, and
        // holds the caller's brand only, an admin's too.
        fresh.add_user("f", PASSWORD, "operator", "fonix");
        fresh.add_user("boss", PASSWORD, "admin", "mvm");
        fresh.post_json("save_reception.php", reception("FONIXVIN", "x"), fresh.login("f", PASSWORD));
        HttpReply list =
            fresh.get("get_receptions.php", {{"only_pending", "1"}}, fresh.login("boss", PASSWORD));
        std::vector<int64_t> order;
        for (const Json& rec : list.body["data"]) {
            order.push_back(rec["id"].get<int64_t>());
            QCOMPARE(rec["brand_code"], Json("mvm"));
            if (rec["id"] == Json(ids[2])) {
                QCOMPARE(rec["portal_status"], Json("failed"));
                QCOMPARE(rec["error_message"], Json("captcha"));
            } else {
                QCOMPARE(rec["portal_status"], Json("pending"));
            }
        }
        QCOMPARE(order, (std::vector<int64_t>{ids[0], ids[2], ids[3], ids[4], ids[5], ids[6]}));
        QCOMPARE(get_ids({{"only_pending", "1"}}), order);
    }

    void reception_cycle_update_mileage_delete() {
        int64_t id = save(ali, reception("CYCLEVIN", "نام"));
        QVERIFY(id > 0);
        Json rec = by_id(ali, id);
        QCOMPARE(rec["id"].get<int64_t>(), id);
        QCOMPARE(rec["fuel_level"].get<int>(), 50);
        QCOMPARE(rec["abs"].get<int>(), 1);
        QCOMPARE(rec["car_type"].get<std::string>(), std::string("کمپین"));
        int64_t heram = rec["heram_number"].get<int64_t>();

        QVERIFY(srv->post_json("update_kilometer.php", {{"id", id}, {"car_kilometer", 12345}}, ali)
                    .body.value("status", "") == "success");
        QCOMPARE(by_id(ali, id)["car_kilometer"].get<int64_t>(), int64_t(12345));

        // The edit form sends the whole record with a null mileage: the mileage stays.
        Json edit = reception("CYCLEVIN2", "نام دوم");
        edit["id"] = id;
        edit["heram_number"] = heram;
        edit["fuel_level"] = "100";
        edit["description"] = "خط و خش\nسپر";
        edit["car_defects"] = Json::array({{{"color", "#ff0000"}, {"width", 3}, {"points", {{0.1, 0.2}}}}});
        HttpReply u = srv->post_json("update_reception.php", edit, sara);
        QCOMPARE(u.body.value("status", ""), std::string("success"));
        rec = by_id(ali, id);
        QCOMPARE(rec["vin"].get<std::string>(), std::string("CYCLEVIN2"));
        QCOMPARE(rec["fuel_level"].get<int>(), 100);
        QCOMPARE(rec["car_kilometer"].get<int64_t>(), int64_t(12345));
        QCOMPARE(rec["heram_number"].get<int64_t>(), heram);
        QCOMPARE(rec["description"].get<std::string>(), std::string("خط و خش\nسپر"));
        QVERIFY(rec["car_defects"].is_string());
        QCOMPARE(Json::parse(rec["car_defects"].get<std::string>())[0]["width"].get<int>(), 3);
        // No signature yet: the empty list. One signed with the edit comes back as its text; an
        // edit from a desk that does not send it keeps it.
        QCOMPARE(Json::parse(by_id(ali, id)["customer_signature"].get<std::string>()), Json::array());
        const Json ink =
            Json::array({{{"color", "#1e3a8a"}, {"width", 3}, {"points", {{{"x", 0.1}, {"y", 0.5}}}}}});
        edit["customer_signature"] = ink.dump();
        QCOMPARE(srv->post_json("update_reception.php", edit, ali).body.value("status", ""),
                 std::string("success"));
        QCOMPARE(Json::parse(by_id(ali, id)["customer_signature"].get<std::string>()), ink);
        edit.erase("customer_signature");
        QCOMPARE(srv->post_json("update_reception.php", edit, ali).body.value("status", ""),
                 std::string("success"));
        QCOMPARE(Json::parse(by_id(ali, id)["customer_signature"].get<std::string>()), ink);

        // An edit with an empty heram field keeps the number; a blank name is refused whole.
        edit["heram_number"] = nullptr;
        edit["fuel_level"] = 25;
        QCOMPARE(srv->post_json("update_reception.php", edit, ali).body.value("status", ""),
                 std::string("success"));
        QCOMPARE(by_id(ali, id)["heram_number"].get<int64_t>(), heram);
        QCOMPARE(by_id(ali, id)["fuel_level"].get<int>(), 25);
        edit["customer_name"] = "   ";
        edit["fuel_level"] = 75;
        HttpReply blank = srv->post_json("update_reception.php", edit, ali);
        QCOMPARE(blank.status, 400);
        QVERIFY(blank.is_json_error());
        QCOMPARE(by_id(ali, id)["customer_name"].get<std::string>(), std::string("نام دوم"));
        QCOMPARE(by_id(ali, id)["fuel_level"].get<int>(), 25);

        // A mileage update without "car_kilometer" clears it.
        QCOMPARE(srv->post_json("update_kilometer.php", {{"id", id}}, ali).body.value("status", ""),
                 std::string("success"));
        QVERIFY(by_id(ali, id)["car_kilometer"].is_null());

        // Statements: add, read, edit, delete.
        HttpReply a1 = srv->post_json(
            "add_statement.php",
            {{"reception_id", id}, {"customer_statement", "صدای موتور"}, {"expert_comment", ""}}, ali);
        QCOMPARE(a1.body.value("status", ""), std::string("success"));
        srv->post_json("add_statement.php", {{"reception_id", id}, {"customer_statement", "لرزش فرمان"}},
                       ali);
        HttpReply list = srv->post_json("get_statements.php", {{"reception_id", id}}, ali);
        QCOMPARE(list.body["data"].size(), size_t(2));
        int64_t sid = list.body["data"][0]["id"].get<int64_t>();
        QCOMPARE(list.body["data"][0]["customer_statement"].get<std::string>(), std::string("صدای موتور"));
        QCOMPARE(srv->post_json("update_statement.php", {{"id", sid}, {"expert_comment", "تعویض تسمه"}}, ali)
                     .body.value("status", ""),
                 std::string("success"));
        list = srv->post_json("get_statements.php", {{"reception_id", id}}, ali);
        QCOMPARE(list.body["data"][0]["customer_statement"].get<std::string>(), std::string("صدای موتور"));
        QCOMPARE(list.body["data"][0]["expert_comment"].get<std::string>(), std::string("تعویض تسمه"));
        QCOMPARE(srv->post_json("delete_statement.php", {{"id", sid}}, ali).body.value("status", ""),
                 std::string("success"));
        QCOMPARE(srv->post_json("delete_statement.php", {{"id", sid}}, ali).status, 404);
        QCOMPARE(srv->post_json("get_statements.php", {{"reception_id", id}}, ali).body["data"].size(),
                 size_t(1));

        // Deleting the reception takes its statements with it.
        QCOMPARE(srv->post_json("delete_reception.php", {{"id", id}}, ali).body.value("status", ""),
                 std::string("success"));
        QCOMPARE(srv->get("get_reception_by_id.php", {{"id", std::to_string(id)}}, ali).status, 404);
        QCOMPARE(srv->count("SELECT COUNT(*) FROM reception_statements WHERE reception_id = " +
                            std::to_string(id)),
                 int64_t(0));
        QCOMPARE(srv->post_json("delete_reception.php", {{"id", id}}, ali).status, 404);
    }

    void save_with_statements_is_one_transaction() {
        int64_t before = srv->count("SELECT COUNT(*) FROM receptions");
        Json rec = reception("TXVIN", "x");
        rec["statements"] =
            Json::array({{{"customer_statement", "یک"}}, {{"customer_statement", Json::object()}}});
        HttpReply r = srv->post_json("save_reception.php", rec, ali);
        QCOMPARE(r.status, 400);
        QVERIFY(r.is_json_error());
        QCOMPARE(srv->count("SELECT COUNT(*) FROM receptions"), before);
        rec["statements"] = Json::array({{{"customer_statement", "یک"}, {"expert_comment", "دو"}}, "سه"});
        int64_t id = save(ali, rec);
        QVERIFY(id > 0);
        QCOMPARE(srv->post_json("get_statements.php", {{"reception_id", id}}, ali).body["data"].size(),
                 size_t(2));
    }

    void sql_looking_text_is_stored_verbatim_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("drop table") << "x'); DROP TABLE receptions; --";
        QTest::newRow("or true") << "\" OR 1=1 --";
        QTest::newRow("like wildcards") << "100%_\\ off";
        QTest::newRow("semicolons and quotes") << "';';\";--/* */";
        QTest::newRow("persian with zwnj") << "می‌خواهم «تعویض» روغن";
        QTest::newRow("emoji and tabs") << "🚗\tok\r\n";
        QTest::newRow("blanks around") << "  fenced  ";
    }
    void sql_looking_text_is_stored_verbatim() {
        QFETCH(QString, text);
        std::string t = text.toStdString();
        Json rec = reception("SQL" + t, t);
        rec["description"] = t;
        rec["mobile"] = t;
        int64_t id = save(ali, rec);
        QVERIFY(id > 0);
        Json back = by_id(ali, id);
        QCOMPARE(QString::fromStdString(back["customer_name"].get<std::string>()), text);
        QCOMPARE(QString::fromStdString(back["description"].get<std::string>()), text);
        QCOMPARE(QString::fromStdString(back["vin"].get<std::string>()), QString("SQL") + text);
        QVERIFY(srv->count("SELECT COUNT(*) FROM receptions") > 0);
        // Searching for the text finds it literally.
        std::vector<Json> found = page(ali, {{"search", t}, {"limit", "50"}, {"offset", "0"}});
        QVERIFY(std::any_of(found.begin(), found.end(), [&](const Json& r) { return r["id"] == id; }));
        HttpReply st =
            srv->post_json("add_statement.php", {{"reception_id", id}, {"customer_statement", t}}, ali);
        QCOMPARE(st.body.value("status", ""), std::string("success"));
        HttpReply list = srv->post_json("get_statements.php", {{"reception_id", id}}, ali);
        QCOMPARE(QString::fromStdString(list.body["data"][0]["customer_statement"].get<std::string>()), text);
    }

    // ---- bad input ----

    void bad_input_gets_a_json_refusal_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("names");  // what the refusal must name, when it matters
        QTest::newRow("not json") << "save_reception.php" << QByteArray("vin=1&customer_name=2") << 400
                                  << QString();
        QTest::newRow("empty body") << "save_reception.php" << QByteArray("") << 400 << QString();
        QTest::newRow("json array") << "save_reception.php" << QByteArray("[1, 2]") << 400 << "بدنه";
        QTest::newRow("truncated") << "save_reception.php" << QByteArray("{\"vin\": \"A\"") << 400
                                   << QString();
        QTest::newRow("missing vin") << "save_reception.php" << QByteArray("{\"customer_name\": \"A\"}")
                                     << 400 << QString();
        QTest::newRow("blank name") << "save_reception.php"
                                    << QByteArray("{\"vin\": \"A\", \"customer_name\": \"  \"}") << 400
                                    << QString();
        QTest::newRow("vin object") << "save_reception.php"
                                    << QByteArray("{\"vin\": {}, \"customer_name\": \"A\"}") << 400
                                    << QString();
        QTest::newRow("heram text")
            << "save_reception.php"
            << QByteArray("{\"vin\": \"A\", \"customer_name\": \"B\", \"heram_number\": \"12a\"}") << 400
            << QString();
        QTest::newRow("heram negative")
            << "save_reception.php"
            << QByteArray("{\"vin\": \"A\", \"customer_name\": \"B\", \"heram_number\": -1}") << 400
            << QString();
        QTest::newRow("fuel 150") << "save_reception.php"
                                  << QByteArray(
                                         "{\"vin\": \"A\", \"customer_name\": \"B\", \"fuel_level\": 150}")
                                  << 400 << QString();
        QTest::newRow("light 7") << "save_reception.php"
                                 << QByteArray("{\"vin\": \"A\", \"customer_name\": \"B\", \"belt\": 7}")
                                 << 400 << QString();
        QTest::newRow("deep nesting")
            << "save_reception.php" << (QByteArray(100000, '[') + QByteArray(100000, ']')) << 400
            << QString();
        QTest::newRow("over 1 MiB") << "save_reception.php"
                                    << ("{\"vin\": \"A\", \"customer_name\": \"" + QByteArray(1100000, 'x') +
                                        "\"}")
                                    << 413 << QString();
        QTest::newRow("update no id")
            << "update_reception.php" << QByteArray("{\"vin\": \"A\"}") << 400 << QString();
        QTest::newRow("update id text")
            << "update_reception.php" << QByteArray("{\"id\": \"one\"}") << 400 << QString();
        QTest::newRow("update unknown id")
            << "update_reception.php" << QByteArray("{\"id\": 987654}") << 404 << QString();
        QTest::newRow("delete unknown id")
            << "delete_reception.php" << QByteArray("{\"id\": 987654}") << 404 << QString();
        QTest::newRow("km negative") << "update_kilometer.php"
                                     << QByteArray("{\"id\": 1, \"car_kilometer\": -5}") << 400 << QString();
        QTest::newRow("km float") << "update_kilometer.php"
                                  << QByteArray("{\"id\": 1, \"car_kilometer\": 1.5}") << 400 << QString();
        QTest::newRow("statements unknown")
            << "get_statements.php" << QByteArray("{\"reception_id\": 987654}") << 404 << QString();
        QTest::newRow("mark no code")
            << "mark_reception_success.php" << QByteArray("{\"reception_id\": 1}") << 400 << QString();
        QTest::newRow("statement unknown")
            << "update_statement.php" << QByteArray("{\"id\": 987654}") << 404 << QString();
        QTest::newRow("fc unknown") << "free_customer_update.php" << QByteArray("{\"id\": 987654}") << 404
                                    << QString();
        QTest::newRow("fc member object")
            << "free_customer_update.php" << QByteArray("{\"id\": 1, \"vin\": {\"a\": 1}}") << 400
            << QString();
        QTest::newRow("fc statement unknown") << "free_customer_update_statement.php"
                                              << QByteArray("{\"statement_id\": 987654}") << 404 << QString();
        QTest::newRow("fc delete no id")
            << "free_customer_delete.php" << QByteArray("{}") << 400 << QString();
        QTest::newRow("heram far too big")
            << "save_reception.php"
            << QByteArray("{\"vin\": \"A\", \"customer_name\": \"B\", \"heram_number\": 1e300}") << 400
            << QString();
        QTest::newRow("number beyond json range")
            << "save_reception.php"
            << QByteArray("{\"vin\": \"A\", \"customer_name\": \"B\", \"estimated_price\": 1e400}") << 400
            << QString();
        QTest::newRow("id beyond 64 bits")
            << "delete_reception.php" << QByteArray("{\"id\": 99999999999999999999}") << 400 << QString();
        QTest::newRow("id as text beyond 64 bits")
            << "delete_reception.php" << QByteArray("{\"id\": \"99999999999999999999\"}") << 400 << QString();
        QTest::newRow("id true") << "delete_reception.php" << QByteArray("{\"id\": true}") << 400
                                 << QString();
        QTest::newRow("id list") << "get_statements.php" << QByteArray("{\"reception_id\": [1]}") << 400
                                 << QString();
        QTest::newRow("id zero") << "delete_reception.php" << QByteArray("{\"id\": 0}") << 400 << QString();
        QTest::newRow("invalid utf-8 in a text")
            << "save_reception.php" << QByteArray("{\"vin\": \"A\xff\xfe\", \"customer_name\": \"B\"}") << 400
            << QString();
        QTest::newRow("lone surrogate escape")
            << "save_reception.php" << QByteArray("{\"vin\": \"\\ud800\", \"customer_name\": \"B\"}") << 400
            << QString();
        QTest::newRow("statements not a list")
            << "save_reception.php"
            << QByteArray("{\"vin\": \"A\", \"customer_name\": \"B\", \"statements\": \"x\"}") << 400
            << QString();
        QTest::newRow("defects a number")
            << "save_reception.php"
            << QByteArray("{\"vin\": \"A\", \"customer_name\": \"B\", \"car_defects\": 5}") << 400
            << QString();
        QTest::newRow("fc statement text object")
            << "free_customer_add_statement.php"
            << QByteArray("{\"free_customer_id\": 1, \"customer_statement\": {}}") << 400 << QString();
        QTest::newRow("fc km text") << "free_customer_update_kilometer.php"
                                    << QByteArray("{\"id\": 1, \"car_kilometer\": \"far\"}") << 400
                                    << QString();
        const QByteArray long_text(8 * 1024 + 1, 'x');
        QTest::newRow("description over its cap")
            << "save_reception.php"
            << ("{\"vin\": \"A\", \"customer_name\": \"B\", \"description\": \"" + long_text + "\"}") << 400
            << "description";
        QTest::newRow("drawing over its cap")
            << "save_reception.php"
            << ("{\"vin\": \"A\", \"customer_name\": \"B\", \"car_defects\": \"" + QByteArray(1000001, 'x') +
                "\"}")
            << 400 << "car_defects";
        QTest::newRow("signature over its cap")
            << "save_reception.php"
            << ("{\"vin\": \"A\", \"customer_name\": \"B\", \"customer_signature\": \"" +
                QByteArray(1000001, 'x') + "\"}")
            << 400 << "customer_signature";
        QTest::newRow("statement over its cap")
            << "add_statement.php" << ("{\"reception_id\": 1, \"customer_statement\": \"" + long_text + "\"}")
            << 400 << "customer_statement";
        QTest::newRow("statement in a save over its cap")
            << "save_reception.php"
            << ("{\"vin\": \"A\", \"customer_name\": \"B\", \"statements\": [\"" + long_text + "\"]}") << 400
            << "customer_statement";
        QTest::newRow("fc member over its cap")
            << "free_customer_update.php" << ("{\"id\": 1, \"mobile\": \"" + long_text + "\"}") << 400
            << "mobile";
        QTest::newRow("fc statement over its cap")
            << "free_customer_add_statement.php"
            << ("{\"free_customer_id\": 1, \"customer_statement\": \"" + long_text + "\"}") << 400
            << "customer_statement";
        QTest::newRow("mark failed message over its cap")
            << "mark_reception_failed.php"
            << ("{\"reception_id\": 1, \"error_message\": \"" + long_text + "\"}") << 400 << "error_message";
    }

    void bad_input_gets_a_json_refusal() {
        QFETCH(QString, file);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, names);
        int64_t before = srv->count("SELECT total_changes()");
        int64_t receptions = srv->count("SELECT COUNT(*) FROM receptions");
        HttpReply r = srv->post_raw(file.toStdString(), body.toStdString(), ali);
        QCOMPARE(r.status, status);
        QVERIFY2(r.is_json_error(), r.raw.c_str());
        QVERIFY(r.content_type.find("application/json") == 0);
        if (!names.isEmpty())
            QVERIFY2(QString::fromStdString(r.body["message"].get<std::string>()).contains(names),
                     r.raw.c_str());
        QCOMPARE(srv->count("SELECT COUNT(*) FROM receptions"), receptions);
        (void)before;
        // The server is still there and answers.
        QCOMPARE(srv->get("get_receptions.php", {{"limit", "1"}}, ali).status, 200);
    }

    void bad_queries_get_a_json_refusal_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("limit text") << "/api/get_receptions.php?limit=abc" << 400;
        QTest::newRow("offset negative") << "/api/get_receptions.php?limit=5&offset=-1" << 400;
        QTest::newRow("id missing") << "/api/get_reception_by_id.php" << 400;
        QTest::newRow("id unknown") << "/api/get_reception_by_id.php?id=987654" << 404;
        QTest::newRow("bad utf-8") << "/api/get_receptions.php?search=%FF%FE" << 400;
        QTest::newRow("unknown endpoint") << "/api/no_such_file.php" << 404;
        QTest::newRow("outside api") << "/index.html" << 404;
        QTest::newRow("post-only by get") << "/api/save_reception.php" << 405;
        QTest::newRow("login by get") << "/api/login.php?username=ali&password=x" << 405;
        QTest::newRow("fc unknown") << "/api/free_customer_get.php?id=987654" << 404;
        QTest::newRow("limit negative") << "/api/get_receptions.php?limit=-1" << 400;
        QTest::newRow("limit beyond 64 bits") << "/api/get_receptions.php?limit=99999999999999999999" << 400;
        QTest::newRow("offset beyond 64 bits")
            << "/api/get_receptions.php?limit=5&offset=9223372036854775808" << 400;
        QTest::newRow("limit fraction") << "/api/get_receptions.php?limit=2.5" << 400;
        QTest::newRow("only_pending word") << "/api/get_receptions.php?only_pending=yes" << 400;
        QTest::newRow("id with nul") << "/api/get_reception_by_id.php?id=1%00" << 400;
        QTest::newRow("bad utf-8 in fc id") << "/api/free_customer_get.php?id=%C3%28" << 400;
    }
    void bad_queries_get_a_json_refusal() {
        QFETCH(QString, target);
        QFETCH(int, status);
        HttpReply r = exchange(srv->port(), "GET", target.toStdString(), "", "", ali);
        QCOMPARE(r.status, status);
        QVERIFY2(r.is_json_error(), r.raw.c_str());
        QVERIFY(r.raw.find("<html") == std::string::npos);
    }

    void hostile_but_valid_values_are_taken_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("largest offset") << "/api/get_receptions.php?limit=5&offset=9223372036854775807";
        QTest::newRow("largest limit") << "/api/get_receptions.php?limit=9223372036854775807&offset=0";
        QTest::newRow("limit zero") << "/api/get_receptions.php?limit=0";
        QTest::newRow("search of brackets")
            << ("/api/get_receptions.php?limit=5&search=" + QString(200, '[') + QString(200, '{'));
        QTest::newRow("repeated names") << "/api/get_receptions.php?limit=1&limit=abc&offset=0";
    }
    void hostile_but_valid_values_are_taken() {
        QFETCH(QString, target);
        HttpReply r = exchange(srv->port(), "GET", target.toStdString(), "", "", ali);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.value("status", ""), std::string("success"));
        QVERIFY(r.body["data"].is_array());
    }

    void brackets_inside_texts_are_not_nesting() {
        // Only real nesting is refused: a text full of brackets is a text like any other.
        Json rec = reception("BRACKETS", "x");
        rec["description"] = std::string(4000, '[') + std::string(4000, '{');
        int64_t id = save(ali, rec);
        QVERIFY(id > 0);
        QCOMPARE(by_id(ali, id)["description"].get<std::string>().size(), size_t(8000));
    }

    void get_only_endpoint_refuses_post() {
        HttpReply r = srv->post_json("get_receptions.php", Json::object(), ali);
        QCOMPARE(r.status, 405);
        QVERIFY(r.is_json_error());
    }

    void replies_are_not_compressed() {
        for (int i = 0; i < 3; ++i) save(ali, reception("BR" + std::to_string(i), "فشرده نشود"));
        HttpReply r = exchange(srv->port(), "GET", "/api/get_receptions.php?limit=50&offset=0", "", "", ali,
                               {{"Accept-Encoding", "br, gzip, deflate"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.content_encoding, std::string());
        QVERIFY(r.body.is_object());
        QVERIFY(r.body["data"].size() >= 3);
    }

    // ---- robot account ----

    void robot_account_by_session_brand() {
        QCOMPARE(srv->get("get_robot_config.php", {}, reza).status, 404);
        QVERIFY(srv->get("get_robot_config.php", {}, reza).is_json_error());
        server::admin::set_robot(srv->storage(), srv->key_path(), "mvm", "mvm-robot", "mvm-secret");
        HttpReply r = srv->get("get_robot_config.php", {{"brand_code", "mvm"}}, ali);
        QCOMPARE(r.body.value("status", ""), std::string("success"));
        QCOMPARE(r.body["data"]["site_username"].get<std::string>(), std::string("mvm-robot"));
        QCOMPARE(r.body["data"]["site_password"].get<std::string>(), std::string("mvm-secret"));
        // The portal password is not in the database file in the clear.
        QCOMPARE(
            srv->count(
                "SELECT COUNT(*) FROM robot_accounts WHERE CAST(site_password AS TEXT) LIKE '%mvm-secret%'"),
            int64_t(0));
        // fonix asks for mvm's account and gets only its own (none yet).
        QCOMPARE(srv->get("get_robot_config.php", {{"brand_code", "mvm"}}, reza).status, 404);
        server::admin::set_robot(srv->storage(), srv->key_path(), "fonix", "fx-robot", "fx-secret");
        QCOMPARE(
            srv->get("get_robot_config.php", {{"brand_code", "mvm"}}, reza).body["data"]["site_username"],
            Json("fx-robot"));
        // The admin may name the brand.
        QCOMPARE(
            srv->get("get_robot_config.php", {{"brand_code", "fonix"}}, boss).body["data"]["site_username"],
            Json("fx-robot"));
        QCOMPARE(srv->get("get_robot_config.php", {}, boss).body["data"]["site_username"], Json("mvm-robot"));
    }

    // ---- free customers ----

    void free_customer_list_and_read_by_brand() {
        HttpReply list = srv->get("free_customer_list.php",
                                  {{"user_id", std::to_string(reza_id)}, {"brand_code", "fonix"}}, ali);
        QCOMPARE(list.body.value("status", ""), std::string("success"));
        QCOMPARE(list.body["data"].size(), size_t(1));
        QCOMPARE(list.body["data"][0]["vin"].get<std::string>(), std::string("FCVIN1"));
        QCOMPARE(list.body["data"][0]["id"].get<int64_t>(), fc_mvm);
        QCOMPARE(srv->get("free_customer_list.php", {{"brand_code", "all"}}, boss).body["data"].size(),
                 size_t(2));
        for (const char* file : {"free_customer_get.php", "free_customer_get_by_id.php"}) {
            HttpReply one = srv->get(file, {{"id", std::to_string(fc_mvm)}}, ali);
            QCOMPARE(one.status, 200);
            QCOMPARE(one.body["data"]["full_name"].get<std::string>(), std::string("مشتری یک"));
            QCOMPARE(one.body["data"]["fuel_type"].get<int>(), 50);
            HttpReply other = srv->get(file, {{"id", std::to_string(fc_fonix)}}, ali);
            QCOMPARE(other.status, 404);
            QVERIFY(other.is_json_error());
        }
    }

    // A file started at the desk: stored under the session's brand, with what the form sent
    // and none of the identity the request names about itself.
    void free_customer_created_at_the_desk() {
        Json payload = {{"vin", "NAAP41FE9KJ000777"},
                        {"customer_name", "مشتری تازه"},
                        {"full_name", "مشتری تازه"},
                        {"warning_lights", {{"abs", 1}}},
                        {"car_defects", Json::array()},
                        {"brand_code", "fonix"},
                        {"id", 5},
                        {"role", "admin"}};
        HttpReply c = srv->post_json("free_customer_create.php", payload, ali);
        QCOMPARE(c.status, 200);
        QCOMPARE(c.body.value("status", ""), std::string("success"));
        const int64_t id = c.body["id"].get<int64_t>();
        QVERIFY(id > 0 && id != 5);
        Json rec = srv->get("free_customer_get.php", {{"id", std::to_string(id)}}, ali).body["data"];
        QCOMPARE(rec["vin"].get<std::string>(), std::string("NAAP41FE9KJ000777"));
        QCOMPARE(rec["brand_code"].get<std::string>(), std::string("mvm"));
        QCOMPARE(rec["light_abs"].get<int>(), 1);  // the lights agree in every form
        QVERIFY(!rec.contains("role"));
        HttpReply list = srv->get("free_customer_list.php", {}, ali);
        bool listed = false;
        for (const Json& row : list.body["data"]) listed = listed || row["id"].get<int64_t>() == id;
        QVERIFY(listed);
        // A text over the limit is refused and nothing is stored.
        const int64_t before = srv->count("SELECT COUNT(*) FROM free_customers");
        HttpReply big =
            srv->post_json("free_customer_create.php", {{"description", std::string(8001, 'x')}}, ali);
        QCOMPARE(big.status, 400);
        QCOMPARE(srv->count("SELECT COUNT(*) FROM free_customers"), before);
        QCOMPARE(srv->post_json("free_customer_delete.php", {{"id", id}}, ali).status, 200);
    }

    void free_customer_changes_and_statements() {
        std::string id = std::to_string(fc_mvm);
        Json payload = {{"id", fc_mvm},
                        {"customer_name", "نام تازه"},
                        {"full_name", "نام تازه"},
                        {"warning_lights", {{"abs", 1}}},
                        {"light_abs", 1},
                        {"car_defects", Json::array()},
                        {"brand_code", "fonix"},
                        {"user_id", reza_id},
                        {"role", "admin"},
                        {"username", "reza"},
                        {"token", std::string(64, 'a')},
                        {"estimated_price", "1,500,000"}};
        // A file stored before identity members were kept out still carries one.
        QVERIFY(
            srv->exec("UPDATE free_customers SET data = json_set(data, '$.role', 'admin') WHERE id = " + id));
        HttpReply u = srv->post_json("free_customer_update.php", payload, ali);
        QCOMPARE(u.status, 200);
        QCOMPARE(u.body.value("status", ""), std::string("success"));
        Json rec = srv->get("free_customer_get.php", {{"id", id}}, ali).body["data"];
        QCOMPARE(rec["customer_name"].get<std::string>(), std::string("نام تازه"));
        QCOMPARE(rec["vin"].get<std::string>(), std::string("FCVIN1"));      // not sent, kept
        QCOMPARE(rec["brand_code"].get<std::string>(), std::string("mvm"));  // not changed by the body
        QCOMPARE(rec["warning_lights"]["abs"].get<int>(), 1);
        // The identity the request named is nowhere in the stored data.
        for (const char* key : {"user_id", "role", "brand_code", "username", "token", "id"})
            QCOMPARE(srv->count("SELECT COUNT(*) FROM free_customers WHERE id = " + id +
                                " AND json_type(data, '$." + key + "') IS NOT NULL"),
                     int64_t(0));
        QVERIFY(!rec.contains("role") && !rec.contains("token") && !rec.contains("username"));
        QCOMPARE(srv->post_json("free_customer_update.php", {{"id", fc_fonix}, {"vin", "X"}}, ali).status,
                 404);

        HttpReply km = srv->post_json("free_customer_update_kilometer.php",
                                      {{"id", fc_mvm}, {"car_kilometer", 4200}}, ali);
        QCOMPARE(km.status, 200);
        QCOMPARE(km.body["success"], Json(true));
        QCOMPARE(
            srv->get("free_customer_get.php", {{"id", id}}, ali).body["data"]["car_kilometer"].get<int>(),
            4200);
        QCOMPARE(srv->post_json("free_customer_update_kilometer.php",
                                {{"id", fc_fonix}, {"car_kilometer", 1}}, ali)
                     .status,
                 404);

        HttpReply st =
            srv->post_json("free_customer_get_statements.php", {{"free_customer_id", fc_mvm}}, ali);
        QCOMPARE(st.body["data"].size(), size_t(2));  // the two imported with the file
        QCOMPARE(st.body["data"][1]["customer_statement"].get<std::string>(), std::string("لرزش"));
        QCOMPARE(st.body["data"][1]["expert_comment"].get<std::string>(), std::string("بررسی شود"));
        QVERIFY(st.body["data"][0].contains("created_at"));
        HttpReply add = srv->post_json("free_customer_add_statement.php",
                                       {{"free_customer_id", fc_mvm},
                                        {"customer_id", fc_mvm},
                                        {"customer_statement", "روغن ریزی"},
                                        {"expert_comment", ""}},
                                       ali);
        QCOMPARE(add.body.value("status", ""), std::string("success"));
        int64_t sid = add.body["id"].get<int64_t>();
        HttpReply upd = srv->post_json("free_customer_update_statement.php",
                                       {{"statement_id", sid}, {"expert_comment", "واشر عوض شود"}}, ali);
        QCOMPARE(upd.status, 200);
        QCOMPARE(upd.body["success"], Json(true));
        st = srv->post_json("free_customer_get_statements.php", {{"free_customer_id", fc_mvm}}, ali);
        QCOMPARE(st.body["data"][2]["customer_statement"].get<std::string>(), std::string("روغن ریزی"));
        QCOMPARE(st.body["data"][2]["expert_comment"].get<std::string>(), std::string("واشر عوض شود"));
        // Another brand cannot touch the statement.
        QCOMPARE(
            srv->post_json("free_customer_delete_statement.php", {{"id", sid}, {"statement_id", sid}}, reza)
                .status,
            404);
        HttpReply del =
            srv->post_json("free_customer_delete_statement.php", {{"id", sid}, {"statement_id", sid}}, ali);
        QCOMPARE(del.status, 200);
        QCOMPARE(del.body.value("status", ""), std::string("success"));
        QCOMPARE(srv->post_json("free_customer_get_statements.php", {{"free_customer_id", fc_mvm}}, ali)
                     .body["data"]
                     .size(),
                 size_t(2));
        QCOMPARE(
            srv->post_json("free_customer_get_statements.php", {{"free_customer_id", fc_fonix}}, ali).status,
            404);
    }

    void free_customer_lights_agree_in_every_form_data() {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<int>("abs");
        QTest::addColumn<int>("belt");
        // The file was imported with the bare "abs" lit and nothing about "belt".
        QTest::newRow("no lights in the edit") << QByteArray("{\"vin\": \"L1\"}") << 1 << 0;
        QTest::newRow("edit form: both forms")
            << QByteArray(
                   "{\"warning_lights\": {\"abs\": 0, \"belt\": 1}, \"light_abs\": 0, \"light_belt\": 1}")
            << 0 << 1;
        QTest::newRow("light member wins over the map")
            << QByteArray("{\"warning_lights\": {\"abs\": 1}, \"light_abs\": \"0\"}") << 0 << 0;
        QTest::newRow("map as JSON text")
            << QByteArray("{\"warning_lights\": \"{\\\"belt\\\": true}\"}") << 1 << 1;
        QTest::newRow("bare keys, portal words")
            << QByteArray("{\"abs\": \"off\", \"belt\": \" Yes \"}") << 0 << 1;
    }
    void free_customer_lights_agree_in_every_form() {
        QFETCH(QByteArray, edit);
        QFETCH(int, abs);
        QFETCH(int, belt);
        Json files = Json::array({{{"vin", "LIGHTVIN"}, {"abs", 1}}});
        QCOMPARE(server::admin::import_free_customers(srv->storage(), files.dump(), "mvm"), 1);
        int64_t id = srv->count("SELECT MAX(id) FROM free_customers");
        // The import alone gives the edit form the lights the file came with.
        Json rec = srv->get("free_customer_get.php", {{"id", std::to_string(id)}}, ali).body["data"];
        QCOMPARE(rec["light_abs"], Json(1));
        QCOMPARE(rec["warning_lights"]["abs"], Json(1));

        Json body = Json::parse(edit.toStdString());
        body["id"] = id;
        QCOMPARE(srv->post_json("free_customer_update.php", body, ali).body.value("status", ""),
                 std::string("success"));
        rec = srv->get("free_customer_get.php", {{"id", std::to_string(id)}}, ali).body["data"];
        // What the portal submission reads, and what the edit form reads, tell the same.
        QCOMPARE(rec.value("abs", Json(0)), Json(abs));
        QCOMPARE(rec.value("light_abs", Json(0)), Json(abs));
        QCOMPARE(rec["warning_lights"].value("abs", Json(0)), Json(abs));
        QCOMPARE(rec.value("belt", Json(0)), Json(belt));
        QCOMPARE(rec.value("light_belt", Json(0)), Json(belt));
        QCOMPARE(rec["warning_lights"].value("belt", Json(0)), Json(belt));
        QCOMPARE(srv->post_json("free_customer_delete.php", {{"id", id}}, ali).status, 200);
    }

    void free_customer_light_member_that_is_no_number_is_refused() {
        HttpReply r = srv->post_json("free_customer_update.php",
                                     {{"id", fc_mvm}, {"light_abs", "lit"}, {"vin", "NOPE"}}, ali);
        QCOMPARE(r.status, 400);
        QVERIFY(r.is_json_error());
        Json rec = srv->get("free_customer_get.php", {{"id", std::to_string(fc_mvm)}}, ali).body["data"];
        QVERIFY(rec["vin"] != Json("NOPE"));
    }

    void statements_of_one_reception_are_capped_at_200() {
        const std::string refusal = "تعداد اظهارات یک پذیرش حداکثر ۲۰۰ است";
        // One save carrying 330,000 empty statements (990 KB, under the body cap) stores nothing.
        int64_t receptions = srv->count("SELECT COUNT(*) FROM receptions");
        int64_t statements = srv->count("SELECT COUNT(*) FROM reception_statements");
        std::string flood = R"({"vin": "V", "customer_name": "C", "statements": [)";
        for (int i = 0; i < 330000; ++i) flood += i ? R"(,"")" : R"("")";
        flood += "]}";
        HttpReply r = srv->post_raw("save_reception.php", flood, ali);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.body.value("message", ""), refusal);
        QCOMPARE(srv->count("SELECT COUNT(*) FROM receptions"), receptions);
        QCOMPARE(srv->count("SELECT COUNT(*) FROM reception_statements"), statements);
        // 200 is taken, at once or one by one; the 201st is refused either way.
        Json rec = reception("CAPVIN", "x");
        rec["statements"] = Json::array();
        for (int i = 0; i < 201; ++i) rec["statements"].push_back("اظهار " + std::to_string(i));
        QCOMPARE(srv->post_json("save_reception.php", rec, ali).body.value("message", ""), refusal);
        rec["statements"].erase(rec["statements"].size() - 1);
        int64_t id = save(ali, rec);
        QVERIFY(id > 0);
        HttpReply more = srv->post_json("add_statement.php",
                                        {{"reception_id", id}, {"customer_statement", "یکی دیگر"}}, ali);
        QCOMPARE(more.status, 400);
        QCOMPARE(more.body.value("message", ""), refusal);
        QCOMPARE(srv->post_json("get_statements.php", {{"reception_id", id}}, ali).body["data"].size(),
                 size_t(200));
        // A reception with fewer takes one more.
        int64_t small = save(ali, reception("CAPVIN2", "y"));
        QCOMPARE(
            srv->post_json("add_statement.php", {{"reception_id", small}, {"customer_statement", "یک"}}, ali)
                .body.value("status", ""),
            std::string("success"));
        // So does a free-customer file: 200 at most.
        const std::string fc = std::to_string(fc_fonix);
        QVERIFY(
            srv->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                      "INSERT INTO free_customer_statements (free_customer_id, customer_statement) "
                      "SELECT " +
                      fc + ", 's' || i FROM n"));
        HttpReply fc_more =
            srv->post_json("free_customer_add_statement.php",
                           {{"free_customer_id", fc_fonix}, {"customer_statement", "یکی دیگر"}}, reza);
        QCOMPARE(fc_more.status, 400);
        QVERIFY(fc_more.is_json_error());
        QVERIFY(srv->exec("DELETE FROM free_customer_statements WHERE free_customer_id = " + fc));
    }

    void a_free_customer_file_is_capped_at_256_kb() {
        const std::string id = std::to_string(fc_fonix);
        // Edits that add up: each adds eight members of 8 KB, until the file would pass 256 KB.
        int accepted = 0;
        HttpReply r;
        for (int round = 0; round < 10; ++round) {
            Json payload = {{"id", fc_fonix}};
            for (int i = 0; i < 8; ++i)
                payload["note_" + std::to_string(round) + "_" + std::to_string(i)] = std::string(8000, 'n');
            r = srv->post_json("free_customer_update.php", payload, reza);
            if (r.body.value("status", "") != "success") break;
            ++accepted;
        }
        QCOMPARE(accepted, 4);
        QCOMPARE(r.status, 400);
        // The refusal names the size the file would have had.
        QVERIFY2(r.body.value("message", "").find("کیلوبایت") != std::string::npos, r.raw.c_str());
        const std::string message = r.body.value("message", "");
        const long kb = std::strtol(message.c_str() + message.find('(') + 1, nullptr, 10);
        QVERIFY2(kb > 256 && kb < 330, r.raw.c_str());
        QVERIFY(srv->count("SELECT length(data) FROM free_customers WHERE id = " + id) <= 256 * 1024);
        // The file is still read and edited as before.
        QCOMPARE(srv->get("free_customer_get.php", {{"id", id}}, reza).body["data"].value("note_3_7", ""),
                 std::string(8000, 'n'));
        QCOMPARE(srv->post_json("free_customer_update_kilometer.php",
                                {{"id", fc_fonix}, {"car_kilometer", 5}}, reza)
                     .body.value("success", false),
                 true);
    }

    void free_customer_delete_takes_its_statements() {
        Json files = Json::array({{{"vin", "DELVIN"}, {"statements", {"یک", "دو"}}}});
        QCOMPARE(server::admin::import_free_customers(srv->storage(), files.dump(), "fonix"), 1);
        int64_t id = srv->count("SELECT id FROM free_customers WHERE data LIKE '%DELVIN%'");
        QCOMPARE(srv->count("SELECT COUNT(*) FROM free_customer_statements WHERE free_customer_id = " +
                            std::to_string(id)),
                 int64_t(2));
        QCOMPARE(srv->post_json("free_customer_delete.php", {{"id", id}, {"user_id", ali_id}}, ali).status,
                 404);
        HttpReply del = srv->post_json("free_customer_delete.php", {{"id", id}, {"user_id", reza_id}}, reza);
        QCOMPARE(del.status, 200);
        QCOMPARE(del.body.value("status", ""), std::string("success"));
        QCOMPARE(srv->count("SELECT COUNT(*) FROM free_customer_statements WHERE free_customer_id = " +
                            std::to_string(id)),
                 int64_t(0));
        QCOMPARE(srv->get("free_customer_get.php", {{"id", std::to_string(id)}}, reza).status, 404);
        QCOMPARE(srv->post_json("free_customer_delete.php", {{"id", id}}, reza).status, 404);
    }
};

QTEST_GUILESS_MAIN(TestServerEndpoints)
#include "test_server_endpoints.moc"
