// PostgreSQL through psqlODBC: row locks by SELECT ... FOR UPDATE NOWAIT
// inside a savepoint, generated keys by RETURNING, errors by SQLSTATE.
#pragma once

#include "database/dialect.h"

namespace lyx::db {

const Dialect& PostgresDialect();

}  // namespace lyx::db
