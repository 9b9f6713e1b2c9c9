// The customer lock: two processes serialized on one customer row, the
// LockUserID mark with its take-over, the reread and save of the working
// customer, and the failures with their codes and messages. Runs on
// SQLite and PostgreSQL.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "customers/db_customer.h"
#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "database/db_query.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "services/service_record.h"
#include "tests/customers/customer_test_support.h"
#include "tests/reliability/reliability_fixture.h"

namespace lyx {
namespace {

using test::AsUser;
using test::ComponentDb;
using test::CustomerDb;
using test::CustomerRow;
using test::OpenResultsets;
using test::ReadRow;

const test::Columns kMark = {{"LockUserID", lyxdtString},
                             {"LockDateTime", lyxdtDateTime},
                             {"LockCount", lyxdtLong},
                             {"Status", lyxdtString}};

std::map<std::string, Variant> MarkOf(const ComponentDb& cdb, int key) {
  return ReadRow(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey = " + std::to_string(key),
                 kMark);
}

// One byte over a pipe; false when nothing came within the time.
bool Receive(int fd, char expected) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, 60000) == 1 && read(fd, &c, 1) == 1 && c == expected;
}
void Send(int fd, char c) { (void)!write(fd, &c, 1); }

// The holder of the lock in a process of its own: locks and saves in a
// transaction, reports each step and waits for the other side between
// them. Answers the process's exit status: 0 when every step succeeded.
int HoldInChildProcess(const ComponentDb& cdb, int to_parent, int from_parent) {
  int status = 1;
  std::thread([&] {
    Main component;
    if (!test::InitializeOn(component, cdb, "alice")) return;
    if (db::BeginTrans(0) != 0 || LockCustomer(Variant(int32_t{1}), 0) != 0) return;
    WorkingCustomer().Status = "H";
    if (SaveCustomer() != 0) return;
    Send(to_parent, 'L');
    if (!Receive(from_parent, 'T') || db::CommitTrans(0) != 0) return;
    Send(to_parent, 'C');
    if (!Receive(from_parent, 'T') || !UnlockCustomer()) return;
    Send(to_parent, 'U');
    status = 0;
  }).join();
  return status;
}

// Locks customer 1 as the caller does: transaction, lock; answers the code
// and the message, and leaves the transaction open.
int16_t TryLock(double* seconds = nullptr, int16_t time_limit = 0) {
  ClearMessage();
  EXPECT_EQ(db::BeginTrans(0), 0);
  const auto t0 = std::chrono::steady_clock::now();
  const int16_t rc = LockCustomer(Variant(int32_t{1}), time_limit);
  if (seconds)
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc;
}

