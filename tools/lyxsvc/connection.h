// The connection options every lyxsvc command shares (each also from its
// LYXSVC_ variable, the command line winning), their checks, the password
// (from a file, a prompt or LYXSVC_PASSWORD, never from the command line),
// and the start of the component with them. Holds no component state of its
// own; the component itself reads no environment variable.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "interface/main.h"

namespace lyx::cli {

inline constexpr const char* kPasswordVariable = "LYXSVC_PASSWORD";

struct ConnectionOptions {
  std::string db_file = "lyxservice.db";  // SQLite database file
  std::string server;                     // the database server (PostgreSQL, MariaDB)
  std::string database;                   // the database on that server
  std::string driver;                     // ODBC driver; "" = SQLite3, or with --server
                                          // PostgreSQL Unicode
  std::string user;
  std::string password_file;
  bool password_prompt = false;
  std::string prefix;                     // table prefix ("" = tbl)
  std::string ini_file = "LyxService63S.ini";
  std::string active_user;                // "" = the login name, else "lyxsvc"

  std::string Driver() const;
  // The schema folder of the driver's database ("sqlite", "postgres",
  // "mariadb"); "" when no database of the component has that driver.
  std::string Backend() const;
  // A database server (with --server and --database) rather than a file.
  bool IsServer() const { return Backend() != "sqlite"; }
  // The SQLite file or the database name on the server.
  std::string DatabaseArgument() const;
  std::string ActiveUser() const;
};

// Adds --db, --server, --database, --driver, --user, --password-file,
// --password-prompt, --prefix, --ini and --as to a command; --db, --ini,
// --server, --database, --user and --driver also come from LYXSVC_DB,
// LYXSVC_INI, LYXSVC_SERVER, LYXSVC_DATABASE, LYXSVC_USER and LYXSVC_DRIVER.
void AddConnectionOptions(CLI::App& command, ConnectionOptions& options);

// The checks every command makes before it connects: a driver of a known
// database, --server with --database, and (unless creating, as init does)
// an existing SQLite file and a readable settings file. False with a
// one-line reason, naming the file, in error; touches no file.
bool CheckConnection(const ConnectionOptions& options, bool creating, std::string& error);

// The password: from --password-file (its first line), the prompt, or
// LYXSVC_PASSWORD; "" when none is given. False with the reason in error.
bool ReadPassword(const ConnectionOptions& options, std::string& password, std::string& error);

// The component's message says that a call kept the customer's lock mark:
// the work is saved, but its unlock statement failed, so other users are
// refused the customer until the mark is cleared (docs/operators.md).
bool LeftCustomerLocked(const std::string& message);

// The current UTC time as the tool writes it ("2027-01-04T10:12:00Z": the
// run log, the users file).
std::string NowUtc();

// The first line of a file (a password file; a trailing CR dropped). False
// with the reason, naming the file, in error.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& error);

// Main.Initialize on the calling thread with the options (the INI path made
// absolute). False with the component's message in error.
bool StartComponent(Main& component, const ConnectionOptions& options, std::string& error);
// The same with the password already read.
bool StartComponent(Main& component, const ConnectionOptions& options,
                    const std::string& password, std::string& error);

}  // namespace lyx::cli
