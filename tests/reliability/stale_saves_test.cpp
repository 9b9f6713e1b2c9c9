// Clients that hold one customer's records as they loaded them, each in a
// process of its own with a component of its own, all saving at once:
// - several clients number a new service from one customer record;
// - several clients change one service from the array they all loaded.
// In each group one save answers True; every other is refused with its
// reason (the ServiceID is in use, another user changed the service) and
// writes nothing; a save refused at the customer lock is tried again, as a
// client would. Runs on SQLite, PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "interface/main.h"
#include "tests/customers/receivable_rows.h"
#include "tests/reliability/reliability_fixture.h"

namespace lyx {
namespace {

using test::ComponentDb;
using test::ReadRows;
using test::rel::CallRecord;
using test::rel::StoredCustomer;
using Services = Array<Z1_SERVICE_TYPE>;

constexpr int kClients = 4;
constexpr int kCustomer = 60;

ComponentDb StaleDb() {
  test::ComponentDbOptions o;
  o.sql = {
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
      "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
      "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
      "TaxCode, LockCount, ModifyCount) VALUES (60, 'C6000', 'Stale Array Studio', 'B', 1, 1, "
      "'EN', 'USD', 'P', NULL, 0, 0, 'MONTHLY', '2025-01-01', NULL, NULL, 'EXEMPT', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
      "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
      "VALUES (60, '0', '0', '0', '0', '0', '0', '0')",
  };
  return test::CreateComponentDb(o);
}

Services Of(const Z1_SERVICE_TYPE& s) {
  Services out(1, 1);
  out(1) = s;
  return out;
}

Services Blank() {
  Services s;
  s.ReDim(0, 0);
  return s;
}

// A new ordered static address of the customer, numbered from its record.
bool NewOrdered(Main& m, Z1_CUSTOMER_TYPE& c, Z1_SERVICE_TYPE& s) {
  s = Z1_SERVICE_TYPE{};
  s.strServiceType = "STATICIP";
  if (!m.NewService(s, c)) return false;
  s.strServicePeriod = "1M";
  s.strPromotionID = "STANDARD";
  s.strStatus = "R";
  s.vntStartDate = Variant(Date::Today());
  s.strName = "Address";
  return true;
}

// Waits until every client of the run has loaded what it holds (bounded).
bool AllLoaded(const ComponentDb& cdb, const std::string& run, int client) {
  std::ofstream(test::rel::LogPath(cdb, run + "-loaded", client)) << "loaded\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int loaded = 0;
    for (int k = 0; k < kClients; ++k)
      loaded += std::filesystem::exists(test::rel::LogPath(cdb, run + "-loaded", k));
    if (loaded == kClients) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Runs the call until it answers anything but a refusal at the customer
// lock (another client's save in progress), at most ten seconds.
template <class Call>
bool UntilNotLocked(Main& m, Call&& call) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (call()) return true;
    if (m.Message() != "Customer is already locked by another user." ||
        std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<CallRecord> RunClients(const ComponentDb& cdb, const std::string& run,
                                   int (*client)(const ComponentDb&, const std::string&, int)) {
  for (int k = 0; k < kClients; ++k)
    std::filesystem::remove(test::rel::LogPath(cdb, run + "-loaded", k));
  EXPECT_EQ(test::rel::RunInProcesses(kClients, [&](int k) { return client(cdb, run, k); }),
            std::vector<int>(kClients, 0));
  std::vector<CallRecord> log;
  for (int k = 0; k < kClients; ++k)
    for (CallRecord& r : test::rel::ReadLog(test::rel::LogPath(cdb, run, k), k))
      log.push_back(std::move(r));
  return log;
}

int Count(const ComponentDb& cdb, const std::string& sql) {
  const auto rows = ReadRows(cdb, sql, {{"N", lyxdtLong}});
  return rows.size() == 1 ? std::stoi(rows[0]) : -1;
}

// ---- New services numbered from one customer record ----

int NumberingClient(const ComponentDb& cdb, const std::string& run, int client) {
  Main m;
  if (!test::InitializeOn(m, cdb, "clerk" + std::to_string(client))) return 2;
  test::rel::CallLog log(test::rel::LogPath(cdb, run, client), client);
  Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kCustomer);
  Z1_SERVICE_TYPE s;
  if (!NewOrdered(m, c, s)) return 3;
  if (!AllLoaded(cdb, run, client)) return 4;
  Services old = Blank(), fresh = Of(s);
  const bool ok = UntilNotLocked(m, [&] { return m.UpdateServices(old, fresh, c); });
  log.Add("new", ok, m.Message(), s.strServiceID);
  return 0;
}

TEST(StaleSaves, ClientsNumberingFromOneCustomerRecordSaveOneServiceID) {
  ComponentDb cdb = StaleDb();
  const std::vector<CallRecord> log = RunClients(cdb, "numbering", NumberingClient);
  ASSERT_EQ(log.size(), static_cast<size_t>(kClients));
  int saved = 0;
  for (const CallRecord& r : log) {
    EXPECT_EQ(r.detail, "C6000-001") << "client " << r.worker;
    if (r.ok) {
      ++saved;
      EXPECT_EQ(r.message, "");
    } else {
      EXPECT_EQ(r.message, "ServiceID C6000-001 is already used by another service of the "
                           "customer.")
          << "client " << r.worker;
    }
  }
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(ReadRows(cdb, "SELECT ServiceID FROM tblService WHERE CustomerKey = 60",
                     {{"ServiceID", lyxdtString}}),
            std::vector<std::string>{"C6000-001"});
  EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey = 60",
                     {{"TotalServiceCount", lyxdtLong}, {"LockUserID", lyxdtString}}),
            std::vector<std::string>{"1|"});
  test::DropComponentDb(cdb);
}

// ---- One service changed from the array every client loaded ----

// The seed, in a process of its own: one active service.
int SeedActiveService(const ComponentDb& cdb) {
  Main m;
  if (!test::InitializeOn(m, cdb, "seed")) return 2;
  Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kCustomer);
  Z1_SERVICE_TYPE s;
  if (!NewOrdered(m, c, s)) return 3;
  Services old = Blank(), fresh = Of(s);
  if (!m.UpdateServices(old, fresh, c) || !m.PostNewServiceCharges(fresh, c)) return 4;
  return 0;
}

