#include "database/sqlite/sqlite_error.h"

namespace lyx::sqlite {

client::Status StatusOf(sqlite3* db, int rc) {
  client::Status st;
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return st;
  st.ok = false;
  // The connection's own code is the extended one of the last failure;
  // the call's code counts when the connection has none (or no connection).
  int native = rc;
  const char* text = sqlite3_errstr(rc);
  if (db && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)) {
    native = sqlite3_extended_errcode(db);
    text = sqlite3_errmsg(db);
  }
  st.records.push_back({"HY000", native, text ? text : "Unknown database client error"});
  return st;
}

}  // namespace lyx::sqlite
