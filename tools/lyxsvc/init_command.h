// lyxsvc init as a function: a new database from the schema folder (the
// sample data, or the few rows a start-up needs) and a settings file that
// matches it, for the command and for programs such as the demo.
#pragma once

#include <ostream>
#include <string>

#include "tools/lyxsvc/connection.h"

namespace lyx::cli {

struct InitOptions {
  ConnectionOptions connection;
  std::string schema_dir;  // "" = the installed folder, else the source tree's
  bool sample = false;
  bool force = false;      // replace an existing SQLite file and settings file
};

// Creates the database and the settings file, printing what it made to
// out. 0 on success; 1 a refusal or failure, 2 bad input, with a one-line
// reason (never the password) in error.
int InitDatabase(const InitOptions& options, std::ostream& out, std::string& error);

}  // namespace lyx::cli
