/*
 * Maps resultset handles to cursors kept in a fixed table of slots and carries out reading,
 * moving, editing and rerunning on them. Opening and rerunning both go through Reload, which runs
 * the query on the session and hands the complete row set to LoadRows. A change takes several
 * calls: AddNew or Edit opens an edit, SetField fills its buffer and dirty marks, and Update
 * writes it or CancelUpdate drops it. Moves, Delete, reruns and closing drop an open edit first.
 * Errors pass through Trap with a default code belonging to the operation.
 */
#include "database/db_resultset.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "database/db_convert.h"
#include "database/db_cursor.h"
#include "database/db_error.h"
#include "database/db_keyset.h"
#include "database/db_session.h"
#include "database/db_state.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "interface/text_util.h"

namespace lyx::db {
namespace {

// The cursor of a valid handle, else null.
Cursor* CursorOf(int16_t h) {
  if (h < 1 || h > kResultsetSlots) return nullptr;
  return ResultsetSlot(h).object.get();
}

ClientError ConnectionClosed() { return PlainError("The resultset's connection is closed"); }
ClientError ReadOnly() { return PlainError("The resultset is read-only"); }
ClientError NoEdit() {
  return CursorError(cursor_error::kNoEditInProgress, "Update or CancelUpdate without AddNew or Edit");
}

// Abandons an edit in progress before the cursor moves or closes.
void LeaveEdit(Cursor& c) {
  // The session may already be gone, so CancelEdit has to accept a null pointer. The shared
  // pointer returned by lock() lives until the call ends and keeps the session alive meanwhile.
  if (c.mode != EditMode::kNone) CancelEdit(c, c.session.lock().get());
}

// The edit is abandoned before op runs, so even a move that then fails loses the pending changes.
// The session is not checked here; op gets only the cursor and reports failure as an optional
// error.
template <class Op>
int16_t MoveWith(int16_t h, int16_t default_code, Op op) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  LeaveEdit(*c);
  if (auto e = op(*c)) return Trap(*e, default_code);
  return 0;
}

// The column of a field, looked up once per resultset and name.
int16_t FieldColumn(int16_t h, std::string_view field, int16_t default_code, int& column) {
  ResultsetEntry& e = ResultsetSlot(h);
  // Needs an open resultset, as the cursor is dereferenced on a miss. A cached number holds only
  // for the present column layout: opening and closing clear the cache, and a rerun clears it when
  // the column count changes. Names that are not found are not cached.
  const auto it = e.field_cache.find(field);
  if (it != e.field_cache.end()) {
    column = it->second;
    return 0;
  }
  column = ColumnIndex(*e.object, field);
  if (column < 0)
    return Trap(CursorError(cursor_error::kItemNotFound, "Item not found in this collection"),
                default_code);
  e.field_cache.emplace(std::string(field), column);
  return 0;
}

int16_t GetFieldImpl(int16_t h, std::string_view field, int16_t type, Variant& value,
                     const Variant* value_for_null) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  int column = 0;
  if (int16_t rc = FieldColumn(h, field, code::kGetField, column)) return rc;
  const client::Row* cells = nullptr;
  if (auto e = CurrentCells(*c, cells)) return Trap(*e, code::kGetField);
  const client::Value& cell = (*cells)[column];
  // This case comes before the Null substitution: a Null in a long column read as memo gives an
  // empty text even when the caller passed value_for_null. A cell with no text form becomes empty
  // too.
  if (type == lyxdtMemo && c->columns[column].long_data) {
    value = Variant(cell.IsNull() ? std::string() : CellToVariant(cell).ToText().value_or(""));
    return 0;
  }
  // The substitute is converted by the requested type as well, not handed back as it came.
  if (cell.IsNull() && value_for_null)
    value = DBToVB(*value_for_null, type);
  else
    value = CellToVB(cell, type);
  return 0;
}

// A refusal that a later attempt may overcome: a row or the database
// held by another connection.
bool Held(int16_t rc) { return rc == code::kRecordLocked || rc == code::kDatabaseLocked; }

