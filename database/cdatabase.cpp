/*
 * Forwards each call to the db layer and turns that layer's status codes into plain return values
 * and message entries. Most calls pass their status through one check, which reports a negative
 * status and lets the method fall back to 0, Null or nothing. Query records live in a list owned
 * by the object, so a query handle is checked against that list before the layer sees the record;
 * environment, connection and resultset handles go through unchanged. A query is built first, then
 * given its parameters, then run; the resultset handle that comes back serves the row calls.
 */
#include "database/cdatabase.h"

#include "database/db_connection.h"
#include "database/db_convert.h"
#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/messages.h"

namespace lyx {

CDatabase::CDatabase() { Class_Initialize(); }
CDatabase::~CDatabase() { Class_Terminate(); }

void CDatabase::Class_Initialize() { queries_.clear(); }

void CDatabase::Class_Terminate() {
  for (db::QueryRecord& q : queries_) db::CloseQuery(q);
}

// Chooses the text by the last error number: 0 means no client error is on record, so the text
// belonging to the code is used. The code itself goes into the entry either way.
void CDatabase::ReportFailure(int16_t code) {
  const std::string text = LastErrorNumber() == 0 ? db::ErrorText(code) : LastErrorText();
  ReportError(text, code, "Database");
}

// Only negative values count as failure, so a call that returns either a handle or a status can be
// tested directly: 3 passes as a handle, -2 is a failure. With report false the answer is the same
// but no message is added.
bool CDatabase::Failed(int16_t status, bool report) {
  if (status >= 0) return false;
  if (report) ReportFailure(status);
  return true;
}

// Checks the range only, not the state of the record. With two records in the list, 1 and 2 pass,
// while 0 and 3 are reported and refused.
bool CDatabase::ValidQuery(int16_t q) {
  if (q >= 1 && q <= static_cast<int16_t>(queries_.size())) return true;
  ReportFailure(db::code::kSubscriptOutOfRange);
  return false;
}

// Reuses the first record whose state is 2 before growing the list. If the second of three records
// has that state, the answer is 2; if none has it, a fourth is appended and the answer is 4.
// Appending can move the records, so no reference into the list may be held across this call.
int16_t CDatabase::FreeQueryEntry() {
  for (size_t i = 0; i < queries_.size(); ++i)
    if (queries_[i].state == 2) return static_cast<int16_t>(i + 1);
  queries_.emplace_back();
  return static_cast<int16_t>(queries_.size());
}

int16_t CDatabase::OpenEnvironment() {
  const int16_t h = db::OpenEnvironment(0);
  return Failed(h) ? 0 : h;
}

void CDatabase::CloseEnvironment(int16_t env, bool raise) {
  Failed(db::CloseEnvironment(env), raise);
}

void* CDatabase::GetEnvironment(int16_t env) { return db::GetEnvironment(env); }
void CDatabase::BeginTrans(int16_t env) { Failed(db::BeginTrans(env)); }
void CDatabase::CommitTrans(int16_t env) { Failed(db::CommitTrans(env)); }
void CDatabase::RollbackTrans(int16_t env, bool raise) { Failed(db::RollbackTrans(env), raise); }

int16_t CDatabase::OpenConnection(int16_t env) {
  const int16_t h = db::OpenConnection(0, env);
  return Failed(h) ? 0 : h;
}

void CDatabase::CloseConnection(int16_t con, bool raise) {
  Failed(db::CloseConnection(con), raise);
}

void* CDatabase::GetConnection(int16_t con) { return db::GetConnection(con); }

int16_t CDatabase::BuildQuery(int16_t con, std::string_view sql, const std::vector<Variant>& parms) {
  // The groups go into an empty record first; the build keeps them.
  db::QueryRecord record;
  // The size is cast to signed before the subtraction, so an empty parameter list gives an upper
  // bound of -1 instead of wrapping round.
  Array<Variant> groups(0, static_cast<long>(parms.size()) - 1);
  for (size_t i = 0; i < parms.size(); ++i) groups(static_cast<long>(i)) = parms[i];
  if (Failed(db::ReadParameterGroups(record, groups))) return 0;
  if (Failed(db::BuildQuery(con, record, sql))) return 0;
  // An entry is taken only once both steps have succeeded, so a failed build leaves the list as it
  // was.
  const int16_t index = FreeQueryEntry();
  queries_[index - 1] = std::move(record);
  return index;
}

void CDatabase::CloseQuery(int16_t q, bool raise) {
  // The range is tested here rather than through ValidQuery, which always reports; a caller
  // passing raise as false must get no message. The closed record keeps its place, so the other
  // handles stay valid.
  if (q < 1 || q > static_cast<int16_t>(queries_.size())) {
    Failed(db::code::kSubscriptOutOfRange, raise);
    return;
  }
  Failed(db::CloseQuery(queries_[q - 1]), raise);
}

Variant CDatabase::GetParameter(int16_t q, const Variant& which) {
  if (!ValidQuery(q)) return Variant(Null);
  Variant value;
  if (Failed(db::GetParameter(queries_[q - 1], which, value))) return Variant(Null);
  return value;
}

void CDatabase::SetParameter(int16_t q, const Variant& which, const Variant& value) {
  if (ValidQuery(q)) Failed(db::SetParameter(queries_[q - 1], which, value));
}

int16_t CDatabase::Query(int16_t type, int16_t q) {
  if (!ValidQuery(q)) return 0;
  const int16_t h = db::Query(type, queries_[q - 1]);
  return Failed(h) ? 0 : h;
}

void CDatabase::Execute(int16_t q) {
  if (ValidQuery(q)) Failed(db::Execute(queries_[q - 1]));
}

const db::Cursor* CDatabase::GetResultset(int16_t res) { return db::GetResultset(res); }

void CDatabase::CloseResultset(int16_t res, bool raise) {
  Failed(db::CloseResultset(res), raise);
}

int32_t CDatabase::GetRowCount(int16_t res) {
  int32_t count = 0;
  // A failure and an empty resultset both give 0; only the message entry tells them apart.
  return Failed(db::GetRowCount(res, count)) ? 0 : count;
}

void CDatabase::AddNew(int16_t res) { Failed(db::AddNew(res)); }
void CDatabase::Edit(int16_t res, int16_t timeout) { Failed(db::Edit(res, timeout)); }
void CDatabase::Update(int16_t res) { Failed(db::Update(res)); }
void CDatabase::CancelUpdate(int16_t res, bool raise) { Failed(db::CancelUpdate(res), raise); }
void CDatabase::Delete(int16_t res) { Failed(db::Delete(res)); }
void CDatabase::Move(int16_t res, int32_t rows, bool raise) { Failed(db::Move(res, rows), raise); }
void CDatabase::MoveFirst(int16_t res, bool raise) { Failed(db::MoveFirst(res), raise); }
void CDatabase::MoveLast(int16_t res, bool raise) { Failed(db::MoveLast(res), raise); }
void CDatabase::MoveNext(int16_t res, bool raise) { Failed(db::MoveNext(res), raise); }
void CDatabase::MovePrevious(int16_t res, bool raise) { Failed(db::MovePrevious(res), raise); }
void CDatabase::MoveLastModified(int16_t res, bool raise) {
  Failed(db::MoveLastModified(res), raise);
}

Variant CDatabase::GetLastModified(int16_t res) {
  Variant b;
  return Failed(db::GetLastModified(res, b)) ? Variant(Null) : b;
}

Variant CDatabase::GetBookmark(int16_t res) {
  Variant b;
  return Failed(db::GetBookmark(res, b)) ? Variant(Null) : b;
}

void CDatabase::SetBookmark(int16_t res, const Variant& b) { Failed(db::SetBookmark(res, b)); }
bool CDatabase::IsBOF(int16_t res) { return db::IsBOF(res); }
bool CDatabase::IsEOF(int16_t res) { return db::IsEOF(res); }

Variant CDatabase::GetField(int16_t res, std::string_view field, int16_t type) {
  Variant v;
  return Failed(db::GetField(res, field, type, v)) ? Variant(Null) : v;
}

void CDatabase::SetField(int16_t res, std::string_view field, int16_t type, const Variant& v) {
  Failed(db::SetField(res, field, type, v));
}

void CDatabase::Requery(int16_t res) { Failed(db::Requery(res)); }

// The query handle is checked first, so a bad one leaves the resultset untouched.
void CDatabase::RequeryNewParm(int16_t res, int16_t q) {
  if (ValidQuery(q)) Failed(db::RequeryNewParm(res, queries_[q - 1]));
}

std::string CDatabase::VBToQuery(const Variant& v, int16_t t) { return db::VBToQuery(v, t); }
Variant CDatabase::VBToDB(const Variant& v, int16_t t) { return db::VBToDB(v, t); }
Variant CDatabase::DBToVB(const Variant& v, int16_t t) { return db::DBToVB(v, t); }
std::string CDatabase::VBToString(const Variant& v, int16_t t) { return db::VBToString(v, t); }

Variant CDatabase::StringToVB(const Variant& v, int16_t t) {
  Variant out;
  // A value without text is converted as an empty string. Any nonzero status gives Null, and since
  // Failed is bypassed, no message is added here.
  if (db::StringToVB(v.ToText().value_or(""), t, out) != 0) return Variant(Null);
  return out;
}

}  // namespace lyx
