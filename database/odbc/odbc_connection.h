// The ODBC client: environments and connections through the driver
// manager, for any driver (and for connections a caller made itself).
// Owns the handles it allocated; a caller's connection is never freed.
#pragma once

#include <memory>
#include <string>

#include "database/client.h"

namespace lyx::odbc {

using Handle = void*;  // SQLHENV or SQLHDBC

client::Status AllocEnvironment(Handle& env);
client::Status FreeEnvironment(Handle env);

// Connects through the driver the connect string names, in env.
std::unique_ptr<client::Connection> Connect(Handle env, const std::string& connect_string,
                                            bool read_only, client::Status& st);
// Wraps a connection handle the caller opened; it is never disconnected.
std::unique_ptr<client::Connection> Adopt(Handle dbc);

}  // namespace lyx::odbc