TEST(CustomerLock, SerializesTwoProcessesOnOneCustomer) {
  ComponentDb cdb = CustomerDb({CustomerRow(1, "C1", "NULL", "NULL")});
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    _exit(HoldInChildProcess(cdb, up[1], down[0]));
  }
  close(up[1]);
  close(down[0]);

  AsUser(cdb, "bob", [&] {
    ASSERT_TRUE(Receive(up[0], 'L')) << "the holder did not lock";
    // Held inside the other transaction: refused at once, with the data
    // as last committed (the holder's changes are not visible yet). On
    // SQLite the holder has the whole database: the lock waits for it up
    // to the time limit of its query, and then says that it is busy.
    double seconds = 0;
    const bool server = test::IsServer();
    EXPECT_EQ(TryLock(&seconds, 2), server ? -3 : -2);
    EXPECT_LT(seconds, 10.0) << "a single attempt, not a retry loop";
    if (server)
      EXPECT_EQ(MessageText(), "Customer is already locked by another user.");
    else
      EXPECT_EQ(MessageText().rfind("The database is busy", 0), 0u) << MessageText();
    EXPECT_EQ(WorkingCustomer().CustomerID, "C1");
    EXPECT_EQ(WorkingCustomer().Status, "A");
    EXPECT_EQ(WorkingCustomer().LockUserID, "");
    EXPECT_EQ(db::RollbackTrans(0), 0);
    EXPECT_TRUE(UnlockCustomer());
    Send(down[1], 'T');

    // Committed but not yet unlocked: the mark of the other user refuses.
    ASSERT_TRUE(Receive(up[0], 'C'));
    EXPECT_EQ(TryLock(), -3);
    EXPECT_EQ(MessageText(), "Customer is already locked by another user.");
    EXPECT_EQ(WorkingCustomer().Status, "H");
    EXPECT_EQ(WorkingCustomer().LockUserID, "alice");
    EXPECT_EQ(WorkingCustomer().LockCount, Variant(int32_t{1}));
    EXPECT_EQ(db::RollbackTrans(0), 0);
    EXPECT_TRUE(UnlockCustomer());
    Send(down[1], 'T');

    // Unlocked: the lock succeeds; rolled back, it leaves no mark.
    ASSERT_TRUE(Receive(up[0], 'U'));
    EXPECT_EQ(TryLock(), 0) << MessageText();
    EXPECT_EQ(WorkingCustomer().LockUserID, "bob");
    EXPECT_EQ(WorkingCustomer().LockCount, Variant(int32_t{2}));
    EXPECT_EQ(db::RollbackTrans(0), 0);
    EXPECT_TRUE(UnlockCustomer());
    EXPECT_EQ(MessageText(), "");
  });
  close(up[0]);
  close(down[1]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder failed";
  auto row = MarkOf(cdb, 1);
  EXPECT_EQ(row["LockUserID"], Variant(""));
  EXPECT_EQ(row["LockDateTime"], Variant(Null));
  EXPECT_EQ(row["LockCount"], Variant(int32_t{1}));
  EXPECT_EQ(row["Status"], Variant("H"));
  test::DropComponentDb(cdb);
}

struct MarkCase {
  const char* name;
  int key;
  int override_lock;
  int16_t code;
  const char* committed_user;  // the mark after the commit
  int32_t committed_count;
  const char* final_user;  // after UnlockCustomer
};

TEST(CustomerLock, MarkOfAUserIsRenewedRefusedOrTakenOver) {
  ComponentDb cdb = CustomerDb({CustomerRow(1, "C1", "NULL", "NULL"),
                                CustomerRow(2, "C2", "'bob'", "4"),
                                CustomerRow(3, "C3", "'carol'", "7"),
                                CustomerRow(4, "C4", "'carol'", "7")});
  const MarkCase cases[] = {
      {"no mark, LockCount Null", 1, 0, 0, "bob", 1, ""},
      {"own mark", 2, 0, 0, "bob", 5, ""},
      {"another user's mark", 3, 0, -3, "carol", 7, "carol"},
      {"another user's mark with override", 4, 1, 0, "bob", 8, ""},
  };
  AsUser(cdb, "bob", [&] {
    for (const MarkCase& c : cases) {
      test::SetOverride(cdb, c.override_lock);
      ClearMessage();
      ASSERT_EQ(db::BeginTrans(0), 0);
      const int16_t rc = LockCustomer(Variant(int32_t{c.key}), 0);
      EXPECT_EQ(rc, c.code) << c.name;
      if (rc == 0) {
        EXPECT_EQ(SaveCustomer(), 0) << c.name;
        EXPECT_EQ(db::CommitTrans(0), 0);
        EXPECT_EQ(MessageText(), "") << c.name;
      } else {
        EXPECT_EQ(db::RollbackTrans(0), 0);
        EXPECT_EQ(MessageText(), "Customer is already locked by another user.") << c.name;
      }
      auto row = MarkOf(cdb, c.key);
      EXPECT_EQ(row["LockUserID"], Variant(c.committed_user)) << c.name;
      EXPECT_EQ(row["LockCount"], Variant(c.committed_count)) << c.name;
      EXPECT_EQ(row["LockDateTime"].IsNull(), rc != 0) << c.name;
      EXPECT_TRUE(UnlockCustomer()) << c.name;
      row = MarkOf(cdb, c.key);
      EXPECT_EQ(row["LockUserID"], Variant(c.final_user)) << c.name;
      EXPECT_EQ(row["LockCount"], Variant(c.committed_count)) << c.name;
      if (rc == 0) EXPECT_TRUE(row["LockDateTime"].IsNull()) << c.name;
      EXPECT_EQ(OpenResultsets(), 0) << c.name;
    }
  });
  test::DropComponentDb(cdb);
}

