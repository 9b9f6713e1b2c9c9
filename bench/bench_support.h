// Shared pieces of the benchmarks: the database a run targets, a plain ODBC
// connection for the floors, creating and dropping a scratch database with
// the schema, and the settings file a start-up needs. Benchmarks only.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "database/schema_setup.h"
#include "interface/records.h"

namespace lyx::bench {

// Carries what a run needs to reach its database. Connect takes the database name with each call,
// so one Target serves both the administrative connection to "postgres" and the scratch database
// made there. A backend of "sqlite" takes the file path; any other value takes the server path.
struct Target {
  std::string backend, driver, server, database, user, password;
  std::string Connect(const std::string& db) const {
    // SQLite knows no server or login, so DATABASE carries the file path alone.
    if (backend == "sqlite") return "DRIVER={" + driver + "};DATABASE=" + db;
    // The braces keep a semicolon inside the password from ending the value: a;b goes in as
    // PWD={a;b}.
    return "DRIVER={" + driver + "};SERVER=" + server + ";UID=" + user + ";PWD={" + password +
           "};DATABASE=" + db;
  }
};

// Server and login stay empty, since Connect leaves them out of a SQLite string.
inline Target SqliteTarget() { return {"sqlite", "SQLite3", "", "", "", ""}; }

// The PostgreSQL server of LYX_PG_SERVER / LYX_PG_USER / LYX_PG_PASSWORD_FILE.
inline std::optional<Target> PostgresTarget() {
  // An unset variable gives nullopt, which the PostgreSQL benchmarks turn into a skip with a
  // message. A variable that is set but empty still counts as a server name.
  const char* server = std::getenv("LYX_PG_SERVER");
  if (!server) return std::nullopt;
  // The values follow the order of the members: backend, driver, server, database, user, password.
  // The user lyx is a default that LYX_PG_USER replaces below.
  Target t{"postgres", "PostgreSQL Unicode", server, "", "lyx", ""};
  if (const char* u = std::getenv("LYX_PG_USER")) t.user = u;
  // Reads the first line only and drops its line end, so the newline an editor leaves at the end
  // of the file does not become part of the password. If the file cannot be opened the password
  // stays empty.
  if (const char* f = std::getenv("LYX_PG_PASSWORD_FILE")) std::getline(std::ifstream(f), t.password);
  return t;
}

// The driver name the component is given: with LYX_PERF_CLIENT=odbc it
// goes through ODBC even where a native client serves the driver.
inline std::string ComponentDriver(const Target& t) {
  // The value must be exactly odbc; anything else, or no variable, leaves the name as it is.
  // SQLite3 becomes ODBC:SQLite3. The prefix is meant for the component alone, as Connect puts
  // t.driver between the braces of DRIVER unchanged.
  const char* client = std::getenv("LYX_PERF_CLIENT");
  return client && std::string(client) == "odbc" ? "ODBC:" + t.driver : t.driver;
}

// Owns one environment and one connection for as long as it lives. The constructor does not throw
// on a refused connection, so callers test ok before they rely on it. A statement allocated on dbc
// has to be freed before this object goes, because the destructor closes the connection under it.
struct Odbc {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  bool ok = false;
  explicit Odbc(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC wants the version declared before a connection handle is allocated on the environment,
    // so this call stays between the two allocations.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // With NOPROMPT the connect string must be complete: a missing item makes the call fail, where
    // another setting could open a dialog and hang an unattended run.
    ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS,
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  }
  // The order is fixed by ODBC: a connection handle cannot be freed while connected, nor the
  // environment while it still has a connection.
  ~Odbc() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // A copy would hold the same handles and free them a second time.
  Odbc(const Odbc&) = delete;
  Odbc& operator=(const Odbc&) = delete;
  // Runs one statement on a handle of its own and discards any rows. On a connection left in
  // ODBC's default autocommit mode, each call takes effect by itself.
  bool Exec(const std::string& sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    // ODBC 3 answers SQL_NO_DATA when an UPDATE or DELETE touches no row. That counts as success
    // here; otherwise emptying a table that is already empty would be reported as a failure.
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  }
};

// Climbs from the working directory towards the root and takes the first folder that holds
// schema/sqlite/schema.sql. Started in /a/build/bench with the file under /a/schema, it tries
// /a/build/bench, then /a/build, then /a, and answers /a/schema.
inline std::string SchemaDir() {
  for (std::filesystem::path p = std::filesystem::current_path(); !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p / "schema/sqlite/schema.sql")) return (p / "schema").string();
    // The parent of the root is the root itself, so p never becomes empty for an absolute path;
    // without this test the loop would not end.
    if (p == p.parent_path()) break;
  }
  // The two strings are joined by the compiler, so LYX_SOURCE_DIR has to be defined as a string
  // literal.
  return LYX_SOURCE_DIR "/schema";
}

