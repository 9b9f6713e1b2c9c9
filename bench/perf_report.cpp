// lyx_perf: the performance report. In one process, on SQLite (a file in
// WAL mode) and on PostgreSQL (the local socket of LYX_PG_SERVER), each
// main operation of the component runs on a generated dataset, and in the
// same rounds its floor: the statements the operation needs, written by
// hand, prepared once and run in one transaction where the operation has
// one, through the native client (sqlite3 / libpq) and through plain ODBC.
// Prints the times, the ratios, the statements per operation and, for the
// server, the round-trip model (statements x round trip + commit); then the
// 10x growth (--scale10) and the thread scaling on the server (--threads).
//
//   lyx_perf [--backend=sqlite|postgres] [--only=init,load,save,close,suspend,charge,post]
//            [--rounds=N] [--scale10] [--threads] [--no-threads]
//
// The floors never share rows with the component: each reads and writes a
// twin customer with the same services, so that neither sees the other's
// changes. Benchmarks only; nothing here is asserted.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/perf_sql.h"
#include "database/fault_hook.h"
#include "interface/main.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

// Marks a component call for the profile: under
// valgrind --tool=callgrind --collect-atstart=no only these calls are
// counted (outside valgrind a no-op).
// LYX_PERF_PROFILE=odbc-floor profiles the plain ODBC floors instead.
bool ProfileFloor() {
  // The variable is read once, on the first call, and the answer holds for the whole process, so a
  // Profiled object finds the same setting whenever it is built.
  static const bool floor = [] {
    const char* v = std::getenv("LYX_PERF_PROFILE");
    return v && std::string(v) == "odbc-floor";
  }();
  return floor;
}

// Switches collection on for its lifetime if its kind of work is the one being profiled: component
// calls by default, the floors marked with true under odbc-floor. The macro toggles, so two active
// objects must not overlap; the inner one would switch collection off.
struct Profiled {
  explicit Profiled(bool floor = false) : on_(floor == ProfileFloor()) {
    if (on_) CALLGRIND_TOGGLE_COLLECT;
  }
  ~Profiled() {
    if (on_) CALLGRIND_TOGGLE_COLLECT;
  }
  bool on_;
  // A copy would toggle once more in its destructor and leave collection in the wrong state, so
  // copying is ruled out.
  Profiled(const Profiled&) = delete;
  Profiled& operator=(const Profiled&) = delete;
};

using namespace lyx::bench;
using Clock = std::chrono::steady_clock;

// ---- options ----

struct Options {
  std::set<std::string> backends = {"sqlite", "postgres"};
  std::set<std::string> only;  // empty: every operation
  int rounds = 0;              // 0: each operation's own default
  bool scale10 = false;
  bool threads = true;
  // With --only=load,save, Wants("load") is true and Wants("init") is false; without --only the
  // set is empty and the answer is true for any name.
  bool Wants(const std::string& op) const { return only.empty() || only.count(op); }
};
// Filled by main before the first measurement. After that main changes just the threads flag,
// around the run at scale 10.
Options g_options;

// Elapsed milliseconds with their fraction, on the steady clock, so that a change of the system
// time cannot distort a round.
double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The values of the rounds, first to last, as text.
std::string Trend(const std::vector<double>& v) {
  std::string out;
  // The cast cuts off the fraction, which loses nothing for the statement counts passed in: {47,
  // 49} becomes "47 49".
  for (double x : v) out += (out.empty() ? "" : " ") + std::to_string(static_cast<long>(x));
  return out;
}

// Works on a copy, because sorting in place would destroy the round order that Trend prints. {4,
// 1, 3, 2} gives 2.5. Without samples the result is NAN, which the report shows as a dash.
double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- what a measurement gives ----

struct Row {
  std::string backend, op;
  int scale = 1;
  // NAN stands for "not measured". It carries through the ratios in Report and comes out of Num as
  // a dash, so an operation without a floor needs no special case there.
  double op_ms = NAN, native_ms = NAN, odbc_ms = NAN;
  double statements = NAN;  // per operation, counted by the layer
  // Counted on the native client's run of the floor; the ODBC run executes the same list of
  // statements.
  double floor_statements = NAN;
  double target = NAN;  // the ratio the operation must stay within
  std::string note;
};
// Filled in the order of measurement, which is also the order of the report. The rows are added
// after the component's thread has been joined, so no lock is needed.
std::vector<Row> g_rows;

// Average milliseconds of one small SELECT through each client, and of a commit, which is timed
// through ODBC alone. Report builds its model from the two ODBC figures.
struct RoundTrip {
  double native_ms = NAN, odbc_ms = NAN, commit_ms = NAN;
};
std::map<std::string, RoundTrip> g_round_trips;  // by backend

struct ThreadRow {
  int threads;
  double per_s;
};
std::vector<ThreadRow> g_thread_rows;
// Finished text lines about statement counts, printed unchanged at the end of the report.
std::vector<std::string> g_probes;

// ---- the databases ----

struct Db {
  Target target;
  std::string database;  // file or name
  // The driver options for the ODBC floors. Load and Reset connect without them, through
  // target.Connect alone. For PostgreSQL they ask for server-side prepared statements and switch
  // off cursor fetching and the driver's logs, which would add to the floor's time.
  std::string OdbcConnect() const {
    if (target.backend == "sqlite")
      return target.Connect(database) + ";JournalMode=WAL;FKSupport=1;Timeout=200";
    return target.Connect(database) +
           ";Protocol=7.4-0;UseServerSidePrepare=1;UseDeclareFetch=0;CommLog=0;Debug=0";
  }
  // Opens a new connection with each call and hands its ownership to the caller. Measurements that
  // keep it across rounds reuse its prepared statements; MeasureInitialize opens one per round
  // because connecting is part of what it times.
  std::unique_ptr<PlainSql> Native() const {
    if (target.backend == "sqlite") return std::make_unique<NativeSqlite>(database);
    return std::make_unique<NativePostgres>(target.server, database, target.user, target.password);
  }
  std::unique_ptr<PlainOdbc> Odbc() const {
    return std::make_unique<PlainOdbc>(OdbcConnect(), target.backend != "sqlite");
  }
  bool postgres() const { return target.backend == "postgres"; }
};

