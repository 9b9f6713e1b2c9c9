// A process killed in the middle of a save or a posting (SIGKILL through
// the layer's crash hook, database/fault_hook.h, in a forked child): after
// a kill at any statement of the operation every table holds either the
// state before or the state after it (the lock mark aside), SQLite finds
// its file sound and MariaDB its tables, and the states never go back
// from after to before. A
// kill between the commit and the unlock leaves the user's lock mark on
// the customer; it refuses other users and the same user's next save
// clears it.
//
// Sizes: every statement of each operation is a crash point. Set
// LYX_CRASH_STRIDE=n to crash at every n-th statement only (faster, for
// slow machines); LYX_CRASH_STRIDE=1 is the default.
// Runs on SQLite, PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "database/fault_hook.h"
#include "interface/main.h"
#include "tests/charging/posting_fixture.h"
#include "tests/reliability/crash_fixture.h"

namespace lyx {
namespace {

using post::Blank;
using post::Ordered;
using post::Services;
using post::Started;
using post::StoredCustomer;
using test::ComponentDb;

using Mark = std::function<void()>;

// An operation run on a started component: prepares its records, calls
// mark() right before the one call under test and answers that call.
struct Operation {
  int customer = 0;
  std::vector<std::string> writes;  // tables the operation must change
  std::function<bool(Main&, const Mark&)> run;
};

Services Append(Services s, const Z1_SERVICE_TYPE& extra) {
  const long n = std::max<long>(0, s.UBound());
  Services out(1, n + 1);
  for (long i = 1; i <= n; ++i) out(i) = s(i);
  out(n + 1) = extra;
  return out;
}

// The save: C1003's stored line is renamed and takes the single-use offer
// code FM-7Q2K9 (a free month); a new mailbox answers its quantity
// question; a new business bundle brings its five children.
Operation SaveOperation(const ComponentDb& cdb) {
  Operation op;
  op.customer = 3;
  op.writes = {"tblService",        "tblServiceInfoResponse", "tblServicePromotion",
               "tblServiceQuantity", "tblEvent",              "tblOfferCode", "tblCustomer"};
  auto stored = std::make_shared<Services>();
  auto customer = std::make_shared<Z1_CUSTOMER_TYPE>();
  Started(cdb, [&](Main& m) {
    *customer = StoredCustomer(cdb, op.customer);
    Services old = Blank();
    *stored = Append(Blank(), Ordered(m, *customer, "DSL", "2026-11-01", [](Z1_SERVICE_TYPE& s) {
      s.strLogin = "marisol";
      s.strPassword = "s3cret!";
    }));
    ASSERT_TRUE(m.UpdateServices(old, *stored, *customer)) << m.Message();
  });
  op.run = [stored, customer](Main& m, const Mark& mark) {
    Z1_CUSTOMER_TYPE c = *customer;
    Services old = *stored, edited = *stored;
    edited(1).strName = "Harbor line";
    edited(1).strOfferCode = "FM-7Q2K9";
    edited(1).strPromotionID = "FREEMONTH";
    Z1_SERVICE_TYPE mail = Ordered(m, c, "EMAIL", "2026-11-01",
                                   [](Z1_SERVICE_TYPE& s) {
                                     s.strLogin = "mailbox";
                                     s.strStatus = "N";
                                   });
    if (mail.intNumInfo >= 1) mail.info(1).strResponse = "4";
    Z1_SERVICE_TYPE bundle = Ordered(m, c, "BIZPACK", "2026-11-01",
                                     [](Z1_SERVICE_TYPE& s) {
                                       s.strPromotionID = "BIZ";
                                       s.strStatus = "N";
                                     });
    edited = Append(Append(edited, mail), bundle);
    mark();
    return m.UpdateServices(old, edited, c);
  };
  return op;
}

// The posting: C2011's three ordered services (a line with a discount of
// its own and its own purchase order, an address, a support plan priced
// as a credit) on top of the customer's 5% and the state tax; orders 11
// and 12 pay the rest, and the credit pays into the open bills.
Operation PostingOperation(const ComponentDb& cdb) {
  Operation op;
  op.customer = 11;
  op.writes = {"tblJournal", "tblJournalItem", "tblCustomerBalance", "tblService",
               "tblEvent",   "tblPurchaseOrder", "tblBill",          "tblCustomer"};
  auto services = std::make_shared<Services>();
  auto customer = std::make_shared<Z1_CUSTOMER_TYPE>();
  Started(cdb, [&](Main& m) {
    *customer = StoredCustomer(cdb, op.customer);
    *services = post::Saved(
        m, *customer,
        {Ordered(m, *customer, "DSL", "2026-11-01",
                 [](Z1_SERVICE_TYPE& s) {
                   s.strLogin = "harbor";
                   s.strPassword = "s3cret!";
                   s.vntDiscountRate = Variant(20.0);
                   s.strDiscountAccountCode = "4910";
                   s.vntPurchaseOrderKey = Variant(int32_t{13});
                 }),
         Ordered(m, *customer, "STATICIP", "2026-11-01"),
         Ordered(m, *customer, "SUPPORT", "2026-11-01")});
    ASSERT_EQ(services->UBound(), 3);
  });
  op.run = [services, customer](Main& m, const Mark& mark) {
    Services s = *services;
    Z1_CUSTOMER_TYPE c = *customer;
    mark();
    return m.PostNewServiceCharges(s, c);
  };
  return op;
}

// The statements of an operation: those of the start-up and preparation
// (base) and those of the call itself (count).
struct Count {
  int64_t base = -1;
  int64_t count = 0;
  bool ok = false;
  std::string message;
};

Count CountStatements(const ComponentDb& cdb, const Operation& op) {
  Count n;
  test::OnFreshThread([&] {
    Main m;
    if (!test::InitializeOn(m, cdb)) {
      n.message = m.Message();
      return;
    }
    n.ok = op.run(m, [&] { n.base = db::StatementsRun(); });
    n.count = db::StatementsRun() - n.base;
    n.message = m.Message();
  });
  return n;
}

// Exit codes of the child.
constexpr int kChildSucceeded = 0, kChildFailed = 1, kChildNoStart = 2, kChildOtherCount = 3;

// Starts the component and runs the operation; a child whose start-up ran
// another number of statements than the count stops before the call.
int ChildBody(const ComponentDb& cdb, const Operation& op, int64_t base,
              const std::string& user = "tester") {
  Main m;
  if (!test::InitializeOn(m, cdb, user)) return kChildNoStart;
  const bool ok = op.run(m, [&] {
    if (db::StatementsRun() != base) _exit(kChildOtherCount);
  });
  return ok ? kChildSucceeded : kChildFailed;
}

enum class Outcome { kBefore, kAfter };

// A table changes between the two dumps.
bool TableChanged(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  const std::string& table) {
  auto rows = [&](const std::vector<std::string>& d) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : d) {
      if (line.rfind("== ", 0) == 0) in = crash::SameName(line.substr(3), table);
      else if (in) out.push_back(line);
    }
    return out;
  };
  return rows(a) != rows(b);
}

