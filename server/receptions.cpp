// Receptions: save, edit, list, read, delete, mileage, and the portal outcome of each.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "endpoint.h"

namespace server {

namespace {

// ---- Reception columns ----

enum class Kind { Int, Text, Light, Defects };
// How an edit treats a member: Replace writes what came (null included); KeepOnNull leaves
// the stored value when the edit carries null; Required refuses null or blank text.
enum class OnEdit { Replace, KeepOnNull, Required };
struct Field {
    const char* name;
    Kind kind;
    int64_t min = INT64_MIN;
    int64_t max = INT64_MAX;
    OnEdit on_edit = OnEdit::Replace;
};

const Field RECEPTION_FIELDS[] = {
    // A reception keeps its heram number: an edit with an empty field does not take it away.
    {"heram_number", Kind::Int, 0, 999999999, OnEdit::KeepOnNull},
    {"vin", Kind::Text, INT64_MIN, INT64_MAX, OnEdit::Required},
    {"customer_name", Kind::Text, INT64_MIN, INT64_MAX, OnEdit::Required},
    {"mobile", Kind::Text},
    {"fuel_level", Kind::Int, 0, 100},
    {"wheel_condition", Kind::Int, 0, 100},
    {"service_type", Kind::Text},
    {"car_type", Kind::Text},
    {"delivery_date", Kind::Text},
    {"delivery_time", Kind::Text},
    {"estimated_price", Kind::Int, 0, INT64_MAX},
    {"appointment_type", Kind::Text},
    {"repair_type", Kind::Text},
    {"gender", Kind::Text},
    {"education", Kind::Text},
    {"age_range", Kind::Text},
    {"description", Kind::Text},
    // The edit form always sends the mileage as null; the mileage has its own call.
    {"car_kilometer", Kind::Int, 0, INT64_MAX, OnEdit::KeepOnNull},
    {"car_defects", Kind::Defects},
    {"belt", Kind::Light},
    {"airbag", Kind::Light},
    {"service", Kind::Light},
    {"handbrake", Kind::Light},
    {"abs", Kind::Light},
    {"tpms", Kind::Light},
    {"brake_pad", Kind::Light},
    {"battery", Kind::Light},
    {"engine_oil", Kind::Light},
    {"check_engine", Kind::Light},
    {"temperature", Kind::Light},
    {"gearbox", Kind::Light},
    // The customer's signature captured at the desk: strokes like the drawing, capped alike.
    {"customer_signature", Kind::Defects},
};
constexpr int FIELD_COUNT = static_cast<int>(sizeof(RECEPTION_FIELDS) / sizeof(RECEPTION_FIELDS[0]));
constexpr int HERAM_FIELD = 0;

// The columns a reception is read back with: the record's keys, then what the server keeps.
std::string reception_columns() {
    std::string cols = "id";
    for (const Field& f : RECEPTION_FIELDS) cols += std::string(", ") + f.name;
    // An uncertain failure reads as its own word.
    cols += std::string(", user_id, brand_code, ") + PORTAL_STATUS_COLUMN +
            ", tracking_code, error_message, created_at, updated_at";
    return cols;
}

const std::string& select_reception_sql() {
    static const std::string sql = "SELECT " + reception_columns() + " FROM receptions";
    return sql;
}

// One value of a reception member, checked; nullopt-like null Json when not given.
Json field_value(const Json& in, const Field& f) {
    switch (f.kind) {
        case Kind::Int: {
            auto v = opt_int(in, f.name, f.min, f.max);
            return v ? Json(*v) : Json(nullptr);
        }
        case Kind::Text: {
            auto v = opt_text(in, f.name);
            return v ? Json(*v) : Json(nullptr);
        }
        case Kind::Light: {
            auto it = in.find(f.name);
            if (it == in.end() || it->is_null()) return 0;
            if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
            auto v = opt_int(in, f.name, 0, 1);
            return v ? *v : 0;
        }
        case Kind::Defects: {
            auto it = in.find(f.name);
            if (it == in.end() || it->is_null()) return "[]";
            std::string text;
            if (it->is_string())
                text = it->get<std::string>();
            else if (it->is_array() || it->is_object())
                text = it->dump();
            else
                throw ApiError(400, std::string("مقدار «") + f.name + "» نامعتبر است.");
            check_text_size(f.name, text, MAX_DRAWING_BYTES);
            return text;
        }
    }
    return nullptr;
}

void bind_json(Stmt& st, int index, const Json& v) {
    if (v.is_null())
        st.bind(index, nullptr);
    else if (v.is_number_integer())
        st.bind(index, v.get<int64_t>());
    else
        st.bind(index, v.get_ref<const std::string&>());
}

std::string like_pattern(const std::string& text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('%');
    return out;
}

// A brand's heram numbers are given out one save at a time, by every instance on the database
// (and so are the desks' keys of new receptions): until the transaction ends, other saves of
// the brand wait here.
void hold_heram_numbers(Ctx& c, const std::string& brand) { c.tx.hold("heram", brand); }

// The number after the brand's highest, 100 for the first. Past the largest number the form
// takes (someone typed a very high one by hand), the lowest free number from 100 up: a number
// out of range would make the reception impossible to edit.
int64_t next_heram_number(Ctx& c, const std::string& brand) {
    const int64_t top = RECEPTION_FIELDS[HERAM_FIELD].max;
    auto st =
        c.tx.prepare("SELECT COALESCE(MAX(heram_number) + 1, 100) FROM receptions WHERE brand_code = ?1");
    st.bind(1, brand);
    st.step();
    const int64_t next = std::max<int64_t>(100, st.integer(0));
    if (next <= top) return next;
    auto gap = c.tx.prepare(
        "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM receptions WHERE brand_code = ?1 AND heram_number = 100) "
        "THEN 100 ELSE (SELECT MIN(a.heram_number) + 1 FROM receptions a WHERE a.brand_code = ?1 "
        "AND a.heram_number >= 100 AND a.heram_number < ?2 AND NOT EXISTS (SELECT 1 FROM receptions b "
        "WHERE b.brand_code = ?1 AND b.heram_number = a.heram_number + 1)) END");
    gap.bind(1, brand).bind(2, top);
    if (!gap.step() || gap.is_null(0)) throw ApiError(409, "شماره هرم آزادی برای این برند باقی نمانده است.");
    return gap.integer(0);
}

// A heram number typed by hand must not be one another reception of the brand already has.
void require_free_heram(Ctx& c, const std::string& brand, int64_t heram, int64_t own_id) {
    auto st = c.tx.prepare(
        "SELECT 1 FROM receptions WHERE brand_code = ?1 AND heram_number = ?2 AND id <> ?3 LIMIT 1");
    st.bind(1, brand).bind(2, heram).bind(3, own_id);
    if (st.step()) throw ApiError(409, "شماره هرم تکراری است");
}

// An edit that keeps the number is fine even where an older duplicate exists; a changed one
// must be free.
void require_free_heram_on_edit(Ctx& c, int64_t id, int64_t heram) {
    auto st = c.tx.prepare("SELECT brand_code, heram_number FROM receptions WHERE id = ?1");
    st.bind(1, id);
    if (!st.step() || (!st.is_null(1) && st.integer(1) == heram)) return;
    const std::string brand = st.text(0);
    hold_heram_numbers(c, brand);
    require_free_heram(c, brand, heram, id);
}

}  // namespace

Reply save_reception(Ctx& c) {
    // A list of statements over the cap is refused before anything else is looked at.
    if (given(c.in, "statements") && c.in["statements"].is_array())
        admin::check_statement_count(c.tx, StatementOwner::Reception, 0, c.in["statements"].size());
    // A desk's key for the car, made when its form opened: a key already stored in this brand
    // means this car is stored already (an earlier reply was lost), and gets that reception.
    hold_heram_numbers(c, c.session.brand);
    std::optional<std::string> client_key;
    if (given(c.in, "client_key")) {
        const Json& k = c.in["client_key"];
        if (!k.is_string() || k.get<std::string>().empty() || k.get<std::string>().size() > 64)
            throw ApiError(400, "مقدار «client_key» نامعتبر است.");
        client_key = k.get<std::string>();
        auto st =
            c.tx.prepare("SELECT id, heram_number FROM receptions WHERE brand_code = ?1 AND client_key = ?2");
        st.bind(1, c.session.brand).bind(2, *client_key);
        if (st.step()) {
            Json r = success("پذیرش با موفقیت ثبت شد");
            r["id"] = st.integer(0);
            r["heram_number"] = st.is_null(1) ? Json() : Json(st.integer(1));
            r["already_stored"] = true;
            return json_reply(r);
        }
    }
    Json values[FIELD_COUNT];
    for (int i = 0; i < FIELD_COUNT; ++i) values[i] = field_value(c.in, RECEPTION_FIELDS[i]);
    for (int i = 0; i < FIELD_COUNT; ++i)
        if (RECEPTION_FIELDS[i].on_edit == OnEdit::Required &&
            (values[i].is_null() || trim(values[i].get<std::string>()).empty()))
            throw ApiError(400, std::string("مقدار «") + RECEPTION_FIELDS[i].name + "» الزامی است.");
    const std::string& brand = c.session.brand;
    if (values[HERAM_FIELD].is_null())
        values[HERAM_FIELD] = next_heram_number(c, brand);
    else
        require_free_heram(c, brand, values[HERAM_FIELD].get<int64_t>(), 0);
    static const std::string sql = [] {
        std::string cols = "brand_code, user_id, client_key", params = "?1, ?2, ?3";
        for (int i = 0; i < FIELD_COUNT; ++i) {
            cols += std::string(", ") + RECEPTION_FIELDS[i].name;
            params += ", ?" + std::to_string(i + 4);
        }
        return "INSERT INTO receptions (" + cols + ") VALUES (" + params + ") RETURNING id";
    }();
    int64_t id;
    {
        auto st = c.tx.prepare(sql);
        st.bind(1, brand).bind(2, c.session.user_id).bind(3, client_key);
        for (int i = 0; i < FIELD_COUNT; ++i) bind_json(st, i + 4, values[i]);
        id = st.insert_id();
    }
    if (given(c.in, "statements")) {
        const Json& list = c.in["statements"];
        if (!list.is_array()) throw ApiError(400, "مقدار «statements» نامعتبر است.");
        for (const Json& s : list)
            admin::insert_statement(c.tx, StatementOwner::Reception, id, s, c.session.user_id);
    }
    Json r = success("پذیرش با موفقیت ثبت شد");
    r["id"] = id;
    r["heram_number"] = values[HERAM_FIELD];
    return json_reply(r);
}

namespace {

Reply update_reception(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    require_reception(c, id);
    // Each member is written only when the request carries it (see OnEdit for nulls).
    static const std::string sql = [] {
        std::string s =
            "UPDATE receptions SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')";
        for (int i = 0; i < FIELD_COUNT; ++i) {
            std::string n = RECEPTION_FIELDS[i].name;
            std::string flag = "?" + std::to_string(2 * i + 2), val = "?" + std::to_string(2 * i + 3);
            s += ", " + n + " = CASE WHEN " + flag + " <> 0 THEN " + val + " ELSE " + n + " END";
        }
        return s + " WHERE id = ?1";
    }();
    auto st = c.tx.prepare(sql);
    st.bind(1, id);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const Field& f = RECEPTION_FIELDS[i];
        bool present = c.in.contains(f.name);
        Json v = present ? field_value(c.in, f) : Json(nullptr);
        if (f.on_edit == OnEdit::KeepOnNull && v.is_null()) present = false;
        if (present && f.on_edit == OnEdit::Required && (v.is_null() || trim(v.get<std::string>()).empty()))
            throw ApiError(400, std::string("مقدار «") + f.name + "» الزامی است.");
        if (present && i == HERAM_FIELD) require_free_heram_on_edit(c, id, v.get<int64_t>());
        st.bind(2 * i + 2, present ? 1 : 0);
        bind_json(st, 2 * i + 3, v);
    }
    st.run();
    return json_reply(success("ویرایش با موفقیت انجام شد"));
}

Reply get_receptions(Ctx& c) {
    auto limit = opt_int(c.in, "limit", 0, INT64_MAX);
    auto offset = opt_int(c.in, "offset", 0, INT64_MAX);
    auto search = opt_text(c.in, "search");
    bool pending = opt_int(c.in, "only_pending", INT64_MIN, INT64_MAX).value_or(0) != 0;
    if (search && trim(*search).empty()) search.reset();
    // The pending list feeds a registration run with the caller's own brand's portal account,
    // so it holds the caller's brand only, admins included, oldest first (failed ones too).
    bool all = c.session.admin() && !pending;
    // The statement is put together from constant pieces; the values are all bound.
    std::string sql = select_reception_sql() + " WHERE 1 = 1";
    if (!all) sql += " AND brand_code = ?1";
    if (pending) sql += " AND portal_status <> 'success'";
    // The desk's search rule: digits of the three scripts alike, the Arabic yeh and kaf as the
    // Persian letters, Latin letters in either case (LIKE); over the chassis number, the name,
    // the heram number and the mobile number.
    if (search)
        sql +=
            " AND (vin LIKE ?2 ESCAPE '\\' OR mobile LIKE ?2 ESCAPE '\\'"
            " OR CAST(heram_number AS TEXT) LIKE ?2 ESCAPE '\\'"
            " OR replace(replace(customer_name, 'ي', 'ی'), 'ك', 'ک') LIKE ?2 ESCAPE '\\'"
            " OR replace(replace(customer_name, 'ي', 'ی'), 'ك', 'ک') LIKE ?3 ESCAPE '\\')";
    sql += pending ? " ORDER BY id ASC" : " ORDER BY id DESC";
    sql += " LIMIT ?4 OFFSET ?5";
    auto st = c.tx.prepare(sql);
    if (!all) st.bind(1, c.session.brand);
    if (search) {
        std::string s = trim(*search);
        const std::string letters = fold_arabic_letters(s);
        st.bind(2, like_pattern(fold_digits(letters))).bind(3, like_pattern(letters));
    }
    st.bind(4, limit ? *limit : INT64_MAX).bind(5, offset.value_or(0));
    return rows_reply(st, limit && *limit <= 200 ? 1024 * (*limit + 1) : 65536);
}

Reply get_reception_by_id(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    auto st = c.tx.prepare(select_reception_sql() + " WHERE id = ?1");
    st.bind(1, id);
    if (!st.step()) throw ApiError(404, MSG_NO_RECEPTION);
    Json rec = row_object(st);
    if (!owns(c.session, rec["brand_code"].get<std::string>())) throw ApiError(404, MSG_NO_RECEPTION);
    Json r;
    r["status"] = "success";
    r["data"] = rec;
    return json_reply(r);
}

Reply delete_reception(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    require_reception(c, id);
    auto st = c.tx.prepare("DELETE FROM receptions WHERE id = ?1");
    st.bind(1, id).run();
    return json_reply(success("پذیرش با موفقیت حذف شد"));
}

Reply update_kilometer(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    // No mileage in the request clears the stored one: that is how the desk empties the cell.
    auto km = opt_int(c.in, "car_kilometer", 0, INT64_MAX);
    require_reception(c, id);
    auto st = c.tx.prepare(
        "UPDATE receptions SET car_kilometer = ?2, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', "
        "'localtime') "
        "WHERE id = ?1");
    st.bind(1, id).bind(2, km).run();
    return json_reply(success("کیلومتر با موفقیت ثبت شد"));
}

Reply mark_reception_success(Ctx& c) {
    return mark_portal_success(c, "receptions", "reception_id", require_reception);
}

Reply mark_reception_failed(Ctx& c) {
    return mark_portal_failure(c, "receptions", "reception_id", require_reception);
}

}  // namespace

