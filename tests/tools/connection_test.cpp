// The shared connection options of lyxsvc: the driver decides the database
// (SQLite3 without --server, PostgreSQL Unicode with it, any other named by
// --driver). The connect string is the component's own (the layer's
// tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lyxsvc/connection.h"

namespace lyx::cli {
namespace {

struct BackendCase {
  const char* driver;
  const char* server;
  const char* backend;  // "" = no database of the component
  const char* given;    // the driver the component is given
};

TEST(ConnectionOptions, TheDriverDecidesTheDatabaseAndHowTheServerIsReached) {
  const std::vector<BackendCase> cases = {
      {"", "", "sqlite", "SQLite3"},
      {"", "/run/postgresql", "postgres", "PostgreSQL Unicode"},
      {"MariaDB Unicode", "db.example:3307", "mariadb", "MariaDB Unicode"},
      {"MariaDB Unicode", "/run/mysqld/mysqld.sock", "mariadb", "MariaDB Unicode"},
      {"ODBC:SQLite3", "", "sqlite", "ODBC:SQLite3"},
      {"Acme ODBC", "db.example", "", "Acme ODBC"},
  };
  for (const BackendCase& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " / " + c.server);
    ConnectionOptions o;
    o.driver = c.driver;
    o.server = c.server;
    o.database = "lyx";
    o.db_file = "service.db";
    EXPECT_EQ(o.Backend(), c.backend);
    EXPECT_EQ(o.IsServer(), std::string(c.backend) != "sqlite");
    EXPECT_EQ(o.DatabaseArgument().front() == '/', !o.IsServer()) << o.DatabaseArgument();
    EXPECT_EQ(o.Driver(), c.given);
  }
}

}  // namespace
}  // namespace lyx::cli
