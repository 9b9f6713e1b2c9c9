// Date interval arithmetic of service periods and charge schedules: the end
// of an interval that starts on a date, the start of one that ends on a
// date, and period end days. Pure functions; errors are returned as text
// for the caller to report (the message text is never touched).
#pragma once

#include <string>
#include <string_view>

#include "interface/value.h"

namespace lyx {

// An interval is `length` units (a number converted to a 16-bit integer,
// at least 1) of `unit`: "D" days, "W" weeks or "M" months (case-sensitive).
// Month intervals end on the period end day `day_of_month` (1 to 31), or on
// the month's last day when the month is shorter; day_of_month is read only
// for "M". Dates are taken as whole days.
//
// Both operations answer "" and set the out date on success, or answer one
// of these texts and leave the out date alone:
//   "interval length is missing"        length Null or not a number
//   "interval length is invalid"        length below 1 (or not a 16-bit integer)
//   "interval unit is missing"          unit ""
//   "interval unit is invalid"          unit other than "D", "W", "M"
//   "interval day of month is missing"  "M" and day Null or not a number
//   "interval day of month is invalid"  "M" and day outside 1 to 31

// The last day of the interval that starts on `start`: for months the
// length-th period end on or after start.
std::string GetIntervalEndDate(Date start, const Variant& length, std::string_view unit,
                               const Variant& day_of_month, Date& end);

// The first day of the interval that ends on `end`: for months the day
// after the length-th period end before `end`.
std::string GetIntervalStartDate(Date end, const Variant& length, std::string_view unit,
                                 const Variant& day_of_month, Date& start);

// Whether `date` is a period end for the period end day: the day itself, or
// the month's last day when the period end day is at least that day (and at
// most 31). False when day_of_month is not a number.
bool MatchesPeriodEndDay(const Variant& day_of_month, Date date);

}  // namespace lyx
