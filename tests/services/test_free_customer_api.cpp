// The free-customer client against a real HTTP server on 127.0.0.1: the requests it sends,
// its own success and message rules per operation, its log lines, its session (headers,
// cookies per instance) and its use from worker threads.

#include <httplib.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/log.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "support/fake_server.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::RecordedRequest;

namespace {

QString w(const Json& j) { return QString::fromStdString(core::json_write(j)); }
QString pair(const api::Pair& p) {
    return (p.success ? QStringLiteral("true|") : QStringLiteral("false|")) + p.message;
}
QString list(const api::RecordList& l) { return w(Json(l)); }

QString query_text(const RecordedRequest& r) {
    QStringList parts;
    for (const auto& [k, v] : r.query) parts << QString::fromStdString(k + "=" + v);
    return parts.join('&');
}

bool matches(const QString& actual, const QString& expected) {
    if (expected.endsWith('*')) return actual.startsWith(expected.chopped(1));
    return actual == expected;
}

// One record of the log file: "LEVEL message" and the number of trace lines after it.
struct LogRecord {
    QString text;
    int trace_lines = 0;
};

std::vector<LogRecord> read_log(const QString& path) {
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} - (INFO|WARNING|ERROR) - (.*)$"));
    std::vector<LogRecord> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& l : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        auto m = line.match(l);
        if (m.hasMatch())
            out.push_back({m.captured(1) + " " + m.captured(2), 0});
        else if (!out.empty())
            ++out.back().trace_lines;
    }
    return out;
}

using Op = std::function<QString(FreeCustomerAPI&)>;
struct Call {
    std::string path;
    Op run;
};

const std::map<QString, Call>& calls() {
    static const std::map<QString, Call> table = {
        {"get_all", {"/api/free_customer_list.php", [](FreeCustomerAPI& a) { return list(a.get_all()); }}},
        {"get_by_id", {"/api/free_customer_get.php", [](FreeCustomerAPI& a) { return w(a.get_by_id(5)); }}},
        {"update_customer_info",
         {"/api/free_customer_update.php",
          [](FreeCustomerAPI& a) {
              return pair(a.update_customer_info(
                  5, Json::parse(
                         "{\"id\": 1, \"customer_name\": \"علی\", \"fuel_type\": 50, \"mobile\": null}")));
          }}},
        {"get_statements",
         {"/api/free_customer_get_statements.php",
          [](FreeCustomerAPI& a) { return list(a.get_statements(5)); }}},
        {"add_statement",
         {"/api/free_customer_add_statement.php",
          [](FreeCustomerAPI& a) { return pair(a.add_statement("5", QStringLiteral("صدا"))); }}},
        {"add_statement(bad id)",
         {"/api/free_customer_add_statement.php",
          [](FreeCustomerAPI& a) { return pair(a.add_statement("5x", QStringLiteral("صدا"))); }}},
        {"delete_statement",
         {"/api/free_customer_delete_statement.php",
          [](FreeCustomerAPI& a) { return pair(a.delete_statement("12")); }}},
        {"update_statement",
         {"/api/free_customer_update_statement.php",
          [](FreeCustomerAPI& a) {
              return pair(a.update_statement(12, QStringLiteral("نظر"), QStringLiteral("متن")));
          }}},
        {"update_statement(comment only)",
         {"/api/free_customer_update_statement.php",
          [](FreeCustomerAPI& a) { return pair(a.update_statement(12, QStringLiteral("c"))); }}},
        {"update_expert_comment",
         {"/api/free_customer_update_statement.php",
          [](FreeCustomerAPI& a) { return pair(a.update_expert_comment(12, QStringLiteral("c"))); }}},
        {"update_kilometer",
         {"/api/free_customer_update_kilometer.php",
          [](FreeCustomerAPI& a) { return pair(a.update_kilometer(5, 12000)); }}},
        {"delete_customer",
         {"/api/free_customer_delete.php", [](FreeCustomerAPI& a) { return pair(a.delete_customer(5)); }}},
    };
    return table;
}

}  // namespace

class TestFreeCustomerApi : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    QString dead_url;
    std::unique_ptr<QTemporaryDir> dir;
    QString log_path;

    void log_in() { api::set_current_user(7, "admin", "mvm", "reza"); }
    QString url_of(const std::string& path) const {
        return server->base_url("") + QString::fromStdString(path);
    }

