// Reading 10,000 rows of 20 columns through the database layer (Query +
// GetField, and the field batch) against a plain ODBC loop over the same
// query on the same connection, on SQLite and, when LYX_PG_SERVER names a
// server, on PostgreSQL. Each backend runs on a worker thread of its own,
// since the layer's state (and so its default connection) is per thread.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "database/db_connection.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "interface/records.h"

namespace {

using lyx::Variant;
namespace db = lyx::db;

// Fill inserts the keys 1 to 10,000, LayerRead must return this count for a run to stand, and
// Bench reports it as the items of one iteration.
constexpr int kRows = 10000;
const char* const kSelect = "SELECT * FROM bench_rows ORDER BY ItemKey";

struct Column {
  const char* name;
  int16_t type;
};
// The order must match the CREATE TABLE in Fill, because PlainRead finds the type of result column
// c at index c - 1. The loops have the length 20 written out, so a new column means changing them
// as well.
const Column kColumns[] = {
    {"ItemKey", lyx::lyxdtKey},      {"I1", lyx::lyxdtLong},        {"I2", lyx::lyxdtLong},
    {"I3", lyx::lyxdtLong},          {"I4", lyx::lyxdtLong},        {"I5", lyx::lyxdtLong},
    {"S1", lyx::lyxdtString},        {"S2", lyx::lyxdtString},      {"S3", lyx::lyxdtString},
    {"S4", lyx::lyxdtString},        {"S5", lyx::lyxdtString},      {"C1", lyx::lyxdtCurrency},
    {"C2", lyx::lyxdtCurrency},      {"C3", lyx::lyxdtCurrency},    {"C4", lyx::lyxdtCurrency},
    {"D1", lyx::lyxdtDouble},        {"D2", lyx::lyxdtDouble},      {"D3", lyx::lyxdtDouble},
    {"T1", lyx::lyxdtDateTime},      {"T2", lyx::lyxdtDateTime},
};

// A thread that owns one layer and runs jobs on it, one at a time.
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() {
    Run(nullptr);
    thread_.join();
  }
  // Hands one job over and blocks until it has finished, so a job may capture the caller's locals
  // by reference. There is a single slot, so calls must follow one another, and a job must not
  // call Run itself: mutex_ is held while it runs.
  void Run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = std::move(job);
    pending_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !pending_; });
  }

 private:
  void Loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return pending_; });
      // An empty function is the stop signal from the destructor. pending_ is cleared first so
      // that Run returns and the join can follow.
      if (!job_) {
        pending_ = false;
        cv_.notify_all();
        return;
      }
      job_();
      pending_ = false;
      cv_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool pending_ = false;
  // Declared last so that the mutex, the condition variable and the flag exist before Loop starts
  // to use them.
  std::thread thread_;
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The first line of the password file replaces the variable; if the file does not open, the
// variable's value stays.
std::string PgPassword() {
  std::string pw = Env("LYX_PG_PASSWORD");
  std::ifstream in(Env("LYX_PG_PASSWORD_FILE"));
  if (in) std::getline(in, pw);
  return pw;
}

// Runs one statement on a short plain connection (database creation).
bool PlainExec(const std::string& connect, const std::string& sql) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC wants the version set on the environment before a connection handle is allocated from it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  bool ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS,
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  if (ok) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // Autocommit is the ODBC default and is left on, since PostgreSQL refuses CREATE DATABASE and
    // DROP DATABASE inside a transaction block.
    ok = SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

bool Exec(const std::string& sql) {
  db::QueryRecord q;
  return db::BuildQuery(0, q, sql) == 0 && db::Execute(q) == 0;
}

