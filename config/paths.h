// Path operations on "/" paths (a leading "/" is absolute) and the
// directory of the component's own file (its shared library or program). Pure string work apart
// from ComponentDirectory; no file is opened here.
#pragma once

#include <string>
#include <string_view>

namespace lyx {

// Combines a base directory and a relative path; an absolute relative path
// is used unchanged, and each leading "../" removes one directory of the base.
std::string JoinPath(std::string_view base, std::string_view relative);
// Cuts the last directory off the path; False when there is none to cut
// (the root directory is never removed).
bool RemoveLastDir(std::string& path);
// The directory that holds the file of the component's code: the loaded
// shared library, or the program that carries the static one.
std::string ComponentDirectory();

}  // namespace lyx
