// Resultsets and row operations (modDatabase): handles 1..20 opened by
// Query (db_query.h). Rows are read whole when the resultset opens; the
// current position, bookmarks and the field cache live in the layer;
// writes go to the database by primary key (db_keyset.h). Every operation
// answers 0 or a negative layer code (BOF / EOF answer a Boolean); nothing
// throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/client.h"
#include "interface/value.h"

namespace lyx::db {

struct Cursor;
struct Session;
struct Statement;

int16_t CloseResultset(int16_t resultset);  // 0 also for an invalid handle
int16_t GetRowCount(int16_t resultset, int32_t& count);

int16_t AddNew(int16_t resultset);
// Starts editing the current row (locking it for the exclusive types).
// time_limit: negative = no retry, 0 = 60 seconds; while the row is locked
// by someone else, one attempt a second until the limit has passed.
int16_t Edit(int16_t resultset, int16_t time_limit = 0);
// Locks the rows of the bookmarks in one statement, as Edit locks one,
// inside the open transaction (see db_keyset.h); their edits then need
// no lock of their own. A row held by someone else: the code Edit gives.
int16_t LockRows(int16_t resultset, const std::vector<int32_t>& bookmarks);
int16_t Update(int16_t resultset);
int16_t CancelUpdate(int16_t resultset);
int16_t Delete(int16_t resultset);

int16_t Move(int16_t resultset, int32_t rows);
int16_t MoveFirst(int16_t resultset);
int16_t MoveLast(int16_t resultset);
int16_t MoveNext(int16_t resultset);
int16_t MovePrevious(int16_t resultset);
// Moves to the row last added or changed through the resultset.
int16_t MoveLastModified(int16_t resultset);
int16_t GetLastModified(int16_t resultset, Variant& bookmark);
int16_t GetBookmark(int16_t resultset, Variant& bookmark);
int16_t SetBookmark(int16_t resultset, const Variant& bookmark);
// True before the first / after the last row, and for an invalid handle.
bool IsBOF(int16_t resultset);
bool IsEOF(int16_t resultset);

// Reads a field of the current row (or of the row being edited or added)
// converted by its data type; a Null column yields value_for_null when one
// is given. A failure leaves value unchanged.
int16_t GetField(int16_t resultset, std::string_view field, int16_t data_type, Variant& value);
int16_t GetField(int16_t resultset, std::string_view field, int16_t data_type, Variant& value,
                 const Variant& value_for_null);
// Sets a field of the row being edited or added; lyxdtKey fields are
// never written (0, nothing done).
int16_t SetField(int16_t resultset, std::string_view field, int16_t data_type,
                 const Variant& value);
int16_t Requery(int16_t resultset);

// The rows of a slot, or null (also for a handle outside 1..20).
const Cursor* GetResultset(int16_t resultset);

// --- For the query unit ---
// Runs a statement (or SQL text when stmt is null) into the lowest free
// slot: its handle, -140, or the trapped error mapped with default_code.
int16_t OpenResultset(int16_t connection, int16_t type, Session& s,
                      std::shared_ptr<Statement> stmt, std::string sql,
                      std::vector<client::Param> params, int32_t timeout, int16_t default_code);
// Runs an open resultset's prepared statement again with new values.
int16_t RerunResultset(int16_t resultset, std::shared_ptr<Statement> stmt,
                       std::vector<client::Param> params, int32_t timeout, int16_t default_code);
bool IsOpenResultset(int16_t resultset);

}  // namespace lyx::db
