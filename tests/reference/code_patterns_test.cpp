// Code patterns, pattern lists and sums of coded amounts.
#include "reference/code_patterns.h"

#include <gtest/gtest.h>

namespace lyx {
namespace {

// A pattern is a prefix: "40" accepts "4000". "?" stands for any character or for none past the
// code's end, so "4" fits "4?", but "41" fails "4?1" because the 1 has nothing to meet. "*" ends
// the comparison, so the x in "4*x" is not looked at. Letter case counts.
TEST(MatchesPattern, ComparesPositionByPosition) {
  struct Case { const char* code; const char* pattern; bool matches; } cases[] = {
      {"40", "40", true},    {"401", "40", true},   {"4000", "40", true},
      {"4", "40", false},    {"50", "40", false},   {"401", "4?1", true},
      {"4X1", "4?1", true},  {"4", "4?", true},     {"41", "4?1", false},
      {"", "", true},        {"abc", "", true},     {"4010", "4*", true},
      {"5010", "4*", false}, {"", "*", true},       {"ab", "A*", false},
      {"", "?", true},       {"3", "?4", false},    {"4*", "4*x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.code, c.pattern), c.matches) << c.code << " / " << c.pattern;
}

// An empty piece is an empty pattern and accepts any code, so "30,,50" matches 4010. A blank list
// and whatever follows a final comma form no piece at all.
TEST(MatchesList, AcceptsTheFirstMatchingPiece) {
  struct Case { const char* name; const char* list; bool matches; } cases[] = {
      {"second piece", "30, 4*", true},
      {"no piece matches", "30,50", false},
      {"empty list", "", false},
      {"blank list", "   ", false},
      {"empty piece between commas", "30,,50", true},
      {"leading empty piece", ",30", true},
      {"blank piece between commas", "30,  ,50", true},
      {"final comma adds nothing", "30,", false},
      {"final comma and spaces add nothing", "30, ", false},
      {"pieces are trimmed", " 30 , 4010 ", true},
      {"inner spaces stay", "40 10", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesList("4010", c.list), c.matches) << c.name;
}

TEST(SumMatching, SumsTheEntriesTheListAcceptsOrRejects) {
  Array<CodedAmount> amounts(1, 4);
  amounts(1) = {"4010", *Currency::Parse("0.1")};
  amounts(2) = {"5000", *Currency::Parse("10")};
  amounts(3) = {"4020", *Currency::Parse("0.2")};
  amounts(4) = {"4030", *Currency::Parse("100")};
  EXPECT_EQ(SumMatching(true, "40*", 3, amounts), *Currency::Parse("0.3"));
  EXPECT_EQ(SumMatching(false, "40*", 3, amounts), *Currency::Parse("10"));
  EXPECT_EQ(SumMatching(true, "40*", 4, amounts), *Currency::Parse("100.3"));
  // An empty list accepts no code, so accepting sums to zero and rejecting sums everything, 110.3.
  EXPECT_EQ(SumMatching(true, "", 4, amounts), Currency());
  EXPECT_EQ(SumMatching(false, "", 4, amounts), *Currency::Parse("110.3"));
  EXPECT_EQ(SumMatching(true, "40*", 0, amounts), Currency());
  // A count beyond the array reads only the entries that exist.
  EXPECT_EQ(SumMatching(true, "40*", 9, amounts), *Currency::Parse("100.3"));
}

// The code "" is not accepted by "40", so with false its 5 would be added if the entry at index 0
// were counted.
TEST(SumMatching, SkipsTheBlankEntryOfAnEmptyClientArray) {
  Array<CodedAmount> blank(0, 0);
  blank(0) = {"", *Currency::Parse("5")};
  EXPECT_EQ(SumMatching(false, "40", 1, blank), Currency());
}

}  // namespace
}  // namespace lyx
