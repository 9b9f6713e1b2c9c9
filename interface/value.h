// Public value types that cross the component boundary: Currency (exact
// fixed point), Date (calendar date or date-time) and Variant (a value that
// may also be Empty or Null). Plain values; no component state is touched.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "interface/export.h"

namespace lyx {

// A fixed-point amount: a signed 64-bit count of ten-thousandths.
// Arithmetic is exact; multiplication and division round to the nearest
// ten-thousandth with halves to the even one.
class LYX_EXPORT Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromTicks(int64_t ticks) { Currency c; c.ticks_ = ticks; return c; }
  static constexpr Currency FromUnits(int64_t units) { return FromTicks(units * kScale); }
  // Nearest ten-thousandth, halves to even; nullopt when out of range or not finite.
  static std::optional<Currency> FromDouble(double value);
  // Exact decimal text ("-12.3456", "1e3" is not accepted); more than four
  // decimals are rounded half to even. nullopt when the text is no number.
  static std::optional<Currency> Parse(std::string_view text);

  constexpr int64_t ticks() const { return ticks_; }
  double ToDouble() const { return static_cast<double>(ticks_) / kScale; }
  // Plain decimal text without trailing zeros: "12.5", "-3", "0.0001".
  std::string ToText() const;

  constexpr Currency operator-() const { return FromTicks(-ticks_); }
  constexpr Currency operator+(Currency o) const { return FromTicks(ticks_ + o.ticks_); }
  constexpr Currency operator-(Currency o) const { return FromTicks(ticks_ - o.ticks_); }
  Currency& operator+=(Currency o) { ticks_ += o.ticks_; return *this; }
  Currency& operator-=(Currency o) { ticks_ -= o.ticks_; return *this; }
  Currency operator*(Currency o) const;   // rounded half to even
  Currency operator*(int64_t n) const { return FromTicks(ticks_ * n); }
  constexpr auto operator<=>(const Currency&) const = default;

 private:
  int64_t ticks_ = 0;
};

// A calendar date, optionally with a time of day (whole seconds).
// Days are counted from 30 December 1899 (day 0), so a date converts to the
// usual serial day number; times are seconds after midnight.
class LYX_EXPORT Date {
 public:
  constexpr Date() = default;
  // Day d of month m of year y with carrying: month 0 is December of the
  // year before, day 0 the last day of the previous month, and so on.
  static Date FromYmd(int year, int month, int day);
  static Date FromYmdHms(int year, int month, int day, int hour, int minute, int second);
  static constexpr Date FromSerialDay(int32_t day, int32_t seconds = 0) {
    Date d; d.day_ = day; d.seconds_ = seconds; return d;
  }
  // Serial number: whole days plus the fraction of the day.
  static std::optional<Date> FromSerial(double serial);
  // Reads "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss]", "yyyymmdd",
  // "yyyymmdd hh:mm:ss", "m/d/yyyy [hh:mm[:ss]]" and "hh:mm[:ss]";
  // also an ISO "T" between date and time and a fraction of a second.
  static std::optional<Date> Parse(std::string_view text);
  static Date Today();
  static Date Now();

  constexpr int32_t serial_day() const { return day_; }
  constexpr int32_t seconds() const { return seconds_; }
  constexpr bool has_time() const { return seconds_ != 0; }
  // Whether the day lies in the years 100 to 9999, the days a date's
  // four-digit text form can name.
  constexpr bool InCalendar() const { return day_ >= -657434 && day_ <= 2958465; }
  double ToSerial() const { return day_ + seconds_ / 86400.0; }
  int year() const;
  int month() const;
  int day() const;
  int hour() const { return seconds_ / 3600; }
  int minute() const { return seconds_ / 60 % 60; }
  int second() const { return seconds_ % 60; }
  int weekday() const;  // 1 = Sunday .. 7 = Saturday
  constexpr Date DateOnly() const { return FromSerialDay(day_); }
  constexpr Date AddDays(int32_t n) const { return FromSerialDay(day_ + n, seconds_); }
  static int DaysInMonth(int year, int month);  // with month carrying

