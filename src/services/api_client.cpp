#include "services/api_client.h"

#include <QReadWriteLock>
#include <QUrl>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <mutex>

#include "core/log.h"
#include "core/settings.h"
#include "services/http.h"

namespace api {

namespace {

QReadWriteLock g_lock;
CurrentUser g_user;
QString g_token;

// Console lines that belong together go out in one write: the transport and the dump run on
// worker threads too, and another thread's line must not land between them.
void print_lines(std::initializer_list<std::string> lines) {
    std::string block;
    for (const std::string& line : lines) {
        block += line;
        block += '\n';
    }
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
}

std::mutex answer_listener_mutex;
std::function<void()> answer_listener;

void tell_answered() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(answer_listener_mutex);
        listener = answer_listener;
    }
    if (listener) listener();
}

ApiResult local_record(const char* message) {
    ApiResult r = Json::object();
    r["status"] = "error";
    r["message"] = message;
    return r;
}

ApiResult exchange(const QUrl& url, const QByteArray& verb, const QByteArray& body, const char* content_type,
                   double timeout) {
    // On the thread's kept connection: each call is still its own exchange (no cookies, its
    // own time-out, its own record), only the connection is kept for the next one.
    QNetworkRequest request(url);
    if (content_type) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(content_type));
    const QByteArray auth = authorization_header();
    if (!auth.isEmpty()) request.setRawHeader("Authorization", auth);
    http::Outcome out = http::send(request, verb, body, timeout);
    // Failures go to the robot log too, naming the endpoint but never the query or the body
    // (they carry the identity and, for the log-in, the password).
    const auto log_failure = [&](const QString& message) {
        logging::error(QStringLiteral("[api] %1 %2: %3")
                           .arg(QString::fromLatin1(verb),
                                url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), message));
    };
    switch (out.kind) {
        case http::Outcome::Kind::Timeout:
            log_failure(QStringLiteral("Connection timeout"));
            return local_record("Connection timeout");
        case http::Outcome::Kind::Error: {
            ApiResult r = Json::object();
            r["status"] = "error";
            r["message"] = ("Connection error: " + out.error).toStdString();
            log_failure(QStringLiteral("Connection error: ") + out.error);
            return r;
        }
        case http::Outcome::Kind::Reply:
            tell_answered();
            break;
    }
    ApiResult result = safe_json(out.status, out.body);
    if (result.contains("raw_response"))
        log_failure(QStringLiteral("Invalid JSON response from server (HTTP %1)").arg(out.status));
    return result;
}

std::string trimmed_text(const Json& v) { return core::json_text(v).trimmed().toStdString(); }

// An integer (or a boolean) stays as it is; a fraction or a text with a whole-number form
// becomes that number by the one whole-number rule, which also refuses a fraction too large
// for an integer; anything else is kept exactly as it came.
Json normalise_user_id(const Json& v) {
    if (v.is_number_float() || v.is_string()) {
        if (auto n = core::json_to_int(v)) return *n;
    }
    return v;
}

}  // namespace

QString API_URL() { return settings::api_url(); }

void set_answer_listener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(answer_listener_mutex);
    answer_listener = std::move(listener);
}

QString endpoint(const QString& file) {
    QString base = API_URL();
    return base + QLatin1Char('/') + file;
}

ApiResult post_json(const QString& endpoint, const Json& payload, double timeout) {
    Json body = core::json_is_empty(payload) ? Json::object() : payload;
    return exchange(QUrl(endpoint), "POST", QByteArray::fromStdString(core::json_write(body)),
                    "application/json", timeout);
}

ApiResult post_form(const QString& endpoint, const Json& data, double timeout) {
    return exchange(QUrl(endpoint), "POST", http::form_encode(data), "application/x-www-form-urlencoded",
                    timeout);
}

ApiResult get_json(const QString& endpoint, const Json& params, double timeout) {
    return exchange(http::url_with_query(endpoint, params), "GET", QByteArray(), nullptr, timeout);
}

