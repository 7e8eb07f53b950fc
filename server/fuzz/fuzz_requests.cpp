#include "fuzz_requests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <vector>

#include "admin.h"
#include "backend.h"
#include "http_server.h"
#include "storage.h"

namespace server::fuzz {

namespace {

using Json = nlohmann::ordered_json;

// Reads choices off the fuzz input: numbers from the end, texts from the front (as libFuzzer's
// own FuzzedDataProvider does, so mutations of one kind leave the other in place). An input
// that runs out gives zeros and empty texts.
class FuzzedDataProvider {
public:
    FuzzedDataProvider(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t remaining_bytes() const { return size_; }
    template <class T>
    T ConsumeIntegralInRange(T min, T max) {
        using U = std::make_unsigned_t<T>;
        const U range = static_cast<U>(max) - static_cast<U>(min);
        uint64_t result = 0;
        size_t offset = 0;
        while (offset < sizeof(T) * 8 && (range >> offset) > 0 && size_ > 0) {
            result = (result << 8) | data_[size_ - 1];
            --size_;
            offset += 8;
        }
        if (range != std::numeric_limits<U>::max()) result = result % (uint64_t(range) + 1);
        return static_cast<T>(static_cast<U>(min) + static_cast<U>(result));
    }
    template <class T>
    T ConsumeIntegral() {
        return ConsumeIntegralInRange<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }
    bool ConsumeBool() { return ConsumeIntegralInRange<int>(0, 1) == 1; }
    double ConsumeFloatingPoint() {
        uint64_t bits = ConsumeIntegral<uint64_t>();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Up to `max` bytes; a backslash ends the text early (a doubled one stands for itself).
    std::string ConsumeRandomLengthString(size_t max) {
        std::string out;
        while (out.size() < max && size_ > 0) {
            char c = static_cast<char>(*data_);
            ++data_;
            --size_;
            if (c == '\\' && size_ > 0) {
                c = static_cast<char>(*data_);
                ++data_;
                --size_;
                if (c != '\\') break;
            }
            out.push_back(c);
        }
        return out;
    }
    std::string ConsumeRemainingBytesAsString() {
        std::string out(reinterpret_cast<const char*>(data_), size_);
        data_ += size_;
        size_ = 0;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Every endpoint file, and a few that are none.
const char* const FILES[] = {
    "login.php",
    "save_reception.php",
    "get_receptions.php",
    "get_reception_by_id.php",
    "update_reception.php",
    "delete_reception.php",
    "update_kilometer.php",
    "mark_reception_success.php",
    "mark_reception_failed.php",
    "get_statements.php",
    "add_statement.php",
    "update_statement.php",
    "delete_statement.php",
    "get_robot_config.php",
    "free_customer_list.php",
    "free_customer_get.php",
    "free_customer_get_by_id.php",
    "free_customer_update.php",
    "free_customer_get_statements.php",
    "free_customer_add_statement.php",
    "free_customer_delete_statement.php",
    "free_customer_update_statement.php",
    "free_customer_update_kilometer.php",
    "free_customer_delete.php",
    "nothing.php",
    "../login.php",
    "login.php.bak",
};

// Member names the endpoints read, so bodies reach past the first check.
const char* const KEYS[] = {
    "id",
    "reception_id",
    "free_customer_id",
    "customer_id",
    "statement_id",
    "vin",
    "customer_name",
    "full_name",
    "mobile",
    "heram_number",
    "fuel_level",
    "fuel_type",
    "wheel_condition",
    "car_kilometer",
    "kilometer",
    "estimated_price",
    "car_defects",
    "warning_lights",
    "light_abs",
    "abs",
    "belt",
    "statements",
    "customer_statement",
    "expert_comment",
    "statement",
    "comment",
    "tracking_code",
    "error_message",
    "limit",
    "offset",
    "search",
    "only_pending",
    "brand_code",
    "user_id",
    "role",
    "username",
    "password",
    "token",
    "description",
    "delivery_date",
};

const char* const METHODS[] = {"POST", "GET", "PUT", "DELETE", "HEAD", "OPTIONS", "PoSt", "G\x01T"};

const char* const CONTENT_TYPES[] = {
    "application/json",
    "application/x-www-form-urlencoded",
    "text/plain",
    "application/json; charset=utf-8",
    "multipart/form-data; boundary=x",
};

struct World {
    std::string dir;
    std::unique_ptr<Backend> backend;
    std::string token;  // a live session of an operator
    std::string admin_token;
};

std::string login_token(Backend& b, const std::string& user, const std::string& password) {
    http::Request r;
    r.method = "POST";
    r.path = "/api/login.php";
    r.params = {{"username", user}, {"password", password}};
    r.remote_address = "127.0.0.1";
    Json j = Json::parse(b.serve_one(r).body, nullptr, false);
    return j.is_object() ? j.value("token", "") : "";
}

World& world() {
    static World* w = [] {
        auto* made = new World;
        // In memory where there is a tmpfs: every write commits, and a disk's flushes would
        // set the pace.
        struct stat shm {};
        std::string pattern = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
        pattern += "/velmaran-fuzz-XXXXXX";
        std::vector<char> tmpl(pattern.begin(), pattern.end());
        tmpl.push_back('\0');
        if (!mkdtemp(tmpl.data())) std::abort();
        made->dir = tmpl.data();
        // The folder goes with the process.
        static std::string dir_to_remove = made->dir;
        std::atexit([] {
            for (const char* suffix : {"/fuzz.db", "/fuzz.db-wal", "/fuzz.db-shm", "/fuzz.db.key"})
                ::unlink((dir_to_remove + suffix).c_str());
            ::rmdir(dir_to_remove.c_str());
        });
        ServerOptions o;
        o.db_path = made->dir + "/fuzz.db";
        o.port = 0;
        {
            Storage storage(o.db_path);
            admin::add_user(storage, "desk", "fuzz-password-1", "operator", "mvm");
            admin::add_user(storage, "boss", "fuzz-password-1", "admin", "mvm");
            admin::set_robot(storage, o.db_path + ".key", "mvm", "portal-user", "portal-password");
            admin::import_free_customers(
                storage,
                R"([{"brand_code":"mvm","vin":"V1","full_name":"x","statements":["s"]},
                                             {"brand_code":"fonix","vin":"V2","customer_name":"y"}])",
                "");
        }
        made->backend = std::make_unique<Backend>(o);
        made->token = login_token(*made->backend, "desk", "fuzz-password-1");
        made->admin_token = login_token(*made->backend, "boss", "fuzz-password-1");
        if (made->token.empty() || made->admin_token.empty()) std::abort();
        // A reception with statements to aim ids at.
        http::Request r;
        r.method = "POST";
        r.path = "/api/save_reception.php";
        r.authorization = "Bearer " + made->token;
        r.content_type = "application/json";
        r.body = R"({"vin":"FUZZ","customer_name":"c","statements":["a",{"customer_statement":"b"}]})";
        r.has_body = true;
        made->backend->serve_one(r);
        return made;
    }();
    return *w;
}

// A JSON value from the input: members named as the endpoints read them, values of every kind.
Json json_value(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth > 3 ? 6 : 9)) {
        case 0:
            return nullptr;
        case 1:
            return in.ConsumeBool();
        case 2:
            return in.ConsumeIntegralInRange<int64_t>(-5, 1000);
        case 3:
            return in.ConsumeIntegral<int64_t>();
        case 4:
            return in.ConsumeFloatingPoint();
        case 5:
            return in.ConsumeRandomLengthString(64);
        case 6:
            return std::string(in.ConsumeIntegralInRange<size_t>(0, 9000), 'x');
        case 7: {
            Json a = Json::array();
            size_t n = in.ConsumeIntegralInRange<size_t>(0, in.ConsumeBool() ? 4 : 300);
            for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) a.push_back(json_value(in, depth + 1));
            return a;
        }
        default: {
            Json o = Json::object();
            size_t n = in.ConsumeIntegralInRange<size_t>(0, 8);
            for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
                std::string key = in.ConsumeBool()
                                      ? KEYS[in.ConsumeIntegralInRange<size_t>(0, std::size(KEYS) - 1)]
                                      : in.ConsumeRandomLengthString(16);
                o[key] = json_value(in, depth + 1);
            }
            return o;
        }
    }
}

