// Numeric and date format pictures and the formatting of template values.
#include "reference/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lyx {
namespace {

// A picture has up to three sections split by semicolons: for positive, negative and zero values.
// Digits fill the positions from the right, and surplus ones go in front of the first position, so
// 123 in "0-0" gives "12-3". From the leftmost 0 onwards each whole-number position is filled, so
// 5 in "#0#" gives "05".
TEST(FormatNumber, LaysNumbersOutInThePicture) {
  // The number is decimal text, so a half such as 0.995 is exactly a half when it is rounded.
  struct Case { const char* name; const char* number; const char* picture; const char* expected; };
  // The section is chosen after rounding: -0.004 becomes 0.00 in the first section and so takes
  // the zero section, "nil". Without a zero section it goes back to the first one and loses its
  // sign. A negative section shows no minus of its own, but an empty one falls back to the first
  // section with the minus. Percent scales before rounding: 0.125 becomes 12.5, then 13.
  const Case cases[] = {
      {"empty picture is plain", "-1234.5", "", "-1234.5"},
      {"rounds halves away from zero", "2.5", "0", "3"},
      {"negative halves too", "-2.5", "0", "-3"},
      {"zeros pad", "7", "000", "007"},
      {"hash leaves out", "0", "#", ""},
      {"zeros from the leftmost 0", "5", "#0#", "05"},
      {"more digits than positions", "123", "0-0", "12-3"},
      {"grouping", "1234567.891", "#,##0.00", "1,234,567.89"},
      {"grouping of a negative", "-1234.5", "#,##0.00", "-1,234.50"},
      {"grouping with one hash", "1234567", "#,#", "1,234,567"},
      {"zero in a grouped picture", "0", "#,##0.00", "0.00"},
      {"comma outside digits is text", "5", "0,x", "5,x"},
      {"carry through the point", "9.999", "0.00", "10.00"},
      {"carry into a new digit", "0.995", "#.00", "1.00"},
      {"optional fraction left out", "5", "#.##", "5"},
      {"optional fraction shown", "5.1", "#.##", "5.1"},
      {"required fraction", "5", "0.0#", "5.0"},
      {"rounded fraction", "5.125", "0.0#", "5.13"},
      {"whole digits before a bare point", "12.5", ".00", "12.50"},
      {"percent", "0.125", "0%", "13%"},
      {"quoted text", "42", "\"ID-\"0000", "ID-0042"},
      {"quoted digits stay text", "7", "\"100\"0", "1007"},
      {"escaped character", "5", "\\#0", "#5"},
      {"semicolon in quotes", "12", "0\"A;B\"0", "1A;B2"},
      {"second point is text", "1.25", "0.0.0", "1.2.5"},
      {"negative section has no sign", "-1234.5", "$#,##0.00;($#,##0.00)", "($1,234.50)"},
      {"positive section", "1234.5", "$#,##0.00;($#,##0.00)", "$1,234.50"},
      {"empty negative section", "-3", "0.0;", "-3.0"},
      {"zero section", "0", "0.00;(0.00);\"nil\"", "nil"},
      {"rounded to zero takes the zero section", "-0.004", "0.00;(0.00);\"nil\"", "nil"},
      {"rounded to zero has no sign", "-0.001", "$0.00;($0.00)", "$0.00"},
      {"no digit positions", "5", "\"none\"", "none"},
      {"empty first section is plain", "5.50", ";(0)", "5.50"},
  };
  for (const auto& c : cases) {
    const auto text = FormatNumber(c.number, c.picture);
    // Must be an ASSERT: the next line reads the optional, which has no value when the picture or
    // number was refused.
    ASSERT_TRUE(text.has_value()) << c.name;
    EXPECT_EQ(*text, c.expected) << c.name;
  }
}

// Each call has one fault only: the bad pictures get a good number, the bad numbers a good
// picture. Numbers are taken strictly as an optional minus, digits and a point, so exponents,
// grouping commas, a plus sign and leading blanks are refused.
TEST(FormatNumber, FaultyPicturesAndNumbersFail) {
  for (const char* picture : {"\"open", "0\\", "0;0;0;0"})
    EXPECT_FALSE(FormatNumber("1", picture).has_value()) << picture;
  for (const char* number : {"", "-", "abc", "1e5", "1,000", "+1", " 1"})
    EXPECT_FALSE(FormatNumber(number, "0").has_value()) << number;
}

// The prefix has to be quoted because its 0 characters would otherwise count as digit positions.
// Where FormatNumber answers no value, this function answers an empty text.
TEST(FormatIntegerText, NumbersCountersWithQuotedPrefixes) {
  EXPECT_EQ(FormatIntegerText(7, "\"C1001\"-000"), "C1001-007");
  EXPECT_EQ(FormatIntegerText(12, "\"AB\"-#"), "AB-12");
  EXPECT_EQ(FormatIntegerText(1234, "\"AB\"-00"), "AB-1234");
  EXPECT_EQ(FormatIntegerText(7, ""), "7");
  // The smallest 64-bit value has no positive counterpart in the same type, so the sign cannot be
  // removed by negating it as an int64_t.
  EXPECT_EQ(FormatIntegerText(INT64_MIN, "0"), "-9223372036854775808");
  EXPECT_EQ(FormatIntegerText(7, "\"C1\"001\"-0"), "");  // unbalanced quotes
}

TEST(FormatCurrencyText, FormatsAmountsExactly) {
  EXPECT_EQ(FormatCurrencyText(*Currency::Parse("1234.5"), "#,##0.00"), "1,234.50");
  EXPECT_EQ(FormatCurrencyText(*Currency::Parse("2.345"), "0.00"), "2.35");
  // A tick is a ten-thousandth, so the largest amount is 922337203685477.5807. Doubles of that
  // size lie 0.125 apart, so going through one would lose the .58.
  EXPECT_EQ(FormatCurrencyText(Currency::FromTicks(INT64_MAX), "#,##0.00"),
            "922,337,203,685,477.58");
  EXPECT_EQ(FormatCurrencyText(*Currency::Parse("-12.5"), ""), "-12.5");
  EXPECT_EQ(FormatCurrencyText(*Currency::Parse("1"), "0;0;0;0"), "");
}

// The letters work in either case, one letter gives the bare number and two pad it with a zero; n
// is the minute, as m is the month. The longest part is taken first: "yyyyy" is the year and a
// leftover y, and "mmm" is "mm" then "m", giving 03 and 3.
TEST(FormatDateText, FillsTheDateParts) {
  // Every part has a different value, so two parts swapped by mistake cannot go unnoticed.
  const Date d = Date::FromYmdHms(2002, 3, 5, 14, 7, 9);
  struct Case { const char* picture; const char* expected; } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2002-03-05 14:07:09"},
      {"m/d/yy", "3/5/02"},
      {"DD.MM.YYYY", "05.03.2002"},
      {"\"on\" d", "on 5"},
      {"\\d d", "d 5"},
      {"yyyyy", "2002y"},
      {"mmm", "033"},
      {"", "2002-03-05 14:07:09"},
      {"\"open", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateText(d, c.picture), c.expected) << c.picture;
}

// Dates take the date picture and numbers of every kind the number picture. A Boolean ignores the
// picture, and an empty value and Null both give an empty text, not a formatted zero. A faulty
// picture also gives an empty text, so the result alone does not tell it from a missing value.
TEST(FormatValue, ChoosesThePictureByTheValueKind) {
  EXPECT_EQ(FormatValue(int16_t{5}, "000"), "005");
  EXPECT_EQ(FormatValue(int32_t{-1234567}, "#,##0"), "-1,234,567");
  EXPECT_EQ(FormatValue(2.345, "0.00"), "2.35");  // the double's shortest decimal form
  EXPECT_EQ(FormatValue(*Currency::Parse("0.5"), "0%"), "50%");
  EXPECT_EQ(FormatValue(Date::FromYmd(2002, 3, 5), "dd/mm/yyyy"), "05/03/2002");
  EXPECT_EQ(FormatValue("12.5", "0.00"), "12.50");  // numeric text is formatted as a number
  EXPECT_EQ(FormatValue("abc", "0.00"), "abc");    // other text is left as it is
  EXPECT_EQ(FormatValue(true, "0"), "True");
  EXPECT_EQ(FormatValue(Variant(), "0.00"), "");
  EXPECT_EQ(FormatValue(Null, "0.00"), "");
  EXPECT_EQ(FormatValue(2.345, ""), "2.345");
  EXPECT_EQ(FormatValue(int16_t{5}, "\"open"), "");
}

}  // namespace
}  // namespace lyx
