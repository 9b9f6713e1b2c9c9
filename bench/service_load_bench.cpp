// Loading a customer's services: LoadAllServices of a customer with 2,000
// services (200 of them ordered, with three answers each, and package
// trees of a parent with four children) against a plain ODBC fetch of the
// same rows with the same statements in the same run (time ratio), and the
// growth from a customer with 200 services to the one with 2,000. Runs on
// SQLite, and on PostgreSQL when LYX_PG_SERVER names a server.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "interface/main.h"

namespace {

using lyx::bench::Odbc;
using lyx::bench::Seconds;
using lyx::bench::Target;

// Runs one query (with one optional integer parameter) and reads every
// value of every row as text; the rows, as text, in `rows`.
size_t FetchRows(SQLHSTMT st, const std::string& sql, const int* key,
                 std::vector<std::vector<std::string>>& rows) {
  // The driver keeps the addresses of value and indicator and reads them inside SQLExecDirect, so
  // both must stay alive until then. For a fixed-length C type the indicator matters only when it
  // says null; zero means there is a value.
  SQLLEN indicator = 0;
  SQLINTEGER value = key ? *key : 0;
  if (key)
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &indicator);
  rows.clear();
  // A failed statement counts as zero rows, the same answer as an empty result.
  if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) return 0;
  SQLSMALLINT cols = 0;
  SQLNumResultCols(st, &cols);
  char buf[1024];
  while (SQL_SUCCEEDED(SQLFetch(st))) {
    std::vector<std::string>& row = rows.emplace_back(static_cast<size_t>(cols));
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      SQLLEN len = 0;
      SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &len);
      // A null arrives with a negative length and leaves the string as it was created, so null and
      // empty text look alike in rows.
      if (len > 0) row[c - 1].assign(buf, static_cast<size_t>(len));
    }
  }
  // The caller uses the handle again for its next query. A cursor left open would make that
  // execution fail, and the parameter binding would point at value, which ends with this call.
  SQLCloseCursor(st);
  SQLFreeStmt(st, SQL_RESET_PARAMS);
  return rows.size();
}

// The text stops inside an open parenthesis: PlainFetch appends the customer's number, the closing
// parenthesis and the ORDER BY. Column order matters too, since PlainFetch takes ServiceKey from
// index 0 and Status from index 10.
const char* kHeaderSql =
    "SELECT ServiceKey, ServiceID, OriginalServiceKey, ServiceType, ServicePeriod, OfferCode, "
    "PromotionID, PurchaseOrderKey, ParentServiceKey, AccountFlag, Status, StartDate, EndDate, "
    "CancelDate, NextChargeDate, NextChargeDay, Login, Name FROM tblService WHERE "
    "(CustomerKey = ";

// What LoadAllServices reads, fetched plainly: the header rows, then the
// full row and the answers of every ordered service. Answers the rows.
size_t PlainFetch(Odbc& con, int customer) {
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, con.dbc, &st);
  // Each detail query overwrites rows and only the counts are added up; the values have been
  // copied out as text by then, which is part of the cost being measured.
  std::vector<std::vector<std::string>> headers, rows;
  size_t n =
      FetchRows(st, kHeaderSql + std::to_string(customer) + ") ORDER BY ServiceID, ServiceKey",
                nullptr, headers);
  // Every ordered service costs two more queries. The large customer takes 1 + 2 * 200 = 401
  // statements for 2,000 + 200 + 3 * 200 = 2,800 rows, the small one 41 statements for 280 rows.
  for (const auto& h : headers) {
    if (h[10] != "R") continue;
    const int key = std::atoi(h[0].c_str());
    n += FetchRows(st, "SELECT * FROM tblService WHERE ServiceKey = ?", &key, rows);
    n += FetchRows(st,
                   "SELECT ServiceInfoResponseKey, ServiceInfoCode, ResponseDate, Response "
                   "FROM tblServiceInfoResponse WHERE ServiceKey = ?",
                   &key, rows);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return n;
}

// The catalogue that the generated services refer to. DIAL has three mapped questions, the same
// three codes ServiceRows answers, and BUNDLE points at package PKG, whose items are the MAIL, WEB
// and DIAL types its children use. The item groups get fixed keys 1 and 2 so that the package
// items can name them.
std::vector<std::string> CatalogueRows() {
  return {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('1M', 1, 'M'), ('1W', 1, 'W')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('G', 1, 'All')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('G', 1, 'DIAL')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID) VALUES "
      "('DIAL', 1, ''), ('WEB', 0, ''), ('MAIL', 0, ''), ('BUNDLE', 0, 'PKG')",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES "
      "('USER', 1), ('MODEM', 0), ('SPEED', 0)",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES "
      "('DIAL', 1, 'USER'), ('DIAL', 2, 'MODEM'), ('DIAL', 3, 'SPEED')",
      "INSERT INTO tblPackage (PackageID) VALUES ('PKG')",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence, MinQuantity) "
      "VALUES (1, 'PKG', 1, 1), (2, 'PKG', 2, 0)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, MinQuantity) "
      "VALUES (1, 1, 'MAIL', 1), (2, 1, 'WEB', 0), (2, 2, 'DIAL', 0)",
      "INSERT INTO tblEventClass (EventClass, Status) VALUES ('SVCOPEN', 'A'), ('SVCMOD', 'A'), "
      "('SVCCLOSE', 'A'), ('SVCSUSP', 'A'), ('SVCUNSUSP', 'A')",
  };
}

