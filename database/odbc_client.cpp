/*
 * Wraps calls to the ODBC driver manager in free functions that turn return codes into a Status. A
 * caller allocates an environment, then a connection on it, connects, and allocates statements on
 * that connection; they are released in the opposite order. A run closes the old cursor, passes
 * through Bind and then executes. DescribeColumns then gives the column list by which FetchAll
 * reads each row, cell by cell, through ReadColumn. Handles returned through a reference are null
 * unless the allocation succeeded.
 */
#include "database/odbc_client.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace lyx::odbc {
namespace {

// Gathers every diagnostic record of a handle after a call.
void ReadRecords(SQLSMALLINT type, SQLHANDLE handle, Status& st) {
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[8] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[2048] = {0};
    SQLSMALLINT len = 0;
    const SQLRETURN d = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len);
    // A message too long for the buffer comes back as SQL_SUCCESS_WITH_INFO and is kept in its cut
    // form; SQL_NO_DATA after the last record ends the loop.
    if (d != SQL_SUCCESS && d != SQL_SUCCESS_WITH_INFO) break;
    st.records.push_back({reinterpret_cast<char*>(state), static_cast<int32_t>(native),
                          reinterpret_cast<char*>(text)});
  }
}

// Must run before the next call on the same handle, because ODBC replaces a handle's diagnostics
// with each new call.
Status Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  Status st;
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return st;
  if (rc == SQL_NO_DATA) {
    st.no_data = true;
    return st;
  }
  st.ok = false;
  // An invalid or null handle cannot be asked for records, so a fixed one is supplied.
  if (rc == SQL_INVALID_HANDLE || handle == nullptr) {
    st.records.push_back({"HY000", 0, "Invalid database client handle"});
    return st;
  }
  ReadRecords(type, handle, st);
  // Keeps the rule that a failed Status has at least one record, so SqlState() and Message() are
  // not blank merely because the driver gave no details.
  if (st.records.empty()) st.records.push_back({"HY000", 0, "Unknown database client error"});
  return st;
}


Status CheckStmt(SQLRETURN rc, Handle stmt) { return Check(rc, SQL_HANDLE_STMT, stmt); }
Status CheckDbc(SQLRETURN rc, Handle dbc) { return Check(rc, SQL_HANDLE_DBC, dbc); }

// A statement's outcome; the warnings of a success are kept in records
// (ok stays true), since a driver may report a refused statement so.
Status CheckExecute(SQLRETURN rc, Handle stmt) {
  // Only SQL_SUCCESS_WITH_INFO is handled here; for the other codes Check already gives the right
  // outcome.
  if (rc != SQL_SUCCESS_WITH_INFO) return CheckStmt(rc, stmt);
  Status st;
  ReadRecords(SQL_HANDLE_STMT, stmt, st);
  return st;
}

// ODBC declares its input text as non-const. The pointer is good only while the string lives
// unchanged, and callers passing SQL_NTS have the text end at its first zero byte.
SQLCHAR* Chars(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// Buffers of bound parameters; they must live until the statement ran.
struct Bindings {
  std::vector<SQLLEN> indicators;
};

// Binding records addresses, not values: the driver reads params and the indicators when the
// statement executes. Both must therefore stay in place until then, which is why the callers hold
// a local Bindings across the execute call.
Status Bind(Handle stmt, const std::vector<Param>& params, Bindings& b) {
  // Drops the bindings of an earlier run, whose buffers are gone by now; a run with fewer
  // parameters would otherwise leave some of them attached.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Sized once before the loop, since growing the vector later would move indicators whose
  // addresses are already bound.
  b.indicators.assign(params.size(), 0);
  for (size_t n = 0; n < params.size(); ++n) {
    const Value& v = params[n].value;
    SQLSMALLINT ctype = SQL_C_CHAR, sqltype = params[n].sql_type;
    SQLULEN size = 0;
    SQLPOINTER data = nullptr;
    SQLLEN& ind = b.indicators[n];
    switch (v.kind) {
      case Value::kNull:
        // The size is 1 because a column size of 0 can be refused for character types, even though
        // a null carries no data.
        ind = SQL_NULL_DATA, size = 1;
        if (sqltype == 0) sqltype = SQL_VARCHAR;
        break;
      case Value::kInt:
        ctype = SQL_C_SBIGINT, data = const_cast<int64_t*>(&v.i);
        if (sqltype == 0) sqltype = SQL_BIGINT;
        break;
      case Value::kReal:
        ctype = SQL_C_DOUBLE, data = const_cast<double*>(&v.d);
        if (sqltype == 0) sqltype = SQL_DOUBLE;
        break;
      case Value::kText:
        data = const_cast<char*>(v.s.c_str());
        // The explicit length lets a text contain zero bytes. Empty text has indicator 0 with size
        // 1, which keeps it distinct from null.
        ind = static_cast<SQLLEN>(v.s.size());
        size = v.s.empty() ? 1 : v.s.size();
        if (sqltype == 0) sqltype = SQL_VARCHAR;
        break;
    }
    // A timestamp written as yyyy-mm-dd hh:mm:ss has 19 characters, and a date written as
    // yyyy-mm-dd has 10.
    if (sqltype == SQL_TYPE_TIMESTAMP || sqltype == SQL_TYPE_TIME) size = 19;
    if (sqltype == SQL_TYPE_DATE) size = 10;
    if (sqltype == SQL_NUMERIC && v.kind == Value::kText) size = v.s.size() + 1;
    const SQLRETURN rc = SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(n + 1),
                                          SQL_PARAM_INPUT, ctype, sqltype, size,
                                          sqltype == SQL_NUMERIC ? 4 : 0, data, 0, &ind);
    Status st = CheckStmt(rc, stmt);
    if (!st.ok) return st;
  }
  return {};
}

