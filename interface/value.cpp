/*
 * Converts between text, doubles, fixed-point money, calendar dates and Variant values. The
 * Variant methods switch on the stored kind and hand strings to ParseNumber, Currency::Parse or
 * Date::Parse; numbers go on to the rounding helpers, Currency::FromDouble or Date::FromSerial.
 * Money is an integer count of ten-thousandths. A date is a serial day plus seconds within that
 * day, and its year, month and day are worked out through a day count from 1970. Functions that
 * return an optional leave it empty for input they cannot read or fit, so callers must test it.
 */
#include "interface/value.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace lyx {
namespace {

constexpr int32_t kSerialOf1970 = 25569;  // serial day of 1 January 1970

// Days since 1 January 1970 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // Floors to a 400-year cycle, for negative years too, since plain division would round those
  // towards zero. The leap-year pattern repeats after each cycle of 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day within the March-based year, from 0; the 153/5 term adds up the uneven month lengths. 1
  // January 1970 gives 306 here, then yoe 369 and era 4 add up to 719468, which the last line
  // cancels to 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Ymd { int y, m, d; };

// Inverse of DaysFromCivil, peeling off the cycle, the year, the March-based month and the day in
// turn.
Ymd CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days already passed are taken out before dividing by 365, otherwise late days of the
  // cycle would fall into the wrong year. For 1 January 1970, doe is 135080 and this gives 134991
  // / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// Strips tabs as well, unlike TrimSpaces. The result is a view into the caller's characters and
// must not outlive them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at pos; advances pos.
bool ReadDigits(std::string_view s, size_t& pos, size_t min_n, size_t max_n, int& out) {
  // Takes up to max_n digits and fails below min_n, leaving pos and out untouched. Callers ask for
  // at most 9 digits, so the int cannot overflow.
  size_t n = 0;
  int v = 0;
  while (pos + n < s.size() && n < max_n && IsDigit(s[pos + n])) v = v * 10 + (s[pos + n++] - '0');
  if (n < min_n) return false;
  pos += n;
  out = v;
  return true;
}

bool ValidYmd(int y, int m, int d) {
  // The month is checked before DaysInMonth is asked, because that function would carry month 13
  // into the next year instead of refusing it.
  return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= Date::DaysInMonth(y, m);
}

// "hh:mm[:ss[.fff]]" from pos to the end of s.
bool ParseTime(std::string_view s, size_t pos, int32_t& seconds) {
  int h = 0, mi = 0, se = 0;
  if (!ReadDigits(s, pos, 1, 2, h) || pos >= s.size() || s[pos++] != ':') return false;
  if (!ReadDigits(s, pos, 2, 2, mi)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!ReadDigits(s, pos, 2, 2, se)) return false;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      int frac = 0;
      // A fraction of a second must be well formed but is then dropped, not rounded, so 23:59:59.9
      // stays on the same day.
      if (!ReadDigits(s, pos, 1, 9, frac)) return false;
    }
  }
  // Trailing characters make the whole time invalid. seconds is written only on success: "8:05"
  // gives 29100.
  if (pos != s.size() || h > 23 || mi > 59 || se > 59) return false;
  seconds = h * 3600 + mi * 60 + se;
  return true;
}

