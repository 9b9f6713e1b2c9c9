/*
 * Tries the places for the schema folder in a fixed order; only the one found from the
 * executable's own path is checked to exist, and the others are returned as they are.
 */
#include "tools/lyxsvc/schema_folder.h"

#include <filesystem>
#include <system_error>

#ifndef LYX_INSTALLED_SCHEMA_DIR
// The installed schema folder, relative to the folder of the executable.
#define LYX_INSTALLED_SCHEMA_DIR "../share/LyxService63S/schema"
#endif

namespace lyx::cli {

std::string FindSchemaFolder(const std::string& given) {
  namespace fs = std::filesystem;
  if (!given.empty()) return given;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The ".." is resolved as text: an executable in /usr/bin gives
    // /usr/share/LyxService63S/schema with the default define.
    const fs::path installed = (self.parent_path() / LYX_INSTALLED_SCHEMA_DIR).lexically_normal();
    if (fs::is_directory(installed, ec)) return installed.string();
  }
#ifdef LYX_SOURCE_DIR
  return std::string(LYX_SOURCE_DIR) + "/schema";
#else
  return "schema";
#endif
}

}  // namespace lyx::cli
