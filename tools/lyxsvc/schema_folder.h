// Where lyxsvc finds the schema folder: the one given, else the installed
// folder beside the executable, else the source tree's. Paths only; reads
// no file.
#pragma once

#include <string>

namespace lyx::cli {

std::string FindSchemaFolder(const std::string& given);

}  // namespace lyx::cli
