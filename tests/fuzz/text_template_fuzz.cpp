// Fuzz target of the text templates and the format pictures. The input is
// cut at NUL bytes: the template, then a numeric or date picture, then up to
// six named values "name=value", where the value's first character chooses
// its kind: N Null, c Currency, d Double, i Long, t Date, anything else text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "reference/number_format.h"
#include "reference/text_template.h"

namespace {

std::vector<std::string_view> SplitAtNul(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      parts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

lyx::Variant ReadValue(std::string_view text) {
  if (text.empty()) return lyx::Variant();
  const std::string_view rest = text.substr(1);
  switch (text.front()) {
    case 'N': return lyx::Null;
    case 'c': if (auto c = lyx::Currency::Parse(rest)) return *c; break;
    case 'd': if (auto d = lyx::ParseNumber(rest)) return *d; break;
    case 'i': if (auto d = lyx::ParseNumber(rest)) if (auto l = lyx::RoundToInt32(*d)) return *l; break;
    case 't': if (auto t = lyx::Date::Parse(rest)) return *t; break;
  }
  return lyx::Variant(text);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string WithoutCommas(std::string s) {
  std::string out;
  for (char c : s)
    if (c != ',') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  // Widths reach 32768 per token; a short template keeps the output small.
  const std::string_view text = parts[0].substr(0, 512);
  const std::string_view picture = parts.size() > 1 ? parts[1] : std::string_view();

  lyx::NamedValues values;
  for (size_t i = 2; i < parts.size() && values.size() < 6; ++i) {
    const size_t eq = parts[i].find('=');
    if (eq == std::string_view::npos) continue;
    values.emplace_back(std::string(parts[i].substr(0, eq)), ReadValue(parts[i].substr(eq + 1)));
  }

  const std::string result = lyx::SubstituteTokens(text, values);
  if (text.find("[[") == std::string_view::npos) Check(result == text);

  uint64_t bits = 0;
  for (size_t i = 0; i < size && i < 8; ++i) bits = bits << 8 | data[i];
  const int64_t counter = static_cast<int64_t>(bits);
  lyx::FormatIntegerText(counter, picture);
  lyx::FormatCurrencyText(lyx::Currency::FromTicks(counter), picture);
  lyx::FormatDateText(lyx::Date::FromSerialDay(static_cast<int32_t>(counter % 3000000),
                                               static_cast<int32_t>(size % 86400)),
                      picture);
  for (const auto& [name, value] : values) lyx::FormatValue(value, picture);

  // Grouping and padding never change the digits of a whole number.
  Check(WithoutCommas(lyx::FormatIntegerText(counter, "#,##0")) == std::to_string(counter));
  Check(lyx::FormatCurrencyText(lyx::Currency::FromTicks(counter), "") ==
        lyx::Currency::FromTicks(counter).ToText());
  return 0;
}