bool IsLongType(SQLSMALLINT t) {
  return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
}

// Reads a text column in pieces, joining the bytes before anything
// decodes them (a multi-byte character may be split between pieces).
Status ReadText(Handle stmt, SQLUSMALLINT col, Value& out) {
  char buf[512];
  SQLLEN ind = 0;
  SQLRETURN rc = SQLGetData(stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
  // SQL_NO_DATA on the first read is treated as a null value and reported as success, not as the
  // no_data outcome that FetchAll's callers might take for the end of the rows.
  if (rc == SQL_NO_DATA || ind == SQL_NULL_DATA) {
    out = Value::Null();
    return CheckStmt(rc == SQL_NO_DATA ? SQL_SUCCESS : rc, stmt);
  }
  if (!SQL_SUCCEEDED(rc)) return CheckStmt(rc, stmt);
  out.kind = Value::kText;
  // A piece is complete unless the driver says more data follows.
  auto complete = [&] { return ind != SQL_NO_TOTAL && ind < static_cast<SQLLEN>(sizeof buf); };
  // The indicator gives the bytes that were left before this call, without the terminator. So 511
  // fits the 512-byte buffer, while 512 means that the piece was cut.
  if (complete()) {
    out.s.assign(buf, static_cast<size_t>(ind));
    return {};
  }
  out.s.assign(buf, sizeof buf - 1);  // a full piece ends with a terminator
  // Each call continues where the last one stopped. A value of 1200 bytes reports 1200, then 689,
  // then 178, and is joined from pieces of 511, 511 and 178 bytes.
  for (;;) {
    rc = SQLGetData(stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) return {};
    if (!SQL_SUCCEEDED(rc)) return CheckStmt(rc, stmt);
    if (complete()) {
      out.s.append(buf, static_cast<size_t>(ind));
      return {};
    }
    out.s.append(buf, sizeof buf - 1);
  }
}

// Reads one cell of the current row. Some drivers allow SQLGetData only in ascending column order,
// which FetchAll's loop keeps to. A kind other than kInt or kReal is read as text.
Status ReadColumn(Handle stmt, SQLUSMALLINT col, Value::Kind kind, Value& out) {
  SQLLEN ind = 0;
  SQLRETURN rc;
  if (kind == Value::kInt) {
    rc = SQLGetData(stmt, col, SQL_C_SBIGINT, &out.i, sizeof out.i, &ind);
  } else if (kind == Value::kReal) {
    rc = SQLGetData(stmt, col, SQL_C_DOUBLE, &out.d, sizeof out.d, &ind);
  } else {
    return ReadText(stmt, col, out);
  }
  if (!SQL_SUCCEEDED(rc)) return CheckStmt(rc, stmt);
  // The indicator, not the number, tells a null from a stored zero.
  out.kind = ind == SQL_NULL_DATA ? Value::kNull : kind;
  return {};
}

// Yields an empty string on failure, so a driver that cannot name the base table or column does
// not make DescribeColumns fail.
std::string ColumnText(Handle stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
  char buf[256] = {0};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt, col, field, buf, sizeof buf, &len, nullptr)))
    return "";
  return buf;
}

}  // namespace

