// A rehearsal mode of the database layer for the calling thread: while it
// is on, nothing the thread runs stays in the database. Owns only the
// thread's switch; the session's statement runner and transaction ends
// (db_session.cpp) obey it.
//
// With the mode on, every end of a transaction is a rollback (a commit
// answers success all the same), and a statement run outside a transaction
// that may write (anything but a plain SELECT) runs in a transaction of its
// own that is rolled back at once, after its result has been read. So a
// saving call runs every statement it would run, sees the rows it writes
// while its transaction lasts, and leaves no row, mark or lock behind.
// Tools built with the layer switch it on for a dry run (lyxsvc
// post-charges --dry-run); Main and CDatabase offer no way to.
#pragma once

namespace lyx::db {

// Switches the mode on or off for the calling thread (off by default).
void SetRollbackOnly(bool on);
bool RollbackOnly();

}  // namespace lyx::db