bool Load(const Db& db, const std::vector<std::string>& sql) {
  lyx::bench::Odbc con(db.target.Connect(db.database));
  if (!con.ok) return false;
  // All inserts share one transaction, so the load pays for a single commit. The first statement
  // that fails ends the load with false.
  SQLSetConnectAttr(con.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  for (const std::string& s : sql)
    if (!con.Exec(s)) {
      // A statement can hold 500 rows, so just its first 200 characters are printed.
      std::fprintf(stderr, "load failed: %.200s\n", s.c_str());
      return false;
    }
  SQLEndTran(SQL_HANDLE_DBC, con.dbc, SQL_COMMIT);
  // Autocommit must be back on before the VACUUM below, which PostgreSQL refuses inside a
  // transaction block.
  SQLSetConnectAttr(con.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  // The highest explicit service key comes from thread customer 24 and is 2,400,200. After setval
  // the next generated key is 10,000,001, so the copies made by a suspend cannot collide with
  // loaded rows.
  if (db.postgres()) {
    // Explicit keys were given: the identities go on after them.
    for (const char* t : {"tblService", "tblCustomer"})
      con.Exec(std::string("SELECT setval(pg_get_serial_sequence('") + t + "', '" +
               (std::string(t) == "tblService" ? "servicekey" : "customerkey") +
               "'), 10000000)");
    con.Exec("VACUUM ANALYZE");
  } else {
    // Gives SQLite's planner statistics on the loaded tables, as VACUUM ANALYZE does on the
    // server, so that both plan with the real sizes in view.
    con.Exec("ANALYZE");
  }
  return true;
}

// Runs body on a new thread and waits for it, so body may use the caller's locals by reference.
// The new thread matters because the database layer keeps its state per thread.
template <class Body>
void OnThread(Body body) {
  std::thread(body).join();
}

// Runs body on a fresh thread with a started component.
template <class Body>
bool WithComponent(const Db& db, const std::string& ini, Body body) {
  // Stays false if Initialize fails, and body is then not run. Otherwise it takes the result of
  // body, and Terminate follows on the same thread even when body gave up early.
  bool ok = false;
  OnThread([&] {
    lyx::Main component;
    if (!component.Initialize(db.target.user, db.target.password, db.target.server,
                              ComponentDriver(db.target), db.database, "", ini, "bench")) {
      std::fprintf(stderr, "Initialize: %s\n", component.Message().c_str());
      return;
    }
    ok = body(component);
    component.Terminate();
  });
  return ok;
}

// ---- Initialize: the catalogue ----

bool FloorFetchCaches(PlainSql& sql) {
  bool ok = true;
  // Run stands before ok in the condition, so a failed query does not keep the later ones from
  // running.
  for (const char* q : kCacheQueries) ok = sql.Run(q) && ok;
  return ok;
}

// Times a complete start of the component on a new catalogue database. Each round starts a
// component on a new thread, then opens a new native and a new ODBC connection and reads the
// cached tables through each, so that all three pay for their connection.
void MeasureInitialize(const Target& t, int scale) {
  Db db{t, ""};
  if (!CreateBenchDatabase(t, "perf_init" + std::to_string(scale), db.database) ||
      !Load(db, StartupCatalogueRows(scale))) {
    std::fprintf(stderr, "cannot prepare the catalogue\n");
    return;
  }
  const std::string ini = WriteBenchIni("perf_init");
  const int rounds = g_options.rounds ? g_options.rounds : 5;
  std::vector<double> op, native, odbc, statements;
  for (int r = 0; r < rounds; ++r) {
    OnThread([&] {
      lyx::Main component;
      const auto t0 = Clock::now();
      // Declared outside the block so that the Profiled object ends right after the call while the
      // result stays available for the check.
      bool started;
      {
        Profiled p;
        started = component.Initialize(t.user, t.password, t.server, ComponentDriver(t),
                                       db.database, "",
                                       ini, "bench");
      }
      if (!started) {
        std::fprintf(stderr, "Initialize: %s\n", component.Message().c_str());
        return;
      }
      op.push_back(Ms(t0));
      // No earlier reading is subtracted here, unlike in the other measurements. This relies on
      // the count starting at zero on a new thread.
      statements.push_back(static_cast<double>(lyx::db::StatementsRun()));
      component.Terminate();
    });
    // The block closes the connection before the time is taken, so the floor includes the
    // disconnect. The component's time is taken before Terminate and leaves its shutdown out.
    auto t0 = Clock::now();
    {
      auto n = db.Native();
      FloorFetchCaches(*n);
    }
    native.push_back(Ms(t0));
    t0 = Clock::now();
    {
      auto o = db.Odbc();
      FloorFetchCaches(*o);
    }
    odbc.push_back(Ms(t0));
  }
  // The "(x10)" in the name must stay in this form: Report cuts it off to find the row of the same
  // operation at scale 1. The floor's statement count is the number of cache queries, and the
  // target is 1.5 times the native time.
  Row row{t.backend, scale > 1 ? "Initialize(x10)" : "Initialize", scale, Median(op), Median(native), Median(odbc),
          Median(statements), static_cast<double>(std::size(kCacheQueries)), 1.5,
          std::to_string(1000 * scale) + " types, " + std::to_string(100 * scale) +
              "k offer codes; floor: connect + fetch of the cached tables"};
  g_rows.push_back(row);
  std::filesystem::remove(ini);
  DropBenchDatabase(t, db.database);
}

// ---- the services dataset: load, save, lifecycle, threads ----

std::vector<std::string> ServiceCatalogue() {
  // CustomerRows uses the codes defined here: four service types, the period '1M', the promotion
  // 'STD' and the answer 'SITE'. A service type added there also needs its rows here, among them
  // the promotion map and the rate.
  return {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType) VALUES ('1M', 1, 'M', 0)",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence) VALUES ('G', 1)",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) VALUES "
      "('G', 1, 'WEB'), ('G', 2, 'MAIL'), ('G', 3, 'DIAL'), ('G', 4, 'BUNDLE')",
      // Work orders for every change, to anyone.
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID, OpenAssignmentType, "
      "ModifyAssignmentType, CloseAssignmentType) VALUES ('WEB', 0, '', 'A', 'A', 'A'), "
      "('MAIL', 0, '', 'A', 'A', 'A'), ('DIAL', 0, '', 'A', 'A', 'A'), "
      "('BUNDLE', 0, 'PKG', 'A', 'A', 'A')",
      MonthlyScheduleRow(),
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES ('SITE', 0)",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES "
      "('WEB', 1, 'SITE'), ('MAIL', 1, 'SITE'), ('DIAL', 1, 'SITE'), ('BUNDLE', 1, 'SITE')",
      "INSERT INTO tblPackage (PackageID) VALUES ('PKG')",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence, MinQuantity) "
      "VALUES (1, 'PKG', 1, 0)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, MinQuantity) "
      "VALUES (1, 1, 'MAIL', 0), (1, 2, 'WEB', 0), (1, 3, 'DIAL', 0)",
      EventClassRows(),
      "INSERT INTO tblPromotion (PromotionID, Description) VALUES ('STD', 'Standard')",
      "INSERT INTO tblPromotionServiceTypeMap (PromotionID, ServiceType, ServicePeriod) VALUES "
      "('STD', 'WEB', '1M'), ('STD', 'MAIL', '1M'), ('STD', 'DIAL', '1M'), ('STD', 'BUNDLE', '1M')",
      "INSERT INTO tblCurrency (CurrencyCode, DecimalPlaces) VALUES ('USD', 2)",
      "INSERT INTO tblAccount (AccountCode, Description, AccountType, Status) VALUES "
      "('4200', 'Revenue', 'R', 'A')",
      "INSERT INTO tblRate (ServiceType, ServicePeriod, PromotionID, AccountCode, Description, "
      "Amount, OpeningAmount, OpeningDescription) VALUES "
      "('WEB', '1M', NULL, '4200', 'Monthly', '14.95', '25', 'Setup'), "
      "('MAIL', '1M', NULL, '4200', 'Monthly', '4.95', '0', 'Setup'), "
      "('DIAL', '1M', NULL, '4200', 'Monthly', '19.95', '10', 'Setup'), "
      "('BUNDLE', '1M', NULL, '4200', 'Monthly', '29.95', '0', 'Setup')",
  };
}

enum class Shape {
  kLoad,  // every tenth ordered, every fiftieth a package of a parent and four children
  kSave,  // all active web services
  kTrees  // packages of a parent and four children, all active
};

// The customer row and its services, with one answer each. Service keys
// start at customer * 100,000 + 1.
std::vector<std::string> CustomerRows(int customer, int count, Shape shape) {
  std::vector<std::string> out;
  out.push_back(
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Status, TotalServiceCount, "
      "ActiveServiceCount, StartDate, ProcessingScheduleID, LockCount, ModifyCount) VALUES (" +
      std::to_string(customer) + ", 'C" + std::to_string(customer) + "', 'A', " +
      std::to_string(count) + ", " + std::to_string(count) + ", '2020-01-01', 'MONTHLY', 0, 0)");
  const char* children[] = {"MAIL", "WEB", "DIAL", "MAIL"};
  // The length of the repeating pattern. With 5, a parent and its four children fill it
  // completely; with 50, places 0 to 4 form the package and the other 45 are single DIAL services.
  const int period = shape == Shape::kTrees ? 5 : 50;
  std::string sql, answers;
  // Key of the latest package parent. The pattern starts with the parent, so it is set before the
  // first child needs it.
  int parent = 0;
  for (int i = 0; i < count; ++i) {
    // Customer 5 with i = 7 gets key 500008. Each customer has a block of 100,000 keys, so count
    // must stay below that; the largest in use is 20,000 at scale 10. The floors compute keys by
    // the same rule.
    const int key = customer * 100000 + 1 + i;
    std::string type = "WEB", parent_key = "NULL", status = "A";
    if (shape != Shape::kSave) {
      // For a customer of packages, i = 7 is place 2: it becomes children[1], a WEB service, under
      // the parent created at i = 5.
      if (i % period == 0) {
        type = "BUNDLE";
        parent = key;
      } else if (i % period <= 4) {
        type = children[i % period - 1];
        parent_key = std::to_string(parent);
      } else {
        type = "DIAL";
      }
      // Places 3, 13, 23 and so on are ordered: 20 of 200 services, which is the count / 10 that
      // MeasureLoad puts in its note. i = 3 is also a child of the first package.
      if (shape == Shape::kLoad && i % 10 == 3) status = "R";
    }
    // The number 7919 shares no factor with 10,000,000, so the scattered IDs stay distinct. i = 1
    // gives S0007919 and i = 2000 gives S5838000, which sorts after many later keys. With "S",
    // seven digits and the terminator, 9 of the 16 bytes are used.
    char id[16];
    // Load: service IDs not in key order; otherwise in key order, so that
    // a package's children follow their parent in the client's array.
    std::snprintf(id, sizeof id, "S%07d", shape == Shape::kLoad ? (i * 7919) % 10000000 : i);
    // A new INSERT begins after every 500 rows, and the full one is put out at that moment. The
    // last one has no successor and is put out after the loop.
    if (i % 500 == 0) {
      if (!sql.empty()) out.push_back(sql);
      sql = "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
            "ServiceType, ServicePeriod, OfferCode, PromotionID, PurchaseOrderKey, "
            "ParentServiceKey, AccountFlag, Status, StartDate, EndDate, CancelDate, "
            "NextChargeDate, NextChargeDay, NextChargeRunDate, LastChargeDate, Login, Name, "
            "Password, Notes, CreateUserID, CreateDateTime, FreeOpenFlag, FreeCloseFlag, "
            "SwitchChargeFlag) VALUES ";
    } else {
      sql += ", ";
    }
    const std::string k = std::to_string(key);
    // An ordered service starts on the first of a month and is priced when loaded.
    const std::string dates = status == "R"
                                  ? "'2026-03-01', NULL, NULL, '2026-03-31', 31, NULL, NULL"
                                  : "'2020-01-15', NULL, NULL, '2026-12-14', 14, '2026-12-14', "
                                    "'2026-11-14'";
    sql += "(" + k + ", " + std::to_string(customer) + ", '" + id + "', " + k + ", '" + type +
           "', '1M', NULL, 'STD', NULL, " + parent_key + ", 0, '" + status + "', " + dates +
           ", 'login" +
           k + "', 'Service " + k + "', 'secret', 'Notes about the service and its history', "
           "'bench', '2020-01-15 10:00:00', 0, 0, 0)";
    // The answers are split by length instead of by rows: once a statement exceeds 200,000
    // characters, the next row starts a new one.
    if (answers.empty() || answers.size() > 200000) {
      if (!answers.empty()) out.push_back(answers);
      answers = "INSERT INTO tblServiceInfoResponse (ServiceKey, ServiceInfoCode, ResponseDate, "
                "Response) VALUES ";
    } else {
      answers += ", ";
    }
    answers += "(" + k + ", 'SITE', '2020-01-15', 'site" + k + ".example')";
  }
  // The last statements, usually not full, go out here. count must be at least 1, since without a
  // row both strings would be empty statements.
  out.push_back(sql);
  out.push_back(answers);
  return out;
}

