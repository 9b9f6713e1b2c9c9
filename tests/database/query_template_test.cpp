// Template text processing: table prefix, dialect markers, template heads,
// parameter markers, ordinals and placeholder form.
#include <gtest/gtest.h>

#include "database/query_template.h"

namespace lyx::db {
namespace {

// Each tbl outside a quoted pair gives way to the prefix, in capitals or not and wherever it
// stands, not only at the start of a name. An empty prefix leaves the text as it is instead of
// deleting tbl.
TEST(TablePrefix, ReplacesOutsideQuotedLiteralsOnly) {
  struct Case {
    const char* text;
    const char* prefix;
    const char* expected;
  } cases[] = {
      {"SELECT * FROM tblCustomer", "xyz", "SELECT * FROM xyzCustomer"},
      {"SELECT 'tbl' FROM TBLCustomer", "xyz", "SELECT 'tbl' FROM xyzCustomer"},
      {"SELECT * FROM tblCustomer", "", "SELECT * FROM tblCustomer"},
      {"a 'b' tbl 'c tbl' tbl", "p_", "a 'b' p_ 'c tbl' p_"},
      // An apostrophe without a partner leaves the rest outside.
      {"tblA 'x' tblB ' tblC", "z", "zA 'x' zB ' zC"},
      // Replaced text is not scanned again.
      {"tbltbl", "tb", "tbtb"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplyTablePrefix(c.text, c.prefix), c.expected) << c.text;
}

TEST(DialectMarkers, PickTheServerEditionAlternative) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"WHERE (Login[??:O:_lcase] = [Account Login])", "WHERE (Login = [Account Login])"},
      {"x[??:S:yes:no]", "xyes"},
      {"x[??:os:yes:no]", "xyes"},
      {"x[??:O:yes:no]", "xno"},
      {"x[??:whole]y", "xwholey"},
      {"a [??:s:1:2] '[??:s:1:2]' [??:o:1:2]", "a 1 '[??:s:1:2]' 2"},
      {"left [??:S:x", "left [??:S:x"},  // no closing bracket: left alone
      {"[??:S:a:b][??:S:c]", "ac"},
      {"'open [??:S:a:b]", "'open a"},  // unbalanced quote: the rest is outside
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandDialectMarkers(c.text), c.expected) << c.text;
}

TEST(TemplateHead, RecognisesKindsNamesAndBrokenHeads) {
  TemplateHead h = ParseTemplateHead("  SELECT 1  ");
  EXPECT_EQ(h.kind, TemplateKind::kText);
  EXPECT_EQ(h.sql, "SELECT 1");

  // The kind is read in any case and the blank before > is not part of the name.
  h = ParseTemplateHead("<stored GetOne > SELECT * FROM t WHERE A = [A]");
  EXPECT_EQ(h.kind, TemplateKind::kStored);
  EXPECT_EQ(h.name, "GetOne");
  EXPECT_EQ(h.sql, "SELECT * FROM t WHERE A = [A]");

  h = ParseTemplateHead("<PREDEFINED>SELECT 2");
  EXPECT_EQ(h.kind, TemplateKind::kPredefined);
  EXPECT_EQ(h.name, "");
  EXPECT_EQ(h.sql, "SELECT 2");

  // A known kind without its closing > is the error -202, while an unknown word in the brackets
  // gives kNone.
  EXPECT_EQ(ParseTemplateHead("<STORED GetOne SELECT 1").status, -202);
  EXPECT_EQ(ParseTemplateHead("<PREDEFINED").status, -202);
  EXPECT_EQ(ParseTemplateHead("<FOO> SELECT 1").kind, TemplateKind::kNone);
  EXPECT_EQ(ParseTemplateHead("").kind, TemplateKind::kText);
}

TEST(SplitMarkers, FindsParametersOutsideLiteralsInAnyCase) {
  const std::vector<std::string> names = {"Customer Key", "Name"};
  MarkerSplit s =
      SplitMarkers("WHERE k = [customer KEY] AND n = '[Name]' AND m = [Name] OR [Other]", names);
  // The text around two markers makes three pieces, which are indexed below, so a wrong count has
  // to stop the test here.
  ASSERT_EQ(s.params, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.pieces[0], "WHERE k = ");
  EXPECT_EQ(s.pieces[1], " AND n = '[Name]' AND m = ");
  EXPECT_EQ(s.pieces[2], " OR [Other]");

  // Only the inner brackets of [[Name]] form the marker; the outer pair stays behind as text in
  // the neighbouring pieces.
  s = SplitMarkers("[[Name]] [Name]", names);
  EXPECT_EQ(s.params, (std::vector<int>{1, 1}));
  EXPECT_EQ(s.pieces, (std::vector<std::string>{"[", "] ", ""}));

  // An apostrophe without a partner opens no literal, so the marker behind it still counts.
  s = SplitMarkers("no markers ' unbalanced [Name]", names);
  EXPECT_EQ(s.params, (std::vector<int>{1}));
}

TEST(PreparedForm, OrdinalsAndPlaceholders) {
  const std::string sql = "SELECT * FROM t WHERE A = [A] AND B = [B] OR A = [A]";
  // A keeps its first position 0 although it occurs again at 2; lower-case a gets none beside A,
  // and neither does the absent C.
  EXPECT_EQ(ComputeOrdinals(sql, {"A", "B", "a", "C"}), (std::vector<int>{0, 1, -1, -1}));
  std::vector<std::string> markers;
  EXPECT_EQ(PlaceholderForm(sql, &markers), "SELECT * FROM t WHERE A = ? AND B = ? OR A = ?");
  EXPECT_EQ(markers, (std::vector<std::string>{"A", "B", "A"}));
  // The marker list is optional, and a bracket that is not closed stays in the text.
  EXPECT_EQ(PlaceholderForm("x = [A] and [unclosed"), "x = ? and [unclosed");
}

}  // namespace
}  // namespace lyx::db
