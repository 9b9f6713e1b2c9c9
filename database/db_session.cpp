/*
 * Runs SQL on one connection and keeps the session's notes on locks and transactions in step with
 * it. RunSql and RunCached choose a handle and pass it to Run, which settles what transaction the
 * statement belongs to; RunStatement then sends it, applies the time limit and reads the result
 * whole. Handles are listed in the session as they are made, so that Release can free them before
 * the connection goes.
 */
#include "database/db_session.h"

#include <unistd.h>

#include <cctype>

#include "database/db_state.h"
#include "database/fault_hook.h"
#include "interface/text_util.h"

namespace lyx::db {

namespace {

// The session's watchdog, made on first use. A process forked since then
// leaves the parent's behind unjoined: its thread is not in this process.
QueryWatchdog& WatchdogOf(Session& s) {
  const pid_t pid = getpid();
  if (s.watchdog && s.watchdog_pid != pid) (void)s.watchdog.release();
  if (!s.watchdog) {
    s.watchdog = std::make_unique<QueryWatchdog>();
    s.watchdog_pid = pid;
  }
  return *s.watchdog;
}

// The first word of a statement, letters only ("" when it starts with
// anything else, a comment for example).
std::string_view FirstWord(std::string_view sql) {
  // Opening parentheses are skipped like spaces, so "(SELECT 1)" gives "SELECT", while "-- note"
  // gives "".
  size_t begin = 0;
  while (begin < sql.size() && (std::isspace(static_cast<unsigned char>(sql[begin])) ||
                                sql[begin] == '('))
    ++begin;
  size_t end = begin;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  return sql.substr(begin, end - begin);
}

// A statement that cannot write: one SELECT.
bool PlainRead(std::string_view sql) {
  // Errs towards false: "SELECT 1;" fails for its semicolon and a WITH query for its first word,
  // which in rollback-only mode costs them only a transaction of their own.
  return sql.find(';') == std::string_view::npos && EqualNoCase(FirstWord(sql), "SELECT");
}

}  // namespace

bool MayReleaseLocks(std::string_view sql) {
  // One query or row write cannot end a transaction on any server.
  static constexpr std::string_view kPlain[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"};
  // After a semicolon another statement may follow, so the first word proves nothing: "SELECT 1;
  // COMMIT" is scanned and gives true.
  if (sql.find(';') == std::string_view::npos) {
    const std::string_view word = FirstWord(sql);
    for (std::string_view plain : kPlain)
      if (EqualNoCase(word, plain)) return false;
  }
  return ContainsNoCase(sql, "ROLLBACK") || ContainsNoCase(sql, "SAVEPOINT") ||
         ContainsNoCase(sql, "COMMIT") || ContainsNoCase(sql, "ABORT");
}

bool MayLockRows(std::string_view sql) {
  return ContainsNoCase(sql, "UPDATE") || ContainsNoCase(sql, "SHARE") ||
         ContainsNoCase(sql, "LOCK");
}

Session::~Session() {
  Release(*this);
  // Must happen in the body, because the members are destroyed after it and would take the
  // parent's watchdog with them.
  if (watchdog && watchdog_pid != getpid()) (void)watchdog.release();
}

bool IsOpen(const Session& s) { return s.conn != nullptr; }

client::Status Release(Session& s) {
  if (!s.conn) return {};
  // Callers may still share a Statement, so its handle is freed through the weak list; a later Run
  // on it finds no handle and fails cleanly.
  for (auto& weak : s.statements)
    if (auto stmt = weak.lock()) stmt->handle.reset();
  s.statements.clear();
  s.named.clear();
  s.row_statements.clear();
  s.empty_results.clear();
  s.work.reset();
  // A driver refuses to disconnect inside a manual-commit transaction.
  if (s.user_transaction || s.edit_transaction) {
    s.conn->EndTransaction(false);
    s.conn->SetAutocommit(true);
    s.user_transaction = s.edit_transaction = false;
    s.edit_owner = 0;
    s.holds_write_lock = false;
    s.held_rows.clear();
  }
  client::Status st;
  // A connection the layer did not make is let go without disconnecting, and the status is then
  // ok.
  if (s.owned) st = s.conn->Disconnect();
  s.conn.reset();
  return st;
}

std::shared_ptr<Statement> NewStatement(Session& s, const std::string& sql, client::Status& st) {
  auto stmt = std::make_shared<Statement>();
  st = s.conn->NewStatement(stmt->handle);
  if (!st.ok) return nullptr;
  if (!sql.empty()) {
    st = stmt->handle->Prepare(sql);
    if (!st.ok) return nullptr;
    stmt->sql = sql;
    // Judged now because Run gets an empty text for a prepared statement.
    stmt->may_release_locks = MayReleaseLocks(sql);
    stmt->may_lock_rows = MayLockRows(sql);
  }
  s.statements.push_back(stmt);
  return stmt;
}

namespace {

client::Status RunStatement(Session& s, Statement& stmt, const std::string& sql,
                            const std::vector<client::Param>& params, int32_t timeout,
                            RowSet* out, bool base_names) {
  ++s.statements_run;
  // Forgotten before the statement is sent, so even a failed one leaves no row wrongly counted as
  // locked.
  if (!s.held_rows.empty() && (sql.empty() ? stmt.may_release_locks : MayReleaseLocks(sql)))
    s.held_rows.clear();
  client::Status st;
  const bool driver_times = s.conn->TimesQueries() && s.dialect->HonoursQueryTimeout();
  // The recorded limit starts at -1, so a first run with 0 still sets it; later runs call the
  // driver only when the limit changes.
  if (driver_times && timeout != stmt.timeout) {
    st = stmt.handle->SetQueryTimeout(timeout);
    if (!st.ok) return st;
    stmt.timeout = timeout;
  }
  QueryWatchdog* watchdog = driver_times || timeout <= 0 ? nullptr : &WatchdogOf(s);
  if (watchdog) watchdog->Arm(stmt.handle.get(), timeout);
  st = sql.empty() ? stmt.handle->ExecutePrepared(params)
                   : stmt.handle->ExecuteDirect(sql, params);
  // An expired limit replaces whatever status the execution gave.
  if (watchdog && watchdog->Disarm()) st = TimeLimitExpired();
  // Success can carry records that the dialect reads as a refusal; those count as failure from
  // here on.
  if (st.ok && !st.records.empty() && s.dialect->RefusedDespiteSuccess(st)) st.ok = false;
  AfterStatement();
  if (!st.ok && (s.user_transaction || s.edit_transaction) && s.dialect->ErrorsAbortTransaction())
    s.transaction_failed = true;
  if (!st.ok || !out) {
    stmt.handle->CloseCursor();
    return st;
  }
  out->columns.clear();
  out->rows.clear();
  out->affected = 0;
  if (st.no_data) return st;  // a write that matched no row
  const bool prepared = sql.empty();
  // The kept columns serve only the same base_names setting; a run with the other one describes
  // again and replaces them. Direct text is described each time, since the work handle's text
  // changes.
  if (prepared && stmt.described && stmt.described_with_base_names == base_names) {
    out->columns = stmt.columns;
  } else {
    st = stmt.handle->DescribeColumns(base_names, out->columns);
    if (st.ok && prepared) {
      stmt.columns = out->columns;
      stmt.described = true;
      stmt.described_with_base_names = base_names;
    }
  }
  // No columns means the statement was not a query, so the count of changed rows is read instead.
  if (st.ok && out->columns.empty()) st = stmt.handle->RowCount(out->affected);
  if (st.ok && !out->columns.empty())
    st = stmt.handle->FetchAll(out->columns, s.dialect->FetchKinds(), out->rows);
  stmt.handle->CloseCursor();
  return st;
}

}  // namespace

client::Status Run(Session& s, Statement& stmt, const std::string& sql,
                 const std::vector<client::Param>& params, int32_t timeout, RowSet* out,
                 bool base_names) {
  if (!stmt.handle) return client::Failure("The statement's connection is closed");
  // With owner 3 and running 0 an outside statement is about to run, so the edit's transaction
  // ends first; with running 3 it stays. This comes before the test below, which reads the flag it
  // clears.
  if (s.edit_transaction && s.edit_running != s.edit_owner) ReleaseEditTransaction(s);
  if (!Db().rollback_only || s.user_transaction || s.edit_transaction ||
      PlainRead(sql.empty() ? stmt.sql : sql))
    return RunStatement(s, stmt, sql, params, timeout, out, base_names);
  // Rollback-only: a write outside a transaction runs in one of its own,
  // undone once its result has been read.
  client::Status st = s.conn->SetAutocommit(false);
  if (!st.ok) return st;
  st = RunStatement(s, stmt, sql, params, timeout, out, base_names);
  s.conn->EndTransaction(false);
  s.conn->SetAutocommit(true);
  return st;
}

client::Status RunSql(Session& s, const std::string& sql, const std::vector<client::Param>& params,
                    RowSet* out, int32_t timeout, bool base_names) {
  client::Status st;
  if (!s.conn) return client::Failure("The connection is closed");
  // One handle serves all direct texts, which works because each result is read whole before the
  // next text runs.
  if (!s.work) {
    s.work = NewStatement(s, "", st);
    if (!s.work) return st;
  }
  return Run(s, *s.work, sql, params, timeout, out, base_names);
}

client::Status RunCached(Session& s, const std::string& sql, const std::vector<client::Param>& params,
                       RowSet* out) {
  if (!s.conn) return client::Failure("The connection is closed");
  constexpr size_t kMaxKept = 64;
  std::shared_ptr<Statement> stmt;
  if (auto it = s.row_statements.find(sql); it != s.row_statements.end()) {
    stmt = it->second;
  } else {
    client::Status prepared;
    stmt = NewStatement(s, sql, prepared);
    if (!stmt) return RunSql(s, sql, params, out);
    // The 65th text empties the whole map before it is added; a statement still shared elsewhere
    // lives on.
    if (s.row_statements.size() >= kMaxKept) s.row_statements.clear();
    s.row_statements.emplace(sql, stmt);
  }
  client::Status st = Run(s, *stmt, "", params, 0, out);
  if (!st.ok) s.row_statements.erase(sql);  // prepared afresh next time
  return st;
}

client::Status PrimaryKeyOf(Session& s, const std::string& table, std::vector<std::string>& key) {
  std::string name;
  for (char c : table) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = s.primary_keys.find(name);
  if (it != s.primary_keys.end()) {
    key = it->second;
    return {};
  }
  client::Status st = s.conn->PrimaryKeys(s.dialect->CatalogTableName(table), key);
  // An empty key is kept too, so a check for a table that may be created later must ask the
  // connection itself, as HasTable does.
  if (st.ok) s.primary_keys[name] = key;
  return st;
}

// Sets neither user_transaction nor edit_transaction; those are the caller's to keep.
client::Status BeginTransaction(Session& s) { return s.conn->SetAutocommit(false); }

void NoteTransactionWrite(Session& s) {
  if ((s.user_transaction || s.edit_transaction) && s.dialect->WriteLocksTheDatabase())
    s.holds_write_lock = true;
}

void RestartTransaction(Session& s) {
  ++s.statements_run;
  s.holds_write_lock = false;
  s.held_rows.clear();
  s.conn->EndTransaction(false);
}

void ReleaseEditTransaction(Session& s) {
  if (!s.edit_transaction) return;
  // Cleared whatever the rollback returns, so the next Run does not attempt it again.
  s.edit_transaction = false;
  s.edit_owner = 0;
  EndTransaction(s, false);
}

client::Status EndTransaction(Session& s, bool commit) {
  ++s.statements_run;
  s.holds_write_lock = false;
  s.held_rows.clear();
  // In rollback-only mode a commit becomes a rollback and still reports success.
  client::Status st = s.conn->EndTransaction(commit && !Db().rollback_only);
  AfterStatement();
  // After a failed end autocommit stays off: in ODBC, switching it on would commit the work still
  // open.
  if (!st.ok) return st;
  s.transaction_failed = false;
  s.transaction_wrote = false;
  return s.conn->SetAutocommit(true);
}

}  // namespace lyx::db
