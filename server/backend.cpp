#include "backend.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "admin.h"
#include "crypto.h"
#include "http_server.h"
#include "storage.h"
#include "values.h"

namespace server {

namespace {

const char* const MSG_UNAUTHORIZED = "نشست شما معتبر نیست یا به پایان رسیده است؛ لطفاً دوباره وارد شوید.";
const char* const MSG_INTERNAL = "خطای داخلی سرور؛ لطفاً دوباره تلاش کنید.";
const char* const MSG_BUSY = "سرور مشغول است؛ لطفاً چند لحظه بعد دوباره تلاش کنید.";
// clang-format off
const char* const MSG_SLOWED = "به دلیل تلاش‌های ناموفق پیاپی، لطفاً کمی بعد دوباره تلاش کنید.";
// clang-format on
const char* const MSG_NO_RECEPTION = "پذیرش یافت نشد.";
const char* const MSG_NO_STATEMENT = "اظهار یافت نشد.";
const char* const MSG_NO_FREE_CUSTOMER = "مشتری آزاد یافت نشد.";

// Log-in slowing: after this many failures in a row for one user name, each further attempt
// waits twice as long as the one before, up to the cap.
constexpr int FREE_FAILURES = 5;
constexpr int64_t MAX_LOCK_MS = 300 * 1000;
constexpr int64_t FAILURE_MEMORY_MS = 900 * 1000;
constexpr int SLOT_SLACK = 1;

// Cores this process may run on (taskset and container limits included), plus a little slack
// for requests that wait on the disk rather than compute.
std::ptrdiff_t compute_slots() {
    int cpus = http::usable_cores();
    if (const char* env = std::getenv("VELMARAN_SERVER_SLOTS"))
        cpus = std::max(1, std::atoi(env)) - SLOT_SLACK;
    return cpus + SLOT_SLACK;
}

// Log-ins in flight per address. A log-in costs a password hash check (a good part of a second
// of one core, and tens of megabytes): one machine firing log-ins as fast as it can must not
// take every core from the desks, so each address gets a couple at a time and no more.
class PerAddressLimit {
public:
    explicit PerAddressLimit(int limit) : limit_(limit) {}
    class Slot {
    public:
        Slot(PerAddressLimit& l, const std::string& address) : l_(l), address_(address) {
            std::lock_guard<std::mutex> lock(l_.m_);
            int& n = l_.in_flight_[address_];
            held_ = n < l_.limit_;
            if (held_)
                ++n;
            else if (n == 0)
                l_.in_flight_.erase(address_);
        }
        ~Slot() {
            if (!held_) return;
            std::lock_guard<std::mutex> lock(l_.m_);
            auto it = l_.in_flight_.find(address_);
            if (it != l_.in_flight_.end() && --it->second <= 0) l_.in_flight_.erase(it);
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        explicit operator bool() const { return held_; }

    private:
        PerAddressLimit& l_;
        std::string address_;
        bool held_ = false;
    };

private:
    std::mutex m_;
    std::unordered_map<std::string, int> in_flight_;
    int limit_;
};

constexpr int LOGINS_PER_ADDRESS = 2;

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

Reply json_reply(const Json& j, int status = 200) {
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
};
constexpr int FIELD_COUNT = static_cast<int>(sizeof(RECEPTION_FIELDS) / sizeof(RECEPTION_FIELDS[0]));
constexpr int HERAM_FIELD = 0;

// The columns a reception is read back with: the record's keys, then what the server keeps.
std::string reception_columns() {
    std::string cols = "id";
    for (const Field& f : RECEPTION_FIELDS) cols += std::string(", ") + f.name;
    cols += ", user_id, brand_code, portal_status, tracking_code, error_message, created_at, updated_at";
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

// Writes the current row as a JSON object, keys from the column names.
void append_row(std::string& out, Stmt& st) {
    out.push_back('{');
    int n = st.columns();
    for (int i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        append_json_string(out, st.column_name(i));
        out.push_back(':');
        switch (st.type(i)) {
            case SQLITE_NULL:
                out += "null";
                break;
            case SQLITE_INTEGER:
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
            case SQLITE_NULL:
                j[st.column_name(i)] = nullptr;
                break;
            case SQLITE_INTEGER:
                j[st.column_name(i)] = st.integer(i);
                break;
            default:
                j[st.column_name(i)] = st.text(i);
                break;
        }
    }
    return j;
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

// ---- The request context ----

struct Ctx {
    Transaction& tx;
    const Session& session;
    const Json& in;
    const ServerOptions& options;
    const std::string& secret_key;
};

using HandlerFn = std::function<Reply(Ctx&)>;

// The brand condition of a query on a table with a brand_code column: admins see all.
bool owns(const Session& s, const std::string& brand) { return s.admin() || s.brand == brand; }

using admin::StatementOwner;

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

// A statement whose owner is of the session's brand, or 404.
void require_statement(Ctx& c, StatementOwner owner, int64_t id) {
    auto st = c.tx.prepare(std::string("SELECT o.brand_code FROM ") + admin::statement_table(owner) +
                           " s JOIN " + admin::statement_owner_table(owner) + " o ON o.id = s." +
                           admin::statement_owner_column(owner) + " WHERE s.id = ?1");
    st.bind(1, id);
    if (!st.step() || !owns(c.session, st.text(0))) throw ApiError(404, MSG_NO_STATEMENT);
}

// The rows of a query as the reply's "data" list, written straight from the columns.
Reply rows_reply(Stmt& st, size_t reserve = 0) {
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

Reply statements_of(Ctx& c, StatementOwner owner, int64_t owner_id) {
    const std::string column = admin::statement_owner_column(owner);
    auto st = c.tx.prepare("SELECT id, " + column + ", customer_statement, expert_comment, created_at FROM " +
                           admin::statement_table(owner) + " WHERE " + column + " = ?1 ORDER BY id");
    st.bind(1, owner_id);
    return rows_reply(st);
}

Reply add_statement_to(Ctx& c, StatementOwner owner, int64_t owner_id, const char* message) {
    Json s = Json::object();
    s["customer_statement"] = c.in.value("customer_statement", Json(nullptr));
    s["expert_comment"] = c.in.value("expert_comment", Json(nullptr));
    Json r = success(message);
    r["id"] = admin::insert_statement(c.tx, owner, owner_id, s, c.session.user_id);
    return json_reply(r);
}

// The texts of a statement edit. The client leaves out a text it has no value for; an absent
// text stays as it was.
struct StatementTexts {
    std::optional<std::string> text, comment;
};

StatementTexts edited_texts(const Json& in) {
    return {opt_text(in, "customer_statement"), opt_text(in, "expert_comment")};
}

void write_statement_texts(Ctx& c, StatementOwner owner, int64_t id, const StatementTexts& t) {
    auto st = c.tx.prepare(std::string("UPDATE ") + admin::statement_table(owner) +
                           " SET customer_statement = CASE WHEN ?2 THEN ?3 ELSE customer_statement END, "
                           "expert_comment = CASE WHEN ?4 THEN ?5 ELSE expert_comment END WHERE id = ?1");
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

// ---- Receptions ----

// The number after the brand's highest, 100 for the first. Past the largest number the form
// takes (someone typed a very high one by hand), the lowest free number from 100 up: a number
// out of range would make the reception impossible to edit.
int64_t next_heram_number(Ctx& c, const std::string& brand) {
    const int64_t top = RECEPTION_FIELDS[HERAM_FIELD].max;
    auto st = c.tx.prepare(
        "SELECT MAX(100, COALESCE(MAX(heram_number) + 1, 100)) FROM receptions WHERE brand_code = ?1");
    st.bind(1, brand);
    st.step();
    int64_t next = st.integer(0);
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
    require_free_heram(c, st.text(0), heram, id);
}

Reply save_reception(Ctx& c) {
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
        std::string cols = "brand_code, user_id", params = "?1, ?2";
        for (int i = 0; i < FIELD_COUNT; ++i) {
            cols += std::string(", ") + RECEPTION_FIELDS[i].name;
            params += ", ?" + std::to_string(i + 3);
        }
        return "INSERT INTO receptions (" + cols + ") VALUES (" + params + ")";
    }();
    int64_t id;
    {
        auto st = c.tx.prepare(sql);
        st.bind(1, brand).bind(2, c.session.user_id);
        for (int i = 0; i < FIELD_COUNT; ++i) bind_json(st, i + 3, values[i]);
        st.run();
        id = c.tx.conn().last_insert_id();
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
            s += ", " + n + " = CASE WHEN " + flag + " THEN " + val + " ELSE " + n + " END";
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
    std::string sql = select_reception_sql() + " WHERE 1";
    if (!all) sql += " AND brand_code = ?1";
    if (pending) sql += " AND portal_status <> 'success'";
    if (search)
        sql +=
            " AND (vin LIKE ?2 ESCAPE '\\' OR customer_name LIKE ?3 ESCAPE '\\'"
            " OR CAST(heram_number AS TEXT) LIKE ?2 ESCAPE '\\')";
    sql += pending ? " ORDER BY id ASC" : " ORDER BY id DESC";
    sql += " LIMIT ?4 OFFSET ?5";
    auto st = c.tx.prepare(sql);
    if (!all) st.bind(1, c.session.brand);
    if (search) {
        std::string s = trim(*search);
        st.bind(2, like_pattern(fold_digits(s))).bind(3, like_pattern(s));
    }
    st.bind(4, limit ? *limit : int64_t(-1)).bind(5, offset.value_or(0));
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
    int64_t id = req_id(c.in, "reception_id");
    std::string code = req_text(c.in, "tracking_code");
    require_reception(c, id);
    auto st = c.tx.prepare(
        "UPDATE receptions SET portal_status = 'success', tracking_code = ?2, error_message = NULL, "
        "updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime') WHERE id = ?1");
    st.bind(1, id).bind(2, code).run();
    return json_reply(success("ثبت در سامانه با موفقیت ذخیره شد"));
}

Reply mark_reception_failed(Ctx& c) {
    int64_t id = req_id(c.in, "reception_id");
    auto message = opt_text(c.in, "error_message");
    require_reception(c, id);
    // A reception already registered on the portal stays registered: a later failed retry
    // must not make it look pending again.
    auto st = c.tx.prepare(
        "UPDATE receptions SET portal_status = CASE WHEN portal_status = 'success' THEN 'success' ELSE "
        "'failed' "
        "END, error_message = ?2, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime') WHERE id = "
        "?1");
    st.bind(1, id).bind(2, message).run();
    return json_reply(success("خطای ثبت در سامانه ذخیره شد"));
}

// ---- Reception statements ----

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

// ---- Robot account ----

Reply get_robot_config(Ctx& c) {
    // Only an admin may ask for another brand's account; everyone else gets their own brand's.
    std::string brand = c.session.brand;
    if (c.session.admin()) {
        auto asked = opt_text(c.in, "brand_code");
        if (asked && !trim(*asked).empty()) brand = trim(*asked);
    }
    auto st = c.tx.prepare("SELECT site_username, site_password FROM robot_accounts WHERE brand_code = ?1");
    st.bind(1, brand);
    if (!st.step()) throw ApiError(404, "حساب ربات برای این برند تعریف نشده است.");
    auto password = crypto::open(c.secret_key, st.blob(1));
    if (!password) {
        std::fprintf(stderr,
                     "velmaran-server: the robot password of brand %s cannot be opened with the key file\n",
                     brand.c_str());
        throw ApiError(500, "حساب ربات قابل خواندن نیست؛ با مدیر سامانه تماس بگیرید.");
    }
    Json r;
    r["status"] = "success";
    r["data"] = {{"site_username", st.text(0)}, {"site_password", *password}};
    return json_reply(r);
}

// ---- Free customers ----

Json free_customer_record(Stmt& st) {
    // Columns: id, brand_code, data, created_at, updated_at.
    Json rec = Json::object();
    rec["id"] = st.integer(0);
    Json data = Json::parse(st.text(2), nullptr, false);
    if (data.is_object())
        for (auto it = data.begin(); it != data.end(); ++it)
            if (!admin::server_kept(it.key())) rec[it.key()] = it.value();
    rec["brand_code"] = st.text(1);
    rec["created_at"] = st.text(3);
    rec["updated_at"] = st.text(4);
    return rec;
}

Reply free_customer_list(Ctx& c) {
    bool all = c.session.admin();
    std::string sql = "SELECT id, brand_code, data, created_at, updated_at FROM free_customers";
    if (!all) sql += " WHERE brand_code = ?1";
    sql += " ORDER BY id DESC";
    auto st = c.tx.prepare(sql);
    if (!all) st.bind(1, c.session.brand);
    Json data = Json::array();
    while (st.step()) data.push_back(free_customer_record(st));
    Json r;
    r["status"] = "success";
    r["data"] = std::move(data);
    return json_reply(r);
}

Reply free_customer_get(Ctx& c) {
    int64_t id = req_id(c.in, "id");
    auto st =
        c.tx.prepare("SELECT id, brand_code, data, created_at, updated_at FROM free_customers WHERE id = ?1");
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
    st.bind(1, id).bind(2, data.dump(-1, ' ', false, Json::error_handler_t::replace)).run();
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

// ---- Endpoint table ----

enum class Form { Query, Json };

struct Endpoint {
    bool post;
    Form form;
    bool write;
    HandlerFn fn;
};

const std::unordered_map<std::string, Endpoint>& endpoints() {
    static const std::unordered_map<std::string, Endpoint> table = {
        {"save_reception.php", {true, Form::Json, true, save_reception}},
        {"get_receptions.php", {false, Form::Query, false, get_receptions}},
        {"get_reception_by_id.php", {false, Form::Query, false, get_reception_by_id}},
        {"update_reception.php", {true, Form::Json, true, update_reception}},
        {"delete_reception.php", {true, Form::Json, true, delete_reception}},
        {"update_kilometer.php", {true, Form::Json, true, update_kilometer}},
        {"mark_reception_success.php", {true, Form::Json, true, mark_reception_success}},
        {"mark_reception_failed.php", {true, Form::Json, true, mark_reception_failed}},
        {"get_statements.php", {true, Form::Json, false, get_statements}},
        {"add_statement.php", {true, Form::Json, true, add_statement}},
        {"update_statement.php", {true, Form::Json, true, update_statement}},
        {"delete_statement.php", {true, Form::Json, true, delete_statement}},
        {"get_robot_config.php", {false, Form::Query, false, get_robot_config}},
        {"free_customer_list.php", {false, Form::Query, false, free_customer_list}},
        {"free_customer_get.php", {false, Form::Query, false, free_customer_get}},
        {"free_customer_get_by_id.php", {false, Form::Query, false, free_customer_get}},
        {"free_customer_update.php", {true, Form::Json, true, free_customer_update}},
        {"free_customer_get_statements.php", {true, Form::Json, false, free_customer_get_statements}},
        {"free_customer_add_statement.php", {true, Form::Json, true, free_customer_add_statement}},
        {"free_customer_delete_statement.php", {true, Form::Json, true, free_customer_delete_statement}},
        {"free_customer_update_statement.php", {true, Form::Json, true, free_customer_update_statement}},
        {"free_customer_update_kilometer.php", {true, Form::Json, true, free_customer_update_kilometer}},
        {"free_customer_delete.php", {true, Form::Json, true, free_customer_delete}},
    };
    return table;
}

Json params_object(const std::vector<std::pair<std::string, std::string>>& params) {
    Json j = Json::object();
    for (const auto& [k, v] : params) {
        if (!valid_utf8(k) || !valid_utf8(v)) throw ApiError(400, "متن ارسالی با کدگذاری UTF-8 خوانا نیست.");
        if (!j.contains(k)) j[k] = v;  // the first of repeated names counts
    }
    return j;
}

// The value of the first parameter of that name, or empty.
std::string param(const http::Request& req, const char* name) {
    for (const auto& [k, v] : req.params)
        if (k == name) return v;
    return {};
}

std::optional<std::string> bearer_token(const std::string& h) {
    const std::string prefix = "Bearer ";
    if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string token = trim(h.substr(prefix.size()));
    if (token.size() != 64) return std::nullopt;
    for (char ch : token)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
    return token;
}

}  // namespace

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

// ---- The server ----

struct Backend::Impl {
    ServerOptions options;
    Storage storage;
    std::string secret_key;
    PerAddressLimit login_addresses{LOGINS_PER_ADDRESS};
    std::unique_ptr<http::Server> http;

    explicit Impl(ServerOptions o)
        : options(std::move(o)),
          storage(options.db_path),
          secret_key(crypto::load_or_create_key(options.secret_key_path.empty() ? options.db_path + ".key"
                                                                                : options.secret_key_path)) {}

    std::optional<Session> authenticate(Transaction& tx, const http::Request& req) {
        auto token = bearer_token(req.authorization);
        if (!token) return std::nullopt;
        auto st = tx.prepare(
            "SELECT u.id, u.role, u.brand_code, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
            "WHERE s.token_hash = ?1 AND s.expires_at > ?2");
        std::string hash = crypto::token_hash(*token);
        st.bind_blob(1, hash.data(), hash.size()).bind(2, now_seconds());
        if (!st.step()) return std::nullopt;
        return Session{st.integer(0), st.text(1), st.text(2), st.text(3)};
    }

    // After `free` failures, each further one doubles the wait, up to the cap.
    int64_t lock_wait(int64_t failures, int64_t free) const {
        int64_t shift = std::min<int64_t>(failures - free, 20);
        return std::min<int64_t>(options.login_delay_ms << shift, MAX_LOCK_MS);
    }

    void count_account_failure(Transaction& tx, const std::string& username, int64_t now_ms) {
        auto forget =
            tx.prepare("DELETE FROM account_failures WHERE window_start < ?1 - ?2 AND locked_until <= ?1");
        forget.bind(1, now_ms).bind(2, FAILURE_MEMORY_MS).run();
        auto st = tx.prepare(
            "INSERT INTO account_failures (username, failures, window_start, locked_until) "
            "VALUES (?1, 1, ?2, 0) ON CONFLICT (username) DO UPDATE SET "
            "failures = CASE WHEN window_start < ?2 - ?3 AND locked_until <= ?2 THEN 1 ELSE failures + 1 "
            "END, "
            "window_start = CASE WHEN window_start < ?2 - ?3 AND locked_until <= ?2 THEN ?2 ELSE "
            "window_start "
            "END");
        st.bind(1, username).bind(2, now_ms).bind(3, FAILURE_MEMORY_MS).run();
        auto f = tx.prepare("SELECT failures FROM account_failures WHERE username = ?1");
        f.bind(1, username);
        int64_t failures = f.step() ? f.integer(0) : 1;
        const int64_t budget = options.account_failure_budget;
        if (failures < budget) return;
        auto u = tx.prepare("UPDATE account_failures SET locked_until = ?2 WHERE username = ?1");
        u.bind(1, username).bind(2, now_ms + lock_wait(failures, budget)).run();
    }

    Reply login(const http::Request& req) {
        std::string username = trim(param(req, "username"));
        std::string password = param(req, "password");
        if (username.empty() || password.empty())
            return error_reply(400, "نام کاربری و رمز عبور را وارد کنید.");
        if (!valid_utf8(username) || !valid_utf8(password) || username.size() > 64 || password.size() > 1024)
            return error_reply(401, "نام کاربری یا رمز عبور نادرست است.");
        int64_t now = now_seconds();
        // The failure record counts in milliseconds, so that the shortest wait is a real one.
        int64_t now_ms = now_milliseconds();
        // Failures count per user name and per address they come from: a guesser elsewhere on
        // the network slows down only his own tries, never the desk that owns the name.
        const std::string& address = req.remote_address;
        // Failures over all addresses also count against the account's budget; past it only
        // the addresses the account has logged in from before go unslowed.
        std::optional<Session> user;
        std::string hash;
        bool known_address = false;
        {
            Transaction tx(storage, Transaction::Kind::Read);
            auto lock =
                tx.prepare("SELECT locked_until FROM login_failures WHERE username = ?1 AND address = ?2");
            lock.bind(1, username).bind(2, address);
            if (lock.step() && lock.integer(0) > now_ms) return error_reply(429, MSG_SLOWED);
            auto st = tx.prepare(
                "SELECT id, role, brand_code, username, password_hash FROM users WHERE username = ?1");
            st.bind(1, username);
            if (st.step()) {
                user = Session{st.integer(0), st.text(1), st.text(2), st.text(3)};
                hash = st.text(4);
                auto seen = tx.prepare("SELECT 1 FROM login_addresses WHERE user_id = ?1 AND address = ?2");
                seen.bind(1, user->user_id).bind(2, address);
                known_address = seen.step();
            }
            if (!known_address) {
                auto account = tx.prepare("SELECT locked_until FROM account_failures WHERE username = ?1");
                account.bind(1, username);
                if (account.step() && account.integer(0) > now_ms) return error_reply(429, MSG_SLOWED);
            }
        }
        // The hash check runs outside any transaction: it takes a noticeable fraction of a
        // second and must not hold up the desks' writes.
        bool ok = user ? crypto::verify_password(hash, password) : (crypto::burn_verify(password), false);
        Transaction tx(storage, Transaction::Kind::Write);
        if (!ok) {
            // The failure is counted from when the check ended: a slow check on a busy server
            // must not use up the wait it earns.
            now_ms = now_milliseconds();
            // Records that no longer slow anyone down go, so made-up names cannot pile up.
            auto forget =
                tx.prepare("DELETE FROM login_failures WHERE last_failure < ?1 - ?2 AND locked_until <= ?1");
            forget.bind(1, now_ms).bind(2, FAILURE_MEMORY_MS).run();
            auto st = tx.prepare(
                "INSERT INTO login_failures (username, address, failures, last_failure, locked_until) "
                "VALUES (?1, ?4, 1, ?2, 0) "
                "ON CONFLICT (username, address) DO UPDATE SET "
                "failures = CASE WHEN last_failure < ?2 - ?3 THEN 1 ELSE failures + 1 END, last_failure = "
                "?2");
            st.bind(1, username).bind(2, now_ms).bind(3, FAILURE_MEMORY_MS).bind(4, address).run();
            auto f = tx.prepare("SELECT failures FROM login_failures WHERE username = ?1 AND address = ?2");
            f.bind(1, username).bind(2, address);
            int64_t failures = f.step() ? f.integer(0) : 1;
            if (failures >= FREE_FAILURES) {
                auto u = tx.prepare(
                    "UPDATE login_failures SET locked_until = ?3 WHERE username = ?1 AND address = ?2");
                u.bind(1, username)
                    .bind(2, address)
                    .bind(3, now_ms + lock_wait(failures, FREE_FAILURES))
                    .run();
            }
            // The desk's own mistakes at its own machine are its address's business alone.
            if (!known_address) count_account_failure(tx, username, now_ms);
            tx.commit();
            return error_reply(401, "نام کاربری یا رمز عبور نادرست است.");
        }
        {
            auto st = tx.prepare("DELETE FROM login_failures WHERE username = ?1 AND address = ?2");
            st.bind(1, username).bind(2, address).run();
            auto old = tx.prepare("DELETE FROM sessions WHERE expires_at <= ?1");
            old.bind(1, now).run();
            auto seen = tx.prepare(
                "INSERT INTO login_addresses (user_id, address, last_success) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (user_id, address) DO UPDATE SET last_success = excluded.last_success");
            seen.bind(1, user->user_id).bind(2, address).bind(3, now).run();
        }
        std::string token = crypto::new_token();
        std::string token_hash = crypto::token_hash(token);
        auto st = tx.prepare(
            "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
        st.bind_blob(1, token_hash.data(), token_hash.size())
            .bind(2, user->user_id)
            .bind(3, now)
            .bind(4, now + int64_t(options.session_hours) * 3600)
            .run();
        tx.commit();
        Json r;
        r["status"] = "ok";
        r["message"] = "ورود موفق";
        r["user_id"] = user->user_id;
        r["role"] = user->role;
        r["brand_code"] = user->brand;
        r["username"] = user->username;
        r["token"] = token;
        return json_reply(r);
    }

    // The endpoint file a path names, or empty when the path is none of ours.
    static std::string endpoint_file(const std::string& path) {
        const std::string prefix = "/api/";
        if (path.size() <= prefix.size() + 4 || path.compare(0, prefix.size(), prefix) != 0) return {};
        std::string file = path.substr(prefix.size());
        if (file.compare(file.size() - 4, 4, ".php") != 0) return {};
        for (size_t i = 0; i + 4 < file.size(); ++i) {
            char c = file[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return {};
        }
        return file;
    }

    static http::Response refusal(int status, const std::string& message) {
        Reply r = error_reply(status, message);
        return {r.status, std::move(r.body)};
    }

    // From the head alone, on the event loop: the path, the method, and which workers.
    http::Routing route(const http::Request& head) {
        http::Routing r;
        const std::string file = endpoint_file(head.path);
        const bool post = head.method == "POST";
        if (file.empty()) {
            r.refuse = refusal(404, "مسیر درخواست‌شده یافت نشد.");
        } else if (!post && head.method != "GET") {
            r.refuse = refusal(405, "روش درخواست برای این مسیر پذیرفته نیست.");
        } else if (file == "login.php") {
            if (!post) {
                r.refuse = refusal(405, "این مسیر فقط درخواست POST می‌پذیرد.");
                return r;
            }
            // A log-in costs a password hash check (a good part of a second of one core): one
            // machine gets a couple checked at a time and is told to wait for the rest.
            auto slot = std::make_shared<PerAddressLimit::Slot>(login_addresses, head.remote_address);
            if (!*slot)
                r.refuse = refusal(429, MSG_SLOWED);
            else
                r.hold = std::move(slot);
            r.lane = http::Lane::Login;
        } else {
            auto it = endpoints().find(file);
            if (it == endpoints().end()) {
                r.refuse = refusal(404, "مسیر درخواست‌شده یافت نشد.");
            } else if (it->second.post != post) {
                r.refuse = refusal(405, it->second.post ? "این مسیر فقط درخواست POST می‌پذیرد."
                                                        : "این مسیر فقط درخواست GET می‌پذیرد.");
            }
            // Nobody without a session gets a body read.
            r.check_before_body = true;
        }
        return r;
    }

    std::optional<http::Response> check(const http::Request& head) {
        return guarded(head, [&]() -> std::optional<Reply> {
            Transaction tx(storage, Transaction::Kind::Read);
            if (authenticate(tx, head)) return std::nullopt;
            return error_reply(401, MSG_UNAUTHORIZED);
        });
    }

    Reply dispatch(const http::Request& req) {
        const std::string file = endpoint_file(req.path);
        if (file == "login.php") return login(req);
        const Endpoint& ep = endpoints().at(file);
        Transaction tx(storage, ep.write ? Transaction::Kind::Write : Transaction::Kind::Read);
        auto session = authenticate(tx, req);
        if (!session) return error_reply(401, MSG_UNAUTHORIZED);
        Json in = ep.form == Form::Json ? parse_body_object(req.body) : params_object(req.params);
        Ctx ctx{tx, *session, in, options, secret_key};
        Reply r = ep.fn(ctx);
        tx.commit();
        return r;
    }

    // Runs `work`, turning every failure into the JSON refusal the desk shows.
    template <class Work>
    auto guarded(const http::Request& req, Work&& work) -> std::optional<http::Response> {
        std::optional<Reply> r;
        try {
            r = work();
        } catch (const ApiError& e) {
            r = error_reply(e.status, e.what());
        } catch (const DbError& e) {
            std::fprintf(stderr, "velmaran-server: %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
            r = e.busy() ? error_reply(503, MSG_BUSY) : error_reply(500, MSG_INTERNAL);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmaran-server: %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
            r = error_reply(500, MSG_INTERNAL);
        }
        if (!r) return std::nullopt;
        return http::Response{r->status, std::move(r->body)};
    }

    http::Response handle(const http::Request& req) {
        return *guarded(req, [&]() -> std::optional<Reply> { return dispatch(req); });
    }

    // What the HTTP layer refuses by itself still goes out as JSON with a Persian message.
    static http::Response layer_refusal(int status) {
        std::string message = "درخواست نامعتبر است.";
        if (status == 404)
            message = "مسیر درخواست‌شده یافت نشد.";
        else if (status == 413)
            message = "حجم درخواست بیش از حد مجاز (۱ مگابایت) است.";
        else if (status == 431)
            message = "سرآیند درخواست بیش از حد مجاز (۶۴ کیلوبایت) است.";
        else if (status == 405)
            message = "روش درخواست برای این مسیر پذیرفته نیست.";
        else if (status >= 500)
            message = MSG_INTERNAL;
        return refusal(status, message);
    }

    void listen() {
        http::Limits limits;
        limits.max_body = options.max_body;
        limits.head_ms = options.head_timeout_ms;
        limits.idle_ms = options.idle_timeout_ms;
        limits.body_ms = options.body_timeout_ms;
        limits.write_ms = options.body_timeout_ms;
        limits.max_connections = options.max_connections;
        limits.max_per_address = options.max_per_address;
        http::Handlers h;
        h.route = [this](const http::Request& head) { return route(head); };
        h.check = [this](const http::Request& head) { return check(head); };
        h.handle = [this](const http::Request& req) { return handle(req); };
        h.refusal = layer_refusal;
        http = std::make_unique<http::Server>(options.host, options.port,
                                              http::TlsFiles{options.cert_path, options.key_path}, limits,
                                              std::move(h), static_cast<int>(compute_slots()));
    }
};

Backend::Backend(ServerOptions options) {
    crypto::init();
    // A database made before files were created owner-only, or copied in, is tightened here.
    Storage::restrict_to_owner(options.db_path);
    impl_ = std::make_unique<Impl>(std::move(options));
    impl_->listen();
}

Backend::~Backend() { stop(); }

int Backend::port() const { return impl_->http->port(); }

bool Backend::run() {
    impl_->http->start();
    impl_->http->wait();
    return true;
}

void Backend::start() { impl_->http->start(); }

void Backend::stop() {
    if (impl_) impl_->http->stop();
}

}  // namespace server
