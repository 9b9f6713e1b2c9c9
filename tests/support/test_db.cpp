/*
 * Picks the database backend from environment variables and creates, queries and drops test
 * databases on it. For SQLite a database is just a file path in the scratch folder; for a server,
 * CreateTestDatabase logs in to an administrative database, creates a uniquely named one and
 * returns the same credentials with the new name. ConnectString turns such a record into an ODBC
 * string, and RunOnce opens a separate connection for each statement. The TestDatabase record
 * carries what later calls need, so DropTestDatabase works from it alone.
 */
#include "tests/support/test_db.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "database/db_client.h"

namespace lyx::test {
namespace {

// The fallback applies only when the variable is unset; one that is set but empty comes back as
// "".
std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// The driver name the component is given: with LYX_TEST_CLIENT=odbc, the
// ODBC client even where a native one serves the driver.
std::string ClientDriver(const std::string& driver) {
  return Env("LYX_TEST_CLIENT") == "odbc" ? std::string(db::kOdbcDriverPrefix) + driver : driver;
}


// A file that cannot be opened gives "", the same as an empty first line.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Reads only the first diagnostic record and answers the five-character SQLSTATE, a space and the
// driver's text.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len) != SQL_SUCCESS)
    return "unknown ODBC error";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// Runs sql on a fresh connection; "" on success.
std::string RunOnce(const std::string& connect, const std::string& sql) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  std::string error;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0,
                                  nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The diagnostics belong to the handle, so they are copied out before it is freed below. The
    // same holds for the statement's error.
    error = Diagnostic(SQL_HANDLE_DBC, dbc);
  } else {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // ODBC 3 answers SQL_NO_DATA for an UPDATE or DELETE that matches no row, which counts as
    // success here.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) error = Diagnostic(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return error;
}

// The process id separates parallel test programs, the counter separates calls within one, and the
// clock helps when a process id comes round again. Hint "cmp" in process 4211 gives, for its first
// call, something like lyx_cmp_4211_0_583920. Other characters become underscores, so the name can
// stand unquoted in SQL.
std::string UniqueName(const std::string& hint) {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = "lyx_" + hint + "_" + std::to_string(getpid()) + "_" +
                     std::to_string(counter++) + "_" + std::to_string(now % 1000000);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// A server test run without its server: skipped (the exit code ctest is
// told means "skipped") with the reason, when run by hand; a failure in CI
// (CI=true), where every server must be there.
[[noreturn]] void NoServer(const char* reason) {
  std::fprintf(stderr, "%s\n", reason);
  // Tested before the exit, so that CI sees a crash and not a skipped test.
  if (Env("CI") == "true") std::abort();
  std::fprintf(stderr, "skipped: no server for this backend\n");
  std::exit(kSkippedExitCode);
}

TestDatabase PostgresServer() {
  TestDatabase db;
  db.backend = "postgres";
  db.driver = ClientDriver(Env("LYX_PG_DRIVER", "PostgreSQL Unicode"));
  db.server = Env("LYX_PG_SERVER");
  db.user = Env("LYX_PG_USER", "lyx");
  const std::string pwfile = Env("LYX_PG_PASSWORD_FILE");
  // A password file, when named, wins over the password variable.
  db.password = pwfile.empty() ? Env("LYX_PG_PASSWORD") : ReadFirstLine(pwfile);
  if (db.server.empty())
    NoServer("LYX_TEST_BACKEND=postgres needs LYX_PG_SERVER (see tests/support/pg_cluster.sh)");
  return db;
}

TestDatabase MariaDbServer() {
  TestDatabase db;
  db.backend = "mariadb";
  db.driver = Env("LYX_MARIADB_DRIVER", "MariaDB Unicode");
  const std::string host = Env("LYX_MARIADB_SERVER");
  db.server = host + ":" + Env("LYX_MARIADB_PORT", "3306");
  db.user = Env("LYX_MARIADB_USER", "lyx");
  const std::string pwfile = Env("LYX_MARIADB_PASSWORD_FILE");
  db.password = pwfile.empty() ? Env("LYX_MARIADB_PASSWORD") : ReadFirstLine(pwfile);
  // The host is tested and not db.server, which already holds ":" and the port even when no host
  // is set.
  if (host.empty())
    NoServer("LYX_TEST_BACKEND=mariadb needs LYX_MARIADB_SERVER (see "
             "tests/support/mariadb_server.sh)");
  return db;
}

// Reached only for server backends, since CreateTestDatabase returns earlier for SQLite. Every
// name but "mariadb" leads to the PostgreSQL settings.
TestDatabase ServerOf(const std::string& backend) {
  return backend == "mariadb" ? MariaDbServer() : PostgresServer();
}

// The database a server connection starts in to create or drop others.
std::string AdminDatabase(const std::string& backend) {
  // Both databases exist on an ordinary server installation, so there is something to log in to
  // before the test's own database exists.
  return backend == "mariadb" ? "mysql" : "postgres";
}

}  // namespace

std::string TestDatabase::ConnectString() const {
  // The driver field may carry the prefix that ClientDriver puts in front for the component, so
  // the name goes through OdbcDriverName before it enters the string.
  const std::string driver(db::OdbcDriverName(this->driver));
  if (backend == "sqlite") return "DRIVER={" + driver + "};DATABASE=" + database;
  if (backend == "mariadb") {
    // The tests' own statements are written in standard SQL, as the
    // component's session has it.
    const size_t colon = server.rfind(':');
    return "DRIVER={" + driver + "};SERVER=" + server.substr(0, colon) +
           ";PORT=" + server.substr(colon + 1) + ";UID=" + user + ";PWD={" + password +
           "};DATABASE=" + database +
           ";OPTION=2;CHARSET=utf8mb4;INITSTMT={SET SESSION sql_mode = "
           "'ANSI_QUOTES,PIPES_AS_CONCAT,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES'}";
  }
  return "DRIVER={" + driver + "};SERVER=" + server + ";UID=" + user + ";PWD={" + password +
         "};DATABASE=" + database;
}

std::string Backend() {
  const std::string b = Env("LYX_TEST_BACKEND", "sqlite");
  // A variable that is set but empty also means SQLite.
  return b.empty() ? "sqlite" : b;
}

bool IsPostgres() { return Backend() == "postgres"; }
bool IsMariaDb() { return Backend() == "mariadb"; }
bool IsServer() { return Backend() != "sqlite"; }

std::string ScratchDir() {
#ifdef LYX_BINARY_DIR
  std::filesystem::path dir = std::filesystem::path(LYX_BINARY_DIR) / "scratch";
#else
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "lyx-scratch";
#endif
  // No error when the folder is already there, so every call can repeat it.
  std::filesystem::create_directories(dir);
  return dir.string();
}

TestDatabase CreateTestDatabase(const std::string& hint) {
  const std::string name = UniqueName(hint);
  if (!IsServer()) {
    TestDatabase db;
    db.backend = "sqlite";
    db.driver = ClientDriver("SQLite3");
    db.database = ScratchDir() + "/" + name + ".db";
    // Only clears the path. SQLite creates the file itself once a connection uses it.
    std::filesystem::remove(db.database);
    return db;
  }
  TestDatabase admin = ServerOf(Backend());
  admin.database = AdminDatabase(admin.backend);
  // Relies on ODBC's default autocommit, because PostgreSQL refuses CREATE DATABASE inside a
  // transaction.
  const std::string error = RunOnce(admin.ConnectString(), "CREATE DATABASE " + name);
  if (!error.empty()) {
    std::fprintf(stderr, "cannot create test database %s: %s\n", name.c_str(), error.c_str());
    std::abort();
  }
  TestDatabase db = admin;
  db.database = name;
  return db;
}

void DropTestDatabase(const TestDatabase& db) {
  if (db.backend == "sqlite") {
    // Besides the main file, SQLite may leave a write-ahead log, its shared-memory index or a
    // rollback journal. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::filesystem::remove(db.database + suffix);
    return;
  }
  // A server does not drop the PostgreSQL database a session is connected to, so the login goes to
  // the administrative one. FORCE ends sessions that are still open there. The error text is not
  // used, so a failed drop does not fail the test.
  TestDatabase admin = db;
  admin.database = AdminDatabase(db.backend);
  RunOnce(admin.ConnectString(), "DROP DATABASE IF EXISTS " + db.database +
                                     (db.backend == "postgres" ? " WITH (FORCE)" : ""));
}

std::string ExecuteSql(const TestDatabase& db, const std::string& sql) {
  return RunOnce(db.ConnectString(), sql);
}

}  // namespace lyx::test
