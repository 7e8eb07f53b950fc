// Reception, statement and robot-account calls of the backend client (declared in
// services/api_client.h).

#include <cstdio>
#include <string>

#include "services/api_client.h"
#include "services/reception_record.h"

namespace api {

namespace {

const QString kUnknownServerError = QStringLiteral("خطای ناشناخته از سمت سرور");

// "❌ Error <operation>: <message>" on standard output, for the operations whose failures
// the desk never sees otherwise.
void print_error(const char* operation, const ApiResult& result) {
    const std::string line = std::string("❌ Error ") + operation + ": " +
                             extract_message(result, kUnknownServerError).toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Identity entries given by the caller, each only when not empty; the others come from the
// current user through build_auth_payload.
Json identity_overrides(const Json& user_id, const QString& role, const QString& brand_code) {
    Json extra = Json::object();
    if (!core::json_is_blank(user_id)) extra["user_id"] = user_id;
    if (!role.isEmpty()) extra["role"] = role.toStdString();
    if (!brand_code.isEmpty()) extra["brand_code"] = brand_code.toStdString();
    return extra;
}

Json one(const char* key, const Json& value) {
    Json o = Json::object();
    o[key] = value;
    return o;
}

Json optional_text(const std::optional<QString>& text) {
    if (!text) return nullptr;
    return text->toStdString();
}

// The reply's "data" as a list. A missing (or null) "data" is an empty answer; a "data" that
// is not a list cannot be a list of records and gives the empty list too.
// The reply is ours to take apart: the records are moved out rather than copied, which is
// most of the mapping cost of a page.
RecordList data_list(ApiResult&& reply) {
    RecordList out;
    auto it = reply.find("data");
    if (it == reply.end() || !it->is_array()) return out;
    out.reserve(it->size());
    for (Json& e : *it) out.push_back(std::move(e));
    return out;
}

std::optional<RecordList> checked_list_call(const char* operation, const Json& params) {
    ApiResult reply = get_json(endpoint(QStringLiteral("get_receptions.php")), params);
    if (is_success(reply)) return data_list(std::move(reply));
    print_error(operation, reply);
    return std::nullopt;
}

RecordList list_call(const char* operation, const Json& params) {
    return checked_list_call(operation, params).value_or(RecordList{});
}

Pair pair_result(const ApiResult& reply, const QString& success_text, const QString& failure_text) {
    if (is_success(reply)) return {true, message_or(reply, success_text)};
    return {false, extract_message(reply, failure_text)};
}

// The drawing and the signature travel as their JSON texts.
void serialise_defects(Json& record) {
    for (const char* key : {"car_defects", reception::CUSTOMER_SIGNATURE_KEY}) {
        auto it = record.find(key);
        if (it != record.end()) *it = reception::car_defects_for_wire(*it);
    }
}

}  // namespace

std::optional<RobotAccount> get_robot_user(const QString& brand_code, ApiResult* reply_out) {
    Json brand = brand_code.isEmpty() ? get_current_brand_code() : Json(brand_code.toStdString());
    Json params = Json::object();
    if (!core::json_is_empty(brand)) params["brand_code"] = brand;
    ApiResult reply = get_json(endpoint(QStringLiteral("get_robot_config.php")), params);
    if (reply_out) *reply_out = reply;
    if (is_success(reply)) {
        auto it = reply.find("data");
        // The account is read member by member; a "data" that is not an object holds none.
        if (it != reply.end() && it->is_object()) return *it;
        return std::nullopt;
    }
    if (reply.is_object() && !reply.empty() && reply.contains("site_username")) return reply;
    print_error("get_robot_user", reply);
    return std::nullopt;
}

Triple save_reception(const ReceptionRecord& reception_data, const Json& statements_data) {
    if (!reception_data.is_object()) return {false, QStringLiteral("داده پذیرش نامعتبر است"), nullptr};
    Json data = reception_data;
    if (!data.contains("user_id") || core::json_is_blank(data["user_id"]))
        data["user_id"] = get_current_user_id();
    if (!data.contains("brand_code") || core::json_is_blank(data["brand_code"]))
        data["brand_code"] = get_current_brand_code();
    serialise_defects(data);
    if (statements_data.is_array() && !statements_data.empty()) data["statements"] = statements_data;

    ApiResult reply = post_json(endpoint(QStringLiteral("save_reception.php")), data);
    if (is_success(reply)) {
        auto heram = reply.find("heram_number");
        return {true, message_or(reply, QStringLiteral("پذیرش با موفقیت ثبت شد")),
                heram == reply.end() ? Json() : *heram};
    }
    return {false, extract_message(reply, QStringLiteral("خطا در ثبت پذیرش")), nullptr};
}

RecordList get_receptions(const Json& user_id, const QString& role, const QString& brand_code) {
    return list_call("get_receptions", build_auth_payload(identity_overrides(user_id, role, brand_code)));
}

namespace {

Json page_params(int limit, int offset, const QString& search_query, const Json& user_id, const QString& role,
                 const QString& brand_code) {
    Json extra = identity_overrides(user_id, role, brand_code);
    extra["limit"] = limit;
    extra["offset"] = offset;
    if (!search_query.isEmpty()) extra["search"] = search_query.toStdString();
    return build_auth_payload(extra);
}

}  // namespace

RecordList get_receptions_paginated(int limit, int offset, const QString& search_query, const Json& user_id,
                                    const QString& role, const QString& brand_code) {
    return list_call("get_receptions_paginated",
                     page_params(limit, offset, search_query, user_id, role, brand_code));
}

std::optional<RecordList> fetch_receptions_page(int limit, int offset, const QString& search_query) {
    return checked_list_call("get_receptions_paginated",
                             page_params(limit, offset, search_query, nullptr, QString(), QString()));
}

RecordList get_pending_receptions(const Json& user_id, const QString& role, const QString& brand_code) {
    return list_pending_receptions(user_id, role, brand_code).rows;
}

ListReply list_pending_receptions(const Json& user_id, const QString& role, const QString& brand_code) {
    Json extra = identity_overrides(user_id, role, brand_code);
    extra["only_pending"] = 1;
    ApiResult reply = get_json(endpoint(QStringLiteral("get_receptions.php")), build_auth_payload(extra));
    if (is_success(reply)) return {data_list(std::move(reply)), false, QString(), false};
    print_error("get_pending_receptions", reply);
    return {{},
            true,
            extract_message(reply, QStringLiteral("دریافت فهرست پذیرش‌های ثبت‌نشده از سرور ناموفق "
                                                  "بود")),
            out_of_reach(reply)};
}

std::optional<ReceptionRecord> get_reception_by_id(const Json& reception_id, ApiResult* reply_out) {
    ApiResult reply = get_json(endpoint(QStringLiteral("get_reception_by_id.php")),
                               build_auth_payload(one("id", reception_id)));
    if (reply_out) *reply_out = reply;
    if (reply.is_object() && !reply.empty()) {
        auto status = reply.find("status");
        if ((status == reply.end() || status->is_null()) && !reply.contains("error")) return reply;
    }
    if (is_success(reply)) {
        auto it = reply.find("data");
        if (it != reply.end() && it->is_object()) return *it;
    }
    print_error("get_reception_by_id", reply);
    return std::nullopt;
}

Pair update_reception(const Json& reception_id, const ReceptionRecord& record) {
    if (!record.is_object()) return {false, QStringLiteral("داده ویرایش نامعتبر است")};
    Json data = record;
    data["id"] = reception_id;
    serialise_defects(data);
    if (!data.contains("user_id")) data["user_id"] = get_current_user_id();
    if (!data.contains("role")) data["role"] = get_current_role().toStdString();
    if (!data.contains("brand_code")) data["brand_code"] = get_current_brand_code();
    ApiResult reply = post_json(endpoint(QStringLiteral("update_reception.php")), data);
    return pair_result(reply, QStringLiteral("ویرایش با موفقیت انجام شد"),
                       QStringLiteral("خطا در ویرایش پذیرش"));
}

Pair delete_reception(const Json& reception_id) {
    ApiResult reply = post_json(endpoint(QStringLiteral("delete_reception.php")),
                                build_auth_payload(one("id", reception_id)));
    return pair_result(reply, QStringLiteral("پذیرش با موفقیت حذف شد"), QStringLiteral("خطا در حذف پذیرش"));
}

bool update_kilometer(const Json& reception_id, const Json& kilometer) {
    Json extra = Json::object();
    extra["id"] = reception_id;
    extra["car_kilometer"] = kilometer;
    ApiResult reply = post_json(endpoint(QStringLiteral("update_kilometer.php")), build_auth_payload(extra));
    if (is_success(reply)) return true;
    print_error("update_kilometer", reply);
    return false;
}

ApiResult mark_reception_success(const Json& reception_id, const QString& tracking_code) {
    Json extra = Json::object();
    extra["reception_id"] = reception_id;
    extra["tracking_code"] = tracking_code.toStdString();
    return post_json(endpoint(QStringLiteral("mark_reception_success.php")), build_auth_payload(extra));
}

ApiResult mark_reception_failed(const Json& reception_id, const QString& error_message, bool uncertain) {
    Json extra = Json::object();
    extra["reception_id"] = reception_id;
    extra["error_message"] = error_message.toStdString();
    if (uncertain) extra["uncertain"] = true;
    return post_json(endpoint(QStringLiteral("mark_reception_failed.php")), build_auth_payload(extra));
}

RecordList get_statements(const Json& reception_id) { return list_statements(reception_id).rows; }

ListReply list_statements(const Json& reception_id) {
    ApiResult reply = post_json(endpoint(QStringLiteral("get_statements.php")),
                                build_auth_payload(one("reception_id", reception_id)));
    if (is_success(reply)) return {data_list(std::move(reply)), false, QString(), false};
    print_error("get_statements", reply);
    return {{}, true, extract_message(reply, QStringLiteral("خطا در دریافت اظهارات")), out_of_reach(reply)};
}

bool add_statement(const Json& reception_id, const std::optional<QString>& customer_statement,
                   const std::optional<QString>& expert_comment) {
    Json extra = Json::object();
    extra["reception_id"] = reception_id;
    extra["customer_statement"] = optional_text(customer_statement);
    extra["expert_comment"] = optional_text(expert_comment);
    ApiResult reply = post_json(endpoint(QStringLiteral("add_statement.php")), build_auth_payload(extra));
    if (is_success(reply)) return true;
    print_error("add_statement", reply);
    return false;
}

Pair update_statement(const Json& statement_id, const std::optional<QString>& customer_statement,
                      const std::optional<QString>& expert_comment) {
    Json extra = Json::object();
    extra["id"] = statement_id;
    extra["customer_statement"] = optional_text(customer_statement);
    extra["expert_comment"] = optional_text(expert_comment);
    ApiResult reply = post_json(endpoint(QStringLiteral("update_statement.php")), build_auth_payload(extra));
    return pair_result(reply, QStringLiteral("اظهار با موفقیت ویرایش شد"),
                       QStringLiteral("خطا در ویرایش اظهار"));
}

Pair delete_statement(const Json& statement_id) {
    ApiResult reply = post_json(endpoint(QStringLiteral("delete_statement.php")),
                                build_auth_payload(one("id", statement_id)));
    return pair_result(reply, QStringLiteral("اظهار با موفقیت حذف شد"), QStringLiteral("خطا در حذف اظهار"));
}

}  // namespace api
