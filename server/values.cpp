#include "values.h"

#include <charconv>
#include <cmath>

namespace server {

namespace {

constexpr int MAX_DEPTH = 64;

std::string invalid(const char* name) { return std::string("مقدار «") + name + "» نامعتبر است."; }

// Nesting depth outside strings; the JSON reader recurses, so a hostile body of a million
// brackets must be turned away before it is parsed.
bool nesting_ok_impl(const std::string& body) {
    int depth = 0;
    bool in_string = false, escape = false;
    for (char c : body) {
        if (in_string) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

std::optional<int64_t> parse_int_text(std::string_view text) {
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (*b == '+') ++b;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e) return std::nullopt;
    return v;
}

}  // namespace

std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\n' || text[b] == '\r')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\n' || text[e - 1] == '\r'))
        --e;
    return std::string(text.substr(b, e - b));
}

bool valid_utf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        else
            return false;
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool json_nesting_ok(const std::string& text) { return nesting_ok_impl(text); }

Json parse_body_object(const std::string& body) {
    if (!json_nesting_ok(body)) throw ApiError(400, "ساختار داده ارسالی بیش از حد تودرتو است.");
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw ApiError(400, "بدنه درخواست JSON معتبر نیست.");
    return j;
}

bool given(const Json& in, const char* name) {
    auto it = in.find(name);
    return it != in.end() && !it->is_null();
}

std::optional<int64_t> opt_int(const Json& in, const char* name, int64_t min, int64_t max) {
    auto it = in.find(name);
    if (it == in.end() || it->is_null()) return std::nullopt;
    std::optional<int64_t> v;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            throw ApiError(400, invalid(name));
        v = it->get<int64_t>();
    } else if (it->is_number_float()) {
        double d = it->get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
            throw ApiError(400, invalid(name));
        v = static_cast<int64_t>(d);
    } else if (it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        if (trim(s).empty()) return std::nullopt;  // an empty text field means "no value"
        v = parse_int_text(s);
        if (!v) throw ApiError(400, invalid(name));
    } else {
        throw ApiError(400, invalid(name));
    }
    if (*v < min || *v > max) throw ApiError(400, invalid(name));
    return v;
}

int64_t req_int(const Json& in, const char* name, int64_t min, int64_t max) {
    auto v = opt_int(in, name, min, max);
    if (!v) throw ApiError(400, std::string("مقدار «") + name + "» الزامی است.");
    return *v;
}

int64_t req_id(const Json& in, const char* name) { return req_int(in, name, 1, INT64_MAX); }

void check_text_size(std::string_view name, std::string_view text, size_t max) {
    if (text.size() > max) throw ApiError(400, "مقدار «" + std::string(name) + "» بیش از حد طولانی است.");
}

void check_text_length(std::string_view name, std::string_view text) {
    size_t chars = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++chars;  // not a continuation byte
    if (chars > MAX_TEXT_CHARS)
        throw ApiError(400, "مقدار «" + std::string(name) + "» بیش از " + std::to_string(MAX_TEXT_CHARS) +
                                " نویسه است.");
}

std::optional<std::string> opt_text(const Json& in, const char* name) {
    auto it = in.find(name);
    if (it == in.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) {
        check_text_length(name, it->get_ref<const std::string&>());
        return it->get<std::string>();
    }
    if (it->is_number()) return it->dump();
    throw ApiError(400, invalid(name));
}

std::string req_text(const Json& in, const char* name) {
    auto v = opt_text(in, name);
    if (!v || trim(*v).empty()) throw ApiError(400, std::string("مقدار «") + name + "» الزامی است.");
    return *v;
}

void append_json_string(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

std::string fold_digits(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c0 = static_cast<unsigned char>(text[i]);
        if ((c0 == 0xDB || c0 == 0xD9) && i + 1 < text.size()) {
            auto c1 = static_cast<unsigned char>(text[i + 1]);
            // U+06F0..U+06F9 are DB B0..DB B9; U+0660..U+0669 are D9 A0..D9 A9.
            if (c0 == 0xDB && c1 >= 0xB0 && c1 <= 0xB9) {
                out.push_back(static_cast<char>('0' + (c1 - 0xB0)));
                ++i;
                continue;
            }
            if (c0 == 0xD9 && c1 >= 0xA0 && c1 <= 0xA9) {
                out.push_back(static_cast<char>('0' + (c1 - 0xA0)));
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(c0));
    }
    return out;
}

std::string fold_arabic_letters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xD9 && i + 1 < text.size()) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            if (c1 == 0x8A) {  // ي -> ی
                out += "\xDB\x8C";
                ++i;
                continue;
            }
            if (c1 == 0x83) {  // ك -> ک
                out += "\xDA\xA9";
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace server
