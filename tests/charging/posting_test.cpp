// Main.PostNewServiceCharges, checked in the database on a connection of
// its own: journal rows and items with discounts and taxes, the balance,
// purchase orders and open bills, the charged services with their work
// orders, the customer's counters and run dates; a failure at any service
// leaves every table and the caller's records as they were; the customer
// lock; a failed posting followed by a good one on the same thread.
// Runs on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "charging/posting.h"
#include "interface/messages.h"
#include "tests/charging/posting_fixture.h"
#include "tests/customers/customer_test_support.h"
#include "tests/support/triggers.h"

namespace lyx {
namespace {

using post::Describe;
using post::Ordered;
using post::PostingDb;
using post::Saved;
using post::Services;
using post::Started;
using post::StoredCustomer;
using post::WrittenTables;
using test::ComponentDb;
using test::ReadRows;

using Rows = std::vector<std::string>;

Rows JournalRows(const ComponentDb& cdb) {
  return ReadRows(cdb,
                  "SELECT j.*, s.ServiceID FROM tblJournal j LEFT JOIN tblService s ON "
                  "s.ServiceKey = j.ServiceKey ORDER BY j.JournalKey",
                  {{"PostDate", lyxdtDate}, {"StartDate", lyxdtDate}, {"EndDate", lyxdtDate},
                   {"SourceCustomerKey", lyxdtKeyRef}, {"BillingCustomerKey", lyxdtKeyRef},
                   {"ServiceID", lyxdtString}, {"LinkedJournalKey", lyxdtKeyRef},
                   {"LinkOperation", lyxdtString}, {"Type", lyxdtString},
                   {"SubType", lyxdtString}, {"Description", lyxdtString},
                   {"DebitAmount", lyxdtCurrency}, {"CreditAmount", lyxdtCurrency},
                   {"TaxStatus", lyxdtString}, {"BillStatus", lyxdtString},
                   {"BillKey", lyxdtKeyRef}, {"ExportBatch", lyxdtLong},
                   {"CreateUserID", lyxdtString}});
}

// Items with the position of their journal row (1 = the first row written).
Rows ItemRows(const ComponentDb& cdb) {
  return ReadRows(cdb,
                  "SELECT (SELECT COUNT(*) FROM tblJournal j WHERE j.JournalKey <= "
                  "i.JournalKey) AS Pos, i.* FROM tblJournalItem i ORDER BY i.JournalKey, "
                  "i.Sequence",
                  {{"Pos", lyxdtLong}, {"Sequence", lyxdtInteger}, {"ItemDate", lyxdtDate},
                   {"AccountCode", lyxdtString}, {"Description", lyxdtString},
                   {"DebitAmount", lyxdtCurrency}, {"CreditAmount", lyxdtCurrency},
                   {"TaxStatus", lyxdtString}});
}

Rows BalanceRow(const ComponentDb& cdb, int key) {
  return ReadRows(cdb,
                  "SELECT * FROM tblCustomerBalance WHERE CustomerKey = " + std::to_string(key),
                  {{"PreviousBalance", lyxdtCurrency}, {"CurrentDebit", lyxdtCurrency},
                   {"CurrentCredit", lyxdtCurrency}, {"CollectionDebit", lyxdtCurrency},
                   {"CollectionCredit", lyxdtCurrency}, {"OpenBillAmount", lyxdtCurrency},
                   {"OpenPaymentAmount", lyxdtCurrency}});
}

Rows OrderRows(const ComponentDb& cdb) {
  return ReadRows(cdb, "SELECT * FROM tblPurchaseOrder ORDER BY PurchaseOrderKey",
                  {{"PurchaseOrderKey", lyxdtKey}, {"RemainingBalance", lyxdtCurrency}});
}

Rows ServiceRows(const ComponentDb& cdb) {
  return ReadRows(cdb, "SELECT * FROM tblService ORDER BY ServiceKey",
                  {{"ServiceID", lyxdtString}, {"Status", lyxdtString},
                   {"StartDate", lyxdtDate}, {"PrepaidChargedThroughDate", lyxdtDate},
                   {"NextChargeDate", lyxdtDate}, {"NextChargeRunDate", lyxdtDate}});
}

Rows EventRows(const ComponentDb& cdb) {
  return ReadRows(cdb,
                  "SELECT e.*, s.ServiceID FROM tblEvent e JOIN tblService s ON s.ServiceKey = "
                  "e.ServiceKey ORDER BY e.EventKey",
                  {{"ServiceID", lyxdtString}, {"CustomerKey", lyxdtKeyRef},
                   {"EventClass", lyxdtString}, {"Type", lyxdtString}, {"SubType", lyxdtString},
                   {"Status", lyxdtString}, {"AssignmentType", lyxdtString},
                   {"Assignee", lyxdtString}, {"EventDate", lyxdtDate}});
}

Rows CustomerRow(const ComponentDb& cdb, int key) {
  return ReadRows(cdb, "SELECT * FROM tblCustomer WHERE CustomerKey = " + std::to_string(key),
                  {{"Status", lyxdtString}, {"ActiveServiceCount", lyxdtLong},
                   {"NextCollectionRunDate", lyxdtDate}, {"NextBillRunDate", lyxdtDate},
                   {"LockUserID", lyxdtString}});
}

// ---- The main path ----

// Two services of C2011 starting on 1 November, charged to the end of
// their first month: a line with an opening charge, a 20% discount of its
// own and its own purchase order, and a static address without either.
TEST(PostingCharges, OrderedServicesAreChargedWithDiscountsTaxesOrdersAndWorkOrders) {
  ComponentDb cdb = PostingDb();
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 11);
    Services services = Saved(
        m, c,
        {Ordered(m, c, "DSL", "2026-11-01",
                 [](Z1_SERVICE_TYPE& s) {
                   s.strLogin = "harbor";
                   s.strPassword = "s3cret!";
                   s.vntDiscountRate = Variant(20.0);
                   s.strDiscountAccountCode = "4910";
                   s.vntPurchaseOrderKey = Variant(int32_t{13});
                 }),
         Ordered(m, c, "STATICIP", "2026-11-01")});
    ASSERT_EQ(services.UBound(), 2);
    const Z1_CUSTOMER_TYPE before = c;
    ClearMessage();
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
    EXPECT_EQ(m.Message(), "");

