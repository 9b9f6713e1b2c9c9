#include "reference/text_template.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "reference/number_format.h"
#include "reference/value_ops.h"

namespace lyx {
namespace {

struct TokenOptions {
  bool upper = false;
  char align = 'N';
  size_t width = 0;
  std::string_view format;
};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The options text after the first ":" of a token.
TokenOptions ReadOptions(std::string_view options) {
  TokenOptions o;
  if (!options.empty() && options.front() == 'U') {
    o.upper = true;
    options.remove_prefix(1);
  }
  if (!options.empty() && std::string_view("LRCN").find(options.front()) != std::string_view::npos) {
    o.align = options.front();
    options.remove_prefix(1);
  }
  const size_t colon = options.find(':');
  o.width = static_cast<size_t>(std::abs(ToInteger(Variant(options.substr(0, colon)))));
  if (colon != std::string_view::npos) o.format = options.substr(colon + 1);
  return o;
}

// Half of k rounded to the nearest integer, halves to the even one.
size_t HalfToEven(size_t k) {
  const size_t half = k / 2;
  return (k % 2 == 1 && half % 2 == 1) ? half + 1 : half;
}

// The bytes of the character that starts at byte i: a UTF-8 sequence of 2
// to 4 bytes when its lead byte and continuation bytes are well formed,
// else 1 (a byte of no well-formed sequence is a character of its own).
size_t CharacterLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                   : lead >= 0xE0 && lead <= 0xEF ? 3
                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                  : 1;
  if (i + n > text.size()) return 1;
  for (size_t k = i + 1; k < i + n; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 1;
  // No overlong form, no surrogate, nothing above U+10FFFF.
  const unsigned char second = n > 1 ? byte(i + 1) : 0;
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 1;
  return n;
}

// Where each character of the text starts, in bytes.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); i += CharacterLength(text, i)) starts.push_back(i);
  return starts;
}

// Cuts or pads the text to width characters by the alignment.
std::string Align(std::string text, char align, size_t width) {
  if (width == 0 || align == 'N') return text;
  const std::vector<size_t> starts = CharacterStarts(text);
  const size_t length = starts.size();
  if (length >= width) {
    if (align == 'R') return text.substr(starts[length - width]);
    return width == length ? text : text.substr(0, starts[width]);
  }
  const size_t pad = width - length;
  if (align == 'L') return text + std::string(pad, ' ');
  if (align == 'R') return std::string(pad, ' ') + text;
  const size_t left = HalfToEven(pad);
  return std::string(left, ' ') + text + std::string(pad - left, ' ');
}

// The replacement of one token, given from "[[" through "]]".
std::string TokenValue(std::string_view token, const NamedValues& values) {
  const std::string_view inner = token.substr(2, token.size() - 4);
  const size_t colon = inner.find(':');
  const TokenOptions o =
      colon == std::string_view::npos ? TokenOptions{} : ReadOptions(inner.substr(colon + 1));
  const Variant value = FindNamedValue(values, inner.substr(0, colon));
  if (value.IsNull()) return std::string(token);
  std::string text = o.format.empty() ? ToText(value) : FormatValue(value, o.format);
  text = Align(std::move(text), o.align, o.width);
  if (o.upper)
    for (char& c : text) c = AsciiUpper(c);
  return text;
}

}  // namespace

Variant FindNamedValue(const NamedValues& values, std::string_view name) {
  for (const auto& [key, value] : values)
    if (SameName(key, name)) return value;
  return Variant();
}

std::string SubstituteTokens(std::string_view text, const NamedValues& values) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("[[", pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find("]]", open);
    if (close == std::string_view::npos) break;
    out += text.substr(pos, open - pos);
    out += TokenValue(text.substr(open, close + 2 - open), values);
    pos = close + 2;
  }
  out += text.substr(pos);
  return out;
}

}  // namespace lyx
