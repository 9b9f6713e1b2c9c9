// Query templates as text: the table prefix, the dialect markers, the
// "<STORED name>" / "<PREDEFINED name>" heads, parameter markers and the
// placeholder form of prepared statements. Pure functions of their
// arguments; no state and no database.
//
// A quoted literal is the text between one apostrophe and the next; an
// apostrophe without a partner leaves the rest of the text outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/text_util.h"

namespace lyx::db {

// Every occurrence of find (any case) outside quoted literals replaced,
// left to right, without rescanning replaced text.
std::string ReplaceOutsideQuotes(std::string_view text, std::string_view find, char quote,
                                 std::string_view replacement);
// "tbl" (any case) outside quoted literals replaced by the prefix; the
// text unchanged when the prefix is empty.
std::string ApplyTablePrefix(std::string_view text, std::string_view prefix);
// "[??:FLAGS:A:B]" outside quoted literals replaced by A when FLAGS holds
// the letter S (any case), otherwise by B; "[??:X]" gives X.
std::string ExpandDialectMarkers(std::string_view text);

enum class TemplateKind : int16_t { kNone = 0, kText = 1, kStored = 2, kPredefined = 3 };

// The head of a template: its kind, the statement name of the prepared
// kinds and the SQL after the head (trimmed). status is -202 when a
// prepared head has no ">"; kNone for a text starting with "<" that has
// neither head.
struct TemplateHead {
  TemplateKind kind = TemplateKind::kNone;
  std::string name;
  std::string sql;
  int16_t status = 0;
};
TemplateHead ParseTemplateHead(std::string_view text);

// The "[name]" markers of a text outside quoted literals that name one of
// the given parameters (any case; the first parameter of a name wins).
// pieces holds the text around the markers, one more than params, which
// holds each marker's parameter index. A marker of no parameter stays in
// its piece.
struct MarkerSplit {
  std::vector<std::string> pieces;
  std::vector<int> params;
};
MarkerSplit SplitMarkers(std::string_view text, const std::vector<std::string>& names);

// The ordinal of each parameter in a prepared statement: the number of
// "[" before the first "[name]" (exact case). -1 for a name that does not
// occur.
std::vector<int> ComputeOrdinals(std::string_view sql, const std::vector<std::string>& names);

// The text with every "[" and what follows up to the next "]" replaced by
// "?"; a "[" without a later "]" ends the replacing. markers receives the
// text between the brackets of each replaced marker, in order.
std::string PlaceholderForm(std::string_view sql, std::vector<std::string>* markers = nullptr);

// ASCII case-insensitive search.
size_t FindNoCase(std::string_view text, std::string_view find, size_t from = 0);

}  // namespace lyx::db
