#include "core/json.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdlib>

namespace core {

namespace {

void write_string(std::string& out, const std::string& s) {
    // nlohmann's own escaping with ensure_ascii gives exactly the \uXXXX (lower-case hex,
    // surrogate pairs) form we need; replacing invalid bytes keeps a bad text from aborting.
    out += Json(s).dump(-1, ' ', true, Json::error_handler_t::replace);
}

void write_value(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                write_string(out, it.key());
                out += ": ";
                write_value(out, it.value());
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ", ";
                first = false;
                write_value(out, item);
            }
            out += ']';
            break;
        }
        case Json::value_t::string:
            write_string(out, v.get_ref<const std::string&>());
            break;
        default:
            out += v.dump(-1, ' ', true, Json::error_handler_t::replace);
            break;
    }
}

std::string trim(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string json_write(const Json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

std::string json_text_utf8(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return {};
        case Json::value_t::string:
            return value.get_ref<const std::string&>();
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.dump();
        default:
            return json_write(value);
    }
}

QString json_text(const Json& value) { return QString::fromStdString(json_text_utf8(value)); }

std::optional<long long> json_to_int(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<long long>();
        case Json::value_t::number_unsigned: {
            // Past the signed range the number would wrap to a negative one.
            unsigned long long u = value.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
            return static_cast<long long>(u);
        }
        case Json::value_t::number_float: {
            double d = value.get<double>();
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
            return static_cast<long long>(std::trunc(d));
        }
        case Json::value_t::string: {
            std::string t = trim(value.get_ref<const std::string&>());
            if (t.empty()) return std::nullopt;
            size_t i = 0;
            if (t[0] == '+' || t[0] == '-') i = 1;
            if (i >= t.size()) return std::nullopt;
            for (size_t k = i; k < t.size(); ++k) {
                if (t[k] < '0' || t[k] > '9') return std::nullopt;
            }
            errno = 0;
            char* end = nullptr;
            long long n = std::strtoll(t.c_str(), &end, 10);
            if (errno != 0) return std::nullopt;
            return n;
        }
        default:
            return std::nullopt;
    }
}

std::optional<Json> json_parse(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

bool json_is_empty(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return value.empty();
    return false;
}

bool json_is_blank(const Json& value) {
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<long long>() == 0;
    if (value.is_number_float()) return value.get<double>() == 0.0;
    return json_is_empty(value);
}

}  // namespace core
