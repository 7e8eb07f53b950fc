// The reception, statement and robot-account calls against a real HTTP server on 127.0.0.1:
// what the server receives, how each reply maps to the caller's result, the console lines,
// and calls from worker threads.

#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "support/output_capture.h"
#include "core/json.h"
#include "services/api_client.h"
#include "support/fake_server.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::RecordedRequest;
using testing_support::OutputCapture;

namespace {

QString w(const Json& j) { return QString::fromStdString(core::json_write(j)); }
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString pair(const api::Pair& p) { return flag(p.success) + "|" + p.message; }
QString triple(const api::Triple& t) { return flag(t.success) + "|" + t.message + "|" + w(t.value); }
QString list(const api::RecordList& l) { return w(Json(l)); }
QString maybe(const std::optional<Json>& r) { return r ? w(*r) : QStringLiteral("null"); }

// The decoded query as "k=v&k=v", in the order sent.
QString query_text(const RecordedRequest& r) {
    QStringList parts;
    for (const auto& [k, v] : r.query) parts << QString::fromStdString(k + "=" + v);
    return parts.join('&');
}

Json sample_record() {
    return Json::parse(
        "{\"heram_number\": null, \"vin\": \"NAS123\", \"customer_name\": \"علی\", \"user_id\": 0,\n"
        "        \"car_defects\": [{\"color\": \"#ff0000\", \"width\": 3, \"points\": [[0.1, 0.25]]}], "
        "\"belt\": 1}");
}

struct Call {
    std::string path;
    std::function<QString()> run;
};

// Every operation under the name the tables use, with fixed arguments.
const std::map<QString, Call>& calls() {
    static const std::map<QString, Call> table = {
        {"get_robot_user", {"/api/get_robot_config.php", [] { return maybe(api::get_robot_user()); }}},
        {"get_robot_user(fonix)",
         {"/api/get_robot_config.php", [] { return maybe(api::get_robot_user(QStringLiteral("fonix"))); }}},
        {"save_reception",
         {"/api/save_reception.php", [] { return triple(api::save_reception(sample_record())); }}},
        {"save_reception(statements)",
         {"/api/save_reception.php",
          [] {
              return triple(api::save_reception(
                  sample_record(),
                  Json::parse("[{\"customer_statement\": \"a\", \"expert_comment\": \"b\"}]")));
          }}},
        {"save_reception(no statements)",
         {"/api/save_reception.php",
          [] { return triple(api::save_reception(sample_record(), Json::array())); }}},
        {"update_reception",
         {"/api/update_reception.php",
          [] {
              Json rec = Json::parse(
                  "{\"id\": 99, \"vin\": \"NAS123\", \"user_id\": null, \"car_defects\": \"[]\"}");
              return pair(api::update_reception(12, rec));
          }}},
        {"get_receptions", {"/api/get_receptions.php", [] { return list(api::get_receptions()); }}},
        {"get_receptions(args)",
         {"/api/get_receptions.php",
          [] { return list(api::get_receptions(5, QStringLiteral("viewer"), QStringLiteral("fonix"))); }}},
        {"get_receptions_paginated",
         {"/api/get_receptions.php", [] { return list(api::get_receptions_paginated(50, 100, QString())); }}},
        {"get_receptions_paginated(search)",
         {"/api/get_receptions.php",
          [] { return list(api::get_receptions_paginated(50, 0, QStringLiteral("پژو 206"))); }}},
        {"get_pending_receptions",
         {"/api/get_receptions.php", [] { return list(api::get_pending_receptions()); }}},
        {"get_reception_by_id",
         {"/api/get_reception_by_id.php", [] { return maybe(api::get_reception_by_id(9)); }}},
        {"delete_reception", {"/api/delete_reception.php", [] { return pair(api::delete_reception(9)); }}},
        {"update_kilometer",
         {"/api/update_kilometer.php", [] { return flag(api::update_kilometer(9, 15000)); }}},
        {"update_kilometer(null)",
         {"/api/update_kilometer.php", [] { return flag(api::update_kilometer(9, nullptr)); }}},
        {"mark_reception_success",
         {"/api/mark_reception_success.php",
          [] { return w(api::mark_reception_success(9, QStringLiteral("TRK-1"))); }}},
        {"mark_reception_failed",
         {"/api/mark_reception_failed.php",
          [] { return w(api::mark_reception_failed(9, QStringLiteral("خطا"))); }}},
        {"get_statements", {"/api/get_statements.php", [] { return list(api::get_statements(9)); }}},
        {"add_statement",
         {"/api/add_statement.php",
          [] { return flag(api::add_statement(9, QStringLiteral("صدا"), QString())); }}},
        {"add_statement(null text)",
         {"/api/add_statement.php",
          [] { return flag(api::add_statement(9, std::nullopt, QStringLiteral("x"))); }}},
        {"update_statement",
         {"/api/update_statement.php",
          [] { return pair(api::update_statement(3, QStringLiteral("a"), QStringLiteral("b"))); }}},
        {"delete_statement", {"/api/delete_statement.php", [] { return pair(api::delete_statement(3)); }}},
    };
    return table;
}

// How an operation hands back a failure.
enum class Shape { List, Record, Flag, Pair, Triple, Raw };
struct OpSpec {
    const char* name;
    Shape shape;
    const char* failure_default;  // for pairs and triples
    bool console;                 // prints "❌ Error <name>: ..." on failure
    const char* success_reply;
    const char* success_result;
};

const OpSpec kOps[] = {
    {"get_robot_user", Shape::Record, "", true,
     "{\"status\": \"success\", \"data\": {\"site_username\": \"u1\", \"site_password\": \"p1\"}}",
     "{\"site_username\": \"u1\", \"site_password\": \"p1\"}"},
    {"save_reception", Shape::Triple, "خطا در ثبت پذیرش", false,
     "{\"status\": \"success\", \"message\": \"ثبت شد\", \"heram_number\": 4521}", "true|ثبت شد|4521"},
    {"get_receptions", Shape::List, "", true,
     "{\"status\": \"success\", \"data\": [{\"id\": 1}, {\"id\": \"2\"}]}", "[{\"id\": 1}, {\"id\": \"2\"}]"},
    {"get_receptions_paginated", Shape::List, "", true, "{\"status\": \"success\", \"data\": [{\"id\": 1}]}",
     "[{\"id\": 1}]"},
    {"get_pending_receptions", Shape::List, "", true, "{\"status\": \"Success\", \"data\": [{\"id\": 4}]}",
     "[{\"id\": 4}]"},
    {"get_reception_by_id", Shape::Record, "", true,
     "{\"status\": \"success\", \"data\": {\"id\": 9, \"vin\": \"X\"}}", "{\"id\": 9, \"vin\": \"X\"}"},
    {"update_reception", Shape::Pair, "خطا در ویرایش پذیرش", false,
     "{\"status\": \"success\", \"message\": \"ok!\"}", "true|ok!"},
    {"delete_reception", Shape::Pair, "خطا در حذف پذیرش", false,
     "{\"status\": \"success\", \"message\": \"حذف\"}", "true|حذف"},
    {"update_kilometer", Shape::Flag, "", true, "{\"status\": \"success\"}", "true"},
    {"mark_reception_success", Shape::Raw, "", false, "{\"status\": \"success\", \"x\": 1}",
     "{\"status\": \"success\", \"x\": 1}"},
    {"mark_reception_failed", Shape::Raw, "", false, "{\"status\": \"ok\"}", "{\"status\": \"ok\"}"},
    {"get_statements", Shape::List, "", true, "{\"status\": \"success\", \"data\": [{\"id\": 3}]}",
     "[{\"id\": 3}]"},
    {"add_statement", Shape::Flag, "", true, "{\"status\": \"OK\"}", "true"},
    {"update_statement", Shape::Pair, "خطا در ویرایش اظهار", false,
     "{\"status\": \"success\", \"message\": \"م\"}", "true|م"},
    {"delete_statement", Shape::Pair, "خطا در حذف اظهار", false,
     "{\"status\": \"success\", \"message\": \"ح\"}", "true|ح"},
};

// The failure result of an operation for the message `msg` (as the message rule gives it)
// and, for the raw mark operations, the reply itself.
QString failure_result(const OpSpec& op, const QString& msg, const QString& raw) {
    switch (op.shape) {
        case Shape::List:
            return "[]";
        case Shape::Record:
            return "null";
        case Shape::Flag:
            return "false";
        case Shape::Pair:
            return "false|" + msg;
        case Shape::Triple:
            return "false|" + msg + "|null";
        case Shape::Raw:
            return w(Json::parse(raw.toStdString()));
    }
    return {};
}

}  // namespace

