#include "config/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "interface/text_util.h"

namespace lyx {
bool RemoveLastDir(std::string& path) {
  // Scan from the last character back to the second for a separator; the
  // first character is never looked at, so the root stays.
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '/') {
      path.resize(i);
      return true;
    }
  }
  return false;
}

std::string JoinPath(std::string_view base_in, std::string_view relative_in) {
  std::string base(TrimSpaces(base_in));
  std::string_view relative = TrimSpaces(relative_in);
  if (!relative.empty() && relative.front() == '/') return std::string(relative);
  // Without this, the first "../" would remove only the empty part after the slash. "/opt/app/"
  // with "../data" gives "/opt/data".
  if (!base.empty() && base.back() == '/') base.pop_back();
  while (relative.substr(0, 3) == "../") {
    // When the base has nothing left to cut, the remaining "../" stays in the result: "/opt" with
    // "../x" gives "/opt/../x".
    if (!RemoveLastDir(base)) break;
    relative.remove_prefix(3);
  }
  return base + "/" + std::string(relative);
}

std::string ComponentDirectory() {
  Dl_info info{};
  link_map* object = nullptr;
  std::string file;
  if (dladdr1(reinterpret_cast<void*>(&ComponentDirectory), &info,
              reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) != 0 && info.dli_fname)
    file = info.dli_fname;
  char resolved[PATH_MAX];
  // In a program that carries the component itself (the static library),
  // the name is the program's as it was started, perhaps relative to a
  // directory it has left since; the kernel's link names the file itself.
  if (object && object->l_name[0] == '\0') {
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n > 0) file.assign(resolved, static_cast<size_t>(n));
  }
  if (!file.empty() && realpath(file.c_str(), resolved) != nullptr) file = resolved;
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
  }
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace lyx
