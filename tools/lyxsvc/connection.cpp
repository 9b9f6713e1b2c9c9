/*
 * Turns the shared command-line options into a started component. AddConnectionOptions binds the
 * options to a ConnectionOptions, CheckConnection rejects combinations that cannot work,
 * ReadPassword finds the password and StartComponent passes it all to Initialize. The values left
 * blank are worked out on demand: Driver picks a default, Backend looks up its dialect, and
 * whether a server or a file is meant follows from that. The checks belong after parsing and
 * before the password is read, so that a bad option does not first cost a prompt.
 */
#include "tools/lyxsvc/connection.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "database/dialect.h"

namespace lyx::cli {
namespace {

// Reads a line from the terminal with echo off.
bool PromptPassword(std::string& password, std::string& error) {
  std::ifstream tty("/dev/tty");
  // Without a controlling terminal the prompt fails instead of taking the password from standard
  // input, which may be a pipe with other data.
  if (!tty) {
    error = "No terminal to prompt for the password";
    return false;
  }
  // The prompt goes to the terminal itself, so redirected standard output stays free of it.
  std::ofstream out("/dev/tty");
  out << "Database password: " << std::flush;
  termios saved{};
  const bool is_tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (is_tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::getline(tty, password);
  if (is_tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  out << "\n";
  return true;
}

}  // namespace

std::string ConnectionOptions::Driver() const {
  // A named driver wins over the default that --server implies: --server alone gives PostgreSQL
  // Unicode, --server with the MariaDB driver stays MariaDB.
  if (!driver.empty()) return driver;
  return server.empty() ? "SQLite3" : "PostgreSQL Unicode";
}

std::string ConnectionOptions::Backend() const {
  const db::Dialect* dialect = db::DialectForDriver(Driver());
  // An unknown driver gives "", which IsServer takes for a server because it is not "sqlite".
  // CheckConnection therefore has to test for "" first.
  return dialect ? std::string(dialect->SchemaFolder()) : "";
}

std::string ConnectionOptions::DatabaseArgument() const {
  if (IsServer()) return database;
  // Made absolute against the current folder; the file need not exist for this.
  return std::filesystem::absolute(db_file).string();
}

std::string ConnectionOptions::ActiveUser() const {
  if (!active_user.empty()) return active_user;
  const char* login = std::getenv("USER");
  // USER may be unset or set to nothing; both end in the fixed name, so the acting user is not
  // blank.
  return login && *login ? login : "lyxsvc";
}

// The parser writes into o when the command line is read, after this function has returned, so o
// must live until then. The customer command keeps its options in a shared_ptr for that.
void AddConnectionOptions(CLI::App& command, ConnectionOptions& o) {
  command.add_option("--db", o.db_file, "SQLite database file")
      ->capture_default_str()
      ->envname("LYXSVC_DB");
  command
      .add_option("--server", o.server,
                  "database server: PostgreSQL host or socket folder (selects PostgreSQL "
                  "when no --driver is given), MariaDB host:port or socket path")
      ->envname("LYXSVC_SERVER");
  command.add_option("--database", o.database, "database name on the server")
      ->envname("LYXSVC_DATABASE");
  command
      .add_option("--driver", o.driver,
                  "ODBC driver, which selects the database (default SQLite3, with --server "
                  "PostgreSQL Unicode; \"MariaDB Unicode\" for MariaDB)")
      ->envname("LYXSVC_DRIVER");
  command.add_option("--user", o.user, "database user")->envname("LYXSVC_USER");
  command.add_option("--password-file", o.password_file,
                     std::string("file whose first line is the database password (else ") +
                         kPasswordVariable + ")");
  command.add_flag("--password-prompt", o.password_prompt, "ask for the database password");
  command.add_option("--prefix", o.prefix, "table prefix in place of tbl");
  command.add_option("--ini", o.ini_file, "settings file of the component")
      ->capture_default_str()
      ->envname("LYXSVC_INI");
  command.add_option("--as", o.active_user, "acting user (default: the login name)");
}

bool CheckConnection(const ConnectionOptions& c, bool creating, std::string& error) {
  namespace fs = std::filesystem;
  const auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  // Must stay first: with an unknown driver IsServer is true, and the next test would ask for
  // --server instead of naming the driver.
  if (c.Backend().empty())
    return fail("The driver " + c.Driver() + " is of no database the component knows (" +
                db::SchemaFolderNames() + ")");
  if (c.IsServer() && c.server.empty())
    return fail("The driver " + c.Driver() + " needs --server (the database server)");
  if (!c.server.empty() && c.database.empty())
    return fail("--server needs --database (an existing database on the server)");
  if (!c.IsServer() && !c.server.empty())
    return fail("--server needs the driver of a database server (--driver)");
  // A server driver without --server has failed above, so this is the SQLite case, where
  // DatabaseArgument would silently ignore --database.
  if (c.server.empty() && !c.database.empty())
    return fail("--database needs --server (the database server)");
  if (c.ini_file.empty()) return fail("--ini needs a file name");
  if (!c.IsServer() && c.db_file.empty()) return fail("--db needs a file name");
  if (creating) return true;
  // With an error code exists and is_regular_file do not throw; a path that cannot be examined is
  // reported like a missing one.
  std::error_code ec;
  if (!c.IsServer()) {
    const fs::path db = fs::absolute(c.db_file);
    if (!fs::exists(db, ec))
      return fail("The database file " + db.string() + " does not exist (lyxsvc init creates it)");
    if (!fs::is_regular_file(db, ec)) return fail("The database file " + db.string() + " is no file");
  }
  const fs::path ini = fs::absolute(c.ini_file);
  if (!fs::exists(ini, ec)) return fail("The settings file " + ini.string() + " does not exist");
  // Opening the file tests the actual read permission. The type is tested apart because opening a
  // folder for reading can succeed on Linux.
  if (!fs::is_regular_file(ini, ec) || !std::ifstream(ini))
    return fail("The settings file " + ini.string() + " cannot be read");
  return true;
}

std::string NowUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the local struct, where gmtime would use a buffer shared by all threads.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool ReadFirstLine(const std::string& path, std::string& line, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "Cannot read the password file " + path;
    return false;
  }
  // An empty file gives an empty line and still succeeds; only a file that cannot be opened fails.
  // getline removes the LF, so a CRLF file leaves the CR dropped next.
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool ReadPassword(const ConnectionOptions& o, std::string& password, std::string& error) {
  password.clear();
  // The first source given is the only one tried: a password file that cannot be read is an error,
  // not a reason to prompt or to use the variable.
  if (!o.password_file.empty()) return ReadFirstLine(o.password_file, password, error);
  if (o.password_prompt) return PromptPassword(password, error);
  if (const char* value = std::getenv(kPasswordVariable)) password = value;
  return true;
}

bool LeftCustomerLocked(const std::string& message) {
  // Depends on the component's exact wording. If that text changes, this turns false and
  // ChargeCustomer reports such a customer as charged or as having nothing to charge.
  return message.find("Customer record is still locked.") != std::string::npos;
}

bool StartComponent(Main& component, const ConnectionOptions& o, std::string& error) {
  std::string password;
  return ReadPassword(o, password, error) && StartComponent(component, o, password, error);
}

// Does not read the password itself, so a caller that holds it can start a component without
// another prompt.
bool StartComponent(Main& component, const ConnectionOptions& o, const std::string& password,
                    std::string& error) {
  const std::string ini = std::filesystem::absolute(o.ini_file).string();
  if (component.Initialize(o.user, password, o.server, o.Driver(), o.DatabaseArgument(),
                           o.prefix, ini, o.ActiveUser()))
    return true;
  error = component.Message();
  return false;
}

}  // namespace lyx::cli