void add_reception_endpoints(EndpointTable& t) {
    t.insert({
        {"save_reception.php", {true, Form::Json, true, save_reception}},
        {"get_receptions.php", {false, Form::Query, false, get_receptions}},
        {"get_reception_by_id.php", {false, Form::Query, false, get_reception_by_id}},
        {"update_reception.php", {true, Form::Json, true, update_reception}},
        {"delete_reception.php", {true, Form::Json, true, delete_reception}},
        {"update_kilometer.php", {true, Form::Json, true, update_kilometer}},
        {"mark_reception_success.php", {true, Form::Json, true, mark_reception_success}},
        {"mark_reception_failed.php", {true, Form::Json, true, mark_reception_failed}},
    });
}

int import_receptions(Storage& storage, const std::string& json_text, const std::string& username) {
    if (!json_nesting_ok(json_text)) throw std::runtime_error("the file nests deeper than receptions do");
    Json doc = Json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array())
        throw std::runtime_error("the file must hold a JSON array of receptions");
    Transaction tx(storage, Transaction::Kind::Write);
    Session session;
    {
        auto st = tx.prepare("SELECT id, role, brand_code, username FROM users WHERE username = ?1");
        st.bind(1, trim(username));
        if (!st.step()) throw std::runtime_error("no user " + username);
        session = Session{st.integer(0), st.text(1), st.text(2), st.text(3)};
    }
    ServerOptions options;
    std::string no_key;
    int count = 0;
    for (const Json& rec : doc) {
        ++count;
        if (!rec.is_object())
            throw std::runtime_error("record " + std::to_string(count) + ": not a JSON object");
        Ctx ctx{tx, session, rec, options, no_key};
        try {
            save_reception(ctx);
        } catch (const ApiError& e) {
            throw std::runtime_error("record " + std::to_string(count) + ": " + e.what());
        }
    }
    tx.commit();
    return count;
}

}  // namespace server
