// The ODBC client's errors: the diagnostic records of a handle after a
// call, gathered into a client::Status. Owns nothing; touches only the
// handle it is given.
#pragma once

#include <sql.h>

#include "database/client.h"

namespace lyx::odbc {

using client::Status;

// The outcome of a call on a handle of the given type: every diagnostic
// record of a failure; SQL_NO_DATA counts as ok with no_data set.
Status Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle);
inline Status CheckStmt(SQLRETURN rc, SQLHANDLE stmt) { return Check(rc, SQL_HANDLE_STMT, stmt); }
inline Status CheckDbc(SQLRETURN rc, SQLHANDLE dbc) { return Check(rc, SQL_HANDLE_DBC, dbc); }
// A statement's outcome; the warnings of a success are kept in records
// (ok stays true), since a driver may report a refused statement so.
Status CheckExecute(SQLRETURN rc, SQLHANDLE stmt);

}  // namespace lyx::odbc
