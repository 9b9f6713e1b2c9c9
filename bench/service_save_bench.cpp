// Saving a customer with 200 services of which 20 changed (a name and an
// answer each): UpdateServices against the plain statements such a save
// needs (lock and mark the customer row, read and rewrite the 20 service
// rows and their answers, look for open work orders, save the customer
// row, commit, clear the mark), prepared once and run in one transaction
// through plain ODBC in the same run. SQLite, and PostgreSQL when
// LYX_PG_SERVER names a server.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "interface/main.h"

namespace {

using lyx::bench::Odbc;
using lyx::bench::Seconds;
using lyx::bench::Target;

// Both sides pick every tenth service, k * 10 for k up to kChanged, so kChanged * 10 must not
// exceed kServices; 20 * 10 = 200 just fits.
constexpr int kServices = 200, kChanged = 20, kCustomer = 1;

// One customer with kServices active services and one answer to each. The counts of 200 in the
// customer row are literals and have to follow kServices.
std::vector<std::string> Rows() {
  std::vector<std::string> out = {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('1M', 1, 'M')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence) VALUES ('G', 1)",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('G', 1, 'WEB')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID) VALUES ('WEB', 0, '')",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES ('SITE', 0)",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('WEB', 1, 'SITE')",
      lyx::bench::EventClassRows(),
      "INSERT INTO tblPromotion (PromotionID, Description) VALUES ('STD', 'Standard')",
      "INSERT INTO tblPromotionServiceTypeMap (PromotionID, ServiceType, ServicePeriod) "
      "VALUES ('STD', 'WEB', '1M')",
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Status, TotalServiceCount, "
      "ActiveServiceCount, StartDate, LockCount, ModifyCount) VALUES (1, 'C1', 'A', 200, 200, "
      "'2020-01-01', 0, 0)",
  };
  std::string services = "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, "
                         "OriginalServiceKey, ServiceType, ServicePeriod, PromotionID, Status, StartDate, "
                         "NextChargeDate, Login, Name, AccountFlag, FreeOpenFlag, FreeCloseFlag, "
                         "SwitchChargeFlag) VALUES ";
  // ServiceInfoResponseKey is left for the database to assign. PlainSave later addresses answers
  // by that key and relies on a fresh table numbering them 1 to 200 in the order of the VALUES
  // list, so that answer 10 belongs to service 10.
  std::string answers = "INSERT INTO tblServiceInfoResponse (ServiceKey, ServiceInfoCode, "
                        "ResponseDate, Response) VALUES ";
  for (int k = 1; k <= kServices; ++k) {
    const std::string key = std::to_string(k);
    services += std::string(k > 1 ? ", " : "") + "(" + key + ", 1, 'S" + key + "', " + key +
                ", 'WEB', '1M', 'STD', 'A', '2020-01-15', '2021-01-14', 'user" + key + "', 'Site " +
                key + "', 0, 0, 0, 0)";
    answers += std::string(k > 1 ? ", " : "") + "(" + key + ", 'SITE', '2020-01-15', 'site" +
               key + ".example')";
  }
  out.push_back(services);
  out.push_back(answers);
  return out;
}