// Customers of the services dataset.
constexpr int kLoadSmall = 1, kLoadLarge = 2, kSave = 3, kSaveTwin = 4, kTrees = 5,
              kTreesTwin = 6, kSaveWide = 7, kProbeNames = 8, kProbeAnswers = 9,
              kThreadBase = 10;
// Upper limit for MeasureThreads. RunBackend creates 2 * 8 - 1 = 15 customers from it, which is
// what runs of 1, 2, 4 and 8 threads need together.
constexpr int kMaxThreads = 8;

// The customer as a client would pass it in. ID, status and schedule repeat what CustomerRows
// stored for this key, so a change in one place has to be made in the other.
lyx::Z1_CUSTOMER_TYPE ClientCustomer(int key) {
  lyx::Z1_CUSTOMER_TYPE c;
  c.CustomerKey = int32_t{key};
  c.CustomerID = "C" + std::to_string(key);
  c.Status = "A";
  c.ProcessingScheduleID = "MONTHLY";
  c.PeriodEndDay = lyx::Null;
  return c;
}

// ---- LoadAllServices ----

bool FloorLoad(PlainSql& sql, int customer) {
  // One read of the short columns for the whole list, then two joint reads for the ordered
  // services, so the floor stays at three statements for 200 services as well as for 2,000. A
  // failed statement ends the sequence.
  const auto c = I(customer);
  return sql.Run("SELECT ServiceKey, ServiceID, OriginalServiceKey, ServiceType, ServicePeriod, "
                 "OfferCode, PromotionID, PurchaseOrderKey, ParentServiceKey, AccountFlag, "
                 "Status, StartDate, EndDate, CancelDate, NextChargeDate, NextChargeDay, Login, "
                 "Name FROM tblService WHERE CustomerKey = ? ORDER BY ServiceID, ServiceKey",
                 {c}) &&
         // The ordered ones are read in full, with their answers.
         sql.Run("SELECT * FROM tblService WHERE CustomerKey = ? AND Status = 'R'", {c}) &&
         sql.Run("SELECT a.ServiceKey, a.ServiceInfoResponseKey, a.ServiceInfoCode, "
                 "a.ResponseDate, a.Response FROM tblServiceInfoResponse a JOIN tblService s ON "
                 "s.ServiceKey = a.ServiceKey WHERE s.CustomerKey = ? AND s.Status = 'R'",
                 {c});
}

void MeasureLoad(const Db& db, const std::string& ini, int scale) {
  // Seven measured rounds by default, besides the warm-up round that the loop below adds.
  const int rounds = g_options.rounds ? g_options.rounds : 7;
  struct Case {
    int customer, count;
    std::vector<double> op, native, odbc, statements;
    double floor_statements = 0;
  };
  // Both sizes take turns within each round, so a change in the machine's load during the run
  // affects both about equally.
  std::vector<Case> cases(2);
  cases[0].customer = kLoadSmall, cases[0].count = 200 * scale;
  cases[1].customer = kLoadLarge, cases[1].count = 2000 * scale;
  WithComponent(db, ini, [&](lyx::Main& component) {
    // Both floor connections stay open through all rounds, so after the first round their
    // statements are already prepared, as they are meant to be for a floor.
    auto native = db.Native();
    auto odbc = db.Odbc();
    // The condition is <=, so 7 rounds mean 8 passes; pass 0 gives no sample.
    for (int r = 0; r <= rounds; ++r)
      for (Case& c : cases) {
        // A new array for each call, so that the component fills an empty one and no earlier
        // result can hide missing services.
        lyx::ServiceArray services;
        lyx::Z1_CUSTOMER_TYPE customer = ClientCustomer(c.customer);
        const int64_t before = lyx::db::StatementsRun();
        auto t0 = Clock::now();
        bool ok;
        {
          Profiled p;
          ok = component.LoadAllServices(services, customer);
        }
        const double ms = Ms(t0);
        // The array counts from 1, so its upper bound is the number of services. A wrong count
        // ends the whole measurement, since its times would not compare with the floor.
        if (!ok || services.UBound() != c.count) {
          std::fprintf(stderr, "LoadAllServices: %s (%ld)\n", component.Message().c_str(),
                       static_cast<long>(services.UBound()));
          return false;
        }
        const double stmts = static_cast<double>(lyx::db::StatementsRun() - before);
        t0 = Clock::now();
        const long n0 = native->statements;
        FloorLoad(*native, c.customer);
        const double native_ms = Ms(t0);
        t0 = Clock::now();
        FloorLoad(*odbc, c.customer);
        const double odbc_ms = Ms(t0);
        if (r == 0) {  // the first round warms the caches and prepares
          c.floor_statements = static_cast<double>(native->statements - n0);
          continue;
        }
        c.op.push_back(ms);
        c.native.push_back(native_ms);
        c.odbc.push_back(odbc_ms);
        c.statements.push_back(stmts);
      }
    return true;
  });
  // Dividing by scale keeps the label the same at both sizes: 20,000 services at scale 10 become
  // "LoadAllServices 2000(x10)", which Report pairs with "LoadAllServices 2000".
  for (Case& c : cases)
    g_rows.push_back({db.target.backend, "LoadAllServices " + std::to_string(c.count / scale) +
                                             (scale > 1 ? "(x10)" : ""),
                      scale, Median(c.op), Median(c.native), Median(c.odbc), Median(c.statements),
                      c.floor_statements, 2.0,
                      std::to_string(c.count) + " services, " + std::to_string(c.count / 10) +
                          " ordered read in full"});
}

// ---- the customer lock, as every save takes it ----

const char* kReadCustomer = "SELECT * FROM tblCustomer WHERE CustomerKey = ?";
const char* kMarkCustomer =
    "UPDATE tblCustomer SET LockUserID = ?, LockDateTime = ?, LockCount = LockCount + 1 "
    "WHERE CustomerKey = ?";
const char* kSaveCustomer =
    "UPDATE tblCustomer SET Status = ?, ActiveServiceCount = ?, TotalServiceCount = ?, "
    "ModifyCount = ModifyCount + 1 WHERE CustomerKey = ?";
// The user ID in the condition means that a lock since taken by someone else is left alone.
const char* kUnlockCustomer =
    "UPDATE tblCustomer SET LockUserID = NULL, LockDateTime = NULL WHERE CustomerKey = ? AND "
    "LockUserID = ?";
// The 18 markers are filled by position in Events, so a change to the column list needs the same
// change in the order of values there.
const char* kInsertEvent =
    "INSERT INTO tblEvent (CustomerKey, CustomerID, ServiceKey, OriginalServiceKey, "
    "SortingDate, Status, Type, SubType, AssignmentType, Assignee, Priority, EventClass, "
    "BillStatus, EntryDate, EventDate, DueDate, EntryUserID, Notes) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Begins the transaction and leaves it open with the customer row marked. The caller must end it
// on success and on failure; SaveAndUnlock and the end of FloorPosting do this.
bool Lock(PlainSql& sql, int customer) {
  return sql.Begin(true) && sql.Run(kReadCustomer, {I(customer)}) &&
         sql.Run(kMarkCustomer, {T("bench"), S("2026-06-01 10:00:00"), I(customer)});
}

// Writes one work order per row for the services from first_key upwards and stops at the first
// failure. A count of 0 writes nothing and returns true.
bool Events(PlainSql& sql, int customer, int count, int first_key, const char* event_class) {
  bool ok = true;
  for (int e = 0; ok && e < count; ++e)
    ok = sql.Run(kInsertEvent,
                 {I(customer), T("C" + std::to_string(customer)), I(first_key + e),
                  I(first_key + e), D("2026-06-01"), T("O"), T("S"), T("M"), T("A"), N(), T("1"),
                  T(event_class), T("N"), D("2026-06-01"), D("2026-06-01"), D("2026-06-01"),
                  T("bench"), T("Work order of service " + std::to_string(first_key + e))});
  return ok;
}

// Takes the result of the steps before it: if one failed, the customer update and the commit are
// skipped and everything is rolled back. That also undoes the mark set by Lock, so the unlock is
// needed after a commit alone, where it runs as a statement of its own.
bool SaveAndUnlock(PlainSql& sql, int customer, int count, bool ok) {
  ok = ok && sql.Run(kSaveCustomer, {T("A"), I(count), I(count), I(customer)}) && sql.Commit();
  if (!ok) sql.Rollback();
  return ok && sql.Run(kUnlockCustomer, {I(customer), T("bench")});
}

// InList(4, 21, 3, 1) gives "400021, 400022, 400023". count must be at least 1, because PostgreSQL
// does not accept an empty IN list.
std::string InList(int customer, int first, int count, int step) {
  std::string in;
  for (int k = 0; k < count; ++k)
    in += (k ? ", " : "") + std::to_string(customer * 100000 + first + k * step);
  return in;
}

// ---- UpdateServices ----

struct SaveShape {
  // Number of work orders the component wrote in its first save. The floor inserts as many, so
  // that both sides do the same writing.
  int events = 0;
};

// The services a save changes: the round-th set of `changed` consecutive
// services, so that rounds never save a service twice (a second save of a
// service meets the work order of the first; the probes show that).
int SetStart(int services, int changed, int round) {
  // With 200 services and 20 changed there are 10 sets: round 0 starts at 1, round 3 at 61, and
  // round 10 is back at 1. The lower limit of 1 avoids a division by zero when changed is larger
  // than services.
  const int sets = std::max(1, services / changed);
  return (round % sets) * changed + 1;  // an index of the array, and a key offset
}