// One attempt without waiting. The session is looked up again on each call, so a connection closed
// while Edit waits between attempts is noticed at the next one.
int16_t TryEdit(Cursor& c) {
  auto s = c.session.lock();
  if (!s || !IsOpen(*s)) return Trap(ConnectionClosed(), code::kEdit);
  if (!IsUpdatableType(c.type)) return Trap(ReadOnly(), code::kEdit);
  if (auto e = BeginEdit(c, *s)) return Trap(*e, code::kEdit);
  return 0;
}

// A text query whose condition is "(0 <> 0)" matches no row whatever the
// data: an append-only resultset of such a text (units open them only to
// add rows) is answered without a statement once the session knows its
// columns. Other types still ask, so that a table gone missing is
// reported where the rows are read.
bool MatchesNothing(const std::string& sql) {
  constexpr std::string_view kNothing = "WHERE (0 <> 0)";
  const std::string_view text = TrimSpaces(sql);
  // The length test keeps the subtraction from wrapping below zero. The condition must end the
  // text: "SELECT a FROM t WHERE (0 <> 0)" matches, while the same text followed by "ORDER BY a"
  // does not and is sent to the database.
  return text.size() > kNothing.size() &&
         EqualNoCase(text.substr(text.size() - kNothing.size()), kNothing);
}

// Runs the resultset's query. A plain read that the database refused only
// because another connection was busy with it (SQLite, while writers
// change the shared index of its log under heavy load) is tried again
// after a pause, within the query's time limit, as a lock attempt waits
// for the write lock.
client::Status ReadRows(const Cursor& c, Session& s, bool base, bool may_lock, RowSet& rs) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPause = std::chrono::milliseconds(20);
  // A limit of 0 or less still allows one second of retries, which at 20 ms a pause is at most 49
  // pauses. The deadline governs when a new attempt may start; each attempt is still given the
  // full c.timeout.
  const auto deadline = Clock::now() + std::chrono::seconds(std::max(c.timeout, 1));
  for (;;) {
    // Run takes an empty SQL text to mean the statement's own prepared text.
    client::Status st = c.statement ? Run(s, *c.statement, "", c.params, c.timeout, &rs, base)
                                    : RunSql(s, c.sql, c.params, &rs, c.timeout, base);
    // Queries that may lock rows are returned after the first attempt, busy or not. The last test
    // gives up when the next pause would reach the deadline, so no sleep is spent on an attempt
    // that may not start.
    if (st.ok || may_lock || !s.dialect->DatabaseBusy(st) || Clock::now() + kPause >= deadline)
      return st;
    std::this_thread::sleep_for(kPause);
  }
}

// Reads the rows of a cursor again from its statement or SQL text.
// A query that may lock rows (FOR UPDATE, FOR SHARE, ...) counts as a
// write of its transaction, which then keeps what it holds (see LockRow).
client::Status Reload(Cursor& c, Session& s) {
  RowSet rs;
  const bool base = IsUpdatableType(c.type);
  const bool nothing =
      c.type == lyxrtAppendOnly && !c.statement && c.params.empty() && MatchesNothing(c.sql);
  // The flag is part of the key because columns described with base names differ from those
  // described without: the same SQL is kept once under "1" and once under "0".
  const std::string known_key = nothing ? (base ? "1" : "0") + c.sql : std::string();
  const auto known = nothing ? s.empty_results.find(known_key) : s.empty_results.end();
  if (known != s.empty_results.end()) {
    // No statement runs here; rs.rows stays empty and LoadRows gets the columns alone.
    rs.columns = known->second;
  } else {
    const bool may_lock = c.statement ? c.statement->may_lock_rows : MayLockRows(c.sql);
    // Set before the run, so the transaction counts as having written even if the query then
    // fails.
    if (may_lock) s.transaction_wrote = true;
    client::Status st = ReadRows(c, s, base, may_lock, rs);
    // Leaving before LoadRows keeps the cursor's previous rows when a rerun fails.
    if (!st.ok) return st;
    if (nothing && rs.rows.empty()) {
      constexpr size_t kMaxKnown = 64;
      // A plain bound on memory: with 64 texts known, the next new one empties the map and becomes
      // its only entry. The forgotten texts are simply asked again.
      if (s.empty_results.size() >= kMaxKnown) s.empty_results.clear();
      s.empty_results.emplace(known_key, rs.columns);
    }
  }
  LoadRows(c, std::move(rs.columns), std::move(rs.rows));
  // Stamped after the run, so this query's own increment of statements_run does not count as
  // activity since the read.
  c.read_at = c.quiet_through = s.statements_run;
  c.read_under_write_lock = s.holds_write_lock;
  return {};
}

}  // namespace

