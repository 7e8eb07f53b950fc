#pragma once
// How the product reads the values of a record (a reception, a free-customer file) where it
// needs a text, a whole number or a warning light: which values count as absent, what text
// a value gives and when a light is lit. The rules are here once; where two readers differ,
// the difference is an explicit option, so that it is visible at the call.

#include <QString>
#include <initializer_list>
#include <optional>

#include "core/json.h"

namespace values {

// A value of white space only: the reception flow keeps it as a present, empty text (a
// description of blanks is then not filled), the free-customer flow counts it as absent (it
// takes the default).
enum class Blank { Empty, Absent };

// The record's member `key`; null for a missing member or a record that is not one.
const Json& member(const Json& record, const char* key);

// A value counts as absent when it is missing, null, an empty text, an empty list or record,
// false, the number zero, or a text that reads "0" once trimmed.
bool is_absent(const Json& value);

// The value's text form, trimmed; none when it counts as absent (or, with Blank::Absent,
// when nothing is left after trimming). With several keys, the first one present wins.
std::optional<QString> text(const Json& record, std::initializer_list<const char*> keys,
                            Blank blank = Blank::Empty);
// The same with a fallback for an absent value.
QString text_or(const Json& record, std::initializer_list<const char*> keys, const QString& fallback,
                Blank blank = Blank::Empty);

// The value read as `text` reads it, when that text is a whole decimal number (an optional
// sign, digits only): "75" and 75 give 75; 25.7 ("25.7"), 100.0 ("100.0"), "abc" and an absent
// value give none.
std::optional<long long> whole_number(const Json& record, std::initializer_list<const char*> keys,
                                      Blank blank = Blank::Empty);

// When a warning light counts as lit:
//   Form      the number 1 (1.0 included) or the text "1" (the reception form and its record);
//   Exact     the value's text form is exactly "1": 1 and "1", not 1.0, true or " 1"
//             (the reception flow);
//   Yes       not null, and the text form trimmed and lower-cased is "1", "true", "yes" or
//             "on" (the free-customer flow).
enum class Light { Form, Exact, Yes };
bool light_lit(const Json& value, Light rule);
// The record's member `key`; a missing member, or a record that is not one, is not lit.
bool light_lit(const Json& record, const char* key, Light rule);

}  // namespace values
