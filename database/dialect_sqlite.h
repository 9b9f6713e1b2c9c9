// SQLite, through its native client or its ODBC driver: the embedded
// default, a file database.
// WAL journal mode (readers never block a writer's commit), a short busy
// wait, row locks taken as the database write lock.
#pragma once

#include "database/dialect.h"

namespace lyx::db {

const Dialect& SqliteDialect();

}  // namespace lyx::db