// The plain statements of one save, prepared on first use.
class PlainSave {
 public:
  // Switches the connection to manual commit, so the first statement after each SQLEndTran opens a
  // new transaction by itself. Five statements are prepared here once; services_, answers_ and
  // events_ only get a handle, as Direct sends their text anew each time.
  explicit PlainSave(Odbc& con) : con_(con) {
    SQLSetConnectAttr(con.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    for (auto* s : {&lock_, &mark_, &services_, &service_, &answers_, &answer_, &events_, &unlock_})
      SQLAllocHandle(SQL_HANDLE_STMT, con.dbc, s);
    Prepare(lock_, "SELECT * FROM tblCustomer WHERE CustomerKey = ?");
    Prepare(mark_, "UPDATE tblCustomer SET LockUserID = ?, LockDateTime = ?, LockCount = "
                   "LockCount + 1 WHERE CustomerKey = ?");
    Prepare(service_, "UPDATE tblService SET Name = ? WHERE ServiceKey = ?");
    Prepare(answer_, "UPDATE tblServiceInfoResponse SET Response = ?, ResponseDate = ? "
                     "WHERE ServiceInfoResponseKey = ?");
    Prepare(unlock_, "UPDATE tblCustomer SET LockUserID = NULL, LockDateTime = NULL WHERE "
                     "CustomerKey = ? AND LockUserID = ?");
  }
  // The handles belong to con's connection and must be freed while it is still open, so con has to
  // outlive this object.
  ~PlainSave() {
    for (auto* s : {&lock_, &mark_, &services_, &service_, &answers_, &answer_, &events_, &unlock_})
      SQLFreeHandle(SQL_HANDLE_STMT, *s);
  }

  // One whole save. A round that succeeds sends 47 statements: the customer read, two marks, three
  // further reads, 20 name updates, 20 answer updates and the unlock. Each step runs only if all
  // before it succeeded.
  bool Run(int round) {
    int key = kCustomer;
    bool ok = Key(lock_, key) && Fetch(lock_) && Mark(round);
    std::string in;
    // Gives "10, 20, ..., 200", so the 20 rows are read with one statement, while the updates
    // below go row by row.
    for (int k = 1; k <= kChanged; ++k) in += (k > 1 ? ", " : "") + std::to_string(k * 10);
    ok = ok && Direct(services_, "SELECT * FROM tblService WHERE ServiceKey IN (" + in + ")");
    for (int k = 1; ok && k <= kChanged; ++k)
      ok = TextAndKey(service_, "Site renamed " + std::to_string(round), k * 10);
    ok = ok && Direct(answers_, "SELECT * FROM tblServiceInfoResponse WHERE ServiceKey IN (" + in + ")");
    for (int k = 1; ok && k <= kChanged; ++k)
      ok = Answer("new" + std::to_string(round) + ".example", k * 10);
    ok = ok && Direct(events_, "SELECT * FROM tblEvent WHERE CustomerKey = 1 AND Status = 'O'");
    ok = ok && Mark(round);  // the customer row written back
    // After a failure this takes back everything since the lock, including the mark, so there is
    // nothing to unlock.
    SQLEndTran(SQL_HANDLE_DBC, con_.dbc, ok ? SQL_COMMIT : SQL_ROLLBACK);
    ok = ok && Unlock();
    // With autocommit off, the unlock has opened a second transaction of its own, which would stay
    // pending without this commit.
    SQLEndTran(SQL_HANDLE_DBC, con_.dbc, SQL_COMMIT);
    return ok;
  }

 private:
  void Prepare(SQLHSTMT s, const char* sql) { SQLPrepare(s, (SQLCHAR*)sql, SQL_NTS); }
  bool Exec(SQLHSTMT s) {
    const SQLRETURN rc = SQLExecute(s);
    // An UPDATE that matches no row reports SQL_NO_DATA under ODBC 3; that counts as success here.
    const bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    return ok;
  }
  // Steps through all rows without reading their columns. SQL_CLOSE then ends the cursor but keeps
  // the prepared statement, so that lock_ can be executed again next round. The constant true lets
  // the call stand in a chain of conditions.
  bool Fetch(SQLHSTMT s) {
    while (SQL_SUCCEEDED(SQLFetch(s))) {
    }
    SQLFreeStmt(s, SQL_CLOSE);
    return true;
  }
  bool Direct(SQLHSTMT s, const std::string& sql) {
    if (!SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR*)sql.c_str(), SQL_NTS))) return false;
    return Fetch(s);
  }
  // Copies the key into a member before binding, because ODBC stores the address and reads it only
  // in SQLExecute. The caller's variable is not changed.
  bool Key(SQLHSTMT s, int& key) {
    key_ = key;
    SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key_, 0, nullptr);
    return Exec(s);
  }
  // For statements whose first placeholder is a text and whose second is a key. Binding is
  // repeated on every call since text_.data() can move when the string is assigned.
  bool TextAndKey(SQLHSTMT s, const std::string& text, int key) {
    text_ = text;
    key_ = key;
    len_ = static_cast<SQLLEN>(text_.size());
    SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, text_.data(), 0, &len_);
    SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key_, 0, nullptr);
    const bool ok = Exec(s);
    SQLFreeStmt(s, SQL_CLOSE);
    return ok;
  }
  // key is a ServiceInfoResponseKey, not a ServiceKey. Run can pass the same k * 10 for both only
  // because of the way Rows numbers the answers.
  bool Answer(const std::string& text, int key) {
    text_ = text;
    date_ = "2026-12-21";
    key_ = key;
    len_ = static_cast<SQLLEN>(text_.size());
    date_len_ = static_cast<SQLLEN>(date_.size());
    SQLBindParameter(answer_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, text_.data(), 0, &len_);
    SQLBindParameter(answer_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, date_.data(), 0, &date_len_);
    SQLBindParameter(answer_, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key_, 0, nullptr);
    const bool ok = Exec(answer_);
    SQLFreeStmt(answer_, SQL_CLOSE);
    return ok;
  }
  // Writes the lock columns and adds 1 to LockCount. Run calls it twice, so a successful round
  // raises the count by 2. The values are the same in every round, which is why round goes unused.
  bool Mark(int round) {
    text_ = "bench";
    date_ = "2026-12-21 10:00:00";
    key_ = kCustomer;
    // The length of "bench"; it must change with the text.
    len_ = 5;
    date_len_ = static_cast<SQLLEN>(date_.size());
    (void)round;
    SQLBindParameter(mark_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text_.data(), 0, &len_);
    SQLBindParameter(mark_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 19, 0, date_.data(), 0, &date_len_);
    SQLBindParameter(mark_, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key_, 0, nullptr);
    const bool ok = Exec(mark_);
    SQLFreeStmt(mark_, SQL_CLOSE);
    return ok;
  }
  bool Unlock() { return TextAndKeyReversed(); }
  // The key is bound first here because CustomerKey comes before LockUserID in the statement. The
  // text must equal what Mark wrote: otherwise no row matches, Exec still reports success and the
  // mark stays.
  bool TextAndKeyReversed() {
    text_ = "bench";
    key_ = kCustomer;
    len_ = 5;
    SQLBindParameter(unlock_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key_, 0, nullptr);
    SQLBindParameter(unlock_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text_.data(), 0, &len_);
    const bool ok = Exec(unlock_);
    SQLFreeStmt(unlock_, SQL_CLOSE);
    return ok;
  }

  Odbc& con_;
  SQLHSTMT lock_ = nullptr, mark_ = nullptr, services_ = nullptr, service_ = nullptr,
           answers_ = nullptr, answer_ = nullptr, events_ = nullptr, unlock_ = nullptr;
  // Buffers shared by all bound parameters. The driver holds pointers into them, so each method
  // fills them, binds and executes before another may touch them, and a PlainSave can serve only
  // one thread at a time.
  std::string text_, date_;
  SQLINTEGER key_ = 0;
  SQLLEN len_ = 0, date_len_ = 0;
};

