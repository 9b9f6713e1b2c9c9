// The database layer's part of the thread's state: the environment,
// connection and resultset tables, the default connection records and
// handles, the table prefix and the field batch. One per thread (it lives
// in lyx::ThreadState); no locking. LastErrorNumber / LastErrorText live
// with the message text (interface/messages.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lyx::db {

struct Session;  // an open connection (db_session.h)
struct Cursor;   // the rows and position of an open resultset (db_cursor.h)

inline constexpr int16_t kEnvironmentSlots = 4;
inline constexpr int16_t kConnectionSlots = 10;
inline constexpr int16_t kResultsetSlots = 20;

// An environment table entry. object is the ODBC environment handle.
struct EnvironmentEntry {
  std::string access_method;
  std::string name;
  std::string user_name;
  std::string password;
  bool owned = false;
  void* object = nullptr;
};

// A connection table entry. The slot is in use while session is set;
// object is the session's ODBC connection handle.
struct ConnectionEntry {
  std::string access_method;
  std::string data_source_name;
  std::string connect_string;
  int16_t environment = 0;
  bool read_only = false;
  bool owned = false;
  std::shared_ptr<Session> session;
};

// Field names matched without regard to case, looked up without copying.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const;
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
// Field name -> column index of the resultset.
using FieldCache = std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual>;

// A resultset table entry. The slot is in use while object is set.
struct ResultsetEntry {
  int16_t connection = 0;
  int16_t type = 0;
  int16_t state = 0;  // 0 free or closed, 1 open, 2 open, requery before AddNew
  FieldCache field_cache;
  std::unique_ptr<Cursor> object;

  ResultsetEntry();
  ~ResultsetEntry();
  ResultsetEntry(ResultsetEntry&&) noexcept;
  ResultsetEntry& operator=(ResultsetEntry&&) noexcept;
};

struct DatabaseState {
  std::array<EnvironmentEntry, kEnvironmentSlots> environments;  // slot n at [n - 1]
  std::array<ConnectionEntry, kConnectionSlots> connections;
  std::array<ResultsetEntry, kResultsetSlots> resultsets;

  EnvironmentEntry default_environment;  // records without objects
  ConnectionEntry default_connection;
  void* caller_environment = nullptr;  // supplied by the caller; never freed
  void* caller_connection = nullptr;
  int16_t default_environment_handle = 0;
  int16_t default_connection_handle = 0;
  bool default_connection_open = false;
  bool initialized = false;
  std::string table_prefix;
  std::vector<std::string> secrets;  // passwords, kept out of every text

  int16_t batch_handle = 0;  // the field batch
  int16_t batch_status = 0;

  int64_t fault_after_statements = 0;  // the crash test hook (fault_hook.h)
  int64_t statements_run = 0;

  bool rollback_only = false;  // nothing is committed (rollback_only.h)

  DatabaseState();
  ~DatabaseState();  // closes what the layer opened
  DatabaseState(const DatabaseState&) = delete;
  DatabaseState& operator=(const DatabaseState&) = delete;
};

// The calling thread's layer state.
DatabaseState& Db();

// Table entries by handle; the handle must be in range.
inline EnvironmentEntry& EnvironmentSlot(int16_t h) { return Db().environments[h - 1]; }
inline ConnectionEntry& ConnectionSlot(int16_t h) { return Db().connections[h - 1]; }
inline ResultsetEntry& ResultsetSlot(int16_t h) { return Db().resultsets[h - 1]; }

}  // namespace lyx::db
