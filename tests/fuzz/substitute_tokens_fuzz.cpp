// Fuzz target of SubstituteTokens against its own description. The input
// is cut at NUL bytes: a free template, then the parts of one built token
// (text before, name, value, options byte, width byte, text after), then a
// value kind. Checks:
//  - a template without "[[" comes back unchanged;
//  - a token whose name has a Null value is left as written;
//  - a built token "before[[name:UAw]]after" gives before + the value
//    aligned to the width in characters (cut from the right end for R, the
//    left for the others; padded with spaces) and upper-cased when asked,
//    + after;
//  - an unknown name gives the empty text aligned to the width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "reference/text_template.h"

namespace {

std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i)
    if (i == input.size() || input[i] == '\0') {
      parts.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Without(std::string s, std::string_view chars) {
  std::string out;
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

std::string Part(const std::vector<std::string>& parts, size_t i) {
  return i < parts.size() ? parts[i] : std::string();
}

// The text as characters: each well-formed UTF-8 sequence is one (decoded,
// then checked by its value), every other byte one of its own.
std::vector<std::string> Characters(const std::string& s) {
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    bool ok = b < 0x80 || (b >= 0xC0 && b < 0xF8);
    uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; ok && k < n; ++k) {
      const auto c = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
      ok = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    if (ok && n > 1 && (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) n = 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// The documented alignment, written independently of the implementation:
// widths and cuts count characters.
std::string Expected(std::string v, char align, size_t width, bool upper) {
  if (width > 0 && align != 'N') {
    std::vector<std::string> chars = Characters(v);
    if (chars.size() > width)
      chars = align == 'R' ? std::vector<std::string>(chars.end() - width, chars.end())
                           : std::vector<std::string>(chars.begin(), chars.begin() + width);
    v.clear();
    for (const std::string& c : chars) v += c;
    const size_t pad = width - chars.size();
    size_t left = align == 'R' ? pad : align == 'C' ? pad / 2 : 0;
    if (align == 'C' && pad % 2 == 1 && (pad / 2) % 2 == 1) ++left;  // halves to even
    v = std::string(left, ' ') + v + std::string(pad - left, ' ');
  }
  if (upper)
    for (char& c : v)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));

  // A free template: no crash; unchanged without "[[" whatever the values.
  const std::string free_text = parts[0].substr(0, 1024);
  const lyx::NamedValues some = {{"name", lyx::Variant(Part(parts, 3))},
                                 {"n", lyx::Variant(int32_t{42})}};
  const std::string result = lyx::SubstituteTokens(free_text, some);
  if (free_text.find("[[") == std::string::npos) Check(result == free_text);
  lyx::SubstituteTokens(free_text, {});

  // A built token between texts that cannot take part in a token.
  const std::string before = Without(Part(parts, 1).substr(0, 64), "[]");
  std::string name = Without(Part(parts, 2).substr(0, 32), "[]:");
  if (name.empty()) name = "x";
  const std::string value = Part(parts, 3).substr(0, 300);
  const uint8_t opt = Part(parts, 4).empty() ? 0 : static_cast<uint8_t>(Part(parts, 4)[0]);
  const size_t width = Part(parts, 5).empty() ? 0 : static_cast<uint8_t>(Part(parts, 5)[0]);
  const std::string after = Without(Part(parts, 6).substr(0, 64), "[]");
  const bool upper = opt & 1;
  const char align = "NLRC"[(opt >> 1) & 3];
  const bool spelled = opt & 8;  // the alignment letter written out (N is the default)
  std::string options = std::string(upper ? "U" : "") + (spelled || align != 'N' ? std::string(1, align) : "") +
                        (width ? std::to_string(width) : "");
  const std::string token = "[[" + name + (options.empty() ? "" : ":" + options) + "]]";
  const std::string text = before + token + after;

  const lyx::NamedValues named = {{name, lyx::Variant(value)}};
  Check(lyx::SubstituteTokens(text, named) == before + Expected(value, align, width, upper) + after);
  // Looked up without regard to ASCII case.
  std::string other_case = name;
  for (char& c : other_case)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  Check(lyx::SubstituteTokens(text, {{other_case, lyx::Variant(value)}}) ==
        before + Expected(value, align, width, upper) + after);
  // Null leaves the token; an unknown name gives the empty text, aligned.
  Check(lyx::SubstituteTokens(text, {{name, lyx::Variant(lyx::Null)}}) == text);
  Check(lyx::SubstituteTokens(text, {{name + "?", lyx::Variant(value)}}) ==
        before + Expected("", align, width, upper) + after);
  // The same token twice is replaced twice, the text between kept.
  Check(lyx::SubstituteTokens(text + text, named) ==
        lyx::SubstituteTokens(text, named) + lyx::SubstituteTokens(text, named));
  return 0;
}