// Date part; on success pos is just after it.
bool ParseDatePart(std::string_view s, size_t& pos, int& y, int& m, int& d) {
  size_t p = 0;
  int a = 0;
  size_t start = p;
  if (!ReadDigits(s, p, 1, 8, a)) return false;
  // The length of the first digit run and the character after it choose the format. "20240229" is
  // split by division, while "3/4/2024" is read month first, as 4 March.
  const size_t n = p - start;
  if (n == 8) {  // yyyymmdd
    y = a / 10000, m = a / 100 % 100, d = a % 100;
  } else if (n == 4 && p < s.size() && s[p] == '-') {  // yyyy-mm-dd
    y = a;
    ++p;
    if (!ReadDigits(s, p, 1, 2, m) || p >= s.size() || s[p++] != '-') return false;
    if (!ReadDigits(s, p, 1, 2, d)) return false;
  } else if (n <= 2 && p < s.size() && s[p] == '/') {  // m/d/yyyy
    m = a;
    ++p;
    if (!ReadDigits(s, p, 1, 2, d) || p >= s.size() || s[p++] != '/') return false;
    if (!ReadDigits(s, p, 4, 4, y)) return false;
  } else {
    return false;
  }
  pos = p;
  return ValidYmd(y, m, d);
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

// ---- Number helpers ----

std::optional<double> ParseNumber(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The form is checked by hand before from_chars sees it, which would otherwise accept "inf" or
  // stop quietly at the first bad character. Digits are counted on both sides of the point, so
  // "5." and ".5" pass and "." fails.
  size_t i = 0, digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < s.size() && IsDigit(s[j])) ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
    i = j;
  }
  // Anything left over, such as a unit or a thousands separator, rejects the whole text.
  if (i != s.size()) return std::nullopt;
  double value = 0;
  std::string_view body = s.substr(0, i);
  if (!body.empty() && body.front() == '.') {
    std::string with_zero = "0" + std::string(body);
    auto r = std::from_chars(with_zero.data(), with_zero.data() + with_zero.size(), value);
    if (r.ec != std::errc()) return std::nullopt;
  } else {
    auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    // A value outside the range of double, such as "1e999", ends here with an error code.
    if (r.ec != std::errc()) return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Reads the number at the start of the text and ignores the rest: "12abc" gives 12. Exponents are
// not followed, so "1e3" gives 1, and text without leading digits gives 0.
double LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) num += text[i++];
  while (i < text.size() && IsDigit(text[i])) num += text[i++];
  if (i < text.size() && text[i] == '.') {
    num += text[i++];
    while (i < text.size() && IsDigit(text[i])) num += text[i++];
  }
  return ParseNumber(num).value_or(0.0);
}

std::optional<int16_t> RoundToInt16(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  // The range is tested after rounding, so 32767.4 fits and 32767.5 does not.
  const double r = std::nearbyint(value);
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int16_t>(r);
}

std::optional<int32_t> RoundToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double r = std::nearbyint(value);
  if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(r);
}

std::string FormatDouble(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Leaves 15 significant digits without an exponent. For 1234.5 the magnitude is 3, so 11
  // decimals are printed and the zeros trimmed to "1234.5".
  int decimals = 14 - magnitude;
  if (decimals < 0) decimals = 0;
  if (decimals > 330) decimals = 330;
  // Large enough for the longest results: 309 digits before the point, or 330 decimals after it.
  std::string buf(400, '\0');
  int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals, value);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // Zeros are trimmed only behind a decimal point, or 100 would turn into 1.
  if (buf.find('.') != std::string::npos) {
    while (!buf.empty() && buf.back() == '0') buf.pop_back();
    if (!buf.empty() && buf.back() == '.') buf.pop_back();
  }
  if (buf == "-0") buf = "0";
  return buf;
}

// ---- Currency ----

std::optional<Currency> Currency::FromDouble(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 922337203685477.0) return std::nullopt;
  // Go through the shortest decimal form of the double so that 2.345 is the
  // amount 2.3450 and not the binary neighbour just below it.
  char buf[64];
  // Fifteen digits can give an exponent form for small values, such as "1e-05", which Parse also
  // handles.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return Parse(buf);
}