// One service row: every tenth is ordered ("R"), every fiftieth a BUNDLE
// whose next four rows are its children.
std::string ServiceValues(int key, int customer, int i, int& parent) {
  // The third child is DIAL for a reason: rows with i % 10 == 3 are the ordered ones, and i % 50
  // == 3 is both ordered and a child. The other ordered rows (13, 23, 33, 43) keep the default
  // DIAL, so every ordered service has a type with questions to answer.
  const char* types[] = {"MAIL", "WEB", "DIAL", "MAIL"};
  std::string type = "DIAL", parent_key = "NULL";
  if (i % 50 == 0) {
    type = "BUNDLE";
    // parent belongs to the caller and carries the bundle's key over to the next four calls, so
    // rows must be generated in rising i. With first key 1, i = 50 gives bundle 51, and keys 52 to
    // 55 name it as their parent.
    parent = key;
  } else if (i % 50 <= 4) {
    type = types[i % 50 - 1];
    parent_key = std::to_string(parent);
  }
  const std::string status = i % 10 == 3 ? "R" : "A";
  char id[16];
  // The factor shares no divisor with 100000, so IDs don't repeat below 100,000 rows: i = 1 gives
  // S07919, i = 2 gives S15838 and i = 13 gives S02947. Sorting by ServiceID therefore has real
  // work to do.
  std::snprintf(id, sizeof id, "S%05d", (i * 7919) % 100000);  // not in key order
  // The values are positional and must follow the column list in ServiceRows exactly; a column
  // added there needs its value here at the same place.
  return "(" + std::to_string(key) + ", " + std::to_string(customer) + ", '" + id + "', " +
         std::to_string(key) + ", '" + type + "', '1M', 'OFFER', 'PROMO', NULL, " + parent_key +
         ", 1, '" + status +
         "', '2020-01-15', NULL, NULL, '2020-12-14', 14, '2020-12-14', "
         "'2020-11-14', 'login" +
         std::to_string(key) +
         "', 'A service name', 'secret', "
         "'Notes about the service and its history', 'bench', '2020-01-15 10:00:00', 0, 0)";
}

// Builds the INSERT statements for one customer with keys from first_key to first_key + count - 1:
// the service batches first, then one statement with all answers. count must be at least 4, since
// the first answers come with i = 3 and the last statement needs some.
std::vector<std::string> ServiceRows(int customer, int count, int first_key) {
  std::vector<std::string> out;
  std::string sql, answers;
  int parent = 0;
  for (int i = 0; i < count; ++i) {
    const int key = first_key + i;
    // A new statement starts every 500 rows, so 2,000 services make four. As 500 is a multiple of
    // 50, a bundle and its children always share a statement, with the bundle's row in front.
    if (i % 500 == 0) {
      if (!sql.empty()) out.push_back(sql);
      sql =
          "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
          "ServiceType, ServicePeriod, OfferCode, PromotionID, PurchaseOrderKey, "
          "ParentServiceKey, AccountFlag, Status, StartDate, EndDate, CancelDate, "
          "NextChargeDate, NextChargeDay, NextChargeRunDate, LastChargeDate, Login, Name, "
          "Password, Notes, CreateUserID, CreateDateTime, FreeOpenFlag, FreeCloseFlag) VALUES ";
    } else {
      sql += ", ";
    }
    sql += ServiceValues(key, customer, i, parent);
    if (i % 10 == 3)
      for (const char* code : {"USER", "MODEM", "SPEED"})
        answers += std::string(answers.empty() ? "" : ", ") + "(" + std::to_string(key) + ", '" +
                   code + "', '2020-01-15', 'answer " + code + "')";
  }
  // The loop pushes a batch only when the next one begins, so the last is still pending here.
  out.push_back(sql);
  out.push_back(
      "INSERT INTO tblServiceInfoResponse (ServiceKey, ServiceInfoCode, ResponseDate, "
      "Response) VALUES " +
      answers);
  return out;
}

constexpr int kSmall = 1, kLarge = 2;  // customers with 200 and 2,000 services

