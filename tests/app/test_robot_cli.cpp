// velmaran-robot as a script runs it: the built program in a QProcess, a test backend on
// 127.0.0.1, the portal replica, real Chromium. What it prints, where, and its exit status.

#include <signal.h>

#include <QtTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "support/fake_server.h"
#include "support/history_fixture.h"
#include "support/pdf_text.h"
#include "support/portal_replica.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalReplica;
using testing_support::RecordedRequest;

namespace {

struct Run {
    int exit_code = -1;
    QString out, err;
    std::vector<Json> lines;  // stdout, one JSON object per line
    bool only_json = true;
};

}  // namespace

class TestRobotCli : public QObject {
    Q_OBJECT
    FakeServer backend;
    PortalReplica replica;
    QTemporaryDir work_;
    std::mutex mutex_;
    Json pending_ = Json::array();  // the backend's pending receptions
    bool list_fails_ = false;       // the backend answers the list with HTTP 500
    std::atomic<qint64> robot_pid_{0};
    std::atomic<bool> interrupt_at_login_{false};  // the next log-in interrupts the robot first
    std::atomic<bool> interrupt_taken_{false};

    // The robot's standard error goes to this file (read while it runs by the backend's
    // handlers, and into Run::err once it has ended).
    QString stderr_file() const { return work_.filePath("robot_stderr.txt"); }

    // Interrupts the robot as Ctrl+C does; whether it said within its limit that it stopped.
    // (On a handler's thread: the test checks the answer.)
    bool interrupt_robot() {
        if (::kill(pid_t(robot_pid_.load()), SIGINT) != 0) return false;
        QFile err(stderr_file());
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired();
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            if (!err.isOpen() && !err.open(QIODevice::ReadOnly)) continue;
            err.seek(0);
            if (err.readAll().contains("velmaran-robot: interrupted")) return true;
        }
        return false;
    }

    void set_pending(const Json& rows) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = rows;
    }

    Run run(const QStringList& args, const QByteArray& input, int timeout_ms = 120000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMARAN_API_URL", backend.base_url("/api"));
        env.insert("VELMARAN_PORTAL_URL", replica.base_url());
        // A private runtime folder, as a desktop session gives one: without it the sheet's GUI
        // application says so on standard error.
        const QString runtime = work_.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtime);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work_.path());
        p.setStandardErrorFile(stderr_file());
        p.start(QStringLiteral(ROBOT_EXE), args);
        if (!p.waitForStarted(10000)) return {};
        robot_pid_ = p.processId();
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(timeout_ms);
        Run r;
        r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        QFile err(stderr_file());
        if (err.open(QIODevice::ReadOnly)) r.err = QString::fromUtf8(err.readAll());
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            auto j = core::json_parse(line.toStdString());
            if (j && j->is_object())
                r.lines.push_back(*j);
            else
                r.only_json = false;
        }
        return r;
    }