    // What comes back: both active through 30 November, run three days
    // after their next charge date, nothing left to price; the customer's
    // counters, but not its run dates.
    ASSERT_EQ(services.UBound(), 2);
    for (long i = 1; i <= 2; ++i) {
      SCOPED_TRACE(i);
      const Z1_SERVICE_TYPE& s = services(i);
      EXPECT_EQ(s.strStatus, "A");
      EXPECT_EQ(s.vntPrepaidChargedThroughDate, test::Day("2026-11-30"));
      EXPECT_EQ(s.vntNextChargeDate, test::Day("2026-11-30"));
      EXPECT_EQ(s.vntNextChargeRunDate, test::Day("2026-12-03"));
      EXPECT_EQ(s.curTotalCharges, Currency());
    }
    EXPECT_EQ(c.Status, "A");
    EXPECT_EQ(c.ActiveServiceCount, Variant(int32_t{3}));
    EXPECT_EQ(c.NextCollectionRunDate, before.NextCollectionRunDate);
    EXPECT_EQ(c.NextBillRunDate, before.NextBillRunDate);
  });

  // The opening charge 49.00 and the month 39.95 of the line, each less 20%
  // and 5% of itself, taxed 6.5% on what is left; the address 10.00 less 5%.
  EXPECT_EQ(JournalRows(cdb),
            (Rows{"2026-11-01|2026-11-01|2026-11-01|11|11|C2011-002|NULL|N|S|Opening|DSL activation|"
                  "12.25|51.39|1|1|NULL|NULL|tester",
                  "2026-11-01|2026-11-01|2026-11-30|11|11|C2011-002|NULL|N|S|Recurring|"
                  "DSL internet, monthly|9.99|41.9|1|1|NULL|NULL|tester",
                  "2026-11-01|2026-11-01|2026-11-30|11|11|C2011-003|NULL|N|S|Recurring|"
                  "Static IP address, monthly|0.5|10.62|1|1|NULL|NULL|tester"}));
  EXPECT_EQ(ItemRows(cdb),
            (Rows{"1|1|2026-11-01|4000|DSL activation|0|49|1",
                  "1|2|2026-11-01|4910|Promotional discount (20% off)|9.8|0|2",
                  "1|3|2026-11-01|4900|Loyalty discount (5% off)|2.45|0|2",
                  "1|4|2026-11-01|2200|State sales tax 6.5%|0|2.39|0",
                  "2|1|2026-11-01|4000|DSL internet, monthly|0|39.95|1",
                  "2|2|2026-11-01|4910|Promotional discount (20% off)|7.99|0|2",
                  "2|3|2026-11-01|4900|Loyalty discount (5% off)|2|0|2",
                  "2|4|2026-11-01|2200|State sales tax 6.5%|0|1.95|0",
                  "3|1|2026-11-01|4400|Static IP address, monthly|0|10|1",
                  "3|2|2026-11-01|4900|Loyalty discount (5% off)|0.5|0|2",
                  "3|3|2026-11-01|2200|State sales tax 6.5%|0|0.62|0"}));
  // Charges 103.91 and credits 22.74 on the balance; no credit, so the
  // open bills stay.
  EXPECT_EQ(BalanceRow(cdb, 11), (Rows{"12.5|203.91|42.74|7|3|80|0"}));
  EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblBill WHERE CustomerKey = 11 ORDER BY BillKey",
                     {{"BillKey", lyxdtKey}, {"ARAmount", lyxdtCurrency}}),
            (Rows{"11|50", "12|30", "13|0"}));
  // The line draws 39.14 and 31.91 from its own order; the address's 10.12
  // empties order 11 and takes the rest from 12; 14 is dated later.
  EXPECT_EQ(OrderRows(cdb), (Rows{"1|2287.6", "2|0", "11|0", "12|495.88", "13|128.95", "14|50"}));
  EXPECT_EQ(ServiceRows(cdb), (Rows{"C2011-002|A|2026-11-01|2026-11-30|2026-11-30|2026-12-03",
                                    "C2011-003|A|2026-11-01|2026-11-30|2026-11-30|2026-12-03"}));
  EXPECT_EQ(EventRows(cdb), (Rows{"C2011-002|11|SVCOPEN|S|P|T|G|PROVISION|2026-11-01",
                                  "C2011-003|11|SVCOPEN|S|P|T|G|NETOPS|2026-11-01"}));
  const std::string today = Date::Today().ToIsoDate();
  EXPECT_EQ(CustomerRow(cdb, 11), (Rows{"A|3|" + today + "|" + today + "|"}));
  test::DropComponentDb(cdb);
}