// Creates and fills the table through the layer.
bool Fill(bool postgres) {
  const std::string t = postgres ? "TIMESTAMP" : "TEXT";
  if (!Exec("CREATE TABLE bench_rows (ItemKey INTEGER PRIMARY KEY, I1 INTEGER, I2 INTEGER, "
            "I3 INTEGER, I4 INTEGER, I5 INTEGER, S1 VARCHAR(20), S2 VARCHAR(20), S3 VARCHAR(20), "
            "S4 VARCHAR(20), S5 VARCHAR(20), C1 NUMERIC(19,4), C2 NUMERIC(19,4), "
            "C3 NUMERIC(19,4), C4 NUMERIC(19,4), D1 DOUBLE PRECISION, D2 DOUBLE PRECISION, "
            "D3 DOUBLE PRECISION, T1 " + t + ", T2 " + t + ")"))
    return false;
  lyx::Array<Variant> parms(0, 3 * 20 - 1);
  std::string cols, marks;
  // Three slots per column: the name, the type and one left as it is. Column 1 (I1) fills slots 3
  // and 4; cols then reads "ItemKey, I1" and marks "[ItemKey], [I1]".
  for (int c = 0; c < 20; ++c) {
    parms(3 * c) = Variant(kColumns[c].name);
    parms(3 * c + 1) = Variant(kColumns[c].type == lyx::lyxdtKey ? int16_t{lyx::lyxdtLong}
                                                                  : kColumns[c].type);
    cols += (c ? ", " : "") + std::string(kColumns[c].name);
    marks += (c ? ", [" : "[") + std::string(kColumns[c].name) + "]";
  }
  db::QueryRecord ins;
  if (db::BuildQuery(0, ins, "<STORED>INSERT INTO bench_rows (" + cols + ") VALUES (" + marks + ")",
                     parms) != 0)
    return false;
  // One transaction around the 10,000 inserts spares a commit per row.
  db::BeginTrans(0);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= 20; ++c) {
      const int16_t type = kColumns[c - 1].type;
      Variant v;
      // The values follow from row and column, so both backends hold the same data. Row 100 gets
      // 200 in I1, "text 700" in S1 and 17 March 2002, 04:19:40 in T1; 1 + r % 28 keeps the day
      // between 1 and 28.
      if (c == 1) v = Variant(int32_t{r});
      else if (type == lyx::lyxdtLong) v = Variant(int32_t{r * c});
      else if (type == lyx::lyxdtString) v = Variant("text " + std::to_string(r * c));
      else if (type == lyx::lyxdtCurrency) v = Variant(lyx::Currency::FromTicks(r * 12345LL + c));
      else if (type == lyx::lyxdtDouble) v = Variant(r / 7.0 + c);
      else v = Variant(lyx::Date::FromYmdHms(2002, 3, 1 + r % 28, r % 24, c, r % 60));
      db::SetParameter(ins, Variant(int32_t{c}), v);
    }
    if (db::Execute(ins) != 0) return false;
  }
  return db::CommitTrans(0) == 0;
}

struct Backend {
  bool postgres = false;
  bool ready = false;
  std::string admin_connect;  // PostgreSQL: to create and drop the database
  std::string database;
  Worker worker;

