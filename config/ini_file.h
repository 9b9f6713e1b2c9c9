// Reading one key of a profile (INI) file by the profile-string rules:
// section and key names without regard to case, trimmed values, one pair of
// enclosing quotes removed, at most 511 characters, defaults when missing.
// Never writes the file; a missing or unreadable file reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lyx {

inline constexpr size_t kMaxProfileValue = 511;

// The value of one key under the profile-string rules, or the default.
std::string ReadProfileString(std::string_view file, std::string_view section,
                              std::string_view key, std::string_view default_value);
// The same rules applied to the text of a file already in memory.
std::string ProfileStringFromText(std::string_view text, std::string_view section,
                                  std::string_view key, std::string_view default_value);

// True and the value (the default, or "" without one, when the key is
// absent); False and "" when the file name is empty.
bool GetINIString(std::string_view file, std::string_view section, std::string_view key,
                  std::string& value, std::optional<std::string_view> default_value = std::nullopt);
// As GetINIString, with leading and trailing spaces of the value removed.
bool GetINIStringTrim(std::string_view file, std::string_view section, std::string_view key,
                      std::string& value,
                      std::optional<std::string_view> default_value = std::nullopt);
// True and the value read as a 16-bit integer (halves to even); False when
// the file name is empty or the text does not convert, the value then being
// the default when one is given and left alone otherwise.
bool GetINIInteger(std::string_view file, std::string_view section, std::string_view key,
                   int16_t& value, std::optional<int16_t> default_value = std::nullopt);

}  // namespace lyx
