// The native SQLite client's errors: a result code of libsqlite3 turned
// into a client::Status the way the ODBC driver reports it (SQLSTATE
// "HY000"). Owns nothing; reads only the connection it is given.
#pragma once

#include <sqlite3.h>

#include "database/client.h"

namespace lyx::sqlite {

// The outcome of a call that answered rc on db: ok for SQLITE_OK,
// SQLITE_ROW and SQLITE_DONE; otherwise one record with the extended
// result code as the native number and the connection's error message
// (the code's own text when there is no connection).
client::Status StatusOf(sqlite3* db, int rc);

}  // namespace lyx::sqlite