// One UpdateServices round: the 20 services renamed and their answer changed.
bool ComponentSave(lyx::Main& component, lyx::ServiceArray& services,
                   lyx::Z1_CUSTOMER_TYPE& customer, int round) {
  // The edits go into a copy because UpdateServices is given both the earlier state and the edited
  // one. Here k * 10 is a position in the array, whereas PlainSave uses the same numbers as keys.
  lyx::ServiceArray changed = services;
  for (int k = 1; k <= kChanged; ++k) {
    lyx::Z1_SERVICE_TYPE& s = changed(k * 10);
    // The round number makes the text differ from the last save, "Site renamed 1" and then "Site
    // renamed 2", so no round finds its new values already stored.
    s.strName = "Site renamed " + std::to_string(round);
    // A service without a first answer is only renamed.
    if (s.info.Contains(1)) s.info(1).strResponse = "new" + std::to_string(round) + ".example";
  }
  if (!component.UpdateServices(services, changed, customer)) {
    std::fprintf(stderr, "UpdateServices: %s\n", component.Message().c_str());
    return false;
  }
  // Only after a successful save does the edited copy become the earlier state for the next round;
  // keeping the old one would describe rows the database no longer holds.
  services = changed;
  return true;
}

void RunSave(benchmark::State& state, const Target& t) {
  std::string database;
  bool prepared = lyx::bench::CreateBenchDatabase(t, "save", database);
  if (prepared) {
    Odbc con(t.Connect(database));
    // After the first failure the remaining statements are skipped. The block around con ends the
    // connection before the timed part.
    for (const std::string& sql : Rows()) prepared = prepared && con.Exec(sql);
  }
  if (!prepared) {
    state.SkipWithError("cannot prepare the benchmark database");
    for (auto _ : state) {
    }
    return;
  }
  const std::string ini = lyx::bench::WriteBenchIni("save");
  double component_s = 0, plain_s = 0;
  int runs = 0;
  std::thread([&] {
    lyx::Main component;
    if (!component.Initialize(t.user, t.password, t.server, t.driver, database, "", ini, "bench")) {
      std::fprintf(stderr, "%s\n", component.Message().c_str());
      // The early returns in this thread leave runs at 0, which is how the code after the join
      // learns that set-up failed.
      return;
    }
    lyx::ServiceArray services;
    lyx::Z1_CUSTOMER_TYPE customer;
    customer.CustomerKey = int32_t{kCustomer};
    if (!component.LoadAllServices(services, customer)) return;
    // The client reads the services it edits in full first.
    for (int k = 1; k <= kChanged; ++k) {
      lyx::Z1_SERVICE_TYPE& s = services(k * 10);
      // A separate copy, so the key passed in does not depend on s, which is handed over in the
      // same call.
      const lyx::Variant key = s.vntServiceKey;
      if (!component.LoadService(s, key, customer)) return;
    }
    Odbc plain(t.Connect(database));
    // Declared after plain, so it is destroyed first and frees its statements while the connection
    // is still there.
    PlainSave floor(plain);
    int round = 0;
    for (auto _ : state) {
      ++round;
      auto t0 = std::chrono::steady_clock::now();
      // Both saves work on the same database in turn, each committing before the other starts, so
      // neither waits for the other's locks. Set-up and the full reads above are not in either
      // sum.
      if (!ComponentSave(component, services, customer, round)) break;
      component_s += Seconds(t0);
      t0 = std::chrono::steady_clock::now();
      if (!floor.Run(round)) break;
      plain_s += Seconds(t0);
      ++runs;
    }
  }).join();
  if (runs > 0) {
    state.counters["save_ms"] = component_s / runs * 1000;
    state.counters["plain_statements_ms"] = plain_s / runs * 1000;
    // The number of rounds cancels out: 0.4 s against 0.1 s gives 4, however many were run.
    state.counters["ratio_to_plain"] = component_s / plain_s;
  } else {
    state.SkipWithError("the save failed");
  }
  std::filesystem::remove(ini);
  lyx::bench::DropBenchDatabase(t, database);
}

void BM_ServiceSaveSqlite(benchmark::State& state) { RunSave(state, lyx::bench::SqliteTarget()); }
// The saves run on a second thread, so wall time is the one to report. It covers both kinds of
// save; save_ms and plain_statements_ms hold the separate averages.
BENCHMARK(BM_ServiceSaveSqlite)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServiceSavePostgres(benchmark::State& state) {
  const auto target = lyx::bench::PostgresTarget();
  if (!target) {
    state.SkipWithError("LYX_PG_SERVER not set");
    for (auto _ : state) {
    }
    return;
  }
  RunSave(state, *target);
}
BENCHMARK(BM_ServiceSavePostgres)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
