// Parsing of the rated-record strings: the fields the charge uses, the
// forms of dates, counts and amounts that are read, and the strings that
// are refused.
#include "charging/rated_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lyx {
namespace {

// The three-tab separator goes before each field but the first, so an empty field still holds its
// place between two separators.
std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? "\t\t\t" : "") + fields[i];
  return out;
}

// A valid header that the tests alter field by field. Counting from 0, the dates are fields 0 to
// 2, the sub type 6, the description 7 and the item count 10.
std::vector<std::string> HeaderFields() {
  return {"2026-03-10", "2026-03-01", "2026-03-31", "31", "NULL", "x",
          "R",          "Mailbox",    "4.95",       "4.95", "2"};
}

TEST(RatedRecords, AHeaderGivesItsDatesTextsAndCount) {
  RatedHeader h;
  ASSERT_TRUE(ParseRatedHeader(Join(HeaderFields()), h));
  EXPECT_EQ(h.post_date, Date::FromYmd(2026, 3, 10));
  EXPECT_EQ(h.start_date, Date::FromYmd(2026, 3, 1));
  EXPECT_EQ(h.end_date, Date::FromYmd(2026, 3, 31));
  EXPECT_EQ(h.sub_type, "R");
  EXPECT_EQ(h.description, "Mailbox");
  EXPECT_EQ(h.item_count, 2);
}

TEST(RatedRecords, HeadersThatAreRefused) {
  const struct {
    int field;  // 0-based, or -1 to drop the last field
    const char* value;
  } cases[] = {
      {-1, ""},          {0, "tomorrow"}, {1, ""},  {2, "2026-02-30"},
      {10, "-1"},        {10, "1.5"},     {10, ""}, {10, "two"},
      {10, "99999999999"},
  };
  for (const auto& c : cases) {
    // Starting from a fresh valid header leaves one fault per case, so a refusal can only come
    // from that field.
    std::vector<std::string> f = HeaderFields();
    if (c.field < 0)
      f.pop_back();
    else
      f[static_cast<size_t>(c.field)] = c.value;
    SCOPED_TRACE(Join(f));
    RatedHeader h;
    EXPECT_FALSE(ParseRatedHeader(Join(f), h));
  }
  RatedHeader h;
  EXPECT_FALSE(ParseRatedHeader("2026-03-10\t\t2026-03-01", h));  // two tabs do not separate
  EXPECT_FALSE(ParseRatedHeader("", h));
}

TEST(RatedRecords, UnusedFieldsAndExtraFieldsAreNotRead) {
  std::vector<std::string> f = HeaderFields();
  // Fields 3, 4 and 8 now hold plain letters and a twelfth field follows the count; the header
  // must still parse.
  f[3] = "a";
  f[4] = "b";
  f[8] = "c";
  f.push_back("more");
  RatedHeader h;
  EXPECT_TRUE(ParseRatedHeader(Join(f), h));
  f = HeaderFields();
  // Blanks around the count and a zero fraction are accepted and give 3, while "1.5" is refused
  // above.
  f[10] = " 3.0 ";
  ASSERT_TRUE(ParseRatedHeader(Join(f), h));
  EXPECT_EQ(h.item_count, 3);
}

TEST(RatedRecords, ItemsGiveAccountDescriptionAndExactAmount) {
  // An item needs four fields and a readable amount. The "x" in place of the date and the empty
  // description are both accepted.
  const struct {
    const char* text;
    bool ok;
    const char* amount;
  } cases[] = {
      {"2026-03-10\t\t\t4100\t\t\tMailbox\t\t\t4.95", true, "4.95"},
      {"x\t\t\t4100\t\t\tCredit\t\t\t-12.3456", true, "-12.3456"},
      {"x\t\t\t4100\t\t\t\t\t\t0", true, "0"},
      {"x\t\t\t4100\t\t\tMailbox\t\t\t", false, nullptr},
      {"x\t\t\t4100\t\t\tMailbox\t\t\t4,95", false, nullptr},
      {"x\t\t\t4100\t\t\tMailbox", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RatedItem item;
    ASSERT_EQ(ParseRatedItem(c.text, item), c.ok);
    // Refused cases carry a null amount, which must not reach Currency::Parse below.
    if (!c.ok) continue;
    EXPECT_EQ(item.account_code, "4100");
    EXPECT_EQ(item.amount, *Currency::Parse(c.amount));
  }
}

}  // namespace
}  // namespace lyx
