// Test support of the lyxsvc tests: the connection options of a fixture
// database (with a password file for a server), the same as program
// arguments, and a reader opened with them on the calling thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/component_db.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"

namespace lyx::test {

// The options that reach the fixture's database, its settings and prefix.
inline cli::ConnectionOptions ToolOptions(const ComponentDb& cdb,
                                          const std::string& user = "tester") {
  cli::ConnectionOptions o;
  if (IsServer()) {
    o.server = cdb.db.server;
    o.database = cdb.db.database;
    o.user = cdb.db.user;
    o.password_file = ScratchDir() + "/" +
                      std::filesystem::path(cdb.db.database).filename().string() + ".pw";
    std::ofstream(o.password_file) << cdb.db.password << "\n";
  } else {
    o.db_file = cdb.db.database;
  }
  o.driver = cdb.db.driver;
  o.prefix = cdb.prefix;
  o.ini_file = cdb.ini_path;
  o.active_user = user;
  return o;
}

// The options as lyxsvc arguments.
inline std::vector<std::string> ToolArguments(const cli::ConnectionOptions& o) {
  std::vector<std::string> args;
  if (o.IsServer())
    args = {"--server", o.server, "--database", o.database, "--user", o.user};
  else
    args = {"--db", o.db_file};
  if (!o.password_file.empty()) args.insert(args.end(), {"--password-file", o.password_file});
  args.insert(args.end(), {"--driver", o.driver, "--ini", o.ini_file, "--as", o.active_user});
  if (!o.prefix.empty()) args.insert(args.end(), {"--prefix", o.prefix});
  return args;
}

// Opens the reader on the fixture's database; false with the reason.
inline bool OpenReader(cli::SqlConnection& db, const ComponentDb& cdb, std::string& error) {
  return db.Open(ToolOptions(cdb), cdb.db.password, error);
}

}  // namespace lyx::test
