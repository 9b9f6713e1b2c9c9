// Value conversion by data type, and the layer's error texts.
#include <gtest/gtest.h>

#include "database/db_convert.h"
#include "database/db_error.h"
#include "database/dialect_postgres.h"
#include "database/dialect_sqlite.h"
#include "interface/records.h"

namespace lyx::db {
namespace {

// The date the conversion tables share has a single-digit month, day, minute and second, so a
// missing leading zero shows: the time must read 14:05:09 and the day 20020307. Its time is not
// midnight, so a date-only result differs visibly from a date-time one.
const Date kMarch7 = Date::FromYmdHms(2002, 3, 7, 14, 5, 9);

// VBToQuery yields SQL text, so the expected strings contain the quotes themselves. Two kinds of
// "no value" must stay apart: empty or Null text gives the word NULL, while text that is no date
// or number gives an empty string. A Null Boolean is neither and becomes 0. Currency ticks are
// ten-thousandths, so 123450 ticks read 12.345 with the trailing zero dropped.
TEST(VBToQuery, LiteralsByType) {
  struct Case {
    const char* name;
    Variant value;
    int16_t type;
    std::string expected;
  } cases[] = {
      {"text trimmed, apostrophe removed", Variant("  O'Neil "), lyxdtString, "'ONeil'"},
      {"empty text is NULL", Variant(""), lyxdtString, "NULL"},
      {"Null text is NULL", Variant(Null), lyxdtString, "NULL"},
      {"Null Boolean is 0", Variant(Null), lyxdtBoolean, "0"},
      {"lower case", Variant("MiXed"), lyxdtStringLcase, "'mixed'"},
      {"upper case", Variant("MiXed"), lyxdtStringUcase, "'MIXED'"},
      {"capitalized", Variant("mary ann"), lyxdtStringCap, "'Mary ann'"},
      {"double", Variant(1.5), lyxdtDouble, "1.5"},
      {"negative double", Variant(-2.0), lyxdtDouble, "-2"},
      {"currency", Variant(Currency::FromTicks(123450)), lyxdtCurrency, "12.345"},
      {"date time", Variant(kMarch7), lyxdtDateTime, "'20020307 14:05:09'"},
      {"date", Variant(kMarch7), lyxdtDate, "'20020307'"},
      {"time", Variant(kMarch7), lyxdtTime, "'14:05:09'"},
      {"text date", Variant("2002-03-15"), lyxdtDate, "'20020315'"},
      {"not a date", Variant("abc"), lyxdtDate, ""},
      {"not a number", Variant("abc"), lyxdtLong, ""},
      {"numeric text", Variant("42"), lyxdtKey, "42"},
      {"key", Variant(int32_t{42}), lyxdtKey, "42"},
      {"Boolean true", Variant(true), lyxdtBoolean, "1"},
      {"fragment unchanged", Variant("x = 1"), lyxdtNonField, "x = 1"},
  };
  // EXPECT instead of ASSERT lets the remaining rows run after a mismatch, and the name tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(VBToQuery(c.value, c.type), c.expected) << c.name;
}

// VBToDB yields a value for a column, not SQL text, so an apostrophe stays where VBToQuery drops
// it. Unusable input becomes Null: 40000 exceeds the 16-bit maximum of 32767, and "soon" is no
// date. The type number 15 gives an Empty Variant instead, which is not the same as Null. Currency
// and double values leave as text, so 5 ticks read 0.0005.
TEST(VBToDB, ColumnValuesByType) {
  struct Case {
    const char* name;
    Variant value;
    int16_t type;
    Variant expected;
  } cases[] = {
      {"capitalized, trimmed", Variant("  smith "), lyxdtStringCap, Variant("Smith")},
      {"upper case", Variant(" smith"), lyxdtStringUcase, Variant("SMITH")},
      {"apostrophe kept", Variant("O'Brien"), lyxdtString, Variant("O'Brien")},
      {"True is 1", Variant(true), lyxdtBoolean, Variant(int16_t{1})},
      {"Null Boolean is 0", Variant(Null), lyxdtBoolean, Variant(int16_t{0})},
      {"blank text is Null", Variant("   "), lyxdtString, Variant(Null)},
      {"integer rounds half to even", Variant(2.5), lyxdtInteger, Variant(int16_t{2})},
      {"long", Variant("123"), lyxdtLong, Variant(int32_t{123})},
      {"integer out of range", Variant(40000.0), lyxdtInteger, Variant(Null)},
      {"double as text", Variant(1.25), lyxdtDouble, Variant("1.25")},
      {"currency as text", Variant(Currency::FromTicks(5)), lyxdtCurrency, Variant("0.0005")},
      {"date", Variant("2002-03-07 14:05:09"), lyxdtDateTime, Variant(kMarch7)},
      {"not a date", Variant("soon"), lyxdtDate, Variant(Null)},
      {"non-member", Variant("x"), int16_t{15}, Variant()},
  };
  for (const Case& c : cases) EXPECT_EQ(VBToDB(c.value, c.type), c.expected) << c.name;
}

// The reading direction treats Null by type: text becomes empty, a Boolean becomes False and a
// long stays Null. Text read as a number counts as far as its leading number goes, so "12.5xyz"
// gives 12.5 and "xyz" gives 0. Currency is rounded to whole ticks: 1.23456 is 12345.6 ticks and
// becomes 12346.
TEST(DBToVB, ProgramValuesByType) {
  struct Case {
    const char* name;
    Variant value;
    int16_t type;
    Variant expected;
  } cases[] = {
      {"Null text is empty", Variant(Null), lyxdtString, Variant("")},
      {"Null long is Null", Variant(Null), lyxdtLong, Variant(Null)},
      {"Null Boolean is False", Variant(Null), lyxdtBoolean, Variant(false)},
      {"text unchanged", Variant(" a B "), lyxdtStringUcase, Variant(" a B ")},
      {"leading number", Variant("  12.5xyz"), lyxdtDouble, Variant(12.5)},
      {"no number reads 0", Variant("xyz"), lyxdtLong, Variant(int32_t{0})},
      {"integer out of range", Variant(int32_t{70000}), lyxdtInteger, Variant(Null)},
      {"currency exact", Variant("12.3456"), lyxdtCurrency, Variant(Currency::FromTicks(123456))},
      {"currency to 4 decimals", Variant(1.23456), lyxdtCurrency,
       Variant(Currency::FromTicks(12346))},
      {"Boolean", Variant(int32_t{-1}), lyxdtBoolean, Variant(true)},
      {"Boolean from text 0", Variant("0"), lyxdtBoolean, Variant(false)},
      {"date from text", Variant("2002-03-07 14:05:09"), lyxdtDateTime, Variant(kMarch7)},
      {"key", Variant("17"), lyxdtKey, Variant(int32_t{17})},
      {"types 13 to 19 are Empty", Variant("1"), int16_t{13}, Variant()},
  };
  for (const Case& c : cases) EXPECT_EQ(DBToVB(c.value, c.type), c.expected) << c.name;
}

// CellToVB converts a driver cell directly, and DBToVB does it by way of a Variant. The two paths
// must give the same result, so a change to a rule in one needs the same change in the other.
// Seven cells against ten types make 70 comparisons.
TEST(CellToVB, AgreesWithDBToVB) {
  // The cells include awkward ones: 70000 does not fit a 16-bit integer, the blank text holds
  // neither a number nor a date, and "2002-03-07" starts with digits and so also reads as a
  // number.
  const client::Value cells[] = {client::Value::Null(), client::Value::Int(42),
                               client::Value::Int(70000), client::Value::Real(2.5),
                               client::Value::Text("12.3456"), client::Value::Text("  "),
                               client::Value::Text("2002-03-07")};
  // Type 14 lies in the range for which DBToVB returns Empty, so the agreement covers unsupported
  // types too.
  const int16_t types[] = {lyxdtString, lyxdtInteger, lyxdtLong,    lyxdtDouble, lyxdtCurrency,
                           lyxdtDate,   lyxdtBoolean, lyxdtKey,     lyxdtMemo,   int16_t{14}};
  for (const client::Value& cell : cells)
    for (int16_t t : types)
      EXPECT_EQ(CellToVB(cell, t), DBToVB(CellToVariant(cell), t)) << cell.s << " type " << t;
}

TEST(VBToString, AndBackWithStringToVB) {
  // A Null Boolean is written as "0" although a true one is written as the word "True". A type
  // number without a conversion, such as 30, gives empty text and no error.
  EXPECT_EQ(VBToString(Variant(Null), lyxdtBoolean), "0");
  EXPECT_EQ(VBToString(Variant(true), lyxdtBoolean), "True");
  EXPECT_EQ(VBToString(Variant(int32_t{5}), int16_t{30}), "");
  EXPECT_EQ(VBToString(Variant(kMarch7), lyxdtDateTime), "2002-03-07 14:05:09");

  // Blank text is no error: it gives Null for a date, empty text for a string and False for a
  // Boolean. Text that does not convert in full returns -203, so "12x" fails here although DBToVB
  // accepts a leading number.
  struct Case {
    const char* text;
    int16_t type;
    int16_t status;
    Variant expected;
  } cases[] = {
      {"12x", lyxdtLong, -203, Variant("unchanged")},
      {"  ", lyxdtDate, 0, Variant(Null)},
      {"  ", lyxdtString, 0, Variant("")},
      {"", lyxdtBoolean, 0, Variant(false)},
      {" 42 ", lyxdtLong, 0, Variant(int32_t{42})},
      {"99999", lyxdtInteger, -203, Variant("unchanged")},
      {"tRUE", lyxdtBoolean, 0, Variant(true)},
      {"maybe", lyxdtBoolean, -203, Variant("unchanged")},
      {"2002-03-07 14:05:09", lyxdtDateTime, 0, Variant(kMarch7)},
      {"1.5", lyxdtCurrency, 0, Variant(Currency::FromTicks(15000))},
      {"7", lyxdtKeyRef, 0, Variant(int32_t{7})},
      {"x", int16_t{16}, 0, Variant("unchanged")},
  };
  for (const Case& c : cases) {
    // The preset value shows whether StringToVB wrote its output. On -203 the caller's variable
    // must keep what it held, and for type 16 it also stays untouched although the status is 0.
    Variant out("unchanged");
    EXPECT_EQ(StringToVB(c.text, c.type, out), c.status) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// The column type, not the value, decides the form of a bound parameter. The same midnight value
// is sent with 00:00:00 to a date-time column and without a time to a date column.
TEST(ColumnParam, DatesTravelInOneTextForm) {
  const Dialect& sqlite = SqliteDialect();
  EXPECT_EQ(ColumnParam(Variant(kMarch7), lyxdtDateTime, sqlite).value.s, "2002-03-07 14:05:09");
  // Midnight in a date-time column keeps its time; a date keeps the value.
  EXPECT_EQ(ColumnParam(Variant(kMarch7.DateOnly()), lyxdtDateTime, sqlite).value.s,
            "2002-03-07 00:00:00");
  EXPECT_EQ(ColumnParam(Variant(kMarch7.DateOnly()), lyxdtDate, sqlite).value.s, "2002-03-07");
  EXPECT_EQ(ColumnParam(Variant(kMarch7), lyxdtTime, sqlite).value.s, "14:05:09");
  // The parameter also carries an SQL type from the dialect, which for a PostgreSQL date-time is a
  // timestamp.
  EXPECT_EQ(ColumnParam(Variant(kMarch7), lyxdtDateTime, PostgresDialect()).sql_type,
            client::kSqlTypeTimestamp);
  EXPECT_TRUE(ColumnParam(Variant(Null), lyxdtString, sqlite).value.IsNull());
  // Text given for a double column is bound as a real number.
  EXPECT_EQ(ColumnParam(Variant("1.5"), lyxdtDouble, sqlite).value, client::Value::Real(1.5));
}

// A value the column holds already, however the server writes it, is
// the same; a text column compares its text, and numbers that differ in
// the last digit of a long decimal never pass for equal.
TEST(SameStoredValue, NumbersByValueTextsByText) {
  using V = client::Value;
  // The column's SQL type selects the comparison: under kNumeric "10.0000" equals 10, while under
  // kVarchar "10.0" and "10" differ.
  constexpr int16_t kNumeric = 2, kDouble = 8, kInteger = 4, kVarchar = 12;
  struct Case {
    const char* name;
    // The cell is what the column holds and the parameter is what would be written. The 19-digit
    // pair guards against comparing through a double, whose precision of about 16 digits would
    // make ...6789 and ...6788 equal.
    V cell, param;
    int16_t sql_type;
    bool same;
  } cases[] = {
      {"identical values", V::Text("abc"), V::Text("abc"), kVarchar, true},
      {"scale of the column", V::Text("10.0000"), V::Real(10), kNumeric, true},
      {"currency text", V::Text("12.5000"), V::Text("12.5"), kNumeric, true},
      {"a fraction", V::Text("0.1000"), V::Real(0.1), kNumeric, true},
      {"negative, leading zeros", V::Text("-007.50"), V::Real(-7.5), kDouble, true},
      {"zero and minus zero", V::Text("0.0000"), V::Real(-0.0), kNumeric, true},
      {"an integer column", V::Int(42), V::Text("42.0"), kInteger, true},
      {"another number", V::Text("10.0001"), V::Real(10), kNumeric, false},
      {"the last of 19 digits", V::Text("123456789012345.6789"), V::Text("123456789012345.6788"),
       kNumeric, false},
      {"a double nearer than the column's digits", V::Text("0.1235"), V::Real(0.12345), kNumeric,
       false},
      {"not a plain decimal", V::Text("1e1"), V::Real(10), kNumeric, false},
      {"text column keeps its text", V::Text("10.0"), V::Text("10"), kVarchar, false},
      {"Null against zero", V::Null(), V::Int(0), kNumeric, false},
      {"Null against Null", V::Null(), V::Null(), kNumeric, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameStoredValue(c.cell, c.param, c.sql_type), c.same) << c.name;
}

// A code without a text of its own, 0 included, gets a general message that contains the number.
TEST(ErrorText, KnownAndUnknownCodes) {
  EXPECT_EQ(ErrorText(-143), "Resultset not open");
  EXPECT_EQ(ErrorText(-252), "Operation stopped since data has changed");
  EXPECT_EQ(ErrorText(-157), "Database: Unknown error -157");
  EXPECT_EQ(ErrorText(0), "Database: Unknown error 0");
  EXPECT_EQ(ErrorText(-300), "Database: Unknown error -300");
  // A client number with a mapping ignores the fallback in the second argument, so 3022 gives
  // -250. An unmapped one such as 12345 returns the fallback.
  EXPECT_EQ(MapClientNumber(3022, -146), -250);
  EXPECT_EQ(MapClientNumber(12345, -146), -146);
}

}  // namespace
}  // namespace lyx::db
