// Text templates with [[name:options:format]] tokens.
#include "reference/text_template.h"

#include <gtest/gtest.h>

namespace lyx {
namespace {

// One value of each kind the tokens must handle. Amount is text that looks like a number, while
// Rate and Total are real numbers. Nothing is Null and Blank is Empty, two cases with different
// results: Null leaves the token standing, Empty is replaced by blank text.
NamedValues SampleValues() {
  return {{"Amount", "12.50"},
          {"Name", "Smith"},
          {"Rate", 7.5},
          {"Total", *Currency::Parse("1234.5")},
          {"When", Date::FromYmd(2002, 3, 5)},
          {"Nothing", Null},
          {"Blank", Variant()}};
}

TEST(SubstituteTokens, ReplacesTokens) {
  // Options are read as U, then an alignment letter, then the width. Centring puts half of the
  // spare spaces on the left, with halves going to the even number: 3 spare gives 2, 5 gives 2 and
  // 7 gives 4. The format is applied first, then upper case, then the width. Only the first two
  // colons separate parts, so "hh:nn" reaches the formatter whole.
  struct Case { const char* name; const char* text; const char* expected; } cases[] = {
      {"plain value", "[[Amount]]", "12.50"},
      {"right aligned", "[[Amount:R8]]", "   12.50"},
      {"left cut", "[[Amount:L3]]", "12."},
      {"centred upper", "[[Amount:UC9]]", "  12.50  "},
      {"no alignment, no padding", "[[Amount:N8]]", "12.50"},
      {"width without alignment", "[[Amount:8]]", "12.50"},
      {"unknown name", "<[[Missing]]>", "<>"},
      {"Empty value", "<[[Blank:R2]]>", "<  >"},
      {"name in any case", "[[aMOUNT]]", "12.50"},
      {"upper only", "[[Name:U]]", "SMITH"},
      {"upper and left", "[[Name:UL8]]", "SMITH   "},
      {"right keeps the end", "[[Name:R3]]", "ith"},
      {"centre cuts the start", "[[Name:C3]]", "Smi"},
      {"centre of 3 spaces: 2 left", "[[Name:C8]]", "  Smith "},
      {"centre of 5 spaces: 2 left", "[[Name:C10]]", "  Smith   "},
      {"centre of 7 spaces: 4 left", "[[Name:C12]]", "    Smith   "},
      {"negative width counts", "[[Name:L-7]]", "Smith  "},
      {"width not a number", "[[Name:Lx]]", "Smith"},
      {"lower case option letters are width text", "[[Name:l8]]", "Smith"},
      {"format a currency", "[[Total:R10:#,##0.00]]", "  1,234.50"},
      {"format a double", "[[Rate::0.00]]%", "7.50%"},
      {"format a date", "[[When::dd/mm/yyyy]]", "05/03/2002"},
      {"numeric text is formatted as a number", "[[Amount::0.0]]", "12.5"},
      {"other text is left as it is", "[[Name::0.0]]", "Smith"},
      {"format with colons", "[[When::hh:nn]]", "00:00"},
      {"empty format", "[[Name:R3:]]", "ith"},
      {"value as text", "[[Total]] [[Rate]]", "1234.5 7.5"},
      {"upper after format", "[[When:U:\"day\" d]]", "DAY 5"},
      {"null keeps the token", "a [[Nothing:R5]] b", "a [[Nothing:R5]] b"},
      {"several tokens", "[[Name]] owes [[Total::0.00]].", "Smith owes 1234.50."},
      {"no closing brackets", "Fee [[Amount", "Fee [[Amount"},
      {"closing only after the last opening", "[[Name]] and [[Amount", "Smith and [[Amount"},
      {"closing before opening is text", "]] [[Name]]", "]] Smith"},
      {"first closing ends the token", "[[Name]]]", "Smith]"},
      {"no tokens", "plain [text]", "plain [text]"},
      {"empty template", "", ""},
  };
  const NamedValues values = SampleValues();
  for (const auto& c : cases) EXPECT_EQ(SubstituteTokens(c.text, values), c.expected) << c.name;
}

// Widths count characters, not bytes: a cut keeps whole UTF-8 sequences,
// and a byte of no well-formed sequence counts as one character.
TEST(SubstituteTokens, WidthsCountCharacters) {
  // The literal "ab\xFF" is split from "cd" because c and d are hex digits and would otherwise be
  // read as part of the escape.
  const NamedValues values = {{"Cafe", "café"},         {"Price", "€12.50"},
                              {"Emoji", "a\U0001F600b"}, {"Bad", "ab\xFF" "cd"},
                              {"Cut", "x\xE2\x82"},      {"Overlong", "\xC0\xAF" "z"},
                              {"Surrogate", "\xED\xA0\x80"}};
  // "€12.50" is 6 characters in 8 bytes. Centred in 9 it has 3 spare spaces, 2 of them on the
  // left; counting bytes would leave just 1. In Cut, the unfinished sequence counts as two
  // characters, so R2 drops the x and keeps both bytes.
  struct Case { const char* name; const char* text; const char* expected; } cases[] = {
      {"left keeps four characters", "[[Cafe:L4]]", "café"},
      {"left cut before the accent", "[[Cafe:L3]]", "caf"},
      {"right keeps the accented last", "[[Cafe:R1]]", "é"},
      {"left pads by characters", "[[Cafe:L6]]|", "café  |"},
      {"right pads by characters", "[[Price:R8]]", "  €12.50"},
      {"centre pads by characters", "[[Price:C9]]", "  €12.50 "},
      {"a cut keeps a three-byte symbol whole", "[[Price:L2]]", "€1"},
      {"a cut to one keeps the symbol", "[[Price:C1]]", "€"},
      {"four bytes are one character", "[[Emoji:L2]]", "a\U0001F600"},
      {"four bytes are one character from the right", "[[Emoji:R2]]", "\U0001F600b"},
      {"no width, no change", "[[Price:N2]]", "€12.50"},
      {"upper case leaves other letters", "[[Cafe:UL4]]", "CAFé"},
      {"a stray byte counts as one", "[[Bad:L3]]", "ab\xFF"},
      {"a stray byte pads as one", "[[Bad:L6]]", "ab\xFF" "cd "},
      {"a sequence cut short is bytes", "[[Cut:R2]]", "\xE2\x82"},
      {"an overlong form is two bytes", "[[Overlong:R2]]", "\xAF" "z"},
      {"a surrogate is three bytes", "[[Surrogate:L1]]", "\xED"},
  };
  for (const auto& c : cases) EXPECT_EQ(SubstituteTokens(c.text, values), c.expected) << c.name;
}

TEST(SubstituteTokens, ReplacedValuesAreNotScannedAgain) {
  // The value of A is itself a token. It must come out as plain text, while the second token,
  // which stands in the template, becomes x.
  const NamedValues values = {{"A", "[[B]]"}, {"B", "x"}};
  EXPECT_EQ(SubstituteTokens("[[A]][[B]]", values), "[[B]]x");
}

TEST(FindNamedValue, TheFirstPairWithTheNameWins) {
  const NamedValues values = {{"Rate", int16_t{1}}, {"RATE", int16_t{2}}};
  // Both names match "rate" when case is ignored, so the order of the list decides and 1 is
  // returned.
  EXPECT_EQ(FindNamedValue(values, "rate"), Variant(int16_t{1}));
  // A name has to match in full. A missing name gives Empty and not Null, which fits the blank
  // that an unknown token leaves in a template.
  EXPECT_TRUE(FindNamedValue(values, "Rates").IsEmpty());
}

}  // namespace
}  // namespace lyx
