// The customer balance: load, save and cancel with their state messages,
// Null amounts, a missing row, and a second poster that waits for the row
// the first one holds. Runs on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "customers/db_customer_balance.h"
#include "database/db_connection.h"
#include "interface/messages.h"
#include "tests/customers/customer_test_support.h"

namespace lyx {
namespace {

using test::AsUser;
using test::ComponentDb;
using test::CustomerDb;
using test::OpenResultsets;

// The parse result is dereferenced unchecked, so the text must be a valid amount.
Variant Money(const char* text) { return Variant(*Currency::Parse(text)); }

// Column names in the same order as kFields, so one expected list fits both the loaded struct and
// the stored row. Tests also index by position: 1 is CurrentDebit.
const char* const kNames[] = {"PreviousBalance", "CurrentDebit",     "CurrentCredit",
                              "CollectionDebit", "CollectionCredit", "OpenBillAmount",
                              "OpenPaymentAmount"};

Variant CustomerBalance::*const kFields[] = {
    &CustomerBalance::PreviousBalance,  &CustomerBalance::CurrentDebit,
    &CustomerBalance::CurrentCredit,    &CustomerBalance::CollectionDebit,
    &CustomerBalance::CollectionCredit, &CustomerBalance::OpenBillAmount,
    &CustomerBalance::OpenPaymentAmount};

std::vector<Variant> AmountsOf(const CustomerBalance& b) {
  std::vector<Variant> out;
  for (auto f : kFields) out.push_back(b.*f);
  return out;
}

// The seven amounts as stored (Null stays Null).
std::vector<Variant> StoredAmounts(const ComponentDb& cdb, int key) {
  // ReadRow uses a connection of its own, so changes the calling thread has not committed do not
  // show up here. A missing row still gives seven elements, because row[n] creates a default
  // Variant for each absent name.
  test::Columns columns;
  for (const char* n : kNames) columns.push_back({n, lyxdtCurrency});
  auto row = test::ReadRow(
      cdb, "SELECT * FROM tblCustomerBalance WHERE CustomerKey = " + std::to_string(key), columns);
  std::vector<Variant> out;
  for (const char* n : kNames) out.push_back(row[n]);
  return out;
}

std::vector<Variant> Amounts(std::initializer_list<const char*> texts) {
  std::vector<Variant> out;
  for (const char* t : texts) out.push_back(Money(t));
  return out;
}

// Row 1 has a different value in each amount column, so two swapped columns would be noticed. Row
// 2 sets only the key.
const char* kRows[] = {
    "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, CurrentCredit, "
    "CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
    "VALUES (1, '12.5', '3', '-1.25', '0', '0.0001', '100', '-7')",
    "INSERT INTO tblCustomerBalance (CustomerKey) VALUES (2)",
};

TEST(CustomerBalance, LoadSaveAndCancelWithTheirStateMessages) {
  ComponentDb cdb = CustomerDb({kRows[0], kRows[1]});
  AsUser(cdb, "bob", [&] {
    CustomerBalance b;
    // Later checks compare with this count rather than with zero, so slots already open on this
    // thread do not matter.
    const int open_before = OpenResultsets();
    // Nothing loaded: saving is refused, cancelling does nothing.
    EXPECT_FALSE(SaveCustomerBalance(b));
    EXPECT_EQ(MessageText(), "Customer balance is not loaded.");
    ClearMessage();
    CancelCustomerBalance();
    EXPECT_EQ(MessageText(), "");

    // No row: refused, nothing left open.
    EXPECT_FALSE(LoadCustomerBalance(Variant(int32_t{3}), b));
    EXPECT_EQ(MessageText(), "Customer balance record is missing.");
    EXPECT_EQ(OpenResultsets(), open_before);
    ClearMessage();

    // Loaded inside the posting transaction; a second load is refused and
    // the first stays loaded.
    ASSERT_EQ(db::BeginTrans(0), 0);
    ASSERT_TRUE(LoadCustomerBalance(Variant(int32_t{1}), b)) << MessageText();
    EXPECT_EQ(AmountsOf(b), Amounts({"12.5", "3", "-1.25", "0", "0.0001", "100", "-7"}));
    CustomerBalance other;
    // Key 2 has a row and the struct is a fresh one, so the refusal can only come from the load
    // still open, which is tracked outside the struct.
    EXPECT_FALSE(LoadCustomerBalance(Variant(int32_t{2}), other));
    EXPECT_EQ(MessageText(), "Customer balance is already loaded.");
    ClearMessage();
    // Only two of the seven amounts change; the other five must come back from the save as they
    // were loaded.
    b.CurrentDebit = Money("45.6789");
    b.OpenBillAmount = Money("-0.5");
    EXPECT_TRUE(SaveCustomerBalance(b)) << MessageText();
    // The save itself ends the loaded state, before the commit: the resultset is closed, and the
    // next load succeeds without a cancel in between.
    EXPECT_EQ(OpenResultsets(), open_before);
    EXPECT_EQ(db::CommitTrans(0), 0);
    EXPECT_EQ(StoredAmounts(cdb, 1),
              Amounts({"12.5", "45.6789", "-1.25", "0", "0.0001", "-0.5", "-7"}));

    // Null amounts arrive as 0 and go back as 0.
    ASSERT_TRUE(LoadCustomerBalance(Variant(int32_t{2}), b)) << MessageText();
    EXPECT_EQ(AmountsOf(b), Amounts({"0", "0", "0", "0", "0", "0", "0"}));
    // No transaction is open here, yet the separate connection below sees the zeros, so the save
    // takes effect by itself.
    EXPECT_TRUE(SaveCustomerBalance(b)) << MessageText();
    EXPECT_EQ(StoredAmounts(cdb, 2), Amounts({"0", "0", "0", "0", "0", "0", "0"}));

    // Cancelled: nothing written, and the balance can be loaded again.
    ASSERT_TRUE(LoadCustomerBalance(Variant(int32_t{1}), b));
    b.PreviousBalance = Money("999");
    CancelCustomerBalance();
    EXPECT_EQ(OpenResultsets(), open_before);
    // This load would be refused as already loaded if the cancel had not reset the state. Reading
    // 12.5 instead of 999 shows that the edit stayed in the struct.
    ASSERT_TRUE(LoadCustomerBalance(Variant(int32_t{1}), b)) << MessageText();
    EXPECT_EQ(b.PreviousBalance, Money("12.5"));
    CancelCustomerBalance();
    EXPECT_EQ(MessageText(), "");
  });
  test::DropComponentDb(cdb);
}

TEST(CustomerBalance, QueryFailureIsReportedAndLeavesNothingLoaded) {
  ComponentDb cdb = CustomerDb({kRows[0]});
  AsUser(cdb, "bob", [&] {
    ASSERT_EQ(test::RunOnOwnConnection("ALTER TABLE tblCustomerBalance RENAME TO tblGone"), 0);
    CustomerBalance b;
    EXPECT_FALSE(LoadCustomerBalance(Variant(int32_t{1}), b));
    // The expected text is built after the failed load, since the error number and text come from
    // the database in use.
    EXPECT_EQ(MessageText(), "Unable to query for customer balance record.\r\n[" +
                                 std::to_string(LastErrorNumber()) + ": " + LastErrorText() +
                                 "]");
    ASSERT_EQ(test::RunOnOwnConnection("ALTER TABLE tblGone RENAME TO tblCustomerBalance"), 0);
    ClearMessage();
    // Succeeds only if the failed load left nothing marked as loaded.
    EXPECT_TRUE(LoadCustomerBalance(Variant(int32_t{1}), b)) << MessageText();
    CancelCustomerBalance();
  });
  test::DropComponentDb(cdb);
}

TEST(CustomerBalance, SecondPosterWaitsForTheHeldRow) {
  ComponentDb cdb = CustomerDb({kRows[0]});
  // held says that the first poster's load has returned, asked that the second is about to load.
  // Order: first loads, second begins its transaction and asks, first saves 50 and commits,
  // second's load returns.
  std::promise<void> held, asked;
  std::atomic<bool> second_done{false};
  std::thread first([&] {
    AsUser(cdb, "alice", [&] {
      CustomerBalance b;
      EXPECT_EQ(db::BeginTrans(0), 0);
      const bool loaded = LoadCustomerBalance(Variant(int32_t{1}), b);
      // Signalled before the result is checked, so a failed load does not leave the second poster
      // waiting out its 60 seconds.
      held.set_value();
      ASSERT_TRUE(loaded) << MessageText();
      ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
      // Let the second poster meet the held row before it is released.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      // The flag is set right after the second load returns, so true here means that it got
      // through while the row was held.
      EXPECT_FALSE(second_done.load()) << "the second poster did not wait";
      b.CurrentDebit = Money("50");
      EXPECT_TRUE(SaveCustomerBalance(b)) << MessageText();
      EXPECT_EQ(db::CommitTrans(0), 0);
    });
  });
  std::thread second([&] {
    AsUser(cdb, "bob", [&] {
      ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
      CustomerBalance b;
      ASSERT_EQ(db::BeginTrans(0), 0);
      // Must come before the load: that call blocks until the first poster commits, and the first
      // does not go on until it is asked.
      asked.set_value();
      EXPECT_TRUE(LoadCustomerBalance(Variant(int32_t{1}), b)) << MessageText();
      second_done = true;
      // It works on the amounts the first poster committed.
      EXPECT_EQ(b.CurrentDebit, Money("50"));
      // Starting from the stored 3, the debit goes to 50 and then 75; a load that had read before
      // waiting would have shown 3 above.
      b.CurrentDebit = Money("75");
      EXPECT_TRUE(SaveCustomerBalance(b)) << MessageText();
      EXPECT_EQ(db::CommitTrans(0), 0);
    });
  });
  first.join();
  second.join();
  // Both threads are joined, so both commits are done, and the second poster's 75 must be the last
  // value written.
  EXPECT_EQ(StoredAmounts(cdb, 1)[1], Money("75"));
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