TEST(CustomerLock, UnlockLeavesAMarkRenewedOrTakenOverMeanwhile) {
  struct Case { const char* second_user; int override_lock; int32_t count; } cases[] = {
      {"bob", 0, 2}, {"carol", 1, 2}};
  for (const auto& c : cases) {
    ComponentDb cdb = CustomerDb({CustomerRow(1, "C1", "NULL", "NULL")});
    AsUser(cdb, "bob", [&] {
      ASSERT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
      ASSERT_EQ(SaveCustomer(), 0);
      // Another session marks the row before this one unlocks.
      test::SetOverride(cdb, c.override_lock);
      AsUser(cdb, c.second_user, [&] {
        ASSERT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
        ASSERT_EQ(SaveCustomer(), 0);
      });
      EXPECT_TRUE(UnlockCustomer()) << MessageText();
    });
    auto row = MarkOf(cdb, 1);
    EXPECT_EQ(row["LockUserID"], Variant(c.second_user));
    EXPECT_EQ(row["LockCount"], Variant(c.count));
    EXPECT_FALSE(row["LockDateTime"].IsNull());
    test::DropComponentDb(cdb);
  }
}

TEST(CustomerLock, RereadsAndSavesTheWholeCustomer) {
  ComponentDb cdb = CustomerDb({
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, CustomerType, CompanyKey, ResellerKey, "
      "LanguageCode, CurrencyCode, Status, ParentCustomerKey, TotalServiceCount, "
      "ActiveServiceCount, ProcessingScheduleID, StartDate, LastChargeDate, NextChargeDate, "
      "NextChargeRunDate, NextCollectionRunDate, LastCollectionRunDate, NextBillRunDate, "
      "LastBillRunDate, PeriodEndDay, DiscountRate, DiscountAccountCode, TaxCode, LockUserID, "
      "LockDateTime, LockCount, ModifyCount) VALUES (7, 'C7', 'RES', 11, 12, 'EN', 'USD', 'A', "
      "NULL, 5, 2, 'M1', '2023-01-15', '2023-02-01', '2023-03-01', '2023-03-02', "
      "'2023-03-03', '2023-02-03', '2023-03-04', '2023-02-04', 28, 0.125, 'DISC', 'TX', "
      "NULL, NULL, 9, 41)",
  });
  AsUser(cdb, "bob", [&] {
    Services().working.resize(3);
    Services().snapshot.resize(1);
    ASSERT_EQ(db::BeginTrans(0), 0);
    ASSERT_EQ(LockCustomer(Variant(int32_t{7}), 0), 0) << MessageText();
    Z1_CUSTOMER_TYPE& w = WorkingCustomer();
    EXPECT_EQ(w.CustomerKey, Variant(int32_t{7}));
    EXPECT_EQ(w.CustomerType, "RES");
    EXPECT_EQ(w.CompanyKey, Variant(int32_t{11}));
    EXPECT_EQ(w.ResellerKey, Variant(int32_t{12}));
    EXPECT_EQ(w.LanguageCode, "EN");
    EXPECT_EQ(w.ParentCustomerKey, Variant(Null));
    EXPECT_EQ(w.TotalServiceCount, Variant(int32_t{7}));  // 5 stored + 3 working - 1 old
    EXPECT_EQ(w.ActiveServiceCount, Variant(int32_t{2}));
    EXPECT_EQ(w.ProcessingScheduleID, "M1");
    EXPECT_EQ(w.StartDate, Variant(Date::FromYmd(2023, 1, 15)));
    EXPECT_EQ(w.LastBillRunDate, Variant(Date::FromYmd(2023, 2, 4)));
    EXPECT_EQ(w.PeriodEndDay, Variant(int16_t{28}));
    EXPECT_EQ(w.DiscountRate, Variant(0.125));
    EXPECT_EQ(w.TaxCode, "TX");
    EXPECT_EQ(w.LockCount, Variant(int32_t{10}));
    EXPECT_EQ(w.ModifyCount, Variant(int32_t{41}));
    // The operation's changes go back with the save, in its transaction.
    w.Status = "S";
    w.ActiveServiceCount = Variant(int32_t{0});
    w.NextChargeDate = Variant(Date::FromYmd(2023, 4, 1));
    w.DiscountRate = Variant(0.25);
    w.CustomerKey = Variant(int32_t{99});  // the key is never written
    EXPECT_EQ(SaveCustomer(), 0) << MessageText();
    EXPECT_EQ(db::CommitTrans(0), 0);
    w.CustomerKey = Variant(int32_t{7});
    EXPECT_TRUE(UnlockCustomer()) << MessageText();
  });
  auto row = ReadRow(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey = 7",
                     {{"Status", lyxdtString},
                      {"TotalServiceCount", lyxdtLong},
                      {"ActiveServiceCount", lyxdtLong},
                      {"NextChargeDate", lyxdtDate},
                      {"DiscountRate", lyxdtDouble},
                      {"LockCount", lyxdtLong},
                      {"ModifyCount", lyxdtLong},
                      {"StartDate", lyxdtDate},
                      {"LockUserID", lyxdtString}});
  EXPECT_EQ(row["Status"], Variant("S"));
  EXPECT_EQ(row["TotalServiceCount"], Variant(int32_t{7}));
  EXPECT_EQ(row["ActiveServiceCount"], Variant(int32_t{0}));
  EXPECT_EQ(row["NextChargeDate"], Variant(Date::FromYmd(2023, 4, 1)));
  EXPECT_EQ(row["DiscountRate"], Variant(0.25));
  EXPECT_EQ(row["LockCount"], Variant(int32_t{10}));
  EXPECT_EQ(row["ModifyCount"], Variant(int32_t{41}));
  EXPECT_EQ(row["StartDate"], Variant(Date::FromYmd(2023, 1, 15)));
  EXPECT_EQ(row["LockUserID"], Variant(""));
  test::DropComponentDb(cdb);
}

