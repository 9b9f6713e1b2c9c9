#include "database/dialect_postgres.h"

#include "database/db_error.h"
#include "interface/text_util.h"

namespace lyx::db {
namespace {

class Postgres final : public Dialect {
 public:
  std::string_view Name() const override { return "PostgreSQL"; }
  bool ServesDriver(std::string_view driver) const override {
    return ContainsNoCase(driver, "postgres") || ContainsNoCase(driver, "psqlodbc");
  }
  bool ServesDbms(std::string_view dbms) const override {
    return ContainsNoCase(dbms, "postgres");
  }
  std::string_view SchemaFolder() const override { return "postgres"; }

  // Protocol 7.4-0: the driver leaves errors inside a transaction to the
  // layer (no savepoint around every statement; the layer sets its own
  // around attempts that may fail on purpose). Prepared statements on the
  // server, results read whole, no driver logs (they would hold the
  // connect string).
  std::string ConnectOptions() const override {
    return "Protocol=7.4-0;UseServerSidePrepare=1;UseDeclareFetch=0;CommLog=0;Debug=0;";
  }

  // A row held by another transaction is waited for at most 30 seconds,
  // the longest wait of the layer's own retries, so that an update of a row
  // read without a lock (an optimistic edit) cannot wait without end.
  std::vector<std::string> SessionSetup() const override {
    return {"SET lock_timeout = '30s'"};
  }

  // Each identity sequence of the prefixed tables moves past the largest
  // key (never back). Names come from the catalogue, folded to lower case.
  std::vector<std::string> AfterDataFileSql(std::string_view prefix) const override {
    const std::string p(prefix);
    return {"DO $$ DECLARE r record; seq text; BEGIN "
            "FOR r IN SELECT table_name, column_name FROM information_schema.columns "
            "WHERE table_schema = current_schema() AND is_identity = 'YES' "
            "AND left(table_name, " + std::to_string(p.size()) + ") = '" + p + "' LOOP "
            "seq := pg_get_serial_sequence(quote_ident(r.table_name), r.column_name); "
            "EXECUTE format('SELECT setval(%L, m) FROM (SELECT MAX(%I) AS m FROM %I) s "
            "WHERE m > COALESCE(pg_sequence_last_value(%L), 0)', "
            "seq, r.column_name, r.table_name, seq); "
            "END LOOP; END $$"};
  }

  // The driver keeps a query timeout by a SET statement_timeout before
  // and after the statement: two more round trips for every statement
  // with a time limit. The layer's watchdog costs none.
  bool HonoursQueryTimeout() const override { return false; }

  client::FetchKindFn FetchKinds() const override { return &ExactFetchKind; }
  // Plain text goes untyped, so that the server takes the type of the
  // column it meets (citext comparisons included).
  int16_t ParamType(ParamKind kind) const override { return TypedParamType(kind); }

  // INSERT and UPDATE answer the written row.
  WriteSql InsertSql(const RowWrite& w) const override {
    return WithReturning(Dialect::InsertSql(w), w);
  }
  WriteSql UpdateSql(const RowWrite& w) const override {
    return WithReturning(Dialect::UpdateSql(w), w);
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
  bool ErrorsAbortTransaction() const override { return true; }

  int16_t Classify(const client::Status& e) const override {
    if (e.HasState("23505")) return code::kDuplicateKey;
    if (e.HasState("55P03") || e.HasState("40P01")) return code::kRecordLocked;
    if (e.HasState("57014")) return code::kOperationCancelled;
    if (e.HasState("22001")) return code::kDataTooLong;
    if (e.HasState("28P01") || e.HasState("28000")) return code::kInvalidLogin;
    if (e.HasState("3D000")) return code::kDatabaseNotFound;
    if (e.HasState("08001") || e.HasState("08004")) {
      if (e.Mentions("authentication failed") || e.Mentions("no password"))
        return code::kInvalidLogin;
      if (e.Mentions("does not exist") && e.Mentions("database")) return code::kDatabaseNotFound;
    }
    return 0;
  }
};

}  // namespace

const Dialect& PostgresDialect() {
  static const Postgres dialect;
  return dialect;
}

}  // namespace lyx::db