std::optional<Currency> Currency::Parse(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  size_t i = 0;
  __int128 whole = 0;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) {
    whole = whole * 10 + (s[i++] - '0');
    // Stops long digit strings before the 128-bit total could overflow; the exact limit is tested
    // on the finished ticks.
    if (whole > static_cast<__int128>(INT64_MAX) / kScale + 1) return std::nullopt;
    ++digits;
  }
  std::string frac;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) frac += s[i++], ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i != s.size()) {
    // An exponent form: fall back to the double reading.
    auto d = ParseNumber(text);
    if (!d) return std::nullopt;
    const double scaled = *d * kScale;
    if (std::fabs(scaled) >= 9.2e18) return std::nullopt;
    return FromTicks(static_cast<int64_t>(std::nearbyint(scaled)));
  }
  __int128 ticks = whole * kScale;
  int64_t f = 0;
  // Pads a short fraction with zeros to four digits: "2.5" adds 5000 ticks.
  for (size_t k = 0; k < 4; ++k) f = f * 10 + (k < frac.size() ? frac[k] - '0' : 0);
  ticks += f;
  if (frac.size() > 4) {  // round the rest half to even
    const char first = frac[4];
    bool rest_nonzero = false;
    for (size_t k = 5; k < frac.size(); ++k) rest_nonzero |= frac[k] != '0';
    // An exact half moves only an odd tick count: "1.00005" stays at 10000 ticks, while "1.00015"
    // goes from 10001 to 10002.
    if (first > '5' || (first == '5' && (rest_nonzero || (ticks % 2) == 1))) ++ticks;
  }
  if (negative) ticks = -ticks;  // the range is one tick wider below zero
  if (ticks > static_cast<__int128>(INT64_MAX) || ticks < static_cast<__int128>(INT64_MIN))
    return std::nullopt;
  return FromTicks(static_cast<int64_t>(ticks));
}

std::string Currency::ToText() const {
  const bool negative = ticks_ < 0;
  // Negated in 128 bits because the lowest 64-bit value has no positive counterpart in 64 bits.
  const unsigned __int128 abs = negative ? -static_cast<__int128>(ticks_) : ticks_;
  const uint64_t whole = static_cast<uint64_t>(abs / kScale);
  const uint64_t frac = static_cast<uint64_t>(abs % kScale);
  std::string out = negative ? "-" : "";
  out += std::to_string(whole);
  if (frac != 0) {
    char buf[8];
    // The zero padding keeps the place value: 50 ticks print as "0050" and end up as "0.005".
    // Since frac is not zero, the trimming loop always meets a digit to stop at.
    std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

Currency Currency::operator*(Currency o) const {
  // The product of two tick counts carries the scale twice, so it needs 128 bits and one division
  // by kScale.
  const __int128 p = static_cast<__int128>(ticks_) * o.ticks_;
  __int128 q = p / kScale;
  const __int128 r = p % kScale;
  const __int128 twice = (r < 0 ? -r : r) * 2;
  // Division cut q towards zero, so rounding moves it away from zero by the sign of p. Halves go
  // to even: 3 ticks times 5000 is 15000, where q is 1 and becomes 2.
  if (twice > kScale || (twice == kScale && (q % 2 != 0))) q += (p < 0 ? -1 : 1);
  return FromTicks(static_cast<int64_t>(q));
}

// ---- Date ----

Date Date::FromYmd(int year, int month, int day) {
  // Months outside 1 to 12 carry into the year: month 0 is December of the year before. The day is
  // simply added, so day 0 is the last day of the previous month.
  int64_t y = year, m = month - 1;
  y += (m >= 0 ? m / 12 : (m - 11) / 12);
  m = ((m % 12) + 12) % 12 + 1;
  return FromSerialDay(static_cast<int32_t>(DaysFromCivil(y, m, 1) + day - 1 + kSerialOf1970));
}

Date Date::FromYmdHms(int year, int month, int day, int hour, int minute, int second) {
  Date d = FromYmd(year, month, day);
  int64_t secs = static_cast<int64_t>(hour) * 3600 + minute * 60 + second;
  // Floors, so a time before midnight borrows a day: -1 second becomes day -1 and second 86399.
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  return FromSerialDay(d.day_ + static_cast<int32_t>(days), static_cast<int32_t>(secs - days * 86400));
}

std::optional<Date> Date::FromSerial(double serial) {
  // The bounds match the years 100 to 9999 that ValidYmd accepts.
  if (!std::isfinite(serial) || serial < -657434.0 || serial > 2958465.99999) return std::nullopt;
  // Negative serials count days back but the fraction is still the time.
  double whole = std::trunc(serial);
  // -1.25 is therefore day -1 at 06:00:00, not the 18:00:00 that flooring to -2 would give.
  double frac = std::fabs(serial - whole);
  int32_t secs = static_cast<int32_t>(std::nearbyint(frac * 86400.0));
  int32_t day = static_cast<int32_t>(whole);
  if (secs >= 86400) { secs -= 86400; day += serial < 0 ? -1 : 1; }
  return FromSerialDay(day, secs);
}

std::optional<Date> Date::Parse(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::nullopt;
  int32_t secs = 0;
  // A time on its own is stored on serial day 0, which ToText later recognises.
  if (ParseTime(s, 0, secs)) return FromSerialDay(0, secs);
  int y = 0, m = 0, d = 0;
  size_t pos = 0;
  if (!ParseDatePart(s, pos, y, m, d)) return std::nullopt;
  if (pos == s.size()) return FromYmd(y, m, d);
  // One space or a "T" separates date and time; further spaces are skipped.
  if (s[pos] != ' ' && s[pos] != 'T') return std::nullopt;
  ++pos;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (!ParseTime(s, pos, secs)) return std::nullopt;
  return FromSerialDay(FromYmd(y, m, d).day_, secs);
}

Date Date::Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  // Fills the local struct rather than the static buffer of localtime, which threads would share.
  localtime_r(&t, &local);
  return FromYmdHms(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec);
}

Date Date::Today() { return Now().DateOnly(); }

int Date::year() const { return CivilFromDays(day_ - kSerialOf1970).y; }
int Date::month() const { return CivilFromDays(day_ - kSerialOf1970).m; }
int Date::day() const { return CivilFromDays(day_ - kSerialOf1970).d; }

int Date::weekday() const {
  // Serial day 0 (30 December 1899) was a Saturday.
  return static_cast<int>(((day_ % 7) + 7 + 6) % 7) + 1;
}

int Date::DaysInMonth(int year, int month) {
  // Day 0 of the following month is the last day of this one: for February 2024 it is 29. December
  // works because FromYmd carries month 13.
  return FromYmd(year, month + 1, 0).day();
}

std::string Date::ToIsoDate() const {
  const Ymd c = CivilFromDays(day_ - kSerialOf1970);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.y, c.m, c.d);
  return buf;
}