private slots:
    void initTestCase() {
        server = std::make_unique<FakeServer>();
        FakeServer gone;
        dead_url = gone.base_url();
    }
    void init() {
        server->clear_requests();
        api::clear_current_user();
        dir = std::make_unique<QTemporaryDir>();
        log_path = dir->filePath("robot_log.log");
        logging::configure(log_path);
    }
    void cleanup() { logging::shutdown(); }

    void base_url_is_trimmed() {
        FreeCustomerAPI a(server->base_url() + "//");
        QCOMPARE(a.base_url(), server->base_url());
        QCOMPARE(a.timeout(), 10);
        server->set_reply("/api/free_customer_list.php", CannedReply::json("[]"));
        a.get_all();
        QCOMPARE(QString::fromStdString(server->last_request().path),
                 QStringLiteral("/api/free_customer_list.php"));
        qputenv("VELMARAN_API_URL", (server->base_url() + "/").toUtf8());
        FreeCustomerAPI d;
        QCOMPARE(d.base_url(), server->base_url());
    }

    // ---- What the server receives, headers on every call ----

    void request_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("sent");
        QTest::newRow("get_all") << "get_all"
                                 << "GET"
                                 << "user_id=7&brand_code=mvm";
        QTest::newRow("get_by_id") << "get_by_id"
                                   << "GET"
                                   << "id=5";
        QTest::newRow("update_customer_info: id replaced, nulls kept")
            << "update_customer_info"
            << "POST"
            << "{\"id\": 5, \"customer_name\": \"\\u0639\\u0644\\u06cc\", \"fuel_type\": 50, \"mobile\": "
               "null}";
        QTest::newRow("get_statements") << "get_statements"
                                        << "POST"
                                        << "{\"free_customer_id\": 5}";
        QTest::newRow("add_statement: ids as whole numbers")
            << "add_statement"
            << "POST"
            << "{\"free_customer_id\": 5, \"customer_id\": 5, \"customer_statement\": "
               "\"\\u0635\\u062f\\u0627\", \"expert_comment\": \"\"}";
        QTest::newRow("delete_statement: ids as whole numbers") << "delete_statement"
                                                                << "POST"
                                                                << "{\"id\": 12, \"statement_id\": 12}";
        QTest::newRow("update_statement with text")
            << "update_statement"
            << "POST"
            << "{\"statement_id\": 12, \"expert_comment\": \"\\u0646\\u0638\\u0631\", "
               "\"customer_statement\": \"\\u0645\\u062a\\u0646\"}";
        QTest::newRow("update_statement without text") << "update_statement(comment only)"
                                                       << "POST"
                                                       << "{\"statement_id\": 12, \"expert_comment\": \"c\"}";
        QTest::newRow("update_expert_comment") << "update_expert_comment"
                                               << "POST"
                                               << "{\"statement_id\": 12, \"expert_comment\": \"c\"}";
        QTest::newRow("update_kilometer") << "update_kilometer"
                                          << "POST"
                                          << "{\"id\": 5, \"car_kilometer\": 12000}";
        QTest::newRow("delete_customer") << "delete_customer"
                                         << "POST"
                                         << "{\"id\": 5, \"user_id\": 7}";
    }
    void request() {
        QFETCH(QString, op);
        QFETCH(QString, method);
        QFETCH(QString, sent);
        log_in();
        api::set_session_token(QStringLiteral("tok-9"));
        const Call& call = calls().at(op);
        server->set_reply(call.path, CannedReply::json("{\"status\": \"success\", \"data\": {\"id\": 5}}"));
        FreeCustomerAPI a(server->base_url());
        call.run(a);
        QCOMPARE(server->request_count(), size_t(1));
        RecordedRequest r = server->last_request();
        QCOMPARE(QString::fromStdString(r.method), method);
        QCOMPARE(QString::fromStdString(r.path), QString::fromStdString(call.path));
        QCOMPARE(QString::fromStdString(r.header("Content-Type")), QStringLiteral("application/json"));
        QCOMPARE(QString::fromStdString(r.header("Accept")), QStringLiteral("application/json"));
        QCOMPARE(QString::fromStdString(r.header("Authorization")), QStringLiteral("Bearer tok-9"));
        if (method == "GET") {
            QCOMPARE(query_text(r), sent);
            QVERIFY(r.body.empty());
        } else {
            QCOMPARE(QString::fromStdString(r.body), sent);
        }
    }

    void delete_customer_logged_out_sends_null_user() {
        server->set_reply("/api/free_customer_delete.php", CannedReply::json("{\"status\": \"success\"}"));
        FreeCustomerAPI a(server->base_url());
        a.delete_customer("5");
        QCOMPARE(QString::fromStdString(server->last_request().body),
                 QStringLiteral("{\"id\": \"5\", \"user_id\": null}"));
        QVERIFY(!server->last_request().has_header("Authorization"));
    }

    void get_all_query_data() {
        QTest::addColumn<QString>("brand_arg");
        QTest::addColumn<int>("user_arg");  // 0: none
        QTest::addColumn<int>("current_user");
        QTest::addColumn<QString>("current_brand");
        QTest::addColumn<QString>("query");
        QTest::newRow("nothing at all: all brands") << "" << 0 << 0 << ""
                                                    << "brand_code=all";
        QTest::newRow("current user and brand") << "" << 0 << 7 << "mvm"
                                                << "user_id=7&brand_code=mvm";
        QTest::newRow("user id only") << "" << 0 << 7 << ""
                                      << "user_id=7";
        QTest::newRow("brand only") << "" << 0 << 0 << "fonix"
                                    << "brand_code=fonix";
        QTest::newRow("arguments win") << "fonix" << 3 << 7 << "mvm"
                                       << "user_id=3&brand_code=fonix";
        QTest::newRow("argument brand, current user") << "fonix" << 0 << 7 << ""
                                                      << "user_id=7&brand_code=fonix";
    }
    void get_all_query() {
        QFETCH(QString, brand_arg);
        QFETCH(int, user_arg);
        QFETCH(int, current_user);
        QFETCH(QString, current_brand);
        QFETCH(QString, query);
        if (current_user) api::set_current_user(current_user);
        if (!current_brand.isEmpty()) api::set_current_user(nullptr, nullptr, current_brand.toStdString());
        server->set_reply("/api/free_customer_list.php", CannedReply::json("[]"));
        FreeCustomerAPI a(server->base_url());
        a.get_all(brand_arg, user_arg ? Json(user_arg) : Json());
        QCOMPARE(query_text(server->last_request()), query);
    }

    // ---- Replies: results and log lines ----

    void replies_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<QString>("result");  // trailing "*": starts with
        QTest::addColumn<QString>("log");     // "LEVEL message", "" for none; {url}, {dead}; trailing "*"
        QTest::addColumn<bool>("trace");

        const QString html = "<html>" + QString(300, 'x') + "</html>";
        const QString list_url = "{url}/api/free_customer_list.php";

        // get_all
        QTest::newRow("get_all: success, aliases filled")
            << "get_all" << 200
            << "{\"status\": \"success\", \"data\": [{\"id\": 1, \"full_name\": \"الف\"}, {\"id\": 2, "
               "\"customer_name\": \"\", \"full_name\": \"ب\"},\n"
               "                  {\"id\": 3, \"customer_name\": \"ج\", \"fuel_level\": 50}, {\"id\": 4, "
               "\"fuel_type\": \"75\", \"full_name\": null}, \"row\"]}"
            << false
            << w(Json::parse("[{\"id\": 1, \"full_name\": \"الف\", \"customer_name\": \"الف\"}, {\"id\": 2, "
                             "\"customer_name\": \"\", \"full_name\": \"ب\"},\n"
                             "                  {\"id\": 3, \"customer_name\": \"ج\", \"fuel_level\": 50, "
                             "\"full_name\": \"ج\", \"fuel_type\": 50},\n"
                             "                  {\"id\": 4, \"fuel_type\": \"75\", \"full_name\": null, "
                             "\"customer_name\": null, \"fuel_level\": \"75\"}, \"row\"]"))
            << "" << false;
        QTest::newRow("get_all: other status with data is empty")
            << "get_all" << 200 << "{\"status\": \"ok\", \"data\": [{\"id\": 1}]}" << false << "[]"
            << "" << false;
        QTest::newRow("get_all: bare array")
            << "get_all" << 200 << "[{\"id\": 1, \"customer_name\": \"a\"}]" << false
            << "[{\"id\": 1, \"customer_name\": \"a\", \"full_name\": \"a\"}]"
            << "" << false;
        QTest::newRow("get_all: success without data")
            << "get_all" << 200 << "{\"status\": \"success\"}" << false << "[]"
            << "" << false;
        QTest::newRow("get_all: 400")
            << "get_all" << 400 << html << false << "[]"
            << "WARNING Server returned 400 Bad Request: " + html.left(200) << false;
        QTest::newRow("get_all: 500")
            << "get_all" << 500 << "{\"status\": \"success\", \"data\": [1]}" << false << "[]"
            << "ERROR Error fetching free customers list from " + list_url + ": *" << true;
        QTest::newRow("get_all: not JSON")
            << "get_all" << 200 << html << false << "[]"
            << "ERROR [get_all] پاسخ نامعتبر JSON از سرور: " + html.left(200) << false;
        QTest::newRow("get_all: transport failure")
            << "get_all" << 200 << "" << true << "[]"
            << "ERROR Error fetching free customers list from {dead}/free_customer_list.php: *" << true;

        // update_customer_info
        QTest::newRow("update: success with message")
            << "update_customer_info" << 200 << "{\"status\": \"success\", \"message\": \"ذخیره شد\"}"
            << false << "true|ذخیره شد"
            << "" << false;
        QTest::newRow("update: success default")
            << "update_customer_info" << 200 << "{\"status\": \"success\"}" << false
            << "true|تغییرات با موفقیت ذخیره شد."
            << "" << false;
        QTest::newRow("update: null message is kept as empty")
            << "update_customer_info" << 200 << "{\"status\": \"success\", \"message\": null}" << false
            << "true|"
            << "" << false;
        QTest::newRow("update: refusal default") << "update_customer_info" << 200 << "{\"status\": \"error\"}"
                                                 << false << "false|خطا در به‌روزرسانی اطلاعات"
                                                 << "" << false;
        QTest::newRow("update: read whatever the HTTP status")
            << "update_customer_info" << 500 << "{\"status\": \"success\", \"message\": \"m\"}" << false
            << "true|m"
            << "" << false;
        QTest::newRow("update: not JSON")
            << "update_customer_info" << 502 << html << false << "false|پاسخ نامعتبر از سرور (کد 502)"
            << "ERROR [update_customer_info] پاسخ سرور JSON نبود: " + html.left(200) << false;
        QTest::newRow("update: JSON not an object")
            << "update_customer_info" << 200 << "[1]" << false << "false|خطای سرور: کد 200"
            << "" << false;
        QTest::newRow("update: transport failure")
            << "update_customer_info" << 200 << "" << true << "false|خطای ارتباط با سرور: *"
            << "ERROR [update_customer_info] خطای ارتباط با سرور: *" << true;

        // get_statements
        QTest::newRow("statements: success")
            << "get_statements" << 200
            << "{\"status\": \"success\", \"data\": [{\"id\": 1, \"statement\": \"s\"}]}" << false
            << "[{\"id\": 1, \"statement\": \"s\"}]"
            << "" << false;
        QTest::newRow("statements: HTTP status not consulted")
            << "get_statements" << 500 << "{\"status\": \"success\", \"data\": [\"t\"]}" << false << "[\"t\"]"
            << "" << false;
        QTest::newRow("statements: refusal")
            << "get_statements" << 200 << "{\"status\": \"error\", \"data\": [1]}" << false << "[]"
            << "" << false;
        QTest::newRow("statements: bare array is not accepted")
            << "get_statements" << 200 << "[1]" << false << "[]"
            << "" << false;
        QTest::newRow("statements: not JSON")
            << "get_statements" << 200 << html << false << "[]"
            << "ERROR [get_statements] پاسخ سرور JSON نبود: " + html.left(200) << false;
        QTest::newRow("statements: transport failure")
            << "get_statements" << 200 << "" << true << "[]"
            << "ERROR Error fetching statements for customer 5: *" << true;

        // add_statement
        QTest::newRow("add: status success")
            << "add_statement" << 200 << "{\"status\": \"success\", \"message\": \"ok\"}" << false
            << "true|ok"
            << "" << false;
        QTest::newRow("add: success true, default text")
            << "add_statement" << 200 << "{\"success\": true}" << false << "true|عملیات انجام شد."
            << "" << false;
        QTest::newRow("add: success 1 is not JSON true")
            << "add_statement" << 200 << "{\"success\": 1}" << false << "false|عملیات انجام شد."
            << "" << false;
        QTest::newRow("add: refusal")
            << "add_statement" << 200 << "{\"status\": \"error\", \"message\": \"نه\"}" << false << "false|نه"
            << "" << false;
        QTest::newRow("add: HTTP status not consulted")
            << "add_statement" << 500 << "{\"status\": \"success\"}" << false << "true|عملیات انجام شد."
            << "" << false;
        QTest::newRow("add: not JSON")
            << "add_statement" << 500 << html << false << "false|پاسخ سرور JSON معتبر نبود (کد 500)"
            << "" << false;
        QTest::newRow("add: JSON not an object")
            << "add_statement" << 200 << "[1]" << false << "false|خطای ارتباط با سرور: *"
            << "ERROR Error adding statement for customer 5: *" << true;
        QTest::newRow("add: transport failure")
            << "add_statement" << 200 << "" << true << "false|خطای ارتباط با سرور: *"
            << "ERROR Error adding statement for customer 5: *" << true;
        QTest::newRow("add: customer id not a whole number")
            << "add_statement(bad id)" << 200 << "{\"status\": \"success\"}" << false
            << "false|خطای ارتباط با سرور: *"
            << "ERROR Error adding statement for customer 5x: *" << true;

        // delete_statement (its info line is checked in its own test)
        QTest::newRow("delete st: status success")
            << "delete_statement" << 200 << "{\"status\": \"success\"}" << false
            << "true|اظهار با موفقیت حذف شد."
            << "INFO [delete_statement] Response status: 200, Body: {\"status\": \"success\"}" << false;
        QTest::newRow("delete st: success true with message")
            << "delete_statement" << 200 << "{\"success\": true, \"message\": \"حذف شد\"}" << false
            << "true|حذف شد"
            << "INFO [delete_statement] Response status: 200, Body: *" << false;
        QTest::newRow("delete st: refusal")
            << "delete_statement" << 200 << "{\"status\": \"error\", \"message\": \"x\"}" << false
            << "false|x"
            << "INFO *" << false;
        QTest::newRow("delete st: empty body")
            << "delete_statement" << 200 << "" << false << "true|اظهار حذف شد."
            << "INFO [delete_statement] Response status: 200, Body: " << false;
        QTest::newRow("delete st: HTML page")
            << "delete_statement" << 200 << html << false << "true|اظهار حذف شد."
            << "INFO [delete_statement] Response status: 200, Body: " + html.left(200) << false;
        QTest::newRow("delete st: JSON not an object")
            << "delete_statement" << 200 << "[1]" << false << "true|اظهار حذف شد."
            << "INFO *" << false;
        QTest::newRow("delete st: other status")
            << "delete_statement" << 404 << html << false << "false|خطای سرور با کد 404: " + html.left(150)
            << "INFO [delete_statement] Response status: 404, Body: " + html.left(200) << false;
        // An emoji is one character: the cut after 150 (and 200) characters keeps it whole.
        const QString emoji_page = QString(149, 'x') + QStringLiteral("😀") + QString(49, 'y') +
                                   QStringLiteral("😀") + QStringLiteral("tail");
        QTest::newRow("delete st: other status, cut counts characters")
            << "delete_statement" << 502 << emoji_page << false
            << "false|خطای سرور با کد 502: " + QString(149, 'x') + QStringLiteral("😀")
            << "INFO [delete_statement] Response status: 502, Body: " + QString(149, 'x') +
                   QStringLiteral("😀") + QString(49, 'y') + QStringLiteral("😀")
            << false;
        QTest::newRow("delete st: other status with success JSON")
            << "delete_statement" << 500 << "{\"status\": \"success\"}" << false
            << "false|خطای سرور با کد 500: {\"status\": \"success\"}"
            << "INFO *" << false;
        QTest::newRow("delete st: transport failure")
            << "delete_statement" << 200 << "" << true << "false|خطای اتصال به سرور: *"
            << "ERROR [FreeCustomerAPI] Error deleting statement 12: *" << true;

        // update_statement / update_expert_comment
        QTest::newRow("update st: success true")
            << "update_statement" << 200 << "{\"success\": true, \"message\": \"m\"}" << false << "true|m"
            << "" << false;
        QTest::newRow("update st: status success alone is unclear")
            << "update_statement" << 200 << "{\"status\": \"success\"}" << false << "false|پاسخ نامشخص"
            << "" << false;
        QTest::newRow("update st: non-empty text is true")
            << "update_statement" << 200 << "{\"success\": \"yes\"}" << false << "true|پاسخ نامشخص"
            << "" << false;
        QTest::newRow("update st: number 1 is true")
            << "update_statement" << 200 << "{\"success\": 1}" << false << "true|پاسخ نامشخص"
            << "" << false;
        QTest::newRow("update st: zero is false")
            << "update_statement" << 200 << "{\"success\": 0, \"message\": \"z\"}" << false << "false|z"
            << "" << false;
        QTest::newRow("update st: empty text is false")
            << "update_statement" << 200 << "{\"success\": \"\"}" << false << "false|پاسخ نامشخص"
            << "" << false;
        QTest::newRow("update st: null is false")
            << "update_statement" << 200 << "{\"success\": null}" << false << "false|پاسخ نامشخص"
            << "" << false;
        QTest::newRow("update st: other status")
            << "update_statement" << 500 << "{\"success\": true}" << false << "false|خطای سرور: 500"
            << "" << false;
        QTest::newRow("update st: not JSON")
            << "update_statement" << 200 << html << false << "false|خطا در ارتباط: *"
            << "" << false;
        QTest::newRow("update st: JSON not an object")
            << "update_statement" << 200 << "true" << false << "false|خطا در ارتباط: *"
            << "" << false;
        QTest::newRow("update st: transport failure")
            << "update_statement" << 200 << "" << true << "false|خطا در ارتباط: *"
            << "" << false;
        QTest::newRow("comment: success true")
            << "update_expert_comment" << 200 << "{\"success\": true}" << false << "true|پاسخ نامشخص"
            << "" << false;
        QTest::newRow("comment: other status")
            << "update_expert_comment" << 403 << "{}" << false << "false|خطای سرور: 403"
            << "" << false;

        // update_kilometer
        QTest::newRow("km: success true")
            << "update_kilometer" << 200 << "{\"success\": true, \"message\": \"ok\"}" << false << "true|ok"
            << "" << false;
        QTest::newRow("km: status success alone is unclear")
            << "update_kilometer" << 200 << "{\"status\": \"success\"}" << false << "false|پاسخ نامشخص"
            << "" << false;
        QTest::newRow("km: other status")
            << "update_kilometer" << 404 << "{\"success\": true}" << false << "false|خطای سرور با کد: 404"
            << "" << false;
        QTest::newRow("km: not JSON") << "update_kilometer" << 200 << html << false
                                      << "false|پاسخ سرور JSON معتبر نبود: " + html.left(100) << "" << false;
        QTest::newRow("km: transport failure")
            << "update_kilometer" << 200 << "" << true << "false|خطا در برقراری ارتباط با سرور: *"
            << "" << false;

        // delete_customer
        QTest::newRow("delete: success default") << "delete_customer" << 200 << "{\"status\": \"success\"}"
                                                 << false << "true|مشتری آزاد با موفقیت حذف شد."
                                                 << "" << false;
        QTest::newRow("delete: refusal default")
            << "delete_customer" << 200 << "{\"status\": \"error\"}" << false << "false|خطا در حذف رکورد"
            << "" << false;
        QTest::newRow("delete: success true is not enough")
            << "delete_customer" << 200 << "{\"success\": true}" << false << "false|خطا در حذف رکورد"
            << "" << false;
        QTest::newRow("delete: refusal message")
            << "delete_customer" << 200 << "{\"status\": \"error\", \"message\": \"m\"}" << false << "false|m"
            << "" << false;
        QTest::newRow("delete: 500 JSON with message")
            << "delete_customer" << 500 << "{\"message\": \"خراب\"}" << false << "false|خراب"
            << "" << false;
        QTest::newRow("delete: 500 JSON without message")
            << "delete_customer" << 500 << "{\"status\": \"success\"}" << false << "false|خطای سرور: 500"
            << "" << false;
        QTest::newRow("delete: 500 HTML")
            << "delete_customer" << 500 << html << false << "false|خطای سرور (500)"
            << "" << false;
        QTest::newRow("delete: 200 HTML")
            << "delete_customer" << 200 << html << false << "false|خطای ارتباط با سرور: *"
            << "" << false;
        QTest::newRow("delete: transport failure")
            << "delete_customer" << 200 << "" << true << "false|خطای ارتباط با سرور: *"
            << "" << false;
    }
    void replies() {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, dead);
        QFETCH(QString, result);
        QFETCH(QString, log);
        QFETCH(bool, trace);
        log_in();
        const Call& call = calls().at(op);
        CannedReply reply = CannedReply::json(body.toStdString(), status);
        if (body.startsWith('<')) reply.content_type = "text/html";
        server->set_reply(call.path, reply);
        FreeCustomerAPI a(dead ? dead_url : server->base_url());
        const QString got = call.run(a);
        if (!matches(got, result)) QFAIL(qPrintable("result: " + got + "\nexpected: " + result));

        log.replace("{url}", server->base_url("")).replace("{dead}", dead_url);
        auto records = read_log(log_path);
        if (log.isEmpty()) {
            QCOMPARE(records.size(), size_t(0));
        } else {
            QCOMPARE(records.size(), size_t(1));
            if (!matches(records[0].text, log))
                QFAIL(qPrintable("log: " + records[0].text + "\nexpected: " + log));
            QCOMPARE(records[0].trace_lines > 0, trace);
        }
        if (op == "add_statement(bad id)") QCOMPARE(server->request_count(), size_t(0));
    }

    // ---- get_by_id: two endpoints in order ----

    void get_by_id_empty_ids_send_nothing_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("zero") << "0";
        QTest::newRow("empty text") << "\"\"";
        QTest::newRow("null") << "null";
    }
    void get_by_id_empty_ids_send_nothing() {
        QFETCH(QString, id);
        FreeCustomerAPI a(server->base_url());
        QCOMPARE(w(a.get_by_id(Json::parse(id.toStdString()))), QStringLiteral("{}"));
        QCOMPARE(server->request_count(), size_t(0));
    }

    void get_by_id_endpoints_data() {
        QTest::addColumn<int>("first_status");
        QTest::addColumn<QString>("first_body");
        QTest::addColumn<int>("second_status");
        QTest::addColumn<QString>("second_body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("log");

        QTest::newRow("first wins")
            << 200 << "{\"status\": \"success\", \"data\": {\"id\": 5, \"full_name\": \"ن\"}}" << 200
            << "{\"id\": 6}"
            << "{\"id\": 5, \"full_name\": \"ن\", \"customer_name\": \"ن\"}" << 1 << "";
        QTest::newRow("first bare record wins")
            << 200 << "{\"id\": 5, \"fuel_level\": 25}" << 200 << "{\"id\": 6}"
            << "{\"id\": 5, \"fuel_level\": 25, \"fuel_type\": 25}" << 1 << "";
        QTest::newRow("404 then bare record")
            << 404 << "{\"id\": 9}" << 200 << "{\"id\": 5, \"full_name\": \"ن\"}"
            << "{\"id\": 5, \"full_name\": \"ن\", \"customer_name\": \"ن\"}" << 2 << "";
        QTest::newRow("empty data asks the second") << 200 << "{\"status\": \"success\", \"data\": {}}" << 200
                                                    << "{\"status\": \"success\", \"data\": {\"id\": 5}}"
                                                    << "{\"id\": 5}" << 2 << "";
        QTest::newRow("record without id asks the second")
            << 200 << "{\"status\": \"error\", \"name\": \"x\"}" << 200 << "{\"id\": 5}"
            << "{\"id\": 5}" << 2 << "";
        QTest::newRow("first not JSON")
            << 200 << "<html>x</html>" << 200 << "{\"id\": 5}"
            << "{\"id\": 5}" << 2
            << "ERROR [get_by_id] پاسخ غیر-JSON از {url}/api/free_customer_get.php: <html>x</html>";
        QTest::newRow("first 500 not JSON: no log") << 500 << "<html>x</html>" << 200 << "{\"id\": 5}"
                                                    << "{\"id\": 5}" << 2 << "";
        QTest::newRow("both empty") << 404 << "{}" << 200 << "{\"status\": \"success\", \"data\": []}"
                                    << "{}" << 2 << "";
        QTest::newRow("JSON array") << 200 << "[{\"id\": 5}]" << 200 << "[]"
                                    << "{}" << 2 << "";
    }
    void get_by_id_endpoints() {
        QFETCH(int, first_status);
        QFETCH(QString, first_body);
        QFETCH(int, second_status);
        QFETCH(QString, second_body);
        QFETCH(QString, result);
        QFETCH(int, requests);
        QFETCH(QString, log);
        CannedReply first = CannedReply::json(first_body.toStdString(), first_status);
        if (first_body.startsWith('<')) first.content_type = "text/html";
        server->set_reply("/api/free_customer_get.php", first);
        server->set_reply("/api/free_customer_get_by_id.php",
                          CannedReply::json(second_body.toStdString(), second_status));
        FreeCustomerAPI a(server->base_url());
        QCOMPARE(w(a.get_by_id("5")), w(Json::parse(result.toStdString())));
        auto reqs = server->requests();
        QCOMPARE(reqs.size(), size_t(requests));
        QCOMPARE(QString::fromStdString(reqs[0].path), QStringLiteral("/api/free_customer_get.php"));
        if (requests == 2)
            QCOMPARE(QString::fromStdString(reqs[1].path),
                     QStringLiteral("/api/free_customer_get_by_id.php"));
        for (const auto& r : reqs) QCOMPARE(query_text(r), QStringLiteral("id=5"));
        auto records = read_log(log_path);
        log.replace("{url}", server->base_url(""));
        if (log.isEmpty()) {
            QCOMPARE(records.size(), size_t(0));
        } else {
            QCOMPARE(records.size(), size_t(1));
            QCOMPARE(records[0].text, log);
        }
    }

    void get_by_id_transport_failure_tries_both() {
        FreeCustomerAPI a(dead_url);
        QCOMPARE(w(a.get_by_id(5)), QStringLiteral("{}"));
        auto records = read_log(log_path);
        QCOMPARE(records.size(), size_t(2));
        QVERIFY(records[0].text.startsWith("ERROR [get_by_id] خطا در فراخوانی " + dead_url +
                                           "/free_customer_get.php: "));
        QVERIFY(records[1].text.startsWith("ERROR [get_by_id] خطا در فراخوانی " + dead_url +
                                           "/free_customer_get_by_id.php: "));
    }

    // ---- delete_statement ids ----

    void delete_statement_id_must_be_whole_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("sent");
        QTest::newRow("text digits") << "\" 12 \"" << false << "{\"id\": 12, \"statement_id\": 12}";
        QTest::newRow("fraction cut") << "12.7" << false << "{\"id\": 12, \"statement_id\": 12}";
        QTest::newRow("letters") << "\"12a\"" << true << "";
        QTest::newRow("fraction as text") << "\"12.5\"" << true << "";
        QTest::newRow("empty") << "\"\"" << true << "";
        QTest::newRow("null") << "null" << true << "";
    }
    void delete_statement_id_must_be_whole() {
        QFETCH(QString, id);
        QFETCH(bool, throws);
        QFETCH(QString, sent);
        server->set_reply("/api/free_customer_delete_statement.php",
                          CannedReply::json("{\"status\": \"success\"}"));
        FreeCustomerAPI a(server->base_url());
        const Json v = Json::parse(id.toStdString());
        if (throws) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, a.delete_statement(v));
            QCOMPARE(server->request_count(), size_t(0));
        } else {
            QCOMPARE(pair(a.delete_statement(v)), QStringLiteral("true|اظهار با موفقیت حذف شد."));
            QCOMPARE(QString::fromStdString(server->last_request().body), sent);
        }
    }

    // ---- The session ----

    void cookies_kept_per_instance() {
        // The backend sets a session cookie on the first call that comes without one.
        std::atomic<int> issued{0};
        auto handler = [&issued](const RecordedRequest& req) {
            CannedReply r = CannedReply::json("{\"status\": \"success\", \"data\": []}");
            if (!req.has_header("Cookie"))
                r.headers.emplace_back("Set-Cookie", "sid=s" + std::to_string(++issued) + "; Path=/");
            return r;
        };
        server->set_handler("/api/free_customer_list.php", handler);
        server->set_handler("/api/free_customer_get_statements.php", handler);

        FreeCustomerAPI first(server->base_url());
        first.get_all();
        first.get_all();
        first.get_statements(3);
        FreeCustomerAPI second(server->base_url());
        second.get_statements(3);
        second.get_all();

        auto reqs = server->requests();
        QCOMPARE(reqs.size(), size_t(5));
        QVERIFY(!reqs[0].has_header("Cookie"));
        QCOMPARE(QString::fromStdString(reqs[1].header("Cookie")), QStringLiteral("sid=s1"));
        QCOMPARE(QString::fromStdString(reqs[2].header("Cookie")), QStringLiteral("sid=s1"));
        QVERIFY(!reqs[3].has_header("Cookie"));
        QCOMPARE(QString::fromStdString(reqs[4].header("Cookie")), QStringLiteral("sid=s2"));
    }

    void connections_reused_per_instance() {
        // A server of its own that notes the client port of every request: one instance keeps
        // one connection open; a second instance opens its own.
        httplib::Server srv;
        srv.set_tcp_nodelay(true);
        std::mutex m;
        std::vector<int> ports;
        srv.Get("/api/free_customer_list.php", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m);
            ports.push_back(req.remote_port);
            res.set_content("[]", "application/json");
        });
        const int port = srv.bind_to_any_port("127.0.0.1");
        std::thread th([&srv] { srv.listen_after_bind(); });
        while (!srv.is_running()) QThread::msleep(1);
        const QString base = QStringLiteral("http://127.0.0.1:%1/api").arg(port);
        {
            FreeCustomerAPI first(base);
            first.get_all();
            first.get_all();
            first.get_all();
            FreeCustomerAPI second(base);
            second.get_all();
        }
        srv.stop();
        th.join();
        QCOMPARE(ports.size(), size_t(4));
        QCOMPARE(ports[1], ports[0]);
        QCOMPARE(ports[2], ports[0]);
        QVERIFY(ports[3] != ports[0]);
    }

    void instance_timeout_applies() {
        CannedReply hang;
        hang.hang = true;
        server->set_reply("/api/free_customer_list.php", hang);
        FreeCustomerAPI a(server->base_url(), 1);
        QElapsedTimer t;
        t.start();
        QCOMPARE(list(a.get_all()), QStringLiteral("[]"));
        QVERIFY(t.elapsed() < 5000);
        auto records = read_log(log_path);
        QCOMPARE(records.size(), size_t(1));
        QVERIFY(records[0].text.startsWith("ERROR Error fetching free customers list from "));
    }

    void mileage_waits_ten_seconds_whatever_the_instance() {
        CannedReply late = CannedReply::json("{\"success\": true, \"message\": \"دیر\"}");
        late.delay_ms = 3000;
        server->set_reply("/api/free_customer_update_kilometer.php", late);
        FreeCustomerAPI a(server->base_url(), 1);
        QCOMPARE(pair(a.update_kilometer(5, 10)), QStringLiteral("true|دیر"));
    }

    // ---- Threads ----

    void worker_thread_with_its_own_instance() {
        log_in();
        CannedReply slow =
            CannedReply::json("{\"status\": \"success\", \"data\": [{\"id\": 1, \"full_name\": \"ک\"}]}");
        slow.delay_ms = 300;
        server->set_reply("/api/free_customer_list.php", slow);
        server->set_reply("/api/free_customer_get.php", CannedReply::json("{\"id\": 1}"));
        QString got;
        const QString base = server->base_url();
        std::unique_ptr<QThread> worker(QThread::create([&got, base] {
            // Created, used and destroyed on the worker thread, as the portal submission does.
            FreeCustomerAPI a(base);
            got = list(a.get_all()) + " " + w(a.get_by_id(1));
        }));
        int ticks = 0;
        QTimer ui_timer;
        connect(&ui_timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ui_timer.start(10);
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        worker->wait();
        QCOMPARE(got, w(Json::parse("[{\"id\": 1, \"full_name\": \"ک\", \"customer_name\": \"ک\"}]")) +
                          " {\"id\": 1}");
        QVERIFY(ticks > 5);
    }

    void two_threads_two_sessions() {
        // Each thread's session gets its own cookie and must never see the other's.
        std::atomic<int> crossed{0};
        server->set_handler("/api/free_customer_list.php", [&crossed](const RecordedRequest& req) {
            std::string brand;
            for (const auto& [k, v] : req.query)
                if (k == "brand_code") brand = v;
            CannedReply r =
                CannedReply::json("{\"status\": \"success\", \"data\": [{\"id\": \"" + brand + "\"}]}");
            r.delay_ms = 3;
            if (!req.has_header("Cookie"))
                r.headers.emplace_back("Set-Cookie", "who=" + brand + "; Path=/");
            else if (req.header("Cookie") != "who=" + brand)
                ++crossed;
            return r;
        });
        std::atomic<int> wrong{0};
        const QString base = server->base_url();
        auto run = [&wrong, base](QString brand) {
            FreeCustomerAPI a(base);
            for (int i = 0; i < 20; ++i) {
                auto rows = a.get_all(brand);
                if (rows.size() != 1 || rows[0]["id"] != brand.toStdString()) ++wrong;
            }
        };
        std::unique_ptr<QThread> t1(QThread::create(run, QStringLiteral("mvm")));
        std::unique_ptr<QThread> t2(QThread::create(run, QStringLiteral("fonix")));
        t1->start();
        t2->start();
        QTRY_VERIFY_WITH_TIMEOUT(t1->isFinished() && t2->isFinished(), 30000);
        t1->wait();
        t2->wait();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(crossed.load(), 0);
        QCOMPARE(server->request_count(), size_t(40));
    }
};

QTEST_GUILESS_MAIN(TestFreeCustomerApi)
#include "test_free_customer_api.moc"
