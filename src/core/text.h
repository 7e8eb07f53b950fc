#pragma once
// Text rules that several screens share: reading Persian and Arabic-Indic digits as Latin
// ones, treating the Arabic forms of yeh and kaf as the Persian letters, and writing whole
// numbers grouped in threes. Each rule lives here once; callers never re-implement them.

#include <QString>
#include <optional>

namespace core {

// The value (0..9) of a decimal digit in Latin, Persian (U+06F0..U+06F9) or Arabic-Indic
// (U+0660..U+0669) form, or -1 for any other character.
int digit_value(QChar c);

// Every Persian and Arabic-Indic digit replaced by the Latin digit of the same value; all
// other characters kept as they are.
QString fold_digits(const QString& text);

// Every Latin digit written as the Persian digit of the same value, for numbers shown inside
// Persian sentences ("۳ از ۱۲"); all other characters kept as they are.
QString persian_digits(const QString& text);

// The text with every Persian and Arabic-Indic digit written as the Latin digit of the same
// value, or nothing when it holds a numeric character that has no value in those three
// scripts (another script's digits, a superscript, a fraction such as "½"). An input mask
// lets such characters through; they are refused rather than guessed or dropped.
std::optional<QString> latin_digits(const QString& text);

// A whole number as a clerk types it: an optional "+" or "-", then decimal digits of the three
// scripts. With `group_separators` a "," or an Arabic thousands separator (U+066C) may stand
// after any digit ("4,500,000", "۴٬۵۰۰٬۰۰۰"). Nothing when the text is anything else or does not
// fit a 64-bit integer.
std::optional<long long> read_whole_number(const QString& text, bool group_separators = false);

// Arabic yeh (U+064A) becomes Persian yeh (U+06CC), Arabic kaf (U+0643) Persian kaf (U+06A9).
QString fold_arabic_letters(const QString& text);

// The folding of a text for a search, applied alike to the query and to the text searched in:
// trimmed, digits of the three scripts as Latin digits, the Arabic yeh and kaf as the Persian
// letters, and lower case.
QString fold_for_search(const QString& text);

// The decimal digits of a text in order, as Latin digits; every other character dropped.
QString collect_digits(const QString& text);

// A run of Latin digits, optionally after a "-", with "," between groups of three counted
// from the right: "1234567" -> "1,234,567", "-12500" -> "-12,500". Leading zeros are dropped
// (zeros only give "0"); any length is accepted, nothing is limited to a machine integer.
QString group_thousands(const QString& digits);

// Reads a text as a decimal number (optional sign, digits with an optional fraction, an
// optional exponent; digits in any of the three forms; blanks around it allowed) and gives
// its whole part, cut toward zero, as Latin digits with an optional leading "-". Exact for
// any length. Empty when the text is not such a number.
QString whole_part_of_decimal(const QString& text);

}  // namespace core
