/*
 * Runs SQL through the database layer and hands the results back as maps of text, which the Cell
 * readers turn into typed values. A SqlConnection is opened first, and its statement methods then
 * get their session through OpenSession, which refuses a closed handle or a foreign thread. When a
 * statement fails, db::Trap gives the layer's code and LayerError makes the caller's one-line
 * message from it. Rows are keyed by lower-case label and Cell lowers the requested name the same
 * way, so column lookups ignore case. FindCustomer and CustomerFromRow build on these pieces to
 * get from a key or ID to a customer record.
 */
#include "tools/lyxsvc/db_reader.h"

#include <algorithm>
#include <cctype>

#include "database/db_connection.h"
#include "database/db_error.h"
#include "database/db_session.h"
#include "interface/messages.h"

namespace lyx::cli {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns nullptr both for a column that is not in the row and for a NULL, so a non-null result
// can be dereferenced twice without a further check. The pointer leads into row and lasts only as
// long as that entry does.
const std::optional<std::string>* Cell(const SqlRow& row, const std::string& column) {
  auto it = row.find(Lower(column));
  if (it == row.end() || !it->second) return nullptr;
  return &it->second;
}

// The layer's last error as one line, after what failed.
std::string LayerError(const std::string& what, int16_t code) {
  // The layer's last message is preferred, and the general text for the code serves only when
  // there is none. Each line break becomes a blank, so "\r\n" turns into two.
  std::string text = LastErrorText();
  if (text.empty()) text = db::ErrorText(code);
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return what + ": " + text;
}

bool IsDateType(int16_t sql_type) {
  return sql_type == client::kSqlTypeDate || sql_type == client::kSqlTypeTimestamp ||
         sql_type == 9 || sql_type == 11;  // the ODBC 2 codes of DATE and TIMESTAMP
}

// A fetched value as text: numbers in their plain form, dates and times
// as the component writes them ("yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss").
std::optional<std::string> CellText(const client::Value& v, int16_t sql_type) {
  // Only kNull gives nullopt. A real number that has no text form becomes an empty string, which
  // is not a NULL to the readers.
  switch (v.kind) {
    case client::Value::kNull: return std::nullopt;
    case client::Value::kInt: return std::to_string(v.i);
    case client::Value::kReal: return Variant(v.d).ToText().value_or("");
    case client::Value::kText: break;
  }
  // The column's type decides, not the content: a text column holding something like a date is
  // passed on as it came. A date column whose text does not parse is also returned unchanged.
  if (IsDateType(sql_type))
    if (auto d = Date::Parse(v.s)) return d->ToText();
  return v.s;
}

// Labels are lowered once for the whole result. If two columns share a label, as in a join, the
// later one overwrites the earlier. A row shorter than the column list lacks its last columns, and
// the Cell readers take those as NULL.
std::vector<SqlRow> ToRows(const db::RowSet& result) {
  std::vector<std::string> labels;
  for (const client::ColumnInfo& c : result.columns) labels.push_back(Lower(c.label));
  std::vector<SqlRow> rows;
  rows.reserve(result.rows.size());
  for (const client::Row& r : result.rows) {
    SqlRow row;
    for (size_t c = 0; c < labels.size() && c < r.size(); ++c)
      row[labels[c]] = CellText(r[c], result.columns[c].sql_type);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

client::Param TextParam(const std::string& value) {
  return client::Param{client::Value::Text(value), client::kSqlVarchar};
}

client::Param NumberParam(int64_t value) {
  return client::Param{client::Value::Int(value), client::kSqlInteger};
}

// ---- SqlConnection ----

SqlConnection::~SqlConnection() { Close(); }

// Any earlier connection is closed first, so when opening fails the object is left closed, with
// handle_ at 0. The layer's default connection is started only if the thread has none; the tool's
// own connection is then opened separately with the same values.
bool SqlConnection::Open(const ConnectionOptions& o, const std::string& password,
                         std::string& error) {
  Close();
  const std::string driver = o.Driver(), database = o.DatabaseArgument();
  if (!db::DefaultConnectionOpen()) {
    db::SetDefaultConnectParams(o.user, password, o.server, driver, database);
    const int16_t rc = db::InitDatabase(true, o.prefix);
    if (rc < 0) {
      error = LayerError("Cannot connect to the database", rc);
      return false;
    }
  }
  const int16_t h = db::OpenConnectionWith(o.user, password, o.server, driver, database);
  // The return value is either a handle or, when negative, the error code, so it must be tested
  // before it is kept in handle_.
  if (h < 0) {
    error = LayerError("Cannot connect to the database", h);
    return false;
  }
  handle_ = h;
  thread_ = std::this_thread::get_id();
  return true;
}

// Sets handle_ to 0 in every case, so a second call does nothing. Open and the destructor rely on
// this and call it without asking whether a connection is open.
void SqlConnection::Close() {
  // On another thread the handle names a slot of that thread's layer.
  if (handle_ != 0 && OnItsThread()) db::CloseConnection(handle_);
  handle_ = 0;
}

bool SqlConnection::Query(const std::string& sql, std::vector<SqlRow>& rows, std::string& error,
                          const std::vector<std::string>& parameters) {
  std::vector<client::Param> params;
  for (const std::string& p : parameters) params.push_back(TextParam(p));
  return QueryWith(sql, rows, error, params);
}

// The checks run in this order on purpose: the layer is asked about the handle only once it is
// known to be set and to belong to this thread, because elsewhere the same number could name
// another connection.
db::Session* SqlConnection::OpenSession(std::string& error) const {
  int16_t h = handle_;
  if (h == 0 || !OnItsThread() || !db::CheckConnection(h)) {
    error = "No database connection on this thread";
    return nullptr;
  }
  return &db::SessionOf(h);
}

// rows is emptied before anything can fail, so after an error the caller finds no rows left from
// an earlier query.
bool SqlConnection::QueryWith(const std::string& sql, std::vector<SqlRow>& rows,
                              std::string& error, const std::vector<client::Param>& parameters) {
  rows.clear();
  db::Session* session = OpenSession(error);
  if (!session) return false;
  db::Session& s = *session;
  db::RowSet result;
  const client::Status st = db::RunSql(s, sql, parameters, &result, 0);
  if (!st.ok) {
    error = LayerError("Query failed", db::Trap(st, s.dialect, db::code::kOpenResultset));
    return false;
  }
  rows = ToRows(result);
  return true;
}

// Both outputs are reset first. A layer_code of 0 together with a false result therefore means
// that there was no session and the statement was not run. A time_limit of 0 or below is replaced
// by 60.
bool SqlConnection::Execute(const std::string& sql, const std::vector<client::Param>& parameters,
                            int32_t time_limit, int64_t& rows_changed, std::string& error,
                            int16_t* layer_code) {
  rows_changed = 0;
  if (layer_code) *layer_code = 0;
  db::Session* session = OpenSession(error);
  if (!session) return false;
  db::Session& s = *session;
  db::RowSet result;
  const client::Status st =
      db::RunSql(s, sql, parameters, &result, time_limit > 0 ? time_limit : 60);
  if (!st.ok) {
    const int16_t code = db::Trap(st, s.dialect, db::code::kExecuteQuery);
    if (layer_code) *layer_code = code;
    error = LayerError("Statement failed", code);
    return false;
  }
  rows_changed = result.affected;
  return true;
}

// user_transaction is set only after the layer has begun the transaction. After a failed Begin,
// End therefore finds nothing to do, unless one was already under way.
bool SqlConnection::Begin(std::string& error) {
  db::Session* session = OpenSession(error);
  if (!session) return false;
  db::Session& s = *session;
  const client::Status st = db::BeginTransaction(s);
  if (!st.ok) {
    error = LayerError("Cannot begin a transaction", db::Trap(st, s.dialect, db::code::kBeginTrans));
    return false;
  }
  s.user_transaction = true;
  return true;
}

// Returns true without touching the database when no transaction is under way. Otherwise both
// flags are cleared even on failure, so the session no longer counts as being in a transaction.
bool SqlConnection::End(bool commit, std::string& error) {
  db::Session* session = OpenSession(error);
  if (!session) return false;
  db::Session& s = *session;
  if (!s.user_transaction) return true;
  const client::Status st = db::EndTransaction(s, commit);
  if (!st.ok) {
    error = LayerError(commit ? "Commit failed" : "Rollback failed",
                       db::Trap(st, s.dialect, commit ? db::code::kCommitTrans
                                                      : db::code::kRollbackTrans));
    // A failed commit is followed by a rollback. Its status is not looked at: error and the return
    // value go on reporting the commit.
    if (commit) db::EndTransaction(s, false);
  }
  s.user_transaction = false;
  s.transaction_failed = false;
  return st.ok;
}

// Statements run in order up to the first failure. An empty list begins and commits a transaction
// with nothing in it.
bool SqlConnection::ExecuteInTransaction(const std::vector<std::string>& statements,
                                         std::string& error) {
  if (!Begin(error)) return false;
  int16_t h = handle_;
  // The session can be taken directly here, since Begin has just checked the handle and the
  // thread.
  db::Session& s = db::SessionOf(h);
  for (const std::string& sql : statements) {
    const client::Status st = db::RunSql(s, sql, {});
    if (!st.ok) {
      error = LayerError("Statement failed", db::Trap(st, s.dialect, db::code::kExecuteQuery)) +
              ": " + sql.substr(0, 80);
      // The rollback writes its message to a string of its own, so it cannot replace the error of
      // the statement that failed.
      std::string ignored;
      End(false, ignored);
      return false;
    }
  }
  return End(true, error);
}

// The && chain fixes the order: the password is read only after the options pass their checks, and
// connecting starts only once there is a password.
bool OpenReader(const ConnectionOptions& options, SqlConnection& db, std::string& error) {
  std::string password;
  return CheckConnection(options, false, error) && ReadPassword(options, password, error) &&
         db.Open(options, password, error);
}

// ---- Cells and records ----

std::string TableName(const std::string& prefix, const std::string& base) {
  // An empty prefix with the base "Customer" gives "tblCustomer"; the prefix "abc" gives
  // "abcCustomer".
  return (prefix.empty() ? std::string("tbl") : prefix) + base;
}

// A missing column, a NULL and an empty text all read as "". Code that must tell them apart has to
// look at the row itself.
std::string CellText(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  return v ? **v : std::string();
}

// Text that does not convert to a Long gives Null, just as a NULL does.
Variant CellLong(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto n = Variant(**v).ToLong()) return *n;
  return Null;
}

Variant CellInteger(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto n = Variant(**v).ToInteger()) return *n;
  return Null;
}

Variant CellDouble(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto n = ParseNumber(**v)) return *n;
  return Null;
}

