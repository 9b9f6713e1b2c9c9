/*
 * Keeps the INI path and the section name in the thread's state and reads keys from that file, so
 * SetINIFile has to come before any read; with an empty path the reads return False.
 */
#include "config/settings.h"

#include "config/ini_file.h"
#include "interface/thread_state.h"

namespace lyx {

void SetINIFile(std::string_view path) {
  while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
  while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
  State().settings.ini_path = std::string(path);
}

const std::string& INIFile() { return State().settings.ini_path; }
void SetSettingsSection(std::string_view section) {
  State().settings.settings_section = std::string(section);
}
const std::string& SettingsSection() { return State().settings.settings_section; }

bool ReadINIInteger(std::string_view section, std::string_view key, int16_t& value,
                    std::optional<int16_t> default_value) {
  return GetINIInteger(INIFile(), section, key, value, default_value);
}

bool ReadINIString(std::string_view section, std::string_view key, std::string& value,
                   std::optional<std::string_view> default_value) {
  return GetINIStringTrim(INIFile(), section, key, value, default_value);
}

bool ReadINIStringRaw(std::string_view section, std::string_view key, std::string& value,
                      std::optional<std::string_view> default_value) {
  return GetINIString(INIFile(), section, key, value, default_value);
}

bool ReadINIFlag(std::string_view section, std::string_view key, int16_t default_value) {
  // The result of the read is ignored because the value holds the default whenever the read fails.
  // Any number other than 0 sets the flag, negative ones included.
  int16_t value = default_value;
  ReadINIInteger(section, key, value, default_value);
  return value != 0;
}

}  // namespace lyx
