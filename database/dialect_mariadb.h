// MariaDB through its Connector/ODBC: a server on loopback or a unix
// socket. ANSI quoting and literals for the session, READ COMMITTED, row
// locks by FOR UPDATE NOWAIT, rows returned by INSERT ... RETURNING.
#pragma once

#include "database/dialect.h"

namespace lyx::db {

const Dialect& MariaDbDialect();

}  // namespace lyx::db