bool IsOpenResultset(int16_t h) { return CursorOf(h) != nullptr; }

const Cursor* GetResultset(int16_t h) { return CursorOf(h); }

// Takes the lowest free slot, so with 1, 2 and 4 open the answer is 3. A full table is reported
// before any SQL is sent. The slot is filled only after the rows have been read, so a failed query
// leaves it free and the new cursor is destroyed on return.
int16_t OpenResultset(int16_t connection, int16_t type, Session& s,
                      std::shared_ptr<Statement> stmt, std::string sql,
                      std::vector<client::Param> params, int32_t timeout, int16_t default_code) {
  int16_t slot = 0;
  for (int16_t h = 1; h <= kResultsetSlots && !slot; ++h)
    if (!ResultsetSlot(h).object) slot = h;
  if (!slot) return code::kResultsetListFull;
  auto c = std::make_unique<Cursor>();
  // A weak reference, so an open resultset does not keep its session alive. It requires that the
  // session is owned by a shared pointer.
  c->session = s.weak_from_this();
  c->dialect = s.dialect;
  c->type = type;
  c->statement = std::move(stmt);
  c->sql = std::move(sql);
  c->params = std::move(params);
  c->timeout = timeout;
  client::Status st = Reload(*c, s);
  if (!st.ok) return Trap(st, s.dialect, default_code);
  ResultsetEntry& e = ResultsetSlot(slot);
  e.connection = connection;
  e.type = type;
  e.state = 1;
  e.field_cache.clear();
  e.object = std::move(c);
  return slot;
}

int16_t RerunResultset(int16_t h, std::shared_ptr<Statement> stmt,
                       std::vector<client::Param> params, int32_t timeout, int16_t default_code) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  auto s = c->session.lock();
  if (!s || !IsOpen(*s)) return Trap(ConnectionClosed(), default_code);
  LeaveEdit(*c);
  // Taken before Reload replaces the columns, for the comparison that decides whether cached field
  // numbers are dropped.
  const size_t columns = c->columns.size();
  // From here the cursor carries the new statement and values even if the run fails, while its
  // rows change only on success. With a null statement the cursor's stored SQL text is run.
  c->statement = std::move(stmt);
  c->params = std::move(params);
  c->timeout = timeout;
  client::Status st = Reload(*c, *s);
  if (!st.ok) return Trap(st, s->dialect, default_code);
  ResultsetEntry& e = ResultsetSlot(h);
  if (c->columns.size() != columns) e.field_cache.clear();
  e.state = 1;
  return 0;
}

int16_t CloseResultset(int16_t h) {
  Cursor* c = CursorOf(h);
  if (!c) return 0;
  // Must precede the reset, since cancelling needs the cursor and its session.
  LeaveEdit(*c);
  ResultsetEntry& e = ResultsetSlot(h);
  e.field_cache.clear();
  e.object.reset();
  e.state = 0;
  return 0;
}

int16_t GetRowCount(int16_t h, int32_t& count) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  count = static_cast<int32_t>(LiveRowCount(*c));
  return 0;
}

int16_t AddNew(int16_t h) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  // State 2 asks for the rows to be read again before one is added; a successful rerun puts it
  // back to 1. The rerun reloads the same Cursor object, so c stays valid.
  if (ResultsetSlot(h).state == 2)
    if (int16_t rc = Requery(h)) return rc;
  auto s = c->session.lock();
  if (!s || !IsOpen(*s)) return Trap(ConnectionClosed(), code::kAddNew);
  if (!IsUpdatableType(c->type)) return Trap(ReadOnly(), code::kAddNew);
  LeaveEdit(*c);
  // Done before the mode changes, so a failure here leaves no half-opened edit. SetField later
  // relies on the key's column names.
  if (auto e = ResolveKey(*c, *s)) return Trap(*e, code::kAddNew);
  c->mode = EditMode::kAdding;
  // One entry for each column in all three lists: Null, not dirty, no type. SetField marks the
  // columns that are given a value.
  c->buffer.assign(c->columns.size(), client::Value::Null());
  c->dirty.assign(c->columns.size(), 0);
  c->buffer_types.assign(c->columns.size(), 0);
  return 0;
}

