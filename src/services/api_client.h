#pragma once
// The dealership backend: transport, reply rules and the logged-in user's context.
// Every call is synchronous: the calling thread waits (in a local event loop that takes no
// user input) for the reply or the time-out. Network and decoding problems never reach the
// caller as errors; they arrive as records with "status" "error".

#include <QString>

#include "core/json.h"

namespace api {

// Default time-out in seconds, for establishing the connection and for waiting on the reply.
constexpr double TIMEOUT = 10.0;

// Base of every endpoint (the backend's URL ending in "/api"); see settings::api_url().
QString API_URL();
// API_URL() + "/" + file, e.g. endpoint("login.php").
QString endpoint(const QString& file);

// An ApiResult is the decoded JSON object of one reply, or a record made locally.
using ApiResult = Json;

ApiResult post_json(const QString& endpoint, const Json& payload = nullptr, double timeout = TIMEOUT);
ApiResult post_form(const QString& endpoint, const Json& data = nullptr, double timeout = TIMEOUT);
ApiResult get_json(const QString& endpoint, const Json& params = nullptr, double timeout = TIMEOUT);

// The body decoded as JSON whatever the HTTP status, or the "Invalid JSON response from
// server" record (and three console lines). A JSON body that is not an object is treated
// as an empty object: a failure without a message.
ApiResult safe_json(int http_status, const QByteArray& body);

// Success rule: the text form of "status", lower-cased, is "success" or "ok".
bool is_success(const ApiResult& result);
// Message rule: "پاسخ نامعتبر از سرور" for an empty result; else "message", else "error",
// else the default.
QString extract_message(const ApiResult& result,
                        const QString& default_message = QStringLiteral("خطای ناشناخته از سمت سرور"));

// The logged-in user, one record for the process. Each field is JSON null until set.
struct CurrentUser {
    Json user_id;     // an integer, or the value exactly as it came when it has no integer form
    Json role;        // text, trimmed
    Json brand_code;  // text, trimmed and lower-cased
    Json username;    // text, trimmed
};

void set_current_user(const Json& user_id = nullptr, const Json& role = nullptr, const Json& brand_code = nullptr,
                      const Json& username = nullptr);
CurrentUser get_current_user();
void clear_current_user();
Json get_current_user_id();
QString get_current_role(const QString& default_role = QStringLiteral("operator"));
// The stored brand code, or `default_code` (JSON null unless given) when none is stored.
Json get_current_brand_code(const Json& default_code = nullptr);
// Identity entries ("user_id", "role", "brand_code") merged with `extra`, null entries dropped.
Json build_auth_payload(const Json& extra = nullptr);
// Prints the record (not the session token) to standard output; returns a copy.
CurrentUser debug_current_user();

// Posts "username" and "password" as a form to login.php. On success by the success rule it
// stores the user context and keeps the reply's session "token" (when the backend sends
// one) for the Authorization header of every later backend request.
ApiResult login(const QString& username, const QString& password);

// The session token of the log-in, as "Bearer <token>" for the Authorization header; empty
// when the backend gave none. Never printed, logged or shown.
QByteArray authorization_header();
void set_session_token(const QString& token);

}  // namespace api
