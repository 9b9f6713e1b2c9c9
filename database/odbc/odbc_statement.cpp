/*
 * Runs SQL on one ODBC statement handle and reads its results into Row and Value objects. An
 * execution closes the previous cursor, binds the parameters and runs the statement;
 * DescribeColumns then lists the result's columns, and FetchAll uses that list to choose how each
 * column is read. ExecutePrepared needs an earlier Prepare on the same object, while ExecuteDirect
 * takes its own SQL. PrimaryKeys stands apart: it asks the driver's catalogue through a
 * short-lived statement of its own.
 */
#include "database/odbc/odbc_statement.h"

#include <sqlext.h>

#include <algorithm>

#include "database/odbc/odbc_error.h"

namespace lyx::odbc {

using client::ColumnInfo;
using client::FetchKindFn;
using client::Param;
using client::Row;
using client::Status;
using client::Value;

namespace {

SQLCHAR* Chars(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// Buffers of bound parameters; they must live until the statement ran.
struct Bindings {
  std::vector<SQLLEN> indicators;
};

// Binding stores addresses, not values: the driver reads params and b when the statement executes,
// so both must stay alive and unmoved until then. A sql_type of 0 means the type is chosen from
// the kind of value.
Status Bind(SQLHSTMT stmt, const std::vector<Param>& params, Bindings& b) {
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Sized in full before the first bind, since growing the vector later would move indicators
  // whose addresses the driver already holds.
  b.indicators.assign(params.size(), 0);
  for (size_t n = 0; n < params.size(); ++n) {
    const Value& v = params[n].value;
    SQLSMALLINT ctype = SQL_C_CHAR, sqltype = params[n].sql_type;
    SQLULEN size = 0;
    SQLPOINTER data = nullptr;
    SQLLEN& ind = b.indicators[n];
    switch (v.kind) {
      case Value::kNull:
        // A null has no length to give, and a column size of 0 can be refused as an invalid
        // precision, hence 1.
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
        // The explicit byte length spares the driver a search for a terminator, so text with a
        // zero byte inside goes whole. Empty text has length 0 but size 1, for the same reason as
        // a null.
        ind = static_cast<SQLLEN>(v.s.size());
        size = v.s.empty() ? 1 : v.s.size();
        if (sqltype == 0) sqltype = SQL_VARCHAR;
        break;
    }
    // Sizes here count characters: yyyy-mm-dd hh:mm:ss has 19 and yyyy-mm-dd has 10.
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
Status ReadText(SQLHSTMT stmt, SQLUSMALLINT col, Value& out) {
  char buf[512];
  SQLLEN ind = 0;
  SQLRETURN rc = SQLGetData(stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
  // A null is known by its indicator, not by the return code. SQL_NO_DATA on the first read is
  // passed on as success, so that the caller does not take it for the end of the rows.
  if (rc == SQL_NO_DATA || ind == SQL_NULL_DATA) {
    out = Value::Null();
    return CheckStmt(rc == SQL_NO_DATA ? SQL_SUCCESS : rc, stmt);
  }
  if (!SQL_SUCCEEDED(rc)) return CheckStmt(rc, stmt);
  out.kind = Value::kText;
  // A piece is complete unless the driver says more data follows.
  auto complete = [&] { return ind != SQL_NO_TOTAL && ind < static_cast<SQLLEN>(sizeof buf); };
  if (complete()) {
    out.s.assign(buf, static_cast<size_t>(ind));
    return {};
  }
  out.s.assign(buf, sizeof buf - 1);  // a full piece ends with a terminator
  // The indicator gives the bytes that were left before each call. For a value of 1200 bytes it
  // reads 1200, 689 and 178: the first two pieces yield 511 bytes each and the last 178, which
  // makes 1200 again.
  for (;;) {
    rc = SQLGetData(stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
    // Reached when the pieces so far already held the whole value, which can happen if the driver
    // gave no total.
    if (rc == SQL_NO_DATA) return {};
    if (!SQL_SUCCEEDED(rc)) return CheckStmt(rc, stmt);
    if (complete()) {
      out.s.append(buf, static_cast<size_t>(ind));
      return {};
    }
    out.s.append(buf, sizeof buf - 1);
  }
}

Status ReadColumn(SQLHSTMT stmt, SQLUSMALLINT col, Value::Kind kind, Value& out) {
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
  // The kind is set after the read because a null leaves the number unwritten; only the indicator
  // tells it from a real 0.
  out.kind = ind == SQL_NULL_DATA ? Value::kNull : kind;
  return {};
}

std::string ColumnText(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
  char buf[256] = {0};
  SQLSMALLINT len = 0;
  // A driver that does not know the field yields an empty name, so DescribeColumns goes on without
  // it.
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt, col, field, buf, sizeof buf, &len, nullptr)))
    return "";
  return buf;
}

}  // namespace

OdbcStatement::~OdbcStatement() {
  if (handle_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

// ODBC lets another thread call this while the statement is executing; the interrupted call then
// returns its own error, which reaches whoever ran it.
void OdbcStatement::Cancel() { SQLCancel(handle_); }

Status OdbcStatement::SetQueryTimeout(int32_t seconds) {
  SQLHSTMT stmt = handle_;
  // 0 means no time limit, and negative values are mapped to it.
  const SQLULEN v = seconds < 0 ? 0 : static_cast<SQLULEN>(seconds);
  const SQLRETURN rc =
      SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(v), 0);
  // A driver that cannot time queries answers "option value changed" or
  // "not supported"; neither stops the query from running.
  if (rc == SQL_ERROR) return {};
  return CheckStmt(rc, stmt);
}

Status OdbcStatement::Prepare(const std::string& sql) {
  SQLHSTMT stmt = handle_;
  // Closing succeeds even with no cursor open. Without it, a result left from the last run would
  // make the driver refuse the new statement with an invalid cursor state.
  SQLFreeStmt(stmt, SQL_CLOSE);
  return CheckStmt(SQLPrepare(stmt, Chars(sql), SQL_NTS), stmt);
}

Status OdbcStatement::ExecuteDirect(const std::string& sql, const std::vector<Param>& params) {
  SQLHSTMT stmt = handle_;
  SQLFreeStmt(stmt, SQL_CLOSE);
  Bindings b;
  Status st = Bind(stmt, params, b);
  if (!st.ok) return st;
  // An UPDATE or DELETE that matches no row may return SQL_NO_DATA, which comes back as ok with
  // no_data set, not as a failure.
  return CheckExecute(SQLExecDirect(stmt, Chars(sql), SQL_NTS), stmt);
}

Status OdbcStatement::ExecutePrepared(const std::vector<Param>& params) {
  SQLHSTMT stmt = handle_;
  SQLFreeStmt(stmt, SQL_CLOSE);
  Bindings b;
  Status st = Bind(stmt, params, b);
  if (!st.ok) return st;
  // The prepared plan survives the close and the parameter reset above, so one Prepare serves many
  // executions with fresh values.
  return CheckExecute(SQLExecute(stmt), stmt);
}

Status OdbcStatement::RowCount(int64_t& count) {
  SQLHSTMT stmt = handle_;
  SQLLEN n = 0;
  Status st = CheckStmt(SQLRowCount(stmt, &n), stmt);
  count = st.ok ? static_cast<int64_t>(n) : 0;
  return st;
}

Status OdbcStatement::DescribeColumns(bool with_base_names, std::vector<ColumnInfo>& columns) {
  SQLHSTMT stmt = handle_;
  columns.clear();
  SQLSMALLINT n = 0;
  Status st = CheckStmt(SQLNumResultCols(stmt, &n), stmt);
  if (!st.ok) return st;
  // A statement without a result set reports 0 columns, which leaves the list empty and the status
  // ok.
  columns.resize(static_cast<size_t>(n));
  for (SQLSMALLINT c = 1; c <= n; ++c) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    st = CheckStmt(SQLDescribeCol(stmt, c, name, sizeof name, &name_len, &type, &size, &digits,
                                  &nullable),
                   stmt);
    if (!st.ok) return st;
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

Status OdbcStatement::FetchAll(const std::vector<ColumnInfo>& columns, FetchKindFn fetch_kind,
                std::vector<Row>& rows) {
  SQLHSTMT stmt = handle_;
  std::vector<Value::Kind> kinds;
  // The kinds are worked out once per result, not once per row.
  for (const ColumnInfo& c : columns) kinds.push_back(fetch_kind(c.sql_type));
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return CheckStmt(rc, stmt);
    Row row(columns.size());
    // Columns are read from left to right, since many drivers allow SQLGetData only in ascending
    // order.
    for (size_t c = 0; c < columns.size(); ++c) {
      Status st = ReadColumn(stmt, static_cast<SQLUSMALLINT>(c + 1), kinds[c], row[c]);
      if (!st.ok) return st;
    }
    // Rows are appended and the vector is not cleared first; after an error, the rows read before
    // it remain.
    rows.push_back(std::move(row));
  }
  return {};
}

Status OdbcStatement::CloseCursor() { return CheckStmt(SQLFreeStmt(handle_, SQL_CLOSE), handle_); }

Status PrimaryKeys(SQLHDBC dbc, const std::string& table, std::vector<std::string>& columns) {
  columns.clear();
  SQLHSTMT stmt = nullptr;
  Status st = CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), dbc);
  if (!st.ok) return st;
  // Catalogue and schema are left null, so the table name alone selects the key.
  st = CheckStmt(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, Chars(table), SQL_NTS), stmt);
  std::vector<std::pair<int64_t, std::string>> keys;
  while (st.ok) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      st = CheckStmt(rc, stmt);
      break;
    }
    char name[256] = {0};
    SQLLEN ind = 0;
    SQLBIGINT seq = 0;
    // In the result of SQLPrimaryKeys, column 4 is the key column's name and column 5 its position
    // within the key, counted from 1.
    SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(stmt, 5, SQL_C_SBIGINT, &seq, sizeof seq, &ind);
    keys.emplace_back(seq, name);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  // Pairs sort by position first, so (2, b) and (1, a) come out as a, b: the order in the key, not
  // in the table.
  std::sort(keys.begin(), keys.end());
  for (auto& k : keys) columns.push_back(std::move(k.second));
  return st;
}

}  // namespace lyx::odbc