private slots:
    void initTestCase() {
        backend.set_handler("/api/login.php", [this](const RecordedRequest& req) {
            if (interrupt_at_login_.exchange(false)) interrupt_taken_ = interrupt_robot();
            for (const auto& [k, v] : req.form())
                if (k == "password" && v == "desk pass")
                    return CannedReply::json(
                        R"({"status": "ok", "user_id": 3, "role": "operator", "brand_code": "mvm", "token": "tok-3"})");
            return CannedReply::json(R"({"status": "error", "message": "رمز عبور اشتباه است"})");
        });
        backend.set_handler("/api/get_reception_by_id.php", [](const RecordedRequest& req) {
            for (const auto& [k, v] : req.query)
                if (k == "id" && v == "77") {
                    CannedReply broken;  // a proxy's error page: no JSON
                    broken.status = 502;
                    broken.content_type = "text/html";
                    broken.body = "<html>Bad Gateway</html>";
                    return broken;
                }
            for (const auto& [k, v] : req.query)
                if (k == "id" && (v == "21" || v == "23" || v == "28"))
                    return CannedReply::json(R"({"status": "success", "data": {"id": )" + v +
                                             R"(, "vin": "NAAP41FE9KJ123456", "customer_name": "رضا"}})");
                else if (k == "id" && v == "26")  // registered on the portal
                    return CannedReply::json(
                        R"({"status": "success", "data": {"id": 26, "vin": "NAAP41FE9KJ123456",
                                                 "portal_status": "success", "tracking_code": "55555"}})");
                else if (k == "id" && v == "27")  // its last try ended uncertain
                    return CannedReply::json(
                        R"({"status": "success", "data": {"id": 27, "vin": "NAAP41FE9KJ123456",
                                                 "portal_status": "uncertain"}})");
            return CannedReply::json(R"({"status": "error", "message": "یافت نشد"})");
        });
        backend.set_handler("/api/get_receptions.php", [this](const RecordedRequest& req) {
            bool pending = false;
            for (const auto& [k, v] : req.query) pending = pending || (k == "only_pending" && v == "1");
            std::lock_guard<std::mutex> lock(mutex_);
            if (list_fails_)
                return CannedReply::json(R"({"status": "error", "message": "پایگاه داده در دسترس نیست"})",
                                         500);
            Json reply = Json::object();
            reply["status"] = "success";
            reply["data"] = pending ? pending_ : Json::array();
            return CannedReply::json(reply.dump());
        });
        backend.set_reply("/api/mark_reception_failed.php", CannedReply::json(R"({"status": "success"})"));
        backend.set_reply("/api/get_robot_config.php",
                          CannedReply::json(R"({"status": "success", "data": {"site_username": "robot", "site_password": "secret"}})"));
        backend.set_handler("/api/get_statements.php", [](const RecordedRequest& req) {
            // Reception 28's statements cannot be read: the backend refuses them.
            const Json body = Json::parse(req.body, nullptr, false);
            const Json id = body.is_object() ? body.value("reception_id", Json()) : Json();
            if (id == Json(28) || id == Json("28"))
                return CannedReply::json(R"({"status": "error", "message": "خطای پایگاه داده"})");
            return CannedReply::json(R"({"status": "success", "data": []})");
        });
        backend.set_reply("/api/mark_reception_success.php", CannedReply::json(R"({"status": "success"})"));
        backend.set_handler("/api/free_customer_get.php", [](const RecordedRequest& req) {
            for (const auto& [k, v] : req.query)
                if (k == "id" && v == "31")
                    return CannedReply::json(R"({"status": "success", "data": {"id": 31, "vin": "naap41fe9kj123456"}})");
            return CannedReply::json(R"({"status": "error", "message": "یافت نشد"})");
        });
        backend.set_reply("/api/free_customer_get_by_id.php", CannedReply::json(R"({"status": "error"})"));
        backend.set_reply("/api/free_customer_get_statements.php", CannedReply::json(R"({"status": "success", "data": []})"));
        replica.set_login_required(false);
        replica.set_result_alert("98765", "پذیرش با موفقیت ثبت گردید");
    }
    void init() { backend.clear_requests(); }

    void help() {
        const Run r = run({"--help"}, {});
        QCOMPARE(r.exit_code, 0);
        QVERIFY(r.out.startsWith("usage: velmaran-robot --user NAME SUBCOMMAND ARGS..."));
        QVERIFY(r.out.contains("reception ID [ID ...] | --pending"));
        QVERIFY(r.out.contains("free-customer ID [ID ...]"));
        QVERIFY(r.out.contains("history VIN KM"));
        QVERIFY(r.out.contains("sheet ID FILE.pdf"));
        QCOMPARE(backend.request_count(), size_t(0));
    }

    // A usage error costs no log-in: exit 2 and one line on standard error.
    void usage_errors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("reason");
        const QByteArray pw = "desk pass\n";
        QTest::newRow("nothing") << QStringList{} << pw << "--user NAME is required";
        QTest::newRow("no name") << QStringList{"--user"} << pw << "--user needs a name";
        QTest::newRow("no sub-command") << QStringList{"--user", "sara"} << pw << "no sub-command given";
        QTest::newRow("unknown sub-command") << QStringList{"--user", "sara", "fly", "1"} << pw
                                             << "unknown sub-command fly";
        QTest::newRow("unknown option") << QStringList{"--user", "sara", "--fast", "reception", "1"} << pw
                                        << "unknown option --fast";
        QTest::newRow("no ids") << QStringList{"--user", "sara", "reception"} << pw << "give at least one id";
        QTest::newRow("bad id") << QStringList{"--user", "sara", "reception", "21", "2x"} << pw
                                << "not a record id: 2x";
        QTest::newRow("free customer without ids") << QStringList{"--user", "sara", "free-customer"} << pw
                                                   << "give at least one id";
        QTest::newRow("free customer bad id") << QStringList{"--user", "sara", "free-customer", "0"} << pw
                                              << "not a record id: 0";
        QTest::newRow("pending with ids") << QStringList{"--user", "sara", "reception", "--pending", "21"} << pw
                                          << "--pending takes no ids";
        QTest::newRow("no password") << QStringList{"--user", "sara", "reception", "21"} << QByteArray()
                                     << "no password on the first line of standard input";
        QTest::newRow("empty password line") << QStringList{"--user", "sara", "reception", "21"}
                                             << QByteArray("  \ndesk pass\n")
                                             << "no password on the first line of standard input";
        QTest::newRow("history without mileage") << QStringList{"--user", "sara", "history", "NAAP41FE9KJ123456"} << pw
                                                 << "give the chassis number and the current mileage";
        QTest::newRow("history, mileage with a comma")
            << QStringList{"--user", "sara", "history", "NAAP41FE9KJ123456", "62,000"} << pw
            << "not a mileage (digits only): 62,000";
        QTest::newRow("sheet without a file") << QStringList{"--user", "sara", "sheet", "21"} << pw
                                              << "give the reception id and the PDF file";
        QTest::newRow("sheet, bad id") << QStringList{"--user", "sara", "sheet", "x", "a.pdf"} << pw
                                       << "not a record id: x";
        QTest::newRow("history, empty chassis") << QStringList{"--user", "sara", "history", " ", "62000"} << pw
                                                << "the chassis number is empty";
    }
    void usage_errors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, reason);
        const Run r = run(args, input);
        QCOMPARE(r.exit_code, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.trimmed().count('\n'), 0);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QCOMPARE(backend.request_count(), size_t(0));
    }

    // The sheet as a PDF file from the command line: written (0), no such reception (1), a
    // backend that cannot be asked (2); one JSON line says which.
    void sheet_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("written") << "21" << 0;
        QTest::newRow("not found") << "99" << 1;
        QTest::newRow("backend error") << "77" << 2;
        // The customer signs the statements with the sheet: none is written without them.
        QTest::newRow("statements not read") << "28" << 2;
    }
    void sheet() {
        QFETCH(QString, id);
        QFETCH(int, exit_code);
        const QString file = work_.filePath("sheet_" + id + ".pdf");
        const Run r = run({"--user", "sara", "sheet", id, file}, "desk pass\n");
        QCOMPARE(r.exit_code, exit_code);
        QVERIFY2(r.only_json && r.lines.size() == 1, qPrintable(r.out + r.err));
        QCOMPARE(r.lines[0]["id"], Json(id.toLongLong()));
        QCOMPARE(QFile::exists(file), exit_code == 0);
        if (exit_code != 0) {
            QVERIFY(r.lines[0]["error"].is_string());
            return;
        }
        QCOMPARE(r.lines[0]["pages"], Json(1));
        QCOMPARE(r.lines[0]["bytes"], Json(QFileInfo(file).size()));
        const QString text = testing_support::pdf_text(file);
        QVERIFY(text.contains(QStringLiteral("NAAP41FE9KJ123456")));
        QVERIFY(text.contains(QStringLiteral("رضا")));
    }

    void refused_log_in() {
        const Run r = run({"--user", "sara", "reception", "21"}, "wrong\n");
        QCOMPARE(r.exit_code, 2);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.trimmed(), QStringLiteral("velmaran-robot: log-in refused: رمز عبور اشتباه است"));
        QCOMPARE(backend.requests_to("/api/login.php").size(), size_t(1));
        QVERIFY(backend.requests_to("/api/get_reception_by_id.php").empty());
    }

    // The password of the first line logs in as the desk does; several ids run as one batch,
    // each giving its line as it is known; standard output holds nothing else.
    void registers_receptions() {
        const Run r = run({"--user", " sara ", "reception", "21", "22"}, "desk pass\nnot this\n");
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.only_json, qPrintable(r.out));
        QCOMPARE(r.lines.size(), size_t(2));
        QCOMPARE(r.lines[0]["id"], Json(21));
        QCOMPARE(r.lines[0]["status"], Json("SUCCESS"));
        const QString shot = QString::fromStdString(r.lines[0]["screenshot"].get<std::string>());
        QVERIFY(shot.startsWith("screenshots/reception_21_") && shot.endsWith("_success_alert.png"));
        QVERIFY(QFile::exists(work_.filePath(shot)));
        QCOMPARE(r.lines[1], Json::parse(R"({"id": 22, "status": "NOT_FOUND", "screenshot": null})"));

        const auto logins = backend.requests_to("/api/login.php");
        QCOMPARE(logins.size(), size_t(1));
        const auto form = logins[0].form();
        QCOMPARE(form, (std::vector<std::pair<std::string, std::string>>{{"username", "sara"}, {"password", "desk pass"}}));
        // The session token of the log-in goes with the robot's backend calls. Each id is read
        // once: the run's own read also tells whether it is registered already.
        const auto reads = backend.requests_to("/api/get_reception_by_id.php");
        QCOMPARE(reads.size(), size_t(2));
        QCOMPARE(reads[0].header("Authorization"), std::string("Bearer tok-3"));
        const auto marks = backend.requests_to("/api/mark_reception_success.php");
        QCOMPARE(marks.size(), size_t(1));
        QCOMPARE(Json::parse(marks[0].body)["tracking_code"], Json("98765"));

        // The robot log: in the working directory, and on standard error with the console lines.
        QVERIFY(r.err.contains("INFO - 🚀 شروع پردازش پذیرش ID: 21"));
        QVERIFY(r.err.contains("❌ Error get_reception_by_id: یافت نشد"));
        QFile log(work_.filePath("robot_log.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains("🏁 پایان پردازش پذیرش ID: 21"));

        const Run again = run({"--user", "sara", "reception", "21"}, "desk pass");
        QCOMPARE(again.exit_code, 0);
        QCOMPARE(again.lines.size(), size_t(1));
        QCOMPARE(again.lines[0]["status"], Json("SUCCESS"));
    }

    // A single run that does not succeed exits 1, with its status on its line (here the
    // backend has no such reception, so no browser is started).
    void a_single_run_that_fails_exits_1() {
        const Run r = run({"--user", "sara", "reception", "22"}, "desk pass\n");
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.only_json, qPrintable(r.out));
        QCOMPARE(r.lines.size(), size_t(1));
        QCOMPARE(r.lines[0], Json::parse(R"({"id": 22, "status": "NOT_FOUND", "screenshot": null})"));
    }

    // An interrupt before the batch has begun (here during the robot's log-in): no car is
    // tried, each has its NOT_TRIED line, and the run did not do its work: exit 1.
    void an_interrupt_leaves_the_cars_not_tried_and_exits_1() {
        replica.clear_posts();
        interrupt_taken_ = false;
        interrupt_at_login_ = true;
        const Run r = run({"--user", "sara", "reception", "21", "23"}, "desk pass\n");
        interrupt_at_login_ = false;
        QVERIFY2(interrupt_taken_, qPrintable(r.err));
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.only_json, qPrintable(r.out));
        QCOMPARE(r.lines.size(), size_t(2));
        QCOMPARE(r.lines[0], Json::parse(R"({"id": 21, "status": "NOT_TRIED", "screenshot": null})"));
        QCOMPARE(r.lines[1], Json::parse(R"({"id": 23, "status": "NOT_TRIED", "screenshot": null})"));
        QVERIFY2(r.err.contains("📦 پایان ثبت گروهی: 0 موفق، 0 ناموفق، 2 انجام نشده"), qPrintable(r.err));
        // No Chrome was started, and a car not tried is no failure for the backend.
        QVERIFY(replica.posts().empty());
        QVERIFY(backend.requests_to("/api/mark_reception_failed.php").empty());
    }

    // The backend's pending receptions as one batch: a line per car as it finishes, with the
    // tracking code of a success; a car the backend lost is a failure of its own.
    void registers_the_pending_receptions() {
        set_pending(Json::parse(R"([{"id": 23, "vin": "NAAP41FE9KJ123456"}, {"id": 24}, {"id": 21}])"));
        const Run r = run({"--user", "sara", "reception", "--pending"}, "desk pass\n");
        set_pending(Json::array());
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.only_json, qPrintable(r.out));
        QCOMPARE(r.lines.size(), size_t(3));
        QCOMPARE(r.lines[0]["id"], Json(23));
        QCOMPARE(r.lines[0]["status"], Json("SUCCESS"));
        QCOMPARE(r.lines[0]["tracking_code"], Json("98765"));
        QVERIFY(r.lines[0]["screenshot"].is_string());
        QCOMPARE(r.lines[1], Json::parse(R"({"id": 24, "status": "NOT_FOUND", "screenshot": null})"));
        QCOMPARE(r.lines[2]["id"], Json(21));
        QCOMPARE(r.lines[2]["tracking_code"], Json("98765"));
        QVERIFY(r.err.contains("velmaran-robot: 3 pending receptions"));
        QVERIFY(r.err.contains("📦 پایان ثبت گروهی: 2 موفق، 1 ناموفق، 0 انجام نشده"));
        const auto lists = backend.requests_to("/api/get_receptions.php");
        QCOMPARE(lists.size(), size_t(1));
        QCOMPARE(backend.requests_to("/api/mark_reception_success.php").size(), size_t(2));
    }

    // Free-customer files, one browser each, a line per file as it finishes: exit 0 only when
    // every status is a success.
    void registers_free_customers() {
        const Run r = run({"--user", "sara", "free-customer", "31", "32"}, "desk pass\n", 240000);
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.only_json, qPrintable(r.out));
        QCOMPARE(r.lines.size(), size_t(2));
        QCOMPARE(r.lines[0]["id"], Json(31));
        QCOMPARE(r.lines[0]["status"], Json("SUCCESS"));
        const QString shot = QString::fromStdString(r.lines[0]["screenshot"].get<std::string>());
        QVERIFY2(shot.startsWith("screenshots/reception_31_") && shot.endsWith("_result_alert.png"), qPrintable(shot));
        QVERIFY(QFile::exists(work_.filePath(shot)));
        QCOMPARE(r.lines[1], Json::parse(R"({"id": 32, "status": "NOT_FOUND", "screenshot": null})"));
        QCOMPARE(backend.requests_to("/api/login.php").size(), size_t(1));
        const auto reads = backend.requests_to("/api/free_customer_get.php");
        QVERIFY(!reads.empty());
        QCOMPARE(reads[0].header("Authorization"), std::string("Bearer tok-3"));
        QVERIFY(r.err.contains("INFO - 🚀 شروع ثبت مشتری آزاد ID: 31"));
        QVERIFY(r.err.contains("🏁 پایان پردازش مشتری آزاد ID: 31"));
        // Nothing of a free customer is reported back to the backend.
        QVERIFY(backend.requests_to("/api/mark_reception_success.php").empty());

        const Run again = run({"--user", "sara", "free-customer", "31"}, "desk pass");
        QCOMPARE(again.exit_code, 0);
        QCOMPARE(again.lines.size(), size_t(1));
        QCOMPARE(again.lines[0]["status"], Json("SUCCESS"));
    }

    // A registered reception is not started again without --again (no Chrome, exit 0); an
    // uncertain one says so and exits 1; --again registers either. With several ids the
    // refused ones get their line first and the others still run as one batch.
    void registered_and_uncertain_receptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("statuses");  // by line: the ids in the order given
        QTest::addColumn<int>("exit_code");
        QTest::newRow("registered") << QStringList{"26"} << QStringList{"ALREADY_REGISTERED"} << 0;
        QTest::newRow("uncertain") << QStringList{"27"} << QStringList{"UNCERTAIN"} << 1;
        QTest::newRow("registered again") << QStringList{"26", "--again"} << QStringList{"SUCCESS"} << 0;
        QTest::newRow("uncertain again") << QStringList{"27", "--again"} << QStringList{"SUCCESS"} << 0;
        QTest::newRow("several: both left out, the third runs")
            << QStringList{"26", "27", "21"} << QStringList{"ALREADY_REGISTERED", "UNCERTAIN", "SUCCESS"}
            << 1;
        QTest::newRow("several: the registered one left out")
            << QStringList{"26", "21"} << QStringList{"ALREADY_REGISTERED", "SUCCESS"} << 0;
        QTest::newRow("several: none left to run")
            << QStringList{"26", "27"} << QStringList{"ALREADY_REGISTERED", "UNCERTAIN"} << 1;
        QTest::newRow("several again")
            << QStringList{"26", "27", "--again"} << QStringList{"SUCCESS", "SUCCESS"} << 0;
    }
    void registered_and_uncertain_receptions() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, statuses);
        QFETCH(int, exit_code);
        replica.clear_posts();
        backend.clear_requests();
        const Run r = run(QStringList{"--user", "sara", "reception"} + args, "desk pass\n");
        QCOMPARE(r.exit_code, exit_code);
        QVERIFY2(r.only_json && r.lines.size() == size_t(statuses.size()), qPrintable(r.out));
        const QStringList ids = QStringList(args).filter(QRegularExpression("^\\d+$"));
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            QCOMPARE(r.lines[size_t(i)]["id"], Json(ids[i].toLongLong()));
            QCOMPARE(r.lines[size_t(i)]["status"], core::to_json(statuses[i]));
            if (statuses[i] == "ALREADY_REGISTERED")
                QCOMPARE(r.lines[size_t(i)]["tracking_code"], Json("55555"));
            // An uncertain reception is marked so for a script; no other line has the key.
            QCOMPARE(r.lines[size_t(i)].value("uncertain", false), statuses[i] == "UNCERTAIN");
        }
        // Each reception is read once, by the run's own preparation.
        QCOMPARE(backend.requests_to("/api/get_reception_by_id.php").size(), size_t(ids.size()));
        // Refused receptions start no Chrome: the portal saw nothing of them, and the backend
        // was told nothing of them.
        const bool any_ran = statuses.contains("SUCCESS");
        QCOMPARE(replica.posts().empty(), !any_ran);
        QCOMPARE(backend.requests_to("/api/mark_reception_success.php").size(),
                 size_t(statuses.count("SUCCESS")));
        QVERIFY(backend.requests_to("/api/mark_reception_failed.php").empty());
    }

    // The portal says it already has the car: for a script that is neither a success nor a
    // failure to run again. The line keeps its keys and adds "uncertain": true; the exit status
    // says the work is not done; the backend hears of it as uncertain.
    void an_uncertain_ending_is_marked_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("marked_at");  // the backend endpoint told of it
        QTest::newRow("single reception") << QStringList{"reception", "21"} << "FAILED"
                                          << "/api/mark_reception_failed.php";
        QTest::newRow("batch") << QStringList{"reception", "21", "23"} << "FAILED"
                               << "/api/mark_reception_failed.php";
        QTest::newRow("free customer")
            << QStringList{"free-customer", "31"} << "FAILED: شماره شاسی قبلاً پذیرش شده است 98765"
            << "/api/free_customer_mark_failed.php";
    }
    void an_uncertain_ending_is_marked() {
        QFETCH(QStringList, args);
        QFETCH(QString, status);
        QFETCH(QString, marked_at);
        replica.set_result_alert("98765", "شماره شاسی قبلاً پذیرش شده است");
        const Run r = run(QStringList{"--user", "sara"} + args, "desk pass\n", 240000);
        replica.set_result_alert("98765", "پذیرش با موفقیت ثبت گردید");
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.only_json && r.lines.size() == size_t(args.size() - 1),
                 qPrintable(r.out + r.err.right(3000)));
        for (const Json& line : r.lines) {
            QCOMPARE(line["status"], core::to_json(status));
            QVERIFY(line["screenshot"].is_string());
            QCOMPARE(line["uncertain"], Json(true));
        }
        const auto marks = backend.requests_to(marked_at.toStdString());
        QCOMPARE(marks.size(), r.lines.size());
        for (const auto& m : marks) QCOMPARE(Json::parse(m.body)["uncertain"], Json(true));
        QVERIFY(backend.requests_to("/api/mark_reception_success.php").empty());
    }

    // A backend that fails to give the pending list has not said that nothing is pending.
    void pending_list_fails() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            list_fails_ = true;
        }
        const Run r = run({"--user", "sara", "reception", "--pending"}, "desk pass\n");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            list_fails_ = false;
        }
        QCOMPARE(r.exit_code, 2);
        QVERIFY(r.lines.empty());
        QVERIFY2(r.err.contains("پایگاه داده در دسترس نیست"), qPrintable(r.err));
        QVERIFY(!r.err.contains("no pending receptions"));
    }

    // Uncertain receptions are left out of --pending, and their count said.
    void pending_skips_uncertain_ones() {
        set_pending(Json::parse(R"([{"id": 27, "portal_status": "uncertain"},
                                    {"id": 28, "portal_status": "failed",
                                     "error_message": "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود"}])"));
        replica.clear_posts();
        const Run r = run({"--user", "sara", "reception", "--pending"}, "desk pass\n");
        set_pending(Json::array());
        QCOMPARE(r.exit_code, 0);
        QVERIFY(r.lines.empty());
        QVERIFY2(r.err.contains("velmaran-robot: 2 uncertain receptions left out"), qPrintable(r.err));
        QVERIFY(r.err.contains("velmaran-robot: no pending receptions to register"));
        QVERIFY(replica.posts().empty());
    }

    // Nothing pending: a message, success, and no browser.
    void nothing_pending() {
        replica.clear_posts();
        const Run r = run({"--user", "sara", "reception", "--pending"}, "desk pass\n");
        QCOMPARE(r.exit_code, 0);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("velmaran-robot: no pending receptions to register"), qPrintable(r.err));
        QVERIFY(backend.requests_to("/api/get_reception_by_id.php").empty());
        QVERIFY(replica.posts().empty());
        QVERIFY(!r.err.contains("باز کردن صفحه پذیرش"));
    }

    // A run that waits for the person at the portal's captcha says so on standard error with
    // the seconds left; standard output still holds only the result.
    void the_captcha_countdown_goes_to_standard_error() {
        replica.set_login_required(true);
        replica.set_captcha_stand_in("4711");
        QFile::remove(work_.filePath("browser_state.json"));
        const Run r = run({"--user", "sara", "reception", "21"}, "desk pass\n");
        replica.set_login_required(false);
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(r.only_json && r.lines.size() == 1, qPrintable(r.out));
        QCOMPARE(r.lines[0]["status"], Json("SUCCESS"));
        QVERIFY2(r.err.contains(QStringLiteral("⌨️ کد امنیتی را در پنجره مرورگر وارد کنید — ۱۲۰ ثانیه باقی "
                                               "است")),
                 qPrintable(r.err));
    }

    // history VIN KM: one object on standard output, the progress texts on standard error.
    void history_gives_the_six_rows() {
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty,
                            testing_support::history_grid());
        const Run r = run({"--user", "sara", "history", testing_support::kHistoryVin,
                           QString::fromUtf8(testing_support::kHistoryKm)},
                          "desk pass\n");
        QVERIFY2(r.exit_code == 0, qPrintable(QString::number(r.exit_code) + "\n" + r.err.right(4000)));
        QVERIFY2(r.only_json, qPrintable(r.out));
        QCOMPARE(r.lines.size(), size_t(1));
        const Json& rows = r.lines[0]["rows"];
        QCOMPARE(rows.size(), testing_support::kExpected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i]["part"], Json(testing_support::kExpected[i].part));
            QCOMPARE(rows[i]["status"], Json(testing_support::kExpected[i].status));
            QCOMPARE(rows[i]["last_km"], Json(testing_support::kExpected[i].last_km));
            QCOMPARE(rows[i]["car_model"], Json(testing_support::kHistoryModel));
        }
        QVERIFY(r.err.contains("🚀 شروع راه‌اندازی مرورگر..."));
        QVERIFY(r.err.contains("✅ تعداد 6 رکورد استخراج شد."));
        QCOMPARE(backend.requests_to("/api/login.php").size(), size_t(1));
    }

    void history_error() {
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty, {});
        const Run r = run({"--user", "sara", "history", testing_support::kHistoryVin, "62000"}, "desk pass\n");
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.only_json, qPrintable(r.out));
        QCOMPARE(r.lines.size(), size_t(1));
        QCOMPARE(r.lines[0], (Json{{"error", "خطا در پروسه دریافت سوابق:\nهیچ قطعه هدفی برای این شماره شاسی پیدا نشد."}}));
    }
};

QTEST_GUILESS_MAIN(TestRobotCli)
#include "test_robot_cli.moc"