// Each client reads the service in full, then, once all have, renames,
// closes or suspends it from that array.
int ChangingClient(const ComponentDb& cdb, const std::string& run, int client) {
  Main m;
  if (!test::InitializeOn(m, cdb, "clerk" + std::to_string(client))) return 2;
  test::rel::CallLog log(test::rel::LogPath(cdb, run, client), client);
  Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kCustomer);
  Services loaded;
  if (!m.LoadAllServices(loaded, c) || loaded.UBound() != 1) return 3;
  if (!m.LoadService(loaded(1), loaded(1).vntServiceKey, c)) return 4;
  if (!AllLoaded(cdb, run, client)) return 5;
  const std::string tag = std::to_string(client);
  const Date today = Date::Today();
  Services edited = loaded;
  bool ok = false;
  std::string op;
  switch (client % 3) {
    case 0:
      op = "rename";
      edited(1).strName = "Renamed by clerk" + tag;
      ok = UntilNotLocked(m, [&] { return m.UpdateServices(loaded, edited, c); });
      break;
    case 1:
      op = "close";
      ok = UntilNotLocked(
          m, [&] { return m.CloseService(edited, 1, today.AddDays(20 + client), c); });
      break;
    default:
      op = "suspend";
      ok = UntilNotLocked(
          m, [&] { return m.SuspendService(edited, 1, today.AddDays(1 + client), c); });
  }
  log.Add(op, ok, m.Message(), tag);
  return 0;
}

TEST(StaleSaves, ClientsChangingOneServiceFromOneLoadedArrayChangeItOnce) {
  ComponentDb cdb = StaleDb();
  ASSERT_EQ(test::rel::RunInProcesses(1, [&](int) { return SeedActiveService(cdb); }),
            std::vector<int>{0});
  const std::vector<CallRecord> log = RunClients(cdb, "changing", ChangingClient);
  ASSERT_EQ(log.size(), static_cast<size_t>(kClients));
  std::vector<const CallRecord*> done;
  for (const CallRecord& r : log) {
    if (r.ok) {
      done.push_back(&r);
      EXPECT_EQ(r.message, "");
    } else {
      EXPECT_EQ(r.message, "Service C6000-001 has been changed by another user since it was "
                           "loaded.")
          << r.op << " of client " << r.worker;
    }
  }
  ASSERT_EQ(done.size(), 1u) << "one change only; the others came from an overtaken array";
  // The stored service is as the one change left it.
  const CallRecord& winner = *done[0];
  const int client = std::stoi(winner.detail);
  const Date today = Date::Today();
  const std::vector<std::string> row = ReadRows(
      cdb, "SELECT * FROM tblService WHERE CustomerKey = 60 AND Status <> 'S'",
      {{"Name", lyxdtString}, {"EndDate", lyxdtDate}});
  if (winner.op == "rename")
    EXPECT_EQ(row, std::vector<std::string>{"Renamed by clerk" + winner.detail + "|NULL"});
  if (winner.op == "close")
    EXPECT_EQ(row, std::vector<std::string>{"Address|" + today.AddDays(20 + client).ToText()});
  if (winner.op == "suspend")
    EXPECT_EQ(row, std::vector<std::string>{"Address|" + today.AddDays(client).ToText()});
  EXPECT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblService"), winner.op == "suspend" ? 2 : 1);
  EXPECT_EQ(Count(cdb, "SELECT COUNT(*) AS N FROM tblCustomer WHERE LockUserID IS NOT NULL"), 0);
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