std::string Status::Message() const { return records.empty() ? "" : records.front().message; }

bool Status::HasState(std::string_view state) const {
  for (const DiagRecord& r : records)
    if (r.sqlstate == state) return true;
  return false;
}

// The search is case-sensitive, and an empty text matches as soon as there is one record.
bool Status::Mentions(std::string_view text) const {
  for (const DiagRecord& r : records)
    if (r.message.find(text) != std::string::npos) return true;
  return false;
}

Status Failure(std::string message) {
  Status st;
  st.ok = false;
  st.records.push_back({"HY000", 0, std::move(message)});
  return st;
}

Status AllocEnvironment(Handle& env) {
  env = nullptr;
  SQLHENV h = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
    return Failure("Unable to allocate a database environment");
  // The ODBC version has to be declared before a connection can be allocated on the environment.
  const SQLRETURN rc =
      SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  Status st = Check(rc, SQL_HANDLE_ENV, h);
  if (!st.ok) {
    // The records were copied into st above; freeing the handle first would lose them.
    SQLFreeHandle(SQL_HANDLE_ENV, h);
    return st;
  }
  env = h;
  return st;
}

// A null handle counts as success. The connections of the environment must be freed first, or the
// driver manager refuses the call.
Status FreeEnvironment(Handle env) {
  if (!env) return {};
  return Check(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env);
}

Status AllocConnection(Handle env, Handle& dbc) {
  dbc = nullptr;
  SQLHDBC h = nullptr;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &h);
  // No new handle exists after a failure, so the diagnostics are read from the parent environment.
  if (!SQL_SUCCEEDED(rc)) return Check(rc, SQL_HANDLE_ENV, env);
  dbc = h;
  return {};
}

void FreeConnection(Handle dbc) {
  if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

Status DriverConnect(Handle dbc, const std::string& connect_string, bool read_only) {
  // Set before connecting, so that the driver knows the access mode when it opens the connection.
  if (read_only)
    SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY),
                      0);
  SQLCHAR out[1024];
  SQLSMALLINT out_len = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, Chars(connect_string), SQL_NTS, out,
                                        sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
  std::memset(out, 0, sizeof out);  // the completed string holds the password
  return CheckDbc(rc, dbc);
}

// ODBC refuses to disconnect while a transaction is open, so EndTransaction has to come first when
// autocommit is off.
Status Disconnect(Handle dbc) { return CheckDbc(SQLDisconnect(dbc), dbc); }

Status SetAutocommit(Handle dbc, bool on) {
  // The attribute value travels in the pointer argument itself; it is not the address of a
  // variable.
  const SQLULEN v = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  return CheckDbc(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(v), 0),
                  dbc);
}

Status EndTransaction(Handle dbc, bool commit) {
  return CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK), dbc);
}

// Suits options with integer values only: for a string option the driver would take value as an
// address.
Status SetConnectOption(Handle dbc, int32_t option, intptr_t value) {
  return CheckDbc(SQLSetConnectAttr(dbc, option, reinterpret_cast<SQLPOINTER>(value), 0), dbc);
}

std::string DbmsName(Handle dbc) {
  char name[128] = {0};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &len))) return "";
  return name;
}

Status AllocStatement(Handle dbc, Handle& stmt) {
  stmt = nullptr;
  SQLHSTMT h = nullptr;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
  if (!SQL_SUCCEEDED(rc)) return CheckDbc(rc, dbc);
  stmt = h;
  return {};
}

void FreeStatement(Handle stmt) {
  if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

Status SetQueryTimeout(Handle stmt, int32_t seconds) {
  // Zero means no time limit in ODBC, so a negative number such as -5 also turns the limit off.
  const SQLULEN v = seconds < 0 ? 0 : static_cast<SQLULEN>(seconds);
  const SQLRETURN rc =
      SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(v), 0);
  // A driver that cannot time queries answers "option value changed" or
  // "not supported"; neither stops the query from running.
  if (rc == SQL_ERROR) return {};
  return CheckStmt(rc, stmt);
}

Status Prepare(Handle stmt, const std::string& sql) {
  // Preparing while a cursor is open is a sequence error; closing when none is open does nothing.
  SQLFreeStmt(stmt, SQL_CLOSE);
  return CheckStmt(SQLPrepare(stmt, Chars(sql), SQL_NTS), stmt);
}

