/*
 * Builds a database that the component can start on and tears it down again. CreateComponentDb
 * takes an empty database from CreateTestDatabase, creates the schema over a plain ODBC
 * connection, loads the sample data if asked, runs the caller's statements and writes an INI file.
 * The ComponentDb it returns holds the credentials, table prefix and INI path, which InitializeOn
 * passes to the component and DropComponentDb needs for the cleanup. A failed connection, schema
 * step or statement aborts the process, so a test does not start on a half-built database.
 */
#include "tests/support/component_db.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "database/schema_setup.h"

namespace lyx::test {
namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "component fixture: %s\n", what.c_str());
  std::abort();
}

// Owns one ODBC environment and connection for the length of a scope. Either the constructor
// connects or Die ends the process, so later code need not test dbc.
struct PlainConnection {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  explicit PlainConnection(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version has to be set before the connection handle is allocated; the driver manager
    // refuses that allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) Die("cannot connect to the test database");
  }
  ~PlainConnection() {
    // Handles go in reverse order of creation: a connection still open cannot be freed, nor an
    // environment that still has connections.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// Used when the caller gives no INI text and no sample settings were read. Its [Event] codes must
// stay the same as those in EventClassRows.
const char* kSampleIni =
    "[CustomerService]\n"
    "AutoNumberServiceID=1\n"
    "AutoNumberTopLevelServiceID=1\n"
    "AutoNumberServiceIDFormat=[[CUSTOMERID]]-000\n"
    "LoginReuseDelay=0\n"
    "UpdateSchedule=2\n"
    "[ChargePosting]\n"
    "UnSuspendCharge=1\n"
    "[Event]\n"
    "ServiceOpen=SVCOPEN\n"
    "ServiceModify=SVCMOD\n"
    "ServiceClose=SVCCLOSE\n"
    "ServiceSuspend=SVCSUSP\n"
    "ServiceUnsuspend=SVCUNSUSP\n"
    "[Rounding]\n"
    "Taxes=1\n"
    "[ServiceObject]\n"
    "OverrideCustomerLock=0\n";

}  // namespace

std::vector<std::string> MinimalCatalogueRows() {
  return {
      "INSERT INTO tblServicePeriod (ServicePeriod, Description, ServiceInterval, "
      "ServiceIntervalUnit) VALUES ('1M', 'One month', 1, 'M')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('NET', 1, 'Internet')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('NET', 1, 'DIAL')",
      "INSERT INTO tblServiceType (ServiceType, Description, AccountFlag, PackageID) "
      "VALUES ('DIAL', 'Dial-up', 1, '')",
  };
}

// One INSERT per code; SVCOPEN, for example, gets the description "Work order SVCOPEN" and status
// A.
std::vector<std::string> EventClassRows() {
  std::vector<std::string> rows;
  for (const char* c : {"SVCOPEN", "SVCMOD", "SVCCLOSE", "SVCSUSP", "SVCUNSUSP"})
    rows.push_back(std::string("INSERT INTO tblEventClass (EventClass, Description, Status) "
                               "VALUES ('") + c + "', 'Work order " + c + "', 'A')");
  return rows;
}

std::string SchemaDir() {
#ifdef LYX_SOURCE_DIR
  return std::string(LYX_SOURCE_DIR) + "/schema";
#else
  return "schema";
#endif
}

ComponentDb CreateComponentDb(const ComponentDbOptions& options) {
  ComponentDb cdb;
  cdb.db = CreateTestDatabase("cmp");
  cdb.prefix = options.prefix;
  {
    // The inner scope closes this connection before the statements below open their own.
    PlainConnection con(cdb.db.ConnectString());
    schema::SetupOptions so{SchemaDir(), cdb.db.backend, options.prefix};
    schema::SetupResult r = schema::CreateSchema(con.dbc, so);
    if (r.status != schema::kOk) Die("schema: " + r.error);
    if (options.sample_data) {
      r = schema::LoadDataFile(con.dbc, so,
                               schema::DataFilePath(so.schema_dir, so.backend, "sample.sql"));
      if (r.status != schema::kOk) Die("sample data: " + r.error);
    }
  }
  for (const std::string& sql : options.sql) {
    // Each statement runs on its own connection, so session state such as a temporary table does
    // not reach the next one.
    const std::string error = ExecuteSql(cdb.db, schema::ApplyTablePrefix(sql, options.prefix));
    if (!error.empty()) Die("fixture statement failed: " + error + "\n" + sql);
  }
  // filename() drops the folder of a SQLite path: ".../lyx_cmp_7_0_5.db" gives
  // "lyx_cmp_7_0_5.db.ini", while a server database lyx_cmp_7_0_5 gives "lyx_cmp_7_0_5.ini".
  cdb.ini_path = ScratchDir() + "/" + std::filesystem::path(cdb.db.database).filename().string() +
                 ".ini";
  std::string ini = options.ini_text;
  if (ini.empty() && options.sample_data) {
    // The sample data comes with its own settings file; keep the two together.
    std::ifstream in(SchemaDir() + "/sample/LyxService63S.ini");
    ini.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // component reads it.
  std::ofstream(cdb.ini_path) << (ini.empty() ? kSampleIni : ini);
  return cdb;
}

void DropComponentDb(const ComponentDb& cdb) {
  DropTestDatabase(cdb.db);
  std::filesystem::remove(cdb.ini_path);
}

bool InitializeOn(Main& component, const ComponentDb& cdb, const std::string& user) {
  return component.Initialize(cdb.db.user, cdb.db.password, cdb.db.server, cdb.db.driver,
                              cdb.db.database, cdb.prefix, cdb.ini_path, user);
}

void OnFreshThread(const std::function<void()>& fn) {
  // An exception that leaves fn ends the process, as std::thread does not pass it on to the
  // joining thread.
  std::thread(fn).join();
}

}  // namespace lyx::test
