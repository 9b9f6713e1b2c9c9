#include "database/dialect_mariadb.h"

#include <cctype>

#include "database/db_error.h"
#include "interface/text_util.h"

namespace lyx::db {
namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A host name as the driver takes it. The driver throws away a quoted
// SERVER value that holds ';' or '=' and connects to localhost instead, so
// what no host name holds is dropped: the name then fails to resolve.
std::string HostValue(std::string_view host) {
  std::string out;
  for (char c : host)
    if (c != ';' && c != '=' && c != '{' && c != '}') out += c;
  return out;
}

// The server setting of the component's one SERVER value: "host",
// "host:port", or the path of the server's unix socket. Only a port of
// digits or a path becomes an attribute of its own.
std::string ServerValue(std::string_view server) {
  if (!server.empty() && server.front() == '/')
    return "localhost;SOCKET=" + BraceQuote(server);
  const size_t colon = server.rfind(':');
  if (colon != std::string_view::npos && server.find(':') == colon &&
      AllDigits(server.substr(colon + 1)))
    return HostValue(server.substr(0, colon)) + ";PORT=" + std::string(server.substr(colon + 1));
  return HostValue(server);
}

class MariaDb final : public Dialect {
 public:
  std::string_view Name() const override { return "MariaDB"; }
  bool ServesDriver(std::string_view driver) const override {
    return ContainsNoCase(driver, "mariadb") || ContainsNoCase(driver, "maodbc");
  }
  bool ServesDbms(std::string_view dbms) const override { return ContainsNoCase(dbms, "mariadb"); }
  std::string_view SchemaFolder() const override { return "mariadb"; }

  std::string QuoteConnectValue(std::string_view key, std::string_view value) const override {
    if (EqualNoCase(key, "SERVER")) return ServerValue(value);
    return BraceQuote(value);
  }
  // OPTION=2: an UPDATE reports the rows it matched, not only those whose
  // values changed (the layer takes 0 rows as "changed by another user").
  // Text travels as UTF-8 (utf8mb4).
  std::string ConnectOptions() const override { return "OPTION=2;CHARSET=utf8mb4;"; }

  // Standard quoting of names and literals ("" names, '' quotes, no
  // backslash escapes, || concatenates); READ COMMITTED as the other
  // servers, so that a read inside a transaction sees other users' commits;
  // a row held by another transaction is waited for at most 30 seconds.
  std::vector<std::string> SessionSetup() const override {
    return {"SET SESSION sql_mode = 'ANSI_QUOTES,PIPES_AS_CONCAT,NO_BACKSLASH_ESCAPES,"
            "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION,ERROR_FOR_DIVISION_BY_ZERO'",
            "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED",
            "SET SESSION innodb_lock_wait_timeout = 30"};
  }

  bool TransactionalDdl() const override { return false; }
  // The driver accepts SQL_ATTR_QUERY_TIMEOUT and ignores it.
  bool HonoursQueryTimeout() const override { return false; }

  client::FetchKindFn FetchKinds() const override { return &ExactFetchKind; }
  int16_t ParamType(ParamKind kind) const override { return TypedParamType(kind); }

  // INSERT ... RETURNING answers the row; an UPDATE cannot and is read back.
  WriteSql InsertSql(const RowWrite& w) const override {
    if (!w.columns.empty()) return WithReturning(Dialect::InsertSql(w), w);
    return WithReturning({"INSERT INTO " + w.table + " () VALUES ()", false}, w);
  }
  std::string InsertedRowQuery(const std::string&, const std::string&) const override {
    return "";
  }
  std::vector<std::string> LockRowSql(const std::string& table, const std::string& select_list,
                                      const std::string&,
                                      const std::string& key_where) const override {
    return SelectForUpdateNowait(table, select_list, key_where);
  }
  bool LockStatementTakesKey(size_t) const override { return true; }
  bool LockNeedsFreshTransaction() const override { return false; }  // FOR UPDATE sees the latest
  // A failed statement (a lock refused included) is undone alone; only a
  // deadlock rolls the whole transaction back.
  bool ErrorsAbortTransaction() const override { return false; }

  // The server refuses a value it would have to cut (strict mode), but the
  // error's SQLSTATE is of the warning class, and the driver answers
  // SQL_SUCCESS_WITH_INFO for a statement that wrote nothing.
  bool RefusedDespiteSuccess(const client::Status& warnings) const override {
    for (const client::DiagRecord& r : warnings.records)
      if (r.native == 1265) return true;
    return false;
  }

  int16_t Classify(const client::Status& e) const override {
    switch (e.Native()) {
      case 1062: case 1586: return code::kDuplicateKey;
      case 1205: case 1213: case 3572: return code::kRecordLocked;  // NOWAIT, timeout, deadlock
      case 1317: case 3024: return code::kOperationCancelled;       // query interrupted
      case 1406: return code::kDataTooLong;
      case 1045: case 1698: return code::kInvalidLogin;
      case 1049: return code::kDatabaseNotFound;
      default: return 0;
    }
  }
};

}  // namespace

const Dialect& MariaDbDialect() {
  static const MariaDb dialect;
  return dialect;
}

}  // namespace lyx::db