// A customer without an order covering all services is asked once per
// posting: an order that covers them since the last posting is drawn by
// the next one on the same thread.
TEST(PostingCharges, AnOrderCoveringAllServicesSinceThePreviousPostingIsDrawn) {
  ComponentDb cdb = PostingDb({"UPDATE tblPurchaseOrder SET CoversAllServicesFlag = 0"});
  const Rows start = OrderRows(cdb);
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 11);
    Services first = Saved(m, c, {Ordered(m, c, "STATICIP", "2026-11-01")});
    ASSERT_TRUE(m.PostNewServiceCharges(first, c)) << m.Message();
    EXPECT_EQ(OrderRows(cdb), start);
    post::Sql(cdb,
              "UPDATE tblPurchaseOrder SET CoversAllServicesFlag = 1 WHERE PurchaseOrderKey = 12");
    Services second = Saved(m, c, {Ordered(m, c, "STATICIP", "2026-11-01")});
    ASSERT_TRUE(m.PostNewServiceCharges(second, c)) << m.Message();
  });
  // The address's 10.62 less its 5% discount, 10.12, from order 12 alone.
  EXPECT_EQ(OrderRows(cdb), (Rows{"1|2287.6", "2|0", "11|6", "12|489.88", "13|200", "14|50"}));
  test::DropComponentDb(cdb);
}

// A credit: the support plan priced at -120.00 (no state tax on 45) less
// the customer's 5% gives -114.00, which pays both open bills (80.00) and
// leaves 34.00 as an open payment, and fills order 11 back up.
TEST(PostingCharges, ACreditPaysTheOpenBillsAndGivesBackToTheOrders) {
  ComponentDb cdb = PostingDb({"UPDATE tblRate SET Amount = '-120' WHERE RateKey = 20"});
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 11);
    Services services = Saved(m, c, {Ordered(m, c, "SUPPORT", "2026-11-01")});
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
  });
  EXPECT_EQ(JournalRows(cdb),
            (Rows{"2026-11-01|2026-11-01|2026-11-30|11|11|C2011-002|NULL|N|S|Recurring|"
                  "Support plan, monthly|120|6|1|1|NULL|NULL|tester"}));
  EXPECT_EQ(ItemRows(cdb), (Rows{"1|1|2026-11-01|4500|Support plan, monthly|120|0|1",
                                 "1|2|2026-11-01|4900|Loyalty discount (5% off)|0|6|2"}));
  EXPECT_EQ(BalanceRow(cdb, 11), (Rows{"12.5|106|140|7|3|0|34"}));
  const std::string today = Date::Today().ToIsoDate();
  EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblBill WHERE CustomerKey = 11 ORDER BY BillKey",
                     {{"BillKey", lyxdtKey}, {"ARAmount", lyxdtCurrency}, {"PaidDate", lyxdtDate}}),
            (Rows{"11|0|" + today, "12|0|" + today, "13|0|2026-09-10"}));
  EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblAR WHERE ARKey > 2 ORDER BY ARKey",
                     {{"BillKey", lyxdtKeyRef}, {"PostDate", lyxdtDate}, {"Amount", lyxdtCurrency},
                      {"ExportBatch", lyxdtLong}}),
            (Rows{"11|" + today + "|50|NULL", "12|" + today + "|30|NULL"}));
  // Newest first: 14 is dated later, 12 is full, 13 covers only its line;
  // 11 takes 94.00 and the rest is dropped.
  EXPECT_EQ(OrderRows(cdb), (Rows{"1|2287.6", "2|0", "11|100", "12|500", "13|200", "14|50"}));
  // The support plan routes no work orders.
  EXPECT_TRUE(EventRows(cdb).empty());
  EXPECT_EQ(CustomerRow(cdb, 11), (Rows{"A|2|" + today + "|" + today + "|"}));
  test::DropComponentDb(cdb);
}

