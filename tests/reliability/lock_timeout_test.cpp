// Rows held by another session: a plain connection of the test changes
// one row in an open transaction (the customer, its balance, a purchase
// order, an open bill or an open work order) while the component saves or
// posts for the customer. The operation must give its refusal after its
// wait (none for the customer and the work order, 30 seconds of retries for
// the balance, the order and the bill), write nothing, and succeed once the
// other session has ended.
//
// On SQLite the other session's change holds the write lock of the whole
// database: every operation waits for it at its first write, the customer
// lock, for the time limit of that query (60 seconds), and is then refused
// with a message that says the database is busy; the waits for the
// balance, an order or a bill cannot be reached there. The cases run side
// by side, each on a database of its own, so that the waits overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/charging/posting_fixture.h"
#include "tests/customers/customer_test_support.h"
#include "tests/reliability/reliability_fixture.h"

namespace lyx {
namespace {

using post::Ordered;
using post::Saved;
using post::Services;
using post::StoredCustomer;
using post::WrittenTables;
using test::ComponentDb;

constexpr const char* kCustomerLocked = "Customer is already locked by another user.";
constexpr const char* kDatabaseBusy = "The database is busy";
constexpr int kCustomerLockSeconds = 60;  // the time limit of the customer lock's query

struct Case {
  const char* name;
  std::vector<std::string> extra_sql;  // further rows of the case's database
  const char* held;                    // the statement of the other session
  bool posts;                          // PostNewServiceCharges, else UpdateServices (rename)
  const char* type;                    // the service the operation works on
  const char* message;                 // the refusal on a server
  int wait;                            // its least wait in seconds on a server
};

struct Outcome {
  // Shared with the watchdog, which ends the other session of an operation
  // that has not come back in time (so that a wait without end shows as a
  // failure, not as a hung test).
  std::mutex mutex;
  test::rel::HoldingSession* other = nullptr;
  std::chrono::steady_clock::time_point started;
  std::atomic<bool> done{false};
  bool released_by_watchdog = false;

  bool prepared = false;
  std::string hold_error;
  bool ok = true;
  std::string message;
  double seconds = 0;
  std::vector<std::string> before, after;
  bool retry_ok = false;
  std::string retry_message;
};

// Runs one case on its own database: the service saved (and for the
// rename posted, so that it has an open work order), the row held, the
// operation, the other session ended, the operation again.
void RunCase(const Case& k, Outcome& out) {
  ComponentDb cdb = post::PostingDb(k.extra_sql);
  post::Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 11);
    Services services = Saved(m, c, {Ordered(m, c, k.type, "2026-11-01")});
    if (services.UBound() != 1) return;
    if (!k.posts && !m.PostNewServiceCharges(services, c)) return;
    out.prepared = true;
    const Z1_CUSTOMER_TYPE client = c;
    const Services loaded = services;
    auto run = [&](Services& s, Z1_CUSTOMER_TYPE& cust) {
      if (k.posts) return m.PostNewServiceCharges(s, cust);
      Services old = loaded;
      s(1).strName = "Renamed while held";
      s(1).strServiceID = "C2011-090";  // rewrites the open work order's text
      return m.UpdateServices(old, s, cust);
    };
    out.before = WrittenTables(cdb);
    {
      test::rel::HoldingSession other(cdb.db);
      out.hold_error = other.connected() ? other.Execute(k.held) : "not connected";
      if (!out.hold_error.empty()) return;
      Services s = loaded;
      Z1_CUSTOMER_TYPE cust = client;
      const auto t0 = std::chrono::steady_clock::now();
      {
        std::lock_guard<std::mutex> lock(out.mutex);
        out.other = &other;
        out.started = t0;
      }
      out.ok = run(s, cust);
      out.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      out.message = m.Message();
      std::lock_guard<std::mutex> lock(out.mutex);
      out.after = WrittenTables(cdb);
      other.Rollback();
      out.other = nullptr;
    }
    Services s = loaded;
    Z1_CUSTOMER_TYPE cust = client;
    out.retry_ok = run(s, cust);
    out.retry_message = m.Message();
  });
  test::DropComponentDb(cdb);
  out.done = true;
}

// Longest an operation may take before the watchdog ends the other session.
constexpr int kWatchdogSeconds = 75;

TEST(LockTimeout, HeldRowsAreWaitedForThenRefusedWithNothingWritten) {
  const std::vector<Case> cases = {
      {"customer row", {}, "UPDATE tblCustomer SET Name = Name WHERE CustomerKey = 11", true,
       "STATICIP", kCustomerLocked, 0},
      {"balance row",
       {},
       "UPDATE tblCustomerBalance SET CurrentDebit = CurrentDebit WHERE CustomerKey = 11",
       true,
       "STATICIP",
       "Unable to lock customer balance",
       29},
      // The address's charge is drawn from order 11, the oldest that covers
      // all services.
      {"purchase order",
       {},
       "UPDATE tblPurchaseOrder SET RemainingBalance = RemainingBalance WHERE "
       "PurchaseOrderKey = 11",
       true,
       "STATICIP",
       "Unable to lock purchase order record",
       29},
      // A credit pays the open bills, bill 11 first.
      {"open bill",
       {"UPDATE tblRate SET Amount = '-120' WHERE RateKey = 20"},
       "UPDATE tblBill SET ARAmount = ARAmount WHERE BillKey = 11",
       true,
       "SUPPORT",
       "Unable to update bill",
       29},
      // The renamed service's open work order is brought up to date (a
      // work order the save leaves as it is is not locked).
      {"open work order",
       {},
       "UPDATE tblEvent SET Notes = Notes WHERE Status = 'T'",
       false,
       "STATICIP",
       "An event record is in use and cannot be updated.",
       0},
  };
  const std::vector<Case>& cases_run = cases;
  std::vector<Outcome> outcomes(cases_run.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases_run.size(); ++i)
    threads.emplace_back([&, i] { RunCase(cases_run[i], outcomes[i]); });
  for (bool all_done = false; !all_done;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    all_done = true;
    for (Outcome& o : outcomes) {
      if (o.done) continue;
      all_done = false;
      std::unique_lock<std::mutex> lock(o.mutex, std::try_to_lock);
      if (lock.owns_lock() && o.other &&
          std::chrono::steady_clock::now() - o.started > std::chrono::seconds(kWatchdogSeconds)) {
        o.released_by_watchdog = true;
        o.other->Rollback();
      }
    }
  }
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < cases_run.size(); ++i) {
    const Case& k = cases_run[i];
    const Outcome& o = outcomes[i];
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(o.prepared);
    ASSERT_EQ(o.hold_error, "");
    const bool server = test::IsServer();
    const std::string expected = server ? k.message : kDatabaseBusy;
    const int wait = server ? k.wait : kCustomerLockSeconds;
    std::cout << k.name << ": refused after " << o.seconds << " s: "
              << o.message.substr(0, o.message.find('\r')) << "\n";
    EXPECT_FALSE(o.released_by_watchdog)
        << "still waiting after " << kWatchdogSeconds << " s: the wait has no limit";
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message.find(expected), 0u) << o.message;
    // The component keeps its limits in whole seconds of the wall clock, so
    // a wait may end up to a second before the test's own clock says.
    EXPECT_GE(o.seconds, wait - 1);
    EXPECT_LT(o.seconds, wait + 30) << "the wait is bounded";
    EXPECT_EQ(o.after, o.before) << "a refused operation wrote nothing";
    EXPECT_TRUE(o.retry_ok) << "once the other session has ended: " << o.retry_message;
  }
}

}  // namespace
}  // namespace lyx
