// A short example client of the component, built against the shared
// library and its public headers only: creates an embedded SQLite database
// from the schema and the sample data when it is missing (through the
// sqlite3 library, as a client would by hand), starts the component on it,
// orders a mailbox for the first sample customer and lists the customer's
// services. Exit status 0 when every call answered True.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "interface/main.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the database file with the schema and the sample data, in one
// transaction; a failed file leaves no database behind.
bool CreateDatabase(const std::string& file, const std::string& schema_dir) {
  const std::string script = ReadFile(schema_dir + "/sqlite/schema.sql") + "\n" +
                             ReadFile(schema_dir + "/sample/sample.sql");
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) == SQLITE_OK;
  char* error = nullptr;
  if (ok) ok = sqlite3_exec(db, ("BEGIN;\n" + script + "\nCOMMIT;").c_str(), nullptr, nullptr,
                            &error) == SQLITE_OK;
  if (!ok) std::cerr << "Cannot create " << file << ": " << (error ? error : sqlite3_errmsg(db))
                     << "\n";
  sqlite3_free(error);
  sqlite3_close(db);
  if (!ok) std::filesystem::remove(file);
  return ok;
}

// Prints the answer of a call and its message; answers the result.
bool Report(const char* call, bool ok, lyx::Main& component) {
  std::cout << call << ": " << (ok ? "True" : "False") << "\n";
  if (!component.Message().empty()) std::cout << component.Message() << "\n";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string database = argc > 1 ? argv[1] : "lyxservice.db";
  // The component reads a relative INI name next to its own library.
  const std::string ini =
      std::filesystem::absolute(argc > 2 ? argv[2] : "LyxService63S.ini").string();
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
  customer.CustomerID = "C1001";
  customer.CurrencyCode = "USD";
  customer.ProcessingScheduleID = "MONTHLY";
  customer.StartDate = lyx::Date::FromYmd(2024, 1, 15);
  customer.PeriodEndDay = int16_t{14};
  bool all = Report("LoadAllServices", component.LoadAllServices(services, customer), component);
  // A client passes its customer record as read from the database; here the
  // count of services the customer has stands in for it (it numbers new IDs).
  customer.TotalServiceCount =
      static_cast<int32_t>(services.LBound() == 0 ? 0 : services.Count());

  // Order a mailbox: a new record with its defaults, filled in, then saved.
  lyx::Z1_SERVICE_TYPE mailbox;
  const bool created = Report("NewService", component.NewService(mailbox, customer), component);
  all = all && created;
  if (created) {
    mailbox.strServiceType = "EMAIL";
    mailbox.strServicePeriod = "1M";
    mailbox.strPromotionID = "STANDARD";
    mailbox.strLogin = "jdoe" + std::to_string(services.UBound() + 1);
    mailbox.strPassword = "a-secret";
    mailbox.strName = "Mailbox of J. Doe";
    // The array as loaded (a customer without services comes back as one
    // blank element at index 0: start from none), and the same plus the new one.
    lyx::ServiceArray before = services.LBound() == 0 ? lyx::ServiceArray(1, 0) : services;
    lyx::ServiceArray after = before;
    after.Append(mailbox);
    if (Report("UpdateServices", component.UpdateServices(before, after, customer), component))
      services = after;
    else
      all = false;
  }
  all = Report("LoadAllServices", component.LoadAllServices(services, customer), component) &&
        all;
  for (long i = services.LBound(); i <= services.UBound(); ++i)
    if (!services(i).strServiceID.empty())
      std::cout << "  " << services(i).strServiceID << "  " << services(i).strServiceType << "  "
                << services(i).strStatus << "  " << services(i).strName << "\n";
  component.Terminate();
  std::cout << "Database: " << std::filesystem::absolute(database).string() << "\n";
  return all ? 0 : 1;
}
