// Test fixture support: fresh, empty databases on the backend the test run
// is for (LYX_TEST_BACKEND = sqlite, the default, postgres or mariadb),
// created and dropped through plain ODBC. Never used by the component.
#pragma once

#include <string>

namespace lyx::test {

struct TestDatabase {
  std::string backend;   // "sqlite", "postgres" or "mariadb"
  std::string driver;    // ODBC driver name
  std::string server;    // PostgreSQL socket folder, MariaDB host:port; empty for SQLite
  std::string database;  // SQLite file path or the server's database name
  std::string user;
  std::string password;
  // A driver connect string for plain ODBC use in tests.
  std::string ConnectString() const;
};

// "sqlite", "postgres" or "mariadb", from LYX_TEST_BACKEND.
std::string Backend();
bool IsPostgres();
bool IsMariaDb();
// A database server rather than the embedded file database.
bool IsServer();

// The exit code of a server test program whose server is not configured,
// run by hand (ctest reports it as skipped).
inline constexpr int kSkippedExitCode = 77;

// Creates a new empty database with a unique name. A server backend that
// is not configured ends the program with kSkippedExitCode and the reason
// (under CI=true it aborts instead); one that is not reachable aborts it
// with a clear message.
TestDatabase CreateTestDatabase(const std::string& hint = "t");
void DropTestDatabase(const TestDatabase& db);

// Runs one SQL statement through a short plain ODBC connection; answers
// the driver's error text, or "" on success.
std::string ExecuteSql(const TestDatabase& db, const std::string& sql);

// A scratch folder under the build tree, created on first use.
std::string ScratchDir();

}  // namespace lyx::test
