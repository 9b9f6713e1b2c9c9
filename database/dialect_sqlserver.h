// SQL Server through the vendor ODBC driver or FreeTDS: row locks by table
// hints (UPDLOCK, ROWLOCK, NOWAIT), generated keys and written rows by the
// OUTPUT clause, errors by the server's native error numbers.
#pragma once

#include "database/dialect.h"

namespace lyx::db {

const Dialect& SqlServerDialect();

}  // namespace lyx::db