// C1002 has no balance of its own: its charges are billed to and booked in
// the balance of its parent C1001, whose order covering all services pays.
TEST(PostingCharges, AChildCustomerPostsIntoItsParentsBalance) {
  ComponentDb cdb = PostingDb();
  const Rows parent_before = BalanceRow(cdb, 1);
  ASSERT_EQ(parent_before, (Rows{"281.15|0|0|0|0|281.15|0"}));
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 2);
    Services services = Saved(m, c, {Ordered(m, c, "EMAIL", "2026-11-15", [](Z1_SERVICE_TYPE& s) {
                                s.strLogin = "eastside";
                                s.strPassword = "s3cret!";
                              })});
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
    EXPECT_EQ(services(1).vntPrepaidChargedThroughDate, test::Day("2026-12-14"));
  });
  // Tax code EXEMPT has no items: no tax line.
  EXPECT_EQ(JournalRows(cdb),
            (Rows{"2026-11-15|2026-11-15|2026-12-14|2|1|C1002-001|NULL|N|S|Recurring|"
                  "Mailbox, monthly|0|4.95|1|1|NULL|NULL|tester"}));
  EXPECT_EQ(ItemRows(cdb), (Rows{"1|1|2026-11-15|4100|Mailbox, monthly|0|4.95|1"}));
  EXPECT_EQ(BalanceRow(cdb, 1), (Rows{"281.15|4.95|0|0|0|281.15|0"}));
  EXPECT_EQ(OrderRows(cdb), (Rows{"1|2282.65", "2|0", "11|6", "12|500", "13|200", "14|50"}));
  EXPECT_EQ(EventRows(cdb), (Rows{"C1002-001|2|SVCOPEN|S|P|T|A||2026-11-15"}));
  test::DropComponentDb(cdb);
}

// Taxes left to bill generation and journal rows dated on the posting
// day: the record says so and has no tax line; its items keep the date of
// the charge, and the orders are drawn as of the posting day.
TEST(PostingCharges, PostponedTaxesAndTheCurrentDateAsPostingDate) {
  ComponentDb cdb = PostingDb();
  post::SampleIniWith(cdb, {{"PostponeTaxesUntilBillGeneration=0",
                             "PostponeTaxesUntilBillGeneration=1"},
                            {"UseCurrentDateAsJournalPostingDate=0",
                             "UseCurrentDateAsJournalPostingDate=1"}});
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 11);
    Services services = Saved(m, c, {Ordered(m, c, "STATICIP", "2026-11-01")});
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
  });
  const std::string today = Date::Today().ToIsoDate();
  EXPECT_EQ(JournalRows(cdb),
            (Rows{today + "|2026-11-01|2026-11-30|11|11|C2011-002|NULL|N|S|Recurring|"
                          "Static IP address, monthly|0.5|10|2|1|NULL|NULL|tester"}));
  EXPECT_EQ(ItemRows(cdb), (Rows{"1|1|2026-11-01|4400|Static IP address, monthly|0|10|1",
                                 "1|2|2026-11-01|4900|Loyalty discount (5% off)|0.5|0|2"}));
  EXPECT_EQ(BalanceRow(cdb, 11), (Rows{"12.5|110|20.5|7|3|80|0"}));
  // 9.50: order 11 gives its 6.00, order 12 the rest.
  EXPECT_EQ(OrderRows(cdb), (Rows{"1|2287.6", "2|0", "11|0", "12|496.5", "13|200", "14|50"}));
  test::DropComponentDb(cdb);
}

