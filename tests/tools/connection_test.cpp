// The shared connection options of lyxsvc: the driver decides the database
// (SQLite3 without --server, PostgreSQL Unicode with it, any other named by
// --driver), and the tool's own connect string reaches the server the way
// the component's does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lyxsvc/connection.h"

namespace lyx::cli {
namespace {

struct BackendCase {
  const char* driver;
  const char* server;
  const char* backend;               // "" = no database of the component
  std::vector<std::string> connect;  // parts of the connect string
};

TEST(ConnectionOptions, TheDriverDecidesTheDatabaseAndHowTheServerIsReached) {
  const std::vector<BackendCase> cases = {
      {"", "", "sqlite", {"DRIVER=SQLite3;", "DATABASE=/"}},
      {"", "/run/postgresql", "postgres",
       {"DRIVER=PostgreSQL Unicode;", "SERVER=/run/postgresql;", "DATABASE=lyx;"}},
      {"MariaDB Unicode", "db.example:3307", "mariadb",
       {"DRIVER=MariaDB Unicode;", "SERVER=db.example;PORT=3307;", "DATABASE=lyx;"}},
      {"MariaDB Unicode", "/run/mysqld/mysqld.sock", "mariadb",
       {"SERVER=localhost;SOCKET=/run/mysqld/mysqld.sock;"}},
      {"SQLite3", "", "sqlite", {"DRIVER=SQLite3;"}},
      {"Acme ODBC", "db.example", "", {}},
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
    const std::string connect = ConnectString(o, "");
    for (const std::string& part : c.connect)
      EXPECT_NE(connect.find(part), std::string::npos) << connect;
    if (!o.IsServer()) EXPECT_EQ(connect.find("SERVER="), std::string::npos) << connect;
  }
}

}  // namespace
}  // namespace lyx::cli
