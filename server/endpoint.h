#pragma once
// What every endpoint family of the backend shares: the session a request runs under, its
// context, the reply, the ownership checks, and the table the families fill. Each family
// (receptions.cpp, statements.cpp, robot_account.cpp, free_customers.cpp; the log-in in
// sessions.cpp) adds its endpoint files to the table; backend.cpp routes to them.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "admin.h"
#include "backend.h"
#include "storage.h"
#include "values.h"

namespace server {

inline const char* const MSG_UNAUTHORIZED =
    "نشست شما معتبر نیست یا به پایان رسیده است؛ لطفاً دوباره وارد شوید.";
inline const char* const MSG_INTERNAL = "خطای داخلی سرور؛ لطفاً دوباره تلاش کنید.";
inline const char* const MSG_BUSY = "سرور مشغول است؛ لطفاً چند لحظه بعد دوباره تلاش کنید.";
// clang-format off
inline const char* const MSG_SLOWED = "به دلیل تلاش‌های ناموفق پیاپی، لطفاً کمی بعد دوباره تلاش کنید.";
// clang-format on
inline const char* const MSG_NO_RECEPTION = "پذیرش یافت نشد.";
inline const char* const MSG_NO_STATEMENT = "اظهار یافت نشد.";
inline const char* const MSG_NO_FREE_CUSTOMER = "مشتری آزاد یافت نشد.";

int64_t now_milliseconds();
int64_t now_seconds();

struct Session {
    int64_t user_id = 0;
    std::string role;
    std::string brand;
    std::string username;
    bool admin() const { return role == "admin"; }
};

struct Reply {
    int status = 200;
    std::string body;
};

Reply json_reply(const Json& j, int status = 200);
Reply error_reply(int status, const std::string& message);
// {"status": "success", "success": true, "message": message}
Json success(const std::string& message);

struct Ctx {
    Transaction& tx;
    const Session& session;
    const Json& in;
    const ServerOptions& options;
    const std::string& secret_key;
};

using HandlerFn = std::function<Reply(Ctx&)>;

enum class Form { Query, Json };

struct Endpoint {
    bool post;
    Form form;
    bool write;
    HandlerFn fn;
};

// Endpoint file name ("save_reception.php") to its endpoint.
using EndpointTable = std::unordered_map<std::string, Endpoint>;

void add_reception_endpoints(EndpointTable& table);
void add_statement_endpoints(EndpointTable& table);
void add_robot_account_endpoints(EndpointTable& table);
void add_free_customer_endpoints(EndpointTable& table);

// The brand condition of a record with a brand_code: admins see all.
bool owns(const Session& s, const std::string& brand);

using admin::StatementOwner;

// The owner of statements (a reception or a free customer) of the session's brand, or 404:
// another brand's record is "not found".
void require_owner(Ctx& c, StatementOwner owner, int64_t id);
void require_reception(Ctx& c, int64_t id);
void require_free_customer(Ctx& c, int64_t id);

// The robot's portal outcome on a record of `table` ("receptions" or "free_customers", the
// server's own names, never the request's) whose id the body carries under `id_key`, after
// `require` checked the caller may change it: a success with its "tracking_code", or a failure
// with its "error_message", uncertain ("uncertain": true) when the final submit was posted but
// its answer not read. A registered record stays registered when a later retry fails.
Reply mark_portal_success(Ctx& c, const char* table, const char* id_key, void (*require)(Ctx&, int64_t));
Reply mark_portal_failure(Ctx& c, const char* table, const char* id_key, void (*require)(Ctx&, int64_t));
// The column list entry that reads an uncertain failure as "uncertain".
inline constexpr const char* PORTAL_STATUS_COLUMN =
    "CASE WHEN portal_status = 'failed' AND portal_uncertain = 1 THEN 'uncertain' ELSE portal_status END AS "
    "portal_status";
// A statement whose owner is of the session's brand, or 404.
void require_statement(Ctx& c, StatementOwner owner, int64_t id);

// Writes the current row as a JSON object, keys from the column names.
void append_row(std::string& out, Stmt& st);
Json row_object(Stmt& st);
// The rows of a query as the reply's "data" list, written straight from the columns.
Reply rows_reply(Stmt& st, size_t reserve = 0);

// ---- Receptions (receptions.cpp) ----

Reply save_reception(Ctx& c);

// ---- Statements of a reception or a free customer (statements.cpp) ----

Reply statements_of(Ctx& c, StatementOwner owner, int64_t owner_id);
Reply add_statement_to(Ctx& c, StatementOwner owner, int64_t owner_id, const char* message);

// The texts of a statement edit. The client leaves out a text it has no value for; an absent
// text stays as it was.
struct StatementTexts {
    std::optional<std::string> text, comment;
};
StatementTexts edited_texts(const Json& in);
void write_statement_texts(Ctx& c, StatementOwner owner, int64_t id, const StatementTexts& t);
void delete_statement_row(Ctx& c, StatementOwner owner, int64_t id);

}  // namespace server