// C2014 is charged to the end of its cycle (14 November, run on the 20th):
// a service starting on the 16th gets no period, stays ordered and is
// still counted as charged.
TEST(PostingCharges, AServiceWithNothingToChargeStaysOrderedButIsCounted) {
  ComponentDb cdb = PostingDb({
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, CustomerType, CompanyKey, LanguageCode, "
      "CurrencyCode, Status, TotalServiceCount, ActiveServiceCount, ProcessingScheduleID, "
      "StartDate, LastChargeDate, NextChargeDate, NextChargeRunDate, PeriodEndDay, TaxCode, "
      "LockCount, ModifyCount) VALUES (14, 'C2014', 'B', 1, 'EN', 'USD', 'P', 0, 0, "
      "'MONTHLY-PRE', '2025-01-15', '2026-10-14', '2026-11-14', '2026-11-20', 14, 'STATE', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, CurrentDebit) VALUES (14, '0')",
  });
  Rows ordered;
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 14);
    Services services = Saved(m, c, {Ordered(m, c, "STATICIP", "2026-11-16")});
    ordered = ServiceRows(cdb);
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
    EXPECT_EQ(services(1).strStatus, "R");
    EXPECT_TRUE(services(1).vntPrepaidChargedThroughDate.IsNull());
    EXPECT_EQ(c.ActiveServiceCount, Variant(int32_t{1}));
    EXPECT_EQ(c.Status, "A");
  });
  EXPECT_TRUE(JournalRows(cdb).empty());
  EXPECT_EQ(ServiceRows(cdb), ordered);
  EXPECT_TRUE(EventRows(cdb).empty());
  const std::string today = Date::Today().ToIsoDate();
  EXPECT_EQ(CustomerRow(cdb, 14), (Rows{"A|1|" + today + "|" + today + "|"}));
  test::DropComponentDb(cdb);
}

// ---- Failures ----

// DSL and a static address of C2011, saved and handed back as the client
// holds them.
Services TwoOrdered(const ComponentDb& cdb, Z1_CUSTOMER_TYPE& c) {
  Services services;
  c = StoredCustomer(cdb, 11);
  Started(cdb, [&](Main& m) {
    services = Saved(m, c,
                     {Ordered(m, c, "DSL", "2026-11-01",
                              [](Z1_SERVICE_TYPE& s) {
                                s.strLogin = "harbor";
                                s.strPassword = "s3cret!";
                              }),
                      Ordered(m, c, "STATICIP", "2026-11-01")});
  });
  EXPECT_EQ(services.UBound(), 2);
  return services;
}

std::string DbEntry(const std::string& text) {
  return text + "\r\n[" + std::to_string(LastErrorNumber()) + ": " + LastErrorText() + "]";
}

// Refuses inserts into the table for the rows that meet the condition.
void Refuse(const ComponentDb& cdb, const std::string& table, const std::string& when) {
  for (const std::string& sql :
       test::CreateRefusalSql({"refuse_" + table, table, "INSERT", when, "refused"}))
    post::Sql(cdb, sql);
}

struct FailureCase {
  const char* name;
  // Breaks the second service, in the database or in the caller's array.
  std::function<void(const ComponentDb&, Services&)> breaks;
  // The whole message, on the posting's thread after the call.
  std::function<std::string()> message;
};

// The second service fails at its rating, at its discount line, or at its
// work order after every journal row, order and the balance were written:
// nothing of the call remains, and the caller's records are as they were.
TEST(PostingFailure, ASecondServiceThatFailsLeavesEverythingAsItWas) {
  const FailureCase cases[] = {
      {"no rate for its type",
       [](const ComponentDb& cdb, Services&) {
         post::Sql(cdb, "DELETE FROM tblRate WHERE ServiceType = 'STATICIP'");
       },
       [] {
         return std::string("No rate for service type STATICIP and period 1M of service "
                            "C2011-003.");
       }},
      {"its discount account is not a discount account",
       [](const ComponentDb&, Services& s) {
         s(2).vntDiscountRate = Variant(10.0);
         s(2).strDiscountAccountCode = "4400";
       },
       [] { return std::string("Discount account code is invalid."); }},
      {"its work order is refused",
       [](const ComponentDb& cdb, Services& s) {
         Refuse(cdb, "tblEvent", "NEW.ServiceKey = " + post::Text(s(2).vntServiceKey));
       },
       [] { return DbEntry("Unable to save event."); }},
  };
  for (const FailureCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    ComponentDb cdb = PostingDb();
    Z1_CUSTOMER_TYPE c;
    Services services = TwoOrdered(cdb, c);
    ASSERT_EQ(services.UBound(), 2);
    fc.breaks(cdb, services);
    const Rows tables = WrittenTables(cdb);
    const Rows given = Describe(services);
    const std::string customer = Describe(c);
    Started(cdb, [&](Main& m) {
      EXPECT_FALSE(m.PostNewServiceCharges(services, c));
      EXPECT_EQ(m.Message(), fc.message());
    });
    EXPECT_EQ(WrittenTables(cdb), tables);
    EXPECT_EQ(Describe(services), given);
    EXPECT_EQ(Describe(c), customer);
    test::DropComponentDb(cdb);
  }
}

