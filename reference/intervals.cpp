/*
 * Turns a length, a unit and a period end day into the far end of an interval, counting both its
 * first and last day. The two interval functions validate through ReadInterval and write the out
 * date only after it answers "". Month results may fall outside 1 to 12 and are carried into the
 * neighbouring year by Date.
 */
#include "reference/intervals.h"

#include "reference/value_ops.h"

namespace lyx {
namespace {

struct Interval {
  int length = 0;
  char unit = 0;
  int day_of_month = 0;  // for "M" only
};

// Checks the arguments in the order of the error texts; "" when valid.
std::string ReadInterval(const Variant& length, std::string_view unit,
                         const Variant& day_of_month, Interval& out) {
  if (length.IsNull() || !length.IsNumeric()) return "interval length is missing";
  out.length = ToInteger(length);
  if (out.length <= 0) return "interval length is invalid";
  if (unit.empty()) return "interval unit is missing";
  if (unit != "D" && unit != "W" && unit != "M") return "interval unit is invalid";
  out.unit = unit.front();
  if (out.unit != 'M') return "";
  if (day_of_month.IsNull() || !day_of_month.IsNumeric()) return "interval day of month is missing";
  out.day_of_month = ToInteger(day_of_month);
  if (out.day_of_month < 1 || out.day_of_month > 31) return "interval day of month is invalid";
  return "";
}

// The period end of month m (with carrying) of year y.
Date PeriodEnd(int year, int month, int day_of_month) {
  const int days = Date::DaysInMonth(year, month);
  // Without the cap, day 31 of April would carry to 1 May.
  return Date::FromYmd(year, month, day_of_month > days ? days : day_of_month);
}

}  // namespace

std::string GetIntervalEndDate(Date start, const Variant& length, std::string_view unit,
                               const Variant& day_of_month, Date& end) {
  Interval iv;
  std::string error = ReadInterval(length, unit, day_of_month, iv);
  if (!error.empty()) return error;
  const Date s = start.DateOnly();
  if (iv.unit == 'D') end = s.AddDays(iv.length - 1);
  else if (iv.unit == 'W') end = s.AddDays(7 * iv.length - 1);
  else {
    // The start's own month holds the first period end when its day is not yet past. With end day
    // 15 and length 1, 10 March gives 3 + 1 - 1 = 3, so 15 March; 20 March gives 4, so 15 April.
    const int month = s.month() + iv.length - (s.day() <= iv.day_of_month ? 1 : 0);
    end = PeriodEnd(s.year(), month, iv.day_of_month);
  }
  return "";
}

std::string GetIntervalStartDate(Date end, const Variant& length, std::string_view unit,
                                 const Variant& day_of_month, Date& start) {
  Interval iv;
  std::string error = ReadInterval(length, unit, day_of_month, iv);
  if (!error.empty()) return error;
  const Date e = end.DateOnly();
  if (iv.unit == 'D') start = e.AddDays(-iv.length + 1);
  else if (iv.unit == 'W') start = e.AddDays(-7 * iv.length + 1);
  else {
    // Finds the period end before the interval, which starts a day later. With end day 15 and
    // length 1, 15 April gives 4 - 1 + 0 = 3, so 16 March; 20 April gives 4, so 16 April.
    const int month = e.month() - iv.length + (e.day() > iv.day_of_month ? 1 : 0);
    start = PeriodEnd(e.year(), month, iv.day_of_month).AddDays(1);
  }
  return "";
}

bool MatchesPeriodEndDay(const Variant& day_of_month, Date date) {
  if (day_of_month.IsNull() || !day_of_month.IsNumeric()) return false;
  const int p = ToInteger(day_of_month);
  const int day = date.day();
  // On 30 April both 30 and 31 match.
  if (day == Date::DaysInMonth(date.year(), date.month())) return p >= day && p <= 31;
  return p == day;
}

}  // namespace lyx

