// The narrow interface behind which every difference between database
// servers lives: connect-string quoting and options, how values are
// fetched and bound, the SQL of row locks, generated keys and savepoints,
// and the classification of driver errors into layer codes. The rest of
// the layer is one code path for every server. A new server is one more
// Dialect implementation listed in dialect.cpp.
//
// Dialects are stateless singletons; any thread may use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/client.h"

namespace lyx::db {

// Values that travel as text but that a server may want typed.
enum class ParamKind { kText, kDecimal, kDate, kDateTime, kTime };

// One row the layer writes: the quoted table, the quoted columns given (an
// INSERT) or set (an UPDATE), each bound to one "?" in order, the key
// condition of an UPDATE, and the quoted columns wanted back (none: the
// statement returns nothing).
struct RowWrite {
  std::string table;
  std::vector<std::string> columns;
  std::string where;
  std::vector<std::string> returned;
};

struct WriteSql {
  std::string sql;
  bool returns_row = false;  // the statement answers the written row
};

// "a, b, c" of a list of names, each with an optional prefix.
std::string JoinNames(const std::vector<std::string>& names, std::string_view prefix = "");
// "?, ?, ?": n placeholders.
std::string Placeholders(size_t n);
// The statement with " RETURNING <returned>" appended when columns are
// wanted back.
WriteSql WithReturning(WriteSql plain, const RowWrite& w);
// The one statement that reads a row and locks it, failing at once when
// another transaction holds it (PostgreSQL, MariaDB).
std::vector<std::string> SelectForUpdateNowait(const std::string& table,
                                               const std::string& select_list,
                                               const std::string& key_where);

// What the servers share: integers fetched as numbers and everything else
// as the server's text, which is exact (decimals, dates) and binds back
// unchanged; values carried as text announced with their SQL type.
client::Value::Kind ExactFetchKind(int16_t sql_type);
int16_t TypedParamType(ParamKind kind);

class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual std::string_view Name() const = 0;
  // Whether this dialect serves an ODBC driver name (before connecting)
  // or a server reported by SQL_DBMS_NAME (after connecting).
  virtual bool ServesDriver(std::string_view driver) const = 0;
  virtual bool ServesDbms(std::string_view dbms) const = 0;
  // The folder of schema/ that holds this server's table definitions and
  // data files ("sqlite", "postgres", ...).
  virtual std::string_view SchemaFolder() const = 0;

  // --- Connecting ---
  // One value of the connect string, quoted so that it cannot add
  // attributes; a plain value is returned unchanged.
  virtual std::string QuoteConnectValue(std::string_view key, std::string_view value) const;
  // Attributes appended to the connect string when the layer connects.
  virtual std::string ConnectOptions() const { return ""; }
  // Statements run once on every connection the layer opens.
  virtual std::vector<std::string> SessionSetup() const { return {}; }
  // Driver connection options (for example keeping cursors open across
  // commits where a driver needs it); false when one is refused.
  virtual bool ApplyConnectionOptions(client::Connection& /*conn*/) const { return true; }

  // Statements run after a data file was loaded into the tables whose
  // names start with the (lower-case, validated) prefix; for example to
  // move key generators past the keys the file gave explicitly.
  virtual std::vector<std::string> AfterDataFileSql(std::string_view /*prefix*/) const {
    return {};
  }
  // Whether CREATE TABLE joins the open transaction (a rollback removes
  // the table) rather than committing by itself.
  virtual bool TransactionalDdl() const { return true; }
  // Whether the layer gives a statement's time limit to the driver (the
  // query timeout attribute); otherwise it cancels the statement from a
  // watchdog thread of the session, for a driver that ignores the
  // attribute or spends statements of its own on it.
  virtual bool HonoursQueryTimeout() const { return true; }

  // --- Values ---
  // How columns of each SQL type are fetched.
  virtual client::FetchKindFn FetchKinds() const = 0;
  // The SQL type announced for a value carried as text.
  virtual int16_t ParamType(ParamKind kind) const = 0;