Variant CellDate(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto d = Date::Parse(**v)) return *d;
  return Null;
}

// Unlike the Variant readers this has no Null to return, so text that cannot be parsed also gives
// the default Currency.
Currency CellCurrency(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Currency();
  return Currency::Parse(**v).value_or(Currency());
}

// Columns absent from the row are not reported; their fields just come out as "" or Null. The row
// should therefore come from a SELECT * on the customer table, as FindCustomer runs it.
Z1_CUSTOMER_TYPE CustomerFromRow(const SqlRow& r) {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = CellLong(r, "CustomerKey");
  c.CustomerID = CellText(r, "CustomerID");
  c.CustomerType = CellText(r, "CustomerType");
  c.CompanyKey = CellLong(r, "CompanyKey");
  c.ResellerKey = CellLong(r, "ResellerKey");
  c.LanguageCode = CellText(r, "LanguageCode");
  c.CurrencyCode = CellText(r, "CurrencyCode");
  c.Status = CellText(r, "Status");
  c.ParentCustomerKey = CellLong(r, "ParentCustomerKey");
  c.TotalServiceCount = CellLong(r, "TotalServiceCount");
  c.ActiveServiceCount = CellLong(r, "ActiveServiceCount");
  c.ProcessingScheduleID = CellText(r, "ProcessingScheduleID");
  c.StartDate = CellDate(r, "StartDate");
  c.LastChargeDate = CellDate(r, "LastChargeDate");
  c.NextChargeDate = CellDate(r, "NextChargeDate");
  c.NextChargeRunDate = CellDate(r, "NextChargeRunDate");
  c.NextCollectionRunDate = CellDate(r, "NextCollectionRunDate");
  c.LastCollectionRunDate = CellDate(r, "LastCollectionRunDate");
  c.NextBillRunDate = CellDate(r, "NextBillRunDate");
  c.LastBillRunDate = CellDate(r, "LastBillRunDate");
  c.PeriodEndDay = CellInteger(r, "PeriodEndDay");
  c.DiscountRate = CellDouble(r, "DiscountRate");
  c.DiscountAccountCode = CellText(r, "DiscountAccountCode");
  c.TaxCode = CellText(r, "TaxCode");
  c.LockUserID = CellText(r, "LockUserID");
  c.LockDateTime = CellDate(r, "LockDateTime");
  c.LockCount = CellLong(r, "LockCount");
  c.ModifyCount = CellLong(r, "ModifyCount");
  return c;
}

