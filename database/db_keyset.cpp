#include "database/db_keyset.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "database/db_session.h"
#include "database/query_template.h"
#include "interface/records.h"

namespace lyx::db {
namespace {

constexpr const char* kSavepoint = "lyx_row_lock";

bool IsBinary(int16_t sql_type) { return sql_type == -2 || sql_type == -3 || sql_type == -4; }

std::string KeyWhere(const Cursor& c) {
  std::string where;
  for (int k : c.key.key_columns) where += (where.empty() ? "" : " AND ") + c.key.names[k] + " = ?";
  return where;
}

// The quoted names of the writable columns, in column order.
std::vector<std::string> SelectNames(const Cursor& c) {
  std::vector<std::string> names;
  for (int i : c.key.select_columns) names.push_back(c.key.names[i]);
  return names;
}

void AddKeyParams(const Cursor& c, const client::Row& row, std::vector<client::Param>& params) {
  for (int k : c.key.key_columns) params.push_back({row[k], 0});
}

// " AND col = ?" for every writable column of the row as it was read
// ("IS NULL" for a Null), with the values added to params.
std::string UnchangedCondition(const Cursor& c, const client::Row& row,
                               std::vector<client::Param>& params) {
  std::string where;
  for (int i : c.key.select_columns) {
    if (row[i].IsNull()) {
      where += " AND " + c.key.names[i] + " IS NULL";
    } else {
      where += " AND " + c.key.names[i] + " = ?";
      params.push_back({row[i], 0});
    }
  }
  return where;
}

// No statement has run on the session since the cursor read its rows, but
// its own row writes.
bool Quiet(const Cursor& c, const Session& s) {
  return c.quiet_through != 0 && c.quiet_through == s.statements_run;
}

// Whether the cursor's rows are still the stored rows: read while the
// transaction held the database's write lock, and quiet since. Its writes
// then need no condition on the other columns to find the row as it was
// read.
bool RowsUnchanged(const Cursor& c, const Session& s) {
  return c.read_under_write_lock && Quiet(c, s);
}

// Whether the cursor was quiet before a row write of its own: since it
// read its rows, and since LockRows locked some of them.
struct QuietMarks {
  bool rows = false;
  bool locks = false;
};

QuietMarks QuietBefore(const Cursor& c, const Session& s) {
  return {Quiet(c, s), c.locks_quiet_through != 0 && c.locks_quiet_through == s.statements_run};
}

// After a row write of the cursor that succeeded: it stays quiet if it was
// before, and the transaction holds what the write took.
void AfterOwnWrite(Cursor& c, Session& s, QuietMarks quiet) {
  if (quiet.rows) c.quiet_through = s.statements_run;
  if (quiet.locks) c.locks_quiet_through = s.statements_run;
  NoteTransactionWrite(s);
}

// The current row as a row the transaction may hold.
HeldRow CurrentRowId(const Cursor& c) {
  HeldRow row{c.key.table, {}, 0};
  for (int k : c.key.key_columns) row.key.push_back(c.rows[c.pos][k]);
  return row;
}

// When the transaction locked the row; 0 when it does not hold it.
uint64_t LockedAt(const Session& s, const HeldRow& row) {
  for (const HeldRow& h : s.held_rows)
    if (h.SameRow(row)) return h.locked_at;
  return 0;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The columns the database fills in a row of the cursor's table added
// without them (see Dialect::FilledColumnsQuery), asked once per session;
// nullptr where the dialect cannot tell. A question that fails counts as
// "any of them". It only reads the catalog, so it leaves the cursor's
// rows as they were.
const std::vector<std::string>* FilledColumns(const Cursor& c, Session& s) {
  const std::string query = s.dialect->FilledColumnsQuery();
  if (query.empty()) return nullptr;
  const std::string table = Lower(c.key.base_name);
  auto it = s.filled_columns.find(table);
  if (it != s.filled_columns.end()) return &it->second;
  const size_t marks = static_cast<size_t>(std::count(query.begin(), query.end(), '?'));
  const std::vector<client::Param> params(marks, {client::Value::Text(c.key.base_name), 0});
  RowSet rs;
  std::vector<std::string> names;
  if (!RunSql(s, query, params, &rs).ok) names.push_back("*");
  for (const client::Row& row : rs.rows)
    if (!row.empty() && row.front().kind == client::Value::kText)
      names.push_back(Lower(row.front().s));
  return &s.filled_columns.emplace(table, std::move(names)).first->second;
}

bool Filled(const std::vector<std::string>* filled, const client::ColumnInfo& column) {
  if (!filled) return true;
  const std::string name = Lower(column.base_column);
  for (const std::string& f : *filled)
    if (f == "*" || f == name) return true;
  return false;
}

// Whether a value written to the column reads back the same, so that an
// added row can keep it: an integer in an integer column, a text in a
// column of text of varying length where the server stores text exactly.
bool KeptAsWritten(const Cursor& c, const Session& s, size_t i) {
  const client::Value& v = c.buffer[i];
  const int16_t type = c.columns[i].sql_type;
  if (v.IsNull() || s.dialect->FetchKinds()(type) != v.kind) return false;
  if (v.kind == client::Value::kInt) return true;
  constexpr int16_t kWideVarchar = -9, kWideLongVarchar = -10;
  return v.kind == client::Value::kText && s.dialect->StoresTextExactly() &&
         (type == client::kSqlVarchar || type == client::kSqlLongVarchar ||
          type == kWideVarchar || type == kWideLongVarchar);
}

// The select-list positions an added row is read back for: the columns it
// left out that the database fills (its generated key and its defaults;
// the others are Null as written), and, where the database may store a
// value otherwise than written (see Dialect::ReadsBackUpdatedRows), the
// columns it wrote that may read back differently.
std::vector<size_t> ReadBackPositions(const Cursor& c, Session& s) {
  const bool stored_form = s.dialect->ReadsBackUpdatedRows();
  const std::vector<std::string>* filled = FilledColumns(c, s);
  std::vector<size_t> positions;
  for (size_t j = 0; j < c.key.select_columns.size(); ++j) {
    const size_t i = static_cast<size_t>(c.key.select_columns[j]);
    if (c.dirty[i] ? stored_form && !KeptAsWritten(c, s, i) : Filled(filled, c.columns[i]))
      positions.push_back(j);
  }
  return positions;
}

// Copies a row read back for the select-list positions into the cells.
void RefreshAt(const Cursor& c, const std::vector<size_t>& positions, const client::Row& fresh,
               client::Row& cells) {
  for (size_t j = 0; j < positions.size() && j < fresh.size(); ++j)
    cells[c.key.select_columns[positions[j]]] = fresh[j];
}

// Copies a row read back (select-list order) into the cells.
void Refresh(const Cursor& c, const client::Row& fresh, client::Row& cells) {
  for (size_t j = 0; j < c.key.select_columns.size() && j < fresh.size(); ++j)
    cells[c.key.select_columns[j]] = fresh[j];
}

std::optional<ClientError> NeedKey(const Cursor& c) {
  if (!c.key.problem.empty()) return PlainError(c.key.problem);
  if (c.key.key_columns.empty())
    return PlainError("The resultset has no primary key to find its rows by");
  return std::nullopt;
}

// Ends the transaction the cursor's exclusive edit opened for itself,
// unless it was given up already (see ReleaseEditTransaction). The edit
// keeps its number until it ends, so that a row it writes later counts as
// no longer locked.
client::Status EndOwnTransaction(const Cursor& c, Session& s, bool commit) {
  if (c.own_edit == 0 || !s.edit_transaction || s.edit_owner != c.own_edit) return {};
  s.edit_transaction = false;
  s.edit_owner = 0;
  return EndTransaction(s, commit);
}

// Whether the cursor's edit had its own transaction, and with it its row
// lock, taken away by another statement.
bool LockGivenUp(const Cursor& c, const Session& s) {
  return c.own_edit != 0 && !(s.edit_transaction && s.edit_owner == c.own_edit);
}

// Marks the statements an edit runs itself while they run: they leave its
// own transaction open (see ReleaseEditTransaction).
class EditStatements {
 public:
  EditStatements(Session& s, const Cursor& c) : s_(s), before_(s.edit_running) {
    s.edit_running = c.own_edit;
  }
  ~EditStatements() { s_.edit_running = before_; }
  EditStatements(const EditStatements&) = delete;
  EditStatements& operator=(const EditStatements&) = delete;

 private:
  Session& s_;
  uint64_t before_;
};

// Runs the statement that takes the database's write lock (SQLite). While
// another connection holds it, waiting for it is part of the query's time
// limit: the attempt (in which the driver waits a moment itself) is made
// again, each time in a fresh transaction, which has held nothing yet,
// until the lock comes free or the time limit of the resultset's query has
// passed. The last refusal is "Database locked".
client::Status TakeWriteLock(Session& s, const std::string& sql, int32_t time_limit, RowSet& rs) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPause = std::chrono::milliseconds(20);
  const auto deadline = Clock::now() + std::chrono::seconds(time_limit);
  for (;;) {
    client::Status st = RunSql(s, sql, {}, &rs);
    const auto now = Clock::now();
    if (st.ok || !s.dialect->DatabaseBusy(st) || now >= deadline) return st;
    RestartTransaction(s);
    // The last try comes at the limit, not a pause before it.
    std::this_thread::sleep_for(std::min<Clock::duration>(kPause, deadline - now));
  }
}

// Takes back a failed lock attempt: to the savepoint around it, the
// aborted transaction that had only read, or the whole transaction the
// edit opened for itself. A failed lock on a row already held leaves the
// transaction aborted for its owner to roll back.
void UndoLockAttempt(Cursor& c, Session& s, bool savepoint, bool only_read,
                     bool failed_before) {
  if (savepoint) {
    RunSql(s, std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint, {});
    RunSql(s, std::string("RELEASE SAVEPOINT ") + kSavepoint, {});
    s.transaction_failed = failed_before;
  } else if (only_read && s.dialect->ErrorsAbortTransaction()) {
    RestartTransaction(s);  // it had only read
    s.transaction_failed = failed_before;
  }
  EndOwnTransaction(c, s, false);
  c.own_edit = 0;  // the edit does not begin
}

// Opens the transaction of an exclusive edit outside a user transaction
// (after another edit's gave way): a fresh one, which has written nothing.
std::optional<ClientError> OpenOwnTransaction(Cursor& c, Session& s) {
  ReleaseEditTransaction(s);
  client::Status st = BeginTransaction(s);
  if (!st.ok) return FromClient(st, s.dialect);
  s.edit_transaction = true;
  s.transaction_wrote = false;
  c.own_edit = s.edit_owner = ++s.edits_opened;
  return std::nullopt;
}

// Runs the dialect's lock statements; rs receives the row of the last.
// The one that takes the database's write lock is left out once the
// transaction has written, and waited for otherwise.
client::Status RunLockStatements(const Cursor& c, Session& s, const std::vector<std::string>& sql,
                               const std::vector<client::Param>& keys, RowSet& rs) {
  client::Status st;
  bool took_write_lock = false;
  const std::vector<client::Param> none;
  for (size_t i = 0; i < sql.size() && st.ok; ++i) {
    const bool write_lock = s.dialect->LockStatementTakesWriteLock(i);
    if (s.transaction_wrote && write_lock) continue;
    const std::vector<client::Param>& params = s.dialect->LockStatementTakesKey(i) ? keys : none;
    st = write_lock ? TakeWriteLock(s, sql[i], c.timeout, rs) : RunSql(s, sql[i], params, &rs);
    took_write_lock = took_write_lock || (write_lock && st.ok);
  }
  if (took_write_lock) NoteTransactionWrite(s);
  return st;
}

// Whether LockRows locked the current row and read it afresh, with
// nothing run since but the cursor's own row writes.
bool LockedTogether(const Cursor& c, const Session& s) {
  return c.locks_quiet_through != 0 && c.locks_quiet_through == s.statements_run &&
         std::binary_search(c.locked_rows.begin(), c.locked_rows.end(), c.pos);
}

std::optional<ClientError> LockRow(Cursor& c, Session& s) {
  // Read under the database's write lock, or after this transaction locked
  // the row, with nothing run since: the row is current, and no one else
  // can change it until the transaction ends.
  HeldRow row = CurrentRowId(c);
  const uint64_t locked_at = LockedAt(s, row);
  if (RowsUnchanged(c, s) || (locked_at != 0 && locked_at < c.read_at && Quiet(c, s)) ||
      (locked_at != 0 && LockedTogether(c, s)))
    return std::nullopt;
  const bool own = !s.user_transaction;
  if (own)
    if (auto e = OpenOwnTransaction(c, s)) return e;
  const EditStatements mine(s, c);
  // A transaction that has only read loses nothing when it ends: the rows
  // it read are held by their resultsets. So it gives up its old view of
  // the data where a lock needs a fresh one, and where a failure aborts
  // the transaction it needs no savepoint: a refused lock just ends it.
  const bool only_read = !own && !s.transaction_wrote;
  if (only_read && s.dialect->LockNeedsFreshTransaction()) RestartTransaction(s);
  std::vector<client::Param> keys;
  AddKeyParams(c, c.rows[c.pos], keys);
  // A row the transaction holds already cannot be refused to it.
  const bool held = LockedAt(s, row) != 0;
  const bool savepoint = !own && !only_read && !held && s.dialect->ErrorsAbortTransaction();
  const bool failed_before = s.transaction_failed;
  // The savepoint statements give back no lock taken before them.
  const std::vector<HeldRow> kept = savepoint ? s.held_rows : std::vector<HeldRow>{};
  if (savepoint) RunSql(s, std::string("SAVEPOINT ") + kSavepoint, {});
  const auto sql = s.dialect->LockRowSql(c.key.table, c.key.select_list,
                                         c.key.names[c.key.key_columns.front()], KeyWhere(c));
  RowSet rs;
  const client::Status st = RunLockStatements(c, s, sql, keys, rs);
  if (!st.ok || rs.rows.empty()) {
    ClientError e = st.ok ? CursorError(cursor_error::kRecordDeleted, "Record is deleted")
                          : FromClient(st, s.dialect);
    UndoLockAttempt(c, s, savepoint, only_read, failed_before);
    if (savepoint) s.held_rows = kept;
    return e;
  }
  if (savepoint) {
    RunSql(s, std::string("RELEASE SAVEPOINT ") + kSavepoint, {});
    s.held_rows = kept;
  }
  if (!held) {
    row.locked_at = s.statements_run;
    s.held_rows.push_back(std::move(row));
  }
  s.transaction_wrote = true;
  Refresh(c, rs.rows.front(), c.rows[c.pos]);
  return std::nullopt;
}

// "key IN (?, ...)" (or one "(k1 = ? AND k2 = ?)" per row, joined by OR)
// for the rows, with their key values added to params.
std::string RowsWhere(const Cursor& c, const std::vector<long>& rows,
                      std::vector<client::Param>& params) {
  std::string where;
  const bool one_column = c.key.key_columns.size() == 1;
  for (long r : rows) {
    if (one_column) {
      where += where.empty() ? "?" : ", ?";
    } else {
      where += (where.empty() ? "(" : " OR (") + KeyWhere(c) + ")";
    }
    AddKeyParams(c, c.rows[r], params);
  }
  if (one_column) return c.key.names[c.key.key_columns.front()] + " IN (" + where + ")";
  return "(" + where + ")";
}

// The cursor row of the given rows with the key of a row read back in
// select-list order; -1 when none has it.
long RowWithKey(const Cursor& c, const std::vector<long>& rows, const client::Row& fresh) {
  for (long r : rows) {
    bool same = true;
    for (size_t j = 0; j < c.key.select_columns.size() && same; ++j)
      for (int k : c.key.key_columns)
        if (c.key.select_columns[j] == k && !(j < fresh.size() && fresh[j] == c.rows[r][k]))
          same = false;
    if (same) return r;
  }
  return -1;
}

// Notes the rows a lock statement returned as held and reads them afresh.
// False when one of the rows did not come back (deleted meanwhile).
bool TakeLockedRows(Cursor& c, Session& s, const std::vector<long>& rows, const RowSet& rs) {
  c.locked_rows.clear();
  for (const client::Row& fresh : rs.rows) {
    const long r = RowWithKey(c, rows, fresh);
    if (r < 0) continue;
    Refresh(c, fresh, c.rows[r]);
    c.locked_rows.push_back(r);
    HeldRow row{c.key.table, {}, s.statements_run};
    for (int k : c.key.key_columns) row.key.push_back(c.rows[r][k]);
    if (LockedAt(s, row) == 0) s.held_rows.push_back(std::move(row));
  }
  std::sort(c.locked_rows.begin(), c.locked_rows.end());
  c.locks_quiet_through = s.statements_run;
  return c.locked_rows.size() == rows.size();
}

std::optional<ClientError> InsertRow(Cursor& c, Session& s) {
  RowWrite w{c.key.table, {}, "", {}};
  std::vector<client::Param> params;
  for (size_t i = 0; i < c.columns.size(); ++i) {
    if (!c.dirty[i]) continue;
    w.columns.push_back(c.key.names[i]);
    params.push_back({c.buffer[i], c.buffer_types[i]});
  }
  // The rows of an append-only resultset are added, never read: they are
  // kept as written instead of being read back.
  const QuietMarks quiet = QuietBefore(c, s);
  std::vector<size_t> positions;
  if (c.type != lyxrtAppendOnly) positions = ReadBackPositions(c, s);
  for (size_t j : positions) w.returned.push_back(c.key.names[c.key.select_columns[j]]);
  WriteSql insert = s.dialect->InsertSql(w);
  // The native SQLite client answers RETURNING, which the ODBC driver
  // runs without handing back the row: one statement instead of two. Not
  // where a trigger may change the row after it is inserted (or the
  // catalog could not tell): RETURNING gives the row as inserted.
  if (!insert.returns_row && !w.returned.empty() &&
      s.conn->ClientKind() == client::Kind::kSqlite) {
    const std::vector<std::string>* filled = FilledColumns(c, s);
    if (filled && std::find(filled->begin(), filled->end(), "*") == filled->end())
      insert = WithReturning(insert, w);
  }
  RowSet rs;
  client::Status st = RunCached(s, insert.sql, params, &rs);
  if (st.ok && !insert.returns_row && !positions.empty()) {
    const std::string query = s.dialect->InsertedRowQuery(c.key.table, JoinNames(w.returned));
    if (!query.empty()) st = RunCached(s, query, {}, &rs);
  }
  s.transaction_wrote = true;
  if (!st.ok) return FromClient(st, s.dialect);
  AfterOwnWrite(c, s, quiet);
  client::Row row = c.buffer;
  if (!rs.rows.empty()) RefreshAt(c, positions, rs.rows.front(), row);
  const bool at_end = c.pos >= static_cast<long>(c.rows.size());
  c.rows.push_back(std::move(row));
  c.deleted.push_back(0);
  ++c.live_rows;
  if (at_end) c.pos = static_cast<long>(c.rows.size());
  c.last_modified = static_cast<long>(c.rows.size()) - 1;
  return std::nullopt;
}

std::optional<ClientError> UpdateRow(Cursor& c, Session& s) {
  if (auto e = NeedKey(c)) return e;
  const client::Row& original = c.rows[c.pos];
  RowWrite w{c.key.table, {}, "", SelectNames(c)};
  std::vector<client::Param> params;
  for (size_t i = 0; i < c.columns.size(); ++i) {
    if (!c.dirty[i]) continue;
    w.columns.push_back(c.key.names[i]);
    params.push_back({c.buffer[i], c.buffer_types[i]});
  }
  if (w.columns.empty()) return std::nullopt;  // nothing changed, nothing to write
  AddKeyParams(c, original, params);
  w.where = KeyWhere(c);
  const EditStatements mine(s, c);
  const QuietMarks quiet = QuietBefore(c, s);
  // A row no longer locked for the edit is written only as it was read.
  const bool locked = IsExclusiveType(c.type) && !LockGivenUp(c, s);
  if (!locked && !RowsUnchanged(c, s)) w.where += UnchangedCondition(c, original, params);
  const WriteSql update = s.dialect->UpdateSql(w);
  RowSet rs;
  s.transaction_wrote = true;
  client::Status st = RunCached(s, update.sql, params, &rs);
  if (!st.ok) return FromClient(st, s.dialect);
  const int64_t changed = update.returns_row ? static_cast<int64_t>(rs.rows.size()) : rs.affected;
  if (changed == 0)
    return CursorError(cursor_error::kDataChanged, "Operation stopped since data has changed");
  if (!update.returns_row && s.dialect->ReadsBackUpdatedRows()) {
    std::vector<client::Param> keys;
    AddKeyParams(c, c.buffer, keys);
    st = RunCached(s, "SELECT " + c.key.select_list + " FROM " + c.key.table + " WHERE " +
                          KeyWhere(c), keys, &rs);
    if (!st.ok) return FromClient(st, s.dialect);
  }
  AfterOwnWrite(c, s, quiet);
  client::Row row = c.buffer;
  if (!rs.rows.empty()) Refresh(c, rs.rows.front(), row);
  c.rows[c.pos] = std::move(row);
  c.last_modified = c.pos;
  return std::nullopt;
}

}  // namespace

std::optional<ClientError> ResolveKey(Cursor& c, Session& s) {
  if (c.key.resolved) return c.key.problem.empty() ? std::nullopt
                                                   : std::optional(PlainError(c.key.problem));
  KeyInfo k;
  k.resolved = true;
  std::string table;
  for (const auto& col : c.columns) {
    if (col.base_table.empty()) continue;
    if (table.empty()) table = col.base_table;
    if (!EqualNoCase(table, col.base_table))
      k.problem = "The resultset's rows come from several tables and cannot be changed";
  }
  if (table.empty()) k.problem = "The resultset's rows come from no table and cannot be changed";
  k.names.assign(c.columns.size(), "");
  for (size_t i = 0; i < c.columns.size() && k.problem.empty(); ++i) {
    const auto& col = c.columns[i];
    if (!EqualNoCase(col.base_table, table) || col.base_column.empty() || IsBinary(col.sql_type))
      continue;
    k.names[i] = s.dialect->QuoteIdentifier(col.base_column);
    k.select_list += (k.select_list.empty() ? "" : ", ") + k.names[i];
    k.select_columns.push_back(static_cast<int>(i));
  }
  std::vector<std::string> key;
  client::Status st;
  if (k.problem.empty()) st = PrimaryKeyOf(s, table, key);
  for (const std::string& name : key) {
    int found = -1;
    for (size_t i = 0; i < c.columns.size(); ++i)
      if (!k.names[i].empty() && EqualNoCase(c.columns[i].base_column, name))
        found = static_cast<int>(i);
    if (found < 0) {
      k.key_columns.clear();
      break;
    }
    k.key_columns.push_back(found);
  }
  k.table = s.dialect->QuoteIdentifier(table);
  k.base_name = table;
  c.key = std::move(k);
  if (!st.ok) {
    c.key.resolved = false;
    return FromClient(st, s.dialect);
  }
  return c.key.problem.empty() ? std::nullopt : std::optional(PlainError(c.key.problem));
}

std::optional<ClientError> LockRows(Cursor& c, Session& s, std::vector<long> rows) {
  if (auto e = ResolveKey(c, s)) return e;
  if (auto e = NeedKey(c)) return e;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (long r : rows)
    if (r < 0 || r >= static_cast<long>(c.rows.size()) || c.deleted[r])
      return CursorError(cursor_error::kRecordDeleted, "Record is deleted");
  // Each edit locks its own row outside a transaction; under the
  // database's write lock the rows need no lock.
  if (rows.empty() || !IsExclusiveType(c.type) || !s.user_transaction || RowsUnchanged(c, s))
    return std::nullopt;
  ReleaseEditTransaction(s);
  const bool only_read = !s.transaction_wrote;
  if (only_read && s.dialect->LockNeedsFreshTransaction()) RestartTransaction(s);
  const bool savepoint = !only_read && s.dialect->ErrorsAbortTransaction();
  const bool failed_before = s.transaction_failed;
  const std::vector<HeldRow> kept = savepoint ? s.held_rows : std::vector<HeldRow>{};
  if (savepoint) RunSql(s, std::string("SAVEPOINT ") + kSavepoint, {});
  std::vector<client::Param> keys;
  const std::string where = RowsWhere(c, rows, keys);
  const auto sql = s.dialect->LockRowSql(c.key.table, c.key.select_list,
                                         c.key.names[c.key.key_columns.front()], where);
  RowSet rs;
  const client::Status st = RunLockStatements(c, s, sql, keys, rs);
  if (!st.ok) {
    UndoLockAttempt(c, s, savepoint, only_read, failed_before);
    if (savepoint) s.held_rows = kept;
    return FromClient(st, s.dialect);
  }
  if (savepoint) {
    RunSql(s, std::string("RELEASE SAVEPOINT ") + kSavepoint, {});
    s.held_rows = kept;
  }
  s.transaction_wrote = true;
  if (!TakeLockedRows(c, s, rows, rs))
    return CursorError(cursor_error::kRecordDeleted, "Record is deleted");
  return std::nullopt;
}

std::optional<ClientError> BeginEdit(Cursor& c, Session& s) {
  if (auto e = ResolveKey(c, s)) return e;
  if (auto e = NeedKey(c)) return e;
  const client::Row* cells = nullptr;
  if (auto e = CurrentCells(c, cells)) return e;
  if (IsExclusiveType(c.type))
    if (auto e = LockRow(c, s)) return e;
  c.buffer = c.rows[c.pos];
  c.dirty.assign(c.columns.size(), 0);
  c.buffer_types.assign(c.columns.size(), 0);
  c.mode = EditMode::kEditing;
  return std::nullopt;
}

std::optional<ClientError> WriteRow(Cursor& c, Session& s) {
  if (auto e = ResolveKey(c, s)) return e;
  std::optional<ClientError> e =
      c.mode == EditMode::kAdding ? InsertRow(c, s) : UpdateRow(c, s);
  if (e) {
    EndOwnTransaction(c, s, false);
    return e;
  }
  client::Status st = EndOwnTransaction(c, s, true);
  if (!st.ok) return FromClient(st, s.dialect);
  if (c.mode == EditMode::kEditing) c.last_modified = c.pos;
  c.mode = EditMode::kNone;
  c.own_edit = 0;
  c.buffer.clear();
  return std::nullopt;
}

void CancelEdit(Cursor& c, Session* s) {
  c.mode = EditMode::kNone;
  c.buffer.clear();
  c.dirty.clear();
  if (s) EndOwnTransaction(c, *s, false);
  c.own_edit = 0;
}

std::optional<ClientError> DeleteRow(Cursor& c, Session& s) {
  if (auto e = ResolveKey(c, s)) return e;
  if (auto e = NeedKey(c)) return e;
  const client::Row* cells = nullptr;
  if (auto e = CurrentCells(c, cells)) return e;
  std::vector<client::Param> params;
  AddKeyParams(c, c.rows[c.pos], params);
  std::string where = KeyWhere(c);
  const QuietMarks quiet = QuietBefore(c, s);
  if (!IsExclusiveType(c.type) && !RowsUnchanged(c, s))
    where += UnchangedCondition(c, c.rows[c.pos], params);
  RowSet rs;
  s.transaction_wrote = true;
  client::Status st = RunCached(s, "DELETE FROM " + c.key.table + " WHERE " + where, params, &rs);
  if (!st.ok) return FromClient(st, s.dialect);
  if (rs.affected == 0)
    return CursorError(cursor_error::kDataChanged, "Operation stopped since data has changed");
  AfterOwnWrite(c, s, quiet);
  c.deleted[c.pos] = 1;
  --c.live_rows;
  return std::nullopt;
}

}  // namespace lyx::db