// The append tables opened by the failed posting stay open across its
// rollback; the next posting on the thread writes through them and closes
// them.
TEST(PostingFailure, AFailedPostingIsFollowedByAGoodOneOnTheSameThread) {
  ComponentDb cdb = PostingDb();
  Z1_CUSTOMER_TYPE c;
  Services services = TwoOrdered(cdb, c);
  ASSERT_EQ(services.UBound(), 2);
  services(2).vntDiscountRate = Variant(10.0);
  services(2).strDiscountAccountCode = "4400";
  Started(cdb, [&](Main& m) {
    ASSERT_FALSE(m.PostNewServiceCharges(services, c));
    EXPECT_EQ(m.Message(), "Discount account code is invalid.");
    services(2).strDiscountAccountCode = "4910";
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
    EXPECT_EQ(m.Message(), "");
    EXPECT_EQ(test::OpenResultsets(), 0);
  });
  // 10% and 5% of 10.00 off the address, 8.50 taxed.
  EXPECT_EQ(ItemRows(cdb),
            (Rows{"1|1|2026-11-01|4000|DSL activation|0|49|1",
                  "1|2|2026-11-01|4900|Loyalty discount (5% off)|2.45|0|2",
                  "1|3|2026-11-01|2200|State sales tax 6.5%|0|3.03|0",
                  "2|1|2026-11-01|4000|DSL internet, monthly|0|39.95|1",
                  "2|2|2026-11-01|4900|Loyalty discount (5% off)|2|0|2",
                  "2|3|2026-11-01|2200|State sales tax 6.5%|0|2.47|0",
                  "3|1|2026-11-01|4400|Static IP address, monthly|0|10|1",
                  "3|2|2026-11-01|4910|Promotional discount (10% off)|1|0|2",
                  "3|3|2026-11-01|4900|Loyalty discount (5% off)|0.5|0|2",
                  "3|4|2026-11-01|2200|State sales tax 6.5%|0|0.55|0"}));
  EXPECT_EQ(ServiceRows(cdb), (Rows{"C2011-002|A|2026-11-01|2026-11-30|2026-11-30|2026-12-03",
                                    "C2011-003|A|2026-11-01|2026-11-30|2026-11-30|2026-12-03"}));
  EXPECT_EQ(EventRows(cdb).size(), 2u);
  test::DropComponentDb(cdb);
}

// Another user's session holds the customer: the posting is refused at
// once and writes nothing; once released, the same posting goes through.
TEST(PostingFailure, ACustomerLockedByAnotherSessionIsRefused) {
  ComponentDb cdb = PostingDb();
  Z1_CUSTOMER_TYPE c;
  Services services = TwoOrdered(cdb, c);
  ASSERT_EQ(services.UBound(), 2);
  test::AsUser(cdb, "alice", [&] {
    ASSERT_EQ(LockCustomer(Variant(int32_t{11}), 0), 0) << MessageText();
    ASSERT_EQ(SaveCustomer(), 0);
    const Rows tables = WrittenTables(cdb);
    const Rows given = Describe(services);
    Started(cdb, [&](Main& m) {
      EXPECT_FALSE(m.PostNewServiceCharges(services, c));
      EXPECT_EQ(m.Message(), "Customer is already locked by another user.");
    });
    EXPECT_EQ(WrittenTables(cdb), tables);
    EXPECT_EQ(Describe(services), given);
    EXPECT_EQ(CustomerRow(cdb, 11), (Rows{"P|1|NULL|NULL|alice"}));
    EXPECT_TRUE(UnlockCustomer()) << MessageText();
  });
  Started(cdb, [&](Main& m) { EXPECT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message(); });
  EXPECT_EQ(JournalRows(cdb).size(), 3u);
  const std::string today = Date::Today().ToIsoDate();
  EXPECT_EQ(CustomerRow(cdb, 11), (Rows{"A|3|" + today + "|" + today + "|"}));
  test::DropComponentDb(cdb);
}

