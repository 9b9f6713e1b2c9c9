// Row writes of a resultset, sent to the database by primary key: the
// keyset and locking behaviour the resultset types promise.
// - Shared (optimistic) types write a changed row only while it still
//   holds the values it was read with; otherwise "data has changed".
// - Exclusive types lock the row when its edit starts (the dialect's row
//   lock, inside a savepoint where a failure would abort the transaction;
//   where the lock is the database's one write lock, it is waited for up
//   to the time limit of the resultset's query).
//   Outside a user transaction the lock is held in a transaction of the
//   edit's own, which Update commits and CancelUpdate rolls back; any other
//   statement on the connection gives it up first, and the edit then
//   writes the row only as it was read.
// - After a write the row is read back, so that defaults and generated
//   keys show at once.
#pragma once

#include <optional>

#include "database/db_cursor.h"
#include "database/db_error.h"

#include <vector>

namespace lyx::db {

struct Session;

// Finds the resultset's base table and key (once per resultset).
std::optional<ClientError> ResolveKey(Cursor& c, Session& s);
// Starts editing the current row; locks it for exclusive types.
std::optional<ClientError> BeginEdit(Cursor& c, Session& s);
// Locks the rows (indexes of the cursor's rows) of an exclusive resultset
// in one statement inside a user transaction and reads them afresh; their
// edits then lock nothing more while no other statement runs in between.
// Outside a user transaction each edit locks its own row, as it does
// where the transaction holds the database's write lock. A row held by
// another transaction refuses them all; a row deleted meanwhile is
// "Record is deleted", with the others locked.
std::optional<ClientError> LockRows(Cursor& c, Session& s, std::vector<long> rows);
// Writes the edited or added row.
std::optional<ClientError> WriteRow(Cursor& c, Session& s);
// Abandons the edit (and its own transaction, when it has one).
void CancelEdit(Cursor& c, Session* s);
// Deletes the current row.
std::optional<ClientError> DeleteRow(Cursor& c, Session& s);

}  // namespace lyx::db
