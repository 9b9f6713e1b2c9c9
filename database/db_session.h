// An open database connection as the layer knows it: the client's
// connection (database/client.h), the server's dialect, the named prepared statements filed on it, the
// primary keys it has looked up, and whether a transaction is open. Also
// the running of statements on it with results read whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/dialect.h"
#include "database/client.h"
#include "database/query_watchdog.h"

namespace lyx::db {

// A statement handle of a session; prepared when sql is set.
struct Statement {
  std::unique_ptr<client::Statement> handle;
  std::string sql;
  int32_t timeout = -1;  // the query time limit last set on the handle
  // Whether the prepared text may give row locks back (MayReleaseLocks),
  // decided when it is prepared.
  bool may_release_locks = false;
  // Whether the prepared text may lock rows (MayLockRows), likewise.
  bool may_lock_rows = false;
  // The result columns of a prepared statement, described on its first
  // run (a prepared statement keeps its result shape).
  bool described = false;
  bool described_with_base_names = false;
  std::vector<client::ColumnInfo> columns;

  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

// A row the open transaction holds locked: its table and key values, and
// the session's statements_run when the lock was taken.
struct HeldRow {
  std::string table;
  std::vector<client::Value> key;
  uint64_t locked_at = 0;
  bool SameRow(const HeldRow& o) const { return table == o.table && key == o.key; }
};

struct Session : std::enable_shared_from_this<Session> {
  std::unique_ptr<client::Connection> conn;
  const Dialect* dialect = nullptr;
  bool owned = false;             // the layer connected it and disconnects it
  bool user_transaction = false;  // between BeginTrans and CommitTrans / RollbackTrans
  // Opened by an exclusive edit outside a user transaction: it holds the
  // edit's row lock and nothing else (see ReleaseEditTransaction).
  bool edit_transaction = false;
  uint64_t edit_owner = 0;    // the edit (Cursor::own_edit) whose transaction is open
  uint64_t edit_running = 0;  // the edit whose own statements are running, 0 none
  uint64_t edits_opened = 0;  // numbers the edits' own transactions
  bool transaction_failed = false;  // a statement failed where that aborts the transaction
  bool transaction_wrote = false;   // the open transaction has written or locked something
  // The open transaction has written where that locks the whole database
  // (see Dialect::WriteLocksTheDatabase).
  bool holds_write_lock = false;
  uint64_t statements_run = 0;  // statements sent and transactions ended (see LockRow)
  // Rows locked in the open transaction (see LockRow); forgotten when it
  // ends or may have given locks back.
  std::vector<HeldRow> held_rows;
  std::unordered_map<std::string, std::shared_ptr<Statement>> named;  // by lower-case name
  std::vector<std::weak_ptr<Statement>> statements;  // every handle made on it
  std::unordered_map<std::string, std::vector<std::string>> primary_keys;
  // Per table (lower case): the lower-case columns the database fills in
  // an added row that leaves them out ("*": any of them), where the
  // dialect can tell (see Dialect::FilledColumnsQuery).
  std::unordered_map<std::string, std::vector<std::string>> filled_columns;
  std::shared_ptr<Statement> work;  // for statements run directly
  // The columns of text queries that match no row (see Reload in
  // db_resultset.cpp), by the text with a leading flag for base names.
  std::unordered_map<std::string, std::vector<client::ColumnInfo>> empty_results;
  // Row writes and read-backs prepared once per text (see RunCached).
  std::unordered_map<std::string, std::shared_ptr<Statement>> row_statements;
  // Keeps the time limits the driver is not given; made on first use by
  // the process watchdog_pid (see WatchdogOf).
  std::unique_ptr<QueryWatchdog> watchdog;
  pid_t watchdog_pid = 0;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();
};

// What a statement returned.
struct RowSet {
  std::vector<client::ColumnInfo> columns;
  std::vector<client::Row> rows;
  int64_t affected = 0;  // rows changed, for statements without a result
};

// Whether a statement may end the transaction or go back to a savepoint,
// and so give back row locks taken since: any text but a single query or
// row write (SELECT, INSERT, UPDATE, DELETE, WITH) that names ROLLBACK,
// SAVEPOINT, COMMIT or ABORT. Cheap for the plain statements, which are
// not scanned.
bool MayReleaseLocks(std::string_view sql);
// Whether a query may lock the rows it reads (FOR UPDATE, FOR SHARE, LOCK
// IN SHARE MODE): any text that names UPDATE, SHARE or LOCK.
bool MayLockRows(std::string_view sql);

// Frees every statement, ends an open transaction and, when owned,
// disconnects and frees the connection. The session is then closed.
client::Status Release(Session& s);
bool IsOpen(const Session& s);

// A new statement handle on the session, prepared when sql is not empty.
std::shared_ptr<Statement> NewStatement(Session& s, const std::string& sql, client::Status& st);

// Runs a statement and reads its whole result into out (when given).
// sql empty: run the prepared statement. base_names: describe the base
// table and column of each result column.
client::Status Run(Session& s, Statement& stmt, const std::string& sql,
                 const std::vector<client::Param>& params, int32_t timeout, RowSet* out,
                 bool base_names = false);
// Runs SQL text as a statement prepared on first use and kept by its text
// (the layer's own row writes, which repeat the same few texts); a text
// that cannot be prepared runs directly. No time limit.
client::Status RunCached(Session& s, const std::string& sql, const std::vector<client::Param>& params,
                       RowSet* out);
// Runs SQL text on the session's work statement (timeout 0: no limit).
client::Status RunSql(Session& s, const std::string& sql, const std::vector<client::Param>& params,
                    RowSet* out = nullptr, int32_t timeout = 0, bool base_names = false);

// The primary-key columns of a table, looked up once per session.
client::Status PrimaryKeyOf(Session& s, const std::string& table, std::vector<std::string>& key);

// Notes a successful write or lock in the open transaction, after which it
// may hold the database's write lock.
void NoteTransactionWrite(Session& s);

// Rolls back the connection's transaction, which held only reads, without
// leaving the layer's: autocommit stays off and the next statement begins
// a new one.
void RestartTransaction(Session& s);

// Gives up the transaction an exclusive edit opened for itself, with the
// row lock it holds: it is rolled back before any statement but the edit's
// own runs on the connection (and before a user transaction begins), so
// that nothing else ever runs inside it and nothing that answered success
// outside a user transaction is undone when the edit ends. The edit then
// writes its row only while it still holds the values it was read with.
void ReleaseEditTransaction(Session& s);

// Autocommit off until the transaction ends.
client::Status BeginTransaction(Session& s);
client::Status EndTransaction(Session& s, bool commit);

}  // namespace lyx::db