std::string Date::ToIsoDateTime() const {
  return ToIsoDate() + " " + TwoDigits(hour()) + ":" + TwoDigits(minute()) + ":" +
         TwoDigits(second());
}

std::string Date::ToText() const {
  // Day 0 with a time prints as a bare time; day 0 at midnight prints as the date 1899-12-30.
  if (day_ == 0 && seconds_ != 0)
    return TwoDigits(hour()) + ":" + TwoDigits(minute()) + ":" + TwoDigits(second());
  return seconds_ == 0 ? ToIsoDate() : ToIsoDateTime();
}

// ---- Variant ----

bool Variant::IsNumeric() const {
  switch (kind()) {
    case VarKind::Empty: case VarKind::Boolean: case VarKind::Integer: case VarKind::Long:
    case VarKind::Double: case VarKind::Currency:
      return true;
    case VarKind::String:
      return ParseNumber(AsString()).has_value();
    default:
      return false;
  }
}

bool Variant::IsDateLike() const {
  if (kind() == VarKind::Date) return true;
  // Numbers are not date-like here, although ToDate accepts them as serials.
  return kind() == VarKind::String && Date::Parse(AsString()).has_value();
}

std::optional<double> Variant::ToDouble() const {
  switch (kind()) {
    case VarKind::Empty: return 0.0;
    case VarKind::Null: return std::nullopt;
    // True is -1, and the integer and currency conversions keep that value.
    case VarKind::Boolean: return AsBool() ? -1.0 : 0.0;
    case VarKind::Integer: return AsInteger();
    case VarKind::Long: return AsLong();
    case VarKind::Double: return AsDouble();
    case VarKind::Currency: return AsCurrency().ToDouble();
    case VarKind::Date: return AsDate().ToSerial();
    case VarKind::String: return ParseNumber(AsString());
  }
  return std::nullopt;
}

