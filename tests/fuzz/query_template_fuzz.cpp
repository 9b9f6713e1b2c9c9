// Fuzz target of query template processing: the table prefix, dialect
// markers, template heads, parameter markers, ordinals and the placeholder
// form, and the value conversions a parameter goes through. The input is
// cut at NUL bytes: the template, then the table prefix, then parameter
// names. No database is involved. Every step must hold its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "database/db_convert.h"
#include "database/query_template.h"
#include "interface/records.h"

namespace {

std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      parts.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t Count(std::string_view s, char c) {
  size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

void CheckMarkers(const std::string& text, const std::vector<std::string>& names) {
  const lyx::db::MarkerSplit split = lyx::db::SplitMarkers(text, names);
  Check(split.pieces.size() == split.params.size() + 1);
  size_t length = 0;
  for (const std::string& p : split.pieces) length += p.size();
  for (int n : split.params) {
    Check(n >= 0 && static_cast<size_t>(n) < names.size());
    length += names[n].size() + 2;
  }
  Check(length == text.size());  // the pieces and the markers make up the text
}

void CheckPrepared(const std::string& sql, const std::vector<std::string>& names) {
  std::vector<std::string> markers;
  const std::string form = lyx::db::PlaceholderForm(sql, &markers);
  size_t removed = 0;
  for (const std::string& m : markers) removed += m.size() + 2;
  Check(form.size() == sql.size() - removed + markers.size());
  const size_t brackets = Count(sql, '[');
  for (int ordinal : lyx::db::ComputeOrdinals(sql, names))
    Check(ordinal >= -1 && static_cast<size_t>(ordinal + 1) <= brackets + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string& text = parts[0];
  const std::string prefix = parts.size() > 1 ? parts[1] : "";
  const std::vector<std::string> names(parts.begin() + (parts.size() > 2 ? 2 : parts.size()),
                                       parts.end());

  Check(lyx::db::ApplyTablePrefix(text, "") == text);
  const std::string prefixed = lyx::db::ApplyTablePrefix(text, prefix);
  if (Count(prefix, '\'') == 0) Check(Count(prefixed, '\'') == Count(text, '\''));
  if (lyx::db::FindNoCase(text, "tbl") == std::string::npos) Check(prefixed == text);
  // A marker gives way to part of its own text, so expansion only shrinks.
  const std::string expanded = lyx::db::ExpandDialectMarkers(prefixed);
  Check(expanded.size() <= prefixed.size());
  if (lyx::db::FindNoCase(prefixed, "[??:") == std::string::npos) Check(expanded == prefixed);

  const lyx::db::TemplateHead head = lyx::db::ParseTemplateHead(expanded);
  Check(head.sql.size() <= expanded.size() && head.name.size() <= expanded.size());
  if (head.status != 0) Check(head.status == -202);

  CheckMarkers(expanded, names);
  CheckPrepared(head.sql, names);

  // A parameter value through the conversions of every data type.
  const lyx::Variant value(names.empty() ? text : names.front());
  for (int16_t type = 0; type <= 23; ++type) {
    lyx::db::VBToQuery(value, type);
    lyx::db::DBToVB(lyx::db::VBToDB(value, type), type);
    lyx::Variant out;
    const int16_t status = lyx::db::StringToVB(text, type, out);
    Check(status == 0 || status == -203);
  }
  return 0;
}
