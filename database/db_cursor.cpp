/*
 * Keeps a position over rows held in memory and answers which cells a field read sees. Deleted
 * rows stay in the vector and are only marked, so row indexes and the bookmarks made from them
 * hold until LoadRows replaces the rows. Relative moves therefore go through NextLive and
 * PreviousLive, which skip the marked rows. The position runs from -1 to the row count, and both
 * of these ends lie off the rows.
 */
#include "database/db_cursor.h"

#include "database/query_template.h"
#include "interface/records.h"

namespace lyx::db {
namespace {

long Size(const Cursor& c) { return static_cast<long>(c.rows.size()); }
bool Live(const Cursor& c, long i) { return i >= 0 && i < Size(c) && !c.deleted[i]; }

long NextLive(const Cursor& c, long from) {
  for (long i = from + 1; i < Size(c); ++i)
    if (!c.deleted[i]) return i;
  return Size(c);
}

long PreviousLive(const Cursor& c, long from) {
  for (long i = from - 1; i >= 0; --i)
    if (!c.deleted[i]) return i;
  return -1;
}

ClientError NoCurrentRecord() {
  return CursorError(cursor_error::kNoCurrentRecord, "No current record");
}

}  // namespace

bool IsUpdatableType(int16_t t) {
  return t == lyxrtAppendOnly || t == lyxrtSharedForwardOnly || t == lyxrtSharedKeyset ||
         IsExclusiveType(t);
}

bool IsExclusiveType(int16_t t) {
  return t == lyxrtExclusiveForwardOnly || t == lyxrtExclusiveKeyset;
}

// Position 0 is the first row, or already past the end when there are no rows. The edit buffer,
// last modified row and locked rows are dropped because their indexes belong to the old rows.
void LoadRows(Cursor& c, std::vector<client::ColumnInfo> columns, std::vector<client::Row> rows) {
  c.columns = std::move(columns);
  c.rows = std::move(rows);
  c.deleted.assign(c.rows.size(), 0);
  c.live_rows = Size(c);
  c.pos = 0;
  c.mode = EditMode::kNone;
  c.buffer.clear();
  c.dirty.clear();
  c.last_modified = -1;
  c.locked_rows.clear();
  c.locks_quiet_through = 0;
}

long LiveRowCount(const Cursor& c) { return c.live_rows; }

bool AtBOF(const Cursor& c) { return c.pos < 0 || LiveRowCount(c) == 0; }
bool AtEOF(const Cursor& c) { return c.pos >= Size(c) || LiveRowCount(c) == 0; }

std::optional<ClientError> ToFirstRow(Cursor& c) {
  c.pos = NextLive(c, -1);
  return std::nullopt;
}

std::optional<ClientError> ToLastRow(Cursor& c) {
  c.pos = PreviousLive(c, Size(c));
  if (c.pos < 0) c.pos = Size(c);  // empty: before the first and after the last
  return std::nullopt;
}

// The current row may have been deleted since it was reached; the step still starts from its
// index.
std::optional<ClientError> ToNextRow(Cursor& c) {
  if (AtEOF(c)) return NoCurrentRecord();
  c.pos = NextLive(c, c.pos);
  return std::nullopt;
}

std::optional<ClientError> ToPreviousRow(Cursor& c) {
  if (AtBOF(c)) return NoCurrentRecord();
  c.pos = PreviousLive(c, c.pos);
  return std::nullopt;
}

// Running out of live rows is no error. With five rows, row 2 deleted and pos 1, moving by 2
// passes 3 and stops at 4, while moving by 9 stops at 5, past the last.
std::optional<ClientError> MoveBy(Cursor& c, long rows) {
  if (AtBOF(c) || AtEOF(c)) return NoCurrentRecord();
  for (; rows > 0 && c.pos < Size(c); --rows) c.pos = NextLive(c, c.pos);
  for (; rows < 0 && c.pos >= 0; ++rows) c.pos = PreviousLive(c, c.pos);
  return std::nullopt;
}

std::optional<ClientError> MoveTo(Cursor& c, long row) {
  if (row < 0 || row >= Size(c)) return NoCurrentRecord();
  if (c.deleted[row]) return CursorError(cursor_error::kRecordDeleted, "Record is deleted");
  c.pos = row;
  return std::nullopt;
}

std::optional<ClientError> Bookmark(const Cursor& c, long& bookmark) {
  if (!Live(c, c.pos)) return NoCurrentRecord();
  bookmark = c.pos + 1;
  return std::nullopt;
}

std::optional<ClientError> BookmarkRow(const Cursor& c, long bookmark, long& row) {
  if (bookmark < 1 || bookmark > Size(c)) return PlainError("Not a bookmark of this resultset");
  row = bookmark - 1;
  if (c.deleted[row]) return CursorError(cursor_error::kRecordDeleted, "Record is deleted");
  return std::nullopt;
}

int ColumnIndex(const Cursor& c, std::string_view name) {
  for (size_t i = 0; i < c.columns.size(); ++i)
    if (EqualNoCase(c.columns[i].label, name)) return static_cast<int>(i);
  return -1;
}

// The pointer leads into the cursor, so it holds only until the buffer or rows change. The buffer
// is tried first because a row being added has no index yet.
std::optional<ClientError> CurrentCells(const Cursor& c, const client::Row*& cells) {
  if (c.mode != EditMode::kNone) {
    cells = &c.buffer;
    return std::nullopt;
  }
  if (c.pos < 0 || c.pos >= Size(c)) return NoCurrentRecord();
  if (c.deleted[c.pos]) return CursorError(cursor_error::kRecordDeleted, "Record is deleted");
  cells = &c.rows[c.pos];
  return std::nullopt;
}

}  // namespace lyx::db
