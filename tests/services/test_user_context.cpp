// The reply rules, the logged-in user's context, the identity payload and the log-in with
// its session token, against a real HTTP server on 127.0.0.1.

#include <QtTest>
#include <memory>

#include "services/api_client.h"
#include "support/fake_server.h"
#include "support/output_capture.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
Json J(const QString& text) { return text.isEmpty() ? Json(nullptr) : Json::parse(text.toStdString()); }
QString W(const Json& v) { return qs(core::json_write(v)); }

}  // namespace

class TestUserContext : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;

private slots:
    void init() {
        api::clear_current_user();
        server = std::make_unique<FakeServer>();
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
    }
    void cleanup() {
        server.reset();
        api::clear_current_user();
    }

    // --- reply rules ---------------------------------------------------------------------

    void success_rule_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("success");
        QTest::newRow("ok") << R"({"status": "ok"})" << true;
        QTest::newRow("OK") << R"({"status": "OK"})" << true;
        QTest::newRow("success") << R"({"status": "success"})" << true;
        QTest::newRow("Success") << R"({"status": "Success"})" << true;
        QTest::newRow("SUCCESS") << R"({"status": "SUCCESS"})" << true;
        QTest::newRow("error") << R"({"status": "error", "message": "x"})" << false;
        QTest::newRow("other word") << R"({"status": "done"})" << false;
        QTest::newRow("ok with blank") << R"({"status": "ok "})" << false;
        QTest::newRow("only a message") << R"({"message": "ok"})" << false;
        QTest::newRow("status 1") << R"({"status": 1})" << false;
        QTest::newRow("status true") << R"({"status": true})" << false;
        QTest::newRow("status null") << R"({"status": null})" << false;
        QTest::newRow("empty object") << "{}" << false;
        QTest::newRow("absent") << QString() << false;
    }
    void success_rule() {
        QFETCH(QString, result);
        QFETCH(bool, success);
        QCOMPARE(api::is_success(J(result)), success);
    }

    void message_rule_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("default_message");  // "-" for none given
        QTest::addColumn<QString>("message");
        const QString unknown = QStringLiteral("خطای ناشناخته از سمت سرور");
        const QString invalid = QStringLiteral("پاسخ نامعتبر از سرور");
        QTest::newRow("message") << R"({"status": "error", "message": "رمز اشتباه", "error": "e"})"
                                 << "-"
                                 << "رمز اشتباه";
        QTest::newRow("empty message, error") << R"({"message": "", "error": "خطا رخ داد"})"
                                              << "-"
                                              << "خطا رخ داد";
        QTest::newRow("null message, error") << R"({"message": null, "error": "e2"})"
                                             << "-"
                                             << "e2";
        QTest::newRow("neither, no default") << R"({"status": "error"})"
                                             << "-" << unknown;
        QTest::newRow("neither, caller's default") << R"({"status": "error"})"
                                                   << "ذخیره نشد"
                                                   << "ذخیره نشد";
        QTest::newRow("empty both") << R"({"message": "", "error": ""})"
                                    << "پیش فرض"
                                    << "پیش فرض";
        QTest::newRow("empty object ignores default") << "{}"
                                                      << "ذخیره نشد" << invalid;
        QTest::newRow("absent ignores default") << QString() << "ذخیره نشد" << invalid;
        QTest::newRow("number message") << R"({"message": 5})"
                                        << "-"
                                        << "5";
    }
    void message_rule() {
        QFETCH(QString, result);
        QFETCH(QString, default_message);
        QFETCH(QString, message);
        const Json r = J(result);
        const QString got =
            default_message == "-" ? api::extract_message(r) : api::extract_message(r, default_message);
        QCOMPARE(got, message);
    }

    // --- user context --------------------------------------------------------------------

    void empty_before_login() {
        api::CurrentUser u = api::get_current_user();
        QVERIFY(u.user_id.is_null() && u.role.is_null() && u.brand_code.is_null() && u.username.is_null());
        QVERIFY(api::get_current_user_id().is_null());
        QCOMPARE(api::get_current_role(), QStringLiteral("operator"));
        QCOMPARE(api::get_current_role(QStringLiteral("guest")), QStringLiteral("guest"));
        QVERIFY(api::get_current_brand_code().is_null());
        QCOMPARE(api::get_current_brand_code("mvm"), Json("mvm"));
    }

    void set_current_user_normalises_data() {
        QTest::addColumn<QString>("user_id");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("brand_code");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("stored");  // the four fields as one JSON array
        QTest::newRow("integer") << "17"
                                 << R"(" admin ")"
                                 << R"(" MVM ")"
                                 << R"(" reza ")"
                                 << R"([17, "admin", "mvm", "reza"])";
        QTest::newRow("text integer") << R"("17")"
                                      << R"("operator")"
                                      << R"("fonix")"
                                      << R"("ali")"
                                      << R"([17, "operator", "fonix", "ali"])";
        QTest::newRow("text with sign and blanks") << R"(" -4 ")"
                                                   << "5"
                                                   << R"("FoNiX")"
                                                   << "12"
                                                   << R"([-4, "5", "fonix", "12"])";
        QTest::newRow("fraction cut toward zero") << "12.9"
                                                  << R"("r")"
                                                  << R"("b")"
                                                  << R"("u")"
                                                  << R"([12, "r", "b", "u"])";
        QTest::newRow("negative fraction") << "-3.7"
                                           << R"("r")"
                                           << R"("b")"
                                           << R"("u")"
                                           << R"([-3, "r", "b", "u"])";
        QTest::newRow("fraction beyond any integer kept") << "1e300"
                                                          << R"("r")"
                                                          << R"("b")"
                                                          << R"("u")"
                                                          << R"([1e300, "r", "b", "u"])";
        QTest::newRow("boolean kept") << "true"
                                      << R"("r")"
                                      << R"("b")"
                                      << R"("u")"
                                      << R"([true, "r", "b", "u"])";
        QTest::newRow("x17 kept as text") << R"("x17")"
                                          << R"("r")"
                                          << R"("b")"
                                          << R"("u")"
                                          << R"(["x17", "r", "b", "u"])";
        QTest::newRow("12a kept as text") << R"("12a")"
                                          << R"("r")"
                                          << R"("b")"
                                          << R"("u")"
                                          << R"(["12a", "r", "b", "u"])";
        QTest::newRow("12.5 as text kept") << R"("12.5")"
                                           << R"("r")"
                                           << R"("b")"
                                           << R"("u")"
                                           << R"(["12.5", "r", "b", "u"])";
        QTest::newRow("persian username trimmed") << "1"
                                                  << R"("مدیر")"
                                                  << R"("mvm")"
                                                  << R"("  کاربر  ")"
                                                  << R"([1, "مدیر", "mvm", "کاربر"])";
    }
    void set_current_user_normalises() {
        QFETCH(QString, user_id);
        QFETCH(QString, role);
        QFETCH(QString, brand_code);
        QFETCH(QString, username);
        QFETCH(QString, stored);
        api::set_current_user(J(user_id), J(role), J(brand_code), J(username));
        api::CurrentUser u = api::get_current_user();
        QCOMPARE(Json::array({u.user_id, u.role, u.brand_code, u.username}), J(stored));
        QCOMPARE(api::get_current_user_id(), u.user_id);
    }

    void null_argument_leaves_field_unchanged() {
        api::set_current_user(5, "admin", "mvm", "ali");
        api::set_current_user(nullptr, nullptr, "FONIX");
        api::CurrentUser u = api::get_current_user();
        QCOMPARE(u.user_id, Json(5));
        QCOMPARE(u.role, Json("admin"));
        QCOMPARE(u.brand_code, Json("fonix"));
        QCOMPARE(u.username, Json("ali"));
    }

    void copy_is_independent() {
        api::set_current_user(5, "admin", "mvm", "ali");
        api::CurrentUser copy = api::get_current_user();
        copy.user_id = 99;
        copy.role = "x";
        QCOMPARE(api::get_current_user_id(), Json(5));
        QCOMPARE(api::get_current_role(), QStringLiteral("admin"));
    }

    void empty_stored_values_give_defaults() {
        api::set_current_user(1, "  ", " ", "u");
        QCOMPARE(api::get_current_role(), QStringLiteral("operator"));
        QCOMPARE(api::get_current_brand_code("mvm"), Json("mvm"));
        QVERIFY(api::get_current_brand_code().is_null());
    }

    void clear_empties_all_four() {
        api::set_current_user(5, "admin", "mvm", "ali");
        api::clear_current_user();
        api::CurrentUser u = api::get_current_user();
        QVERIFY(u.user_id.is_null() && u.role.is_null() && u.brand_code.is_null() && u.username.is_null());
    }

    void build_auth_payload_data() {
        QTest::addColumn<QString>("user");  // [user_id, role, brand_code] or empty: before log-in
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("payload");  // as the product writes it: order matters
        QTest::newRow("before login, id and null search") << QString() << R"({"id": 5, "search": null})"
                                                          << R"({"role": "operator", "id": 5})";
        QTest::newRow("before login, nothing") << QString() << QString() << R"({"role": "operator"})";
        QTest::newRow("before login, empty extra") << QString() << "{}"
                                                   << R"({"role": "operator"})";
        QTest::newRow("null role drops it") << QString() << R"({"role": null, "x": 1})"
                                            << R"({"x": 1})";
        QTest::newRow("logged in") << R"([7, "admin", "MVM"])"
                                   << R"({"limit": 50, "offset": 0, "search": "a"})"
                                   << R"({"user_id": 7, "role": "admin", "brand_code": "mvm", "limit": 50, )"
                                      R"("offset": 0, "search": "a"})";
        QTest::newRow("override in place")
            << R"([7, "admin", "mvm"])"
            << R"({"z": 1, "user_id": 9})"
            << R"({"user_id": 9, "role": "admin", "brand_code": "mvm", "z": 1})";
        QTest::newRow("empty text, 0 and false stay")
            << R"([7, "admin", "mvm"])"
            << R"({"a": "", "b": 0, "c": false, "d": null})"
            << R"({"user_id": 7, "role": "admin", "brand_code": "mvm", "a": "", "b": 0, "c": false})";
        QTest::newRow("no brand stored")
            << R"([7, "admin", null])" << QString() << R"({"user_id": 7, "role": "admin"})";
    }
    void build_auth_payload() {
        QFETCH(QString, user);
        QFETCH(QString, extra);
        QFETCH(QString, payload);
        if (!user.isEmpty()) {
            Json u = J(user);
            api::set_current_user(u[0], u[1], u[2]);
        }
        QCOMPARE(W(api::build_auth_payload(J(extra))), payload);
    }

    // --- log-in --------------------------------------------------------------------------

    void login_sends_the_form_and_stores_the_user_data_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("stored");  // [user_id, role, brand_code, username]
        QTest::newRow("full reply")
            << R"({"status": "ok", "user_id": "12", "role": " admin ", "brand_code": "MVM"})"
            << R"([12, "admin", "mvm", "reza"])";
        QTest::newRow("no role key gives operator")
            << R"({"status": "ok", "user_id": 3, "brand_code": "fonix"})"
            << R"([3, "operator", "fonix", "reza"])";
        QTest::newRow("no brand code stays null") << R"({"status": "success", "user_id": 3})"
                                                  << R"([3, "operator", null, "reza"])";
        QTest::newRow("refused keeps nothing")
            << R"({"status": "error", "message": "رمز اشتباه", "user_id": 4})"
            << R"([null, null, null, null])";
    }
    void login_sends_the_form_and_stores_the_user_data() {
        QFETCH(QString, reply);
        QFETCH(QString, stored);
        server->set_reply("/api/login.php", CannedReply::json(reply.toStdString()));
        api::ApiResult r = api::login(QStringLiteral("reza"), QStringLiteral("p@ss word"));
        QCOMPARE(r, J(reply));  // handed back unchanged
        auto req = server->last_request();
        QCOMPARE(qs(req.method), QStringLiteral("POST"));
        QCOMPARE(qs(req.path), QStringLiteral("/api/login.php"));
        QCOMPARE(qs(req.body), QStringLiteral("username=reza&password=p%40ss+word"));
        api::CurrentUser u = api::get_current_user();
        QCOMPARE(Json::array({u.user_id, u.role, u.brand_code, u.username}), J(stored));
    }

    void second_login_keeps_what_its_reply_lacks() {
        server->set_reply(
            "/api/login.php",
            CannedReply::json(R"({"status": "ok", "user_id": 1, "role": "admin", "brand_code": "mvm"})"));
        api::login(QStringLiteral("a"), QStringLiteral("b"));
        server->set_reply("/api/login.php", CannedReply::json(R"({"status": "ok", "user_id": 2})"));
        api::login(QStringLiteral("c"), QStringLiteral("d"));
        api::CurrentUser u = api::get_current_user();
        QCOMPARE(Json::array({u.user_id, u.role, u.brand_code, u.username}),
                 J(R"([2, "operator", "mvm", "c"])"));
    }

    // The backend's session token rides on every later request, only when the log-in gave one.
    void bearer_header_only_after_a_login_that_gave_a_token_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("header");  // empty: no Authorization header at all
        QTest::newRow("token") << R"({"status": "ok", "user_id": 1, "token": "t0k.en-1"})"
                               << "Bearer t0k.en-1";
        QTest::newRow("no token") << R"({"status": "ok", "user_id": 1})" << QString();
        QTest::newRow("empty token") << R"({"status": "ok", "user_id": 1, "token": ""})" << QString();
        QTest::newRow("null token") << R"({"status": "ok", "user_id": 1, "token": null})" << QString();
        QTest::newRow("refused log-in with token") << R"({"status": "error", "token": "nope"})" << QString();
    }
    void bearer_header_only_after_a_login_that_gave_a_token() {
        QFETCH(QString, reply);
        QFETCH(QString, header);
        server->set_reply("/api/login.php", CannedReply::json(reply.toStdString()));
        server->set_reply("/api/any.php", CannedReply::json(R"({"status": "success"})"));

        const QString any = server->base_url("/api") + QStringLiteral("/any.php");
        api::post_json(any);  // before the log-in: never a header
        QVERIFY(!server->last_request().has_header("Authorization"));

        api::login(QStringLiteral("u"), QStringLiteral("p"));
        QVERIFY(!server->last_request().has_header("Authorization"));

        api::post_json(any, {{"a", 1}});
        api::post_form(any, {{"a", 1}});
        api::get_json(any, {{"a", 1}});
        auto after = server->requests_to("/api/any.php");
        QCOMPARE(after.size(), size_t(4));
        for (size_t i = 1; i < after.size(); ++i) {
            QCOMPARE(after[i].has_header("Authorization"), !header.isEmpty());
            QCOMPARE(qs(after[i].header("Authorization")), header);
        }
    }

    void debug_dump_prints_four_fields_never_the_token() {
        server->set_reply(
            "/api/login.php",
            CannedReply::json(R"({"status": "ok", "user_id": 12, "role": "admin", "token": "s3cr3t"})"));
        api::login(QStringLiteral("reza"), QStringLiteral("pw"));
        testing_support::OutputCapture capture;
        api::CurrentUser u = api::debug_current_user();
        const QString out = qs(capture.finish());
        QCOMPARE(out, QStringLiteral("========== CURRENT USER ==========\n"
                                     "user_id: 12\n"
                                     "username: reza\n"
                                     "role: admin\n"
                                     "brand_code: None\n"
                                     "==================================\n"));
        QVERIFY(!out.contains(QStringLiteral("s3cr3t")));
        QCOMPARE(u.user_id, Json(12));
        QCOMPARE(QStringLiteral("========== CURRENT USER ==========").size(), 34);
    }
};

QTEST_GUILESS_MAIN(TestUserContext)
#include "test_user_context.moc"
