/*
 * Sets and reads one flag in the state Db() returns.
 */
#include "database/rollback_only.h"

#include "database/db_state.h"

namespace lyx::db {

void SetRollbackOnly(bool on) { Db().rollback_only = on; }

bool RollbackOnly() { return Db().rollback_only; }

}  // namespace lyx::db
