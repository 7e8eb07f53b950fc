#include "endpoint.h"

#include <chrono>

namespace server {

int64_t now_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Reply json_reply(const Json& j, int status) {
    return Reply{status, j.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Reply error_reply(int status, const std::string& message) {
    Json j;
    j["status"] = "error";
    j["success"] = false;
    j["message"] = message;
    return json_reply(j, status);
}

Json success(const std::string& message) {
    Json j;
    j["status"] = "success";
    j["success"] = true;
    j["message"] = message;
    return j;
}

// The brand condition of a query on a table with a brand_code column: admins see all.
bool owns(const Session& s, const std::string& brand) { return s.admin() || s.brand == brand; }

// The owner of statements (a reception or a free customer) of the session's brand, or 404:
// another brand's record is "not found".
void require_owner(Ctx& c, StatementOwner owner, int64_t id) {
    auto st = c.tx.prepare(std::string("SELECT brand_code FROM ") + admin::statement_owner_table(owner) +
                           " WHERE id = ?1");
    st.bind(1, id);
    if (!st.step() || !owns(c.session, st.text(0)))
        throw ApiError(404, owner == StatementOwner::Reception ? MSG_NO_RECEPTION : MSG_NO_FREE_CUSTOMER);
}

void require_reception(Ctx& c, int64_t id) { require_owner(c, StatementOwner::Reception, id); }

void require_free_customer(Ctx& c, int64_t id) { require_owner(c, StatementOwner::FreeCustomer, id); }

Reply mark_portal_success(Ctx& c, const char* table, const char* id_key, void (*require)(Ctx&, int64_t)) {
    int64_t id = req_id(c.in, id_key);
    std::string code = req_text(c.in, "tracking_code");
    require(c, id);
    auto st =
        c.tx.prepare(std::string("UPDATE ") + table +
                     " SET portal_status = 'success', portal_uncertain = 0, tracking_code = ?2, "
                     "error_message = NULL, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime') "
                     "WHERE id = ?1");
    st.bind(1, id).bind(2, code).run();
    return json_reply(success("ثبت در سامانه با موفقیت ذخیره شد"));
}

Reply mark_portal_failure(Ctx& c, const char* table, const char* id_key, void (*require)(Ctx&, int64_t)) {
    int64_t id = req_id(c.in, id_key);
    auto message = opt_text(c.in, "error_message");
    const bool uncertain = c.in.value("uncertain", Json(false)) == Json(true);
    require(c, id);
    // A record already registered on the portal stays registered: a later failed retry must
    // not make it look pending again.
    auto st = c.tx.prepare(
        std::string("UPDATE ") + table +
        " SET portal_status = CASE WHEN portal_status = 'success' THEN 'success' ELSE 'failed' END, "
        "portal_uncertain = CASE WHEN portal_status = 'success' THEN 0 ELSE ?3 END, error_message = ?2, "
        "updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime') WHERE id = ?1");
    st.bind(1, id).bind(2, message).bind(3, uncertain ? 1 : 0).run();
    return json_reply(success("خطای ثبت در سامانه ذخیره شد"));
}

// A statement whose owner is of the session's brand, or 404.
void require_statement(Ctx& c, StatementOwner owner, int64_t id) {
    auto st = c.tx.prepare(std::string("SELECT o.brand_code FROM ") + admin::statement_table(owner) +
                           " s JOIN " + admin::statement_owner_table(owner) + " o ON o.id = s." +
                           admin::statement_owner_column(owner) + " WHERE s.id = ?1");
    st.bind(1, id);
    if (!st.step() || !owns(c.session, st.text(0))) throw ApiError(404, MSG_NO_STATEMENT);
}

// Writes the current row as a JSON object, keys from the column names.
void append_row(std::string& out, Stmt& st) {
    out.push_back('{');
    int n = st.columns();
    for (int i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        append_json_string(out, st.column_name(i));
        out.push_back(':');
        switch (st.type(i)) {
            case ColumnType::Null:
                out += "null";
                break;
            case ColumnType::Integer:
                out += std::to_string(st.integer(i));
                break;
            default:
                append_json_string(out, st.text(i));
                break;
        }
    }
    out.push_back('}');
}

Json row_object(Stmt& st) {
    Json j = Json::object();
    int n = st.columns();
    for (int i = 0; i < n; ++i) {
        switch (st.type(i)) {
            case ColumnType::Null:
                j[st.column_name(i)] = nullptr;
                break;
            case ColumnType::Integer:
                j[st.column_name(i)] = st.integer(i);
                break;
            default:
                j[st.column_name(i)] = st.text(i);
                break;
        }
    }
    return j;
}

// The rows of a query as the reply's "data" list, written straight from the columns.
Reply rows_reply(Stmt& st, size_t reserve) {
    Reply r;
    r.body.reserve(reserve);
    r.body = R"({"status":"success","data":[)";
    bool first = true;
    while (st.step()) {
        if (!first) r.body.push_back(',');
        first = false;
        append_row(r.body, st);
    }
    r.body += "]}";
    return r;
}

}  // namespace server