// The changed services of the twin customer: read under the lock, name
// and answer written, the open work orders looked up, the work orders the
// component wrote, the customer row, commit, the lock cleared.
bool FloorSave(PlainSql& sql, int customer, int services, int changed, int round,
               const SaveShape& shape, bool answers) {
  // The first key of the round's set: for customer 4 in round 3 it is 400061. InList adds the
  // customer part itself, so it gets just the offset, 61.
  const int first = customer * 100000 + SetStart(services, changed, round);
  const std::string in = InList(customer, first - customer * 100000, changed, 1);
  bool ok = Lock(sql, customer) &&
            sql.Run("SELECT * FROM tblService WHERE ServiceKey IN (" + in + ")") &&
            (!answers ||
             sql.Run("SELECT * FROM tblServiceInfoResponse WHERE ServiceKey IN (" + in + ")"));
  // The rows are written one at a time while the reads before are joint. With 20 services and
  // answers this makes 40 updates; lock, reads, customer row and unlock add 7, and the work orders
  // come on top.
  for (int k = 0; ok && k < changed; ++k) {
    const int key = first + k;
    ok = sql.Run("UPDATE tblService SET Name = ?, ModifyCount = ModifyCount + 1 WHERE "
                 "ServiceKey = ?",
                 {T("Renamed " + std::to_string(round)), I(key)});
    if (ok && answers)
      ok = sql.Run("UPDATE tblServiceInfoResponse SET Response = ?, ResponseDate = ? WHERE "
                   "ServiceKey = ? AND ServiceInfoCode = ?",
                   {T("new" + std::to_string(round) + ".example"), D("2026-06-01"), I(key),
                    T("SITE")});
  }
  ok = ok &&
       sql.Run("SELECT * FROM tblEvent WHERE ServiceKey IN (" + in +
               ") AND Type = 'S' AND Status = 'T'") &&
       Events(sql, customer, shape.events, first, "SVCMOD");
  // The changes leave the number of services as it was, so the same total goes back into the
  // customer row.
  return SaveAndUnlock(sql, customer, services, ok);
}

// The client edits the services it loaded in full: LoadAllServices, then
// LoadService of each one it may change.
bool ReadForEdit(lyx::Main& component, lyx::ServiceArray& services,
                 lyx::Z1_CUSTOMER_TYPE& customer) {
  if (!component.LoadAllServices(services, customer)) return false;
  for (int i = 1; i <= services.UBound(); ++i) {
    lyx::Z1_SERVICE_TYPE& s = services(i);
    // The key is copied out first, because s, which holds it, is handed to LoadService to be
    // filled.
    const lyx::Variant key = s.vntServiceKey;
    if (!component.LoadService(s, key, customer)) return false;
  }
  return true;
}

// UpdateServices with the names (and answers) of the round's set changed.
bool ComponentSave(lyx::Main& component, lyx::ServiceArray& services,
                   lyx::Z1_CUSTOMER_TYPE& customer, int changed, int round, bool answers) {
  // UpdateServices gets the array as loaded and an edited one, so the edits go into a second
  // array. The caller's clock covers this copying and editing too, while the profile covers just
  // the call below.
  lyx::ServiceArray edited = services;
  // The start is used as an array index here and as a key offset in FloorSave. Both mean the same
  // service because the customers being saved have service IDs in key order.
  const int first = SetStart(services.UBound(), changed, round);
  for (int i = first; i < first + changed; ++i) {
    lyx::Z1_SERVICE_TYPE& s = edited(i);
    s.strName = "Renamed " + std::to_string(round);
    // A service without an answer keeps just its new name; element 1 is touched only if it exists.
    if (answers && s.info.Contains(1))
      s.info(1).strResponse = "new" + std::to_string(round) + ".example";
  }
  bool ok;
  {
    Profiled p;
    ok = component.UpdateServices(services, edited, customer);
  }
  if (!ok) {
    std::fprintf(stderr, "UpdateServices: %s\n", component.Message().c_str());
    return false;
  }
  // The saved state becomes the starting point of the next round. Without this, the next call
  // would compare against names and answers that the table no longer holds.
  services = edited;
  return true;
}

// Opens a connection of its own for each call, so it sees committed rows only. It returns -1 if
// the query fails. The callers keep it outside their timed sections.
int CountRows(const Db& db, const std::string& sql) {
  auto n = db.Native();
  Result r;
  return n->Run(sql, {}, &r) ? std::atoi(r.first.c_str()) : -1;
}

void MeasureSave(const Db& db, const std::string& ini, int scale) {
  // 200 services make 10 sets of 20, and round 0 uses the first, so 9 rounds are left in which no
  // service is saved twice. Scale 10 has 2,000 services and 200 changed, which gives the same 10
  // sets.
  const int rounds = std::min(g_options.rounds ? g_options.rounds : 9, 9);
  const int changed = 20 * scale;
  std::vector<double> op, native_t, odbc_t, statements;
  SaveShape shape;
  double floor_statements = 0;
  // Statements of one save, for the probes: names only; names and
  // answers; 20 of 2,000 services.
  double names_only = NAN, with_answers = NAN, wide = NAN;
  std::vector<double> repeated;
  WithComponent(db, ini, [&](lyx::Main& component) {
    lyx::ServiceArray services;
    lyx::Z1_CUSTOMER_TYPE customer = ClientCustomer(kSave);
    if (!ReadForEdit(component, services, customer)) return false;
    // Round 0 is not timed. It warms up the component and shows, by the growth of the event table,
    // how many work orders the floor must write. This works because nothing else writes to the
    // database meanwhile.
    const int events_before = CountRows(db, "SELECT COUNT(*) FROM tblEvent");
    if (!ComponentSave(component, services, customer, changed, 0, true)) return false;
    shape.events = CountRows(db, "SELECT COUNT(*) FROM tblEvent") - events_before;
    auto native = db.Native();
    auto odbc = db.Odbc();
    for (int r = 1; r <= rounds; ++r) {
      const int64_t before = lyx::db::StatementsRun();
      auto t0 = Clock::now();
      if (!ComponentSave(component, services, customer, changed, r, true)) return false;
      op.push_back(Ms(t0));
      statements.push_back(static_cast<double>(lyx::db::StatementsRun() - before));
      const long n0 = native->statements;
      t0 = Clock::now();
      // The twin runs the same round number and so changes the services at the same offsets as the
      // component did for its own customer.
      if (!FloorSave(*native, kSaveTwin, 200 * scale, changed, r, shape, true)) return false;
      native_t.push_back(Ms(t0));
      // Overwritten in each round, so the report shows the count of the last one.
      floor_statements = static_cast<double>(native->statements - n0);
      t0 = Clock::now();
      // Lives until the end of the loop body, so the next component save starts with this object
      // already gone and the two do not overlap.
      Profiled floor_profile(true);
      if (!FloorSave(*odbc, kSaveTwin, 200 * scale, changed, r, shape, true)) return false;
      odbc_t.push_back(Ms(t0));
    }
    // The customers for these probes are loaded at scale 1 alone, so the probes must stay under
    // the same condition as in RunBackend.
    if (scale == 1) {
      // The first save of a customer each, so that no earlier work order
      // weighs in.
      auto first_save = [&](int key, bool answers, double& count) {
        // Each probe loads its customer anew and saves once with round 0, so the three counts
        // differ just by answers and by the size of the customer.
        lyx::ServiceArray array;
        lyx::Z1_CUSTOMER_TYPE c = ClientCustomer(key);
        if (!ReadForEdit(component, array, c)) return false;
        int64_t before = lyx::db::StatementsRun();
        if (!ComponentSave(component, array, c, changed, 0, answers)) return false;
        count = static_cast<double>(lyx::db::StatementsRun() - before);
        // The same 20 saved again: each save meets the work orders of the
        // earlier ones.
        for (int again = 1; key == kProbeAnswers && again <= 3; ++again) {
          before = lyx::db::StatementsRun();
          // Rounds 10, 20 and 30 all start at service 1 again, like round 0, but write new names
          // such as "Renamed 10", so there is a real change to save each time.
          if (!ComponentSave(component, array, c, changed, 10 * again, answers)) return false;
          repeated.push_back(static_cast<double>(lyx::db::StatementsRun() - before));
        }
        return true;
      };
      // The chain ends at the first probe that fails, and wide comes last. A number in wide
      // therefore shows that the other two were measured as well, which the check before the probe
      // text uses.
      if (!first_save(kProbeNames, false, names_only) ||
          !first_save(kProbeAnswers, true, with_answers) || !first_save(kSaveWide, true, wide))
        return false;
    }
    return true;
  });
  g_rows.push_back({db.target.backend,
                    std::string("UpdateServices 20/200") + (scale > 1 ? "(x10)" : ""), scale,
                    Median(op), Median(native_t), Median(odbc_t), Median(statements),
                    floor_statements, 1.5,
                    std::to_string(changed) + " of " + std::to_string(200 * scale) +
                        " renamed, answer changed; " + std::to_string(shape.events) +
                        " work orders; statements by round: " + Trend(statements)});
  if (scale == 1 && !std::isnan(wide)) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s UpdateServices statements, first save of a customer: 20 renamed of 200, "
                  "answers unchanged: %.0f; answers changed too: %.0f; 20 renamed and answered "
                  "of 2,000: %.0f; the same 20 saved again, 3 times: %s",
                  db.target.backend.c_str(), names_only, with_answers, wide,
                  Trend(repeated).c_str());
    g_probes.push_back(text);
  }
}

// ---- CloseService and SuspendService on a package ----

