#include "admin.h"

#include <cctype>

#include "crypto.h"

namespace server::admin {

// A file or an edit cannot set these. The identity a request names about itself (user, role,
// brand, user name, token) is among them: it is never data.
bool server_kept(const std::string& key) {
    return key == "id" || key == "brand_code" || key == "user_id" || key == "role" || key == "username" ||
           key == "token" || key == "created_at" || key == "updated_at" || key == "statements" ||
           key == "portal_status" || key == "tracking_code" || key == "error_message";
}

bool valid_brand(const std::string& brand) {
    if (brand.empty() || brand.size() > 32) return false;
    for (char c : brand)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool valid_role(const std::string& role) { return role == "operator" || role == "admin"; }

namespace {

void check_password(const std::string& password) {
    // The log-in window trims the password it sends, so a password with blanks around it
    // could never be typed in.
    if (trim(password) != password)
        throw std::runtime_error("the password must not start or end with blanks");
    if (password.size() < 8) throw std::runtime_error("the password needs at least 8 characters");
}

}  // namespace

void set_password(Storage& storage, const std::string& username, const std::string& password) {
    check_password(password);
    std::string hash = crypto::hash_password(password);
    Transaction tx(storage, Transaction::Kind::Write);
    int64_t id = 0;
    {
        auto st = tx.prepare("SELECT id FROM users WHERE username = ?1");
        st.bind(1, trim(username));
        if (!st.step()) throw std::runtime_error("no user " + username);
        id = st.integer(0);
    }
    auto up = tx.prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1");
    up.bind(1, id).bind(2, hash).run();
    auto end = tx.prepare("DELETE FROM sessions WHERE user_id = ?1");
    end.bind(1, id).run();
    auto unlock = tx.prepare("DELETE FROM login_failures WHERE username = ?1");
    unlock.bind(1, trim(username)).run();
    auto budget = tx.prepare("DELETE FROM account_failures WHERE username = ?1");
    budget.bind(1, trim(username)).run();
    tx.commit();
}

int64_t add_user(Storage& storage, const std::string& username, const std::string& password,
                 const std::string& role, const std::string& brand) {
    std::string name = trim(username);
    if (name.empty() || name.size() > 64 || !valid_utf8(name)) throw std::runtime_error("invalid user name");
    if (!valid_role(role)) throw std::runtime_error("role must be operator or admin");
    if (!valid_brand(brand)) throw std::runtime_error("brand must be a short lower-case code such as mvm");
    check_password(password);
    std::string hash = crypto::hash_password(password);
    Transaction tx(storage, Transaction::Kind::Write);
    {
        auto st = tx.prepare("SELECT 1 FROM users WHERE username = ?1");
        st.bind(1, name);
        if (st.step()) throw std::runtime_error("user " + name + " already exists");
    }
    auto st = tx.prepare(
        "INSERT INTO users (username, password_hash, role, brand_code) VALUES (?1, ?2, ?3, ?4) "
        "RETURNING id");
    int64_t id = st.bind(1, name).bind(2, hash).bind(3, role).bind(4, brand).insert_id();
    tx.commit();
    return id;
}

void set_robot(Storage& storage, const std::string& key_path, const std::string& brand,
               const std::string& site_username, const std::string& site_password) {
    if (!valid_brand(brand)) throw std::runtime_error("brand must be a short lower-case code such as mvm");
    std::string user = trim(site_username);
    std::string pass = trim(site_password);
    if (user.empty() || pass.empty())
        throw std::runtime_error("the portal user name and password must not be empty");
    std::string key = crypto::load_or_create_key(key_path);
    std::string sealed = crypto::seal(key, pass);
    Transaction tx(storage, Transaction::Kind::Write);
    check_key(tx, key, true);
    auto st = tx.prepare(
        "INSERT INTO robot_accounts (brand_code, site_username, site_password) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (brand_code) DO UPDATE SET site_username = excluded.site_username, "
        "site_password = excluded.site_password, "
        "updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')");
    st.bind(1, brand).bind(2, user).bind_blob(3, sealed.data(), sealed.size()).run();
    tx.commit();
}

std::string key_path_for(const std::string& db, const std::string& given) {
    if (!given.empty()) return given;
    if (is_postgres_uri(db))
        throw std::runtime_error(
            "--secret-key FILE is required with a PostgreSQL database (the same key file on every server)");
    return db + ".key";
}

void check_key(Transaction& tx, const std::string& key, bool record) {
    const std::string mine = crypto::key_fingerprint(key);
    auto st = tx.prepare("SELECT fingerprint FROM key_check WHERE id = 1");
    if (st.step()) {
        if (st.blob(0) != mine)
            throw std::runtime_error(
                "the key file is not the one the robot passwords in this database were sealed with; give "
                "every server of the database the same key file (--secret-key)");
        return;
    }
    if (!record) return;
    auto put = tx.prepare("INSERT INTO key_check (id, fingerprint) VALUES (1, ?1)");
    put.bind_blob(1, mine.data(), mine.size()).run();
}

Json clean_free_customer_members(const Json& record) {
    Json out = Json::object();
    for (auto it = record.begin(); it != record.end(); ++it) {
        const std::string& key = it.key();
        if (server_kept(key)) continue;
        if (key.empty() || key.size() > 64) throw ApiError(400, "نام یکی از مقادیر نامعتبر است.");
        const Json& v = it.value();
        bool ok = v.is_primitive();
        if (key == "warning_lights")
            ok = v.is_null() || v.is_object() || v.is_string();
        else if (key == "car_defects")
            ok = v.is_null() || v.is_array() || v.is_string();
        if (!ok) throw ApiError(400, "مقدار «" + key + "» نامعتبر است.");
        const std::string text = v.is_string()       ? v.get<std::string>()
                                 : v.is_structured() ? v.dump()
                                                     : std::string();
        if (key == "car_defects")
            check_text_size(key, text, MAX_DRAWING_BYTES);
        else
            check_text_length(key, text);
        out[key] = v;
    }
    return out;
}

namespace {

const char* const LIGHT_KEYS[] = {"belt",       "airbag",       "service",     "handbrake",
                                  "abs",        "tpms",         "brake_pad",   "battery",
                                  "engine_oil", "check_engine", "temperature", "gearbox"};

// A light is lit when its value is true, a number other than 0, or one of the texts "1", "true",
// "yes" and "on" (blanks and letter case aside), as the portal submission reads it.
bool lit(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        std::string t = trim(v.get<std::string>());
        for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return t == "1" || t == "true" || t == "yes" || t == "on";
    }
    return false;
}

// The "warning_lights" member as a map: an object, or the JSON text of one.
Json lights_map(const Json& record) {
    auto it = record.find("warning_lights");
    if (it == record.end()) return Json::object();
    if (it->is_object()) return *it;
    if (it->is_string()) {
        Json parsed = Json::parse(it->get<std::string>(), nullptr, false);
        if (parsed.is_object()) return parsed;
    }
    return Json::object();
}

}  // namespace

void merge_free_customer_changes(Json& stored, const Json& changes) {
    Json stored_map = lights_map(stored);
    for (auto it = changes.begin(); it != changes.end(); ++it) stored[it.key()] = it.value();
    const Json changed_map = lights_map(changes);
    bool any = false;
    for (const char* key : LIGHT_KEYS) {
        const std::string own = std::string("light_") + key;
        std::optional<bool> on;
        auto it = changes.find(own);
        if (it != changes.end() && !it->is_null()) {
            if (it->is_boolean())
                on = it->get<bool>();
            else if (auto n = opt_int(changes, own.c_str()))
                on = *n != 0;
        }
        if (!on && changed_map.contains(key)) on = lit(changed_map[key]);
        if (!on) {
            auto bare = changes.find(key);
            if (bare != changes.end() && !bare->is_null()) on = lit(*bare);
        }
        if (!on) continue;
        any = true;
        const int value = *on ? 1 : 0;
        stored[key] = value;
        stored[own] = value;
        stored_map[key] = value;
    }
    if (any) stored["warning_lights"] = stored_map;
}

const char* statement_table(StatementOwner owner) {
    return owner == StatementOwner::Reception ? "reception_statements" : "free_customer_statements";
}

const char* statement_owner_column(StatementOwner owner) {
    return owner == StatementOwner::Reception ? "reception_id" : "free_customer_id";
}

const char* statement_owner_table(StatementOwner owner) {
    return owner == StatementOwner::Reception ? "receptions" : "free_customers";
}

int64_t insert_statement(Transaction& tx, StatementOwner owner, int64_t owner_id, const Json& statement,
                         std::optional<int64_t> user_id) {
    std::optional<std::string> text, comment;
    if (statement.is_string()) {
        check_text_length("customer_statement", statement.get_ref<const std::string&>());
        text = statement.get<std::string>();
    } else if (statement.is_object()) {
        text = opt_text(statement, "customer_statement");
        if (!text) text = opt_text(statement, "statement");
        comment = opt_text(statement, "expert_comment");
        if (!comment) comment = opt_text(statement, "comment");
    } else {
        throw ApiError(400, "مقدار «statements» نامعتبر است.");
    }
    auto st = tx.prepare(
        std::string("INSERT INTO ") + statement_table(owner) + " (" + statement_owner_column(owner) +
        ", customer_statement, expert_comment, user_id) VALUES (?1, ?2, ?3, ?4) RETURNING id");
    return st.bind(1, owner_id).bind(2, text).bind(3, comment).bind(4, user_id).insert_id();
}

int import_free_customers(Storage& storage, const std::string& json_text, const std::string& default_brand) {
    if (!json_nesting_ok(json_text))
        throw std::runtime_error("the file nests deeper than free-customer records do");
    Json doc;
    try {
        doc = Json::parse(json_text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the file is not valid JSON: ") + e.what());
    }
    if (doc.is_object() && doc.contains("data")) doc = doc["data"];
    if (!doc.is_array()) throw std::runtime_error("the file must hold a JSON array of free-customer records");
    Transaction tx(storage, Transaction::Kind::Write);
    int count = 0;
    for (const Json& rec : doc) {
        ++count;
        std::string where = "record " + std::to_string(count) + ": ";
        if (!rec.is_object()) throw std::runtime_error(where + "not a JSON object");
        std::string brand = default_brand;
        if (rec.contains("brand_code") && rec["brand_code"].is_string())
            brand = trim(rec["brand_code"].get<std::string>());
        if (!valid_brand(brand)) throw std::runtime_error(where + "no valid brand_code (give --brand)");
        Json members = Json::object();
        try {
            merge_free_customer_changes(members, clean_free_customer_members(rec));
        } catch (const ApiError& e) {
            throw std::runtime_error(where + e.what());
        }
        auto st = tx.prepare("INSERT INTO free_customers (brand_code, data) VALUES (?1, ?2) RETURNING id");
        int64_t id = st.bind(1, brand).bind(2, free_customer_text(members)).insert_id();
        if (rec.contains("statements")) {
            if (!rec["statements"].is_array()) throw std::runtime_error(where + "statements must be a list");
            try {
                for (const Json& s : rec["statements"])
                    insert_statement(tx, StatementOwner::FreeCustomer, id, s, std::nullopt);
            } catch (const ApiError& e) {
                throw std::runtime_error(where + e.what());
            }
        }
    }
    tx.commit();
    return count;
}

std::string free_customer_text(const Json& data) {
    std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > MAX_FREE_CUSTOMER_BYTES)
        throw ApiError(400, "حجم پرونده مشتری آزاد (" + std::to_string((text.size() + 1023) / 1024) +
                                " کیلوبایت) از حد مجاز ۲۵۶ کیلوبایت بیشتر است.");
    return text;
}

void check_statement_count(Transaction& tx, StatementOwner owner, int64_t owner_id, size_t adding) {
    const char* refusal = owner == StatementOwner::Reception
                              ? "تعداد اظهارات یک پذیرش حداکثر ۲۰۰ است"
                              : "تعداد اظهارات یک پرونده مشتری آزاد حداکثر ۲۰۰ است";
    if (adding > static_cast<size_t>(MAX_STATEMENTS)) throw ApiError(400, refusal);
    if (owner_id <= 0) return;  // an owner being made has none yet
    // Statements added to one owner at once (from two instances) are counted one after the other.
    tx.hold(statement_table(owner), std::to_string(owner_id));
    auto st = tx.prepare(std::string("SELECT COUNT(*) FROM ") + statement_table(owner) + " WHERE " +
                         statement_owner_column(owner) + " = ?1");
    st.bind(1, owner_id);
    st.step();
    if (st.integer(0) + static_cast<int64_t>(adding) > MAX_STATEMENTS) throw ApiError(400, refusal);
}

}  // namespace server::admin
