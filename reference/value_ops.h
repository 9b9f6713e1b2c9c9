// Value operations shared by the business units: comparison of values that
// may be Null, the change tracker, safe conversions and currency rounding.
// Pure functions; the only state touched is State().change_flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "interface/value.h"

namespace lyx {

// 0 when a and b are equal or both Null, 1 when a is less than b, -1 when a
// is greater. Null is less than any value. Numbers, Booleans (True is -1),
// Currency and dates compare by magnitude, text byte by byte (case-sensitive).
// Empty is 0 beside a number and "" beside text. Text beside a number
// compares as that number when it reads as one (as a date beside a date);
// otherwise the number is the smaller.
int CompareValues(const Variant& a, const Variant& b);

// Change tracker: ResetChanged, then NoteChange for each old/new pair, then
// IsChanged. Once set the flag stays set (later pairs are not compared).
void ResetChanged();
void NoteChange(const Variant& old_value, const Variant& new_value);
bool IsChanged();

// Empty, Null, or text that is empty once leading and trailing spaces are
// removed. Numbers, dates and Booleans are never blank.
bool IsBlank(const Variant& value);

// The value as a date when it is one or is text that reads as one.
std::optional<Date> DateOf(const Variant& value);
// The same as a whole day (its time of day dropped).
std::optional<Date> DayOf(const Variant& value);

// The value as a 16-bit integer, rounded with halves to the even one; when
// it does not convert, the fallback converted the same way, else 0.
int16_t ToInteger(const Variant& value);
int16_t ToInteger(const Variant& value, const Variant& fallback);

// The value as text (Empty gives ""); when it does not convert (Null), the
// fallback as text, else "".
std::string ToText(const Variant& value);
std::string ToText(const Variant& value, const Variant& fallback);

// Rounding of an amount to d decimal places, exact on ten-thousandths.
// d of 4 or more leaves the amount as it is. A result that would leave the
// Currency range is cut toward zero instead (so d below -14, where one unit
// is beyond the range, gives 0).
Currency RoundCurrency(Currency amount, int decimals);      // halves away from zero
Currency RoundCurrencyUp(Currency amount, int decimals);    // away from zero
Currency RoundCurrencyDown(Currency amount, int decimals);  // toward zero
// One unit of the d-th decimal place (0.01 for d = 2), as Currency; 0 when
// the unit has no Currency value: finer than a ten-thousandth (d above 4)
// or beyond the range (d below -14).
Currency CurrencyUnit(int decimals);

}  // namespace lyx
