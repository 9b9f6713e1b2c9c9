// The one interface between the database layer and a database client:
// the values, statuses and column descriptions that cross it, and the
// connection and statement objects each client implements (one folder
// per client under database/: odbc/, sqlite/, postgres/). The layer above
// sees nothing of a client beyond this header; a client sees nothing of
// the layer. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lyx::client {

// One diagnostic record of a failed call: the SQLSTATE, the client's own
// error number and its message. Every client fills them the way the ODBC
// drivers do, so that one classification per server serves every client.
struct DiagRecord {
  std::string sqlstate;
  int32_t native = 0;
  std::string message;
};

// The outcome of a call. ok is false on an error; no_data is set when a
// write matched no row, which counts as ok.
struct Status {
  bool ok = true;
  bool no_data = false;
  // The diagnostics of a failure; of a statement run, also the warnings
  // of a success.
  std::vector<DiagRecord> records;

  int32_t Native() const { return records.empty() ? 0 : records.front().native; }
  std::string SqlState() const { return records.empty() ? "" : records.front().sqlstate; }
  // The message of the first record (the client's description of the error).
  std::string Message() const;
  // True when any record has this SQLSTATE.
  bool HasState(std::string_view state) const;
  // True when any record's message contains the text.
  bool Mentions(std::string_view text) const;
};

Status Failure(std::string message);  // a failure without a server record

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

// A bound parameter: the value and the SQL type announced for it (an ODBC
// SQL type code; 0 picks the natural type of the value's kind).
struct Param {
  Value value;
  int16_t sql_type = 0;
};

// SQL type codes the layer names (the values of the ODBC constants, which
// every client uses to describe columns and parameters).
inline constexpr int16_t kSqlChar = 1;
inline constexpr int16_t kSqlNumeric = 2;
inline constexpr int16_t kSqlDecimal = 3;
inline constexpr int16_t kSqlInteger = 4;
inline constexpr int16_t kSqlSmallint = 5;
inline constexpr int16_t kSqlReal = 7;
inline constexpr int16_t kSqlDouble = 8;
inline constexpr int16_t kSqlVarchar = 12;
inline constexpr int16_t kSqlLongVarchar = -1;
inline constexpr int16_t kSqlBinary = -2;
inline constexpr int16_t kSqlLongVarbinary = -4;
inline constexpr int16_t kSqlBigint = -5;
inline constexpr int16_t kSqlBit = -7;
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

// The value of one attribute of a connect string ("" when absent), the key
// matched without regard to case, with the braces of a quoted value
// removed.
std::string ConnectAttribute(std::string_view connect_string, std::string_view key);

// Which client a connection goes through.
enum class Kind { kOdbc, kSqlite, kPostgres };
std::string_view KindName(Kind kind);  // "odbc", "sqlite", "postgres"

// A statement of a connection: prepared once and run many times, or run
// directly from SQL text. A statement's result is read whole before the
// next run.
class Statement {
 public:
  virtual ~Statement() = default;
  virtual Status Prepare(const std::string& sql) = 0;
  // The time limit of the next runs (0: none). A client that cannot keep
  // it says so through Connection::TimesQueries.
  virtual Status SetQueryTimeout(int32_t seconds) = 0;
  // Closes any open result, binds the parameters ("?" placeholders, in
  // order) and runs.
  virtual Status ExecuteDirect(const std::string& sql, const std::vector<Param>& params) = 0;
  virtual Status ExecutePrepared(const std::vector<Param>& params) = 0;
  // Runs the prepared statement once for each parameter list, for writes
  // whose results nothing waits for: inside a transaction a client that
  // can sends them all in one round trip (PostgreSQL's pipeline); the
  // others, and every client outside a transaction, run them one by one.
  // counts gets the rows each run changed. The first failure is the
  // outcome; the runs after it are not applied.
  virtual Status ExecuteBatch(const std::vector<std::vector<Param>>& runs,
                              std::vector<int64_t>& counts);
  // Rows changed by the last UPDATE / INSERT / DELETE.
  virtual Status RowCount(int64_t& count) = 0;
  // The result columns of the last run (none for a statement without one).
  virtual Status DescribeColumns(bool with_base_names, std::vector<ColumnInfo>& columns) = 0;
  // Every remaining row, each column by the kind fetch_kind gives.
  virtual Status FetchAll(const std::vector<ColumnInfo>& columns, FetchKindFn fetch_kind,
                          std::vector<Row>& rows) = 0;
  virtual Status CloseCursor() = 0;
  // Stops the statement running on another thread; callable from any
  // thread while it runs.
  virtual void Cancel() = 0;
};

// An open connection. It ends (and disconnects, when it connected itself)
// when destroyed.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual Kind ClientKind() const = 0;
  // The server's product name ("SQLite", "PostgreSQL", "MariaDB", ...).
  virtual std::string DbmsName() = 0;
  // The object this connection wraps, handed to callers that ask for it:
  // the ODBC connection handle, the sqlite3 handle or the PGconn.
  virtual void* NativeHandle() = 0;
  // Whether Statement::SetQueryTimeout keeps time limits; otherwise the
  // layer cancels statements itself (Statement::Cancel).
  virtual bool TimesQueries() const = 0;

  virtual Status NewStatement(std::unique_ptr<Statement>& out) = 0;
  // Autocommit off: the next statement begins a transaction, and so does
  // the first one after each EndTransaction until autocommit is on again.
  virtual Status SetAutocommit(bool on) = 0;
  virtual Status EndTransaction(bool commit) = 0;
  // The primary-key columns of a table, in key order.
  virtual Status PrimaryKeys(const std::string& table, std::vector<std::string>& columns) = 0;
  // A client option by its ODBC number (a driver's own options); clients
  // other than ODBC accept none.
  virtual Status SetConnectOption(int32_t option, intptr_t value) = 0;
  // Ends the connection; the object stays, closed.
  virtual Status Disconnect() = 0;
};

}  // namespace lyx::client
