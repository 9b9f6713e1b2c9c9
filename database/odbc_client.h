// The database client: the only unit that calls the ODBC driver manager.
// Every call is checked; a failure comes back as a Status holding all
// diagnostic records of the handle. Handles are plain pointers so that
// headers of the layer need not include the ODBC headers. Nothing here
// throws and nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lyx::odbc {

using Handle = void*;  // SQLHENV, SQLHDBC or SQLHSTMT

// One diagnostic record of a failed call.
struct DiagRecord {
  std::string sqlstate;
  int32_t native = 0;
  std::string message;
};

// The outcome of a checked call. ok is false on SQL_ERROR (and on an
// invalid handle); no_data is set for SQL_NO_DATA, which counts as ok.
struct Status {
  bool ok = true;
  bool no_data = false;
  // The diagnostics of a failure; of a statement run, also the warnings
  // of a success.
  std::vector<DiagRecord> records;

  int32_t Native() const { return records.empty() ? 0 : records.front().native; }
  std::string SqlState() const { return records.empty() ? "" : records.front().sqlstate; }
  // The message of the first record (the driver's description of the error).
  std::string Message() const;
  // True when any record has this SQLSTATE.
  bool HasState(std::string_view state) const;
  // True when any record's message contains the text.
  bool Mentions(std::string_view text) const;
};

Status Failure(std::string message);  // a failure without a driver record

// A column or parameter value as the layer stores it.
struct Value {
  enum Kind : uint8_t { kNull, kInt, kReal, kText };
  Kind kind = kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;

  static Value Null() { return {}; }
  static Value Int(int64_t v) { Value x; x.kind = kInt; x.i = v; return x; }
  static Value Real(double v) { Value x; x.kind = kReal; x.d = v; return x; }
  static Value Text(std::string v) { Value x; x.kind = kText; x.s = std::move(v); return x; }
  bool IsNull() const { return kind == kNull; }
  bool operator==(const Value& o) const {
    return kind == o.kind && i == o.i && (d == o.d || kind != kReal) && s == o.s;
  }
};

// A bound parameter: the value and the SQL type announced to the driver
// (an SQL_... type code; 0 picks the natural type of the value's kind).
struct Param {
  Value value;
  int16_t sql_type = 0;
};

// SQL type codes the layer names (the values of the ODBC constants).
inline constexpr int16_t kSqlVarchar = 12;
inline constexpr int16_t kSqlNumeric = 2;
inline constexpr int16_t kSqlBigint = -5;
inline constexpr int16_t kSqlDouble = 8;
inline constexpr int16_t kSqlTypeDate = 91;
inline constexpr int16_t kSqlTypeTime = 92;
inline constexpr int16_t kSqlTypeTimestamp = 93;

// A result column. base_table / base_column are filled only on request.
struct ColumnInfo {
  std::string label;
  std::string base_table;
  std::string base_column;
  int16_t sql_type = 0;
  bool long_data = false;  // a long text or binary column
};

using Row = std::vector<Value>;

// How a column of a given SQL type is fetched.
using FetchKindFn = Value::Kind (*)(int16_t sql_type);

// Environments and connections.
Status AllocEnvironment(Handle& env);
Status FreeEnvironment(Handle env);
Status AllocConnection(Handle env, Handle& dbc);
void FreeConnection(Handle dbc);
Status DriverConnect(Handle dbc, const std::string& connect_string, bool read_only);
Status Disconnect(Handle dbc);
Status SetAutocommit(Handle dbc, bool on);
Status EndTransaction(Handle dbc, bool commit);
Status SetConnectOption(Handle dbc, int32_t option, intptr_t value);
std::string DbmsName(Handle dbc);

// Statements.
Status AllocStatement(Handle dbc, Handle& stmt);
void FreeStatement(Handle stmt);
Status SetQueryTimeout(Handle stmt, int32_t seconds);
Status Prepare(Handle stmt, const std::string& sql);
// Closes any open cursor, binds the parameters (1-based, in order) and runs.
Status ExecuteDirect(Handle stmt, const std::string& sql, const std::vector<Param>& params);
Status ExecutePrepared(Handle stmt, const std::vector<Param>& params);
// Rows changed by the last UPDATE / INSERT / DELETE.
Status RowCount(Handle stmt, int64_t& count);
// Describes the result columns (none for a statement without a result).
Status DescribeColumns(Handle stmt, bool with_base_names, std::vector<ColumnInfo>& columns);
// Fetches every remaining row, each column by the kind fetch_kind gives.
Status FetchAll(Handle stmt, const std::vector<ColumnInfo>& columns, FetchKindFn fetch_kind,
                std::vector<Row>& rows);
Status CloseCursor(Handle stmt);
// The primary-key columns of a table, in key order.
Status PrimaryKeys(Handle dbc, const std::string& table, std::vector<std::string>& columns);

}  // namespace lyx::odbc