// An array posted as it was loaded, as the charge run and the HTTP service
// post one: a rename another user saved between the load and the posting
// is refused with every field compared, and is not written over; loaded
// again, the array posts. The status check alone still lets a caller post
// the array it edited.
TEST(PostingFailure, AnArrayPostedAsLoadedIsRefusedAfterAnotherUsersSave) {
  ComponentDb cdb = PostingDb();
  Z1_CUSTOMER_TYPE c;
  ASSERT_EQ(TwoOrdered(cdb, c).UBound(), 2);
  std::string renamed_id;
  auto rename = [&](const std::string& to) {
    Started(cdb, [&](Main& other) {
      Z1_CUSTOMER_TYPE oc = StoredCustomer(cdb, 11);
      Services old, fresh;
      ASSERT_TRUE(other.LoadAllServices(old, oc)) << other.Message();
      fresh = old;
      fresh(1).strName = to;
      renamed_id = fresh(1).strServiceID;
      ASSERT_TRUE(other.UpdateServices(old, fresh, oc)) << other.Message();
    }, "alice");
  };
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE lc = StoredCustomer(cdb, 11);
    Services loaded;
    ASSERT_TRUE(m.LoadAllServices(loaded, lc)) << m.Message();
    ASSERT_EQ(loaded.UBound(), 2);
    rename("Renamed by alice");
    const Rows tables = WrittenTables(cdb);
    ClearMessage();
    EXPECT_FALSE(PostNewServiceCharges(loaded, lc, nullptr, StoredCheck::kEveryField));
    EXPECT_EQ(m.Message(), "An ordered service has been charged or changed by another user.");
    EXPECT_EQ(WrittenTables(cdb), tables);

    ASSERT_TRUE(m.LoadAllServices(loaded, lc)) << m.Message();
    loaded(2).strName = "Edited by the caller";
    ClearMessage();
    EXPECT_TRUE(PostNewServiceCharges(loaded, lc, nullptr, StoredCheck::kStatus))
        << m.Message();
  });
  const std::string name = "SELECT Name FROM tblService WHERE ServiceID = '" + renamed_id + "'";
  EXPECT_EQ(ReadRows(cdb, name, {{"Name", lyxdtString}}),
            (Rows{"Renamed by alice"}));
  EXPECT_EQ(JournalRows(cdb).size(), 3u);
  test::DropComponentDb(cdb);
}

// ---- Nothing ordered ----

// C2012 has only an active service, a balance with empty amounts and no
// counted services; C2013 has no balance row at all; 404 is no customer.
TEST(PostingWithoutOrders, TheWholeTransactionRunsAndNeedsTheBalance) {
  const std::string ahead = Date::Today().AddDays(10).ToIsoDate();
  ComponentDb cdb = PostingDb({
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, CustomerType, CompanyKey, LanguageCode, "
      "CurrencyCode, Status, TotalServiceCount, ActiveServiceCount, ProcessingScheduleID, "
      "StartDate, TaxCode, LockCount, ModifyCount) VALUES "
      "(12, 'C2012', 'B', 1, 'EN', 'USD', 'P', 1, NULL, 'MONTHLY', '" + ahead + "', 'STATE', "
      "0, 0), (13, 'C2013', 'B', 1, 'EN', 'USD', 'P', 1, NULL, 'MONTHLY', '" + ahead + "', "
      "'STATE', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit) "
      "VALUES (12, NULL, '5')",
      "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
      "ServiceType, ServicePeriod, PromotionID, AccountFlag, Status, StartDate, "
      "PrepaidChargedThroughDate, NextChargeDate, NextChargeDay) VALUES (120, 12, 'C2012-001', "
      "120, 'STATICIP', '1M', 'STANDARD', 0, 'A', '2026-10-01', '2026-10-31', '2026-10-31', 31)",
  });
  const Rows services_before = ServiceRows(cdb);
  Started(cdb, [&](Main& m) {
    Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, 12);
    Services services;
    ASSERT_TRUE(m.LoadAllServices(services, c)) << m.Message();
    ASSERT_EQ(services.UBound(), 1);
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
    EXPECT_EQ(c.ActiveServiceCount, Variant(int32_t{0}));
    EXPECT_EQ(c.Status, "P");
    EXPECT_EQ(services(1).strStatus, "A");

    c = StoredCustomer(cdb, 13);
    Services none = post::Blank();
    EXPECT_FALSE(m.PostNewServiceCharges(none, c));
    EXPECT_EQ(m.Message(), "Customer balance record is missing.");
    EXPECT_TRUE(c.ActiveServiceCount.IsNull());

    // A customer that is not stored: the lock fails, and says why (as a
    // save does), so that no failure answers an empty message.
    c.CustomerKey = Variant(int32_t{404});
    EXPECT_FALSE(m.PostNewServiceCharges(none, c));
    EXPECT_EQ(m.Message(), "Customer record not found.");
  });
  EXPECT_TRUE(JournalRows(cdb).empty());
  EXPECT_EQ(ServiceRows(cdb), services_before);
  EXPECT_TRUE(EventRows(cdb).empty());
  // Written back: the empty amounts as 0. Nothing charged: status and run
  // dates stay, the empty count becomes 0.
  EXPECT_EQ(BalanceRow(cdb, 12), (Rows{"0|5|0|0|0|0|0"}));
  EXPECT_EQ(CustomerRow(cdb, 12), (Rows{"P|0|NULL|NULL|"}));
  EXPECT_EQ(CustomerRow(cdb, 13), (Rows{"P|NULL|NULL|NULL|"}));
  test::DropComponentDb(cdb);
}

