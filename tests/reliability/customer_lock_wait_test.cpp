// The customer lock while another process holds the database: a holder
// process changes one customer row in an open transaction (as another
// user's save or posting of that customer does), and a worker process with
// a component of its own saves, posts or locks a customer meanwhile.
//
// On the servers only the customer's own row held refuses the worker, at
// once. On SQLite the holder has the write lock of the whole database: the
// worker waits for it up to the time limit of its query, succeeds when it
// comes free (another customer), is refused by the customer's mark of
// another user (the same customer, once the holder has committed), and is
// told that the database is busy when it stays held past the limit.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/charging/posting_fixture.h"
#include "tests/reliability/reliability_fixture.h"

namespace lyx {
namespace {

using post::Ordered;
using post::Saved;
using post::Services;
using test::ComponentDb;

constexpr const char* kLocked = "Customer is already locked by another user.";
constexpr const char* kBusy = "The database is busy";

// Customer 12 (C2012), the one the worker works on, beside customer 11 of
// the posting fixture, which the holder works on in most cases.
std::vector<std::string> Customer12Rows() {
  return {
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
      "ResellerKey, LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
      "ActiveServiceCount, ProcessingScheduleID, StartDate, PeriodEndDay, DiscountRate, "
      "DiscountAccountCode, TaxCode, LockCount, ModifyCount) VALUES (12, 'C2012', "
      "'Quay Street Bakery', 'B', 1, 1, 'EN', 'USD', 'P', NULL, 0, 0, 'MONTHLY-RUN3', "
      "'2025-03-01', NULL, NULL, NULL, 'STATE', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
      "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
      "VALUES (12, '0', '0', '0', '0', '0', '0', '0')",
  };
}

enum class Op { kSave, kPost, kLockWithTwoSeconds };

struct Expect {
  bool ok;
  const char* message;  // how the message starts ("" for none)
  bool waits;           // for the holder's commit
};

struct Case {
  const char* name;
  const char* held;  // the holder's statement
  int hold_seconds;
  Op op;
  Expect sqlite, server;
};

// One byte over a pipe; false when nothing came within a minute.
bool Receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, 60000) == 1 && read(fd, &c, 1) == 1;
}
void Send(int fd) { (void)!write(fd, "x", 1); }

// The holder: on the worker's word, runs its statement in a transaction,
// says so, keeps it open for the case's time, and commits.
int Hold(const ComponentDb& cdb, const Case& k, int from_worker, int to_worker) {
  test::rel::HoldingSession session(cdb.db);
  if (!session.connected() || !Receive(from_worker)) return 2;
  if (!session.Execute(k.held).empty()) return 3;
  Send(to_worker);
  std::this_thread::sleep_for(std::chrono::seconds(k.hold_seconds));
  return session.Commit() ? 0 : 4;
}