// The package of the twin customer: its five rows and their answers read
// under the lock, the five rows written (closed), the copies of a suspend
// inserted with their answers, the work orders, the customer row.
bool FloorLifecycle(PlainSql& sql, bool postgres, int customer, int parent, int copies,
                    int events, bool suspend) {
  bool ok = Lock(sql, customer) &&
            sql.Run("SELECT * FROM tblService WHERE ServiceKey = ? OR ParentServiceKey = ?",
                    {I(parent), I(parent)}) &&
            sql.Run("SELECT a.* FROM tblServiceInfoResponse a JOIN tblService s ON "
                    "s.ServiceKey = a.ServiceKey WHERE s.ServiceKey = ? OR s.ParentServiceKey = ?",
                    {I(parent), I(parent)});
  // The parent and its four children have consecutive keys in CustomerRows, so parent + k reaches
  // all five rows. For a suspend they get status C, for a close they stay at A with an end date.
  for (int k = 0; ok && k < 5; ++k)
    ok = sql.Run("UPDATE tblService SET Status = ?, EndDate = ?, CancelDate = ?, "
                 "NextChargeDate = ?, NextChargeRunDate = ?, SwitchOperation = 'N', "
                 "ModifyCount = ModifyCount + 1 WHERE ServiceKey = ?",
                 {T(suspend ? "C" : "A"), D("2026-06-30"), D("2026-06-01"), D("2026-06-30"),
                  D("2026-06-30"), I(parent + k)});
  // Empty until the first copy is written. That copy, the new parent, is inserted with a null
  // parent key; the later copies then refer to the key it received.
  std::string copy_parent = "";
  for (int k = 0; ok && k < copies; ++k) {
    const std::string insert =
        std::string("INSERT INTO tblService (CustomerKey, ServiceID, OriginalServiceKey, "
                    "ServiceType, ServicePeriod, PromotionID, ParentServiceKey, AccountFlag, "
                    "Status, StartDate, NextChargeDate, Login, Name, Password, Notes, "
                    "CreateUserID, CreateDateTime, FreeOpenFlag, FreeCloseFlag, "
                    "SwitchChargeFlag) VALUES (?, ?, ?, ?, '1M', 'STD', ?, 0, 'S', ?, NULL, ?, "
                    "?, 'secret', 'Notes about the service and its history', 'bench', ?, 0, 0, "
                    "0)") +
        (postgres ? " RETURNING ServiceKey" : "");
    Result r;
    ok = sql.Run(insert,
                 {I(customer), T("S" + std::to_string(parent + k)), I(parent + k),
                  T(k ? "MAIL" : "BUNDLE"), copy_parent.empty() ? N() : I(std::atoi(copy_parent.c_str())),
                  D("2026-07-01"), T("login" + std::to_string(parent + k)),
                  T("Service " + std::to_string(parent + k)), S("2026-06-01 10:00:00")},
                 &r);
    std::string key = r.first;
    // PostgreSQL returns the new key with the INSERT, while SQLite is asked for it afterwards. It
    // has to be known here, since the answer row and the child copies refer to it.
    if (ok && !postgres) ok = sql.LastKey(key);
    if (k == 0) copy_parent = key;
    ok = ok && sql.Run("INSERT INTO tblServiceInfoResponse (ServiceKey, ServiceInfoCode, "
                       "ResponseDate, Response) VALUES (?, 'SITE', ?, ?)",
                       {I(std::atoi(key.c_str())), D("2026-07-01"), T("site.example")});
  }
  ok = ok &&
       sql.Run("SELECT * FROM tblEvent WHERE ServiceKey IN (" + InList(customer, parent - customer * 100000, 5, 1) +
               ") AND Type = 'S' AND Status = 'T'") &&
       Events(sql, customer, events, parent, suspend ? "SVCSUSP" : "SVCCLOSE");
  return SaveAndUnlock(sql, customer, 200, ok);
}

// Searches from the front and returns 0 if the key is absent, which is free as an answer because
// the array starts at 1. A null key counts as 0 and matches no loaded service.
int IndexOfKey(const lyx::ServiceArray& services, int key) {
  for (int i = 1; i <= services.UBound(); ++i)
    if (services(i).vntServiceKey.ToLong().value_or(0) == key) return i;
  return 0;
}

void MeasureLifecycle(const Db& db, const std::string& ini, int scale, bool suspend) {
  const int packages = 200 * scale / 5;
  // Close and suspend have half of the packages each: 20 of 40 at scale 1. The limit of 19 rounds
  // plus round 0 uses up one half without reaching into the other.
  const int rounds = std::min(g_options.rounds ? g_options.rounds : 10, packages / 2 - 1);
  std::vector<double> op, native_t, odbc_t, statements;
  int copies = 0, events = 0;
  double floor_statements = 0;
  WithComponent(db, ini, [&](lyx::Main& component) {
    lyx::ServiceArray services;
    lyx::Z1_CUSTOMER_TYPE customer = ClientCustomer(kTrees);
    if (!component.LoadAllServices(services, customer)) return false;
    auto native = db.Native();
    auto odbc = db.Odbc();
    // Close takes the packages of the first half, suspend those of the
    // second; round 0 tells how many rows the operation adds.
    const int first = suspend ? packages / 2 : 0;
    // These dates match the ones FloorLifecycle writes: 30 June as the end of a closed package, 1
    // July as the start of the suspended copies.
    const lyx::Date close_date = lyx::Date::FromYmd(2026, 6, 30);
    const lyx::Date suspend_date = lyx::Date::FromYmd(2026, 7, 1);
    for (int r = 0; r <= rounds; ++r) {
      // For a suspend at scale 1 the first package is 20, so round 2 takes key 500001 + 22 * 5 =
      // 500111. Each round thus gets a package that no earlier round has touched.
      const int parent = kTrees * 100000 + 1 + (first + r) * 5;
      // Looked up again in each round instead of computed, because the operations work on this
      // same array and may have changed the positions in it.
      const int index = IndexOfKey(services, parent);
      if (!index) {
        std::fprintf(stderr, "package %d not in the array\n", parent);
        return false;
      }
      const int services_before = CountRows(db, "SELECT COUNT(*) FROM tblService");
      const int events_before = CountRows(db, "SELECT COUNT(*) FROM tblEvent");
      const int64_t before = lyx::db::StatementsRun();
      auto t0 = Clock::now();
      bool ok;
      {
        Profiled p;
        ok = suspend ? component.SuspendService(services, index, suspend_date, customer)
                     : component.CloseService(services, index, close_date, customer);
      }
      const double ms = Ms(t0);
      if (!ok) {
        std::fprintf(stderr, "%s: %s\n", suspend ? "SuspendService" : "CloseService",
                     component.Message().c_str());
        return false;
      }
      const double stmts = static_cast<double>(lyx::db::StatementsRun() - before);
      // The growth of both tables in round 0 tells how many copies and work orders the operation
      // adds. The floor of this same round already uses the numbers.
      if (r == 0) {
        copies = CountRows(db, "SELECT COUNT(*) FROM tblService") - services_before;
        events = CountRows(db, "SELECT COUNT(*) FROM tblEvent") - events_before;
      }
      // The package at the same place of customer 6: for parent 500111 it is 600111.
      const int twin_parent = kTreesTwin * 100000 + 1 + (first + r) * 5;
      const long n0 = native->statements;
      t0 = Clock::now();
      if (!FloorLifecycle(*native, db.postgres(), kTreesTwin, twin_parent, copies, events,
                          suspend))
        return false;
      const double native_ms = Ms(t0);
      floor_statements = static_cast<double>(native->statements - n0);
      t0 = Clock::now();
      if (!FloorLifecycle(*odbc, db.postgres(), kTreesTwin, twin_parent, copies, events, suspend))
        return false;
      const double odbc_ms = Ms(t0);
      // Round 0 is dropped after the floors have run, so they are warmed up as well and the twin's
      // packages advance in step.
      if (r == 0) continue;
      op.push_back(ms);
      statements.push_back(stmts);
      native_t.push_back(native_ms);
      odbc_t.push_back(odbc_ms);
    }
    return true;
  });
  g_rows.push_back({db.target.backend,
                    std::string(suspend ? "SuspendService" : "CloseService") + " package" +
                        (scale > 1 ? "(x10)" : ""),
                    scale, Median(op), Median(native_t), Median(odbc_t), Median(statements),
                    floor_statements, 1.5,
                    "parent + 4 children of " + std::to_string(200 * scale) + " services; " +
                        std::to_string(copies) + " rows added, " + std::to_string(events) +
                        " work orders; statements by round: " + Trend(statements)});
}

// ---- the charging dataset: GetServiceCharge, PostNewServiceCharges ----

std::vector<std::string> ChargingRows(int services) {
  std::vector<std::string> out = ChargingCatalogueRows();
  // Customer 1 posts; customer 2 is the twin the floors write.
  for (int c = 1; c <= 2; ++c) {
    const std::string key = std::to_string(c);
    out.push_back(
        "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CurrencyCode, Status, "
        "TotalServiceCount, ActiveServiceCount, ProcessingScheduleID, StartDate, TaxCode, "
        "LockCount, ModifyCount) VALUES (" + key + ", 'C" + key + "', 'Bench customer', 'USD', "
        "'A', " + std::to_string(services) + ", 0, 'MONTHLY', '2026-01-01', 'STATE', 0, 0)");
    out.push_back("INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
                  "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, "
                  "OpenPaymentAmount) VALUES (" + key + ", '0', '0', '0', '0', '0', '0', '0')");
    std::string sql;
    for (int k = 1; k <= services; ++k) {
      // k counts from 1, so k - 1 decides where a statement of 500 rows begins: at k = 1, 501,
      // 1001 and so on.
      if ((k - 1) % 500 == 0) {
        if (!sql.empty()) out.push_back(sql);
        sql = "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
              "ServiceType, ServicePeriod, PromotionID, AccountFlag, Status, StartDate, "
              "NextChargeDate, NextChargeDay, FreeOpenFlag, FreeCloseFlag, SwitchChargeFlag, "
              "DiscountRate, DiscountAccountCode, Login, Name, CreateUserID, CreateDateTime) "
              "VALUES ";
      } else {
        sql += ", ";
      }
      // Service 7 of customer 2 has the key 200007. FloorPosting computes the twin's keys in the
      // same way.
      const std::string s = std::to_string(c * 100000 + k);
      sql += "(" + s + ", " + key + ", 'S" + s + "', " + s +
             ", 'WEB', '1M', 'STD', 0, 'R', '2026-03-01', '2026-03-31', 31, 0, 0, 0, 10, '4900', "
             "'user" + s + "', 'Site " + s + "', 'bench', '2026-02-20 10:00:00')";
    }
    out.push_back(sql);
  }
  return out;
}

