// Comparison, change tracking, safe conversions and currency rounding.
#include "reference/value_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace lyx {
namespace {

// The text must be a valid amount, because the parsed result is dereferenced at once.
Currency Amount(const char* text) { return *Currency::Parse(text); }

TEST(CompareValues, OrdersValuesWithNullBelowEverything) {
  const Date d1 = Date::FromYmd(2002, 1, 1);
  // The sign is the reverse of strcmp: 1 means a is below b, -1 means a is above b. So 3 against 5
  // gives 1. Text compares by unsigned byte: "a" (0x61) is above "B" (0x42), and "\xe9" is above
  // "z". Empty takes the kind of its partner, 0 beside a number and blank beside text.
  struct Case { const char* name; Variant a, b; int expected; } cases[] = {
      {"null null", Null, Null, 0},
      {"null below number", Null, int16_t{5}, 1},
      {"number above null", int16_t{5}, Null, -1},
      {"null below empty", Null, Variant(), 1},
      {"less", int16_t{3}, int16_t{5}, 1},
      {"greater", int16_t{5}, int16_t{3}, -1},
      {"integer equals long", int16_t{2}, int32_t{2}, 0},
      {"currency equals double", Amount("2.5"), 2.5, 0},
      {"currency below long", Amount("1.9999"), int32_t{2}, 1},
      {"true is -1", true, int16_t{-1}, 0},
      {"empty is 0 beside numbers", Variant(), 0.0, 0},
      {"empty is blank beside text", Variant(), "", 0},
      {"empty below text", Variant(), "a", 1},
      {"text by byte code", "a", "B", -1},
      {"shorter text first", "ab", "abc", 1},
      {"case counts", "abc", "ABC", -1},
      {"high bytes above ascii", "\xe9", "z", -1},
      {"numeric text as number", "12.50", Amount("12.5"), 0},
      {"other text above numbers", "abc", int16_t{5}, -1},
      {"number below other text", int16_t{5}, "abc", 1},
      {"dates by day", d1, Date::FromYmd(2002, 1, 2), 1},
      {"time counts", Date::FromYmdHms(2002, 1, 1, 10, 0, 0), d1, -1},
      {"date text as date", "2002-01-01", d1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareValues(c.a, c.b), c.expected) << c.name;
}

TEST(CompareValues, LargeAmountsCompareExactly) {
  // These two amounts differ by one ten-thousandth, yet both become the same value as a double. A
  // comparison that went through double would call them equal.
  const Currency top = Currency::FromTicks(INT64_MAX);
  const Currency below = Currency::FromTicks(INT64_MAX - 1);
  EXPECT_EQ(CompareValues(top, below), -1);
  EXPECT_EQ(CompareValues(below, top), 1);
  EXPECT_EQ(CompareValues(top, top), 0);
}

TEST(ChangeTracker, StaysSetFromTheFirstDifferenceUntilReset) {
  // The flag outlives a test on the same thread, so each test resets it before relying on it.
  ResetChanged();
  NoteChange("a", "a");
  NoteChange(Null, Null);
  EXPECT_FALSE(IsChanged());
  NoteChange(Null, Variant());  // Null and Empty differ
  EXPECT_TRUE(IsChanged());
  NoteChange(int16_t{1}, int16_t{1});
  EXPECT_TRUE(IsChanged());
  ResetChanged();
  EXPECT_FALSE(IsChanged());
  // Values are compared, not types: a currency of 1.5 and a double of 1.5 are no change.
  NoteChange(Amount("1.5"), 1.5);
  EXPECT_FALSE(IsChanged());
}

TEST(ChangeTracker, EachThreadHasItsOwnFlag) {
  ResetChanged();
  // Both start as the opposite of what is expected, so the checks fail if the thread never sets
  // them. The join comes before they are read, which also rules out a data race.
  bool other_before = true, other_after = false;
  std::thread([&] {
    other_before = IsChanged();
    NoteChange("old", "new");
    other_after = IsChanged();
  }).join();
  EXPECT_FALSE(other_before);
  EXPECT_TRUE(other_after);
  EXPECT_FALSE(IsChanged());
}

TEST(IsBlank, OnlyEmptyNullAndSpaceOnlyText) {
  // Zero, False and a default date are values and therefore not blank, although each is the
  // default of its type.
  struct Case { const char* name; Variant v; bool blank; } cases[] = {
      {"empty", Variant(), true},    {"null", Null, true},       {"no text", "", true},
      {"spaces", "   ", true},       {"text", " a ", false},     {"tab is not a space", "\t", false},
      {"zero", int16_t{0}, false},   {"false", false, false},    {"date", Date(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBlank(c.v), c.blank) << c.name;
}

TEST(ToInteger, RoundsHalvesToEvenAndFallsBackToTheDefault) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. RoundCurrency below treats
  // halves differently.
  EXPECT_EQ(ToInteger(2.5), 2);
  EXPECT_EQ(ToInteger(3.5), 4);
  EXPECT_EQ(ToInteger(-2.5), -2);
  EXPECT_EQ(ToInteger(Amount("2.5")), 2);
  EXPECT_EQ(ToInteger("12"), 12);
  EXPECT_EQ(ToInteger(true), -1);
  EXPECT_EQ(ToInteger("abc"), 0);
  EXPECT_EQ(ToInteger("abc", int16_t{7}), 7);
  // 40000 is above 32767, the largest 16-bit integer, so the default is used; "8.5" is then
  // converted by the same rule and its half goes down to the even 8.
  EXPECT_EQ(ToInteger(int32_t{40000}, "8.5"), 8);  // out of range: the default, rounded
  EXPECT_EQ(ToInteger(Null, "abc"), 0);            // neither converts
  EXPECT_EQ(ToInteger(Variant(), int16_t{7}), 0);  // Empty converts to 0
}

TEST(ToText, FallsBackToTheDefaultOnlyWhenTheValueHasNoText) {
  EXPECT_EQ(ToText(Amount("12.5")), "12.5");
  EXPECT_EQ(ToText(Null), "");
  EXPECT_EQ(ToText(Null, int16_t{5}), "5");
  EXPECT_EQ(ToText(Null, Null), "");
  // Empty does have a text, the blank one, so "x" is not used. Null has none and falls through to
  // the default, and to blank text when the default is Null too.
  EXPECT_EQ(ToText(Variant(), "x"), "");
  EXPECT_EQ(ToText(true, "x"), "True");
}

TEST(Rounding, RoundsExactlyToTheDecimalPlaces) {
  struct Case { const char* amount; int d; const char* nearest; const char* up; const char* down; };
  // Nearest takes halves away from zero, so -2.345 gives -2.35. Up and down refer to size, not
  // sign: up moves away from zero and down toward it, so -2.341 gives -2.35 and -2.34. An amount
  // already on a step stays put, as 0.010 does. Negative places round to tens: 14.9999 goes up to
  // 20. From 4 places on nothing changes, as a currency holds no more.
  const Case cases[] = {
      {"2.345", 2, "2.35", "2.35", "2.34"},     {"-2.345", 2, "-2.35", "-2.35", "-2.34"},
      {"2.341", 2, "2.34", "2.35", "2.34"},     {"-2.341", 2, "-2.34", "-2.35", "-2.34"},
      {"2.349", 2, "2.35", "2.35", "2.34"},     {"0.005", 2, "0.01", "0.01", "0"},
      {"0.019", 2, "0.02", "0.02", "0.01"},     {"0.010", 2, "0.01", "0.01", "0.01"},
      {"-0.0001", 2, "0", "-0.01", "0"},        {"2.5", 0, "3", "3", "2"},
      {"-2.5", 0, "-3", "-3", "-2"},            {"2.4999", 0, "2", "3", "2"},
      {"1.0005", 3, "1.001", "1.001", "1"},     {"1.2345", 4, "1.2345", "1.2345", "1.2345"},
      {"1.2345", 6, "1.2345", "1.2345", "1.2345"},
      {"14.9999", -1, "10", "20", "10"},        {"-15", -1, "-20", "-20", "-10"},
  };
  for (const auto& c : cases) {
    const Currency a = Amount(c.amount);
    EXPECT_EQ(RoundCurrency(a, c.d), Amount(c.nearest)) << c.amount << " d=" << c.d;
    EXPECT_EQ(RoundCurrencyUp(a, c.d), Amount(c.up)) << c.amount << " d=" << c.d;
    EXPECT_EQ(RoundCurrencyDown(a, c.d), Amount(c.down)) << c.amount << " d=" << c.d;
  }
}

TEST(Rounding, ResultsBeyondTheCurrencyRangeAreCutTowardZero) {
  const Currency top = Currency::FromTicks(INT64_MAX);  // 922337203685477.5807
  // The nearest whole number would be 922337203685478, which is above the largest currency, so the
  // result drops to the last whole number that fits.
  EXPECT_EQ(RoundCurrency(top, 0), Amount("922337203685477"));
  EXPECT_EQ(RoundCurrencyUp(top, 2), Amount("922337203685477.58"));
  const Currency bottom = Currency::FromTicks(INT64_MIN);  // -922337203685477.5808
  EXPECT_EQ(RoundCurrency(bottom, 2), Amount("-922337203685477.58"));
  // The step is 10^14. The amount is about 9.22 steps, so the nearest is 9 and fits without a cut;
  // rounding up would need 10 steps.
  EXPECT_EQ(RoundCurrency(bottom, -14), Amount("-900000000000000"));
  EXPECT_EQ(RoundCurrencyUp(bottom, -14), Amount("-900000000000000"));  // -10^15 is out of range
  // Here one step is 10^15, more than the range holds, so zero is the only multiple left.
  EXPECT_EQ(RoundCurrencyUp(bottom, -15), Currency());
}

TEST(CurrencyUnit, IsOneUnitOfTheLastDecimalPlace) {
  // The unit is 10 to the power of minus the places. 10^14 still fits, as the limit is about 9.22
  // times that; 10^15 does not. Zero is returned when no unit can be held, so a caller that
  // divides by the unit must check for it.
  EXPECT_EQ(CurrencyUnit(2), Amount("0.01"));
  EXPECT_EQ(CurrencyUnit(0), Amount("1"));
  EXPECT_EQ(CurrencyUnit(4), Amount("0.0001"));
  EXPECT_EQ(CurrencyUnit(5), Currency());  // finer than a ten-thousandth
  EXPECT_EQ(CurrencyUnit(-2), Amount("100"));
  EXPECT_EQ(CurrencyUnit(-14), Amount("100000000000000"));
  EXPECT_EQ(CurrencyUnit(-15), Currency());  // beyond the range
}

}  // namespace
}  // namespace lyx
