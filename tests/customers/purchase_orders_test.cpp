// Purchase orders: the lists available for a charge and for a credit, the
// load and the save of one order with its balance check, the drawing of
// charges and credits from a named order and from the orders that cover
// all services, and an order drawn from by another poster meanwhile.
// Runs on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "customers/db_purchase_order.h"
#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "interface/messages.h"
#include "tests/customers/customer_test_support.h"
#include "tests/customers/receivable_rows.h"

namespace lyx {
namespace {

using test::AsUser;
using test::ComponentDb;
using test::CustomerDb;
using test::Day;
using test::Money;
using test::OpenResultsets;
using test::ReadRows;

// key, customer, number, PODate, ExpirationDate, OriginalBalance,
// RemainingBalance and CoversAllServicesFlag as SQL literals.
std::string Order(int key, int customer, const std::string& number, const std::string& dated,
                  const std::string& expires, const std::string& original,
                  const std::string& remaining, const std::string& covers = "1") {
  // The arguments are spliced in as they stand, so a caller puts its own quotes around dates and
  // amounts and can pass NULL unquoted. Only the number is quoted here. The flag for a separate
  // bill is fixed at NULL, and the late code 'N' and user 'setup' are what the expected texts
  // below end with.
  return "INSERT INTO tblPurchaseOrder (PurchaseOrderKey, PurchaseOrderNumber, CustomerKey, "
         "PODate, ExpirationDate, OriginalBalance, RemainingBalance, CoversAllServicesFlag, "
         "ShowOnSeparateBillFlag, LateProcessingCode, CreateUserID, CreateDateTime) VALUES (" +
         std::to_string(key) + ", '" + number + "', " + std::to_string(customer) + ", " + dated +
         ", " + expires + ", " + original + ", " + remaining + ", " + covers +
         ", NULL, 'N', 'setup', '2026-01-05 10:42:00')";
}

// Gives a computed date the quoted form that Order expects for its dated and expires arguments.
std::string Quoted(const Date& d) { return "'" + d.ToIsoDate() + "'"; }

// A budget of 0 means the order has no limit, while 100 with 0 remaining is used up: B can
// therefore still take charges and A cannot. B and C expire on either side of the line, on the day
// asked for and on the day before it.
const std::vector<std::string> kOrders = {
    // Customer 1, as of 2026-12-21.
    Order(1, 1, "A", "'2026-01-05'", "NULL", "'100'", "'0'"),           // credits only
    Order(2, 1, "B", "'2026-02-01'", "'2026-12-21'", "'0'", "'0'"),     // no budget
    Order(3, 1, "C", "'2026-03-01'", "'2026-12-20'", "'100'", "'50'"),  // expired
    Order(4, 1, "D", "'2026-12-22'", "NULL", "'100'", "'40'"),          // dated later
    Order(5, 1, "E", "'2026-02-01'", "NULL", "'200'", "'10.5'", "NULL"),
    Order(6, 1, "F", "'2026-04-01'", "NULL", "NULL", "NULL", "0"),
    Order(7, 2, "G", "'2026-02-01'", "NULL", "'100'", "'100'"),
    // Customer 3 holds only an order dated later.
    Order(8, 3, "H", "'2026-12-30'", "NULL", "'100'", "'100'"),
    // Customer 4, as of today: one order expires today, one expired yesterday.
    Order(9, 4, "I", "'2026-01-01'", Quoted(Date::Today()), "'100'", "'100'"),
    Order(10, 4, "J", "'2026-01-01'", Quoted(Date::Today().AddDays(-1)), "'100'", "'100'"),
};

// The sequence of columns fixes the layout of the joined text and has to stay in step with Text
// below. CreateDateTime is left out because a saved order is stamped with the current time, so the
// tests compare it separately.
const test::Columns kStored = {{"PurchaseOrderKey", lyxdtKey},
                               {"PurchaseOrderNumber", lyxdtString},
                               {"CustomerKey", lyxdtKeyRef},
                               {"PODate", lyxdtDate},
                               {"ExpirationDate", lyxdtDate},
                               {"OriginalBalance", lyxdtCurrency},
                               {"RemainingBalance", lyxdtCurrency},
                               {"CoversAllServicesFlag", lyxdtBoolean},
                               {"ShowOnSeparateBillFlag", lyxdtBoolean},
                               {"LateProcessingCode", lyxdtString},
                               {"CreateUserID", lyxdtString}};

// Reads past the connection under test, so a save shows up here only once it is committed. The
// condition goes into the SQL unchanged, and the sort by key makes results of several rows
// comparable.
std::vector<std::string> StoredOrders(const ComponentDb& cdb, const std::string& where) {
  return ReadRows(
      cdb, "SELECT * FROM tblPurchaseOrder WHERE " + where + " ORDER BY PurchaseOrderKey", kStored);
}

// The same columns of a record, as StoredOrders writes them.
std::string Text(const PurchaseOrder& o) {
  using test::CellText;
  // The two flags are plain bools in the record and are wrapped in a Variant so that they print as
  // True or False, as the stored columns do.
  return CellText(o.PurchaseOrderKey) + "|" + o.PurchaseOrderNumber + "|" +
         CellText(o.CustomerKey) + "|" + CellText(o.PODate) + "|" + CellText(o.ExpirationDate) +
         "|" + CellText(o.OriginalBalance) + "|" + CellText(o.RemainingBalance) + "|" +
         CellText(Variant(o.CoversAllServicesFlag)) + "|" +
         CellText(Variant(o.ShowOnSeparateBillFlag)) + "|" + o.LateProcessingCode + "|" +
         o.CreateUserID;
}

std::vector<int> ListedKeys() {
  std::vector<int> keys;
  // The list counts from 1 and holds one blank element even when nothing was found. The loop
  // therefore runs to the reported count and not to UBound, which would reach the blank element
  // and dereference its missing key.
  const Array<PurchaseOrder>& list = AvailablePurchaseOrders();
  for (int32_t i = 1; i <= AvailablePurchaseOrderCount(); ++i)
    keys.push_back(*list(i).PurchaseOrderKey.ToLong());
  return keys;
}

TEST(PurchaseOrders, AvailableListsForChargesAndCredits) {
  // The keys are expected in list order, so a case checks the sorting as well as the selection. A
  // Null as_of stands for today.
  struct Case {
    int customer;
    bool for_credit;
    Variant as_of;
    bool include_later;
    std::vector<int> keys;
  };
  const Variant day = Day("2026-12-21");
  // Charges come oldest first, with the lower key first on equal dates: B and E share a date and
  // give 2, 5. Credits run the other way round, 6, 5, 2, 1, and take in the used-up order 1. Order
  // 3 expired a day earlier and is in neither list. Including later orders adds 4, at the end for
  // charges and at the front for credits. For customer 4 the order expiring today still counts.
  const Case cases[] = {
      {1, false, day, false, {2, 5}},      {1, false, day, true, {2, 5, 4}},
      {1, true, day, false, {6, 5, 2, 1}}, {1, true, day, true, {4, 6, 5, 2, 1}},
      {3, false, day, false, {}},          {4, false, Null, false, {9}},
  };
  ComponentDb cdb = CustomerDb(kOrders);
  AsUser(cdb, "bob", [&] {
    // Handles may be open already, so leaks are measured against this number and not against zero.
    const int open_before = OpenResultsets();
    for (const Case& c : cases) {
      SCOPED_TRACE("customer " + std::to_string(c.customer) + (c.for_credit ? " credit" : "") +
                   (c.include_later ? " later" : ""));
      // A failing ASSERT returns from the lambda only, so the database is still dropped after
      // AsUser.
      ASSERT_TRUE(LoadAvailablePurchaseOrders(Variant(int32_t(c.customer)), c.for_credit, c.as_of,
                                              c.include_later))
          << MessageText();
      EXPECT_EQ(ListedKeys(), c.keys);
      EXPECT_EQ(AvailablePurchaseOrders().LBound(), 1);
      // An empty result keeps the bounds 1 to 1 around a blank record, so callers have to ask for
      // the count to tell none from one.
      EXPECT_EQ(AvailablePurchaseOrders().UBound(), std::max<long>(c.keys.size(), 1));
      if (c.keys.empty()) EXPECT_TRUE(AvailablePurchaseOrders()(1).PurchaseOrderKey.IsNull());
      EXPECT_EQ(OpenResultsets(), open_before);
    }
    // Null columns: balances 0, covering all services, not on a bill of its own.
    ASSERT_TRUE(LoadAvailablePurchaseOrders(Variant(int32_t{1}), true, day, false));
    // F was stored with an explicit 0 for covering all services and stays False. E was stored with
    // NULL there and comes out True.
    EXPECT_EQ(Text(AvailablePurchaseOrders()(1)), "6|F|1|2026-04-01|NULL|0|0|False|False|N|setup");
    EXPECT_EQ(Text(AvailablePurchaseOrders()(2)),
              "5|E|1|2026-02-01|NULL|200|10.5|True|False|N|setup");
    EXPECT_EQ(AvailablePurchaseOrders()(2).CreateDateTime,
              Variant(*Date::Parse("2026-01-05 10:42:00")));
    EXPECT_EQ(MessageText(), "");
  });
  test::DropComponentDb(cdb);
}

TEST(PurchaseOrders, LoadAndSaveWithTheBalanceCheck) {
  ComponentDb cdb = CustomerDb(kOrders);
  // The rows above carry their keys; new rows are numbered after them.
  if (test::IsPostgres())
    ASSERT_EQ(test::ExecuteSql(cdb.db,
                               "ALTER TABLE tblPurchaseOrder ALTER COLUMN "
                               "PurchaseOrderKey RESTART WITH 100"),
              "");
  AsUser(cdb, "bob", [&] {
    const int open_before = OpenResultsets();
    PurchaseOrder o;
    // No order has key 99. The load answers false and leaves a message, which has to be cleared
    // because messages add up and later checks expect an empty text.
    EXPECT_FALSE(LoadPurchaseOrder(Variant(int32_t{99}), o));
    EXPECT_EQ(MessageText(), "Purchase order record is missing.");
    ClearMessage();

    // A new order takes the working customer, starts with its whole
    // budget and is stamped with the active user.
    WorkingCustomer().CustomerKey = Variant(int32_t{2});
    PurchaseOrder n;
    n.PurchaseOrderNumber = "NEW-1";
    n.CustomerKey = Variant(int32_t{9});
    n.PODate = Day("2026-12-01");
    n.ExpirationDate = Null;
    n.OriginalBalance = Money("300.25");
    n.RemainingBalance = Money("7");
    n.CoversAllServicesFlag = true;
    n.LateProcessingCode = "L";
    // Starts as true so that the check after the save proves the flag is reset.
    bool changed = true;
    // Taken before the save and compared with a second reading afterwards, which brackets the time
    // stamp without fixing its value.
    const Date before = Date::Now();
    // The record has no key yet, so it is inserted. There is no stored balance to compare, and the
    // expected balance of 1 does no harm.
    EXPECT_TRUE(SavePurchaseOrder(n, Money("1"), changed)) << MessageText();
    EXPECT_FALSE(changed);
    const auto stored = StoredOrders(cdb, "PurchaseOrderNumber = 'NEW-1'");
    ASSERT_EQ(stored.size(), 1u);
    // Cuts off the key in front of the first bar, since the database assigns it.
    EXPECT_EQ(stored[0].substr(stored[0].find('|')),
              "|NEW-1|2|2026-12-01|NULL|300.25|300.25|True|False|L|bob");
    const auto stamp = test::ReadRow(cdb,
                                     "SELECT * FROM tblPurchaseOrder WHERE "
                                     "PurchaseOrderNumber = 'NEW-1'",
                                     {{"CreateDateTime", lyxdtDateTime}})["CreateDateTime"];
    ASSERT_TRUE(stamp.IsDate());
    EXPECT_GE(stamp.AsDate(), before);
    EXPECT_LE(stamp.AsDate(), Date::Now());

    // A stored order saved without an expected balance keeps its stored
    // RemainingBalance; with the right one it takes the record's.
    ASSERT_TRUE(LoadPurchaseOrder(Variant(int32_t{5}), o)) << MessageText();
    o.PurchaseOrderNumber = "E2";
    o.RemainingBalance = Money("3");
    o.ShowOnSeparateBillFlag = true;
    // With Null as the expected balance nothing is compared and the record's 3 is ignored: the row
    // keeps 10.5 while the other fields are written. The covering flag, NULL until now, is stored
    // as the True it was loaded as.
    EXPECT_TRUE(SavePurchaseOrder(o, Null, changed)) << MessageText();
    EXPECT_EQ(StoredOrders(cdb, "PurchaseOrderKey = 5"),
              std::vector<std::string>{"5|E2|1|2026-02-01|NULL|200|10.5|True|True|N|setup"});
    // The stored balance is still 10.5, so the comparison holds and the 3 is written.
    EXPECT_TRUE(SavePurchaseOrder(o, Money("10.5"), changed)) << MessageText();
    EXPECT_FALSE(changed);
    EXPECT_EQ(StoredOrders(cdb, "PurchaseOrderKey = 5"),
              std::vector<std::string>{"5|E2|1|2026-02-01|NULL|200|3|True|True|N|setup"});

    // Drawn from by someone else since it was loaded: not written, no message.
    ASSERT_TRUE(LoadPurchaseOrder(Variant(int32_t{7}), o));
    // Plays the other user: the row changes behind the record, which still holds the 100 it was
    // loaded with.
    ASSERT_EQ(test::ExecuteSql(cdb.db,
                               "UPDATE tblPurchaseOrder SET RemainingBalance = '40' "
                               "WHERE PurchaseOrderKey = 7"),
              "");
    o.RemainingBalance = Money("20");
    // The expected 100 meets a stored 40. A false result with changed set and no message tells the
    // caller to load again, whereas a real failure leaves changed false and a message.
    EXPECT_FALSE(SavePurchaseOrder(o, Money("100"), changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(MessageText(), "");
    // The row holds the other user's 40 and not the record's 20. Its NULL flag for a separate bill
    // reads as False.
    EXPECT_EQ(StoredOrders(cdb, "PurchaseOrderKey = 7"),
              std::vector<std::string>{"7|G|2|2026-02-01|NULL|100|40|True|False|N|setup"});

    // Deleted since it was loaded.
    o.PurchaseOrderKey = Variant(int32_t{99});
    // The flag is still true from the refused save, so this also shows that a missing record
    // resets it.
    EXPECT_FALSE(SavePurchaseOrder(o, Money("100"), changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(MessageText(), "Purchase order record is missing.");
    EXPECT_EQ(OpenResultsets(), open_before);
  });
  test::DropComponentDb(cdb);
}

// One order's budget and balance, the amount applied to it and the balance expected afterwards. A
// positive amount is a charge that lowers the balance, a negative one a credit that raises it.
struct Apply {
  const char* original;
  const char* remaining;
  const char* amount;
  const char* result;
};

TEST(PurchaseOrders, NamedOrderTakesChargesAndCreditsWithinItsBudget) {
  // The balance stays between 0 and the budget: 50 less 80 stops at 0, and 50 plus 70 stops at 100
  // instead of 120. Fractions are kept to four places, so 50 plus 20.0001 gives 70.0001. With a
  // budget of 0 there is nothing to count down, and the balance stays as it was, even the odd 5.
  const Apply table[] = {
      {"100", "50", "30", "20"},    {"100", "50", "80", "0"},
      {"100", "50", "-70", "100"},  {"100", "50", "-20.0001", "70.0001"},
      {"100", "100", "-10", "100"}, {"0", "0", "30", "0"},
      {"0", "5", "-30", "5"},       {"100", "50", "0", "50"},
  };
  ComponentDb cdb = CustomerDb(kOrders);
  AsUser(cdb, "bob", [&] {
    for (const Apply& c : table) {
      SCOPED_TRACE(std::string(c.original) + "/" + c.remaining + " amount " + c.amount);
      // Puts order 7 back to the start values of the case, so no case depends on the one before
      // it.
      ASSERT_EQ(test::ExecuteSql(cdb.db, std::string("UPDATE tblPurchaseOrder SET "
                                                     "OriginalBalance = '") +
                                             c.original + "', RemainingBalance = '" + c.remaining +
                                             "' WHERE PurchaseOrderKey = 7"),
                "");
      // The result is 0 also when the amount does not fit: the 30 that 80 exceeds 50 by is dropped
      // without a message.
      EXPECT_EQ(ApplyToPurchaseOrders(Variant(int32_t{2}), Variant(int32_t{7}),
                                      *Currency::Parse(c.amount), Day("2026-12-21")),
                0)
          << MessageText();
      EXPECT_EQ(test::ReadRow(cdb, "SELECT * FROM tblPurchaseOrder WHERE PurchaseOrderKey = 7",
                              {{"RemainingBalance", lyxdtCurrency}})["RemainingBalance"],
                Money(c.result));
    }
    EXPECT_EQ(MessageText(), "");
    // A named order that does not exist is an error. The amount is not passed on to the customer's
    // other orders.
    EXPECT_EQ(ApplyToPurchaseOrders(Variant(int32_t{2}), Variant(int32_t{99}),
                                    Currency::FromUnits(5), Day("2026-12-21")),
              -1);
    EXPECT_EQ(MessageText(), "Purchase order record is missing.");
  });
  test::DropComponentDb(cdb);
}

TEST(PurchaseOrders, UnnamedAmountsAreSpreadOverTheCoveringOrders) {
  // Customer 5: two covering orders with a non-covering one between them;
  // customer 6: an order without budget covers whatever the first leaves.
  const std::vector<std::string> rows = {
      Order(51, 5, "X", "'2026-01-01'", "NULL", "'100'", "'100'"),
      Order(52, 5, "Y", "'2026-02-01'", "NULL", "'100'", "'50'", "0"),
      Order(53, 5, "Z", "'2026-03-01'", "NULL", "'200'", "'50'"),
      Order(54, 5, "W", "'2026-12-30'", "NULL", "'100'", "'10'"),  // dated later
      Order(61, 6, "X", "'2026-01-01'", "NULL", "'100'", "'100'"),
      Order(62, 6, "V", "'2026-01-15'", "NULL", "'0'", "'0'"),
      Order(63, 6, "Z", "'2026-03-01'", "NULL", "'200'", "'50'"),
  };
  struct Case {
    // The keys are built from this number, 51 to 53 for customer 5 and 61 to 63 for customer 6, so
    // new rows have to follow that pattern.
    int customer;
    std::vector<const char*> start;  // remaining balances of the first three orders
    const char* amount;
    // The balances of all the customer's orders by key. Customer 5 has a fourth order, W, which is
    // never reset because its 10 must not move.
    std::vector<std::string> remaining;
  };
  // A charge of 120 empties X and takes the other 20 from Z, leaving 30; Y does not cover all
  // services and is passed over. Of 500 only 150 finds room and the rest is dropped. Credits start
  // at the newest order: of 80, Z takes 50 up to its 200 and X gets 30. For customer 6 the order V
  // has no budget and absorbs the 20 left after X, so Z keeps its 50.
  const Case cases[] = {
      {5, {"100", "50", "50"}, "120", {"0", "50", "30", "10"}},
      {5, {"100", "50", "50"}, "500", {"0", "50", "0", "10"}},
      {5, {"100", "50", "50"}, "99.9999", {"0.0001", "50", "50", "10"}},
      {5, {"0", "50", "150"}, "-80", {"30", "50", "200", "10"}},
      {5, {"90", "50", "200"}, "-500", {"100", "50", "200", "10"}},
      {6, {"100", "0", "50"}, "120", {"0", "0", "50"}},
  };
  ComponentDb cdb = CustomerDb(rows);
  AsUser(cdb, "bob", [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE("customer " + std::to_string(c.customer) + " amount " + c.amount);
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(test::ExecuteSql(cdb.db, std::string("UPDATE tblPurchaseOrder SET "
                                                       "RemainingBalance = '") +
                                               c.start[i] + "' WHERE PurchaseOrderKey = " +
                                               std::to_string(c.customer * 10 + i + 1)),
                  "");
      EXPECT_EQ(ApplyToPurchaseOrders(Variant(int32_t(c.customer)), Null,
                                      *Currency::Parse(c.amount), Day("2026-12-21")),
                0)
          << MessageText();
      EXPECT_EQ(ReadRows(cdb,
                         "SELECT * FROM tblPurchaseOrder WHERE CustomerKey = " +
                             std::to_string(c.customer) + " ORDER BY PurchaseOrderKey",
                         {{"RemainingBalance", lyxdtCurrency}}),
                c.remaining);
    }
    EXPECT_EQ(MessageText(), "");
  });
  test::DropComponentDb(cdb);
}

TEST(PurchaseOrders, DatabaseFailuresCarryTheirDetailAndAnswerMinusOne) {
  ComponentDb cdb = CustomerDb(kOrders);
  AsUser(cdb, "bob", [&] {
    const int open_before = OpenResultsets();
    // Hiding the table under another name makes the queries fail in the database itself while the
    // user's connection stays open.
    ASSERT_EQ(test::RunOnOwnConnection("ALTER TABLE tblPurchaseOrder RENAME TO tblGone"), 0);
    // A lambda and not a fixed string, because the number and text of the last error are known
    // only after the call that failed.
    const auto detail = [] {
      return ".\r\n[" + std::to_string(LastErrorNumber()) + ": " + LastErrorText() + "]";
    };
    struct Case {
      Variant order_key;
      const char* amount;
      const char* message;
    };
    // Each case reaches a different query: without a key the sign of the amount picks the list for
    // charges or for credits, and with a key the single order is loaded. The message tells which
    // one failed.
    const Case cases[] = {
        {Null, "10", "Unable to query for available purchase order records"},
        {Null, "-10", "Unable to query for available purchase order records for credit"},
        {Variant(int32_t{7}), "10", "Unable to query for purchase order record"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      EXPECT_EQ(ApplyToPurchaseOrders(Variant(int32_t{1}), c.order_key, *Currency::Parse(c.amount),
                                      Day("2026-12-21")),
                -1);
      EXPECT_EQ(MessageText(), c.message + detail());
      EXPECT_EQ(OpenResultsets(), open_before);
      ClearMessage();
    }
    // A record without a key takes the path for new orders, so the append query is the one that
    // fails.
    PurchaseOrder o;
    bool changed = true;
    EXPECT_FALSE(SavePurchaseOrder(o, Null, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(MessageText(),
              "Unable to perform query for appending purchase order record" + detail());
    EXPECT_EQ(OpenResultsets(), open_before);
    ASSERT_EQ(test::RunOnOwnConnection("ALTER TABLE tblGone RENAME TO tblPurchaseOrder"), 0);
  });
  test::DropComponentDb(cdb);
}

// A first poster draws 30 from an order with 50 left and commits while a
// second one, which loaded the order before, waits for its row: the second
// draw of 15 lands on the fresh 20 instead of overwriting the first.
TEST(PurchaseOrders, OrderDrawnFromMeanwhileIsLoadedAgain) {
  // The named order is loaded by its key and the covering orders come from a list. Both ways have
  // to cope with a balance that changes after loading, and each gets a fresh database.
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named order" : "covering orders");
    ComponentDb cdb = CustomerDb({Order(7, 2, "G", "'2026-02-01'", "NULL", "'100'", "'50'")});
    const Variant key = named ? Variant(int32_t{7}) : Variant(Null);
    // Lets the second thread start once the first has drawn but not yet committed. It outlives
    // both threads, since they are joined before the block ends.
    std::promise<void> drawn;
    std::thread first([&] {
      AsUser(cdb, "alice", [&] {
        EXPECT_EQ(db::BeginTrans(0), 0);
        // EXPECT and not ASSERT: a failure here must still reach set_value, or the second thread
        // would sit out its whole wait.
        EXPECT_EQ(ApplyToPurchaseOrders(Variant(int32_t{2}), key, Currency::FromUnits(30),
                                        Day("2026-12-21")),
                  0)
            << MessageText();
        drawn.set_value();
        // Holds the transaction open long enough for the second thread to load the old balance of
        // 50 and run into the uncommitted change.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(db::CommitTrans(0), 0);
      });
    });
    std::thread second([&] {
      AsUser(cdb, "bob", [&] {
        // The limit turns a first thread that never signals into a failure instead of a hang.
        ASSERT_EQ(drawn.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_EQ(db::BeginTrans(0), 0);
        EXPECT_EQ(ApplyToPurchaseOrders(Variant(int32_t{2}), key, Currency::FromUnits(15),
                                        Day("2026-12-21")),
                  0)
            << MessageText();
        EXPECT_EQ(db::CommitTrans(0), 0);
        EXPECT_EQ(MessageText(), "");
      });
    });
    // Both commits must be in before the balance is read: 50 less 30 less 15 leaves 5, while an
    // overwritten first draw would leave 35.
    first.join();
    second.join();
    EXPECT_EQ(test::ReadRow(cdb, "SELECT * FROM tblPurchaseOrder WHERE PurchaseOrderKey = 7",
                            {{"RemainingBalance", lyxdtCurrency}})["RemainingBalance"],
              Money("5"));
    test::DropComponentDb(cdb);
  }
}

}  // namespace
}  // namespace lyx