// The worker, as user bob: prepares (a posting needs its service saved
// first), waits for the hold, then runs the case's call and logs what it
// answered and how long it took.
int Work(const ComponentDb& cdb, const Case& k, const std::string& log_path, int to_holder,
         int from_holder) {
  test::rel::CallLog log(log_path, 1);
  Main m;
  if (!test::InitializeOn(m, cdb, "bob")) return 2;
  Z1_CUSTOMER_TYPE c = test::rel::StoredCustomer(cdb, 12);
  Services posted;
  if (k.op == Op::kPost) {
    posted = Saved(m, c, {Ordered(m, c, "STATICIP", "2026-11-01")});
    if (posted.UBound() != 1) return 3;
  }
  Send(to_holder);
  if (!Receive(from_holder)) return 4;
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = false;
  std::string message;
  if (k.op == Op::kLockWithTwoSeconds) {
    ok = db::BeginTrans(0) == 0 && LockCustomer(Variant(int32_t{12}), 2) == 0;
    message = m.Message();
    db::RollbackTrans(0);
    UnlockCustomer();
  } else if (k.op == Op::kPost) {
    ok = m.PostNewServiceCharges(posted, c);
    message = m.Message();
  } else {
    Services old = post::Blank();
    Services fresh(1, 1);
    fresh(1) = Ordered(m, c, "STATICIP", "2026-11-01");
    ok = m.UpdateServices(old, fresh, c);
    message = m.Message();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  log.Add(k.name, ok, message, std::to_string(seconds));
  return 0;
}

int Count(const ComponentDb& cdb, const std::string& sql) {
  const auto rows = test::ReadRows(cdb, sql, {{"N", lyxdtLong}});
  return rows.size() == 1 ? std::stoi(rows[0]) : -1;
}

TEST(CustomerLockWait, AnotherProcessHoldingTheDatabaseIsWaitedForUpToTheQueryLimit) {
  const Case cases[] = {
      {"save of another customer",
       "UPDATE tblCustomer SET Name = Name WHERE CustomerKey = 11", 2, Op::kSave,
       {true, "", true}, {true, "", false}},
      {"posting of another customer",
       "UPDATE tblCustomer SET Name = Name WHERE CustomerKey = 11", 2, Op::kPost,
       {true, "", true}, {true, "", false}},
      {"save of the customer another user holds and marks",
       "UPDATE tblCustomer SET LockUserID = 'alice', LockCount = LockCount + 1 "
       "WHERE CustomerKey = 12",
       2, Op::kSave, {false, kLocked, true}, {false, kLocked, false}},
      {"held past the time limit of the lock",
       "UPDATE tblCustomer SET Name = Name WHERE CustomerKey = 11", 6, Op::kLockWithTwoSeconds,
       {false, kBusy, false}, {true, "", false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ComponentDb cdb = post::PostingDb(Customer12Rows());
    const std::string log_path = test::rel::LogPath(cdb, "lockwait", 1);
    int ready[2], held[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(held), 0);
    const std::vector<int> status = test::rel::RunInProcesses(
        2,
        [&](int i) {
          return i == 0 ? Hold(cdb, k, ready[0], held[1])
                        : Work(cdb, k, log_path, ready[1], held[0]);
        },
        120);
    for (int fd : {ready[0], ready[1], held[0], held[1]}) close(fd);
    EXPECT_EQ(status, (std::vector<int>{0, 0}));
    const std::vector<test::rel::CallRecord> calls = test::rel::ReadLog(log_path, 1);
    ASSERT_EQ(calls.size(), 1u);
    const test::rel::CallRecord& r = calls.front();
    const Expect& e = test::IsServer() ? k.server : k.sqlite;
    const double seconds = std::stod(r.detail);
    std::cout << k.name << ": " << (r.ok ? "True" : "False") << " after " << seconds << " s "
              << r.message.substr(0, r.message.find('\r')) << "\n";
    EXPECT_EQ(r.ok, e.ok) << r.message;
    if (*e.message)
      EXPECT_EQ(r.message.rfind(e.message, 0), 0u) << r.message;
    else
      EXPECT_EQ(r.message, "");
    if (e.waits) {
      EXPECT_GE(seconds, k.hold_seconds - 0.2) << "waits for the holder's commit";
    } else {
      EXPECT_LT(seconds, k.hold_seconds - 0.5) << "does not wait for the holder";
    }
    if (k.op == Op::kLockWithTwoSeconds && !test::IsServer())
      EXPECT_GE(seconds, 2.0) << "waits out the time limit of its query";
    // What answered True is stored; a refusal wrote nothing.
    const int services = Count(cdb, "SELECT COUNT(*) AS N FROM tblService WHERE CustomerKey = 12");
    if (k.op == Op::kSave) EXPECT_EQ(services, e.ok ? 1 : 0);
    if (k.op == Op::kPost)
      EXPECT_GT(Count(cdb, "SELECT COUNT(*) AS N FROM tblJournal WHERE SourceCustomerKey = 12"), 0);
    test::DropComponentDb(cdb);
  }
}

}  // namespace
}  // namespace lyx