int16_t Edit(int16_t h, int16_t time_limit) {
  Cursor* c = CursorOf(h);
  if (!c) return Trap(PlainError("The resultset is not open"), code::kEdit);
  // A repeated Edit keeps the buffer as it is, and so does Edit during an AddNew.
  if (c->mode != EditMode::kNone) return 0;
  int16_t rc = TryEdit(*c);
  if (rc == 0 || time_limit < 0 || !Held(rc)) return rc;
  using Clock = std::chrono::steady_clock;
  // The loop tries again at once, then a second after each refusal. With a limit of 3, attempts
  // fall at about 0, 1 and 2 seconds and the last refusal is returned just past 3.
  const auto deadline = Clock::now() + std::chrono::seconds(time_limit == 0 ? 60 : time_limit);
  auto next = Clock::now();
  while (Clock::now() <= deadline) {
    if (Clock::now() < next) {
      // The extra millisecond takes the clock beyond the deadline, so the loop condition fails on
      // waking instead of spinning on the exact limit.
      std::this_thread::sleep_until(std::min(next, deadline + std::chrono::milliseconds(1)));
      continue;
    }
    rc = TryEdit(*c);
    if (rc == 0 || !Held(rc)) return rc;
    next = Clock::now() + std::chrono::seconds(1);
  }
  return rc;
}

int16_t LockRows(int16_t h, const std::vector<int32_t>& bookmarks) {
  Cursor* c = CursorOf(h);
  if (!c) return Trap(PlainError("The resultset is not open"), code::kEdit);
  auto s = c->session.lock();
  if (!s || !IsOpen(*s)) return Trap(ConnectionClosed(), code::kEdit);
  std::vector<long> rows;
  // All bookmarks are translated before anything is locked, so one bad bookmark means no lock is
  // requested.
  for (int32_t b : bookmarks) {
    long row = 0;
    if (auto e = BookmarkRow(*c, b, row)) return Trap(*e, code::kEdit);
    rows.push_back(row);
  }
  if (auto e = LockRows(*c, *s, std::move(rows))) return Trap(*e, code::kEdit);
  return 0;
}

int16_t Update(int16_t h) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  if (c->mode == EditMode::kNone) return Trap(NoEdit(), code::kUpdate);
  auto s = c->session.lock();
  if (!s || !IsOpen(*s)) return Trap(ConnectionClosed(), code::kUpdate);
  if (auto e = WriteRow(*c, *s)) return Trap(*e, code::kUpdate);
  return 0;
}

int16_t CancelUpdate(int16_t h) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  if (c->mode == EditMode::kNone) return Trap(NoEdit(), code::kCancelUpdate);
  // Works without an open connection, unlike Update: the session may be null here.
  CancelEdit(*c, c->session.lock().get());
  return 0;
}

int16_t Delete(int16_t h) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  auto s = c->session.lock();
  if (!s || !IsOpen(*s)) return Trap(ConnectionClosed(), code::kDelete);
  if (!IsUpdatableType(c->type)) return Trap(ReadOnly(), code::kDelete);
  // Comes after the checks, so a Delete refused as closed or read-only leaves the pending edit
  // intact.
  LeaveEdit(*c);
  if (auto e = DeleteRow(*c, *s)) return Trap(*e, code::kDelete);
  return 0;
}

int16_t Move(int16_t h, int32_t rows) {
  return MoveWith(h, code::kMove, [rows](Cursor& c) { return MoveBy(c, rows); });
}
int16_t MoveFirst(int16_t h) { return MoveWith(h, code::kMoveFirst, db::ToFirstRow); }
int16_t MoveLast(int16_t h) { return MoveWith(h, code::kMoveLast, db::ToLastRow); }
int16_t MoveNext(int16_t h) { return MoveWith(h, code::kMoveNext, db::ToNextRow); }
int16_t MovePrevious(int16_t h) { return MoveWith(h, code::kMovePrevious, db::ToPreviousRow); }

