/*
 * Rewrites query text by scanning it for quotes, brackets and markers, without parsing the SQL.
 * The prefix, dialect and parameter marker functions share ForEachStretch, which separates quoted
 * literals from the rest so that only the rest is changed. ComputeOrdinals and PlaceholderForm
 * serve prepared statements and do not look at quotes: they count or replace brackets wherever
 * they stand. Searches ignore ASCII case, except for the names in ComputeOrdinals.
 */
#include "database/query_template.h"

#include <cctype>

namespace lyx::db {
namespace {


std::string ReplaceAllNoCase(std::string_view text, std::string_view find,
                             std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (size_t hit = FindNoCase(text, find); hit != std::string_view::npos;
       hit = FindNoCase(text, find, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    // Continues after the match in the source text, so a replacement that itself contains the
    // searched word cannot loop.
    pos = hit + find.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Calls outside(stretch) for the text outside quoted literals and
// inside(literal) for each literal with its quotes, in order.
template <class Outside, class Inside>
void ForEachStretch(std::string_view text, char quote, Outside outside, Inside inside) {
  while (!text.empty()) {
    const size_t first = text.find(quote);
    // The text "a 'b' c" gives outside "a ", inside "'b'", outside " c". A doubled quote needs no
    // special case: 'it''s' passes as two literals with an empty stretch between them.
    const size_t second = first == std::string_view::npos ? first : text.find(quote, first + 1);
    if (second == std::string_view::npos) {
      outside(text);
      return;
    }
    outside(text.substr(0, first));
    inside(text.substr(first, second - first + 1));
    text.remove_prefix(second + 1);
  }
}

// The replacement of one marker's inner text (after "[??:").
std::string MarkerValue(std::string_view inner) {
  const size_t colon = inner.find(':');
  if (colon == std::string_view::npos) return std::string(inner);
  const std::string_view flags = inner.substr(0, colon);
  std::string_view rest = inner.substr(colon + 1);
  const size_t second = rest.find(':');
  const std::string_view a = rest.substr(0, second);
  // Only the first two colons divide, so B may hold colons of its own. For "S:x:y" the result is
  // x, for "L:x:y" it is y, and for "L:x", which has no B, it is empty.
  const std::string_view b = second == std::string_view::npos ? "" : rest.substr(second + 1);
  const bool s = flags.find('S') != std::string_view::npos ||
                 flags.find('s') != std::string_view::npos;
  return std::string(s ? a : b);
}

std::string ExpandMarkersIn(std::string_view text) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t start = FindNoCase(text, "[??:", pos);
    // The marker ends at the first "]", so neither alternative can contain one. A marker that is
    // not closed within its stretch stays as written.
    const size_t end = start == std::string_view::npos ? start : text.find(']', start);
    if (end == std::string_view::npos) break;
    out.append(text.substr(pos, start - pos));
    out.append(MarkerValue(text.substr(start + 4, end - start - 4)));
    pos = end + 1;
  }
  out.append(text.substr(pos));
  return out;
}

// Whether text at pos starts "[name]" for the name; the length when so.
size_t MarkerAt(std::string_view text, size_t pos, std::string_view name) {
  const size_t len = name.size() + 2;
  // Checks only the closing bracket; the caller passes the position of a "[". The length test
  // comes first to keep the index inside the text.
  if (pos + len > text.size() || text[pos + len - 1] != ']') return 0;
  return EqualNoCase(text.substr(pos + 1, name.size()), name) ? len : 0;
}

}  // namespace

size_t FindNoCase(std::string_view text, std::string_view find, size_t from) {
  if (find.empty() || find.size() > text.size()) return std::string_view::npos;
  // Comparing the first character spares most full comparisons. A start beyond the end finds
  // nothing.
  for (size_t i = from; i + find.size() <= text.size(); ++i)
    if (FoldAscii(text[i]) == FoldAscii(find[0]) && EqualNoCase(text.substr(i, find.size()), find))
      return i;
  return std::string_view::npos;
}

std::string ReplaceOutsideQuotes(std::string_view text, std::string_view find, char quote,
                                 std::string_view replacement) {
  std::string out;
  ForEachStretch(
      text, quote, [&](std::string_view s) { out += ReplaceAllNoCase(s, find, replacement); },
      [&](std::string_view literal) { out += literal; });
  return out;
}

std::string ApplyTablePrefix(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return std::string(text);
  return ReplaceOutsideQuotes(text, "tbl", '\'', prefix);
}

std::string ExpandDialectMarkers(std::string_view text) {
  std::string out;
  ForEachStretch(
      text, '\'', [&](std::string_view s) { out += ExpandMarkersIn(s); },
      [&](std::string_view literal) { out += literal; });
  return out;
}

TemplateHead ParseTemplateHead(std::string_view text) {
  TemplateHead head;
  // The "<" must be the very first character: with a space before it the whole text counts as
  // plain SQL. Empty text is plain SQL too.
  if (text.empty() || text.front() != '<') {
    head.kind = TemplateKind::kText;
    head.sql = std::string(TrimSpaces(text));
    return head;
  }
  size_t prefix = 0;
  // The window is as long as the word, so it can match only at the start. "<STORED qryA> SELECT 1"
  // gives the name qryA and the SQL "SELECT 1".
  if (FindNoCase(text.substr(0, 7), "<STORED") == 0) {
    head.kind = TemplateKind::kStored, prefix = 7;
  } else if (FindNoCase(text.substr(0, 11), "<PREDEFINED") == 0) {
    head.kind = TemplateKind::kPredefined, prefix = 11;
  } else {
    return head;  // neither head: running it is an invalid query type
  }
  const size_t close = text.find('>', prefix);
  // The kind stays set beside the error status, while name and SQL stay empty.
  if (close == std::string_view::npos) {
    head.status = -202;
    return head;
  }
  head.name = std::string(TrimSpaces(text.substr(prefix, close - prefix)));
  head.sql = std::string(TrimSpaces(text.substr(close + 1)));
  return head;
}

MarkerSplit SplitMarkers(std::string_view text, const std::vector<std::string>& names) {
  MarkerSplit split;
  // Collects text across stretches, so a literal ends up in the same piece as the text around it.
  std::string piece;
  auto outside = [&](std::string_view s) {
    size_t pos = 0;
    for (size_t open = s.find('['); open != std::string_view::npos; open = s.find('[', open + 1)) {
      for (size_t n = 0; n < names.size(); ++n) {
        const size_t len = MarkerAt(s, open, names[n]);
        if (len == 0) continue;
        piece.append(s.substr(pos, open - pos));
        split.pieces.push_back(std::move(piece));
        // A moved-from string has unspecified contents, so it is cleared before reuse.
        piece.clear();
        split.params.push_back(static_cast<int>(n));
        pos = open + len;
        // The loop searches from open + 1, which is then the character right after the marker.
        // With the name x, "a=[X] AND b=1" gives the pieces "a=" and " AND b=1" and the parameter
        // 0.
        open = pos - 1;
        break;
      }
    }
    piece.append(s.substr(pos));
  };
  ForEachStretch(text, '\'', outside, [&](std::string_view literal) { piece.append(literal); });
  // The last piece is added even when empty, which keeps the pieces one more than the parameters.
  split.pieces.push_back(std::move(piece));
  return split;
}

std::vector<int> ComputeOrdinals(std::string_view sql, const std::vector<std::string>& names) {
  std::vector<int> ordinals;
  for (const std::string& name : names) {
    const size_t at = sql.find("[" + name + "]");
    if (at == std::string_view::npos) {
      ordinals.push_back(-1);
      continue;
    }
    int count = 0;
    // Repeated markers count each time: in "[x] [x] [y]" y gets 2, the zero-based place of its "?"
    // in the PlaceholderForm text.
    for (size_t i = 0; i < at; ++i) count += sql[i] == '[';
    ordinals.push_back(count);
  }
  return ordinals;
}

std::string PlaceholderForm(std::string_view sql, std::vector<std::string>* markers) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t open = sql.find('[', pos);
    const size_t close = open == std::string_view::npos ? open : sql.find(']', open);
    if (close == std::string_view::npos) break;
    out.append(sql.substr(pos, open - pos));
    out += '?';
    // Names are appended, so whatever the caller's vector already held stays in front. "a=[x] AND
    // b=[y]" adds x and y and gives "a=? AND b=?".
    if (markers) markers->emplace_back(sql.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  out.append(sql.substr(pos));
  return out;
}

}  // namespace lyx::db
