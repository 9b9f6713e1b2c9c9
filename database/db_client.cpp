/*
 * Chooses a database client from the DRIVER value of a connect string and opens the connection
 * through it. OpenClient asks ClientFor for the kind, unless the caller brought an ODBC
 * environment, and passes the string to that client's Connect. The ODBC branch first runs the
 * string through OdbcConnectString, because the prefix belongs to the layer and not to the
 * driver's name. One prefix test serves the choice and both rewriting functions, so they agree on
 * what counts as prefixed.
 */
#include "database/db_client.h"

#include "database/dialect.h"
#include "database/dialect_postgres.h"
#include "database/dialect_sqlite.h"
#include "database/odbc/odbc_connection.h"
#include "database/postgres/pg_connection.h"
#include "database/sqlite/sqlite_connection.h"
#include "interface/text_util.h"

namespace lyx::db {
namespace {

bool HasOdbcPrefix(std::string_view driver) {
  driver = TrimSpaces(driver);
  return driver.size() >= kOdbcDriverPrefix.size() &&
         EqualNoCase(driver.substr(0, kOdbcDriverPrefix.size()), kOdbcDriverPrefix);
}

}  // namespace

std::string_view OdbcDriverName(std::string_view driver) {
  if (!HasOdbcPrefix(driver)) return driver;
  // The inner trim puts the prefix at offset 0 before it is cut; the outer one drops blanks behind
  // it, so " ODBC: Foo " gives "Foo".
  return TrimSpaces(TrimSpaces(driver).substr(kOdbcDriverPrefix.size()));
}

std::string OdbcConnectString(const std::string& connect_string) {
  const std::string driver = client::ConnectAttribute(connect_string, "DRIVER");
  if (!HasOdbcPrefix(driver)) return connect_string;
  // The DRIVER value sits in braces as the layer writes it; the prefix is
  // taken out wherever it starts.
  const size_t at = connect_string.find(driver.substr(0, kOdbcDriverPrefix.size()));
  std::string out = connect_string;
  if (at != std::string::npos) {
    // Blanks after the prefix go with it: {ODBC:  Foo} becomes {Foo}.
    size_t end = at + kOdbcDriverPrefix.size();
    while (end < out.size() && out[end] == ' ') ++end;
    out.erase(at, end - at);
  }
  return out;
}

client::Kind ClientFor(const std::string& connect_string) {
  const std::string driver = client::ConnectAttribute(connect_string, "DRIVER");
  // The prefix is tested first, so a prefixed SQLite or PostgreSQL driver name still goes to ODBC.
  if (HasOdbcPrefix(driver)) return client::Kind::kOdbc;
  if (DialectForDriver(driver) == &SqliteDialect()) return client::Kind::kSqlite;
  if (DialectForDriver(driver) == &PostgresDialect()) return client::Kind::kPostgres;
  return client::Kind::kOdbc;
}

std::unique_ptr<client::Connection> OpenClient(void* odbc_environment, bool callers_environment,
                                               const std::string& connect_string, bool read_only,
                                               client::Status& st) {
  const client::Kind kind =
      callers_environment ? client::Kind::kOdbc : ClientFor(connect_string);
  switch (kind) {
    case client::Kind::kSqlite:
      return sqlite::Connect(connect_string, read_only, st);
    case client::Kind::kPostgres:
      return postgres::Connect(connect_string, read_only, st);
    case client::Kind::kOdbc:
    default:
      return odbc::Connect(odbc_environment, OdbcConnectString(connect_string), read_only, st);
  }
}

}  // namespace lyx::db