class TestReceptionApi : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    QString dead_url;

    void log_in() { api::set_current_user(7, "admin", "mvm", "reza"); }

private slots:
    void initTestCase() {
        server = std::make_unique<FakeServer>();
        {
            FakeServer gone;
            dead_url = gone.base_url();
        }
        qputenv("VELMARAN_API_URL", server->base_url().toUtf8());
    }
    void init() {
        server->clear_requests();
        api::clear_current_user();
        qputenv("VELMARAN_API_URL", server->base_url().toUtf8());
    }

    // ---- What the server receives ----

    void request_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("logged_in");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("sent");  // the decoded query of a GET, the exact body of a POST

        QTest::newRow("robot: current brand only") << "get_robot_user" << true << "GET"
                                                   << "brand_code=mvm";
        QTest::newRow("robot: nothing before log-in") << "get_robot_user" << false << "GET"
                                                      << "";
        QTest::newRow("robot: argument wins") << "get_robot_user(fonix)" << true << "GET"
                                              << "brand_code=fonix";
        QTest::newRow("save: user 0 filled, no role, defects as text")
            << "save_reception" << true << "POST"
            << "{\"heram_number\": null, \"vin\": \"NAS123\", \"customer_name\": \"\\u0639\\u0644\\u06cc\", "
               "\"user_id\": 7, "
               "\"car_defects\": \"[{\\\"color\\\": \\\"#ff0000\\\", \\\"width\\\": 3, \\\"points\\\": "
               "[[0.1, 0.25]]}]\", "
               "\"belt\": 1, \"brand_code\": \"mvm\"}";
        QTest::newRow("save: logged out keeps nulls")
            << "save_reception" << false << "POST"
            << "{\"heram_number\": null, \"vin\": \"NAS123\", \"customer_name\": \"\\u0639\\u0644\\u06cc\", "
               "\"user_id\": null, "
               "\"car_defects\": \"[{\\\"color\\\": \\\"#ff0000\\\", \\\"width\\\": 3, \\\"points\\\": "
               "[[0.1, 0.25]]}]\", "
               "\"belt\": 1, \"brand_code\": null}";
        QTest::newRow("save: statements attached last")
            << "save_reception(statements)" << true << "POST"
            << "{\"heram_number\": null, \"vin\": \"NAS123\", \"customer_name\": \"\\u0639\\u0644\\u06cc\", "
               "\"user_id\": 7, "
               "\"car_defects\": \"[{\\\"color\\\": \\\"#ff0000\\\", \\\"width\\\": 3, \\\"points\\\": "
               "[[0.1, 0.25]]}]\", "
               "\"belt\": 1, \"brand_code\": \"mvm\", \"statements\": [{\"customer_statement\": \"a\", "
               "\"expert_comment\": \"b\"}]}";
        QTest::newRow("save: empty statements list sends none")
            << "save_reception(no statements)" << true << "POST"
            << "{\"heram_number\": null, \"vin\": \"NAS123\", \"customer_name\": \"\\u0639\\u0644\\u06cc\", "
               "\"user_id\": 7, "
               "\"car_defects\": \"[{\\\"color\\\": \\\"#ff0000\\\", \\\"width\\\": 3, \\\"points\\\": "
               "[[0.1, 0.25]]}]\", "
               "\"belt\": 1, \"brand_code\": \"mvm\"}";
        QTest::newRow("update: id replaced in place, null user kept, role added")
            << "update_reception" << true << "POST"
            << "{\"id\": 12, \"vin\": \"NAS123\", \"user_id\": null, \"car_defects\": \"[]\", \"role\": "
               "\"admin\", \"brand_code\": \"mvm\"}";
        QTest::newRow("update: logged out role operator, brand null")
            << "update_reception" << false << "POST"
            << "{\"id\": 12, \"vin\": \"NAS123\", \"user_id\": null, \"car_defects\": \"[]\", \"role\": "
               "\"operator\", \"brand_code\": null}";
        QTest::newRow("receptions: identity") << "get_receptions" << true << "GET"
                                              << "user_id=7&role=admin&brand_code=mvm";
        QTest::newRow("receptions: logged out") << "get_receptions" << false << "GET"
                                                << "role=operator";
        QTest::newRow("receptions: arguments win") << "get_receptions(args)" << true << "GET"
                                                   << "user_id=5&role=viewer&brand_code=fonix";
        QTest::newRow("page: empty search sends no search")
            << "get_receptions_paginated" << true << "GET"
            << "user_id=7&role=admin&brand_code=mvm&limit=50&offset=100";
        QTest::newRow("page: search after offset")
            << "get_receptions_paginated(search)" << true << "GET"
            << "user_id=7&role=admin&brand_code=mvm&limit=50&offset=0&search=پژو 206";
        QTest::newRow("pending") << "get_pending_receptions" << true << "GET"
                                 << "user_id=7&role=admin&brand_code=mvm&only_pending=1";
        QTest::newRow("by id") << "get_reception_by_id" << true << "GET"
                               << "user_id=7&role=admin&brand_code=mvm&id=9";
        QTest::newRow("by id logged out") << "get_reception_by_id" << false << "GET"
                                          << "role=operator&id=9";
        QTest::newRow("delete reception")
            << "delete_reception" << true << "POST"
            << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", \"id\": 9}";
        QTest::newRow("kilometer") << "update_kilometer" << true << "POST"
                                   << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", "
                                      "\"id\": 9, \"car_kilometer\": 15000}";
        QTest::newRow("kilometer null drops the key")
            << "update_kilometer(null)" << true << "POST"
            << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", \"id\": 9}";
        QTest::newRow("mark success") << "mark_reception_success" << true << "POST"
                                      << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", "
                                         "\"reception_id\": 9, \"tracking_code\": \"TRK-1\"}";
        QTest::newRow("mark failed")
            << "mark_reception_failed" << false << "POST"
            << "{\"role\": \"operator\", \"reception_id\": 9, \"error_message\": \"\\u062e\\u0637\\u0627\"}";
        QTest::newRow("statements")
            << "get_statements" << true << "POST"
            << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", \"reception_id\": 9}";
        QTest::newRow("add statement: empty text kept")
            << "add_statement" << true << "POST"
            << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", \"reception_id\": 9, "
               "\"customer_statement\": \"\\u0635\\u062f\\u0627\", \"expert_comment\": \"\"}";
        QTest::newRow("add statement: null text dropped")
            << "add_statement(null text)" << true << "POST"
            << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", \"reception_id\": 9, "
               "\"expert_comment\": \"x\"}";
        QTest::newRow("update statement")
            << "update_statement" << true << "POST"
            << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", \"id\": 3, "
               "\"customer_statement\": \"a\", \"expert_comment\": \"b\"}";
        QTest::newRow("delete statement")
            << "delete_statement" << true << "POST"
            << "{\"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\", \"id\": 3}";
    }
    void request() {
        QFETCH(QString, op);
        QFETCH(bool, logged_in);
        QFETCH(QString, method);
        QFETCH(QString, sent);
        if (logged_in) log_in();
        const Call& call = calls().at(op);
        server->set_reply(call.path, CannedReply::json("{\"status\": \"success\"}"));
        OutputCapture out(stdout);
        call.run();
        out.text();
        QCOMPARE(server->request_count(), size_t(1));
        RecordedRequest r = server->last_request();
        QCOMPARE(QString::fromStdString(r.method), method);
        QCOMPARE(QString::fromStdString(r.path), QString::fromStdString(call.path));
        QVERIFY(!r.has_header("Cookie"));
        if (method == "GET") {
            QCOMPARE(query_text(r), sent);
            QVERIFY(r.body.empty());
        } else {
            QCOMPARE(QString::fromStdString(r.body), sent);
            QCOMPARE(QString::fromStdString(r.header("Content-Type")), QStringLiteral("application/json"));
            QVERIFY(r.query.empty());
        }
    }

    void bearer_token_rides_along() {
        log_in();
        api::set_session_token(QStringLiteral("tok-123"));
        server->set_reply("/api/get_statements.php",
                          CannedReply::json("{\"status\": \"success\", \"data\": []}"));
        api::get_statements(1);
        QCOMPARE(QString::fromStdString(server->last_request().header("Authorization")),
                 QStringLiteral("Bearer tok-123"));
    }

    // ---- How every reply maps to the result, and the console lines ----

    void results_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<QString>("result");   // a trailing "*" means: starts with
        QTest::addColumn<QString>("console");  // a trailing "*" means: starts with

        const QString invalid_lines =
            "❌ Invalid JSON from server\nStatus Code: 500\nResponse Text: <html>oops</html>\n";
        for (const OpSpec& op : kOps) {
            const QString name = QString::fromLatin1(op.name);
            auto console = [&](const QString& msg) {
                return op.console ? "❌ Error " + name + ": " + msg + "\n" : QString();
            };
            auto dflt = [&](const QString& rule_default) {
                return op.shape == Shape::Pair || op.shape == Shape::Triple
                           ? QString::fromUtf8(op.failure_default)
                           : rule_default;
            };
            const QString unknown = QStringLiteral("خطای ناشناخته از سمت سرور");

            QTest::addRow("%s: success", op.name)
                << name << 200 << QString::fromUtf8(op.success_reply) << false
                << QString::fromUtf8(op.success_result) << QString();
            const QString refusal = "{\"status\": \"error\", \"message\": \"رد شد\"}";
            QTest::addRow("%s: refusal with message", op.name)
                << name << 200 << refusal << false << failure_result(op, "رد شد", refusal)
                << console("رد شد");
            const QString bare = "{\"status\": \"error\"}";
            QTest::addRow("%s: refusal without message", op.name)
                << name << 200 << bare << false << failure_result(op, dflt(unknown), bare)
                << console(unknown);
            const QString with_error = "{\"status\": \"fail\", \"message\": \"\", \"error\": \"از error\"}";
            QTest::addRow("%s: empty message, error text", op.name)
                << name << 200 << with_error << false << failure_result(op, "از error", with_error)
                << console("از error");
            QTest::addRow("%s: transport failure", op.name)
                << name << 200 << QString() << true
                << (op.shape == Shape::Raw
                        ? QString("{\"status\": \"error\", \"message\": \"Connection error: *")
                    : op.shape == Shape::Triple ? QString("false|Connection error: *")
                                                : failure_result(op, "Connection error: *", {}))
                << (op.console ? "❌ Error " + name + ": Connection error: *" : QString());
            QTest::addRow("%s: not JSON", op.name)
                << name << 500 << "<html>oops</html>" << false
                << failure_result(
                       op, "Invalid JSON response from server",
                       "{\"status\": \"error\", \"message\": \"Invalid JSON response from server\", "
                       "\"http_status\": 500, \"raw_response\": \"<html>oops</html>\"}")
                << invalid_lines + console("Invalid JSON response from server");
            QTest::addRow("%s: JSON but not an object", op.name)
                << name << 200 << "[1, 2]" << false << failure_result(op, "پاسخ نامعتبر از سرور", "{}")
                << console("پاسخ نامعتبر از سرور");
            QTest::addRow("%s: success JSON with HTTP 500", op.name)
                << name << 500 << QString::fromUtf8(op.success_reply) << false
                << QString::fromUtf8(op.success_result) << QString();
        }
    }
    void results() {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, dead);
        QFETCH(QString, result);
        QFETCH(QString, console);
        log_in();
        const Call& call = calls().at(op);
        CannedReply reply = CannedReply::json(body.toStdString(), status);
        if (!body.startsWith('{') && !body.startsWith('[')) reply.content_type = "text/html";
        server->set_reply(call.path, reply);
        if (dead) qputenv("VELMARAN_API_URL", dead_url.toUtf8());

        OutputCapture out(stdout);
        const QString got = call.run();
        const QString printed = out.text();

        auto matches = [](const QString& actual, const QString& expected) {
            if (expected.endsWith('*')) return actual.startsWith(expected.chopped(1));
            return actual == expected;
        };
        if (!matches(got, result)) QFAIL(qPrintable("result: " + got + "\nexpected: " + result));
        if (!matches(printed, console)) QFAIL(qPrintable("console: " + printed + "\nexpected: " + console));
        if (console.endsWith('*')) QCOMPARE(printed.count('\n'), 1);
    }

    // ---- Particular rules ----

    void records_are_copied_never_changed() {
        log_in();
        server->set_reply("/api/save_reception.php", CannedReply::json("{\"status\": \"success\"}"));
        server->set_reply("/api/update_reception.php", CannedReply::json("{\"status\": \"success\"}"));
        const Json original = sample_record();
        Json rec = original;
        api::save_reception(rec, Json::parse("[{\"customer_statement\": \"a\"}]"));
        QCOMPARE(w(rec), w(original));
        api::update_reception(5, rec);
        QCOMPARE(w(rec), w(original));
        QCOMPARE(server->request_count(), size_t(2));
    }

    void non_records_send_nothing_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("list") << "[1]";
        QTest::newRow("text") << "\"abc\"";
        QTest::newRow("null") << "null";
        QTest::newRow("number") << "5";
    }
    void non_records_send_nothing() {
        QFETCH(QString, value);
        log_in();
        const Json v = Json::parse(value.toStdString());
        QCOMPARE(triple(api::save_reception(v)), QStringLiteral("false|داده پذیرش نامعتبر است|null"));
        QCOMPARE(pair(api::update_reception(4, v)), QStringLiteral("false|داده ویرایش نامعتبر است"));
        QCOMPARE(server->request_count(), size_t(0));
    }

    void save_identity_fill_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("sent");
        QTest::newRow("missing keys appended") << "{\"vin\": \"V\"}"
                                               << "{\"vin\": \"V\", \"user_id\": 7, \"brand_code\": \"mvm\"}";
        QTest::newRow("0 and empty text are filled in place")
            << "{\"user_id\": 0, \"brand_code\": \"\", \"vin\": \"V\"}"
            << "{\"user_id\": 7, \"brand_code\": \"mvm\", \"vin\": \"V\"}";
        QTest::newRow("null is filled") << "{\"user_id\": null, \"brand_code\": null}"
                                        << "{\"user_id\": 7, \"brand_code\": \"mvm\"}";
        QTest::newRow("own values kept, role untouched")
            << "{\"user_id\": 3, \"brand_code\": \"fonix\", \"role\": \"x\"}"
            << "{\"user_id\": 3, \"brand_code\": \"fonix\", \"role\": \"x\"}";
        QTest::newRow("defects text sent unchanged, null kept")
            << "{\"car_defects\": \"[{\\\"a\\\": 1}]\", \"mobile\": null}"
            << "{\"car_defects\": \"[{\\\"a\\\": 1}]\", \"mobile\": null, \"user_id\": 7, \"brand_code\": "
               "\"mvm\"}";
        QTest::newRow("null defects stay null")
            << "{\"car_defects\": null}"
            << "{\"car_defects\": null, \"user_id\": 7, \"brand_code\": \"mvm\"}";
        QTest::newRow("empty drawing travels as []")
            << "{\"car_defects\": []}"
            << "{\"car_defects\": \"[]\", \"user_id\": 7, \"brand_code\": \"mvm\"}";
    }
    void save_identity_fill() {
        QFETCH(QString, record);
        QFETCH(QString, sent);
        log_in();
        server->set_reply("/api/save_reception.php", CannedReply::json("{\"status\": \"success\"}"));
        api::save_reception(Json::parse(record.toStdString()));
        QCOMPARE(QString::fromStdString(server->last_request().body), sent);
    }

    void update_identity_fill_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("sent");
        QTest::newRow("absent keys added")
            << "{\"vin\": \"V\"}"
            << "{\"vin\": \"V\", \"id\": 8, \"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\"}";
        QTest::newRow("present keys kept even null or 0")
            << "{\"user_id\": 0, \"role\": null, \"brand_code\": \"\"}"
            << "{\"user_id\": 0, \"role\": null, \"brand_code\": \"\", \"id\": 8}";
        QTest::newRow("record id overridden")
            << "{\"id\": \"77\", \"vin\": \"V\"}"
            << "{\"id\": 8, \"vin\": \"V\", \"user_id\": 7, \"role\": \"admin\", \"brand_code\": \"mvm\"}";
    }
    void update_identity_fill() {
        QFETCH(QString, record);
        QFETCH(QString, sent);
        log_in();
        server->set_reply("/api/update_reception.php", CannedReply::json("{\"status\": \"success\"}"));
        api::update_reception(8, Json::parse(record.toStdString()));
        QCOMPARE(QString::fromStdString(server->last_request().body), sent);
    }

    void success_messages_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result");
        QTest::newRow("delete reception default") << "delete_reception"
                                                  << "{\"status\": \"success\"}"
                                                  << "true|پذیرش با موفقیت حذف شد";
        QTest::newRow("delete reception empty message") << "delete_reception"
                                                        << "{\"status\": \"success\", \"message\": \"\"}"
                                                        << "true|";
        QTest::newRow("delete statement default") << "delete_statement"
                                                  << "{\"status\": \"success\"}"
                                                  << "true|اظهار با موفقیت حذف شد";
        QTest::newRow("delete statement empty message") << "delete_statement"
                                                        << "{\"status\": \"success\", \"message\": \"\"}"
                                                        << "true|";
        QTest::newRow("update reception default") << "update_reception"
                                                  << "{\"status\": \"success\"}"
                                                  << "true|ویرایش با موفقیت انجام شد";
        QTest::newRow("update statement default") << "update_statement"
                                                  << "{\"status\": \"success\"}"
                                                  << "true|اظهار با موفقیت ویرایش شد";
        QTest::newRow("save default, no heram") << "save_reception"
                                                << "{\"status\": \"success\"}"
                                                << "true|پذیرش با موفقیت ثبت شد|null";
        QTest::newRow("save heram as text")
            << "save_reception"
            << "{\"status\": \"ok\", \"message\": null, \"heram_number\": \"88\"}"
            << "true||\"88\"";
        QTest::newRow("success with no data is an empty list") << "get_statements"
                                                               << "{\"status\": \"success\"}"
                                                               << "[]";
        QTest::newRow("data that is not a list is an empty list")
            << "get_receptions"
            << "{\"status\": \"success\", \"data\": {\"id\": 1}}"
            << "[]";
    }
    void success_messages() {
        QFETCH(QString, op);
        QFETCH(QString, reply);
        QFETCH(QString, result);
        log_in();
        const Call& call = calls().at(op);
        server->set_reply(call.path, CannedReply::json(reply.toStdString()));
        OutputCapture out(stdout);
        QCOMPARE(call.run(), result);
        QCOMPARE(out.text(), QString());
    }

    void reception_by_id_shapes_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("console");
        QTest::newRow("bare record") << "{\"id\": 9, \"vin\": \"V\"}"
                                     << "{\"id\": 9, \"vin\": \"V\"}"
                                     << "";
        QTest::newRow("bare record, null status") << "{\"id\": 9, \"status\": null}"
                                                  << "{\"id\": 9, \"status\": null}"
                                                  << "";
        QTest::newRow("record in data") << "{\"status\": \"success\", \"data\": {\"id\": 9}}"
                                        << "{\"id\": 9}"
                                        << "";
        QTest::newRow("list in data") << "{\"status\": \"success\", \"data\": [{\"id\": 9}]}"
                                      << "null"
                                      << "❌ Error get_reception_by_id: خطای ناشناخته از سمت سرور\n";
        QTest::newRow("no data") << "{\"status\": \"success\", \"message\": \"خالی\"}"
                                 << "null"
                                 << "❌ Error get_reception_by_id: خالی\n";
        QTest::newRow("status error") << "{\"status\": \"error\", \"message\": \"یافت نشد\"}"
                                      << "null"
                                      << "❌ Error get_reception_by_id: یافت نشد\n";
        QTest::newRow("error key without status") << "{\"error\": \"denied\"}"
                                                  << "null"
                                                  << "❌ Error get_reception_by_id: denied\n";
        QTest::newRow("empty object") << "{}"
                                      << "null"
                                      << "❌ Error get_reception_by_id: پاسخ نامعتبر از سرور\n";
    }
    void reception_by_id_shapes() {
        QFETCH(QString, reply);
        QFETCH(QString, result);
        QFETCH(QString, console);
        server->set_reply("/api/get_reception_by_id.php", CannedReply::json(reply.toStdString()));
        OutputCapture out(stdout);
        QCOMPARE(maybe(api::get_reception_by_id(9)), result);
        QCOMPARE(out.text(), console);
    }

    void robot_user_shapes_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("console");
        QTest::newRow("account in data")
            << "{\"status\": \"success\", \"data\": {\"site_username\": \"a\", \"site_password\": \"b\"}}"
            << "{\"site_username\": \"a\", \"site_password\": \"b\"}"
            << "";
        QTest::newRow("account at top level, no status")
            << "{\"site_username\": \"a\", \"site_password\": \"b\"}"
            << "{\"site_username\": \"a\", \"site_password\": \"b\"}"
            << "";
        QTest::newRow("account at top level, status error")
            << "{\"status\": \"error\", \"site_username\": \"a\", \"site_password\": \"b\"}"
            << "{\"status\": \"error\", \"site_username\": \"a\", \"site_password\": \"b\"}"
            << "";
        QTest::newRow("success without data") << "{\"status\": \"success\"}"
                                              << "null"
                                              << "";
        QTest::newRow("error, no account") << "{\"status\": \"error\", \"message\": \"بدون حساب\"}"
                                           << "null"
                                           << "❌ Error get_robot_user: بدون حساب\n";
    }
    void robot_user_shapes() {
        QFETCH(QString, reply);
        QFETCH(QString, result);
        QFETCH(QString, console);
        log_in();
        server->set_reply("/api/get_robot_config.php", CannedReply::json(reply.toStdString()));
        OutputCapture out(stdout);
        QCOMPARE(maybe(api::get_robot_user()), result);
        QCOMPARE(out.text(), console);
        QCOMPARE(query_text(server->last_request()), QStringLiteral("brand_code=mvm"));
    }

    // ---- Threads ----

    void worker_thread_call_while_ui_idles() {
        log_in();
        server->set_handler("/api/get_reception_by_id.php", [](const RecordedRequest&) {
            CannedReply r = CannedReply::json("{\"id\": 42, \"vin\": \"W\"}");
            r.delay_ms = 300;
            return r;
        });
        std::optional<Json> got;
        std::unique_ptr<QThread> worker(QThread::create([&got] { got = api::get_reception_by_id(42); }));
        int ticks = 0;
        QTimer ui_timer;
        connect(&ui_timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ui_timer.start(10);
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        worker->wait();
        QVERIFY(got.has_value());
        QCOMPARE(w(*got), QStringLiteral("{\"id\": 42, \"vin\": \"W\"}"));
        // The user-interface thread kept running its own events during the call.
        QVERIFY(ticks > 5);
    }

    void two_threads_at_once() {
        log_in();
        // Each reply echoes the id the request asked for, a little late so the calls overlap.
        auto echo = [](const RecordedRequest& req) {
            std::string id;
            for (const auto& [k, v] : req.query)
                if (k == "id") id = v;
            if (id.empty()) {
                auto body = Json::parse(req.body);
                id = core::json_text_utf8(body["reception_id"]);
            }
            CannedReply r = CannedReply::json("{\"status\": \"success\", \"data\": {\"id\": " + id + "}}");
            r.delay_ms = 5;
            return r;
        };
        server->set_handler("/api/get_reception_by_id.php", echo);
        server->set_handler("/api/get_statements.php", [](const RecordedRequest& req) {
            auto body = Json::parse(req.body);
            return CannedReply::json("{\"status\": \"success\", \"data\": [{\"id\": " +
                                     core::json_text_utf8(body["reception_id"]) + "}]}");
        });
        std::atomic<int> wrong{0};
        auto run = [&wrong](int id) {
            for (int i = 0; i < 15; ++i) {
                auto rec = api::get_reception_by_id(id);
                if (!rec || (*rec)["id"] != id) ++wrong;
                auto st = api::get_statements(id);
                if (st.size() != 1 || st[0]["id"] != id) ++wrong;
            }
        };
        std::unique_ptr<QThread> a(QThread::create(run, 1));
        std::unique_ptr<QThread> b(QThread::create(run, 2));
        a->start();
        b->start();
        QTRY_VERIFY_WITH_TIMEOUT(a->isFinished() && b->isFinished(), 30000);
        a->wait();
        b->wait();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(server->request_count(), size_t(60));
    }
};

QTEST_GUILESS_MAIN(TestReceptionApi)
#include "test_reception_api.moc"