Status ExecuteDirect(Handle stmt, const std::string& sql, const std::vector<Param>& params) {
  SQLFreeStmt(stmt, SQL_CLOSE);
  Bindings b;
  Status st = Bind(stmt, params, b);
  if (!st.ok) return st;
  return CheckExecute(SQLExecDirect(stmt, Chars(sql), SQL_NTS), stmt);
}

Status ExecutePrepared(Handle stmt, const std::vector<Param>& params) {
  // Closes only the cursor. The prepared statement stays, so it can be run again with new
  // parameters.
  SQLFreeStmt(stmt, SQL_CLOSE);
  Bindings b;
  Status st = Bind(stmt, params, b);
  if (!st.ok) return st;
  return CheckExecute(SQLExecute(stmt), stmt);
}

Status RowCount(Handle stmt, int64_t& count) {
  SQLLEN n = 0;
  Status st = CheckStmt(SQLRowCount(stmt, &n), stmt);
  // The count is 0 after a failure; a driver that does not know the number may report -1 with
  // success.
  count = st.ok ? static_cast<int64_t>(n) : 0;
  return st;
}

Status DescribeColumns(Handle stmt, bool with_base_names, std::vector<ColumnInfo>& columns) {
  columns.clear();
  SQLSMALLINT n = 0;
  Status st = CheckStmt(SQLNumResultCols(stmt, &n), stmt);
  if (!st.ok) return st;
  // A statement without a result has n equal to 0, which leaves the list empty and the outcome ok.
  columns.resize(static_cast<size_t>(n));
  for (SQLSMALLINT c = 1; c <= n; ++c) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    st = CheckStmt(SQLDescribeCol(stmt, c, name, sizeof name, &name_len, &type, &size, &digits,
                                  &nullable),
                   stmt);
    if (!st.ok) return st;
    // ODBC numbers columns from 1 and the vector from 0, so column 1 goes to entry 0.
    ColumnInfo& col = columns[static_cast<size_t>(c - 1)];
    col.label = reinterpret_cast<char*>(name);
    col.sql_type = type;
    col.long_data = IsLongType(type);
    if (with_base_names) {
      col.base_table = ColumnText(stmt, static_cast<SQLUSMALLINT>(c), SQL_DESC_BASE_TABLE_NAME);
      col.base_column = ColumnText(stmt, static_cast<SQLUSMALLINT>(c), SQL_DESC_BASE_COLUMN_NAME);
    }
  }
  return {};
}

// The columns must describe the statement's current result, since entry c is read as column c + 1.
// Rows are appended without clearing the vector, and those read before a failure stay in it.
Status FetchAll(Handle stmt, const std::vector<ColumnInfo>& columns, FetchKindFn fetch_kind,
                std::vector<Row>& rows) {
  std::vector<Value::Kind> kinds;
  for (const ColumnInfo& c : columns) kinds.push_back(fetch_kind(c.sql_type));
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return CheckStmt(rc, stmt);
    Row row(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
      Status st = ReadColumn(stmt, static_cast<SQLUSMALLINT>(c + 1), kinds[c], row[c]);
      if (!st.ok) return st;
    }
    rows.push_back(std::move(row));
  }
  return {};
}

Status CloseCursor(Handle stmt) { return CheckStmt(SQLFreeStmt(stmt, SQL_CLOSE), stmt); }

Status PrimaryKeys(Handle dbc, const std::string& table, std::vector<std::string>& columns) {
  columns.clear();
  Handle stmt = nullptr;
  Status st = AllocStatement(dbc, stmt);
  if (!st.ok) return st;
  // The null catalog and schema leave the search unrestricted by either.
  st = CheckStmt(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, Chars(table), SQL_NTS), stmt);
  std::vector<std::pair<int64_t, std::string>> keys;
  while (st.ok) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      // Leaves the loop instead of returning, so that the statement is freed on this path too.
      st = CheckStmt(rc, stmt);
      break;
    }
    char name[256] = {0};
    SQLLEN ind = 0;
    SQLBIGINT seq = 0;
    // In the result of SQLPrimaryKeys, column 4 is the column name and column 5 its position in
    // the key.
    SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(stmt, 5, SQL_C_SBIGINT, &seq, sizeof seq, &ind);
    keys.emplace_back(seq, name);
  }
  FreeStatement(stmt);
  // Sorting by position makes the order independent of the driver: (2, "line"), (1, "order")
  // becomes order, line.
  std::sort(keys.begin(), keys.end());
  for (auto& k : keys) columns.push_back(std::move(k.second));
  return st;
}

}  // namespace lyx::odbc
