// Interval end and start dates and period end days.
#include "reference/intervals.h"

#include <gtest/gtest.h>

namespace lyx {
namespace {

Date Ymd(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// An interval includes both its first and its last day, so 3 days from 1 January end on 3 January,
// and going back 3 days from 3 January gives 1 January again. Month intervals do not count days:
// they run to the n-th period end, the given day of the month or the last day of a month too short
// to have it.
TEST(IntervalDates, ComputeEndAndStartDates) {
  struct Case {
    const char* name;
    bool end;  // GetIntervalEndDate, else GetIntervalStartDate
    // The first day of the interval when end is true, its last day when end is false.
    Date from;
    Variant length;
    const char* unit;
    // Matters only for unit "M". The day and week rows pass Null here and still succeed, so the
    // day must not be checked for those units.
    Variant day;
    Date expected;
  };
  // For months the first period end on or after the start counts as the first interval. With day
  // 10 and 2 months, 5 December 2002 reaches 10 December first and 10 January 2003 second. With
  // day 15, 16 January has just missed a period end and runs to 15 February, while 15 January ends
  // on itself. A length of 2.5 becomes 2, so 1 January ends on 2 January.
  const Case cases[] = {
      {"3 days end", true, Ymd(2002, 1, 1), int16_t{3}, "D", Null, Ymd(2002, 1, 3)},
      {"3 days start", false, Ymd(2002, 1, 3), int16_t{3}, "D", Null, Ymd(2002, 1, 1)},
      {"2 weeks end", true, Ymd(2002, 1, 1), int16_t{2}, "W", Null, Ymd(2002, 1, 14)},
      {"2 weeks start", false, Ymd(2002, 1, 14), int16_t{2}, "W", Null, Ymd(2002, 1, 1)},
      {"length as text", true, Ymd(2002, 1, 1), "2", "D", Null, Ymd(2002, 1, 2)},
      {"length rounded half to even", true, Ymd(2002, 1, 1), 2.5, "D", Null, Ymd(2002, 1, 2)},
      {"day after the period end", true, Ymd(2002, 1, 16), int16_t{1}, "M", int16_t{15},
       Ymd(2002, 2, 15)},
      {"the period end itself", true, Ymd(2002, 1, 15), int16_t{1}, "M", int16_t{15},
       Ymd(2002, 1, 15)},
      {"start after the previous end", false, Ymd(2002, 2, 15), int16_t{1}, "M", int16_t{15},
       Ymd(2002, 1, 16)},
      {"short month ends on its last day", true, Ymd(2002, 2, 1), int16_t{1}, "M", int16_t{31},
       Ymd(2002, 2, 28)},
      {"start of a short month", false, Ymd(2002, 2, 28), int16_t{1}, "M", int16_t{31},
       Ymd(2002, 2, 1)},
      {"start of a long month", false, Ymd(2002, 1, 31), int16_t{1}, "M", int16_t{31},
       Ymd(2002, 1, 1)},
      {"day 30 past the end of January", true, Ymd(2002, 1, 31), int16_t{1}, "M", int16_t{30},
       Ymd(2002, 2, 28)},
      {"day 30 start on February's end", false, Ymd(2002, 2, 28), int16_t{1}, "M", int16_t{30},
       Ymd(2002, 1, 31)},
      {"leap February", true, Ymd(2004, 2, 10), int16_t{1}, "M", int16_t{30}, Ymd(2004, 2, 29)},
      {"months carry into the next year", true, Ymd(2002, 12, 5), int16_t{2}, "M", int16_t{10},
       Ymd(2003, 1, 10)},
      {"months carry into the year before", false, Ymd(2003, 1, 10), int16_t{2}, "M",
       int16_t{10}, Ymd(2002, 11, 11)},
      {"a year of months", true, Ymd(2002, 1, 1), int16_t{12}, "M", int16_t{31},
       Ymd(2002, 12, 31)},
      {"day of month as text", true, Ymd(2002, 1, 16), int16_t{1}, "M", "15", Ymd(2002, 2, 15)},
      {"time of day is dropped", true, Date::FromYmdHms(2002, 1, 1, 12, 0, 0), int16_t{1}, "D",
       Null, Ymd(2002, 1, 1)},
  };
  for (const auto& c : cases) {
    Date out;
    // Both functions answer an error text, empty on success, and hand the date back through the
    // last argument.
    const std::string error = c.end ? GetIntervalEndDate(c.from, c.length, c.unit, c.day, out)
                                    : GetIntervalStartDate(c.from, c.length, c.unit, c.day, out);
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(out, c.expected) << c.name << ": " << out.ToText();
  }
}

// The arguments are checked in the order length, unit, day, and the first fault decides the text.
// The rows with two faults fix that order: length 0 with unit "x" reports the length, unit "Y"
// with a Null day reports the unit.
TEST(IntervalDates, ReportErrorsInOrderAndLeaveTheDateAlone) {
  struct Case { const char* name; Variant length; const char* unit; Variant day; const char* error; };
  // "Missing" stands for a value that gives no number: Null, a date, or text that is no number or
  // overflows. "Invalid" stands for a number out of range. An empty Variant falls in the second
  // group, as 0 does. Range is tested after rounding, so 0.5 becomes 0 and fails, and 40000 is
  // above the 16-bit limit of 32767.
  const Case cases[] = {
      {"null length", Null, "D", Null, "interval length is missing"},
      {"text length", "abc", "D", Null, "interval length is missing"},
      {"date length", Ymd(2002, 1, 1), "D", Null, "interval length is missing"},
      {"overflowing number text", ".5e999", "D", Null, "interval length is missing"},
      {"empty length", Variant(), "D", Null, "interval length is invalid"},
      {"zero length", int16_t{0}, "D", Null, "interval length is invalid"},
      {"negative length", int16_t{-1}, "D", Null, "interval length is invalid"},
      {"length rounding to 0", 0.5, "D", Null, "interval length is invalid"},
      {"length above 16 bits", int32_t{40000}, "D", Null, "interval length is invalid"},
      {"length checked before unit", int16_t{0}, "x", Null, "interval length is invalid"},
      {"empty unit", int16_t{1}, "", Null, "interval unit is missing"},
      {"lower-case unit", int16_t{1}, "m", int16_t{1}, "interval unit is invalid"},
      {"long unit", int16_t{1}, "MM", int16_t{1}, "interval unit is invalid"},
      {"unit checked before day", int16_t{1}, "Y", Null, "interval unit is invalid"},
      {"null day", int16_t{1}, "M", Null, "interval day of month is missing"},
      {"text day", int16_t{1}, "M", "x", "interval day of month is missing"},
      {"empty day", int16_t{1}, "M", Variant(), "interval day of month is invalid"},
      {"day 0", int16_t{1}, "M", int16_t{0}, "interval day of month is invalid"},
      {"day 32", int16_t{1}, "M", int16_t{32}, "interval day of month is invalid"},
  };
  // A date that no row could produce, so that any write to the output on a failing call shows up
  // in the comparisons below.
  const Date untouched = Ymd(1999, 9, 9);
  for (const auto& c : cases) {
    Date end = untouched, start = untouched;
    // Both directions must give the same text for the same bad arguments, so each row runs through
    // the two functions.
    EXPECT_EQ(GetIntervalEndDate(Ymd(2002, 1, 1), c.length, c.unit, c.day, end), c.error)
        << c.name;
    EXPECT_EQ(GetIntervalStartDate(Ymd(2002, 1, 1), c.length, c.unit, c.day, start), c.error)
        << c.name;
    EXPECT_EQ(end, untouched) << c.name;
    EXPECT_EQ(start, untouched) << c.name;
  }
}

TEST(IntervalDates, DayAndWeekIntervalsAreInverse) {
  for (const char* unit : {"D", "W"}) {
    for (int16_t n : {1, 2, 5, 53}) {
      // Close to the year's end, so that the longer intervals cross it. 53 weeks are 371 days,
      // which also span 29 February 2004 and end on 1 January 2005.
      const Date s = Ymd(2003, 12, 28);
      Date end, start;
      ASSERT_EQ(GetIntervalEndDate(s, n, unit, Null, end), "");
      ASSERT_EQ(GetIntervalStartDate(end, n, unit, Null, start), "");
      EXPECT_EQ(start, s) << unit << n;
      // The + 1 counts the first day as well: 2 weeks put the end 13 days after the start, which
      // makes 14 days.
      EXPECT_EQ(end.serial_day() - s.serial_day() + 1, (*unit == 'W' ? 7 : 1) * n) << unit << n;
    }
  }
}

// For every start day over two years (one of them leap) and every period
// end day: the end of one month interval is the first period end on or after
// the start, and the interval that ends there starts right after the
// previous period end.
TEST(IntervalDates, MonthIntervalsRunBetweenPeriodEnds) {
  for (int16_t p = 1; p <= 31; ++p) {
    // The range holds the leap February of 2004 and the year changes on either side of it. The
    // ASSERT macros leave the test at the first failure, so one broken rule does not print a line
    // for thousands of combinations.
    for (Date s = Ymd(2003, 12, 1); s <= Ymd(2005, 1, 31); s = s.AddDays(1)) {
      Date end, start;
      ASSERT_EQ(GetIntervalEndDate(s, int16_t{1}, "M", p, end), "");
      // The start is worked out from the end, not from s, so it is the first day of the whole
      // period around s. For day 15 and s = 20 January 2004, the end is 15 February and the start
      // 16 January.
      ASSERT_EQ(GetIntervalStartDate(end, int16_t{1}, "M", p, start), "");
      ASSERT_TRUE(MatchesPeriodEndDay(p, end)) << p << " " << s.ToText();
      // This and the loop below pin the period from both sides: the day before start is a period
      // end, and no day from start up to the day before end is one. A start that was a whole
      // period too early would pass here but fail in the loop.
      ASSERT_TRUE(MatchesPeriodEndDay(p, start.AddDays(-1))) << p << " " << s.ToText();
      ASSERT_LE(start, s) << p << " " << s.ToText();
      ASSERT_LE(s, end) << p << " " << s.ToText();
      for (Date d = start; d < end; d = d.AddDays(1))
        ASSERT_FALSE(MatchesPeriodEndDay(p, d)) << p << " " << d.ToText();
      // Three intervals end on the third period end, and start after the third before.
      Date end3, start3, end_of_third;
      ASSERT_EQ(GetIntervalEndDate(s, int16_t{3}, "M", p, end3), "");
      // The day after one period end opens the next interval, so two more intervals from there
      // must land where three from s do. For day 31 and s = 10 January 2004, the ends are 31
      // January, 29 February and 31 March.
      ASSERT_EQ(GetIntervalEndDate(end.AddDays(1), int16_t{2}, "M", p, end_of_third), "");
      ASSERT_EQ(end3, end_of_third) << p << " " << s.ToText();
      ASSERT_EQ(GetIntervalStartDate(end3, int16_t{3}, "M", p, start3), "");
      ASSERT_EQ(start3, start) << p << " " << s.ToText();
    }
  }
}

// The last day of a month matches only if the month is too short to have day p. So 30 does not
// match 31 January, since January has a 30th, and 28 does not match 29 February 2004. A p that is
// no number or is above 31 answers false instead of an error. The row with 32 uses 30 April
// because the short-month rule alone would accept it there.
TEST(MatchesPeriodEndDay, AcceptsTheDayOrAShortMonthsLastDay) {
  struct Case { const char* name; Variant p; Date date; bool matches; } cases[] = {
      {"31 on a 30-day month's end", int16_t{31}, Ymd(2002, 4, 30), true},
      {"15 not on a month's end", int16_t{15}, Ymd(2002, 4, 30), false},
      {"the day itself", int16_t{15}, Ymd(2002, 3, 15), true},
      {"30 not on the 31st", int16_t{30}, Ymd(2002, 1, 31), false},
      {"30 on the 30th", int16_t{30}, Ymd(2002, 1, 30), true},
      {"30 on February's end", int16_t{30}, Ymd(2002, 2, 28), true},
      {"28 on a leap February's end", int16_t{28}, Ymd(2004, 2, 29), false},
      {"above 31", int16_t{32}, Ymd(2002, 4, 30), false},
      {"null", Null, Ymd(2002, 4, 30), false},
      {"not a number", "abc", Ymd(2002, 3, 15), false},
      {"number as text", "15", Ymd(2002, 3, 15), true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesPeriodEndDay(c.p, c.date), c.matches) << c.name;
}

}  // namespace
}  // namespace lyx
