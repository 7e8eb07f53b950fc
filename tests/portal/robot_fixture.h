#pragma once
// What the portal robot's tests share: a working folder of their own (the robot log, the
// screenshots and the browser state land there, as in the desk's working directory) and a
// test backend on 127.0.0.1 that serves receptions, the robot account and statements, and
// records what the robot reports.

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/log.h"
#include "log_tail.h"
#include "services/portal/robot_stop.h"
#include "services/reception_record.h"
#include "support/chrome_child.h"
#include "support/fake_server.h"
#include "support/portal_replica.h"

// A reception with every field the wizard enters, as the reception form stores it, and all
// twelve lights off; tests and benchmarks change what their case needs.
inline Json sample_reception(const Json& id, const std::string& vin) {
    Json r = Json::object();
    r["id"] = id;
    r["heram_number"] = 5501;
    r["vin"] = vin;
    r["customer_name"] = " علی رضایی ";
    r["mobile"] = "0912-345-6789";
    r["fuel_level"] = "75";
    r["wheel_condition"] = 100;
    r["service_type"] = "اولیه";
    r["car_type"] = "تصادفی";
    r["delivery_date"] = "1403/05/01";
    r["delivery_time"] = "14";
    r["estimated_price"] = 2500000;
    r["appointment_type"] = "تلفنی";
    r["repair_type"] = "تعمیرات موتور";
    r["gender"] = "زن";
    r["education"] = "لیسانس";
    r["age_range"] = "20 تا 30";
    r["description"] = "  موتور صدا دارد  ";
    r["car_kilometer"] = 12500;
    r["car_defects"] = "[]";
    r["brand_code"] = "mvm";
    for (const char* key : reception::WARNING_LIGHT_KEYS) r[key] = 0;
    return r;
}

// The test's working folder with the robot log in it; `enter` in initTestCase, `leave` in
// cleanupTestCase.
class RobotWorkDir {
public:
    void enter() {
        cwd_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        logging::configure(dir_.filePath("robot_log.log"));
        log = std::make_unique<LogTail>(dir_.filePath("robot_log.log"));
    }
    void leave() {
        logging::shutdown();
        QDir::setCurrent(cwd_);
    }
    QString file(const QString& name) const { return dir_.filePath(name); }
    QString state_file() const { return file(QStringLiteral("browser_state.json")); }

    std::unique_ptr<LogTail> log;

private:
    QTemporaryDir dir_;
    QString cwd_;
};

// The backend a registration reads from and reports to. Its address goes into
// VELMARAN_API_URL when it is made.
class RobotBackend {
public:
    testing_support::FakeServer server;

    RobotBackend() {
        using testing_support::CannedReply;
        using testing_support::RecordedRequest;
        qputenv("VELMARAN_API_URL", server.base_url("/api").toUtf8());
        server.set_handler("/api/get_reception_by_id.php", [this](const RecordedRequest& req) {
            std::string id;
            for (const auto& [k, v] : req.query)
                if (k == "id") id = v;
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = receptions_.find(id);
            return it == receptions_.end() ? CannedReply::json(R"({"status": "error", "message": "not found"})")
                                           : success(it->second);
        });
        server.set_handler("/api/get_robot_config.php", [this](const RecordedRequest&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return account_.is_null() ? CannedReply::json(R"({"status": "error", "message": "no robot"})")
                                      : success(account_);
        });
        server.set_handler("/api/get_statements.php", [this](const RecordedRequest&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return statements_reply_ ? *statements_reply_ : success(statements_);
        });
        server.set_reply("/api/mark_reception_success.php", CannedReply::json(R"({"status": "success"})"));
        server.set_reply("/api/mark_reception_failed.php", CannedReply::json(R"({"status": "success"})"));
        reset();
    }

