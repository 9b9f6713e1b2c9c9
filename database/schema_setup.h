// Creates the component's tables (and loads data files) by running ";"-ended
// statements, with the table prefix in place of "tbl", on a plain ODBC
// connection of the caller or on a connection of the calling thread's
// database layer. Owns no connection or state of its own.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lyx::schema {

// Status of a set-up call: 0 success, a negative code otherwise.
inline constexpr int kOk = 0;
inline constexpr int kBadArgument = -1;      // null handle, bad prefix, unknown backend name
inline constexpr int kUnknownBackend = -2;   // the connection is to a server no dialect serves
inline constexpr int kFileError = -3;        // the file is missing, unreadable or holds nothing
inline constexpr int kStatementFailed = -4;  // a statement failed; nothing of the file remains
inline constexpr int kTransactionFailed = -5;

struct SetupResult {
  int status = kOk;
  std::string error;       // empty on success
  int statements = 0;      // statements run (all of them on success)
};

// Where the files are and how the names are written.
struct SetupOptions {
  std::string schema_dir;  // the schema folder: <dir>/<backend>/schema.sql, <dir>/sample/...
  std::string backend;     // a schema folder ("sqlite", "postgres", ...), or "" to ask the connection
  std::string prefix;      // replaces "tbl"; empty keeps the names as written
};

// The schema folder of the connection's server (SQL_DBMS_NAME); "" for others.
std::string DetectBackend(SQLHDBC dbc);

// Creates every table and index of <schema_dir>/<backend>/schema.sql in one
// transaction: on failure the database is left as it was.
SetupResult CreateSchema(SQLHDBC dbc, const SetupOptions& options);

// Runs the statements of a data file (INSERTs and the like) in one
// transaction, with the same prefix rule. On PostgreSQL the key sequences
// of the prefixed tables are then moved past the largest key, so that rows
// added later get new keys after rows loaded with explicit keys.
SetupResult LoadDataFile(SQLHDBC dbc, const SetupOptions& options, const std::string& path);

// The same on an open connection of the calling thread's database layer
// (db_connection.h): statements run on its session through its client,
// errors in the layer's words; an open transaction of the layer's on it is
// the caller's, as manual-commit mode is for the ODBC forms.
SetupResult CreateSchemaOn(int16_t connection, const SetupOptions& options);
SetupResult LoadDataFileOn(int16_t connection, const SetupOptions& options,
                           const std::string& path);

// The data file of that name for the backend: <dir>/<backend>/<name> when it
// exists, else the backend-neutral <dir>/sample/<name>.
std::string DataFilePath(const std::string& schema_dir, std::string_view backend,
                         std::string_view name);

// Text helpers (also used by the tests and lyxsvc).
// The table a CREATE TABLE statement makes; "" for other statements.
std::string CreatedTable(const std::string& sql);
// Splits a script at ";" outside quoted literals, quoted names and comments;
// comments are dropped, blank statements skipped, each statement trimmed.
std::vector<std::string> SplitStatements(std::string_view script);
// Replaces every "tbl", in any case, outside quoted literals by the prefix;
// an empty prefix leaves the text as it is.
std::string ApplyTablePrefix(std::string_view sql, std::string_view prefix);
// A prefix is empty, or a letter followed by letters, digits or "_", at
// most 20 characters long.
bool IsValidPrefix(std::string_view prefix);

}  // namespace lyx::schema