int16_t MoveLastModified(int16_t h) {
  return MoveWith(h, code::kMoveLastModified, [](Cursor& c) -> std::optional<ClientError> {
    // last_modified is a row index from 0; a negative value means nothing has been modified yet.
    if (c.last_modified < 0) return PlainError("No record has been modified");
    return MoveTo(c, c.last_modified);
  });
}

int16_t GetLastModified(int16_t h, Variant& bookmark) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  if (c->last_modified < 0) {
    SetLastError(0, "No record has been modified");
    return code::kGetLastModified;
  }
  // Bookmarks count from 1, so row index 4 is given out as 5.
  bookmark = Variant(static_cast<int32_t>(c->last_modified + 1));
  return 0;
}

int16_t GetBookmark(int16_t h, Variant& bookmark) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  long b = 0;
  if (auto e = Bookmark(*c, b)) return Trap(*e, code::kGetBookmark);
  bookmark = Variant(static_cast<int32_t>(b));
  return 0;
}

int16_t SetBookmark(int16_t h, const Variant& bookmark) {
  return MoveWith(h, code::kSetBookmark, [&bookmark](Cursor& c) -> std::optional<ClientError> {
    // Only a Long is accepted; a text such as "5" or another numeric kind is refused without
    // conversion.
    const auto b = bookmark.kind() == VarKind::Long ? std::optional(bookmark.AsLong())
                                                     : std::optional<int32_t>();
    long row = 0;
    if (!b) return PlainError("Not a bookmark of this resultset");
    if (auto e = BookmarkRow(c, *b, row)) return e;
    return MoveTo(c, row);
  });
}

bool IsBOF(int16_t h) {
  const Cursor* c = CursorOf(h);
  // Answering true for an invalid handle ends a loop that runs until the edge is reached.
  return !c || AtBOF(*c);
}

bool IsEOF(int16_t h) {
  const Cursor* c = CursorOf(h);
  return !c || AtEOF(*c);
}

int16_t GetField(int16_t h, std::string_view field, int16_t type, Variant& value) {
  return GetFieldImpl(h, field, type, value, nullptr);
}

int16_t GetField(int16_t h, std::string_view field, int16_t type, Variant& value,
                 const Variant& value_for_null) {
  return GetFieldImpl(h, field, type, value, &value_for_null);
}

int16_t SetField(int16_t h, std::string_view field, int16_t type, const Variant& value) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  int column = 0;
  if (int16_t rc = FieldColumn(h, field, code::kSetField, column)) return rc;
  // Tested after the name lookup but before the edit check: an unknown key field is still an
  // error, while a known one is accepted even with no edit open.
  if (type == lyxdtKey) return 0;
  if (c->mode == EditMode::kNone) return Trap(NoEdit(), code::kSetField);
  // key.names runs parallel to the columns; an empty name marks a column that cannot be written,
  // and an empty list refuses them all.
  if (c->key.names.empty() || c->key.names[column].empty())
    return Trap(CursorError(cursor_error::kColumnNotUpdatable, "Field cannot be updated"),
                code::kSetField);
  // A NUL inside a text would be stored whole but read back cut at it.
  if (value.IsString() && value.AsString().find('\0') != std::string::npos)
    return Trap(PlainError("A text value holds a NUL character"), code::kSetField);
  const client::Param p = ColumnParam(VBToDB(value, type), type, *c->dialect);
  c->buffer[column] = p.value;
  c->buffer_types[column] = p.sql_type;
  // An edited row writes only the columns whose value differs from the row
  // as read; a value it holds already leaves the column out of the update.
  const bool same = c->mode == EditMode::kEditing && c->pos >= 0 &&
                    c->pos < static_cast<long>(c->rows.size()) &&
                    SameStoredValue(c->rows[c->pos][column], p.value, c->columns[column].sql_type);
  // Setting a value back removes an earlier mark: with 5 in the row, setting 7 gives 1 and setting
  // 5 again gives 0. In AddNew each column set is marked, even when set to Null.
  c->dirty[column] = same ? 0 : 1;
  return 0;
}

int16_t Requery(int16_t h) {
  Cursor* c = CursorOf(h);
  if (!c) return code::kResultsetNotOpen;
  // The arguments are taken by value, so the cursor's own statement and values are copied before
  // RerunResultset moves them back in.
  return RerunResultset(h, c->statement, c->params, c->timeout, code::kRequery);
}

}  // namespace lyx::db