class CrashInTheMiddle : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(db::kFaultAfterStatementsVariable);
    since_ = crash::LocalTimeText(std::time(nullptr) - 1);
  }

  // The tables and the customer's lock user ("" none), then the extra
  // statements, on one connection.
  struct Seen {
    crash::Contents contents;
    std::string lock_user;
  };
  Seen Look(const ComponentDb& cdb, int customer, const std::vector<std::string>& extra = {}) {
    if (tables_.empty()) tables_ = crash::TableNames(cdb.db);
    std::vector<std::string> sqls = {"SELECT LockUserID FROM tblCustomer WHERE CustomerKey = " +
                                     std::to_string(customer)};
    sqls.insert(sqls.end(), extra.begin(), extra.end());
    Seen seen{crash::ReadContents(cdb.db, tables_, since_, sqls), ""};
    const std::vector<crash::TextResult>& x = seen.contents.extra;
    if (x.empty() || !x[0].error.empty())
      seen.lock_user = "!! " + (x.empty() ? std::string("no result") : x[0].error);
    else
      seen.lock_user = x[0].rows.empty() ? "(no row)" : x[0].rows[0][0].value_or("");
    for (size_t i = 1; i < x.size(); ++i) EXPECT_EQ(x[i].error, "");
    return seen;
  }

  // Kills the operation after each of its statements in turn and checks
  // the database after each kill. Answers the crash points (1-based, into
  // the call's statements) that left the state after with the user's lock
  // mark still on the customer.
  std::vector<int64_t> CrashAtEveryStatement(const ComponentDb& cdb, const Operation& op) {
    std::vector<int64_t> marked;
    const crash::Snapshot snapshot(cdb.db);
    const Seen before = Look(cdb, op.customer);

    const Count n = CountStatements(cdb, op);
    EXPECT_TRUE(n.ok) << n.message;
    EXPECT_GT(n.count, 0);
    if (!n.ok || n.count <= 0) return marked;
    const Seen after = Look(cdb, op.customer);
    for (const std::string& t : op.writes)
      EXPECT_TRUE(TableChanged(before.contents.tables, after.contents.tables, t)) << t;
    EXPECT_EQ(after.lock_user, before.lock_user);
    EXPECT_EQ(snapshot.Restore(), "");

    const long stride = crash::EnvNumber("LYX_CRASH_STRIDE", 1);
    std::vector<int64_t> points;
    for (int64_t j = 1; j <= n.count; j += stride) points.push_back(j);
    if (points.back() != n.count) points.push_back(n.count);
    std::optional<int64_t> first_after;
    int befores = 0;
    for (int64_t j : points) {
      SCOPED_TRACE("crash after statement " + std::to_string(j) + " of " +
                   std::to_string(n.count));
      const crash::ChildEnd end =
          crash::RunInChild([&] { return ChildBody(cdb, op, n.base); }, n.base + j);
      EXPECT_TRUE(end.killed && !end.timed_out)
          << "exit " << end.exit_code << " signal " << end.signal
          << (end.timed_out ? " (timed out)" : "");
      if (cdb.db.backend != "postgres") EXPECT_EQ(crash::IntegrityCheck(cdb.db), "ok");
      // The sequences go back with the same look (a rollback on a server
      // keeps the numbers it drew).
      const Seen now = Look(cdb, op.customer, snapshot.ResetSequences());
      if (now.contents.tables == before.contents.tables) {
        ++befores;
        EXPECT_FALSE(first_after) << "the state went back to before after statement "
                                  << first_after.value_or(0);
        EXPECT_EQ(now.lock_user, before.lock_user) << "a rolled-back save left a lock mark";
      } else if (now.contents.tables == after.contents.tables) {
        if (!first_after) first_after = j;
        if (now.lock_user == "tester") {
          marked.push_back(j);
        } else {
          EXPECT_EQ(now.lock_user, before.lock_user);
        }
      } else {
        ADD_FAILURE() << "neither before nor after:\n"
                      << crash::DumpDifference(before.contents.tables, now.contents.tables)
                      << "\nagainst after:\n"
                      << crash::DumpDifference(after.contents.tables, now.contents.tables);
      }
      if (now.contents.whole != before.contents.whole) EXPECT_EQ(snapshot.Restore(), "");
    }
    // Early kills leave nothing, the last ones everything.
    EXPECT_GT(befores, 0);
    EXPECT_TRUE(first_after.has_value());
    std::printf("[ crash    ] %lld statements after %lld of start-up; %zu crash points, "
                "%d before, the state after from statement %lld, lock mark left at %zu\n",
                static_cast<long long>(n.count), static_cast<long long>(n.base), points.size(),
                befores, static_cast<long long>(first_after.value_or(-1)), marked.size());
    // The points that leave the mark follow the commit without a gap.
    for (size_t i = 0; i < marked.size(); ++i)
      EXPECT_EQ(marked[i], marked.front() + static_cast<int64_t>(i) * stride);
    if (!marked.empty()) EXPECT_EQ(marked.front(), *first_after);
    return marked;
  }

  std::string since_;
  std::vector<std::string> tables_;
};

