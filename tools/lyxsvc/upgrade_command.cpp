// lyxsvc upgrade: brings the tables of an existing database up to the
// version this program knows, one step at a time, from the schema folder's
// <backend>/upgrade/<version>.sql, each step in one transaction (where the
// server's DDL joins transactions) through the component's database layer,
// and says what it did. Exit status 0 (also when nothing was to do), 1 a
// refused database or a failed step (rolled back), 2 bad input.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "database/db_connection.h"
#include "database/db_schema_version.h"
#include "database/schema_setup.h"
#include "database/schema_version.h"
#include "interface/messages.h"
#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/installed_folders.h"

namespace lyx::cli {
namespace {

namespace fs = std::filesystem;

struct UpgradeOptions {
  ConnectionOptions connection;
  std::string schema_dir;
};

struct Outcome {
  int status = 0;
  std::string text;  // why it stopped
};

// The last database error on one line (driver diagnostics may span lines;
// the layer has already taken every password out of it).
std::string LastError() {
  std::string line;
  for (char c : LastErrorText()) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return line;
}

// The file of the step that leads to version.
fs::path StepFile(const std::string& schema_dir, const std::string& backend, int version) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d.sql", version);
  return fs::path(schema_dir) / backend / "upgrade" / name;
}

bool ReadStatements(const fs::path& path, std::vector<std::string>& statements) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  statements = schema::SplitStatements(text);
  return !statements.empty();
}

Outcome CheckInput(const UpgradeOptions& o, const std::string& schema_dir) {
  const ConnectionOptions& c = o.connection;
  if (!schema::IsValidPrefix(c.prefix))
    return {2, "Bad table prefix '" + c.prefix +
                   "': a letter, then letters, digits or _, at most 20 characters"};
  std::string error;
  // The settings file plays no part: only the database must exist.
  if (!CheckConnection(c, true, error)) return {2, error};
  std::error_code ec;
  if (!c.IsServer() && !fs::is_regular_file(fs::absolute(c.db_file), ec))
    return {2, "The database file " + fs::absolute(c.db_file).string() +
                   " does not exist (lyxsvc init creates it)"};
  if (!fs::is_directory(schema_dir, ec))
    return {2, "The schema folder " + schema_dir + " does not exist"};
  return {};
}

// Opens the default connection of the layer with the options.
Outcome Connect(const ConnectionOptions& c) {
  std::string password, error;
  if (!ReadPassword(c, password, error)) return {2, error};
  db::SetDefaultConnectParams(c.user, password, c.server, c.Driver(), c.DatabaseArgument());
  if (db::InitDatabase(true, c.prefix) < 0)
    return {1, "Cannot connect to the database: " + LastError()};
  return {};
}

Outcome ReadVersion(int32_t& version) {
  if (db::ReadSchemaVersion(0, version) < 0)
    return {1, "Cannot read the version of the tables: " + LastError()};
  return {};
}

// Runs the steps from the database's version up to the known one.
Outcome RunSteps(const std::string& schema_dir, const std::string& backend, int32_t from,
                 std::ostream& out) {
  std::vector<std::vector<std::string>> steps;
  for (int v = from + 1; v <= db::kSchemaVersion; ++v) {
    steps.emplace_back();
    if (!ReadStatements(StepFile(schema_dir, backend, v), steps.back()))
      return {2, "The schema folder " + schema_dir + " has no step " +
                     StepFile(schema_dir, backend, v).filename().string() + " in " + backend +
                     "/upgrade (or it holds no statement)"};
  }
  for (int v = from + 1; v <= db::kSchemaVersion; ++v) {
    const std::vector<std::string>& statements = steps[v - from - 1];
    const db::UpgradeStepResult r = db::RunUpgradeStep(0, statements);
    if (r.status < 0)
      return {1, "The step to version " + std::to_string(v) + " failed at statement " +
                     std::to_string(r.ran + 1) + " of " + std::to_string(statements.size()) +
                     " (" + StepFile(schema_dir, backend, v).string() + "): " + LastError() +
                     (r.undone ? "; the step was rolled back, the tables stay at version " +
                                     std::to_string(v - 1)
                               : "; statements before it were committed by the server as they "
                                 "ran and stay")};
    out << "Upgraded the tables from version " << v - 1 << " to " << v << " ("
        << statements.size() << " statements).\n";
  }
  return {};
}

Outcome Upgrade(const UpgradeOptions& o, std::ostream& out) {
  const std::string schema_dir = FindSchemaFolder(o.schema_dir);
  if (Outcome f = CheckInput(o, schema_dir); f.status) return f;
  if (Outcome f = Connect(o.connection); f.status) return f;
  int32_t version = 0;
  if (Outcome f = ReadVersion(version); f.status) return f;
  if (version > db::kSchemaVersion)
    return {1, "The database tables are version " + std::to_string(version) +
                   ", newer than version " + std::to_string(db::kSchemaVersion) +
                   " that this lyxsvc knows; nothing was changed"};
  // Without a version table the database is of the first version, or not
  // one of the component's at all (an empty database, another prefix).
  bool has_services = false;
  if (version == 1 && db::TableExists(0, "tblService", has_services) < 0)
    return {1, "Cannot read the catalogue of the database: " + LastError()};
  if (version == 1 && !has_services)
    return {1, "The database has no tables of the component" +
                   (o.connection.prefix.empty() ? std::string()
                                                : " with the prefix " + o.connection.prefix) +
                   " (lyxsvc init creates them); nothing was changed"};
  if (version == db::kSchemaVersion) {
    out << "The tables are version " << version << ", the current one: nothing to do.\n";
    return {};
  }
  if (Outcome f = RunSteps(schema_dir, o.connection.Backend(), version, out); f.status) return f;
  if (Outcome f = ReadVersion(version); f.status) return f;
  if (version != db::kSchemaVersion)
    return {1, "After the steps the tables read version " + std::to_string(version) + ", not " +
                   std::to_string(db::kSchemaVersion)};
  out << "The tables are now version " << version << ".\n";
  return {};
}

}  // namespace

void AddUpgradeCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<UpgradeOptions>();
  CLI::App* command = app.add_subcommand(
      "upgrade", "Bring the tables of an existing database up to the version this lyxsvc knows");
  AddConnectionOptions(*command, options->connection);
  command->add_option("--schema", options->schema_dir,
                      "schema folder (default: the installed one, else the source tree's)");
  command->callback([options, &status] {
    const Outcome r = Upgrade(*options, std::cout);
    status = r.status;
    if (r.status != 0) std::cerr << "lyxsvc upgrade: " << r.text << "\n";
  });
}

}  // namespace lyx::cli
