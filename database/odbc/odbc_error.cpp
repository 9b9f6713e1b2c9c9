/*
 * Turns ODBC return codes into a Status, copying the handle's diagnostic records at once, because
 * the next call on the same handle discards them. Check reads records for failures only, while
 * CheckExecute also reads them for a success with warnings.
 */
#include "database/odbc/odbc_error.h"

#include <sqlext.h>

namespace lyx::odbc {
namespace {

// Gathers every diagnostic record of a handle after a call.
void ReadRecords(SQLSMALLINT type, SQLHANDLE handle, Status& st) {
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[8] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[2048] = {0};
    SQLSMALLINT len = 0;
    const SQLRETURN d = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len);
    // Records count from 1 and SQL_NO_DATA ends them. SQL_SUCCESS_WITH_INFO means a message cut to
    // fit the buffer, which is still kept.
    if (d != SQL_SUCCESS && d != SQL_SUCCESS_WITH_INFO) break;
    st.records.push_back({reinterpret_cast<char*>(state), static_cast<int32_t>(native),
                          reinterpret_cast<char*>(text)});
  }
}

}  // namespace

Status Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  Status st;
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return st;
  if (rc == SQL_NO_DATA) {
    st.no_data = true;
    return st;
  }
  st.ok = false;
  if (rc == SQL_INVALID_HANDLE || handle == nullptr) {
    st.records.push_back({"HY000", 0, "Invalid database client handle"});
    return st;
  }
  ReadRecords(type, handle, st);
  // A failure thus carries at least one record, even when the driver left none.
  if (st.records.empty()) st.records.push_back({"HY000", 0, "Unknown database client error"});
  return st;
}

Status CheckExecute(SQLRETURN rc, SQLHANDLE stmt) {
  if (rc != SQL_SUCCESS_WITH_INFO) return CheckStmt(rc, stmt);
  Status st;
  ReadRecords(SQL_HANDLE_STMT, stmt, st);
  return st;
}

}  // namespace lyx::odbc
