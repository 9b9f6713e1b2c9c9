#include "database/dialect_sqlite.h"

#include <cctype>
#include <cstdio>

#include "database/db_error.h"
#include "interface/text_util.h"

namespace lyx::db {
namespace {

// The driver's own wait for a lock held by another connection, in
// milliseconds (it waits up to about twice as long). Short: the exclusive
// edit that takes the write lock waits longer, up to its query's time
// limit, by trying again (see TakeWriteLock in db_keyset.cpp).
constexpr int kBusyTimeoutMs = 200;

// The driver takes DATABASE= up to the next ';' and knows no quoting; an
// odd file name is passed as a file: URI with %-escapes instead.
std::string DatabaseValue(std::string_view path) {
  if (path.find_first_of(";{}%?#") == std::string_view::npos) return std::string(path);
  std::string out = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

client::Value::Kind FetchKind(int16_t sql_type) {
  switch (sql_type) {
    case 4: case 5: case -6: case -5: case -7:  // INTEGER SMALLINT TINYINT BIGINT BIT
      return client::Value::kInt;
    case 6: case 7: case 8:  // FLOAT REAL DOUBLE (also NUMERIC declarations)
      return client::Value::kReal;
    default:
      return client::Value::kText;
  }
}

class Sqlite final : public Dialect {
 public:
  std::string_view Name() const override { return "SQLite"; }
  bool ServesDriver(std::string_view driver) const override {
    return ContainsNoCase(driver, "sqlite");
  }
  bool ServesDbms(std::string_view dbms) const override { return ContainsNoCase(dbms, "sqlite"); }
  std::string_view SchemaFolder() const override { return "sqlite"; }

  std::string QuoteConnectValue(std::string_view key, std::string_view value) const override {
    if (ContainsNoCase(key, "database")) return DatabaseValue(value);
    // The driver does not read the other values; what could end them
    // early is dropped so that they cannot add attributes either.
    std::string out;
    for (char c : value)
      if (c != ';' && c != '{' && c != '}') out += c;
    return out;
  }
  std::string ConnectOptions() const override {
    return "JournalMode=WAL;FKSupport=1;Timeout=" + std::to_string(kBusyTimeoutMs) + ";";
  }

  client::FetchKindFn FetchKinds() const override { return &FetchKind; }
  int16_t ParamType(ParamKind) const override { return client::kSqlVarchar; }

  // The schema has no update triggers and every column takes the value
  // bound as it is (compared by its affinity), so a row updated is kept as
  // written: a second statement to read it back would learn nothing.
  bool ReadsBackUpdatedRows() const override { return false; }
  std::string InsertedRowQuery(const std::string& table,
                               const std::string& select_list) const override {
    return "SELECT " + select_list + " FROM " + table + " WHERE rowid = last_insert_rowid()";
  }
  std::string FilledColumnsQuery() const override {
    return "SELECT name FROM pragma_table_xinfo(?) WHERE dflt_value IS NOT NULL OR pk > 0 "
           "OR hidden IN (2, 3) UNION ALL SELECT '*' FROM sqlite_master "
           "WHERE type = 'trigger' AND tbl_name = ? COLLATE NOCASE";
  }
  std::vector<std::string> LockRowSql(const std::string& table, const std::string& select_list,
                                      const std::string& key_column,
                                      const std::string& key_where) const override {
    // A write that changes nothing takes the database write lock, which
    // the transaction then holds until it ends.
    return {"UPDATE " + table + " SET " + key_column + " = " + key_column + " WHERE 1 = 0",
            "SELECT " + select_list + " FROM " + table + " WHERE " + key_where};
  }
  bool LockStatementTakesKey(size_t i) const override { return i == 1; }
  bool LockStatementTakesWriteLock(size_t i) const override { return i == 0; }
  bool LockNeedsFreshTransaction() const override { return true; }  // WAL snapshots
  bool WriteLocksTheDatabase() const override { return true; }
  bool ErrorsAbortTransaction() const override { return false; }

  // SQLITE_BUSY, also in its extended forms (a snapshot gone stale while
  // waiting, and the like).
  bool DatabaseBusy(const client::Status& error) const override {
    return (error.Native() & 0xff) == 5;
  }

  int16_t Classify(const client::Status& error) const override {
    if (DatabaseBusy(error)) return code::kDatabaseLocked;  // another connection writes
    switch (error.Native() & 0xff) {  // the primary code of an extended one
      case 19:  // constraint
        if (error.Mentions("UNIQUE") || error.Mentions("PRIMARY KEY")) return code::kDuplicateKey;
        return 0;
      case 6: return code::kTableLocked;    // locked within this connection
      case 14: return code::kDatabaseNotFound;  // cannot open the file
      default: return 0;
    }
  }
};

}  // namespace

const Dialect& SqliteDialect() {
  static const Sqlite dialect;
  return dialect;
}

}  // namespace lyx::db
