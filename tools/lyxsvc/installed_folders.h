// Where lyxsvc finds the folders it ships with, the schema and the web
// console: the one given, else the installed folder beside the executable,
// else the source tree's. Paths only; reads no file.
#pragma once

#include <string>

namespace lyx::cli {

// given when not empty; else installed (relative to the executable's folder)
// when that is a folder; else source_folder (a folder of the source tree).
std::string FindInstalledFolder(const std::string& given, const std::string& installed,
                                const std::string& source_folder);

std::string FindSchemaFolder(const std::string& given);
std::string FindConsoleFolder(const std::string& given);

}  // namespace lyx::cli
