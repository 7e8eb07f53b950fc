#pragma once
// JSON values as the product reads and writes them. Key order is part of the wire contract
// (identity entries first, "search" after "offset"), so every record is an ordered_json.

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

using Json = nlohmann::ordered_json;

namespace core {

// The text form of a value as the product reads values: a text is itself, a number keeps its
// JSON form (50 is "50", 50.0 is "50.0"), true/false are "True"/"False", null is empty,
// arrays and objects are written with json_write.
QString json_text(const Json& value);
std::string json_text_utf8(const Json& value);

// Whole-number conversion: an integer as it is, a fractional number cut toward zero, a
// boolean as 0/1, a text holding a whole decimal number (optional sign, blanks around it) as
// that number. Anything else (null, "12a", "12.5", an array) has no whole-number form.
std::optional<long long> json_to_int(const Json& value);

// The product's JSON writer: ", " between items, ": " between key and value, every
// non-ASCII character as a \u escape (surrogate pairs beyond the basic plane). Invalid UTF-8
// in a text is replaced rather than refused.
std::string json_write(const Json& value);

// Parses text as JSON; nullopt when it is not valid JSON.
std::optional<Json> json_parse(const std::string& text);

// Conversions between Qt text and JSON text values.
inline Json to_json(const QString& s) { return Json(s.toStdString()); }
inline QString to_qstring(const std::string& s) { return QString::fromStdString(s); }

// True for null, an empty text, an empty array or an empty object.
bool json_is_empty(const Json& value);

// A value that stands for "nothing given" where a caller may pass one: what json_is_empty
// counts, and also false and the number zero.
bool json_is_blank(const Json& value);

}  // namespace core
