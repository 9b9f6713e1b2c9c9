/*
 * Orders, converts and rounds Variant values. CompareValues settles Null itself and leaves the
 * rest to OrderValues, which picks a text, mixed or numeric comparison; NoteChange builds on it to
 * set a flag that stays set until ResetChanged. A conversion that fails gives a fallback, zero or
 * empty text instead of an error. The three currency roundings share RoundTo, which works on whole
 * ten-thousandths so that no binary fraction enters the result.
 */
#include "reference/value_ops.h"

#include <string_view>

#include "interface/thread_state.h"

namespace lyx {
namespace {

// Sign of the three-way order of x and y: -1 when x < y, 1 when x > y.
template <class T>
int Order(const T& x, const T& y) {
  return x < y ? -1 : (y < x ? 1 : 0);
}

bool IsExactNumber(VarKind k) {
  return k == VarKind::Empty || k == VarKind::Boolean || k == VarKind::Integer ||
         k == VarKind::Long || k == VarKind::Currency;
}

// Ten-thousandths of an exact number kind; wide enough for any Currency.
__int128 ExactTicks(const Variant& v) {
  switch (v.kind()) {
    // True counts as -1, so it sorts below False and Empty, which are both 0.
    case VarKind::Boolean: return v.AsBool() ? -Currency::kScale : 0;
    case VarKind::Integer: return static_cast<__int128>(v.AsInteger()) * Currency::kScale;
    case VarKind::Long: return static_cast<__int128>(v.AsLong()) * Currency::kScale;
    case VarKind::Currency: return v.AsCurrency().ticks();
    default: return 0;
  }
}

// Order of two values that are both numbers or dates (text excluded).
int OrderNumbers(const Variant& x, const Variant& y) {
  // A double cannot tell every pair of large Currency values apart, so the exact kinds are
  // compared as integers. Other mixtures, such as a date beside a number, go through double below.
  if (IsExactNumber(x.kind()) && IsExactNumber(y.kind()))
    return Order(ExactTicks(x), ExactTicks(y));
  if (x.IsDate() && y.IsDate()) return Order(x.AsDate(), y.AsDate());
  return Order(x.ToDouble().value_or(0.0), y.ToDouble().value_or(0.0));
}

// Order of text x against the number or date y.
int OrderTextWithNumber(const std::string& x, const Variant& y) {
  if (y.IsEmpty()) return Order(std::string_view(x), std::string_view());
  if (y.IsDate()) {
    // Text that does not parse as a date is not given up here: it falls through and is tried as a
    // number against the date's numeric value.
    if (auto d = Date::Parse(x)) return Order(*d, y.AsDate());
  }
  if (auto n = ParseNumber(x)) return Order(*n, y.ToDouble().value_or(0.0));
  return 1;  // text that is no number sorts after every number
}

int OrderValues(const Variant& x, const Variant& y) {
  if (x.IsString() && y.IsString())
    return Order(std::string_view(x.AsString()), std::string_view(y.AsString()));
  if (x.IsString()) return OrderTextWithNumber(x.AsString(), y);
  // The operands are swapped for the call, so the sign is turned back.
  if (y.IsString()) return -OrderTextWithNumber(y.AsString(), x);
  return OrderNumbers(x, y);
}

// Ticks in one unit of the d-th decimal place, for -14 <= d <= 4.
int64_t UnitTicks(int decimals) {
  // For 2 decimals the unit is 100 ticks, for 0 it is 10,000, and for -14 it is 10^18, the largest
  // power of ten that fits in 64 bits.
  int64_t unit = 1;
  for (int i = decimals; i < 4; ++i) unit *= 10;
  return unit;
}

enum class Rounding { kHalfAway, kAway, kTowardZero };

Currency RoundTo(Currency amount, int decimals, Rounding mode) {
  if (decimals >= 4) return amount;
  if (decimals < -14) return Currency();
  const int64_t unit = UnitTicks(decimals);
  const int64_t ticks = amount.ticks();
  const int64_t whole = ticks / unit;  // cut toward zero
  const int64_t rest = ticks % unit;   // |rest| < unit <= 10^18
  const int64_t abs_rest = rest < 0 ? -rest : rest;
  bool away = false;
  // Rounding 2.345 to 2 decimals: 23450 ticks over a unit of 100 give whole 234 and rest 50; 50 *
  // 2 reaches 100, so the result is 235 units, or 2.35. Doubling cannot overflow, as the rest
  // stays below 10^18.
  if (mode == Rounding::kHalfAway) away = abs_rest * 2 >= unit;
  if (mode == Rounding::kAway) away = abs_rest != 0;
  const __int128 units = static_cast<__int128>(whole) + (away ? (ticks < 0 ? -1 : 1) : 0);
  const __int128 result = units * unit;
  // The step away from zero can pass the 64-bit limit. The cut value always fits, because its
  // magnitude is no larger than that of the original ticks.
  if (result > INT64_MAX || result < INT64_MIN) return Currency::FromTicks(whole * unit);
  return Currency::FromTicks(static_cast<int64_t>(result));
}

}  // namespace

int CompareValues(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return 0;
    return a.IsNull() ? 1 : -1;
  }
  // The public sign is the reverse of the internal one: for 2 and 5 OrderValues gives -1 and the
  // caller gets 1.
  return -OrderValues(a, b);
}

void ResetChanged() { State().change_flag = false; }

void NoteChange(const Variant& old_value, const Variant& new_value) {
  bool& flag = State().change_flag;
  if (!flag && CompareValues(old_value, new_value) != 0) flag = true;
}

bool IsChanged() { return State().change_flag; }

bool IsBlank(const Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return true;
  if (!value.IsString()) return false;
  // Only the space character is skipped, so text holding a tab is not blank.
  return value.AsString().find_first_not_of(' ') == std::string::npos;
}

std::optional<Date> DateOf(const Variant& value) {
  if (!value.IsDateLike()) return std::nullopt;
  return value.ToDate();
}

std::optional<Date> DayOf(const Variant& value) {
  const std::optional<Date> d = DateOf(value);
  if (!d) return std::nullopt;
  return d->DateOnly();
}

int16_t ToInteger(const Variant& value) { return value.ToInteger().value_or(0); }

int16_t ToInteger(const Variant& value, const Variant& fallback) {
  if (auto v = value.ToInteger()) return *v;
  // The one-argument form ends the chain: a fallback that does not convert either gives 0.
  return ToInteger(fallback);
}

std::string ToText(const Variant& value) { return value.ToText().value_or(std::string()); }

std::string ToText(const Variant& value, const Variant& fallback) {
  if (auto v = value.ToText()) return *v;
  return ToText(fallback);
}

Currency RoundCurrency(Currency amount, int decimals) {
  return RoundTo(amount, decimals, Rounding::kHalfAway);
}

Currency RoundCurrencyUp(Currency amount, int decimals) {
  return RoundTo(amount, decimals, Rounding::kAway);
}

Currency RoundCurrencyDown(Currency amount, int decimals) {
  return RoundTo(amount, decimals, Rounding::kTowardZero);
}

Currency CurrencyUnit(int decimals) {
  if (decimals > 4 || decimals < -14) return Currency();
  return Currency::FromTicks(UnitTicks(decimals));
}

}  // namespace lyx
