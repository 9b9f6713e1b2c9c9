// The component's own settings file: its path and the settings section,
// kept in the thread's state, and the ReadINI... operations over it.
// File parsing lives in ini_file.h; this unit only passes arguments through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lyx {

struct SettingsState {
  std::string ini_path;                          // set once by Initialize
  std::string settings_section = "ServiceObject";  // section of the service settings
};

void SetINIFile(std::string_view path);
const std::string& INIFile();
void SetSettingsSection(std::string_view section);
const std::string& SettingsSection();

bool ReadINIInteger(std::string_view section, std::string_view key, int16_t& value,
                    std::optional<int16_t> default_value = std::nullopt);
bool ReadINIString(std::string_view section, std::string_view key, std::string& value,
                   std::optional<std::string_view> default_value = std::nullopt);
bool ReadINIStringRaw(std::string_view section, std::string_view key, std::string& value,
                      std::optional<std::string_view> default_value = std::nullopt);

// A flag setting: True when the integer read is not 0.
bool ReadINIFlag(std::string_view section, std::string_view key, int16_t default_value);

}  // namespace lyx