    // No receptions, the robot account "robot-user" / "robot-pass", no statements, no requests.
    void reset() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            receptions_.clear();
            account_ = Json::parse(R"({"site_username": " robot-user ", "site_password": "robot-pass"})");
            statements_ = Json::array();
            statements_reply_.reset();
        }
        server.clear_requests();
    }
    void serve(const Json& id, const Json& record) {
        std::lock_guard<std::mutex> lock(mutex_);
        receptions_[core::json_text_utf8(id)] = record;
    }
    void set_account(const Json& account) {  // null: the backend has no robot account
        std::lock_guard<std::mutex> lock(mutex_);
        account_ = account;
    }
    void set_statements(const Json& rows) {
        std::lock_guard<std::mutex> lock(mutex_);
        statements_ = rows;
    }
    // The statements endpoint answers this instead of the rows (a refusal, a server error).
    void set_statements_reply(const testing_support::CannedReply& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        statements_reply_ = reply;
    }
    // The JSON bodies the robot sent to an endpoint, in order.
    std::vector<Json> bodies(const std::string& endpoint) const {
        std::vector<Json> out;
        for (const auto& req : server.requests_to("/api/" + endpoint)) out.push_back(Json::parse(req.body));
        return out;
    }
    std::vector<Json> successes() const { return bodies("mark_reception_success.php"); }
    std::vector<Json> failures() const { return bodies("mark_reception_failed.php"); }

private:
    static testing_support::CannedReply success(const Json& data) {
        Json reply = Json::object();
        reply["status"] = "success";
        reply["data"] = data;
        return testing_support::CannedReply::json(reply.dump());
    }

    std::mutex mutex_;
    std::map<std::string, Json> receptions_;
    Json account_;
    Json statements_;
    std::optional<testing_support::CannedReply> statements_reply_;
};

// A robot run on a thread of its own, as the desk's worker runs it. However the test ends,
// the run is stopped and its thread joined.
class RobotRun {
public:
    RobotRun(portal::RobotStop& stop, std::function<void()> work) : stop_(stop), thread_(std::move(work)) {}
    ~RobotRun() {
        if (!thread_.joinable()) return;
        stop_.request_stop();
        thread_.join();
    }
    RobotRun(const RobotRun&) = delete;
    RobotRun& operator=(const RobotRun&) = delete;

    // Ends the run's Chrome the way the desk does (its stop) or the way a person closing the
    // window does (Chrome goes away), then waits for the run to end. The milliseconds that
    // took; -1 when there was no Chrome to close.
    qint64 end_window(bool by_stop) {
        if (by_stop) {
            stop_.request_stop();
        } else {
            const pid_t chrome = testing_support::chrome_child();
            if (chrome <= 0) return -1;
            ::kill(chrome, SIGTERM);
        }
        QElapsedTimer t;
        t.start();
        thread_.join();
        return t.elapsed();
    }

private:
    portal::RobotStop& stop_;
    std::thread thread_;
};

// The start of a registration test case: the working folder, the replica as the portal, the
// robot account the replica takes.
inline void enter_portal_tests(RobotWorkDir& work, testing_support::PortalReplica& replica) {
    work.enter();
    qputenv("VELMARAN_PORTAL_URL", replica.base_url().toUtf8());
    replica.set_credentials("robot-user", "robot-pass");
}

// Before each test: an empty backend, a replica that asks no log-in and shows its result
// alert without delay, the computer's Chrome, the log read from here on.
inline void reset_portal_tests(RobotWorkDir& work, RobotBackend& backend, testing_support::PortalReplica& replica) {
    backend.reset();
    replica.clear_posts();
    replica.set_login_required(false);
    replica.set_captcha_stand_in("");
    replica.set_result_alert_shown(true);
    replica.set_alert_markup(testing_support::PortalReplica::AlertMarkup::SweetAlert);
    replica.set_captcha_mistypes(0);
    replica.set_stage_delay("lights", 0);
    replica.set_stage_delay("defects", 0);
    replica.set_stage_delay("final", 0);
    qunsetenv("VELMARAN_CHROME");
    work.log->mark();
}
