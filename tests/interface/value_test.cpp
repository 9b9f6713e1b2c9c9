// Conversions of the public value types: the rules every unit relies on.
#include "interface/value.h"

#include <gtest/gtest.h>

namespace lyx {
namespace {

// One tick is a ten-thousandth. "1.00005" is 10000.5 ticks and goes to the even 10000, "1.00015"
// is 10001.5 and goes to 10002, while "1.000051" is past the half and goes up to 10001.
TEST(Currency, ParseIsExactAndRoundsTheFifthDecimalHalfToEven) {
  struct Case { const char* text; int64_t ticks; } cases[] = {
      {"12.5", 125000},  {"-0.0001", -1},     {"  7 ", 70000},
      {"1.00005", 10000}, {"1.00015", 10002},  {"1.000051", 10001},
      {".5", 5000},       {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN},
  };
  for (const auto& c : cases) {
    auto v = Currency::Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->ticks(), c.ticks) << c.text;
  }
  // Amounts one tick beyond either end of the int64_t range are refused, neither wrapped nor
  // clamped, and trailing characters as in "12x" make the whole text invalid.
  for (const char* bad : {"", "abc", "1.2.3", "-", "922337203685477.5808",
                          "-922337203685477.5809", "99999999999999999999", "12x"})
    EXPECT_FALSE(Currency::Parse(bad).has_value()) << bad;
}

TEST(Currency, TextDropsTrailingZerosAndKeepsTheSign) {
  EXPECT_EQ(Currency::FromTicks(125000).ToText(), "12.5");
  EXPECT_EQ(Currency::FromTicks(-30000).ToText(), "-3");
  EXPECT_EQ(Currency::FromTicks(1).ToText(), "0.0001");
  EXPECT_EQ(Currency::FromTicks(-1).ToText(), "-0.0001");
  // INT64_MIN has no positive counterpart in int64_t, so a conversion that simply negated the
  // ticks before writing digits would overflow here.
  EXPECT_EQ(Currency::FromTicks(INT64_MIN).ToText(), "-922337203685477.5808");
}

TEST(Currency, ArithmeticIsExact) {
  // 0.1 + 0.2 is exactly 0.3 in ten-thousandths.
  EXPECT_EQ(*Currency::Parse("0.1") + *Currency::Parse("0.2"), *Currency::Parse("0.3"));
  // Products round to four places, halves to even.
  EXPECT_EQ((*Currency::Parse("0.0005") * *Currency::Parse("0.5")).ticks(), 2);  // 2.5 -> 2
  EXPECT_EQ((*Currency::Parse("0.0007") * *Currency::Parse("0.5")).ticks(), 4);  // 3.5 -> 4
  // -7 ticks times 5000 ticks, divided by 10000, is -3.5. The even neighbour is -4, so negative
  // products mirror positive ones.
  EXPECT_EQ((*Currency::Parse("-0.0007") * *Currency::Parse("0.5")).ticks(), -4);
  EXPECT_EQ((*Currency::Parse("25") * *Currency::Parse("0.9")).ToText(), "22.5");
  // A double that prints as 2.345 is the amount 2.345, not its binary neighbour.
  EXPECT_EQ(Currency::FromDouble(2.345)->ticks(), 23450);
}

// Months and days out of range carry into their neighbours: month 0 is December of the year
// before, month -11 is January of that same earlier year, and day 0 is the last day of the
// previous month.
TEST(Date, MakesDatesWithCarrying) {
  EXPECT_EQ(Date::FromYmd(2002, 13, 1), Date::FromYmd(2003, 1, 1));
  EXPECT_EQ(Date::FromYmd(2002, 0, 15), Date::FromYmd(2001, 12, 15));
  EXPECT_EQ(Date::FromYmd(2002, 3, 0), Date::FromYmd(2002, 2, 28));
  EXPECT_EQ(Date::FromYmd(2002, -11, 1), Date::FromYmd(2001, 1, 1));
  EXPECT_EQ(Date::FromYmd(2000, 2, 30), Date::FromYmd(2000, 3, 1));
  EXPECT_EQ(Date::DaysInMonth(2000, 2), 29);
  // 1900 is divisible by 100 but not by 400, so it is no leap year, while 2000 is.
  EXPECT_EQ(Date::DaysInMonth(1900, 2), 28);
  EXPECT_EQ(Date::DaysInMonth(2002, 12), 31);
  // The serial day numbers of the usual calendar.
  EXPECT_EQ(Date::FromYmd(1899, 12, 30).serial_day(), 0);
  EXPECT_EQ(Date::FromYmd(2002, 3, 15).serial_day(), 37330);
  EXPECT_EQ(Date::FromYmd(2002, 3, 15).weekday(), 6);  // a Friday
  // A date before day 0 has a negative serial number, so year, month and day must be derived
  // without truncating towards zero.
  const Date d = Date::FromYmd(1850, 7, 4);
  EXPECT_EQ(d.year(), 1850);
  EXPECT_EQ(d.month(), 7);
  EXPECT_EQ(d.day(), 4);
}

// Parse is stricter than FromYmd: "2002-02-30" is rejected, not carried into March. With slashes
// the month comes first, and a time alone falls on day 0, with 14*3600 + 5*60 + 9 = 50709 seconds.
TEST(Date, ParsesTheTextFormsAndRejectsTheRest) {
  const Date day = Date::FromYmd(2002, 3, 7);
  const Date stamp = Date::FromYmdHms(2002, 3, 7, 14, 5, 9);
  struct Case { const char* text; Date expected; } cases[] = {
      {"2002-03-07", day},           {"20020307", day},
      {"3/7/2002", day},             {"2002-03-07 14:05:09", stamp},
      {"20020307 14:05:09", stamp},  {"2002-03-07T14:05:09.000", stamp},
      {" 2002-03-07 ", day},         {"14:05:09", Date::FromSerialDay(0, 50709)},
  };
  for (const auto& c : cases) {
    auto v = Date::Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.expected) << c.text;
  }
  for (const char* bad : {"", "abc", "2002-02-30", "2002-13-01", "20021301", "2002-03-07 25:00",
                          "12x", "2002-03-07 14:05:09 junk"})
    EXPECT_FALSE(Date::Parse(bad).has_value()) << bad;
  EXPECT_EQ(stamp.ToText(), "2002-03-07 14:05:09");
  // A date at midnight is written without its time part.
  EXPECT_EQ(day.ToText(), "2002-03-07");
}