  explicit Backend(bool pg) : postgres(pg) {
    const std::string name = "lyx_bench_" + std::to_string(getpid());
    std::string user, password, server, driver;
    if (postgres) {
      server = Env("LYX_PG_SERVER");
      if (server.empty()) return;
      user = Env("LYX_PG_USER").empty() ? "lyx" : Env("LYX_PG_USER");
      password = PgPassword();
      driver = Env("LYX_PG_DRIVER").empty() ? "PostgreSQL Unicode" : Env("LYX_PG_DRIVER");
      admin_connect = "DRIVER={" + driver + "};SERVER=" + server + ";UID=" + user + ";PWD={" +
                      password + "};DATABASE=postgres;";
      // The database member is set after the CREATE has succeeded, so the destructor drops nothing
      // that this run did not create.
      if (!PlainExec(admin_connect, "CREATE DATABASE " + name)) return;
      database = name;
    } else {
      driver = "SQLite3";
      database = (std::filesystem::temp_directory_path() / (name + ".db")).string();
    }
    // Connecting and filling happen on the worker, because the reads run there later and need that
    // thread's connection.
    worker.Run([&] {
      db::SetDefaultConnectParams(user, password, server, driver, database);
      ready = db::InitDatabase(true, "") == 0 && Fill(postgres);
    });
  }
  ~Backend() {
    // The connection is closed on its own thread before the database is dropped or the file
    // removed.
    worker.Run([] { db::CloseConnection(0); });
    if (postgres && !database.empty())
      PlainExec(admin_connect, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    if (!postgres)
      for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(database + s);
  }
};

// Both backends are built on the first call, whichever is asked for, and torn down at process
// exit. A PostgreSQL backend without a server stays not ready.
Backend& Get(bool postgres) {
  static Backend sqlite(false);
  static Backend pg(true);
  return postgres ? pg : sqlite;
}

// The plain loop: every column of every row read with SQLGetData.
int64_t PlainRead() {
  SQLHDBC dbc = db::GetConnection(1);
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  SQLExecDirect(stmt, (SQLCHAR*)kSelect, SQL_NTS);
  int64_t sum = 0;
  char text[64];
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    for (SQLUSMALLINT c = 1; c <= 20; ++c) {
      SQLLEN ind = 0;
      const int16_t type = kColumns[c - 1].type;
      if (type == lyx::lyxdtLong || type == lyx::lyxdtKey) {
        SQLINTEGER v = 0;
        SQLGetData(stmt, c, SQL_C_SLONG, &v, 0, &ind);
        sum += v;
      } else if (type == lyx::lyxdtDouble) {
        double v = 0;
        SQLGetData(stmt, c, SQL_C_DOUBLE, &v, 0, &ind);
        sum += static_cast<int64_t>(v);
      } else {
        // Strings, currencies and dates are read as characters. The longest generated string,
        // "text 110000" in S5, has 11 characters, well within the buffer; ind then holds the
        // length.
        SQLGetData(stmt, c, SQL_C_CHAR, text, sizeof text, &ind);
        sum += ind;
      }
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return sum;
}

// Returns the number of rows read, or -1 as soon as a field fails; Bench compares it with kRows.
int64_t LayerRead(bool batch) {
  db::QueryRecord q;
  db::BuildQuery(0, q, kSelect);
  const int16_t h = db::Query(lyx::lyxrtReadOnlyForwardOnly, q);
  int64_t rows = 0;
  Variant values[20];
  for (; !db::IsEOF(h); db::MoveNext(h), ++rows) {
    if (batch) {
      db::BeginFieldBatch(h);
      for (int c = 0; c < 20; ++c) db::GetFieldB(kColumns[c].name, kColumns[c].type, values[c]);
      // The reads of a batch are not checked one by one; the status after all 20 tells whether the
      // row was read.
      if (db::FieldBatchStatus() != 0) return -1;
    } else {
      for (int c = 0; c < 20; ++c)
        if (db::GetField(h, kColumns[c].name, kColumns[c].type, values[c]) != 0) return -1;
    }
  }
  db::CloseResultset(h);
  return rows;
}

// how is 0 for the plain loop, 1 for GetField and 2 for the field batch. The measured time
// includes the hand-over to the worker and back, which is the same for all three.
void Bench(benchmark::State& state, bool postgres, int how) {
  Backend& b = Get(postgres);
  if (!b.ready) {
    state.SkipWithError(postgres ? "no PostgreSQL server (LYX_PG_SERVER)" : "SQLite not ready");
    return;
  }
  for (auto _ : state) {
    int64_t result = 0;
    b.worker.Run([&] { result = how == 0 ? PlainRead() : LayerRead(how == 2); });
    // The plain loop returns a sum and not a row count, so just the layer's result can be checked.
    if (how != 0 && result != kRows) {
      state.SkipWithError("the layer read the wrong number of rows");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqlitePlainOdbc(benchmark::State& s) { Bench(s, false, 0); }
void BM_SqliteLayerGetField(benchmark::State& s) { Bench(s, false, 1); }
void BM_SqliteLayerFieldBatch(benchmark::State& s) { Bench(s, false, 2); }
void BM_PostgresPlainOdbc(benchmark::State& s) { Bench(s, true, 0); }
void BM_PostgresLayerGetField(benchmark::State& s) { Bench(s, true, 1); }
void BM_PostgresLayerFieldBatch(benchmark::State& s) { Bench(s, true, 2); }

// The work is done on the worker, so the CPU time of the calling thread would miss it; UseRealTime
// goes by the wall clock.
BENCHMARK(BM_SqlitePlainOdbc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteLayerGetField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteLayerFieldBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresPlainOdbc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresLayerGetField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresLayerFieldBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
