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

#include "database/schema_setup.h"
#include "interface/main.h"

namespace {

struct Target {
  std::string backend, driver, server, database, user, password;
  std::string Connect(const std::string& db) const {
    if (backend == "sqlite") return "DRIVER={" + driver + "};DATABASE=" + db;
    return "DRIVER={" + driver + "};SERVER=" + server + ";UID=" + user + ";PWD={" + password +
           "};DATABASE=" + db;
  }
};

struct Odbc {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  bool ok = false;
  explicit Odbc(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS,
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  }
  ~Odbc() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  bool Exec(const std::string& sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  }
  // Fetches every value of every row as text; answers the bytes read.
  size_t FetchAll(const std::string& sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    size_t bytes = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      SQLSMALLINT cols = 0;
      SQLNumResultCols(st, &cols);
      std::vector<std::string> row(static_cast<size_t>(cols));
      char buf[512];
      while (SQL_SUCCEEDED(SQLFetch(st))) {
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
};

// The statements of the catalogue, in chunks of multi-row INSERTs.
std::vector<std::string> CatalogueRows() {
  std::vector<std::string> out = {
      "INSERT INTO tblCurrency (CurrencyCode, DecimalPlaces) VALUES ('USD', 2)",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('G', 1, 'All')",
  };
  for (const char* c : {"SVCOPEN", "SVCMOD", "SVCCLOSE", "SVCSUSP", "SVCUNSUSP"})
    out.push_back(std::string("INSERT INTO tblEventClass (EventClass, Description, Status) "
                              "VALUES ('") + c + "', '" + c + "', 'A')");
  const char* units[] = {"D", "W", "M"};
  std::string periods = "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, "
                        "ServiceIntervalUnit) VALUES ";
  for (int p = 0; p < 6; ++p)
    periods += std::string(p ? "," : "") + "('P" + std::to_string(p) + "', " +
               std::to_string(p % 2 + 1) + ", '" + units[p % 3] + "')";
  out.push_back(periods);
  auto chunks = [&](const std::string& head, int n, auto row) {
    for (int start = 0; start < n; start += 1000) {
      std::string sql = head;
      for (int i = start; i < std::min(n, start + 1000); ++i) sql += (i > start ? "," : "") + row(i);
      out.push_back(sql);
    }
  };
  chunks("INSERT INTO tblServiceType (ServiceType, Description, AccountFlag, Notes) VALUES ", 1000,
         [](int i) { return "('T" + std::to_string(i) + "', 'Service type number " +
                            std::to_string(i) + "', 1, 'Notes of the type')"; });
  chunks("INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) VALUES ",
         1000, [](int i) { return "('G', " + std::to_string(i) + ", 'T" + std::to_string(i) + "')"; });
  chunks("INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod) VALUES ", 2000,
         [](int i) { return "('T" + std::to_string(i / 2) + "', 'P" + std::to_string(i % 2 * 2) + "')"; });
  chunks("INSERT INTO tblOfferCode (OfferCode, Description, StartDate, Status, PromotionID) VALUES ",
         100000, [](int i) { return "('OC" + std::to_string(100000 + i) +
                                    "', 'Spring offer', '2001-01-01', " + (i % 2 ? "0" : "2") +
                                    ", 'PROMO')"; });
  return out;
}

const char* kCacheQueries[] = {
    "SELECT * FROM tblAccount", "SELECT * FROM tblCurrency", "SELECT * FROM tblEventClass",
    "SELECT * FROM tblProcessingSchedule", "SELECT * FROM tblMarketAreaMap",
    "SELECT * FROM tblMarketAreaPromotionMap", "SELECT * FROM tblPromotion",
    "SELECT * FROM tblOfferCode WHERE Status IN (0, 2)", "SELECT * FROM tblPromotionServiceTypeMap",
    "SELECT * FROM tblReseller", "SELECT * FROM tblServiceInfo", "SELECT * FROM tblServiceInfoItem",
    "SELECT * FROM tblServiceType", "SELECT * FROM tblServicePeriod",
    "SELECT * FROM tblServicePeriodMap", "SELECT * FROM tblServiceTypeGroup",
    "SELECT * FROM tblServiceTypeGroupMap", "SELECT * FROM tblPackage",
    "SELECT * FROM tblPackageItemGroup", "SELECT * FROM tblPackageItem",
    "SELECT * FROM tblServiceInfoMap", "SELECT * FROM tblRate", "SELECT * FROM tblTranslation",
};

std::string SchemaDir() {
  for (std::filesystem::path p = std::filesystem::current_path(); !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p / "schema/sqlite/schema.sql")) return (p / "schema").string();
    if (p == p.parent_path()) break;
  }
  return LYX_SOURCE_DIR "/schema";
}

bool Prepare(const Target& t, std::string& database) {
  if (t.backend == "sqlite") {
    database = (std::filesystem::temp_directory_path() /
                ("lyx_bench_startup_" + std::to_string(getpid()) + ".db")).string();
    std::filesystem::remove(database);
  } else {
    database = "lyx_bench_startup_" + std::to_string(getpid());
    Odbc admin(t.Connect("postgres"));
    admin.Exec("DROP DATABASE IF EXISTS " + database);
    if (!admin.ok || !admin.Exec("CREATE DATABASE " + database)) return false;
  }
  Odbc con(t.Connect(database));
  if (!con.ok) return false;
  lyx::schema::SetupOptions o{SchemaDir(), t.backend, ""};
  if (lyx::schema::CreateSchema(con.dbc, o).status != 0) return false;
  SQLSetConnectAttr(con.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  for (const std::string& sql : CatalogueRows())
    if (!con.Exec(sql)) return false;
  SQLEndTran(SQL_HANDLE_DBC, con.dbc, SQL_COMMIT);
  return true;
}

void Cleanup(const Target& t, const std::string& database) {
  if (t.backend == "sqlite") {
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(database + s);
    return;
  }
  Odbc admin(t.Connect("postgres"));
  admin.Exec("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void RunStartup(benchmark::State& state, const Target& t) {
  std::string database;
  if (!Prepare(t, database)) {
    state.SkipWithError("cannot prepare the benchmark database");
    return;
  }
  const std::string ini = (std::filesystem::temp_directory_path() /
                           ("lyx_bench_startup_" + std::to_string(getpid()) + ".ini")).string();
  std::ofstream(ini) << "[Event]\nServiceOpen=SVCOPEN\nServiceModify=SVCMOD\n"
                         "ServiceClose=SVCCLOSE\nServiceSuspend=SVCSUSP\n"
                         "ServiceUnsuspend=SVCUNSUSP\n";
  double init_s = 0, fetch_s = 0;
  size_t memory = 0, raw = 0;
  int runs = 0;
  for (auto _ : state) {
    bool ok = false;
    std::thread([&] {
      const size_t before = mallinfo2().uordblks;
      const auto t0 = std::chrono::steady_clock::now();
      lyx::Main component;
      ok = component.Initialize(t.user, t.password, t.server, t.driver, database, "", ini, "bench");
      init_s += Seconds(t0);
      memory = mallinfo2().uordblks - before;
      if (!ok) std::fprintf(stderr, "%s\n", component.Message().c_str());
    }).join();
    if (!ok) {
      state.SkipWithError("Initialize failed");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
      Odbc con(t.Connect(database));
      raw = 0;
      for (const char* q : kCacheQueries) raw += con.FetchAll(q);
    }
    fetch_s += Seconds(t1);
    ++runs;
  }
  if (runs > 0) {
    state.counters["initialize_ms"] = init_s / runs * 1000;
    state.counters["plain_fetch_ms"] = fetch_s / runs * 1000;
    state.counters["time_ratio"] = init_s / fetch_s;
    state.counters["thread_memory_MB"] = memory / 1e6;
    state.counters["raw_rows_MB"] = raw / 1e6;
    state.counters["memory_ratio"] = raw ? static_cast<double>(memory) / raw : 0;
  }
  std::filesystem::remove(ini);
  Cleanup(t, database);
}

void BM_StartupSqlite(benchmark::State& state) {
  RunStartup(state, {"sqlite", "SQLite3", "", "", "", ""});
}
BENCHMARK(BM_StartupSqlite)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StartupPostgres(benchmark::State& state) {
  const char* server = std::getenv("LYX_PG_SERVER");
  if (!server) {
    state.SkipWithError("LYX_PG_SERVER not set");
    for (auto _ : state) {}
    return;
  }
  Target t{"postgres", "PostgreSQL Unicode", server, "", "lyx", ""};
  if (const char* u = std::getenv("LYX_PG_USER")) t.user = u;
  if (const char* f = std::getenv("LYX_PG_PASSWORD_FILE")) std::getline(std::ifstream(f), t.password);
  RunStartup(state, t);
}
BENCHMARK(BM_StartupPostgres)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