// Puts the services of a customer back to ordered and removes what a
// posting wrote, so that every round posts into the same table sizes.
std::vector<std::string> ResetRows(int customer) {
  const std::string c = std::to_string(customer);
  // The order matters: the journal items are found through their journal rows, so they must be
  // deleted first. The remaining statements take services, customer and balance back to the state
  // before a posting.
  return {
      "DELETE FROM tblJournalItem WHERE JournalKey IN (SELECT JournalKey FROM tblJournal WHERE "
      "SourceCustomerKey = " + c + ")",
      "DELETE FROM tblJournal WHERE SourceCustomerKey = " + c,
      "DELETE FROM tblEvent WHERE CustomerKey = " + c,
      "UPDATE tblService SET Status = 'R', PrepaidChargedThroughDate = NULL, "
      "PostpaidChargedThroughDate = NULL, UsageChargedThroughDate = NULL, "
      "NextChargeRunDate = NULL, NextChargeDate = '2026-03-31', NextChargeDay = 31 "
      "WHERE CustomerKey = " + c,
      "UPDATE tblCustomer SET Status = 'A', ActiveServiceCount = 0, NextCollectionRunDate = NULL, "
      "NextBillRunDate = NULL, LockUserID = NULL, LockDateTime = NULL WHERE CustomerKey = " + c,
      "UPDATE tblCustomerBalance SET CurrentDebit = '0', CurrentCredit = '0', "
      "OpenPaymentAmount = '0' WHERE CustomerKey = " + c,
  };
}

struct PostingShape {
  // Row counts left by the component's first posting, from which the floor works out how much to
  // write.
  int journals = 0, items = 0, events = 0;
};

// The rows one posting writes, on the twin customer: the lock, per service
// its journal records with their items, the balance read and written, the
// service rows, the open work orders looked up and the new ones written,
// the customer row, commit, the lock cleared.
bool FloorPosting(PlainSql& sql, bool postgres, int services, const PostingShape& shape,
                  int round) {
  constexpr int kTwin = 2;
  const std::string now = "2026-02-20 10:00:00", today = "2026-02-20";
  bool ok = Lock(sql, kTwin);
  // The rows are spread evenly over the services by integer division. 50 services with 50 journals
  // and 150 items would give one journal per service and three items per journal. The second
  // division is guarded for a posting without journals.
  const int per_service = shape.journals / services;
  const int per_journal = shape.journals > 0 ? shape.items / shape.journals : 0;
  const std::string journal =
      std::string("INSERT INTO tblJournal (PostDate, StartDate, EndDate, SourceCustomerKey, "
                  "BillingCustomerKey, ServiceKey, LinkedJournalKey, LinkOperation, Type, "
                  "SubType, Description, DebitAmount, CreditAmount, TaxStatus, BillStatus, "
                  "BillKey, ExportBatch, CreateUserID, CreateDateTime) VALUES (?, ?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") +
      (postgres ? " RETURNING JournalKey" : "");
  for (int s = 1; ok && s <= services; ++s) {
    const int service = kTwin * 100000 + s;
    for (int j = 0; ok && j < per_service; ++j) {
      Result r;
      ok = sql.Run(journal,
                   {D("2026-03-01"), D("2026-03-01"), D("2026-03-31"), I(kTwin), I(kTwin),
                    I(service), N(), T("N"), T("S"), T("Recurring"), T("Web hosting, monthly"),
                    A("1.5"), A("15.98"), T("1"), T("1"), N(), N(), T("bench"), S(now)},
                   &r);
      std::string key = r.first;
      // The items refer to their journal row, so its key must be known before the first of them is
      // written: from RETURNING on PostgreSQL, from LastKey on SQLite.
      if (ok && !postgres) ok = sql.LastKey(key);
      for (int i = 1; ok && i <= per_journal; ++i)
        ok = sql.Run("INSERT INTO tblJournalItem (JournalKey, Sequence, ItemDate, AccountCode, "
                     "Description, DebitAmount, CreditAmount, TaxStatus) VALUES (?, ?, ?, ?, ?, "
                     "?, ?, ?)",
                     {I(std::atoi(key.c_str())), I(i), D("2026-03-01"), T("4200"),
                      T("Web hosting, monthly"), A(i == 2 ? "1.5" : "0"),
                      A(i == 2 ? "0" : "14.95"), T(i == 2 ? "2" : "1")});
    }
  }
  // The balance is read and written once for the whole posting, not per service. The debit depends
  // on the round, so successive rounds write different values.
  ok = ok && sql.Run("SELECT * FROM tblCustomerBalance WHERE CustomerKey = ?", {I(kTwin)}) &&
       sql.Run("UPDATE tblCustomerBalance SET PreviousBalance = ?, CurrentDebit = ?, "
               "CurrentCredit = ?, OpenBillAmount = ?, OpenPaymentAmount = ? WHERE "
               "CustomerKey = ?",
               {A("0"), A(std::to_string(round * 1000)), A("75"), A("0"), A("0"), I(kTwin)});
  for (int s = 1; ok && s <= services; ++s)
    ok = sql.Run("UPDATE tblService SET Status = ?, PrepaidChargedThroughDate = ?, "
                 "NextChargeRunDate = ? WHERE ServiceKey = ?",
                 {T("A"), D("2026-03-31"), D("2026-03-31"), I(kTwin * 100000 + s)});
  ok = ok &&
       sql.Run("SELECT * FROM tblEvent WHERE ServiceKey IN (" + InList(kTwin, 1, services, 1) +
               ") AND Type = 'S' AND Status = 'T'") &&
       Events(sql, kTwin, shape.events, kTwin * 100000 + 1, "SVCOPEN");
  // Does the work of SaveAndUnlock itself because a posting sets other customer columns. The rule
  // is the same: any failure rolls everything back, including the mark from Lock, and the lock is
  // cleared after the commit.
  ok = ok && sql.Run("UPDATE tblCustomer SET Status = ?, ActiveServiceCount = ?, "
                     "NextCollectionRunDate = ?, NextBillRunDate = ?, ModifyCount = "
                     "ModifyCount + 1 WHERE CustomerKey = ?",
                     {T("A"), I(services), D(today), D(today), I(kTwin)}) &&
       sql.Commit();
  if (!ok) sql.Rollback();
  return ok && sql.Run(kUnlockCustomer, {I(kTwin), T("bench")});
}

// Runs on a connection of its own and stops at the first statement that fails. It is called
// outside the timed sections, so its cost does not show in the results.
bool Reset(const Db& db, int customer) {
  lyx::bench::Odbc con(db.target.Connect(db.database));
  for (const std::string& sql : ResetRows(customer))
    if (!con.Exec(sql)) return false;
  return true;
}

