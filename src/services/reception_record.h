#pragma once
// The reception record: one vehicle reception as the client exchanges it with the backend, a
// JSON object of lower-case keys. These are the shared definitions that the reception form,
// the reception models and the portal robot build on, so the key order, the vocabularies and
// the encoding rules live in one place.
//
// Encoding rules every producer and reader keeps:
//  - an optional value that is empty travels as JSON null, never as an empty text;
//  - a number may come back from the backend as a JSON number or as its text ("50" or 50);
//  - a warning light is on only for the number 1 or the text "1";
//  - car_defects is a list of strokes inside the client and travels as its JSON text.

#include <QString>
#include <array>
#include <optional>

#include "core/json.h"

namespace reception {

// A ReceptionRecord is a JSON object (ordered: the order below is the order on the wire).
using ReceptionRecord = Json;

// Keys the reception form writes, in the order in which it builds the record. The twelve
// warning-light keys (WARNING_LIGHT_KEYS) follow car_defects.
inline constexpr std::array<const char*, 19> FORM_KEYS = {
    "heram_number", "vin",      "customer_name", "mobile",        "fuel_level",      "wheel_condition",
    "service_type", "car_type", "delivery_date", "delivery_time", "estimated_price", "appointment_type",
    "repair_type",  "gender",   "education",     "age_range",     "description",     "car_kilometer",
    "car_defects",
};

// One dashboard warning light: its record key and the label of its check box on the form.
struct WarningLight {
    const char* key;
    const char* label;
};

// The twelve warning lights in their fixed order: the order of the record's keys, of the
// form's check boxes (six to a row) and of the portal's check boxes.
inline constexpr std::array<WarningLight, 12> WARNING_LIGHTS = {{
    {"belt", "🔔 کمربند"},
    {"airbag", "🛡️ ایربگ"},
    {"service", "🔧 آچار"},
    {"handbrake", "🅿️ ترمز دستی"},
    {"abs", "🛑 ABS"},
    {"tpms", "🛞 باد TPMS"},
    {"brake_pad", "🗜️ لنت"},
    {"battery", "🔋 باطری"},
    {"engine_oil", "🛢️ روغن"},
    {"check_engine", "⚠️ چک موتور"},
    {"temperature", "🌡️ حرارت"},
    {"gearbox", "⚙️ گیربکس"},
}};

// The keys alone, in the same order, taken from the table above so the two cannot differ.
inline constexpr std::array<const char*, 12> WARNING_LIGHT_KEYS = [] {
    std::array<const char*, 12> keys{};
    for (size_t i = 0; i < WARNING_LIGHTS.size(); ++i) keys[i] = WARNING_LIGHTS[i].key;
    return keys;
}();

// Title of the form's group of warning-light check boxes.
inline constexpr const char* WARNING_LIGHTS_GROUP_TITLE =
    "⚠️ بررسی وضعیت چراغ‌های پشت آمپر (روشن / اخطار)";

// The customer's signature captured at the desk, in the car diagram's stroke form; the form
// writes it after the twelve lights. It travels as its JSON text, like car_defects.
inline constexpr const char* CUSTOMER_SIGNATURE_KEY = "customer_signature";

// The record's keys (FORM_KEYS then WARNING_LIGHT_KEYS), in wire order; the form writes
// CUSTOMER_SIGNATURE_KEY after them.
std::array<const char*, 31> all_form_keys();

// Value vocabularies of the choice keys, in the order in which the form lists them. The
// record carries the Persian texts exactly as shown. The lists that start with "" have an
// empty first entry that travels as null.
inline constexpr std::array<const char*, 2> SERVICE_TYPES = {"عادی", "اولیه"};
inline constexpr std::array<const char*, 4> CAR_TYPES = {"عادی", "کمپین", "تصادفی", "امداد"};
inline constexpr std::array<const char*, 3> REPAIR_TYPES = {"تعمیرات معمولی", "تعمیرات موتور",
                                                            "تعمیرات گیربکس"};
inline constexpr std::array<const char*, 7> APPOINTMENT_TYPES = {
    "", "اینترنتی", "تلفنی", "بدون وقت", "امداد حمل", "SMS", "توصیه شده (VIP)"};
inline constexpr std::array<const char*, 3> GENDERS = {"", "زن", "مرد"};
inline constexpr std::array<const char*, 8> EDUCATIONS = {"",          "ابتدایی", "سیکل",       "دیپلم",
                                                          "فوق دیپلم", "لیسانس",  "فوق لیسانس", "دکتری"};
inline constexpr std::array<const char*, 6> AGE_RANGES = {"",         "زیر ۲۰",   "۲۰ تا ۳۰",
                                                          "۳۰ تا ۴۰", "۴۰ تا ۵۰", "بالای ۵۰"};
// fuel_level and wheel_condition: quarter steps of a percentage. The combo boxes show them
// as the texts "25", "50", "75", "100"; the record carries the integers.
inline constexpr std::array<int, 4> FUEL_STEPS = {25, 50, 75, 100};
inline constexpr std::array<int, 4> WHEEL_STEPS = {25, 50, 75, 100};

// The form's defaults.
inline constexpr const char* DEFAULT_SERVICE_TYPE = "عادی";
inline constexpr const char* DEFAULT_CAR_TYPE = "عادی";
inline constexpr const char* DEFAULT_REPAIR_TYPE = "تعمیرات معمولی";
inline constexpr int DEFAULT_FUEL_LEVEL = 25;
inline constexpr int DEFAULT_WHEEL_CONDITION = 25;

// Upper bound of heram_number and estimated_price (both 0 to 999999999).
inline constexpr long long MAX_NUMBER_FIELD = 999999999LL;
// The longest text, in characters, that our backend keeps in any field of a record.
inline constexpr int MAX_TEXT_CHARS = 8000;

// ---- Encoding helpers ----

// A typed text: trimmed; JSON null when nothing is left.
Json optional_text(const QString& typed);
// A combo-box or radio-button value: exactly as displayed; JSON null when it is empty.
Json choice_value(const QString& shown);
// A whole number or JSON null.
Json optional_number(const std::optional<long long>& value);

// A value that may be a number or its text, as a whole number (nullopt when it has none):
// 50, 50.0 and "50" all give 50; null, "", "5a" give nullopt.
std::optional<long long> number_value(const Json& value);
// The value's plain text form (a text is itself, 50 is "50", null is "").
QString text_value(const Json& value);
// The record's member as a whole number / as text; a missing key counts like null.
std::optional<long long> number_of(const Json& record, const char* key);
QString text_of(const Json& record, const char* key);

// A warning light is on only when its value is the number 1 or the text "1"; 0, "0", null,
// true, " 1" and everything else count as off.
bool light_on(const Json& value);
// The light `key` of a record; a missing key (or a record that is not an object) is off.
bool light_on(const Json& record, const char* key);
// 1 or 0 as the record carries a light.
inline int light_value(bool on) { return on ? 1 : 0; }

// car_defects as it travels: a list or a record is replaced by its text written with the
// product's JSON writer (", " and ": " separators, \u escapes); a text (already JSON) and null
// are kept unchanged. So an empty drawing travels as "[]".
Json car_defects_for_wire(const Json& value);
// The strokes of a car_defects value as a reader needs them: an already decoded list is kept;
// a text is decoded; a missing value, null, a text that is not valid JSON or any value that
// is not a list gives the empty list (no drawing).
Json car_defects_strokes(const Json& value);

}  // namespace reception
