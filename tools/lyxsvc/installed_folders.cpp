/*
 * Settles each shipped folder by trying the caller's path, the installed folder and the source
 * tree in turn.
 */
#include "tools/lyxsvc/installed_folders.h"

#include <filesystem>
#include <system_error>

// The installed folders, relative to the folder of the executable.
#ifndef LYX_INSTALLED_SCHEMA_DIR
#define LYX_INSTALLED_SCHEMA_DIR "../share/LyxService63S/schema"
#endif
#ifndef LYX_INSTALLED_CONSOLE_DIR
#define LYX_INSTALLED_CONSOLE_DIR "../share/LyxService63S/console"
#endif

#ifdef LYX_SOURCE_DIR
// Joins adjacent string literals, so relative must be a literal itself.
#define LYX_SOURCE_FOLDER(relative) LYX_SOURCE_DIR "/" relative
#else
#define LYX_SOURCE_FOLDER(relative) relative
#endif

namespace lyx::cli {

std::string FindInstalledFolder(const std::string& given, const std::string& installed,
                                const std::string& source_folder) {
  namespace fs = std::filesystem;
  // Returned unchecked: a wrong path shows up at the caller and does not fall through to another
  // folder.
  if (!given.empty()) return given;
  std::error_code ec;
  // The link names the running executable, whatever the working directory.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For an executable in /opt/lyx/bin, "../share/x" becomes /opt/lyx/share/x.
    const fs::path beside = (self.parent_path() / installed).lexically_normal();
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  return source_folder;
}

std::string FindSchemaFolder(const std::string& given) {
  return FindInstalledFolder(given, LYX_INSTALLED_SCHEMA_DIR, LYX_SOURCE_FOLDER("schema"));
}

std::string FindConsoleFolder(const std::string& given) {
  return FindInstalledFolder(given, LYX_INSTALLED_CONSOLE_DIR,
                             LYX_SOURCE_FOLDER("tools/lyxsvc/console"));
}

}  // namespace lyx::cli
