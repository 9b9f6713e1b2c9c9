// The rows of an open resultset as the layer keeps them: read whole when
// the resultset opens, with a current position, bookmarks, deleted marks,
// the edit buffer of a row being edited or added, and what is needed to
// read the rows again. Writes go to the database by primary key
// (db_keyset.h). The functions here touch memory only; a condition that
// the client of a cursor would report comes back as a ClientError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/db_error.h"
#include "database/client.h"

namespace lyx::db {

struct Session;
struct Statement;

enum class EditMode { kNone, kEditing, kAdding };

// How rows of the resultset are written: its one base table and key.
struct KeyInfo {
  bool resolved = false;
  std::string problem;            // why rows cannot be written ("" when they can)
  std::string table;              // quoted base table
  std::string base_name;          // the base table as the server describes it
  std::vector<std::string> names;  // quoted base column per column; "" when not writable
  std::vector<int> key_columns;   // the primary key's columns; empty when not known
  std::string select_list;        // the writable columns, in column order
  std::vector<int> select_columns;  // their column indexes
};

class Dialect;

struct Cursor {
  std::weak_ptr<Session> session;
  const Dialect* dialect = nullptr;
  int16_t type = 0;
  std::vector<client::ColumnInfo> columns;
  std::vector<client::Row> rows;
  std::vector<uint8_t> deleted;  // one mark per row
  long live_rows = 0;            // rows not deleted
  long pos = 0;                  // current row; -1 before the first, rows.size() after the last

  EditMode mode = EditMode::kNone;
  client::Row buffer;            // the row being edited or added
  std::vector<uint8_t> dirty;  // columns set during the edit
  std::vector<int16_t> buffer_types;  // the SQL type each set column is bound with
  long last_modified = -1;
  // The edit's own transaction (Session::edit_owner) when it opened one
  // outside a user transaction; 0 otherwise, and again when the edit ends.
  uint64_t own_edit = 0;

  // How the rows were read, for Requery.
  std::string sql;  // text queries
  std::shared_ptr<Statement> statement;  // prepared queries
  std::vector<client::Param> params;
  int32_t timeout = 60;

  KeyInfo key;
  // What may have changed the rows since they were read: the session's
  // statements_run just after the read, and after the read or the
  // cursor's own last row write (no other statement ran while it is still
  // the session's); and whether they were read under the database's write
  // lock (see RowsUnchanged).
  uint64_t read_at = 0;
  uint64_t quiet_through = 0;
  bool read_under_write_lock = false;
  // The rows LockRows locked and read afresh in one statement, and the
  // session's statements_run after it or after the cursor's own row
  // writes since (no other statement ran while it is still the session's).
  std::vector<long> locked_rows;
  uint64_t locks_quiet_through = 0;
};

// Whether a resultset type may change rows, and whether its edits lock.
bool IsUpdatableType(int16_t type);
bool IsExclusiveType(int16_t type);

// Replaces the rows with freshly read ones and moves to the first.
void LoadRows(Cursor& c, std::vector<client::ColumnInfo> columns, std::vector<client::Row> rows);

bool AtBOF(const Cursor& c);
bool AtEOF(const Cursor& c);
long LiveRowCount(const Cursor& c);

std::optional<ClientError> ToFirstRow(Cursor& c);
std::optional<ClientError> ToLastRow(Cursor& c);
std::optional<ClientError> ToNextRow(Cursor& c);
std::optional<ClientError> ToPreviousRow(Cursor& c);
std::optional<ClientError> MoveBy(Cursor& c, long rows);
std::optional<ClientError> MoveTo(Cursor& c, long row);  // a row index that must be live

// Bookmarks: the row's number (1-based) as a 32-bit value.
std::optional<ClientError> Bookmark(const Cursor& c, long& bookmark);
std::optional<ClientError> BookmarkRow(const Cursor& c, long bookmark, long& row);

// The column of a field name (any case); -1 when there is none.
int ColumnIndex(const Cursor& c, std::string_view name);
// The cells a field read sees: the edit buffer while editing or adding,
// else the current row.
std::optional<ClientError> CurrentCells(const Cursor& c, const client::Row*& cells);

}  // namespace lyx::db
