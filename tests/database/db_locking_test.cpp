// Two users at once: two threads, each with a layer and a connection of
// its own, on the backend of the run. An exclusive edit holds a real row
// lock; the second edit is refused with "Record locked" and, given a time
// limit, retries once a second until the lock is gone or the limit passed.
// On SQLite the lock is the database's one write lock: the second edit
// waits for it up to the time limit of its query, and is then refused with
// "Database locked".
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "database/db_connection.h"
#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_session.h"
#include "database/db_state.h"
#include "interface/records.h"
#include "tests/database/db_test_util.h"

namespace lyx::db {
namespace {

using Clock = std::chrono::steady_clock;
using test::OpenLayer;
using test::Sql;
using test::SuiteDatabase;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The customer-like row both users fight over.
int16_t OpenRow(const std::string& table, QueryRecord& q, int32_t time_limit = 0) {
  if (BuildQuery(0, q, "SELECT * FROM " + table + " WHERE RowKey = 1") != 0) return -1;
  return Query(lyxrtExclusiveKeyset, q, time_limit);
}

// The refusal of a row another user holds: on SQLite after the time limit
// of the query, the whole database being held.
int16_t HeldRowCode() { return test::IsServer() ? code::kRecordLocked : code::kDatabaseLocked; }

void MakeTable(const std::string& table) {
  Sql("CREATE TABLE " + table + " (RowKey INTEGER PRIMARY KEY, Name VARCHAR(20), N INTEGER)");
  Sql("INSERT INTO " + table + " VALUES (1, 'start', 0)");
  Sql("CREATE TABLE " + table + "_log (LogKey " + test::KeyColumnType() + ", Text VARCHAR(20))");
}

TEST(Locking, ExclusiveEditInATransactionHoldsTheRowUntilCommit) {
  MakeTable("lk_tx");
  std::promise<void> locked, tried;
  std::thread holder([&] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    ASSERT_EQ(BeginTrans(0), 0);
    const int16_t h = OpenRow("lk_tx", q);
    ASSERT_EQ(Edit(h, -1), 0);
    ASSERT_EQ(SetField(h, "Name", lyxdtString, "holder"), 0);
    locked.set_value();
    tried.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(Update(h), 0);
    EXPECT_EQ(CommitTrans(0), 0);
  });
  std::thread waiter([&] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    locked.get_future().wait();
    QueryRecord q, log;
    ASSERT_EQ(BeginTrans(0), 0);
    const int16_t h = OpenRow("lk_tx", q, 1);
    ASSERT_GT(h, 0);
    auto t0 = Clock::now();
    EXPECT_EQ(Edit(h, -1), HeldRowCode());  // one attempt, no retry
    EXPECT_LT(SecondsSince(t0), test::IsServer() ? 1.0 : 2.0);
    if (!test::IsServer()) EXPECT_GE(SecondsSince(t0), 1.0) << "waits out its query's limit";
    // A write of the transaction survives the failed attempts that follow
    // (on a server: SQLite has one writer, and the holder is it).
    if (test::IsServer()) {
      ASSERT_EQ(BuildQuery(0, log, "INSERT INTO lk_tx_log (Text) VALUES ('before')"), 0);
      EXPECT_EQ(Execute(log), 0);
    }
    t0 = Clock::now();
    EXPECT_EQ(Edit(h, 2), HeldRowCode());  // paced retries up to the limit
    EXPECT_GE(SecondsSince(t0), 2.0);
    EXPECT_LT(SecondsSince(t0), 6.0);
    // The failed attempts left the transaction usable.
    EXPECT_FALSE(SessionOf(1).transaction_failed);
    tried.set_value();
    EXPECT_EQ(Edit(h, 10), 0);  // succeeds once the holder commits
    Variant name;
    GetField(h, "Name", lyxdtString, name);
    EXPECT_EQ(name, Variant("holder"));  // the edit starts from the committed row
    SetField(h, "N", lyxdtLong, 2);
    EXPECT_EQ(Update(h), 0);
    ASSERT_EQ(BuildQuery(0, log, "INSERT INTO lk_tx_log (Text) VALUES ('waiter')"), 0);
    EXPECT_EQ(Execute(log), 0);
    EXPECT_EQ(CommitTrans(0), 0);
  });
  holder.join();
  waiter.join();
  test::OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q, c;
    const int16_t h = OpenRow("lk_tx", q);
    Variant name, n;
    GetField(h, "Name", lyxdtString, name);
    GetField(h, "N", lyxdtLong, n);
    EXPECT_EQ(name, Variant("holder"));
    EXPECT_EQ(n, Variant(int32_t{2}));
    ASSERT_EQ(BuildQuery(0, c, "SELECT COUNT(*) AS N FROM lk_tx_log"), 0);
    const int16_t r = Query(lyxrtStatic, c);
    GetField(r, "N", lyxdtLong, n);
    EXPECT_EQ(n, Variant(int32_t{test::IsServer() ? 2 : 1}));
  });
}