  // --- Statements the layer writes ---
  virtual std::string QuoteIdentifier(std::string_view name) const;
  // The table name to hand to the catalog functions.
  virtual std::string CatalogTableName(std::string_view table) const { return std::string(table); }
  // The INSERT or UPDATE of one row. Where the server can, the statement
  // also returns the row's `returned` columns (returns_row); otherwise the
  // row is read back or kept as written.
  virtual WriteSql InsertSql(const RowWrite& w) const;
  virtual WriteSql UpdateSql(const RowWrite& w) const;
  // Without a returned row: whether a row just updated is read again to
  // learn what the database stored, or kept as it was written.
  virtual bool ReadsBackUpdatedRows() const { return true; }
  // Whether a text written to a column of text reads back exactly as
  // written (no conversion to a narrower character set on the way).
  virtual bool StoresTextExactly() const { return true; }
  // Reads back the row just inserted on this connection when the INSERT
  // returned nothing; "" when the INSERT returns it.
  virtual std::string InsertedRowQuery(const std::string& table,
                                       const std::string& select_list) const = 0;
  // Where the INSERT returns nothing: a query (the table name as the
  // server describes it bound to each of its "?") of the columns the database fills itself
  // in a row added without them (a default, a generated key or value),
  // one name per row, and "*" when a trigger may fill any. "" when the
  // dialect cannot tell: every column left out is then read back.
  virtual std::string FilledColumnsQuery() const { return ""; }
  // Statements that lock one row for an exclusive edit, given the table,
  // the select list, the first key column and a WHERE condition on the key
  // (with "?" for the key values). The last statement returns the row; a
  // lock held by someone else fails at once (or after a short wait).
  virtual std::vector<std::string> LockRowSql(const std::string& table,
                                              const std::string& select_list,
                                              const std::string& key_column,
                                              const std::string& key_where) const = 0;
  // Whether the key values are bound for statement i of LockRowSql.
  virtual bool LockStatementTakesKey(size_t i) const = 0;
  // Whether statement i of LockRowSql only takes the transaction's write
  // lock, so that it is left out once the transaction has written.
  virtual bool LockStatementTakesWriteLock(size_t /*i*/) const { return false; }
  // Whether a transaction sees the database as it was at its first read,
  // so that one that has only read must start afresh before a row lock
  // can succeed after another connection's commit.
  virtual bool LockNeedsFreshTransaction() const = 0;
  // Whether a transaction that has written holds the one write lock of the
  // whole database until it ends: rows it reads after that can change
  // only through its own statements.
  virtual bool WriteLocksTheDatabase() const { return false; }
  // Whether a failed statement aborts the open transaction, so that
  // attempts that may fail on purpose need a savepoint around them.
  virtual bool ErrorsAbortTransaction() const = 0;

  // --- Errors ---
  // Whether a statement was refused only because another connection held
  // the database's write lock, so that it may succeed when tried again.
  virtual bool DatabaseBusy(const client::Status& /*error*/) const { return false; }
  // Whether a statement the driver reported as a success with warnings
  // was in fact refused by the server.
  virtual bool RefusedDespiteSuccess(const client::Status& /*warnings*/) const { return false; }
  // The layer code of a driver error, or 0 when the operation's default
  // code applies.
  virtual int16_t Classify(const client::Status& error) const = 0;
};

using client::ConnectAttribute;
// ODBC brace quoting of a value that holds ';', '{' or '}' ("}" doubled).
std::string BraceQuote(std::string_view value);

// The dialect for a driver name or a server name; nullptr when none fits.
const Dialect* DialectForDriver(std::string_view driver);
const Dialect* DialectForDbms(std::string_view dbms);
const Dialect* DialectForSchemaFolder(std::string_view folder);
// The schema folders of every dialect, "a, b or c".
std::string SchemaFolderNames();

}  // namespace lyx::db
