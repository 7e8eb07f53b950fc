// The backend under load: parallel desks lose nothing and never share a heram number, and a
// server killed in the middle keeps every save it acknowledged.

#include <QtTest>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "server_fixture.h"

using namespace server_testing;

namespace {

const char* const PASSWORD = "load-password-1";

Json reception(const std::string& vin) {
    return {{"heram_number", nullptr},         {"vin", vin},
            {"customer_name", "مشتری " + vin}, {"fuel_level", 25},
            {"wheel_condition", 25},           {"car_defects", "[]"},
            {"car_kilometer", nullptr}};
}

struct Ack {
    int64_t id;
    int64_t heram;
    std::string vin;
};

std::string login_at(int port, const std::string& user) {
    HttpReply r = exchange(port, "POST", "/api/login.php", "username=" + user + "&password=" + PASSWORD,
                           "application/x-www-form-urlencoded", "");
    return r.body.is_object() ? r.body.value("token", "") : std::string();
}

}  // namespace

class TestServerLoad : public QObject {
    Q_OBJECT

private slots:
    void parallel_saves_lose_nothing_and_number_uniquely() {
        LiveServer srv;
        srv.add_user("desk", PASSWORD, "operator", "mvm");
        std::string token = srv.login("desk", PASSWORD);
        constexpr int THREADS = 8, SAVES = 200;
        std::mutex m;
        std::vector<Ack> acks;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < SAVES; ++i) {
                    std::string vin = "T" + std::to_string(t) + "N" + std::to_string(i);
                    HttpReply r = srv.post_json("save_reception.php", reception(vin), token);
                    if (r.status != 200 || r.body.value("status", "") != "success") {
                        ++failures;
                        continue;
                    }
                    std::lock_guard<std::mutex> lock(m);
                    acks.push_back({r.body["id"].get<int64_t>(), r.body["heram_number"].get<int64_t>(), vin});
                }
            });
        }
        for (auto& th : threads) th.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(acks.size(), size_t(THREADS * SAVES));
        std::set<int64_t> ids, herams;
        for (const Ack& a : acks) {
            ids.insert(a.id);
            herams.insert(a.heram);
        }
        QCOMPARE(ids.size(), acks.size());
        QCOMPARE(herams.size(), acks.size());
        QCOMPARE(*herams.begin(), int64_t(100));
        QCOMPARE(*herams.rbegin(), int64_t(100 + THREADS * SAVES - 1));
        QCOMPARE(srv.count("SELECT COUNT(*) FROM receptions"), int64_t(THREADS * SAVES));
        QCOMPARE(srv.count("SELECT COUNT(DISTINCT heram_number) FROM receptions"), int64_t(THREADS * SAVES));
        HttpReply all = srv.get("get_receptions.php", {}, token);
        QCOMPARE(all.body["data"].size(), size_t(THREADS * SAVES));
    }

    void killed_server_keeps_acknowledged_writes() {
        QTemporaryDir dir;
        std::string db = dir.filePath("backend.db").toStdString();
        QCOMPARE(add_operator_by_command(db, "desk", PASSWORD), 0);
        std::vector<Ack> acks;
        {
            ChildServer child(db);
            QVERIFY(child.started());
            std::string token = login_at(child.port(), "desk");
            QVERIFY(!token.empty());
            std::mutex m;
            std::atomic<bool> quit{false};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; !quit; ++i) {
                        std::string vin = "K" + std::to_string(t) + "N" + std::to_string(i);
                        HttpReply r = exchange(child.port(), "POST", "/api/save_reception.php",
                                               reception(vin).dump(), "application/json", token);
                        if (r.status == 0) break;  // the server is gone
                        if (r.status == 200 && r.body.value("status", "") == "success") {
                            std::lock_guard<std::mutex> lock(m);
                            acks.push_back(
                                {r.body["id"].get<int64_t>(), r.body["heram_number"].get<int64_t>(), vin});
                        }
                    }
                });
            }
            auto acked = [&] {
                std::lock_guard<std::mutex> lock(m);
                return acks.size();
            };
            QTRY_VERIFY_WITH_TIMEOUT(acked() >= 300, 60000);
            child.kill_hard();  // mid-load: the desks are still saving
            quit = true;
            for (auto& th : threads) th.join();
        }
        QVERIFY(acks.size() >= 300);
        ChildServer again(db);
        QVERIFY(again.started());
        std::string token = login_at(again.port(), "desk");
        QVERIFY(!token.empty());
        HttpReply all = exchange(again.port(), "GET", "/api/get_receptions.php", "", "", token);
        QCOMPARE(all.status, 200);
        std::map<int64_t, Json> stored;
        for (const Json& r : all.body["data"]) stored[r["id"].get<int64_t>()] = r;
        for (const Ack& a : acks) {
            auto it = stored.find(a.id);
            QVERIFY2(it != stored.end(), ("acknowledged reception lost: " + a.vin).c_str());
            QCOMPARE(it->second["vin"].get<std::string>(), a.vin);
            QCOMPARE(it->second["heram_number"].get<int64_t>(), a.heram);
        }
        // And it goes on numbering after the highest stored number.
        HttpReply next = exchange(again.port(), "POST", "/api/save_reception.php", reception("AFTER").dump(),
                                  "application/json", token);
        int64_t top = 0;
        for (const auto& [id, r] : stored) top = std::max(top, r["heram_number"].get<int64_t>());
        QCOMPARE(next.body["heram_number"].get<int64_t>(), top + 1);
        QCOMPARE(again.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerLoad)
#include "test_server_load.moc"
