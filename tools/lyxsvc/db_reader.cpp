#include "tools/lyxsvc/db_reader.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>

namespace lyx::cli {
namespace {

std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0};
  SQLCHAR text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
    return "unknown database error";
  std::string out = std::string(reinterpret_cast<char*>(state)) + " " +
                    reinterpret_cast<char*>(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const std::optional<std::string>* Cell(const SqlRow& row, const std::string& column) {
  auto it = row.find(Lower(column));
  if (it == row.end() || !it->second) return nullptr;
  return &it->second;
}

}  // namespace

// ---- SqlConnection ----

SqlConnection::~SqlConnection() { Close(); }

bool SqlConnection::Open(const ConnectionOptions& options, const std::string& password,
                         std::string& error) {
  return Open(ConnectString(options, password), error);
}

bool SqlConnection::Open(const std::string& connect_string, std::string& error) {
  Close();
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  const SQLRETURN rc =
      SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect_string.c_str(), SQL_NTS, nullptr, 0,
                       nullptr, SQL_DRIVER_NOPROMPT);
  if (SQL_SUCCEEDED(rc)) return true;
  error = "Cannot connect to the database: " + Diagnostic(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
  dbc_ = nullptr;
  env_ = nullptr;
  return false;
}

void SqlConnection::Close() {
  if (dbc_) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
  }
  if (env_) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = nullptr;
  }
}

bool SqlConnection::Query(const std::string& sql, std::vector<SqlRow>& rows, std::string& error,
                          const std::vector<std::string>& parameters) {
  rows.clear();
  if (!dbc_) {
    error = "No database connection";
    return false;
  }
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
  auto fail = [&](const char* what) {
    error = std::string(what) + ": " + Diagnostic(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return false;
  };
  std::vector<SQLLEN> lengths(parameters.size());
  SQLRETURN rc;
  if (parameters.empty()) {
    rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  } else {
    rc = SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) return fail("Query failed");
    for (size_t i = 0; i < parameters.size(); ++i) {
      lengths[i] = static_cast<SQLLEN>(parameters[i].size());
      rc = SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                            SQL_VARCHAR, std::max<SQLULEN>(parameters[i].size(), 1), 0,
                            (SQLPOINTER)parameters[i].data(), lengths[i], &lengths[i]);
      if (!SQL_SUCCEEDED(rc)) return fail("Query failed");
    }
    rc = SQLExecute(stmt);
  }
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return fail("Query failed");
  SQLSMALLINT count = 0;
  SQLNumResultCols(stmt, &count);
  std::vector<std::string> labels;
  for (SQLSMALLINT c = 1; c <= count; ++c) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c), name, sizeof name, &length, &type, &size,
                   &digits, &nullable);
    labels.push_back(Lower(reinterpret_cast<char*>(name)));
  }
  while (count > 0) {
    rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return fail("Reading rows failed");
    SqlRow row;
    for (SQLSMALLINT c = 1; c <= count; ++c) {
      std::optional<std::string> value = std::string();
      char buffer[4096];
      for (;;) {
        SQLLEN indicator = 0;
        rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buffer, sizeof buffer,
                        &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return fail("Reading a column failed");
        if (indicator == SQL_NULL_DATA) {
          value.reset();
          break;
        }
        const size_t n = indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer)
                             ? sizeof buffer - 1
                             : static_cast<size_t>(indicator);
        value->append(buffer, n);
        if (rc == SQL_SUCCESS) break;
      }
      row[labels[c - 1]] = std::move(value);
    }
    rows.push_back(std::move(row));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return true;
}

bool SqlConnection::ExecuteInTransaction(const std::vector<std::string>& statements,
                                         std::string& error) {
  if (!dbc_) {
    error = "No database connection";
    return false;
  }
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  bool ok = true;
  for (const std::string& sql : statements) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      error = "Statement failed: " + Diagnostic(SQL_HANDLE_STMT, stmt) + ": " + sql.substr(0, 80);
      ok = false;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (!ok) break;
  }
  if (ok && !SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) {
    error = "Commit failed: " + Diagnostic(SQL_HANDLE_DBC, dbc_);
    ok = false;
  }
  if (!ok) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  return ok;
}

// ---- Cells and records ----

std::string TableName(const std::string& prefix, const std::string& base) {
  return (prefix.empty() ? std::string("tbl") : prefix) + base;
}

std::string CellText(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  return v ? **v : std::string();
}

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

Currency CellCurrency(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Currency();
  return Currency::Parse(**v).value_or(Currency());
}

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
  const std::string table = TableName(prefix, "Customer");
  std::vector<SqlRow> rows;
  const bool digits = !key_or_id.empty() && key_or_id.size() <= 9 &&
                      std::all_of(key_or_id.begin(), key_or_id.end(),
                                  [](unsigned char c) { return std::isdigit(c); });
  if (digits) {
    if (!db.Query("SELECT * FROM " + table + " WHERE CustomerKey = " +
                      std::to_string(std::stol(key_or_id)),
                  rows, error))
      return false;
  }
  if (rows.empty() &&
      !db.Query("SELECT * FROM " + table + " WHERE CustomerID = ?", rows, error, {key_or_id}))
    return false;
  if (rows.empty()) {
    error = "No customer with the key or ID '" + key_or_id + "'";
    return false;
  }
  row = rows.front();
  return true;
}

}  // namespace lyx::cli
