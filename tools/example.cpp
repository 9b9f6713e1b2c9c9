// A short example client of the component: creates an embedded SQLite
// database from the schema and the sample data when it is missing, starts
// the component on it and loads the services of the first sample customer.
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "database/schema_setup.h"
#include "interface/main.h"

namespace {

// Creates the database file with the schema and the sample data.
bool CreateDatabase(const std::string& file, const std::string& schema_dir) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string connect = "DRIVER={SQLite3};DATABASE=" + file;
  bool ok = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS,
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  if (ok) {
    lyx::schema::SetupOptions options{schema_dir, "sqlite", ""};
    auto r = lyx::schema::CreateSchema(dbc, options);
    if (r.status == lyx::schema::kOk)
      r = lyx::schema::LoadDataFile(
          dbc, options, lyx::schema::DataFilePath(schema_dir, "sqlite", "sample.sql"));
    if (r.status != lyx::schema::kOk) std::cerr << r.error << "\n";
    ok = r.status == lyx::schema::kOk;
    SQLDisconnect(dbc);
  } else {
    std::cerr << "Cannot open " << file << "\n";
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string database = argc > 1 ? argv[1] : "lyxservice.db";
  const std::string ini = argc > 2 ? argv[2] : "LyxService63S.ini";
  const std::string schema_dir = argc > 3 ? argv[3] : LYX_SOURCE_DIR "/schema";
  if (!std::filesystem::exists(database)) {
    std::cout << "Creating " << database << " from " << schema_dir << "\n";
    if (!CreateDatabase(database, schema_dir)) return 1;
  }
  if (!std::filesystem::exists(ini))
    std::filesystem::copy_file(schema_dir + "/sample/LyxService63S.ini", ini);

  lyx::Main component;
  const bool ok = component.Initialize("", "", "", "SQLite3", database, "", ini, "demo");
  std::cout << "Initialize: " << (ok ? "True" : "False") << "\n";
  if (!component.Message().empty()) std::cout << component.Message() << "\n";
  if (!ok) return 1;

  lyx::ServiceArray services;
  lyx::Z1_CUSTOMER_TYPE customer;
  customer.CustomerKey = int32_t{1};
  const bool loaded = component.LoadAllServices(services, customer);
  std::cout << "LoadAllServices of customer 1: " << (loaded ? "True" : "False") << "\n";
  if (!component.Message().empty()) std::cout << component.Message() << "\n";
  for (long i = services.LBound(); loaded && i <= services.UBound(); ++i)
    if (!services(i).strServiceID.empty())
      std::cout << "  " << services(i).strServiceID << "  " << services(i).strServiceType << "  "
                << services(i).strStatus << "\n";
  component.Terminate();
  std::cout << "Database: " << std::filesystem::absolute(database).string() << "\n";
  return 0;
}