std::optional<int16_t> Variant::ToInteger() const {
  if (kind() == VarKind::Currency) {
    // Whole and fractional ticks are divided separately and share a sign: -25000 ticks give -2 and
    // -0.5, and -2.5 rounds to -2.
    auto c = AsCurrency();
    return RoundToInt16(static_cast<double>(c.ticks() / Currency::kScale) +
                        static_cast<double>(c.ticks() % Currency::kScale) / Currency::kScale);
  }
  auto d = ToDouble();
  return d ? RoundToInt16(*d) : std::nullopt;
}

std::optional<int32_t> Variant::ToLong() const {
  if (kind() == VarKind::Long) return AsLong();
  auto d = ToDouble();
  return d ? RoundToInt32(*d) : std::nullopt;
}

std::optional<Currency> Variant::ToCurrency() const {
  switch (kind()) {
    case VarKind::Empty: return Currency();
    case VarKind::Null: return std::nullopt;
    case VarKind::Boolean: return Currency::FromUnits(AsBool() ? -1 : 0);
    case VarKind::Integer: return Currency::FromUnits(AsInteger());
    case VarKind::Long: return Currency::FromUnits(AsLong());
    case VarKind::Double: return Currency::FromDouble(AsDouble());
    case VarKind::Currency: return AsCurrency();
    case VarKind::Date: return Currency::FromDouble(AsDate().ToSerial());
    // Parsed directly rather than through a double, which could not hold every digit of a large
    // amount.
    case VarKind::String: return Currency::Parse(AsString());
  }
  return std::nullopt;
}

std::optional<Date> Variant::ToDate() const {
  switch (kind()) {
    case VarKind::Null: return std::nullopt;
    case VarKind::Date: return AsDate();
    case VarKind::String: return Date::Parse(AsString());
    default: {
      // Other kinds are read as a serial day, so Empty becomes 30 December 1899 and True the day
      // before.
      auto d = ToDouble();
      return d ? Date::FromSerial(*d) : std::nullopt;
    }
  }
}

std::optional<bool> Variant::ToBool() const {
  switch (kind()) {
    case VarKind::Null: return std::nullopt;
    case VarKind::Boolean: return AsBool();
    case VarKind::String: {
      std::string_view s = Trim(AsString());
      // Only the first argument is lowered, so the second must already be in lower case.
      auto ieq = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
          if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
        return true;
      };
      if (ieq(s, "true")) return true;
      if (ieq(s, "false")) return false;
      auto d = ParseNumber(s);
      // Text that is neither word nor number, the empty string included, has no truth value, while
      // an Empty variant is false.
      if (!d) return std::nullopt;
      return *d != 0;
    }
    default: {
      auto d = ToDouble();
      if (!d) return std::nullopt;
      return *d != 0;
    }
  }
}

std::optional<std::string> Variant::ToText() const {
  switch (kind()) {
    case VarKind::Empty: return std::string();
    case VarKind::Null: return std::nullopt;
    // Gives the words, not -1 or 0; ToBool reads them back in any letter case.
    case VarKind::Boolean: return std::string(AsBool() ? "True" : "False");
    case VarKind::Integer: return std::to_string(AsInteger());
    case VarKind::Long: return std::to_string(AsLong());
    case VarKind::Double: return FormatDouble(AsDouble());
    case VarKind::Currency: return AsCurrency().ToText();
    case VarKind::Date: return AsDate().ToText();
    case VarKind::String: return AsString();
  }
  return std::nullopt;
}

}  // namespace lyx
