// Shared pieces of the benchmarks: the database a run targets, a plain ODBC
// connection for the floors, creating and dropping a scratch database with
// the schema, and the settings file a start-up needs. Benchmarks only.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "database/schema_setup.h"
#include "interface/records.h"

namespace lyx::bench {

struct Target {
  std::string backend, driver, server, database, user, password;
  std::string Connect(const std::string& db) const {
    if (backend == "sqlite") return "DRIVER={" + driver + "};DATABASE=" + db;
    return "DRIVER={" + driver + "};SERVER=" + server + ";UID=" + user + ";PWD={" + password +
           "};DATABASE=" + db;
  }
};

inline Target SqliteTarget() { return {"sqlite", "SQLite3", "", "", "", ""}; }

// The PostgreSQL server of LYX_PG_SERVER / LYX_PG_USER / LYX_PG_PASSWORD_FILE.
inline std::optional<Target> PostgresTarget() {
  const char* server = std::getenv("LYX_PG_SERVER");
  if (!server) return std::nullopt;
  Target t{"postgres", "PostgreSQL Unicode", server, "", "lyx", ""};
  if (const char* u = std::getenv("LYX_PG_USER")) t.user = u;
  if (const char* f = std::getenv("LYX_PG_PASSWORD_FILE")) std::getline(std::ifstream(f), t.password);
  return t;
}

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
  Odbc(const Odbc&) = delete;
  Odbc& operator=(const Odbc&) = delete;
  bool Exec(const std::string& sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  }
};

inline std::string SchemaDir() {
  for (std::filesystem::path p = std::filesystem::current_path(); !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p / "schema/sqlite/schema.sql")) return (p / "schema").string();
    if (p == p.parent_path()) break;
  }
  return LYX_SOURCE_DIR "/schema";
}

// A scratch database named after the benchmark, with the schema; database
// receives its file path or name. False when it cannot be made.
inline bool CreateBenchDatabase(const Target& t, const std::string& name, std::string& database) {
  const std::string unique = "lyx_bench_" + name + "_" + std::to_string(getpid());
  if (t.backend == "sqlite") {
    database = (std::filesystem::temp_directory_path() / (unique + ".db")).string();
    std::filesystem::remove(database);
  } else {
    database = unique;
    Odbc admin(t.Connect("postgres"));
    admin.Exec("DROP DATABASE IF EXISTS " + database);
    if (!admin.ok || !admin.Exec("CREATE DATABASE " + database)) return false;
  }
  Odbc con(t.Connect(database));
  if (!con.ok) return false;
  lyx::schema::SetupOptions o{SchemaDir(), t.backend, ""};
  return lyx::schema::CreateSchema(con.dbc, o).status == 0;
}

inline void DropBenchDatabase(const Target& t, const std::string& database) {
  if (t.backend == "sqlite") {
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(database + s);
    return;
  }
  Odbc admin(t.Connect("postgres"));
  admin.Exec("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
}

// A settings file in the temp folder naming the five event classes that
// EventClassRows() inserts; answers its absolute path.
inline std::string WriteBenchIni(const std::string& name) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("lyx_bench_" + name + "_" + std::to_string(getpid()) + ".ini"))
                               .string();
  std::ofstream(path) << "[Event]\nServiceOpen=SVCOPEN\nServiceModify=SVCMOD\n"
                         "ServiceClose=SVCCLOSE\nServiceSuspend=SVCSUSP\n"
                         "ServiceUnsuspend=SVCUNSUSP\n";
  return path;
}

inline std::string EventClassRows() {
  return "INSERT INTO tblEventClass (EventClass, Description, Status) VALUES "
         "('SVCOPEN', 'Open', 'A'), ('SVCMOD', 'Modify', 'A'), ('SVCCLOSE', 'Close', 'A'), "
         "('SVCSUSP', 'Suspend', 'A'), ('SVCUNSUSP', 'Unsuspend', 'A')";
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Customer 1 of the posting benchmarks (schedule MONTHLY, tax STATE) as a
// client passes it, with the given number of services.
inline lyx::Z1_CUSTOMER_TYPE PostingCustomer(int services) {
  lyx::Z1_CUSTOMER_TYPE c;
  c.CustomerKey = int32_t{1};
  c.CustomerID = "C1";
  c.CurrencyCode = "USD";
  c.Status = "A";
  c.ParentCustomerKey = lyx::Null;
  c.TotalServiceCount = int32_t{services};
  c.ActiveServiceCount = int32_t{0};
  c.ProcessingScheduleID = "MONTHLY";
  c.StartDate = lyx::Date::FromYmd(2026, 1, 1);
  for (lyx::Variant* v : {&c.CompanyKey, &c.ResellerKey, &c.LastChargeDate, &c.NextChargeDate,
                          &c.NextChargeRunDate, &c.NextCollectionRunDate,
                          &c.LastCollectionRunDate, &c.NextBillRunDate, &c.LastBillRunDate,
                          &c.PeriodEndDay, &c.DiscountRate, &c.LockDateTime})
    *v = lyx::Null;
  c.TaxCode = "STATE";
  c.LockCount = int32_t{0};
  c.ModifyCount = int32_t{0};
  return c;
}

// The tables whose rows Initialize keeps in its caches, as plain queries.
inline constexpr const char* kCacheQueries[] = {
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

}  // namespace lyx::bench