void MeasureCharging(const Target& t, int scale) {
  const int services = 50 * scale;
  Db db{t, ""};
  if (!CreateBenchDatabase(t, "perf_charge" + std::to_string(scale), db.database) ||
      !Load(db, ChargingRows(services))) {
    std::fprintf(stderr, "cannot prepare the charging data\n");
    return;
  }
  const std::string ini = WriteBenchIni("perf_charge");
  // Builds the customer anew and loads its services, and fails if the number is not the expected
  // one. Posting works on this array, so it has to be loaded again after each reset.
  auto load_ordered = [&](lyx::Main& component, lyx::ServiceArray& array,
                          lyx::Z1_CUSTOMER_TYPE& customer) {
    customer = lyx::bench::PostingCustomer(services);
    return component.LoadAllServices(array, customer) && array.UBound() == services;
  };
  if (g_options.Wants("charge") && scale == 1) {
    double per_call_us = NAN, statements = NAN;
    WithComponent(db, ini, [&](lyx::Main& component) {
      lyx::ServiceArray array;
      lyx::Z1_CUSTOMER_TYPE customer;
      if (!load_ordered(component, array, customer)) return false;
      lyx::Z1_SERVICE_TYPE service = array(1);
      lyx::Currency charge;
      // One call is too short to time singly, so the time of 20,000 calls is divided by their
      // number: 40 ms in total would be 2 us per call.
      constexpr int kCalls = 20000;
      const int64_t before = lyx::db::StatementsRun();
      const auto t0 = Clock::now();
      for (int i = 0; i < kCalls; ++i)
        if (!component.GetServiceCharge(service, customer, charge)) {
          std::fprintf(stderr, "GetServiceCharge: %s\n", component.Message().c_str());
          return false;
        }
      per_call_us = Ms(t0) * 1000 / kCalls;
      statements = static_cast<double>(lyx::db::StatementsRun() - before) / kCalls;
      return true;
    });
    // The time is stored in milliseconds like the others, and Report multiplies it by 1000 again
    // to print microseconds. Floors and target are NAN, so the report shows dashes for them.
    g_rows.push_back({t.backend, "GetServiceCharge", scale, per_call_us / 1000, NAN, NAN,
                      statements, 0, NAN,
                      "one ordered service, opening + monthly, discount, tax; no statement "
                      "needed (priced from the caches)"});
  }
  if (g_options.Wants("post")) {
    // Three rounds are the default at scale 10, where a posting covers 500 services, and eight at
    // scale 1.
    const int rounds = g_options.rounds ? g_options.rounds : (scale > 1 ? 3 : 8);
    std::vector<double> op, native_t, odbc_t, statements;
    PostingShape shape;
    double floor_statements = 0;
    WithComponent(db, ini, [&](lyx::Main& component) {
      auto native = db.Native();
      auto odbc = db.Odbc();
      lyx::ServiceArray array;
      lyx::Z1_CUSTOMER_TYPE customer;
      for (int r = 0; r <= rounds; ++r) {
        // Both customers go back to the ordered state before the clock starts, so a round neither
        // meets the rows of the last one nor finds its services already active.
        if (!Reset(db, 1) || !Reset(db, 2) || !load_ordered(component, array, customer))
          return false;
        const int64_t before = lyx::db::StatementsRun();
        auto t0 = Clock::now();
        bool posted;
        {
          Profiled p;
          posted = component.PostNewServiceCharges(array, customer);
        }
        if (!posted) {
          std::fprintf(stderr, "PostNewServiceCharges: %s\n", component.Message().c_str());
          return false;
        }
        const double ms = Ms(t0);
        const double stmts = static_cast<double>(lyx::db::StatementsRun() - before);
        // Whole tables can be counted here because both customers have just been reset and the
        // twin has not been written yet, so the rows all come from this posting.
        if (r == 0) {
          shape.journals = CountRows(db, "SELECT COUNT(*) FROM tblJournal");
          shape.items = CountRows(db, "SELECT COUNT(*) FROM tblJournalItem");
          shape.events = CountRows(db, "SELECT COUNT(*) FROM tblEvent");
        }
        const long n0 = native->statements;
        t0 = Clock::now();
        if (!FloorPosting(*native, db.postgres(), services, shape, r)) return false;
        const double native_ms = Ms(t0);
        floor_statements = static_cast<double>(native->statements - n0);
        // The native floor has just written customer 2, so it is reset once more to give the ODBC
        // floor the same start.
        if (!Reset(db, 2)) return false;
        t0 = Clock::now();
        // Ends with the loop body, also when round 0 leaves it by continue, and so before the next
        // posting begins its own profile.
        Profiled floor_profile(true);
        if (!FloorPosting(*odbc, db.postgres(), services, shape, r)) return false;
        const double odbc_ms = Ms(t0);
        if (r == 0) continue;
        op.push_back(ms);
        statements.push_back(stmts);
        native_t.push_back(native_ms);
        odbc_t.push_back(odbc_ms);
      }
      return true;
    });
    g_rows.push_back({t.backend,
                      std::string("PostNewServiceCharges 50") + (scale > 1 ? "(x10)" : ""), scale,
                      Median(op), Median(native_t), Median(odbc_t), Median(statements),
                      floor_statements, 1.5,
                      std::to_string(services) + " ordered; " + std::to_string(shape.journals) +
                          " journal rows, " + std::to_string(shape.items) + " items, " +
                          std::to_string(shape.events) + " work orders; statements by round: " +
                          Trend(statements)});
  }
  std::filesystem::remove(ini);
  DropBenchDatabase(t, db.database);
}

// ---- the round trip of the server ----

void MeasureRoundTrip(const Target& t) {
  Db db{t, ""};
  if (!CreateBenchDatabase(t, "perf_rtt", db.database) ||
      !Load(db, {"INSERT INTO tblCurrency (CurrencyCode, DecimalPlaces) VALUES ('USD', 2)"}))
    return;
  RoundTrip rt;
  constexpr int kTrips = 2000, kCommits = 200;
  auto time = [&](PlainSql& sql, double& trip, double* commit) {
    // One run ahead of the clock prepares the statement and brings the row into memory, so the
    // loop times the bare exchange.
    sql.Run("SELECT DecimalPlaces FROM tblCurrency WHERE CurrencyCode = ?", {T("USD")});
    auto t0 = Clock::now();
    for (int i = 0; i < kTrips; ++i)
      sql.Run("SELECT DecimalPlaces FROM tblCurrency WHERE CurrencyCode = ?", {T("USD")});
    trip = Ms(t0) / kTrips;
    // The native call passes no place for a commit time and ends here; the model needs the ODBC
    // figure only.
    if (!commit) return;
    // A commit of a transaction that wrote one row, less the write.
    double total = 0;
    // The clock starts after the UPDATE, so the sum holds the commits alone. The UPDATE sets the
    // value already stored, but PostgreSQL writes a new row version even then, so the commit has
    // something to make durable.
    for (int i = 0; i < kCommits; ++i) {
      sql.Begin(true);
      sql.Run("UPDATE tblCurrency SET DecimalPlaces = ? WHERE CurrencyCode = ?", {I(2), T("USD")});
      t0 = Clock::now();
      sql.Commit();
      total += Ms(t0);
    }
    *commit = total / kCommits;
  };
  {
    auto n = db.Native();
    time(*n, rt.native_ms, nullptr);
  }
  {
    auto o = db.Odbc();
    time(*o, rt.odbc_ms, &rt.commit_ms);
  }
  // Stored under the backend's name. If the preparation failed, there is no entry and Report
  // leaves the model out.
  g_round_trips[t.backend] = rt;
  DropBenchDatabase(t, db.database);
}

// ---- threads on the server ----

void MeasureThreads(const Db& db, const std::string& ini) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const int saves = std::min(g_options.rounds ? g_options.rounds : 9, 9);
  for (int n : {1, 2, 4, 8}) {
    // Ends at the first thread count the machine has no cores for. hardware_concurrency may return
    // 0 for "unknown", and then no run takes place at all.
    if (n > cores || n > kMaxThreads) break;
    // The main thread is the extra party at both barriers. Passing the first starts its clock and
    // passing the second stops it, so neither start-up nor Terminate is timed.
    std::barrier start(n + 1), done(n + 1);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The offset n - 1 + k gives one thread customer 10, two threads 11 and 12, four threads 13 to
    // 16 and eight threads 17 to 24, so no customer is saved in two runs.
    for (int k = 0; k < n; ++k)
      threads.emplace_back([&, k] {
        lyx::Main component;
        lyx::ServiceArray services;
        // Every run its own customers: runs of 1, 2, 4, 8 threads take 15.
        lyx::Z1_CUSTOMER_TYPE customer = ClientCustomer(kThreadBase + n - 1 + k);
        const bool ready =
            component.Initialize(db.target.user, db.target.password, db.target.server,
                                 ComponentDriver(db.target), db.database, "", ini, "bench") &&
            ReadForEdit(component, services, customer);
        // A thread that is not ready still goes on to both barriers and just skips its saves. If
        // it left early, the main thread and the others would wait for ever.
        if (!ready) ++failures;
        start.arrive_and_wait();
        for (int r = 0; ready && r < saves; ++r)
          if (!ComponentSave(component, services, customer, 20, r, true)) {
            ++failures;
            break;
          }
        done.arrive_and_wait();
        component.Terminate();
      });
    start.arrive_and_wait();
    const auto t0 = Clock::now();
    done.arrive_and_wait();
    const double ms = Ms(t0);
    for (auto& th : threads) th.join();
    if (failures) std::fprintf(stderr, "%d threads: %d failures\n", n, failures.load());
    // Saves per second over all threads: 4 threads with 9 saves each in 1,800 ms give 36 / 1.8 =
    // 20.
    g_thread_rows.push_back({n, n * saves / (ms / 1000)});
  }
}

// ---- one backend ----

void RunBackend(const Target& t, int scale) {
  std::fprintf(stderr, "== %s, scale %d\n", t.backend.c_str(), scale);
  if (g_options.Wants("init")) MeasureInitialize(t, scale);
  // The services database takes long to fill, so it is built when an operation needs it. The
  // thread test follows its own option and not --only, so it can bring about the load by itself.
  const bool services = g_options.Wants("load") || g_options.Wants("save") ||
                        g_options.Wants("close") || g_options.Wants("suspend") ||
                        (t.backend == "postgres" && scale == 1 && g_options.threads);
  if (services) {
    Db db{t, ""};
    std::vector<std::string> rows = ServiceCatalogue();
    auto add = [&](std::vector<std::string> more) {
      for (auto& s : more) rows.push_back(std::move(s));
    };
    add(CustomerRows(kLoadSmall, 200 * scale, Shape::kLoad));
    add(CustomerRows(kLoadLarge, 2000 * scale, Shape::kLoad));
    // Saves and packages have a customer for the component and a twin for the floors, with equal
    // size and shape, so both sides change the same amount of data.
    add(CustomerRows(kSave, 200 * scale, Shape::kSave));
    add(CustomerRows(kSaveTwin, 200 * scale, Shape::kSave));
    add(CustomerRows(kTrees, 200 * scale, Shape::kTrees));
    add(CustomerRows(kTreesTwin, 200 * scale, Shape::kTrees));
    // The probe customers, always loaded in scale 1 size, which is why their counts carry no
    // factor.
    if (scale == 1) {
      add(CustomerRows(kSaveWide, 2000, Shape::kSave));
      add(CustomerRows(kProbeNames, 200, Shape::kSave));
      add(CustomerRows(kProbeAnswers, 200, Shape::kSave));
    }
    if (t.backend == "postgres" && scale == 1)
      for (int k = 0; k < 2 * kMaxThreads - 1; ++k)
        add(CustomerRows(kThreadBase + k, 200, Shape::kSave));
    if (!CreateBenchDatabase(t, "perf_svc" + std::to_string(scale), db.database) ||
        !Load(db, rows)) {
      std::fprintf(stderr, "cannot prepare the services data\n");
      return;
    }
    const std::string ini = WriteBenchIni("perf_svc");
    // The measurements share this database but not their rows: load, save and packages have
    // separate customers, and close and suspend take different halves of the packages.
    if (g_options.Wants("load")) MeasureLoad(db, ini, scale);
    if (g_options.Wants("save")) MeasureSave(db, ini, scale);
    if (g_options.Wants("close")) MeasureLifecycle(db, ini, scale, false);
    if (g_options.Wants("suspend")) MeasureLifecycle(db, ini, scale, true);
    if (t.backend == "postgres" && scale == 1 && g_options.threads) MeasureThreads(db, ini);
    std::filesystem::remove(ini);
    DropBenchDatabase(t, db.database);
  }
  // Charging has a database of its own, because its rounds count and delete rows of whole tables
  // or customers.
  if (g_options.Wants("charge") || g_options.Wants("post")) MeasureCharging(t, scale);
}

