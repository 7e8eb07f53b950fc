#pragma once
// The dealership backend: transport, reply rules and the logged-in user's context.
// Every call is synchronous: the calling thread waits (in a local event loop that takes no
// user input) for the reply or the time-out. Network and decoding problems never reach the
// caller as errors; they arrive as records with "status" "error".

#include <QString>
#include <functional>
#include <optional>
#include <vector>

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

// The Persian sentence a clerk reads before one of the transport's own English messages
// ("Connection timeout", "Connection error: ...", "Invalid JSON response from server"), which
// stay as they are for callers and logs; empty for any other text.
QString transport_failure_sentence(const QString& message);
// True when the exchange itself failed (no connection, a time-out, a reply that is no JSON):
// the backend said nothing, neither yes nor no.
bool out_of_reach(const ApiResult& reply);

// Called on the calling thread after every exchange that the backend answered, whatever it
// answered: the desk's send queue listens so that what waits is sent as soon as the backend is
// back. An empty function stops the calls.
void set_answer_listener(std::function<void()> listener);

// Success rule: the text form of "status", lower-cased, is "success" or "ok".
bool is_success(const ApiResult& result);
// Message rule: "پاسخ نامعتبر از سرور" for an empty result; else "message", else "error",
// else the default.
QString extract_message(const ApiResult& result,
                        const QString& default_message = QStringLiteral("خطای ناشناخته از سمت سرور"));
// The success text of an operation: the reply's "message" when the reply has that key,
// whatever its value (an empty or null one gives the empty text), else `fallback`.
QString message_or(const ApiResult& reply, const QString& fallback);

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

// The desk's own test of a log-in reply, stricter than the success rule: only the status
// "ok" (lower case) with a user id that is a whole number fitting an int admits the user.
// Refused: no user id, and the text to show ("message" of the reply, else "ورود ناموفق").
struct LoginCheck {
    std::optional<int> user_id;
    QString refusal;
};
LoginCheck check_login(const ApiResult& reply);

// The session token of the log-in, as "Bearer <token>" for the Authorization header; empty
// when the backend gave none. Never printed, logged or shown.
QByteArray authorization_header();
void set_session_token(const QString& token);

}  // namespace api

