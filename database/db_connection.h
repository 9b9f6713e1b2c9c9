// Environments, connections and transactions of the database layer
// (modDatabase). Small integer handles: environments 1..4, connections
// 1..10; 0 stands for the default environment or connection while the
// default connection is open. Every operation answers 0 (or a new handle)
// or a negative layer code (database/db_error.h); nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lyx::db {

struct Session;

// Builds the default environment and connection records from the
// credentials; the caller's ODBC environment / connection handles (either
// may be null) are kept and never freed. Always 0.
int16_t SetDefaultConnectParams(std::string_view user_name, std::string_view password,
                                std::string_view server, std::string_view driver,
                                std::string_view database, void* caller_environment = nullptr,
                                void* caller_connection = nullptr);
// Runs once per thread: clears the tables and, with open_now, opens the
// default connection. 0 or the failure code of OpenDefaultConnection.
int16_t InitDatabase(bool open_now, std::string_view table_prefix);
int16_t OpenDefaultConnection();

// A connection of the caller's own in the lowest free slot, made from
// these credentials exactly as the default connection is made from those of
// SetDefaultConnectParams (the same connect string, client, dialect and
// session set-up), in the default environment. The default connection is
// neither used nor changed. The new handle; -103 (no default environment),
// -120, -121.
int16_t OpenConnectionWith(std::string_view user_name, std::string_view password,
                           std::string_view server, std::string_view driver,
                           std::string_view database);
// Whether the calling thread's default connection is open (the layer is
// initialized on this thread).
bool DefaultConnectionOpen();
// A new environment / connection made like the template (0 = default);
// the new handle or -103 / -100 / -101, -123 / -103 / -120 / -121. A
// missing environment for OpenConnection means the template's.
int16_t OpenEnvironment(int16_t template_environment = 0);
int16_t OpenConnection(int16_t template_connection = 0,
                       std::optional<int16_t> environment = std::nullopt);
// 0 (also for an invalid handle); -102 / -122 when the client fails.
int16_t CloseEnvironment(int16_t environment = 0);
int16_t CloseConnection(int16_t connection = 0);
// The ODBC environment / connection handle of a slot (0 is not the
// default here); null for a free slot or a handle out of range.
void* GetEnvironment(int16_t environment);
void* GetConnection(int16_t connection);

// Transactions on the connection with the number of the environment
// handle (0 = the default): 0; -103, or -110 / -111 / -112.
int16_t BeginTrans(int16_t environment = 0);
int16_t CommitTrans(int16_t environment = 0);
int16_t RollbackTrans(int16_t environment = 0);

// --- For the other units of the layer ---
// Resolve 0 to the default handle (while the default connection is open)
// and tell whether the handle names an open slot.
bool CheckEnvironment(int16_t& environment);
bool CheckConnection(int16_t& connection);
// The session of a checked connection handle.
Session& SessionOf(int16_t connection);
const std::string& TablePrefix();

}  // namespace lyx::db
