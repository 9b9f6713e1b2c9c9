#include "tools/lyxsvc/static_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace lyx::cli {
namespace {

namespace fs = std::filesystem;

// The page may load only its own scripts, styles and images, may not be
// framed, and sends its forms nowhere else.
const std::vector<std::pair<std::string, std::string>>& SecurityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy",
       "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-cache"},
  };
  return headers;
}

// A plain file name: letters, digits, '.', '-' and '_', not starting with '.'.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_';
  });
}

// The file's path when it is a regular file whose real place is inside the
// folder's real place; "" otherwise.
std::string InsideFolder(const std::string& folder, const std::string& name) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return "";
  const fs::path file = fs::canonical(root / name, ec);
  if (ec || file.parent_path() != root || !fs::is_regular_file(file, ec)) return "";
  return file.string();
}

StaticAnswer NotFound() {
  StaticAnswer a;
  a.status = 404;
  a.content_type = "text/plain; charset=utf-8";
  a.body = "not found\n";
  a.headers = SecurityHeaders();
  return a;
}

}  // namespace

bool IsConsolePath(const std::string& path) {
  return path == "/" || path.rfind(kConsolePrefix, 0) == 0;
}

std::string ConsoleContentType(const std::string& name) {
  static const std::vector<std::pair<std::string, std::string>> types = {
      {".html", "text/html; charset=utf-8"},  {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".ico", "image/x-icon"},
  };
  const std::string extension = fs::path(name).extension().string();
  for (const auto& [ext, type] : types)
    if (ext == extension) return type;
  return "";
}

StaticAnswer ConsoleFile(const std::string& folder, const std::string& path) {
  const std::string name =
      path == "/" ? "index.html" : path.substr(std::string(kConsolePrefix).size());
  const std::string type = ConsoleContentType(name);
  if (!IsConsolePath(path) || !PlainName(name) || type.empty()) return NotFound();
  const std::string file = InsideFolder(folder, name);
  if (file.empty()) return NotFound();
  std::ifstream in(file, std::ios::binary);
  if (!in) return NotFound();
  StaticAnswer a;
  a.status = 200;
  a.content_type = type;
  a.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  a.headers = SecurityHeaders();
  return a;
}

}  // namespace lyx::cli