// A row the transaction locked and then gave back by going back to a
// savepoint of its own is locked again as a row it never held: another
// user who took it meanwhile refuses the lock, and the transaction goes on.
TEST(Locking, ARowGivenBackByASavepointIsLockedAgainAsANewOne) {
  if (!test::IsPostgres()) GTEST_SKIP() << "needs a server whose savepoints give row locks back";
  MakeTable("lk_sp");
  std::promise<void> released, taken, done;
  std::thread owner([&] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q, again, sql;
    ASSERT_EQ(BeginTrans(0), 0);
    auto run = [&](const std::string& text) {
      ASSERT_EQ(BuildQuery(0, sql, text), 0);
      EXPECT_EQ(Execute(sql), 0) << text;
    };
    run("INSERT INTO lk_sp_log (Text) VALUES ('kept')");
    run("SAVEPOINT mine");
    const int16_t h = OpenRow("lk_sp", q);
    ASSERT_EQ(Edit(h, -1), 0);
    ASSERT_EQ(SetField(h, "Name", lyxdtString, "undone"), 0);
    ASSERT_EQ(Update(h), 0);
    run("ROLLBACK TO SAVEPOINT mine");
    released.set_value();
    taken.get_future().wait();
    const int16_t g = OpenRow("lk_sp", again);
    EXPECT_EQ(Edit(g, -1), code::kRecordLocked);
    EXPECT_FALSE(SessionOf(1).transaction_failed);
    EXPECT_EQ(CommitTrans(0), 0);
    done.set_value();
  });
  std::thread other([&] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    released.get_future().wait();
    QueryRecord q;
    ASSERT_EQ(BeginTrans(0), 0);
    EXPECT_EQ(Edit(OpenRow("lk_sp", q), -1), 0);
    taken.set_value();
    done.get_future().wait();
    EXPECT_EQ(RollbackTrans(0), 0);
  });
  owner.join();
  other.join();
  test::OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q, c;
    Variant name, n;
    GetField(OpenRow("lk_sp", q), "Name", lyxdtString, name);
    EXPECT_EQ(name, Variant("start"));
    ASSERT_EQ(BuildQuery(0, c, "SELECT COUNT(*) AS N FROM lk_sp_log"), 0);
    GetField(Query(lyxrtStatic, c), "N", lyxdtLong, n);
    EXPECT_EQ(n, Variant(int32_t{1}));
  });
}

TEST(Locking, ExclusiveEditOutsideATransactionLocksUntilUpdateOrCancel) {
  MakeTable("lk_own");
  std::promise<void> locked, refused, updated;
  std::thread holder([&] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    const int16_t h = OpenRow("lk_own", q);
    ASSERT_EQ(Edit(h, -1), 0);
    SetField(h, "Name", lyxdtString, "first");
    locked.set_value();
    refused.get_future().wait();
    EXPECT_EQ(Update(h), 0);  // commits the edit's own transaction
    EXPECT_FALSE(SessionOf(1).edit_transaction);
    updated.set_value();
  });
  std::thread other([&] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    locked.get_future().wait();
    QueryRecord q;
    const int16_t h = OpenRow("lk_own", q, 1);
    EXPECT_EQ(Edit(h, -1), HeldRowCode());
    refused.set_value();
    updated.get_future().wait();
    ASSERT_EQ(Edit(h, -1), 0);
    Variant name;
    GetField(h, "Name", lyxdtString, name);
    EXPECT_EQ(name, Variant("first"));
    EXPECT_EQ(CancelUpdate(h), 0);  // releases the lock again
    EXPECT_FALSE(SessionOf(1).edit_transaction);
  });
  holder.join();
  other.join();
}

}  // namespace
}  // namespace lyx::db