TEST(CustomerLock, StoredServiceCountFollowsTheRunningOperation) {
  struct Case { const char* stored; size_t working, snapshot; int32_t expected; } cases[] = {
      {"NULL", 0, 0, 0}, {"-3", 2, 0, 2}, {"5", 1, 3, 3}, {"4", 2, 2, 4}};
  ComponentDb cdb = CustomerDb({CustomerRow(1, "C1", "NULL", "NULL")});
  AsUser(cdb, "bob", [&] {
    for (const Case& c : cases) {
      ASSERT_EQ(test::RunOnOwnConnection(
                    std::string("UPDATE tblCustomer SET TotalServiceCount = ") + c.stored),
                0);
      Services().working.assign(c.working, WorkingService{});
      Services().snapshot.assign(c.snapshot, WorkingService{});
      ASSERT_EQ(db::BeginTrans(0), 0);
      ASSERT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
      EXPECT_EQ(WorkingCustomer().TotalServiceCount, Variant(c.expected)) << c.stored;
      EXPECT_EQ(db::RollbackTrans(0), 0);
      EXPECT_TRUE(UnlockCustomer());
    }
  });
  test::DropComponentDb(cdb);
}

TEST(CustomerLock, UnknownKeyNoLockDuplicateIdAndAbandonedLock) {
  ComponentDb cdb = CustomerDb(
      {CustomerRow(1, "C1", "NULL", "NULL"), CustomerRow(2, "C2", "NULL", "NULL")});
  AsUser(cdb, "bob", [&] {
    // No such customer: -5 and nothing to say.
    ASSERT_EQ(db::BeginTrans(0), 0);
    EXPECT_EQ(LockCustomer(Variant(int32_t{404}), 0), -5);
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(db::RollbackTrans(0), 0);
    EXPECT_TRUE(UnlockCustomer());

    // Nothing locked: the save writes nothing and the unlock is harmless.
    WorkingCustomer().CustomerKey = Variant(int32_t{1});
    WorkingCustomer().Status = "X";
    EXPECT_EQ(SaveCustomer(), 0);
    EXPECT_TRUE(UnlockCustomer());
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(MarkOf(cdb, 1)["Status"], Variant("A"));

    // A duplicate CustomerID: -4 without a message; the rollback takes the
    // mark away with everything else.
    ASSERT_EQ(db::BeginTrans(0), 0);
    ASSERT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
    WorkingCustomer().CustomerID = "C2";
    EXPECT_EQ(SaveCustomer(), -4);
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(OpenResultsets(), 0);
    EXPECT_EQ(db::RollbackTrans(0), 0);
    EXPECT_TRUE(UnlockCustomer());

    // An operation that fails between lock and save: rollback and unlock
    // release the held row, and the customer locks again at once.
    ASSERT_EQ(db::BeginTrans(0), 0);
    ASSERT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
    EXPECT_EQ(db::RollbackTrans(0), 0);
    EXPECT_TRUE(UnlockCustomer());
    EXPECT_EQ(OpenResultsets(), 0);
    ASSERT_EQ(db::BeginTrans(0), 0);
    EXPECT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
    EXPECT_EQ(SaveCustomer(), 0);
    EXPECT_EQ(db::RollbackTrans(0), 0);
    EXPECT_TRUE(UnlockCustomer());
    EXPECT_EQ(MessageText(), "");
  });
  auto row = MarkOf(cdb, 1);
  EXPECT_EQ(row["LockUserID"], Variant(""));
  EXPECT_EQ(row["LockCount"], Variant(Null));
  EXPECT_EQ(row["Status"], Variant("A"));
  test::DropComponentDb(cdb);
}

