// Feeds arbitrary bytes to the settings reader as a file's text and as
// section and key names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ini_file.h"
#include "config/paths.h"

// Input is the file text, then byte 0x1f, then section and key parted by a newline. Without 0x1f,
// all of it is text and the names are S and K.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\x1f');
  const std::string text = input.substr(0, split);
  const std::string names = split == std::string::npos ? "S\nK" : input.substr(split + 1);
  const size_t nl = names.find('\n');
  const std::string section = names.substr(0, nl);
  const std::string key = nl == std::string::npos ? "" : names.substr(nl + 1);
  const std::string value = lyx::ProfileStringFromText(text, section, key, "default");
  // The length limit must hold for the default as well as for values read from the text.
  if (value.size() > lyx::kMaxProfileValue) __builtin_trap();
  lyx::JoinPath(section, key);
  std::string path = text.substr(0, 256);
  lyx::RemoveLastDir(path);
  return 0;
}
