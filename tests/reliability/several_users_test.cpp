// Several users on one database: three processes, each running users on
// threads of their own (a component each, started as a user of its own),
// save, then post, new ordered services for every customer of a shared
// set, once per user and customer. A lock mark that a call leaves behind
// refuses every other user of that customer, and its owner never comes
// back to clear it; so every refusal must pass on a later try, every call
// that answered True must have said nothing, and no mark may be left at
// the end. On SQLite the users meet at the database write lock, which the
// unlock after each commit must get as well.
//
// Size: 3 processes of 16 users on 12 customers; LYX_RELIABILITY_SCALE=full
// runs 3 processes of 24 users on 24 customers (reliability_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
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

constexpr int kFirstCustomer = 80;

// Customers 80, 81, ... each with a balance of its own.
std::vector<std::string> CustomerRows(int customers) {
  std::vector<std::string> rows;
  for (int i = 0; i < customers; ++i) {
    const std::string key = std::to_string(kFirstCustomer + i);
    rows.push_back(
        "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
        "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
        "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
        "TaxCode, LockCount, ModifyCount) VALUES (" + key + ", 'C" + key + "00', 'Shared desk " +
        key + "', 'B', 1, 1, 'EN', 'USD', 'A', NULL, 0, 0, 'MONTHLY', '2025-01-01', 14, NULL, "
        "'EXEMPT', 0, 0)");
    rows.push_back(
        "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
        "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
        "VALUES (" + key + ", '0', '0', '0', '0', '0', '0', '0')");
  }
  return rows;
}

constexpr int kServicesPerCall = 2;

// Ordered static IP addresses (no login, one journal row a month each).
Services OrderedServices(Main& m, Z1_CUSTOMER_TYPE& c, const std::string& tag) {
  Services out(1, kServicesPerCall);
  for (int j = 1; j <= kServicesPerCall; ++j) {
    Z1_SERVICE_TYPE s;
    s.strServiceType = "STATICIP";
    if (!m.NewService(s, c)) return Services();
    s.strServicePeriod = "1M";
    s.strPromotionID = "STANDARD";
    s.strStatus = "R";
    s.vntStartDate = test::Day("2026-11-15");
    s.strName = "Address " + tag + "/" + std::to_string(j);
    out(j) = s;
  }
  return out;
}

// Calls op until it answers True, with a pause after each refusal, a
// bounded number of times; logs every answer. The log detail is the
// customer key.
template <class Call>
bool UntilTrue(test::rel::CallLog& log, const char* op, int customer, std::mt19937& rng,
               Call call) {
  constexpr int kAttempts = 200;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string message;
    const bool ok = call(message);
    log.Add(op, ok, message, std::to_string(customer));
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 180));
  }
  return false;
}

// One user: every customer once, in an order of its own.
int UserWorker(const ComponentDb& cdb, int worker, int customers) {
  Main m;
  if (!test::InitializeOn(m, cdb, "desk" + std::to_string(worker))) return 2;
  test::rel::CallLog log(test::rel::LogPath(cdb, "users", worker), worker);
  std::mt19937 rng(static_cast<unsigned>(worker) * 104729u + 3u);
  std::vector<int> order;
  for (int i = 0; i < customers; ++i) order.push_back(kFirstCustomer + i);
  std::shuffle(order.begin(), order.end(), rng);
  int status = 0;
  for (int i = 0; i < customers; ++i) {
    const int customer = order[static_cast<size_t>(i)];
    Services saved;
    const bool ok_save = UntilTrue(log, "save", customer, rng, [&](std::string& message) {
      Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, customer);
      Services fresh = OrderedServices(m, c, std::to_string(worker) + "/" + std::to_string(i));
      Services old;
      old.ReDim(0, 0);
      const bool ok = fresh.UBound() == kServicesPerCall && m.UpdateServices(old, fresh, c);
      message = m.Message();
      if (ok) saved = fresh;
      return ok;
    });
    const bool ok_post = ok_save && UntilTrue(log, "post", customer, rng, [&](std::string& message) {
      Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, customer);
      Services posting = saved;
      const bool ok = m.PostNewServiceCharges(posting, c);
      message = m.Message();
      return ok;
    });
    if (!ok_post) status = 3;
  }
  return status;
}

TEST(SeveralUsers, EveryUsersCallsOnSharedCustomersLeaveNoLockMark) {
  const int processes = 3;
  const int threads = test::rel::Scaled(16, 24);
  const int users = processes * threads;
  const int customers = test::rel::Scaled(12, 24);
  test::ComponentDbOptions o;
  o.sql = CustomerRows(customers);
  ComponentDb cdb = test::CreateComponentDb(o);

  // Each process runs its users on threads of their own; it answers the
  // worst status of its users.
  const std::vector<int> exits = test::rel::RunInProcesses(processes, [&](int p) {
    std::vector<int> status(static_cast<size_t>(threads), 1);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
      running.emplace_back([&, t] {
        status[static_cast<size_t>(t)] = UserWorker(cdb, p * threads + t, customers);
      });
    for (std::thread& t : running) t.join();
    return *std::max_element(status.begin(), status.end());
  });
  EXPECT_EQ(exits, std::vector<int>(processes, 0)) << "3: a customer stayed refused to a user";

  std::map<std::string, int> answered, refusals;
  for (int w = 0; w < users; ++w)
    for (const CallRecord& r : test::rel::ReadLog(test::rel::LogPath(cdb, "users", w), w)) {
      if (r.ok) {
        ++answered[r.op];
        EXPECT_EQ(r.message, "") << "user " << w << " " << r.op << " of " << r.detail;
      } else {
        ++refusals[r.op + ": " + r.message.substr(0, r.message.find('\r'))];
      }
    }
  EXPECT_EQ(answered["save"], users * customers);
  EXPECT_EQ(answered["post"], users * customers);
  std::cout << users << " users on " << customers << " customers; refusals:\n";
  for (const auto& [text, n] : refusals) {
    std::cout << "  " << n << " x " << text << "\n";
    // The customer held by another user, or a ServiceID numbered from a
    // customer record that another user's save has overtaken since.
    EXPECT_TRUE(text.find("Customer is already locked by another user.") != std::string::npos ||
                text.find("is already used by another service of the customer.") !=
                    std::string::npos)
        << text;
  }

  // Each customer: no mark, every service charged once.
  EXPECT_EQ(ReadRows(cdb, "SELECT COUNT(*) AS N FROM tblCustomer WHERE LockUserID IS NOT NULL",
                     {{"N", lyxdtLong}}),
            std::vector<std::string>{"0"});
  EXPECT_EQ(ReadRows(cdb, "SELECT COUNT(*) AS N FROM tblService WHERE CustomerKey >= 80 AND "
                          "Status = 'A'",
                     {{"N", lyxdtLong}}),
            std::vector<std::string>{std::to_string(users * customers * kServicesPerCall)});
  EXPECT_EQ(ReadRows(cdb, "SELECT COUNT(*) AS N FROM tblJournal WHERE SourceCustomerKey >= 80",
                     {{"N", lyxdtLong}}),
            std::vector<std::string>{std::to_string(users * customers * kServicesPerCall)});
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