bool FindCustomer(SqlConnection& db, const std::string& prefix, const std::string& key_or_id,
                  SqlRow& row, std::string& error) {
  // A table name cannot be a ? parameter, so it is joined into the statement; the key or ID is
  // bound.
  const std::string table = TableName(prefix, "Customer");
  std::vector<SqlRow> rows;
  // Nine digits at most keep std::stol in range even where long has 32 bits: 999999999 is below
  // 2147483647. A longer number is looked up only as a CustomerID.
  const bool digits = !key_or_id.empty() && key_or_id.size() <= 9 &&
                      std::all_of(key_or_id.begin(), key_or_id.end(),
                                  [](unsigned char c) { return std::isdigit(c); });
  if (digits) {
    if (!db.QueryWith("SELECT * FROM " + table + " WHERE CustomerKey = ?", rows, error,
                      {NumberParam(std::stol(key_or_id))}))
      return false;
  }
  // Reached with rows empty either because the text is no key or because no customer has that key.
  // For "1042" the customer with key 1042 wins, and one whose CustomerID is "1042" is found only
  // if that key does not exist.
  if (rows.empty() &&
      !db.Query("SELECT * FROM " + table + " WHERE CustomerID = ?", rows, error, {key_or_id}))
    return false;
  if (rows.empty()) {
    error = "No customer with the key or ID '" + key_or_id + "'";
    return false;
  }
  // row is written only on success, and if several rows match the first is taken.
  row = rows.front();
  return true;
}

}  // namespace lyx::cli