  // "yyyy-mm-dd" for a date, "yyyy-mm-dd hh:mm:ss" when it has a time.
  std::string ToText() const;
  std::string ToIsoDate() const;      // "yyyy-mm-dd"
  std::string ToIsoDateTime() const;  // "yyyy-mm-dd hh:mm:ss"

  constexpr auto operator<=>(const Date&) const = default;

 private:
  int32_t day_ = 0;
  int32_t seconds_ = 0;
};

// The kinds of a Variant (declared before the Null value below, which
// would otherwise shadow the enumerator of the same name).
enum class VarKind { Empty, Null, Boolean, Integer, Long, Double, Currency, Date, String };

struct NullValue {
  constexpr bool operator==(const NullValue&) const { return true; }
};
inline constexpr NullValue Null{};

// A value of one of the component's variant kinds. Conversions follow the
// rules of the component: integer conversions round halves to the even one
// and fail outside their range; text is read as a number or a date; a
// Boolean True is -1 as a number.
class LYX_EXPORT Variant {
 public:
  Variant() = default;  // Empty
  Variant(NullValue) : v_(NullValue{}) {}
  Variant(bool b) : v_(b) {}
  Variant(int16_t i) : v_(i) {}
  Variant(int32_t l) : v_(l) {}
  Variant(double d) : v_(d) {}
  Variant(Currency c) : v_(c) {}
  Variant(Date d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::string_view s) : v_(std::string(s)) {}

  VarKind kind() const { return static_cast<VarKind>(v_.index()); }
  bool IsEmpty() const { return kind() == VarKind::Empty; }
  bool IsNull() const { return kind() == VarKind::Null; }
  bool IsString() const { return kind() == VarKind::String; }
  bool IsDate() const { return kind() == VarKind::Date; }
  // A number, a Boolean, Empty, or text that reads as a number.
  bool IsNumeric() const;
  // A date, or text that reads as a date.
  bool IsDateLike() const;

  // Raw access; the kind must match.
  bool AsBool() const { return std::get<bool>(v_); }
  int16_t AsInteger() const { return std::get<int16_t>(v_); }
  int32_t AsLong() const { return std::get<int32_t>(v_); }
  double AsDouble() const { return std::get<double>(v_); }
  Currency AsCurrency() const { return std::get<Currency>(v_); }
  Date AsDate() const { return std::get<Date>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }

  // Conversions; nullopt when the value does not convert (Null never does;
  // Empty converts to 0, False and "").
  std::optional<double> ToDouble() const;
  std::optional<int16_t> ToInteger() const;
  std::optional<int32_t> ToLong() const;
  std::optional<Currency> ToCurrency() const;
  std::optional<Date> ToDate() const;
  std::optional<bool> ToBool() const;
  std::optional<std::string> ToText() const;

  // Same kind and same value (Null equals Null, Empty equals Empty).
  bool operator==(const Variant& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, NullValue, bool, int16_t, int32_t, double, Currency, Date,
               std::string>
      v_;
};

// Number text helpers shared by the conversions.
// Whole text (blanks around allowed) as a number: sign, digits, ".", exponent.
LYX_EXPORT std::optional<double> ParseNumber(std::string_view text);
// The leading number of a text: blanks skipped, sign, digits, "." digits;
// stops at the first character that does not fit; 0 when there is none.
LYX_EXPORT double LeadingNumber(std::string_view text);
// Round to the nearest integer with halves to the even one, then check the
// range of a 16- or 32-bit integer.
LYX_EXPORT std::optional<int16_t> RoundToInt16(double value);
LYX_EXPORT std::optional<int32_t> RoundToInt32(double value);
// Plain decimal notation: no exponent, no grouping, "." as separator,
// up to 15 significant digits, no trailing zeros ("1.5", "-2", "0.001").
LYX_EXPORT std::string FormatDouble(double value);

}  // namespace lyx