TEST_F(CrashInTheMiddle, ASaveKilledAtAnyStatementLeavesAllOrNothing) {
  ComponentDb cdb = test::CreateComponentDb({.sample_data = true});
  const Operation op = SaveOperation(cdb);
  const std::vector<int64_t> marked = CrashAtEveryStatement(cdb, op);
  if (crash::EnvNumber("LYX_CRASH_STRIDE", 1) == 1)
    EXPECT_FALSE(marked.empty()) << "no crash point between the commit and the unlock";
  test::DropComponentDb(cdb);
}

TEST_F(CrashInTheMiddle, APostingKilledAtAnyStatementLeavesAllOrNothing) {
  ComponentDb cdb = post::PostingDb({"UPDATE tblRate SET Amount = '-120' WHERE RateKey = 20"});
  const Operation op = PostingOperation(cdb);
  const std::vector<int64_t> marked = CrashAtEveryStatement(cdb, op);
  if (crash::EnvNumber("LYX_CRASH_STRIDE", 1) == 1)
    EXPECT_FALSE(marked.empty()) << "no crash point between the commit and the unlock";
  test::DropComponentDb(cdb);
}

// A kill right after the commit, before the unlock: the saved data stays
// and so does the user's lock mark. Another user's save is refused and
// writes nothing; the same user's next save takes the mark over and
// clears it.
TEST_F(CrashInTheMiddle, ALockMarkLeftByACrashIsClearedByTheSameUsersNextSave) {
  ComponentDb cdb = test::CreateComponentDb({.sample_data = true});
  const Operation op = SaveOperation(cdb);
  const crash::Snapshot snapshot(cdb.db);
  const Count n = CountStatements(cdb, op);
  ASSERT_TRUE(n.ok) << n.message;
  // The unlock is among the last statements: go back from the end to the
  // first kill that leaves the mark.
  int64_t j = n.count;
  for (; j > 0 && j > n.count - 10; --j) {
    ASSERT_EQ(snapshot.Restore(), "");
    const crash::ChildEnd end =
        crash::RunInChild([&] { return ChildBody(cdb, op, n.base); }, n.base + j);
    ASSERT_TRUE(end.killed) << "exit " << end.exit_code;
    if (Look(cdb, op.customer).lock_user == "tester") break;
  }
  ASSERT_GT(j, n.count - 10) << "no kill near the end left the lock mark";
  const Seen crashed = Look(cdb, op.customer);

  // Another user: refused, nothing written, the mark stays.
  const auto next_save = [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, op.customer);
    Services old = Blank(), fresh = Append(Blank(), Ordered(m, c, "EMAIL", "2026-11-01"));
    return m.UpdateServices(old, fresh, c);
  };
  Started(
      cdb,
      [&](Main& m) {
        EXPECT_FALSE(next_save(m));
        EXPECT_NE(m.Message().find("Customer is already locked by another user."),
                  std::string::npos)
            << m.Message();
      },
      "clerk");
  const Seen refused = Look(cdb, op.customer);
  EXPECT_EQ(refused.contents.whole, crashed.contents.whole);

  // The same user: saved, and the mark is gone.
  Started(cdb, [&](Main& m) { EXPECT_TRUE(next_save(m)) << m.Message(); });
  const Seen saved = Look(cdb, op.customer);
  EXPECT_NE(saved.contents.tables, crashed.contents.tables);
  EXPECT_EQ(saved.lock_user, "");
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
