// Open bills: an amount applied oldest due first with its A/R rows,
// PaidDate and remainder, the rows it must not touch, a failure that
// leaves nothing open, and a second poster that may not overwrite the
// first one's payment. Runs on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "customers/db_bill.h"
#include "database/db_connection.h"
#include "interface/messages.h"
#include "tests/customers/customer_test_support.h"
#include "tests/customers/receivable_rows.h"

namespace lyx {
namespace {

using test::AsUser;
using test::ComponentDb;
using test::CustomerDb;
using test::Money;
using test::OpenResultsets;
using test::ReadRows;

const Variant kPostDate = test::Day("2026-12-21");

std::string Bill(int key, int customer, const char* billed, const char* due, const char* open,
                 const char* paid = "NULL") {
  return "INSERT INTO tblBill (BillKey, CustomerKey, BillDate, DueDate, BillAmount, ARAmount, "
         "PaidDate) VALUES (" +
         std::to_string(key) + ", " + std::to_string(customer) + ", '" + billed + "', '" + due +
         "', '" + open + "', '" + open + "', " + paid + ")";
}

const std::vector<std::string> kBills = {
    // 1: the bill due first (12) is paid, 30 stays on 11; 13 and 14 hold
    // nothing open and are never touched.
    Bill(11, 1, "2026-11-01", "2026-12-15", "80"),
    Bill(12, 1, "2026-10-01", "2026-11-15", "100"),
    Bill(13, 1, "2026-10-01", "2026-10-15", "0", "'2026-10-20'"),
    Bill(14, 1, "2026-09-01", "2026-09-15", "-5"),
    Bill(21, 2, "2026-10-01", "2026-11-15", "100"),
    Bill(22, 2, "2026-11-01", "2026-12-15", "80"),
    Bill(31, 3, "2026-10-01", "2026-11-15", "99.9999"),
    Bill(32, 3, "2026-11-01", "2026-12-15", "80.0001"),
    // 4: DueDate first, then BillDate, then BillKey.
    Bill(41, 4, "2026-11-02", "2026-12-15", "10"),
    Bill(42, 4, "2026-11-01", "2026-12-15", "10"),
    Bill(43, 4, "2026-11-01", "2026-12-15", "10"),
    Bill(44, 4, "2026-11-20", "2026-12-01", "10"),
    Bill(51, 5, "2026-11-01", "2026-12-15", "10"),
    Bill(61, 6, "2026-10-01", "2026-10-15", "0", "'2026-10-20'"),
};

// "BillKey|PostDate|Amount|ExportBatch" of the customer's A/R rows.
std::vector<std::string> ReceivablesOf(const ComponentDb& cdb, int customer) {
  return ReadRows(cdb,
                  "SELECT * FROM tblAR WHERE BillKey IN (SELECT BillKey FROM tblBill WHERE "
                  "CustomerKey = " +
                      std::to_string(customer) + ") ORDER BY ARKey",
                  {{"BillKey", lyxdtKeyRef},
                   {"PostDate", lyxdtDate},
                   {"Amount", lyxdtCurrency},
                   {"ExportBatch", lyxdtLong}});
}

// "BillKey|ARAmount|PaidDate" of the customer's bills.
std::vector<std::string> BillsOf(const ComponentDb& cdb, int customer) {
  return ReadRows(
      cdb,
      "SELECT * FROM tblBill WHERE CustomerKey = " + std::to_string(customer) + " ORDER BY BillKey",
      {{"BillKey", lyxdtKey}, {"ARAmount", lyxdtCurrency}, {"PaidDate", lyxdtDate}});
}

struct Case {
  int customer;
  const char* amount;
  const char* left;
  std::vector<std::string> receivables;
  std::vector<std::string> bills;
};

TEST(OpenBills, AmountsAreAppliedOldestDueFirst) {
  const Case cases[] = {
      {1,
       "150",
       "0",
       {"12|2026-12-21|100|NULL", "11|2026-12-21|50|NULL"},
       {"11|30|NULL", "12|0|2026-12-21", "13|0|2026-10-20", "14|-5|NULL"}},
      // Exactly the first bill: paid, and the next one is not reached.
      {2, "100", "0", {"21|2026-12-21|100|NULL"}, {"21|0|2026-12-21", "22|80|NULL"}},
      // More than all bills: both paid, the rest handed back exactly.
      {3,
       "250",
       "70",
       {"31|2026-12-21|99.9999|NULL", "32|2026-12-21|80.0001|NULL"},
       {"31|0|2026-12-21", "32|0|2026-12-21"}},
      {4,
       "25",
       "0",
       {"44|2026-12-21|10|NULL", "42|2026-12-21|10|NULL", "43|2026-12-21|5|NULL"},
       {"41|10|NULL", "42|0|2026-12-21", "43|5|NULL", "44|0|2026-12-21"}},
      {5, "0", "0", {}, {"51|10|NULL"}},
      {5, "-5", "-5", {}, {"51|10|NULL"}},
      {6, "40", "40", {}, {"61|0|2026-10-20"}},
  };
  ComponentDb cdb = CustomerDb(kBills);
  AsUser(cdb, "bob", [&] {
    ASSERT_TRUE(BuildBillQueries()) << MessageText();
    const int open_before = OpenResultsets();
    for (const Case& c : cases) {
      SCOPED_TRACE("customer " + std::to_string(c.customer) + ", amount " + c.amount);
      Currency amount = *Currency::Parse(c.amount);
      ASSERT_EQ(db::BeginTrans(0), 0);
      EXPECT_TRUE(ApplyToOpenBills(Variant(int32_t(c.customer)), kPostDate, amount))
          << MessageText();
      ASSERT_EQ(db::CommitTrans(0), 0);
      EXPECT_EQ(Variant(amount), Money(c.left));
      EXPECT_EQ(OpenResultsets(), open_before);
      EXPECT_EQ(MessageText(), "");
      EXPECT_EQ(ReceivablesOf(cdb, c.customer), c.receivables);
      EXPECT_EQ(BillsOf(cdb, c.customer), c.bills);
    }
  });
  test::DropComponentDb(cdb);
}

TEST(OpenBills, RolledBackPostingLeavesBillsAndReceivablesAsTheyWere) {
  ComponentDb cdb = CustomerDb(kBills);
  AsUser(cdb, "bob", [&] {
    ASSERT_TRUE(BuildBillQueries()) << MessageText();
    Currency amount = Currency::FromUnits(150);
    ASSERT_EQ(db::BeginTrans(0), 0);
    EXPECT_TRUE(ApplyToOpenBills(Variant(int32_t{1}), kPostDate, amount)) << MessageText();
    ASSERT_EQ(db::RollbackTrans(0), 0);
  });
  EXPECT_EQ(ReceivablesOf(cdb, 1), std::vector<std::string>{});
  EXPECT_EQ(BillsOf(cdb, 1), (std::vector<std::string>{"11|80|NULL", "12|100|NULL",
                                                       "13|0|2026-10-20", "14|-5|NULL"}));
  test::DropComponentDb(cdb);
}

TEST(OpenBills, FailuresAreReportedAndCloseTheirResultsets) {
  ComponentDb cdb = CustomerDb(kBills);
  AsUser(cdb, "bob", [&] {
    ASSERT_TRUE(BuildBillQueries()) << MessageText();
    const int open_before = OpenResultsets();
    struct Failure {
      const char* table;
      const char* message;
    };
    for (const Failure& f : {Failure{"tblAR", "Unable to execute query for adding A/R records"},
                             Failure{"tblBill", "Unable to query for open bills"}}) {
      ASSERT_EQ(
          test::RunOnOwnConnection(std::string("ALTER TABLE ") + f.table + " RENAME TO tblGone"),
          0);
      Currency amount = Currency::FromUnits(150);
      EXPECT_FALSE(ApplyToOpenBills(Variant(int32_t{1}), kPostDate, amount));
      EXPECT_EQ(MessageText(), std::string(f.message) + ".\r\n[" +
                                   std::to_string(LastErrorNumber()) + ": " + LastErrorText() +
                                   "]");
      EXPECT_EQ(Variant(amount), Money("150"));
      EXPECT_EQ(OpenResultsets(), open_before);
      ASSERT_EQ(test::RunOnOwnConnection(std::string("ALTER TABLE tblGone RENAME TO ") + f.table),
                0);
      ClearMessage();
    }
  });
  EXPECT_EQ(BillsOf(cdb, 1), (std::vector<std::string>{"11|80|NULL", "12|100|NULL",
                                                       "13|0|2026-10-20", "14|-5|NULL"}));
  test::DropComponentDb(cdb);
}

// A second poster read the bills before the first one committed its
// payment: its own payment fails and is rolled back, so that the bills
// and A/R rows show the first payment once and nothing of the second.
TEST(OpenBills, BillPaidMeanwhileByAnotherPosterFailsTheSecondPayment) {
  ComponentDb cdb = CustomerDb(kBills);
  std::promise<void> paid, tried;
  std::thread first([&] {
    AsUser(cdb, "alice", [&] {
      ASSERT_TRUE(BuildBillQueries()) << MessageText();
      Currency amount = Currency::FromUnits(40);
      EXPECT_EQ(db::BeginTrans(0), 0);
      EXPECT_TRUE(ApplyToOpenBills(Variant(int32_t{1}), kPostDate, amount)) << MessageText();
      paid.set_value();
      tried.get_future().wait_for(std::chrono::milliseconds(1000));
      EXPECT_EQ(db::CommitTrans(0), 0);
    });
  });
  std::thread second([&] {
    AsUser(cdb, "bob", [&] {
      ASSERT_TRUE(BuildBillQueries()) << MessageText();
      ASSERT_EQ(paid.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
      Currency amount = Currency::FromUnits(150);
      ASSERT_EQ(db::BeginTrans(0), 0);
      EXPECT_FALSE(ApplyToOpenBills(Variant(int32_t{1}), kPostDate, amount));
      tried.set_value();
      // A server waits for the first poster and finds the bill changed;
      // SQLite refuses the second writer at its first row.
      const std::string expected =
          test::IsServer() ? "Unable to update bill." : "Unable to update A/R record.";
      EXPECT_EQ(MessageText().substr(0, expected.size()), expected) << MessageText();
      EXPECT_EQ(db::RollbackTrans(0), 0);
    });
  });
  first.join();
  second.join();
  EXPECT_EQ(ReceivablesOf(cdb, 1), std::vector<std::string>{"12|2026-12-21|40|NULL"});
  EXPECT_EQ(BillsOf(cdb, 1), (std::vector<std::string>{"11|80|NULL", "12|60|NULL",
                                                       "13|0|2026-10-20", "14|-5|NULL"}));
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
