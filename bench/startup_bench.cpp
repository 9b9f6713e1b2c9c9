// Start-up on a large catalogue: 1,000 service types, 2,000 period maps and
// 100,000 offer codes. Reports Initialize against a plain ODBC fetch of the
// same rows on the same kind of connection (time ratio), and the thread's
// memory after start-up against the raw size of the fetched values. Runs on
// SQLite, and on PostgreSQL when LYX_PG_SERVER names a server.
#include <benchmark/benchmark.h>
#include <malloc.h>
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

// Fetches every value of every row as text; answers the bytes read.
size_t FetchAll(Odbc& con, const std::string& sql) {
  // The statement handle belongs to this call. If the query fails, the loop is skipped and the
  // handle is still freed, so the failure shows only as 0 bytes.
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, con.dbc, &st);
  size_t bytes = 0;
  if (SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
    SQLSMALLINT cols = 0;
    SQLNumResultCols(st, &cols);
    std::vector<std::string> row(static_cast<size_t>(cols));
    char buf[512];
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      // ODBC numbers columns from 1 and the vector from 0, hence c - 1. A null value sets len to a
      // negative indicator, which counts as an empty text.
      for (SQLSMALLINT c = 1; c <= cols; ++c) {
        SQLLEN len = 0;
        SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &len);
        row[c - 1].assign(buf, len > 0 ? static_cast<size_t>(len) : 0);
        bytes += row[c - 1].size();
      }
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return bytes;
}

bool Prepare(const Target& t, std::string& database) {
  if (!lyx::bench::CreateBenchDatabase(t, "startup", database)) return false;
  Odbc con(t.Connect(database));
  if (!con.ok) return false;
  // With autocommit off, all the rows go in under the one commit below instead of one commit per
  // statement.
  SQLSetConnectAttr(con.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  for (const std::string& sql : lyx::bench::StartupCatalogueRows(1))
    if (!con.Exec(sql)) return false;
  SQLEndTran(SQL_HANDLE_DBC, con.dbc, SQL_COMMIT);
  return true;
}

void RunStartup(benchmark::State& state, const Target& t) {
  std::string database;
  if (!Prepare(t, database)) {
    state.SkipWithError("cannot prepare the benchmark database");
    return;
  }
  const std::string ini = lyx::bench::WriteBenchIni("startup");
  double init_s = 0, fetch_s = 0;
  size_t memory = 0, raw = 0;
  int runs = 0;
  for (auto _ : state) {
    bool ok = false;
    // Each iteration starts up in a new thread, so thread-local state left by the previous run
    // cannot shorten this one. The join comes before ok, memory and init_s are read outside.
    std::thread([&] {
      const size_t before = mallinfo2().uordblks;
      const auto t0 = std::chrono::steady_clock::now();
      lyx::Main component;
      ok = component.Initialize(t.user, t.password, t.server, t.driver, database, "", ini, "bench");
      init_s += Seconds(t0);
      // Read while component is still alive, so what it holds is counted. The value is overwritten
      // in each iteration, so the counter reports the last run, while the times are summed.
      memory = mallinfo2().uordblks - before;
      if (!ok) std::fprintf(stderr, "%s\n", component.Message().c_str());
    }).join();
    if (!ok) {
      state.SkipWithError("Initialize failed");
      break;
    }
    // The clock starts before the connection is made, as Initialize is also timed from before it
    // has one. The inner block destroys con before the time is taken.
    const auto t1 = std::chrono::steady_clock::now();
    {
      Odbc con(t.Connect(database));
      raw = 0;
      for (const char* q : lyx::bench::kCacheQueries) raw += FetchAll(con, q);
    }
    fetch_s += Seconds(t1);
    ++runs;
  }
  // Runs completed before a failure still give counters. With 0.6 s of Initialize and 0.3 s of
  // fetching over 3 runs, the means are 200 ms and 100 ms and time_ratio is 2.
  if (runs > 0) {
    state.counters["initialize_ms"] = init_s / runs * 1000;
    state.counters["plain_fetch_ms"] = fetch_s / runs * 1000;
    state.counters["time_ratio"] = init_s / fetch_s;
    state.counters["thread_memory_MB"] = memory / 1e6;
    state.counters["raw_rows_MB"] = raw / 1e6;
    state.counters["memory_ratio"] = raw ? static_cast<double>(memory) / raw : 0;
  }
  // A failed Initialize breaks out of the loop rather than returning, so it also reaches this
  // cleanup.
  std::filesystem::remove(ini);
  lyx::bench::DropBenchDatabase(t, database);
}

void BM_StartupSqlite(benchmark::State& state) {
  RunStartup(state, lyx::bench::SqliteTarget());
}
BENCHMARK(BM_StartupSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StartupPostgres(benchmark::State& state) {
  const auto target = lyx::bench::PostgresTarget();
  if (!target) {
    state.SkipWithError("LYX_PG_SERVER not set");
    // After SkipWithError this loop runs no iterations.
    for (auto _ : state) {
    }
    return;
  }
  RunStartup(state, *target);
}
BENCHMARK(BM_StartupPostgres)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