ApiResult safe_json(int http_status, const QByteArray& body) {
    auto parsed = core::json_parse(body.toStdString());
    if (parsed) {
        if (parsed->is_object()) return std::move(*parsed);
        return Json::object();
    }
    const std::string text = QString::fromUtf8(body).toStdString();
    print_lines({"❌ Invalid JSON from server", "Status Code: " + std::to_string(http_status),
                 "Response Text: " + text});
    ApiResult r = Json::object();
    r["status"] = "error";
    r["message"] = "Invalid JSON response from server";
    r["http_status"] = http_status;
    r["raw_response"] = text;
    return r;
}

void set_current_user(const Json& user_id, const Json& role, const Json& brand_code, const Json& username) {
    QWriteLocker lock(&g_lock);
    if (!user_id.is_null()) g_user.user_id = normalise_user_id(user_id);
    if (!role.is_null()) g_user.role = trimmed_text(role);
    if (!brand_code.is_null())
        g_user.brand_code = QString::fromStdString(trimmed_text(brand_code)).toLower().toStdString();
    if (!username.is_null()) g_user.username = trimmed_text(username);
}

CurrentUser get_current_user() {
    QReadLocker lock(&g_lock);
    return g_user;
}

void clear_current_user() {
    QWriteLocker lock(&g_lock);
    g_user = CurrentUser{};
    g_token.clear();
}

Json get_current_user_id() {
    QReadLocker lock(&g_lock);
    return g_user.user_id;
}

QString get_current_role(const QString& default_role) {
    QReadLocker lock(&g_lock);
    if (core::json_is_empty(g_user.role)) return default_role;
    return core::json_text(g_user.role);
}

Json get_current_brand_code(const Json& default_code) {
    QReadLocker lock(&g_lock);
    if (core::json_is_empty(g_user.brand_code)) return default_code;
    return g_user.brand_code;
}

Json build_auth_payload(const Json& extra) {
    Json payload = Json::object();
    payload["user_id"] = get_current_user_id();
    payload["role"] = get_current_role().toStdString();
    payload["brand_code"] = get_current_brand_code();
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it) payload[it.key()] = it.value();
    }
    Json out = Json::object();
    for (auto it = payload.begin(); it != payload.end(); ++it)
        if (!it.value().is_null()) out[it.key()] = it.value();
    return out;
}

CurrentUser debug_current_user() {
    CurrentUser u = get_current_user();
    auto shown = [](const Json& v) { return v.is_null() ? std::string("None") : core::json_text_utf8(v); };
    print_lines({"========== CURRENT USER ==========", "user_id: " + shown(u.user_id),
                 "username: " + shown(u.username), "role: " + shown(u.role),
                 "brand_code: " + shown(u.brand_code), std::string(34, '=')});
    return u;
}

ApiResult login(const QString& username, const QString& password) {
    Json form = Json::object();
    form["username"] = username.toStdString();
    form["password"] = password.toStdString();
    ApiResult reply = post_form(endpoint(QStringLiteral("login.php")), form);
    if (is_success(reply)) {
        Json role = reply.contains("role") ? reply["role"] : Json("operator");
        Json brand = reply.contains("brand_code") ? reply["brand_code"] : Json();
        Json uid = reply.contains("user_id") ? reply["user_id"] : Json();
        set_current_user(uid, role, brand, username.toStdString());
        auto tok = reply.find("token");
        if (tok != reply.end() && tok->is_string() && !tok->get_ref<const std::string&>().empty())
            set_session_token(QString::fromStdString(tok->get<std::string>()));
    }
    return reply;
}

QByteArray authorization_header() {
    QReadLocker lock(&g_lock);
    if (g_token.isEmpty()) return {};
    return "Bearer " + g_token.toUtf8();
}

void set_session_token(const QString& token) {
    QWriteLocker lock(&g_lock);
    g_token = token;
}

}  // namespace api