std::string DbEntry(const std::string& text) {
  return text + "\r\n[" + std::to_string(LastErrorNumber()) + ": " + LastErrorText() + "]";
}

TEST(CustomerLock, DatabaseFailuresNameTheirStep) {
  ComponentDb cdb = CustomerDb({CustomerRow(1, "C1", "NULL", "NULL")});
  AsUser(cdb, "bob", [&] {
    // A committed lock whose unlock statement cannot be set up.
    ASSERT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
    ASSERT_EQ(SaveCustomer(), 0);
    db::CloseQuery(State().customer_db.lock.unlock_query);
    ClearMessage();
    EXPECT_FALSE(UnlockCustomer());
    EXPECT_EQ(MessageText(), DbEntry("Unable to set up query to unlock customer record.\r\n\r\n"
                                     "Customer record is still locked."));
    ASSERT_TRUE(BuildCustomerQueries());

    // The table is gone: the unlock cannot run, and the lock cannot read.
    ASSERT_EQ(test::RunOnOwnConnection("ALTER TABLE tblCustomer RENAME TO tblCustomerGone"), 0);
    ClearMessage();
    EXPECT_FALSE(UnlockCustomer());
    EXPECT_EQ(MessageText(), DbEntry("Unable to execute query to unlock customer record.\r\n\r\n"
                                     "Customer record is still locked."));
    EXPECT_NE(LastErrorText(), "");
    ClearMessage();
    EXPECT_EQ(LockCustomer(Variant(int32_t{1}), 0), -2);
    EXPECT_EQ(MessageText(), DbEntry("Unable to query for customer record."));
    EXPECT_EQ(OpenResultsets(), 0);

    // Back in place, the mark left behind is cleared by the next unlock.
    ASSERT_EQ(test::RunOnOwnConnection("ALTER TABLE tblCustomerGone RENAME TO tblCustomer"), 0);
    EXPECT_TRUE(UnlockCustomer());
  });
  EXPECT_EQ(MarkOf(cdb, 1)["LockUserID"], Variant(""));
  test::DropComponentDb(cdb);
}

