#include "services/values.h"

namespace values {

const Json& member(const Json& record, const char* key) {
    static const Json missing;
    if (!record.is_object()) return missing;
    auto it = record.find(key);
    return it == record.end() ? missing : *it;
}

bool is_absent(const Json& value) {
    if (core::json_is_blank(value)) return true;
    return value.is_string() && core::json_text(value).trimmed() == QStringLiteral("0");
}

std::optional<QString> text(const Json& record, std::initializer_list<const char*> keys, Blank blank) {
    for (const char* key : keys) {
        const Json& value = member(record, key);
        if (is_absent(value)) continue;
        const QString t = core::json_text(value).trimmed();
        if (t.isEmpty() && blank == Blank::Absent) continue;
        return t;
    }
    return std::nullopt;
}

QString text_or(const Json& record, std::initializer_list<const char*> keys, const QString& fallback,
                Blank blank) {
    return text(record, keys, blank).value_or(fallback);
}

std::optional<long long> whole_number(const Json& record, std::initializer_list<const char*> keys,
                                      Blank blank) {
    const auto t = text(record, keys, blank);
    if (!t) return std::nullopt;
    return core::json_to_int(core::to_json(*t));
}

bool light_lit(const Json& value, Light rule) {
    switch (rule) {
        case Light::Form:
            if (value.is_number_integer() || value.is_number_unsigned()) return value.get<long long>() == 1;
            if (value.is_number_float()) return value.get<double>() == 1.0;
            return value.is_string() && value.get_ref<const std::string&>() == "1";
        case Light::Exact:
            return core::json_text(value) == QStringLiteral("1");
        case Light::Yes: {
            if (value.is_null()) return false;
            const QString t = core::json_text(value).trimmed().toLower();
            return t == QStringLiteral("1") || t == QStringLiteral("true") || t == QStringLiteral("yes") ||
                   t == QStringLiteral("on");
        }
    }
    return false;
}

bool light_lit(const Json& record, const char* key, Light rule) {
    return light_lit(member(record, key), rule);
}

}  // namespace values