std::string url_encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out.push_back(static_cast<char>(c));
        else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// A request put together from parts.
std::string built_request(FuzzedDataProvider& in, World& w) {
    std::string method = METHODS[in.ConsumeIntegralInRange<size_t>(0, std::size(METHODS) - 1)];
    std::string file = FILES[in.ConsumeIntegralInRange<size_t>(0, std::size(FILES) - 1)];
    // The body: JSON built from members, or a form, or raw text.
    std::string body;
    int body_kind = in.ConsumeIntegralInRange<int>(0, 3);
    Json value = json_value(in, 0);
    if (body_kind == 0) {
        body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    } else if (body_kind == 1 && value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!body.empty()) body.push_back('&');
            body += url_encode(it.key()) + "=" +
                    url_encode(it->is_string() ? it->get<std::string>()
                                               : it->dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    } else if (body_kind == 2) {
        body = in.ConsumeRandomLengthString(2048);
    }
    std::string query;
    if (in.ConsumeBool() && value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            query += (query.empty() ? "?" : "&") + url_encode(it.key()) + "=" +
                     url_encode(it->is_string() ? it->get<std::string>()
                                                : it->dump(-1, ' ', false, Json::error_handler_t::replace));
    std::string r = method + " /api/" + file + query + " HTTP/1." + (in.ConsumeBool() ? "1" : "0") + "\r\n";
    r += "Host: 127.0.0.1\r\n";
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            r += "Authorization: Bearer " + w.token + "\r\n";
            break;
        case 1:
            r += "Authorization: Bearer " + w.admin_token + "\r\n";
            break;
        case 2:
            r += "Authorization: Bearer " + std::string(64, 'a') + "\r\n";
            break;
        case 3:
            r += "Authorization: " + in.ConsumeRandomLengthString(80) + "\r\n";
            break;
        default:
            break;
    }
    r += std::string("Content-Type: ") + CONTENT_TYPES[in.ConsumeIntegralInRange<size_t>(0, 4)] + "\r\n";
    size_t extra = in.ConsumeIntegralInRange<size_t>(0, 3);
    for (size_t i = 0; i < extra; ++i) {
        std::string name = in.ConsumeRandomLengthString(20);
        std::string field = in.ConsumeRandomLengthString(100);
        if (in.ConsumeBool()) field += std::string(in.ConsumeIntegralInRange<size_t>(0, 70000), 'h');
        r += name + ": " + field + "\r\n";
    }
    if (in.ConsumeBool()) r += "Expect: 100-continue\r\n";
    const bool chunked = in.ConsumeBool();
    if (!chunked) {
        // Mostly the true length; sometimes one that lies.
        size_t length = in.ConsumeIntegralInRange<int>(0, 7) ? body.size()
                                                             : in.ConsumeIntegralInRange<size_t>(0, 2000000);
        r += "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
        return r;
    }
    r += "Transfer-Encoding: chunked\r\n\r\n";
    size_t at = 0;
    while (at < body.size()) {
        size_t n = std::min(body.size() - at, in.ConsumeIntegralInRange<size_t>(1, 4096));
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx", n);
        r += size_line;
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) r += ";" + in.ConsumeRandomLengthString(40);
        r += "\r\n" + body.substr(at, n) + "\r\n";
        at += n;
    }
    r += "0\r\n";
    size_t trailers = in.ConsumeIntegralInRange<size_t>(0, 3);
    for (size_t i = 0; i < trailers; ++i) {
        r += in.ConsumeRandomLengthString(16) + ": " + in.ConsumeRandomLengthString(64);
        if (in.ConsumeBool()) r += std::string(in.ConsumeIntegralInRange<size_t>(60000, 70000), 't');
        r += "\r\n";
    }
    r += "\r\n";
    return r;
}

}  // namespace