// ---- Run dates ----

struct RunDateCase {
  const char* name;
  const char* update_schedule;
  // Days from today, or kNone; the customer's start date and run dates.
  int start, last_collection, next_collection, last_bill, next_bill;
  // Days from today, or kNone, after the posting.
  int new_next_collection, new_next_bill;
};

constexpr int kNone = 9999;

std::string DayFromToday(int days) {
  return days == kNone ? "NULL" : Date::Today().AddDays(days).ToIsoDate();
}

std::string Quoted(int days) {
  return days == kNone ? "NULL" : "'" + DayFromToday(days) + "'";
}

TEST(PostingRunDates, CollectionAndBillRunsAreOnlyBroughtForward) {
  const RunDateCase cases[] = {
      {"0 leaves them", "0", 10, kNone, kNone, kNone, kNone, kNone, kNone},
      {"an unknown value counts as 2", "5", 10, kNone, kNone, kNone, kNone, 10, 10},
      {"a start ahead, an earlier next collection stays", "2", 10, kNone, 5, kNone, kNone, 5, 10},
      {"a last bill run ahead of today and the start", "1", -30, kNone, kNone, 20, kNone, 0, 20},
      {"a last collection run ahead of today", "2", -30, 3, kNone, kNone, kNone, 3, 0},
      {"runs already due stay", "2", -30, kNone, -1, kNone, 0, -1, 0},
      {"0 leaves them however far", "0", -30, kNone, 40, 20, 40, 40, 40},
  };
  std::vector<std::string> rows;
  int key = 30;
  for (const RunDateCase& rc : cases) {
    ++key;
    const std::string k = std::to_string(key);
    rows.push_back(
        "INSERT INTO tblCustomer (CustomerKey, CustomerID, CustomerType, CompanyKey, "
        "LanguageCode, CurrencyCode, Status, TotalServiceCount, ActiveServiceCount, "
        "ProcessingScheduleID, StartDate, LastCollectionRunDate, NextCollectionRunDate, "
        "LastBillRunDate, NextBillRunDate, TaxCode, LockCount, ModifyCount) VALUES (" + k +
        ", 'C20" + k + "', 'B', 1, 'EN', 'USD', 'P', 1, 0, 'MONTHLY', " + Quoted(rc.start) + ", " +
        Quoted(rc.last_collection) + ", " + Quoted(rc.next_collection) + ", " +
        Quoted(rc.last_bill) + ", " + Quoted(rc.next_bill) + ", 'STATE', 0, 0)");
    rows.push_back("INSERT INTO tblCustomerBalance (CustomerKey, CurrentDebit) VALUES (" + k +
                   ", '0')");
    rows.push_back(
        "INSERT INTO tblService (CustomerKey, ServiceID, ServiceType, ServicePeriod, "
        "PromotionID, AccountFlag, Status, StartDate) VALUES (" + k + ", 'C20" + k +
        "-001', 'STATICIP', '1M', 'STANDARD', 0, 'R', '2026-11-01')");
  }
  ComponentDb cdb = PostingDb(rows);
  key = 30;
  Started(cdb, [&](Main& m) {
    for (const RunDateCase& rc : cases) {
      SCOPED_TRACE(rc.name);
      ++key;
      post::SampleIniWith(cdb, {{"UpdateSchedule=2", std::string("UpdateSchedule=") + rc.update_schedule}});
      Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, key);
      Services services;
      ASSERT_TRUE(m.LoadAllServices(services, c)) << m.Message();
      ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
      EXPECT_EQ(services(1).strStatus, "A");
      EXPECT_EQ(CustomerRow(cdb, key), (Rows{"A|1|" + DayFromToday(rc.new_next_collection) +
                                             "|" + DayFromToday(rc.new_next_bill) + "|"}));
    }
  });
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