// The range is checked after rounding: 32767.5 becomes 32768 and fails, while -32768.5 becomes the
// even -32768 and still fits. Empty converts to 0 and true to -1, but Null and unreadable text
// give no value.
TEST(Variant, IntegerConversionRoundsHalvesToEvenAndChecksTheRange) {
  struct Case { Variant v; std::optional<int16_t> expected; } cases[] = {
      {Variant(2.5), 2},      {Variant(3.5), 4},       {Variant(-2.5), -2},
      {Variant("2.5"), 2},    {Variant(" 12 "), 12},   {Variant(true), -1},
      {Variant(), 0},         {Variant(32767.4), 32767}, {Variant(32767.5), std::nullopt},
      {Variant(-32768.5), -32768}, {Variant("abc"), std::nullopt}, {Variant(Null), std::nullopt},
      {Variant(*Currency::Parse("6.5")), 6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.ToInteger(), c.expected);
  EXPECT_EQ(Variant(2147483647.0).ToLong(), 2147483647);
  // Rounds to 2147483648, one more than a Long can hold.
  EXPECT_EQ(Variant(2147483647.5).ToLong(), std::nullopt);
  EXPECT_EQ(Variant("-2147483648").ToLong(), INT32_MIN);
}

// Empty counts as numeric and Null does not. A date does not either, although a number can be
// converted to a date through its serial day.
TEST(Variant, TextNumberDateAndBooleanReadings) {
  EXPECT_TRUE(Variant("1e3").IsNumeric());
  EXPECT_TRUE(Variant().IsNumeric());
  EXPECT_FALSE(Variant(Null).IsNumeric());
  EXPECT_FALSE(Variant("1,5").IsNumeric());
  EXPECT_FALSE(Variant(Date::FromYmd(2002, 1, 1)).IsNumeric());
  EXPECT_EQ(Variant(1.5).ToText(), "1.5");
  EXPECT_EQ(Variant(-2.0).ToText(), "-2");
  EXPECT_EQ(Variant(1e20).ToText(), "100000000000000000000");
  // The sum is 0.30000000000000004 as a double; the text is rounded to fewer digits, so that the
  // binary error does not show.
  EXPECT_EQ(Variant(0.1 + 0.2).ToText(), "0.3");
  EXPECT_EQ(Variant(false).ToText(), "False");
  EXPECT_FALSE(Variant(Null).ToText().has_value());
  EXPECT_EQ(Variant("2002-03-15").ToDate(), Date::FromYmd(2002, 3, 15));
  EXPECT_EQ(Variant(int32_t{37330}).ToDate(), Date::FromYmd(2002, 3, 15));
  EXPECT_EQ(Variant("TRUE").ToBool(), true);
  EXPECT_EQ(Variant("0").ToBool(), false);
  EXPECT_EQ(Variant("maybe").ToBool(), std::nullopt);
  EXPECT_EQ(Variant("12.34").ToCurrency()->ticks(), 123400);
  // Null and Empty are different values.
  EXPECT_FALSE(Variant() == Variant(Null));
  // Null equals itself here, unlike NULL in an SQL comparison.
  EXPECT_TRUE(Variant(Null) == Variant(Null));
}

// No leading number gives 0 rather than an error. An exponent is not read, so "1e5" gives 1,
// although Variant accepts "1e3" as numeric.
TEST(NumberText, LeadingNumberStopsAtTheFirstCharacterThatDoesNotFit) {
  EXPECT_DOUBLE_EQ(LeadingNumber("  12.5abc"), 12.5);
  EXPECT_DOUBLE_EQ(LeadingNumber("-3x"), -3);
  EXPECT_DOUBLE_EQ(LeadingNumber("abc"), 0);
  EXPECT_DOUBLE_EQ(LeadingNumber("1e5"), 1);
  // The sign of a negative zero is dropped.
  EXPECT_EQ(FormatDouble(-0.0), "0");
  EXPECT_EQ(FormatDouble(0.001), "0.001");
}

}  // namespace
}  // namespace lyx