// ---- the report ----

std::string Num(double v, const char* format = "%.2f") {
  // Turns a missing value, or a ratio made from one, into a dash, so the table code can format all
  // figures in the same way.
  if (std::isnan(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

void Report() {
  std::printf("\nmachine: %u cores, load average ", std::thread::hardware_concurrency());
  {
    // The load average is read from Linux's /proc. Where that file is missing, the strings stay
    // empty and the line ends without figures.
    std::ifstream load("/proc/loadavg");
    std::string a, b, c;
    load >> a >> b >> c;
    std::printf("%s %s %s\n", a.c_str(), b.c_str(), c.c_str());
  }
  for (const auto& [backend, rt] : g_round_trips)
    std::printf("%s round trip: %.3f ms libpq, %.3f ms ODBC; commit after one write %.3f ms\n",
                backend.c_str(), rt.native_ms, rt.odbc_ms, rt.commit_ms);
  std::printf("\n| db | operation | op ms | native ms | ODBC ms | op/native | op/ODBC | "
              "stmts | floor stmts | model ms | op/model | target | met |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n");
  for (const Row& r : g_rows) {
    const double vs_native = r.op_ms / r.native_ms, vs_odbc = r.op_ms / r.odbc_ms;
    double model = NAN;
    std::string target = "-", met = "-";
    // The server's writes against the round-trip model; reads (start-up,
    // loads) against the native floor, as on SQLite.
    const bool reads = r.op.rfind("Initialize", 0) == 0 || r.op.rfind("LoadAll", 0) == 0;
    // Without statements there is nothing to model, so GetServiceCharge, which needs none, gets a
    // dash. A count of NAN fails the comparison as well.
    if (r.backend == "postgres" && g_round_trips.count("postgres") && r.statements > 0) {
      const RoundTrip& rt = g_round_trips["postgres"];
      // 60 statements at 0.05 ms and a commit of 1 ms give a model of 4 ms; the operation then
      // meets its target up to 4.8 ms.
      model = r.statements * rt.odbc_ms + rt.commit_ms;
    }
    if (!std::isnan(model) && !reads) {
      // For writes on the server the model takes the place of the native target. A row with
      // neither a model nor a target keeps its dashes.
      target = "model x1.2";
      met = r.op_ms <= 1.2 * model ? "yes" : "NO";
    } else if (!std::isnan(r.target)) {
      target = "native x" + Num(r.target, "%.1f");
      met = vs_native <= r.target ? "yes" : "NO";
    }
    const bool charge = r.op == "GetServiceCharge";
    // The texts passed by c_str() belong to temporaries, which live until the printf call is
    // complete.
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                r.backend.c_str(), r.op.c_str(),
                charge ? (Num(r.op_ms * 1000, "%.1f") + " us").c_str() : Num(r.op_ms).c_str(),
                Num(r.native_ms).c_str(), Num(r.odbc_ms).c_str(), Num(vs_native).c_str(),
                Num(vs_odbc).c_str(), Num(r.statements, "%.0f").c_str(),
                Num(r.floor_statements, "%.0f").c_str(), Num(model).c_str(),
                Num(r.op_ms / model).c_str(), target.c_str(), met.c_str());
  }
  std::printf("\n");
  for (const Row& r : g_rows) std::printf("  %s %s: %s\n", r.backend.c_str(), r.op.c_str(), r.note.c_str());
  // Growth: the same operation at ten times the size.
  bool growth = false;
  for (const Row& big : g_rows) {
    if (big.scale == 1) continue;
    // "CloseService package(x10)" becomes "CloseService package", the name of its partner at scale
    // 1.
    std::string name = big.op.substr(0, big.op.find("(x10)"));
    for (const Row& small : g_rows)
      if (small.scale == 1 && small.backend == big.backend && small.op == name) {
        // The heading is printed with the first pair found, so a run without --scale10 shows no
        // empty table.
        if (!growth) {
          std::printf("\n| db | operation | x1 ms | x10 ms | growth | stmts x1 | stmts x10 | "
                      "target <= 12 |\n|---|---|---:|---:|---:|---:|---:|---|\n");
          growth = true;
        }
        // Ten times the data should take about ten times as long, so the limit of 12 leaves a
        // fifth for growth beyond linear.
        const double g = big.op_ms / small.op_ms;
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", big.backend.c_str(),
                    name.c_str(), Num(small.op_ms).c_str(), Num(big.op_ms).c_str(),
                    Num(g, "%.1f").c_str(), Num(small.statements, "%.0f").c_str(),
                    Num(big.statements, "%.0f").c_str(), g <= 12 ? "yes" : "NO");
      }
  }
  // The load's own growth from 200 to 2,000 services, in every run.
  for (const Row& big : g_rows)
    if (big.op == "LoadAllServices 2000")
      for (const Row& small : g_rows)
        if (small.backend == big.backend && small.op == "LoadAllServices 200")
          std::printf("\n%s LoadAllServices 200 -> 2,000 services: growth %.1f (target <= 12)",
                      big.backend.c_str(), big.op_ms / small.op_ms);
  std::printf("\n");
  if (!g_thread_rows.empty()) {
    std::printf("\npostgres threads (UpdateServices 20/200, each thread its own component and "
                "customer):\n| threads | saves/s | speed-up | target >= 0.6 x N |\n"
                "|---:|---:|---:|---|\n");
    // The list of thread counts begins with 1, so the first row is the base of the speed-up. Four
    // threads must then reach 0.6 * 4 = 2.4 times its rate.
    const double one = g_thread_rows.front().per_s;
    for (const ThreadRow& t : g_thread_rows)
      std::printf("| %d | %.1f | %.2f | %s |\n", t.threads, t.per_s, t.per_s / one,
                  t.per_s / one >= 0.6 * t.threads ? "yes" : "NO");
  }
  if (!g_probes.empty()) std::printf("\n");
  for (const std::string& p : g_probes) std::printf("%s\n", p.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Splits at commas: "load,save" gives {load, save}. After the last comma find returns npos,
    // and the huge length that results is cut by substr to the rest of the string.
    auto list = [](const std::string& v) {
      std::set<std::string> out;
      size_t start = 0;
      while (start <= v.size()) {
        const size_t comma = v.find(',', start);
        out.insert(v.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      return out;
    };
    // The offsets 10, 7 and 9 are the lengths of the option texts up to and including the equals
    // sign. A --rounds value that is not a number becomes 0, which means the default of each
    // operation.
    if (a.rfind("--backend=", 0) == 0)
      g_options.backends = list(a.substr(10));
    else if (a.rfind("--only=", 0) == 0)
      g_options.only = list(a.substr(7));
    else if (a.rfind("--rounds=", 0) == 0)
      g_options.rounds = std::atoi(a.c_str() + 9);
    else if (a == "--scale10")
      g_options.scale10 = true;
    else if (a == "--no-threads")
      g_options.threads = false;
    else if (a == "--threads")
      g_options.threads = true;
    else {
      // An unknown option ends the program before any database has been created.
      std::fprintf(stderr,
                   "usage: lyx_perf [--backend=sqlite,postgres] "
                   "[--only=init,load,save,close,suspend,charge,post] [--rounds=N] "
                   "[--scale10] [--no-threads]\n");
      return 2;
    }
  }
  // Counts as set for any value except an empty one and "0", and can switch the larger run on but
  // not off.
  if (const char* s = std::getenv("LYX_PERF_SCALE10"); s && *s && std::string(s) != "0")
    g_options.scale10 = true;
  std::vector<Target> targets;
  if (g_options.backends.count("sqlite")) targets.push_back(SqliteTarget());
  if (g_options.backends.count("postgres")) {
    if (auto pg = PostgresTarget())
      targets.push_back(*pg);
    else
      std::fprintf(stderr, "LYX_PG_SERVER not set: PostgreSQL left out\n");
  }
  for (const Target& t : targets) {
    // Measured for the server only and ahead of its operations; Report needs the figures for the
    // model of each PostgreSQL row.
    if (t.backend == "postgres") MeasureRoundTrip(t);
    RunBackend(t, 1);
    if (g_options.scale10) {
      // The thread test belongs to scale 1, so it is off during the larger run. The saved value is
      // put back because a PostgreSQL target may still follow.
      const bool threads = g_options.threads;
      g_options.threads = false;
      RunBackend(t, 10);
      g_options.threads = threads;
    }
  }
  // Printed once, after all backends, since the growth table pairs rows from different runs. A
  // missed target shows in the table and does not change the exit code.
  Report();
  return 0;
}