// A scratch database named after the benchmark, with the schema; database
// receives its file path or name. False when it cannot be made.
inline bool CreateBenchDatabase(const Target& t, const std::string& name, std::string& database) {
  // The process id keeps two runs at the same time apart: process 4711 with the name posting gets
  // lyx_bench_posting_4711.
  const std::string unique = "lyx_bench_" + name + "_" + std::to_string(getpid());
  if (t.backend == "sqlite") {
    database = (std::filesystem::temp_directory_path() / (unique + ".db")).string();
    // Process ids are used again, so a file of an earlier run may still lie here. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(database);
  } else {
    // The name goes into the SQL below without quotes, where PostgreSQL folds it to lower case,
    // but into the connect string as written. Benchmark names therefore have to be lower case
    // letters, digits and underscores.
    database = unique;
    // A server database is created from a connection to another one, and CREATE DATABASE is
    // refused inside a transaction, so this relies on autocommit.
    Odbc admin(t.Connect("postgres"));
    // The result is not looked at: should an old database remain, the CREATE that follows fails
    // and answers false.
    admin.Exec("DROP DATABASE IF EXISTS " + database);
    if (!admin.ok || !admin.Exec("CREATE DATABASE " + database)) return false;
  }
  Odbc con(t.Connect(database));
  if (!con.ok) return false;
  lyx::schema::SetupOptions o{SchemaDir(), t.backend, ""};
  return lyx::schema::CreateSchema(con.dbc, o).status == 0;
}

// The argument is what CreateBenchDatabase put into its database parameter: a path for SQLite, a
// name otherwise. Connections to a SQLite file should be closed by now.
inline void DropBenchDatabase(const Target& t, const std::string& database) {
  if (t.backend == "sqlite") {
    // In WAL mode SQLite keeps the -wal and -shm files beside the database; the empty suffix
    // stands for the database file itself.
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(database + s);
    return;
  }
  Odbc admin(t.Connect("postgres"));
  // FORCE ends sessions that are still connected; without it one open connection would make the
  // drop fail.
  admin.Exec("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
}

// A settings file in the temp folder naming the five event classes that
// EventClassRows() inserts; answers its absolute path.
inline std::string WriteBenchIni(const std::string& name) {
  // Built with the process id like the database name, so parallel runs do not share a file. The
  // caller deletes it.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("lyx_bench_" + name + "_" + std::to_string(getpid()) + ".ini"))
                               .string();
  // The stream is a temporary that closes at the end of this statement, so the text is written out
  // before the path is handed back.
  std::ofstream(path) << "[Event]\nServiceOpen=SVCOPEN\nServiceModify=SVCMOD\n"
                         "ServiceClose=SVCCLOSE\nServiceSuspend=SVCSUSP\n"
                         "ServiceUnsuspend=SVCUNSUSP\n";
  return path;
}

// The codes have to agree with the values in WriteBenchIni, so a change to one of them belongs in
// both places.
inline std::string EventClassRows() {
  return "INSERT INTO tblEventClass (EventClass, Description, Status) VALUES "
         "('SVCOPEN', 'Open', 'A'), ('SVCMOD', 'Modify', 'A'), ('SVCCLOSE', 'Close', 'A'), "
         "('SVCSUSP', 'Suspend', 'A'), ('SVCUNSUSP', 'Unsuspend', 'A')";
}

// The customers' schedule: monthly, charged in advance.
inline std::string MonthlyScheduleRow() {
  // The quotes make interval a column name, as the word is also an SQL type. MONTHLY is the
  // schedule PostingCustomer names.
  return "INSERT INTO tblProcessingSchedule (ProcessingScheduleKey, ProcessingScheduleID, "
         "Description, Status, \"interval\", IntervalUnit, PeriodEndDays, OrderOperation, "
         "OrderRoundUp, PrebillIntervalCount, ChargeOffset, ChargeIntervalCount, "
         "CollectionOffset, CollectionSync, BillOffset, BillSync, BillDueDateOffset) VALUES "
         "(1, 'MONTHLY', 'Monthly', 'A', 1, 'M', '1,14,28', 3, 0, 0, 0, 1, 0, 0, 0, 0, 14)";
}

// The catalogue the charging benchmarks price from: one monthly web
// service with a setup charge, the state tax and a discount account; open
// work orders go to anyone.
inline std::vector<std::string> ChargingCatalogueRows() {
  // The rows hang together by their codes: the rate joins WEB and 1M to revenue account 4200, the
  // promotion map joins STD to the same pair, and the tax item points at account 2200. Services
  // inserted for these benchmarks have to use the same codes.
  return {
      "INSERT INTO tblCurrency (CurrencyCode, Description, DecimalPlaces, EditFormat, "
      "DisplayFormat, ReportFormat, BillFormat) VALUES ('USD', 'US dollar', 2, '0.00', "
      "'$#,##0.00', '#,##0.00', '$#,##0.00')",
      "INSERT INTO tblAccount (AccountCode, Description, AccountType, Status) VALUES "
      "('2200', 'State sales tax payable', 'T', 'A'), ('4200', 'Web hosting revenue', 'R', 'A'), "
      "('4900', 'Loyalty discount', 'D', 'A')",
      MonthlyScheduleRow(),
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType) VALUES ('1M', 1, 'M', 0)",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence) VALUES ('G', 1)",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('G', 1, 'WEB')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, Description, OpenAssignmentType, "
      "ModifyAssignmentType, CloseAssignmentType, PackageID) VALUES ('WEB', 0, 'Web hosting', "
      "'A', 'A', 'A', '')",
      EventClassRows(),
      "INSERT INTO tblPromotion (PromotionID, Description, PromotionType) "
      "VALUES ('STD', 'Standard', 0)",
      "INSERT INTO tblPromotionServiceTypeMap (PromotionID, ServiceType, ServicePeriod) "
      "VALUES ('STD', 'WEB', '1M')",
      "INSERT INTO tblRate (ServiceType, ServicePeriod, PromotionID, AccountCode, Description, "
      "Amount, OpeningAmount, OpeningDescription) VALUES ('WEB', '1M', NULL, '4200', "
      "'Web hosting, monthly', '14.95', '25', 'Web hosting setup')",
      "INSERT INTO tblTax (TaxKey, TaxCode, StartDate, EndDate, Description) "
      "VALUES (1, 'STATE', '2020-01-01', NULL, 'State sales tax')",
      "INSERT INTO tblTaxItem (TaxKey, Sequence, Description, Operation, TaxItemType, "
      "AccountCodeMask, TaxRate, AccountCode) VALUES (1, 1, 'State sales tax [[TaxRate]]%', 1, "
      "'C', NULL, 6.5, '2200')",
  };
}

