// Formatting of numbers and dates with format pictures, for currency
// amounts, automatic service IDs and the ":format" part of text templates.
// Pure functions over their arguments; no state is read or written.
//
// Numeric pictures, up to three sections "positive;negative;zero":
//   0   a digit position, shown as 0 when the number has no digit there
//   #   a digit position, left out when empty (all positions from the
//       leftmost 0 of the whole part are shown)
//   .   the decimal point (the first one; later ones are plain text); the
//       number is rounded to the fraction positions, halves away from zero;
//       fraction digits past the last 0 are left out when they are zeros,
//       and the point is left out when no fraction digit is shown
//   ,   between two digit positions of the whole part: groups of three
//       digits separated by ","; elsewhere plain text
//   %   the number is multiplied by 100 (once per "%"); "%" is shown
//   "text" copied without the quotes; \c copies the character c
//   anything else is copied as it stands.
// A negative number uses the second section without a sign, or the first
// with a leading "-" when there is no second section (or it is empty). A
// number that is zero once rounded uses the third section when there is a
// non-empty one, else it is formatted without a sign. An empty picture (or
// an empty section chosen) gives the plain decimal number. A picture with
// more than three sections, an open quote or a final "\" is faulty.
//
// Date pictures: yyyy, yy, mm (month), m, dd, d, hh, nn (minutes), ss, in
// any case; quotes and "\" as above; other characters are copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "interface/value.h"

namespace lyx {

// A number given as plain decimal text ("-1234.5": an optional "-", digits,
// an optional "." with digits) formatted with a numeric picture; nullopt
// when the picture is faulty or the text is not such a number.
std::optional<std::string> FormatNumber(std::string_view plain_number, std::string_view picture);

// The same for an integer counter and an amount; "" when formatting fails.
std::string FormatIntegerText(int64_t value, std::string_view picture);
std::string FormatCurrencyText(Currency amount, std::string_view picture);

// A date with a date picture; an empty picture gives Date::ToText.
// "" when the picture is faulty.
std::string FormatDateText(Date date, std::string_view picture);

// A template value with a format: numbers (Integer, Long, Double, Currency)
// through the numeric picture, dates through the date picture; text and
// Booleans as their text; Empty and Null give "". An empty format gives the
// value as text. "" when formatting fails.
std::string FormatValue(const Variant& value, std::string_view format);

}  // namespace lyx
