#include "services/reception_record.h"

#include <cmath>

#include "services/values.h"

namespace reception {

std::array<const char*, 31> all_form_keys() {
    std::array<const char*, 31> keys{};
    size_t i = 0;
    for (const char* k : FORM_KEYS) keys[i++] = k;
    for (const char* k : WARNING_LIGHT_KEYS) keys[i++] = k;
    return keys;
}

Json optional_text(const QString& typed) {
    const QString t = typed.trimmed();
    if (t.isEmpty()) return nullptr;
    return core::to_json(t);
}

Json choice_value(const QString& shown) {
    if (shown.isEmpty()) return nullptr;
    return core::to_json(shown);
}

Json optional_number(const std::optional<long long>& value) {
    if (!value) return nullptr;
    return *value;
}

std::optional<long long> number_value(const Json& value) {
    // Booleans are not numbers on the wire of a reception.
    if (value.is_boolean()) return std::nullopt;
    return core::json_to_int(value);
}

QString text_value(const Json& value) { return core::json_text(value); }

using values::member;

std::optional<long long> number_of(const Json& record, const char* key) {
    return number_value(member(record, key));
}

QString text_of(const Json& record, const char* key) { return text_value(member(record, key)); }

bool light_on(const Json& value) { return values::light_lit(value, values::Light::Form); }

bool light_on(const Json& record, const char* key) {
    return values::light_lit(record, key, values::Light::Form);
}

Json car_defects_for_wire(const Json& value) {
    if (value.is_array() || value.is_object()) return core::json_write(value);
    return value;
}

Json car_defects_strokes(const Json& value) {
    if (value.is_array()) return value;
    if (value.is_string()) {
        auto parsed = core::json_parse(value.get<std::string>());
        if (parsed && parsed->is_array()) return *parsed;
    }
    return Json::array();
}

}  // namespace reception
