// Statements: a reception's customer statements with the expert's comments, and the rules
// both statement owners (receptions and free customers) share.
#include "endpoint.h"

namespace server {

Reply statements_of(Ctx& c, StatementOwner owner, int64_t owner_id) {
    const std::string column = admin::statement_owner_column(owner);
    auto st = c.tx.prepare("SELECT id, " + column + ", customer_statement, expert_comment, created_at FROM " +
                           admin::statement_table(owner) + " WHERE " + column + " = ?1 ORDER BY id LIMIT " +
                           std::to_string(admin::MAX_STATEMENTS));
    st.bind(1, owner_id);
    return rows_reply(st);
}

Reply add_statement_to(Ctx& c, StatementOwner owner, int64_t owner_id, const char* message) {
    Json s = Json::object();
    s["customer_statement"] = c.in.value("customer_statement", Json(nullptr));
    s["expert_comment"] = c.in.value("expert_comment", Json(nullptr));
    admin::check_statement_count(c.tx, owner, owner_id, 1);
    Json r = success(message);
    r["id"] = admin::insert_statement(c.tx, owner, owner_id, s, c.session.user_id);
    return json_reply(r);
}

StatementTexts edited_texts(const Json& in) {
    return {opt_text(in, "customer_statement"), opt_text(in, "expert_comment")};
}

void write_statement_texts(Ctx& c, StatementOwner owner, int64_t id, const StatementTexts& t) {
    auto st =
        c.tx.prepare(std::string("UPDATE ") + admin::statement_table(owner) +
                     " SET customer_statement = CASE WHEN ?2 <> 0 THEN ?3 ELSE customer_statement END, "
                     "expert_comment = CASE WHEN ?4 <> 0 THEN ?5 ELSE expert_comment END WHERE id = ?1");
    st.bind(1, id)
        .bind(2, t.text ? 1 : 0)
        .bind(3, t.text)
        .bind(4, t.comment ? 1 : 0)
        .bind(5, t.comment)
        .run();
}

void delete_statement_row(Ctx& c, StatementOwner owner, int64_t id) {
    auto st = c.tx.prepare(std::string("DELETE FROM ") + admin::statement_table(owner) + " WHERE id = ?1");
    st.bind(1, id).run();
}

namespace {

Reply get_statements(Ctx& c) {
    int64_t id = req_id(c.in, "reception_id");
    require_reception(c, id);
    return statements_of(c, StatementOwner::Reception, id);
}

Reply add_statement(Ctx& c) {
    int64_t id = req_id(c.in, "reception_id");
    (void)edited_texts(c.in);  // texts of the wrong kind are refused before the id is looked up
    require_reception(c, id);
    return add_statement_to(c, StatementOwner::Reception, id, "اظهار با موفقیت ثبت شد");
}

Reply update_statement(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    StatementTexts texts = edited_texts(c.in);
    require_statement(c, StatementOwner::Reception, id);
    write_statement_texts(c, StatementOwner::Reception, id, texts);
    return json_reply(success("اظهار با موفقیت ویرایش شد"));
}

Reply delete_statement(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    require_statement(c, StatementOwner::Reception, id);
    delete_statement_row(c, StatementOwner::Reception, id);
    return json_reply(success("اظهار با موفقیت حذف شد"));
}

}  // namespace

void add_statement_endpoints(EndpointTable& t) {
    t.insert({
        {"get_statements.php", {true, Form::Json, false, get_statements}},
        {"add_statement.php", {true, Form::Json, true, add_statement}},
        {"update_statement.php", {true, Form::Json, true, update_statement}},
        {"delete_statement.php", {true, Form::Json, true, delete_statement}},
    });
}

}  // namespace server
