// Which database client serves a connection of the layer, and opening it.
// The driver named in the connect string decides: SQLite and PostgreSQL
// drivers go through their native clients, every other driver through
// ODBC; a driver name written "ODBC:name" always goes through ODBC, and so
// does a connection in an ODBC environment the caller made. Knows
// the client folders; nothing else of the layer does.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "database/client.h"

namespace lyx::db {

// The prefix of a driver name that asks for the ODBC client.
inline constexpr std::string_view kOdbcDriverPrefix = "ODBC:";

// The driver name without the ODBC prefix: the name the driver manager knows.
std::string_view OdbcDriverName(std::string_view driver);
// The connect string with the ODBC prefix taken out of its DRIVER value.
std::string OdbcConnectString(const std::string& connect_string);

// The client the connect string's driver selects.
client::Kind ClientFor(const std::string& connect_string);

// Opens a connection through the client the connect string selects;
// odbc_environment is used by the ODBC client only. A connection in an
// environment the caller made always goes through ODBC, in it.
std::unique_ptr<client::Connection> OpenClient(void* odbc_environment, bool callers_environment,
                                               const std::string& connect_string, bool read_only,
                                               client::Status& st);

}  // namespace lyx::db