Outcome run_one(const uint8_t* data, size_t size) {
    World& w = world();
    FuzzedDataProvider in(data, size);
    Outcome o;
    o.bytes = in.ConsumeBool() ? built_request(in, w) : in.ConsumeRemainingBytesAsString();
    http::Limits limits;
    http::ParsedRequest p = http::parse_request(o.bytes, limits);
    o.parsed = p.whole;
    o.refusal = p.refusal;
    if (!p.whole) return o;
    http::Response r = w.backend->serve_one(p.request);
    o.status = r.status;
    o.reply = std::move(r.body);
    return o;
}

std::string fault_of(const Outcome& o) {
    if (!o.parsed) {
        if (o.refusal == 0 || o.refusal == 400 || o.refusal == 413 || o.refusal == 431) return {};
        return "the parser refused with " + std::to_string(o.refusal);
    }
    if (o.status < 200 || o.status >= 500)
        return "the backend answered " + std::to_string(o.status) + ": " + o.reply;
    Json j = Json::parse(o.reply, nullptr, false);
    if (!j.is_object()) return "the reply is not a JSON object: " + o.reply.substr(0, 200);
    return {};
}

}  // namespace server::fuzz

#ifdef VELMARAN_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    server::fuzz::Outcome o = server::fuzz::run_one(data, size);
    std::string fault = server::fuzz::fault_of(o);
    if (!fault.empty()) {
        std::fprintf(stderr, "velmaran fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
#endif