// Creates and fills the database, stopping at the first statement that fails. The connection is
// local and is gone before anything is timed.
bool Prepare(const Target& t, std::string& database) {
  if (!lyx::bench::CreateBenchDatabase(t, "services", database)) return false;
  Odbc con(t.Connect(database));
  if (!con.ok) return false;
  std::vector<std::string> sql = CatalogueRows();
  for (auto& s : ServiceRows(kSmall, 200, 1)) sql.push_back(std::move(s));
  // Keys 10001 to 12000 stay clear of the small customer's 1 to 200.
  for (auto& s : ServiceRows(kLarge, 2000, 10001)) sql.push_back(std::move(s));
  for (const std::string& s : sql)
    if (!con.Exec(s)) return false;
  // Gives the query planner statistics on the rows just loaded, for both sides of the comparison.
  // The result is not checked, because the data is complete without it.
  con.Exec(t.backend == "sqlite" ? "ANALYZE" : "VACUUM ANALYZE");
  return true;
}


// One LoadAllServices; its time in seconds, or a negative value on failure.
double TimeLoad(lyx::Main& component, int customer_key, long expected) {
  lyx::ServiceArray services;
  lyx::Z1_CUSTOMER_TYPE customer;
  customer.CustomerKey = int32_t{customer_key};
  customer.PeriodEndDay = lyx::Null;
  // Only the call lies between the two clock readings; filling in the customer and checking the
  // result stay outside.
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = component.LoadAllServices(services, customer);
  const double s = Seconds(t0);
  benchmark::DoNotOptimize(services);
  // The upper bound has to equal the number of services inserted for this customer, so an
  // incomplete load can't pass for a fast one.
  if (!ok || services.UBound() != expected) {
    std::fprintf(stderr, "LoadAllServices: %s\n", component.Message().c_str());
    return -1;
  }
  return s;
}

// Sums in seconds over all complete rounds; RunServiceLoad divides them by runs.
struct Totals {
  double load_small = 0, load_large = 0, plain_small = 0, plain_large = 0;
  int runs = 0;
};

// The timed loop, on a thread of its own so that the component starts
// with a fresh state.
void Measure(benchmark::State& state, const Target& t, const std::string& database,
             const std::string& ini, Totals& totals) {
  lyx::Main component;
  if (!component.Initialize(t.user, t.password, t.server, t.driver, database, "", ini, "bench")) {
    std::fprintf(stderr, "%s\n", component.Message().c_str());
    state.SkipWithError("Initialize failed");
    return;
  }
  Odbc plain(t.Connect(database));
  for (auto _ : state) {
    const double small = TimeLoad(component, kSmall, 200);
    const double large = TimeLoad(component, kLarge, 2000);
    // The library allows leaving its loop early once SkipWithError has been called. Nothing of
    // this round has been added to the totals yet.
    if (small < 0 || large < 0) {
      state.SkipWithError("LoadAllServices failed");
      break;
    }
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainFetch(plain, kSmall));
    const double plain_small = Seconds(t1);
    t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainFetch(plain, kLarge));
    totals.plain_large += Seconds(t1);
    totals.plain_small += plain_small;
    totals.load_small += small;
    totals.load_large += large;
    ++totals.runs;
  }
}

void RunServiceLoad(benchmark::State& state, const Target& t) {
  std::string database;
  if (!Prepare(t, database)) {
    state.SkipWithError("cannot prepare the benchmark database");
    // With the error set, this loop's body runs zero times.
    for (auto _ : state) {
    }
    return;
  }
  const std::string ini = lyx::bench::WriteBenchIni("services");
  Totals totals;
  // Joining at once makes the captured references and the unlocked use of state and totals sound:
  // this thread only waits meanwhile.
  std::thread([&] { Measure(state, t, database, ini, totals); }).join();
  if (totals.runs > 0) {
    const double n = totals.runs;
    state.counters["load_200_ms"] = totals.load_small / n * 1000;
    state.counters["load_2000_ms"] = totals.load_large / n * 1000;
    state.counters["plain_2000_ms"] = totals.plain_large / n * 1000;
    state.counters["ratio_to_plain"] = totals.load_large / totals.plain_large;
    state.counters["ratio_to_plain_200"] = totals.load_small / totals.plain_small;
    // The large customer has ten times the services, so 10 means linear growth; 20 ms against 300
    // ms would give 15.
    state.counters["growth_200_to_2000"] = totals.load_large / totals.load_small;
  }
  // component and plain were locals of Measure and are already destroyed, which matters because
  // PostgreSQL refuses to drop a database that still has connections.
  std::filesystem::remove(ini);
  lyx::bench::DropBenchDatabase(t, database);
}

void BM_ServiceLoadSqlite(benchmark::State& state) {
  RunServiceLoad(state, lyx::bench::SqliteTarget());
}
// Wall time is used because the work happens on a second thread, whose CPU time the default clock
// leaves out. The time per iteration covers component and plain fetches together; the counters
// separate them.
BENCHMARK(BM_ServiceLoadSqlite)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServiceLoadPostgres(benchmark::State& state) {
  const auto target = lyx::bench::PostgresTarget();
  if (!target) {
    state.SkipWithError("LYX_PG_SERVER not set");
    for (auto _ : state) {
    }
    return;
  }
  RunServiceLoad(state, *target);
}
BENCHMARK(BM_ServiceLoadPostgres)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
