#pragma once
// Reading request values: JSON bodies and query/form parameters give the same typed view, so
// every endpoint checks its members one way. A value of the wrong kind is an ApiError with a
// Persian message, never a crash and never a silent default.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace server {

using Json = nlohmann::ordered_json;

// A refusal of the request: HTTP status and the Persian text for the desk.
struct ApiError : std::runtime_error {
    ApiError(int status_code, const std::string& message)
        : std::runtime_error(message), status(status_code) {}
    int status;
};

bool valid_utf8(std::string_view text);
// False when brackets nest deeper than any record of ours does (the JSON reader recurses).
bool json_nesting_ok(const std::string& text);
// Parses a request body into a JSON object; throws ApiError 400 for anything else.
Json parse_body_object(const std::string& body);

// Members of a request object. Absent and null read as "not given".
bool given(const Json& in, const char* name);
// Whole numbers: JSON integers, integral floats, or texts holding a decimal integer.
std::optional<int64_t> opt_int(const Json& in, const char* name, int64_t min = INT64_MIN,
                               int64_t max = INT64_MAX);
int64_t req_int(const Json& in, const char* name, int64_t min = INT64_MIN, int64_t max = INT64_MAX);
// An id: a whole number of 1 or more.
int64_t req_id(const Json& in, const char* name);
// Texts a desk types are a few thousand characters at most: a longer one is refused, naming
// the member, before anything is stored. Counted in characters, as the desk's forms count them
// (a Persian letter takes two bytes, a Latin one one). The car diagram's strokes are the one
// larger member, counted in bytes.
constexpr size_t MAX_TEXT_CHARS = 8000;
constexpr size_t MAX_DRAWING_BYTES = 1000 * 1000;
// Throws ApiError 400 naming `name` when `text` is longer than `max` bytes.
void check_text_size(std::string_view name, std::string_view text, size_t max);
// Throws ApiError 400 naming `name` when the UTF-8 `text` holds more than MAX_TEXT_CHARS
// characters.
void check_text_length(std::string_view name, std::string_view text);
// Texts: JSON strings; numbers are taken in their text form. At most MAX_TEXT_CHARS.
std::optional<std::string> opt_text(const Json& in, const char* name);
std::string req_text(const Json& in, const char* name);  // present, and not blank

// Appends `text` as a JSON string literal (UTF-8 kept as is).
void append_json_string(std::string& out, std::string_view text);

// Persian digits and Arabic-Indic digits folded to 0-9, for matching numbers typed either way.
std::string fold_digits(std::string_view text);
// The Arabic yeh (U+064A) and kaf (U+0643) written as the Persian letters (U+06CC, U+06A9),
// as the desk's search reads them.
std::string fold_arabic_letters(std::string_view text);

std::string trim(std::string_view text);

}  // namespace server