// The catalogue Initialize caches, at a scale (1: 1,000 service types and
// 100,000 offer codes), in chunks of multi-row INSERTs.
inline std::vector<std::string> StartupCatalogueRows(int scale) {
  // Each element is one complete statement. Group G, inserted here, is the one that the group map
  // further down refers to.
  std::vector<std::string> out = {
      "INSERT INTO tblCurrency (CurrencyCode, DecimalPlaces) VALUES ('USD', 2)",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('G', 1, 'All')",
      EventClassRows(),
  };
  const char* units[] = {"D", "W", "M"};
  std::string periods = "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, "
                        "ServiceIntervalUnit) VALUES ";
  // The remainders by 2 and by 3 give six different pairs of interval and unit: p = 0 makes P0
  // with 1 D, p = 3 makes P3 with 2 D, and p = 5 makes P5 with 2 M.
  for (int p = 0; p < 6; ++p)
    periods += std::string(p ? "," : "") + "('P" + std::to_string(p) + "', " +
               std::to_string(p % 2 + 1) + ", '" + units[p % 3] + "')";
  out.push_back(periods);
  // Appends n rows as statements of at most 1,000 rows each, calling row(i) for the text of row i.
  // With n = 2,000 it adds two statements, for 0 to 999 and 1000 to 1999; with n = 0 it adds none.
  auto chunks = [&](const std::string& head, int n, auto row) {
    for (int start = 0; start < n; start += 1000) {
      std::string sql = head;
      // The comma depends on start, not on zero, because every chunk begins a new VALUES list. The
      // min ends the last chunk at n when n is no multiple of 1,000.
      for (int i = start; i < std::min(n, start + 1000); ++i) sql += (i > start ? "," : "") + row(i);
      out.push_back(sql);
    }
  };
  // Service types run from T0 to types - 1, and the two map tables below rely on that numbering.
  const int types = 1000 * scale;
  chunks("INSERT INTO tblServiceType (ServiceType, Description, AccountFlag, Notes) VALUES ", types,
         [](int i) {
           return "('T" + std::to_string(i) + "', 'Service type number " + std::to_string(i) +
                  "', 1, 'Notes of the type')";
         });
  chunks("INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) VALUES ",
         types, [](int i) { return "('G', " + std::to_string(i) + ", 'T" + std::to_string(i) + "')"; });
  // Two rows for each type, so n is twice the types: i = 6 gives T3 with P0 and i = 7 gives T3
  // with P2. Each type is thus offered by the day and by the month.
  chunks("INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod) VALUES ", 2 * types,
         [](int i) {
           return "('T" + std::to_string(i / 2) + "', 'P" + std::to_string(i % 2 * 2) + "')";
         });
  chunks("INSERT INTO tblOfferCode (OfferCode, Description, StartDate, Status, PromotionID) VALUES ",
         100000 * scale, [](int i) {
           // Adding 1,000,000 keeps the codes equally long: scale 1 runs from OC1000000 to
           // OC1099999. Even rows get status 2 and odd ones 0, both of which the offer code query
           // in kCacheQueries selects, so it returns the whole table.
           return "('OC" + std::to_string(1000000 + i) + "', 'Spring offer', '2001-01-01', " +
                  (i % 2 ? "0" : "2") + ", 'PROMO')";
         });
  return out;
}

// Takes a start point of the steady clock, which does not jump when the system time is set, and
// keeps the fraction of a second.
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
  // Has to equal the number of services stored for the customer. None is active yet, as they are
  // all still ordered.
  c.TotalServiceCount = int32_t{services};
  c.ActiveServiceCount = int32_t{0};
  c.ProcessingScheduleID = "MONTHLY";
  c.StartDate = lyx::Date::FromYmd(2026, 1, 1);
  // These members are set to Null one by one through their addresses; a member added to the list
  // must be a lyx::Variant.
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
