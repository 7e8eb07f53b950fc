// Free-customer files: list, read, create, edit, mileage, delete, and their statements.
#include "endpoint.h"

namespace server {

namespace {

// The columns a file is read back with.
const std::string FREE_CUSTOMER_COLUMNS =
    std::string("SELECT id, brand_code, data, created_at, updated_at, ") + PORTAL_STATUS_COLUMN +
    ", tracking_code, error_message FROM free_customers";

Json free_customer_record(Stmt& st) {
    // Columns: FREE_CUSTOMER_COLUMNS.
    Json rec = Json::object();
    rec["id"] = st.integer(0);
    Json data = Json::parse(st.text(2), nullptr, false);
    if (data.is_object())
        for (auto it = data.begin(); it != data.end(); ++it)
            if (!admin::server_kept(it.key())) rec[it.key()] = it.value();
    rec["brand_code"] = st.text(1);
    rec["created_at"] = st.text(3);
    rec["updated_at"] = st.text(4);
    // The portal outcome is the server's own, whatever the file's data says.
    rec["portal_status"] = st.text(5);
    rec["tracking_code"] = st.is_null(6) ? Json(nullptr) : Json(st.text(6));
    rec["error_message"] = st.is_null(7) ? Json(nullptr) : Json(st.text(7));
    return rec;
}

Reply free_customer_list(Ctx& c) {
    bool all = c.session.admin();
    std::string sql = FREE_CUSTOMER_COLUMNS;
    if (!all) sql += " WHERE brand_code = ?1";
    sql += " ORDER BY id DESC";
    auto st = c.tx.prepare(sql);
    if (!all) st.bind(1, c.session.brand);
    // Written record by record into the reply: a list costs its reply's size, not a copy of
    // every file as JSON values besides.
    Reply r;
    r.body = R"({"status":"success","data":[)";
    bool first = true;
    while (st.step()) {
        if (!first) r.body.push_back(',');
        first = false;
        r.body += free_customer_record(st).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    r.body += "]}";
    return r;
}

Reply free_customer_get(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    auto st = c.tx.prepare(FREE_CUSTOMER_COLUMNS + " WHERE id = ?1");
    st.bind(1, id);
    if (!st.step() || !owns(c.session, st.text(1))) throw ApiError(404, MSG_NO_FREE_CUSTOMER);
    Json r;
    r["status"] = "success";
    r["data"] = free_customer_record(st);
    return json_reply(r);
}

Json load_free_customer_data(Ctx& c, int64_t id) {
    auto st = c.tx.prepare("SELECT brand_code, data FROM free_customers WHERE id = ?1");
    st.bind(1, id);
    if (!st.step() || !owns(c.session, st.text(0))) throw ApiError(404, MSG_NO_FREE_CUSTOMER);
    Json data = Json::parse(st.text(1), nullptr, false);
    return data.is_object() ? data : Json::object();
}

void store_free_customer_data(Ctx& c, int64_t id, Json data) {
    // A file stored before identity members were kept out of the data loses them here.
    std::vector<std::string> kept;
    for (auto it = data.begin(); it != data.end(); ++it)
        if (admin::server_kept(it.key())) kept.push_back(it.key());
    for (const std::string& key : kept) data.erase(key);
    auto st = c.tx.prepare(
        "UPDATE free_customers SET data = ?2, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime') "
        "WHERE id = ?1");
    st.bind(1, id).bind(2, admin::free_customer_text(data)).run();
}

Reply free_customer_update(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    Json data = load_free_customer_data(c, id);
    // The edit form sends the whole file or a part of it; what it sends replaces, the rest stays.
    Json changes = admin::clean_free_customer_members(c.in);
    admin::merge_free_customer_changes(data, changes);
    store_free_customer_data(c, id, data);
    return json_reply(success("تغییرات با موفقیت ذخیره شد."));
}

// A new file started at the desk: the members the edit form sends, under the session's brand.
Reply free_customer_create(Ctx& c) {
    Json data = Json::object();
    admin::merge_free_customer_changes(data, admin::clean_free_customer_members(c.in));
    auto st = c.tx.prepare("INSERT INTO free_customers (brand_code, data) VALUES (?1, ?2) RETURNING id");
    st.bind(1, c.session.brand).bind(2, data.dump(-1, ' ', false, Json::error_handler_t::replace));
    Json r = success("مشتری آزاد با موفقیت ثبت شد.");
    r["id"] = st.insert_id();
    return json_reply(r);
}

Reply free_customer_update_kilometer(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    auto km = opt_int(c.in, "car_kilometer", 0, INT64_MAX);
    Json data = load_free_customer_data(c, id);
    data["car_kilometer"] = km ? Json(*km) : Json(nullptr);
    // An older file may carry its mileage under the other name; keep both telling the same.
    if (data.contains("kilometer")) data["kilometer"] = data["car_kilometer"];
    store_free_customer_data(c, id, data);
    return json_reply(success("کیلومتر با موفقیت ثبت شد."));
}

// The portal registration's outcome of a file, as mark_reception_success/failed keep it for a
// reception.
Reply free_customer_mark_success(Ctx& c) {
    return mark_portal_success(c, "free_customers", "free_customer_id", require_free_customer);
}

Reply free_customer_mark_failed(Ctx& c) {
    return mark_portal_failure(c, "free_customers", "free_customer_id", require_free_customer);
}

Reply free_customer_delete(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    require_free_customer(c, id);
    auto st = c.tx.prepare("DELETE FROM free_customers WHERE id = ?1");
    st.bind(1, id).run();
    return json_reply(success("مشتری آزاد با موفقیت حذف شد."));
}

Reply free_customer_get_statements(Ctx& c) {
    int64_t id = req_id(c.in, "free_customer_id");
    require_free_customer(c, id);
    return statements_of(c, StatementOwner::FreeCustomer, id);
}

Reply free_customer_add_statement(Ctx& c) {
    int64_t id =
        given(c.in, "free_customer_id") ? req_id(c.in, "free_customer_id") : req_id(c.in, "customer_id");
    require_free_customer(c, id);
    return add_statement_to(c, StatementOwner::FreeCustomer, id, "اظهار با موفقیت ثبت شد.");
}

// The client names the statement under both "statement_id" and "id".
int64_t free_statement_id(Ctx& c) {
    int64_t id = given(c.in, "statement_id") ? req_id(c.in, "statement_id") : req_id(c.in, "id");
    require_statement(c, StatementOwner::FreeCustomer, id);
    return id;
}

Reply free_customer_update_statement(Ctx& c) {
    int64_t id = free_statement_id(c);
    write_statement_texts(c, StatementOwner::FreeCustomer, id, edited_texts(c.in));
    return json_reply(success("اظهار با موفقیت ویرایش شد."));
}

Reply free_customer_delete_statement(Ctx& c) {
    int64_t id = free_statement_id(c);
    delete_statement_row(c, StatementOwner::FreeCustomer, id);
    return json_reply(success("اظهار با موفقیت حذف شد."));
}

}  // namespace

void add_free_customer_endpoints(EndpointTable& t) {
    t.insert({
        {"free_customer_list.php", {false, Form::Query, false, free_customer_list}},
        {"free_customer_get.php", {false, Form::Query, false, free_customer_get}},
        {"free_customer_get_by_id.php", {false, Form::Query, false, free_customer_get}},
        {"free_customer_update.php", {true, Form::Json, true, free_customer_update}},
        {"free_customer_create.php", {true, Form::Json, true, free_customer_create}},
        {"free_customer_get_statements.php", {true, Form::Json, false, free_customer_get_statements}},
        {"free_customer_add_statement.php", {true, Form::Json, true, free_customer_add_statement}},
        {"free_customer_delete_statement.php", {true, Form::Json, true, free_customer_delete_statement}},
        {"free_customer_update_statement.php", {true, Form::Json, true, free_customer_update_statement}},
        {"free_customer_update_kilometer.php", {true, Form::Json, true, free_customer_update_kilometer}},
        {"free_customer_delete.php", {true, Form::Json, true, free_customer_delete}},
        {"free_customer_mark_success.php", {true, Form::Json, true, free_customer_mark_success}},
        {"free_customer_mark_failed.php", {true, Form::Json, true, free_customer_mark_failed}},
    });
}

}  // namespace server