// Keeps the unlock statement from getting through for a while, as a busy
// database does. On SQLite another connection holds the write lock. The
// servers wait for a held row by themselves (up to their lock timeout), so
// there a trigger answers the clearing of a mark with the server's own
// lock-timeout error until the time is up (it stays, doing nothing, after).
class BusyDatabase {
 public:
  BusyDatabase(const ComponentDb& cdb, std::chrono::milliseconds how_long) {
    if (!test::IsServer()) {
      holder_ = std::make_unique<test::rel::HoldingSession>(cdb.db);
      ready_ = holder_->connected() &&
               holder_->Execute("UPDATE tblCustomer SET ModifyCount = ModifyCount "
                                "WHERE CustomerKey = 2") == "";
      release_ = std::thread([this, how_long] {
        std::this_thread::sleep_for(how_long);
        holder_->Rollback();
      });
      return;
    }
    const double until =
        std::chrono::duration<double>(
            (std::chrono::system_clock::now() + how_long).time_since_epoch())
            .count();
    char epoch[32];
    std::snprintf(epoch, sizeof epoch, "%.3f", until);
    const std::string clearing = "NEW.LockUserID IS NULL AND OLD.LockUserID IS NOT NULL";
    std::vector<std::string> sql;
    if (test::IsPostgres()) {
      sql = {"CREATE FUNCTION lyx_busy_unlock_fn() RETURNS trigger LANGUAGE plpgsql AS $$ "
             "BEGIN IF " + clearing + " AND extract(epoch FROM clock_timestamp()) < " + epoch +
                 " THEN RAISE EXCEPTION 'canceling statement due to lock timeout' "
                 "USING ERRCODE = '55P03'; END IF; RETURN NEW; END $$",
             "CREATE TRIGGER lyx_busy_unlock BEFORE UPDATE ON tblCustomer FOR EACH ROW "
             "EXECUTE FUNCTION lyx_busy_unlock_fn()"};
    } else {
      sql = {"CREATE TRIGGER lyx_busy_unlock BEFORE UPDATE ON tblCustomer FOR EACH ROW BEGIN "
             "IF " + clearing + " AND UNIX_TIMESTAMP(SYSDATE(6)) < " + epoch +
                 " THEN SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1205, MESSAGE_TEXT = "
                 "'Lock wait timeout exceeded; try restarting transaction'; END IF; END"};
    }
    ready_ = true;
    for (const std::string& statement : sql) {
      const std::string error = test::ExecuteSql(cdb.db, statement);
      EXPECT_EQ(error, "") << statement;
      ready_ = ready_ && error.empty();
    }
  }
  ~BusyDatabase() {
    if (release_.joinable()) release_.join();
  }
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<test::rel::HoldingSession> holder_;
  std::thread release_;
  bool ready_ = false;
};

// A committed lock whose unlock meets a busy database: the statement is
// tried again until it gets through, and the mark is cleared.
TEST(CustomerLock, UnlockAfterTheCommitWaitsWhileTheDatabaseIsBusy) {
  ComponentDb cdb = CustomerDb({CustomerRow(1, "C1", "NULL", "NULL"),
                                CustomerRow(2, "C2", "NULL", "NULL")});
  AsUser(cdb, "bob", [&] {
    ASSERT_EQ(db::BeginTrans(0), 0);
    ASSERT_EQ(LockCustomer(Variant(int32_t{1}), 0), 0) << MessageText();
    ASSERT_EQ(SaveCustomer(), 0);
    ASSERT_EQ(db::CommitTrans(0), 0);
    BusyDatabase busy(cdb, std::chrono::milliseconds(1500));
    ASSERT_TRUE(busy.ready());
    ClearMessage();
    EXPECT_TRUE(UnlockCustomer()) << MessageText();
    EXPECT_EQ(MessageText(), "");
  });
  EXPECT_EQ(MarkOf(cdb, 1)["LockUserID"], Variant(""));
  EXPECT_EQ(MarkOf(cdb, 1)["LockDateTime"], Variant(Null));
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