// ---- Receptions, statements and the robot account ----
//
// One operation per backend endpoint. Each builds its request from its arguments and the
// logged-in user's identity, sends it with one of the three request forms above and turns the
// reply into a small result. None throws because of the backend or the network; failures come
// back as those results (an empty list, no record, false). All are synchronous and keep no
// state, so they may be called from any thread (the portal robot and the history analyzer call
// them on their worker threads).
namespace api {

// A reception record (see services/reception_record.h), a statement ("id",
// "customer_statement", "expert_comment" and whatever else the backend adds) and the robot's
// portal account ("site_username", "site_password"): JSON objects, passed as they came.
using ReceptionRecord = Json;
using StatementRecord = Json;
using RobotAccount = Json;

// A list result: the records of a reply's "data"; empty on any failure (only the console
// line tells a failure from an empty answer).
using RecordList = std::vector<Json>;

// A pair result: the outcome and the text for the user.
struct Pair {
    bool success = false;
    QString message;
};

// A triple result: the outcome, the text for the user and a value (save_reception: the
// heram number under which the backend stored the reception, JSON null when it gave none).
struct Triple {
    bool success = false;
    QString message;
    Json value;
};

// The portal account for the robot: brand_code is the argument when not empty, else the
// current brand code; sent as the only query entry ("brand_code"), or nothing when both are
// empty. A success reply gives its "data"; a reply carrying "site_username" at the top level
// gives the reply itself, whatever its status. Otherwise (and when "data" is absent or not an
// object) nullopt. The returned account is always a JSON object. `reply`, when given, receives
// the reply as it came (to tell a backend out of reach from one that has no account).
std::optional<RobotAccount> get_robot_user(const QString& brand_code = QString(), ApiResult* reply = nullptr);

// Saves a new reception. `reception_data` is copied, never changed: "user_id" and
// "brand_code" are filled from the current user when missing or empty (null, 0, ""); "role" is
// never added; car_defects travels as its JSON text; "statements" is attached only when
// `statements_data` is a non-empty list. Null values are sent as JSON null.
// A `reception_data` that is not a JSON object gives (false, "داده پذیرش نامعتبر است", null)
// without a request. Success: (true, reply "message" when present else
// "پذیرش با موفقیت ثبت شد", reply "heram_number" or null); failure: (false, message rule with
// "خطا در ثبت پذیرش", null).
Triple save_reception(const ReceptionRecord& reception_data, const Json& statements_data = nullptr);

// Receptions of the user (GET get_receptions.php). The identity entries come from the
// arguments when not empty, else from the current user.
RecordList get_receptions(const Json& user_id = nullptr, const QString& role = QString(),
                          const QString& brand_code = QString());
// One page: identity, "limit", "offset", then "search" only when `search_query` is not empty.
RecordList get_receptions_paginated(int limit, int offset, const QString& search_query = QString(),
                                    const Json& user_id = nullptr, const QString& role = QString(),
                                    const QString& brand_code = QString());
// One page as above, for a caller that must tell a page that could not be loaded (no answer,
// a refusal) from an empty one: nothing then.
std::optional<RecordList> fetch_receptions_page(int limit, int offset,
                                                const QString& search_query = QString());
// The receptions not yet registered on the portal: identity, "only_pending": 1.
RecordList get_pending_receptions(const Json& user_id = nullptr, const QString& role = QString(),
                                  const QString& brand_code = QString());
// A list together with whether the backend gave one: the plain list calls answer an empty list
// both for "nothing" and for a failed call; a caller that must tell the two apart (a batch
// that would otherwise say "nothing pending" when the backend is down) reads `failed`.
struct ListReply {
    RecordList rows;
    bool failed = false;
    QString message;           // the backend's (or the transport's) message when failed
    bool unreachable = false;  // failed because the backend said nothing (see out_of_reach)
};
ListReply list_pending_receptions(const Json& user_id = nullptr, const QString& role = QString(),
                                  const QString& brand_code = QString());

// One reception by id: a reply without "status" and "error" is the record itself; a success
// whose "data" is an object gives "data"; anything else (a list in "data" included) nullopt.
// `reply`, when given, receives the reply as it came (to tell a refusal from a failed exchange).
std::optional<ReceptionRecord> get_reception_by_id(const Json& reception_id, ApiResult* reply = nullptr);

// Updates a reception from a copy of `record`: "id" set to `reception_id`, car_defects as its
// JSON text, "user_id", "role" and "brand_code" added from the current user only when the key
// is absent (a present key keeps its value, even null). A `record` that is not a JSON object
// gives (false, "داده ویرایش نامعتبر است") without a request.
Pair update_reception(const Json& reception_id, const ReceptionRecord& record);
Pair delete_reception(const Json& reception_id);

// Sets the mileage; a null `kilometer` sends no "car_kilometer" key at all (clears it).
bool update_kilometer(const Json& reception_id, const Json& kilometer);

// Tells the backend the portal registered the reception (or failed to); the reply as it came.
ApiResult mark_reception_success(const Json& reception_id, const QString& tracking_code);
// `uncertain`: the robot posted the final submit but could not read the portal's answer; the
// member "uncertain": true tells the backend (a backend that ignores it loses nothing).
ApiResult mark_reception_failed(const Json& reception_id, const QString& error_message,
                                bool uncertain = false);

// Statements of a reception (a POST with a JSON body); empty both when there are none and
// when the call failed. Whatever shows, sends or prints statements uses list_statements.
RecordList get_statements(const Json& reception_id);
// The same for a caller that must not show a failed load as "no statements".
ListReply list_statements(const Json& reception_id);
// A null text (std::nullopt) is left out of the request; an empty text is sent as "".
bool add_statement(const Json& reception_id, const std::optional<QString>& customer_statement,
                   const std::optional<QString>& expert_comment);
Pair update_statement(const Json& statement_id, const std::optional<QString>& customer_statement,
                      const std::optional<QString>& expert_comment);
Pair delete_statement(const Json& statement_id);

}  // namespace api
