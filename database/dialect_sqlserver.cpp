#include "database/dialect_sqlserver.h"

#include "database/db_error.h"
#include "interface/text_util.h"

namespace lyx::db {
namespace {

// The driver's preserve-cursors option (SQL_COPT_SS_PRESERVE_CURSORS) and
// its value "on": open cursors survive a commit or a rollback.
constexpr int32_t kPreserveCursors = 1204;
constexpr intptr_t kPreserveCursorsOn = 1;

// " OUTPUT INSERTED.a, INSERTED.b" for the columns wanted back, "" for none.
// OUTPUT without INTO is refused on a table with enabled triggers; the
// component's tables have none.
std::string Output(const RowWrite& w) {
  return w.returned.empty() ? "" : " OUTPUT " + JoinNames(w.returned, "INSERTED.");
}

class SqlServer final : public Dialect {
 public:
  std::string_view Name() const override { return "SQL Server"; }
  // "ODBC Driver 17/18 for SQL Server", "SQL Server Native Client 11.0",
  // "SQL Server", and FreeTDS (installed by the package tdsodbc).
  bool ServesDriver(std::string_view driver) const override {
    return ContainsNoCase(driver, "sql server") || ContainsNoCase(driver, "freetds") ||
           ContainsNoCase(driver, "tdsodbc");
  }
  bool ServesDbms(std::string_view dbms) const override {
    return ContainsNoCase(dbms, "sql server");
  }
  std::string_view SchemaFolder() const override { return "sqlserver"; }

  // Both drivers read brace-quoted values, so the base quoting stands.
  bool ApplyConnectionOptions(client::Connection& conn) const override {
    return conn.SetConnectOption(kPreserveCursors, kPreserveCursorsOn).ok;
  }

  // LOCK_TIMEOUT: a row held by another transaction is waited for at most
  // 30 seconds, the longest wait of the layer's own retries, so that an
  // update of a row read without a lock cannot wait without end (the row
  // lock itself asks NOWAIT). XACT_ABORT OFF: a failed statement ends only
  // that statement and the transaction stays open, as the layer expects;
  // set explicitly so that a server or login default cannot change it.
  std::vector<std::string> SessionSetup() const override {
    return {"SET LOCK_TIMEOUT 30000", "SET XACT_ABORT OFF"};
  }

  client::FetchKindFn FetchKinds() const override { return &ExactFetchKind; }
  int16_t ParamType(ParamKind kind) const override { return TypedParamType(kind); }

  std::string QuoteIdentifier(std::string_view name) const override {
    std::string out = "[";
    for (char c : name) {
      if (c == ']') out += ']';
      out += c;
    }
    return out + "]";
  }

  // OUTPUT stands before VALUES (or DEFAULT VALUES) and before WHERE.
  WriteSql InsertSql(const RowWrite& w) const override {
    const std::string head = "INSERT INTO " + w.table;
    if (w.columns.empty()) return {head + Output(w) + " DEFAULT VALUES", !w.returned.empty()};
    return {head + " (" + JoinNames(w.columns) + ")" + Output(w) + " VALUES (" +
                Placeholders(w.columns.size()) + ")",
            !w.returned.empty()};
  }
  WriteSql UpdateSql(const RowWrite& w) const override {
    std::string sets;
    for (const std::string& c : w.columns) sets += (sets.empty() ? "" : ", ") + c + " = ?";
    return {"UPDATE " + w.table + " SET " + sets + Output(w) + " WHERE " + w.where,
            !w.returned.empty()};
  }
  // A VARCHAR column keeps its code page's characters only.
  bool StoresTextExactly() const override { return false; }
  // The INSERT returns the row whenever one is wanted. A read-back by
  // SCOPE_IDENTITY() is no alternative: a prepared INSERT runs in a scope
  // of its own, so a later statement sees NULL, and tables keyed by a code
  // have no identity column to compare with.
  std::string InsertedRowQuery(const std::string&, const std::string&) const override {
    return "";
  }

  // UPDLOCK holds the row until the transaction ends; NOWAIT refuses at once
  // (error 1222) when another transaction holds it.
  std::vector<std::string> LockRowSql(const std::string& table, const std::string& select_list,
                                      const std::string&,
                                      const std::string& key_where) const override {
    return {"SELECT " + select_list + " FROM " + table + " WITH (UPDLOCK, ROWLOCK, NOWAIT) WHERE " +
            key_where};
  }
  bool LockStatementTakesKey(size_t) const override { return true; }
  bool LockNeedsFreshTransaction() const override { return false; }  // READ COMMITTED: latest row
  // With XACT_ABORT OFF a refused lock ends only its statement. (A deadlock
  // victim, 1205, has its transaction rolled back by the server whatever
  // the setting; the layer reports it as a locked record.)
  bool ErrorsAbortTransaction() const override { return false; }

  int16_t Classify(const client::Status& e) const override {
    switch (e.Native()) {
      case 2627: case 2601: return code::kDuplicateKey;   // unique constraint, unique index
      case 1222: case 1205: return code::kRecordLocked;   // lock time-out, deadlock victim
      case 8152: case 2628: return code::kDataTooLong;    // string or binary data truncated
      case 18456: return code::kInvalidLogin;
      case 4060: return code::kDatabaseNotFound;          // cannot open the database
      default: break;
    }
    if (e.HasState("HY008") || e.HasState("HYT00")) return code::kOperationCancelled;
    return 0;
  }
};

}  // namespace

const Dialect& SqlServerDialect() {
  static const SqlServer dialect;
  return dialect;
}

}  // namespace lyx::db
