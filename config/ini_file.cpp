/*
 * Looks up one key in INI text and returns its value as a string or a 16-bit integer. Each read
 * loads the file afresh and scans it line by line until the key turns up in the wanted section, so
 * an edit to the file shows at the next read. The GetINI functions build on one another, from raw
 * string to trimmed string to integer.
 */
#include "config/ini_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "interface/text_util.h"
#include "interface/value.h"

namespace lyx {
namespace {

constexpr size_t kMaxFileBytes = 16u << 20;  // a settings file is small; read no more

// The newline is left out because lines are already split on it; the carriage return is included,
// so files with CR LF line ends read the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Cuts to at most 511 bytes without splitting a UTF-8 character.
std::string CutValue(std::string_view v) {
  if (v.size() <= kMaxProfileValue) return std::string(v);
  // v[n] is the first byte to be dropped. If it continues a character, the cut moves back to that
  // character's lead byte: a two-byte character at offsets 510 and 511 is dropped whole.
  size_t n = kMaxProfileValue;
  while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
  return std::string(v.substr(0, n));
}

std::string_view Unquote(std::string_view v) {
  // The length check keeps a lone quote mark from matching itself as both ends. Blanks inside the
  // quotes survive, since trimming came before.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string ReadFileText(std::string_view file) {
  std::ifstream in{std::string(file), std::ios::binary | std::ios::ate};
  if (!in) return {};
  // The stream was opened at its end, so the position is the file size; reading then has to start
  // again from 0.
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string text(std::min<size_t>(static_cast<size_t>(size), kMaxFileBytes), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::string_view SpaceTrim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ProfileStringFromText(std::string_view text, std::string_view section,
                                  std::string_view key, std::string_view default_value) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string_view want_section = TrimBlanks(section);
  const std::string_view want_key = TrimBlanks(key);
  bool in_section = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;  // not a section header
      in_section = EqualNoCase(TrimBlanks(line.substr(1, close - 1)), want_section);
      continue;
    }
    if (!in_section) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;  // a line without "=" holds no key
    if (!EqualNoCase(TrimBlanks(line.substr(0, eq)), want_key)) continue;
    // The first match wins, even over a later section of the same name. A key with nothing after
    // the "=" returns an empty value, not the default.
    return CutValue(Unquote(TrimBlanks(line.substr(eq + 1))));
  }
  return CutValue(default_value);
}

std::string ReadProfileString(std::string_view file, std::string_view section,
                              std::string_view key, std::string_view default_value) {
  return ProfileStringFromText(ReadFileText(file), section, key, default_value);
}

bool GetINIString(std::string_view file, std::string_view section, std::string_view key,
                  std::string& value, std::optional<std::string_view> default_value) {
  if (file.empty()) {
    value.clear();
    return false;
  }
  value = ReadProfileString(file, section, key, default_value.value_or(""));
  return true;
}

bool GetINIStringTrim(std::string_view file, std::string_view section, std::string_view key,
                      std::string& value, std::optional<std::string_view> default_value) {
  if (!GetINIString(file, section, key, value, default_value)) return false;
  // This runs after the quotes are gone, so spaces that were inside them are removed too.
  value = std::string(SpaceTrim(value));
  return true;
}

bool GetINIInteger(std::string_view file, std::string_view section, std::string_view key,
                   int16_t& value, std::optional<int16_t> default_value) {
  std::string text;
  // No default is passed on here; the end of the function applies it alike to an empty file name,
  // text that is no number and a number outside 16 bits.
  if (GetINIStringTrim(file, section, key, text)) {
    if (auto number = ParseNumber(text)) {
      if (auto converted = RoundToInt16(*number)) {
        value = *converted;
        return true;
      }
    }
  }
  if (default_value) value = *default_value;
  return false;
}

}  // namespace lyx
