// The journal: records and items made in memory (translation, the cuts of
// UTF-8 texts, amounts, closing and dropping), their writing with keys and
// sequences, the purchase orders and the balance rules, the open bills
// paid from credits, and failures that the caller's rollback undoes.
// Runs on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charging/journal.h"
#include "customers/db_customer_balance.h"
#include "database/db_connection.h"
#include "interface/components.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "services/service_record.h"
#include "tests/customers/receivable_rows.h"

namespace lyx {
namespace {

using test::ComponentDb;
using test::ReadRows;

// The text has to parse: an empty result of Parse would be dereferenced here without a check, so
// callers pass literal amounts.
Currency Cur(const char* text) { return *Currency::Parse(text); }
const Date kPost = Date::FromYmd(2026, 12, 20);

// Two services of customer 1 (C1001): 101 names the order without budget,
// 102 names none (its amounts go to the order covering all services).
ComponentDb JournalDb() {
  // Both services rely on rows of the sample data: customer 1, and purchase order 2, which service
  // 101 names.
  test::ComponentDbOptions o;
  o.sample_data = true;
  o.sql = {
      "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, ServiceType, ServicePeriod, "
      "PurchaseOrderKey, Status) VALUES (101, 1, 'S101', 'DSL', '1M', 2, 'A')",
      "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, ServiceType, ServicePeriod, "
      "PurchaseOrderKey, Status) VALUES (102, 1, 'S102', 'DSL', '1M', NULL, 'A')",
  };
  return test::CreateComponentDb(o);
}

// Runs the body on a fresh thread with an initialised Main as user "poster", the name the journal
// rows later show in CreateUserID. The ASSERT leaves just the lambda, so a failed start skips the
// body and marks the test as failed.
template <class Body>
void Started(const ComponentDb& cdb, Body body) {
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, cdb, "poster")) << component.Message();
    body();
  });
}

// A Null parent makes the customer its own billing customer; with a parent, the journal bills the
// parent.
Z1_CUSTOMER_TYPE Customer(int key, const char* language, Variant parent = Null) {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = Variant(int32_t(key));
  c.LanguageCode = language;
  c.ParentCustomerKey = parent;
  return c;
}

// Sets nothing but the key. A Null key stands for a record that belongs to no service.
WorkingService Service(Variant key) {
  WorkingService s;
  s.vntServiceKey = key;
  return s;
}

// Type and bill status are parameters because they decide how WriteJournal books a record in the
// balance; the other fields can stay the same for every test.
JournalRecord Fields(const char* description, const char* type = "S",
                     const char* bill_status = "1") {
  JournalRecord f;
  f.post_date = kPost;
  f.start_date = kPost;
  f.end_date = Date::FromYmd(2027, 1, 19);
  f.source_customer_key = Variant(int32_t(1));
  f.sub_type = "R";
  f.description = description;
  f.type = type;
  f.bill_status = bill_status;
  return f;
}

// Holds bare pointers, so the texts must outlive the Record call that reads them.
struct ItemDef {
  const char* account;
  const char* description;
  const char* amount;
};

// One closed record for customer 1 with the given items.
void Record(Variant service_key, const std::vector<ItemDef>& items, const char* type = "S",
            const char* bill_status = "1") {
  // An ASSERT in this void helper returns from the helper alone and the calling test runs on; a
  // record lost that way shows up later as a wrong list size or row.
  ASSERT_EQ(AddJournalRecord(Customer(1, "EN"), Service(service_key),
                             Fields("Service charge", type, bill_status)),
            0);
  // Items go to the open record, so they have to be added between AddJournalRecord and
  // CloseJournalRecord. A positive amount counts as credit, a negative one as debit with its sign
  // removed.
  for (const ItemDef& i : items)
    ASSERT_EQ(AddJournalItem(kPost, i.account, i.description, Variant(Cur(i.amount)), "1"), 0);
  Variant key;
  Currency debit, credit;
  ASSERT_EQ(CloseJournalRecord(key, debit, credit), 0);
}

// Appends the whole string each time, so a character of several bytes is never split and n is a
// count of characters for one-character input.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- Texts ----

TEST(JournalTexts, CutsCountCharactersNotBytes) {
  // The limit counts characters: "ab" and 30 euro signs cut to 20 keep 2 + 18 characters, which
  // are 2 + 54 = 56 bytes. "Año" cut to 2 keeps "Añ", three bytes; a cut after two bytes would
  // leave half of the ñ. Text at or below its limit and empty text come back unchanged.
  const struct {
    std::string text;
    size_t limit;
    std::string cut;
  } cases[] = {
      {Repeat("a", 100), 80, Repeat("a", 80)},
      {Repeat("ñ", 100), 60, Repeat("ñ", 60)},           // two bytes each
      {"ab" + Repeat("€", 30), 20, "ab" + Repeat("€", 18)},  // three bytes each
      {Repeat("😀", 25), 20, Repeat("😀", 20)},          // four bytes each
      {"Año", 3, "Año"},
      {"Año", 2, "Añ"},
      {"", 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CutText(c.text, c.limit), c.cut);
  }
}

// ---- The list in memory ----

TEST(JournalList, RecordsAreTranslatedCutBookedAndNumbered) {
  ComponentDb cdb = JournalDb();
  Started(cdb, [] {
    ClearJournal();
    const std::string long_text = Repeat("é", 100);
    // Customer 2 has Spanish as its language and customer 1 as its parent, so this one record
    // covers both the translation and the choice of the billing customer.
    ASSERT_EQ(AddJournalRecord(Customer(2, "ES", Variant(int32_t(1))), Service(Variant(int32_t(101))),
                               Fields("DSL internet, monthly")),
              0);
    ASSERT_EQ(AddJournalItem(kPost, Repeat("Ä", 25), long_text, Variant(Cur("100")), "1"), 0);
    ASSERT_EQ(AddJournalItem(kPost, "4900", "Partner discount", Variant(Cur("-5")), "2"), 0);
    // A Null amount is accepted and stored as zero; the item still takes its place in the record.
    ASSERT_EQ(AddJournalItem(kPost, "2200", "Null amount", Variant(Null), "0"), 0);
    Currency debit, credit;
    // The sums can be read while the record is still open. Items 100, -5 and Null give credit 100
    // and debit 5: the two sides are kept apart, not netted to 95.
    GetJournalRecordAmounts(debit, credit);
    EXPECT_EQ(debit, Cur("5"));
    EXPECT_EQ(credit, Cur("100"));
    Variant key;
    ASSERT_EQ(CloseJournalRecord(key, debit, credit), 0);
    // Until the journal is written a record has no database key, so closing hands out its position
    // in the list, counted from 1.
    EXPECT_EQ(key, Variant("INDEX:1"));

    // A record without items takes no position; an open one is dropped by
    // the next record.
    ASSERT_EQ(AddJournalRecord(Customer(1, "EN"), Service(Null), Fields("Empty")), 0);
    // Closing without items is no error. It also resets the output values: credit still held 100
    // from the first record and must come back as zero.
    ASSERT_EQ(CloseJournalRecord(key, debit, credit), 0);
    EXPECT_TRUE(key.IsNull());
    EXPECT_EQ(credit, Currency());
    ASSERT_EQ(AddJournalRecord(Customer(1, "EN"), Service(Null), Fields(long_text.c_str())), 0);
    ASSERT_EQ(AddJournalItem(kPost, "4000", "Left open", Variant(Cur("1")), "1"), 0);
    const std::string third = Repeat("ß", 100);
    ASSERT_EQ(AddJournalRecord(Customer(1, "EN"), Service(Null), Fields(third.c_str())), 0);
    ASSERT_EQ(AddJournalItem(kPost, "4000", "x", Variant(Cur("2")), "1"), 0);
    ASSERT_EQ(CloseJournalRecord(key, debit, credit), 0);
    // Four records were begun, but the empty one and the one left open took no number, so this one
    // is second.
    EXPECT_EQ(key, Variant("INDEX:2"));
    // Nothing is open now: items have nowhere to go.
    EXPECT_EQ(AddJournalItem(kPost, "4000", "x", Variant(Cur("2")), "1"), -1);

    const std::vector<JournalRecord>& list = JournalRecords();
    ASSERT_EQ(list.size(), 2u);
    const JournalRecord& first = list[0];
    EXPECT_EQ(first.description, "Internet DSL, mensual");
    EXPECT_EQ(first.billing_customer_key, Variant(int32_t(1)));  // the parent
    EXPECT_EQ(first.service_key, Variant(int32_t(101)));
    EXPECT_TRUE(first.completed);
    ASSERT_EQ(first.items.size(), 3u);
    // The limits differ by field: 20 characters for an account code, 60 for an item description
    // and 80 for a record description. All the test texts are longer and use two-byte letters, so
    // a cut by bytes would give shorter results.
    EXPECT_EQ(first.items[0].account_code, Repeat("Ä", 20));
    EXPECT_EQ(first.items[0].description, Repeat("é", 60));
    EXPECT_EQ(first.items[1].description, "Descuento de socio");
    EXPECT_EQ(first.items[2].amount, Currency());
    EXPECT_EQ(list[1].description, Repeat("ß", 80));
    EXPECT_EQ(list[1].billing_customer_key, Variant(int32_t(1)));  // no parent: itself
  });
}

// A translator whose non-empty return value is the error text. It fails for "bad" and leaves any
// other text as it is.
class FailingLanguage : public LanguageComponent {
 public:
  std::string Initialize(std::shared_ptr<CDatabase>, const std::string&,
                         const std::string&) override { return ""; }
  std::string SubstituteLanguageResource(std::string&, std::string& text) override {
    return text == "bad" ? "No translation for bad" : "";
  }
  void Terminate() override {}
};

TEST(JournalList, AFailedTranslationIsReportedAndAddsNothing) {
  ComponentDb cdb = JournalDb();
  Started(cdb, [] {
    // Replaced after Started has initialised Main, so start-up runs with the regular component and
    // the translations below use this one.
    State().components.language = std::make_unique<FailingLanguage>();
    ClearJournal();
    EXPECT_EQ(AddJournalRecord(Customer(1, "EN"), Service(Null), Fields("bad")), -1);
    EXPECT_TRUE(JournalRecords().empty());
    ASSERT_EQ(AddJournalRecord(Customer(1, "EN"), Service(Null), Fields("good")), 0);
    EXPECT_EQ(AddJournalItem(kPost, "4000", "bad", Variant(Cur("1")), "1"), -1);
    // The failed item leaves the record open with no items; the failure does not close or drop it.
    EXPECT_TRUE(OpenJournalRecord()->items.empty());
    // Messages add up: each failure appends its text, a full stop is added to it, and a blank line
    // separates the two.
    EXPECT_EQ(MessageText(), "No translation for bad.\r\n\r\nNo translation for bad.");
  });
}

// ---- Writing ----

std::vector<std::string> JournalRows(const ComponentDb& cdb) {
  // Each row becomes one text with its columns joined by "|" in the order listed here. The
  // expected strings depend on that order, so a column added or moved here changes them too.
  return ReadRows(cdb, "SELECT * FROM tblJournal ORDER BY JournalKey",
                  {{"JournalKey", lyxdtKey}, {"PostDate", lyxdtDate},
                   {"SourceCustomerKey", lyxdtKeyRef}, {"BillingCustomerKey", lyxdtKeyRef},
                   {"ServiceKey", lyxdtKeyRef}, {"LinkedJournalKey", lyxdtKeyRef},
                   {"LinkOperation", lyxdtString}, {"Type", lyxdtString},
                   {"Description", lyxdtString}, {"DebitAmount", lyxdtCurrency},
                   {"CreditAmount", lyxdtCurrency}, {"BillStatus", lyxdtString},
                   {"ExportBatch", lyxdtLong}, {"CreateUserID", lyxdtString}});
}

// Sorted by record and then by Sequence, so the items of a record stay together in their written
// order.
std::vector<std::string> ItemRows(const ComponentDb& cdb) {
  return ReadRows(cdb, "SELECT * FROM tblJournalItem ORDER BY JournalKey, Sequence",
                  {{"JournalKey", lyxdtKeyRef}, {"Sequence", lyxdtInteger},
                   {"ItemDate", lyxdtDate}, {"AccountCode", lyxdtString},
                   {"Description", lyxdtString}, {"DebitAmount", lyxdtCurrency},
                   {"CreditAmount", lyxdtCurrency}, {"TaxStatus", lyxdtString}});
}

std::vector<std::string> OrderRows(const ComponentDb& cdb) {
  return ReadRows(cdb, "SELECT * FROM tblPurchaseOrder ORDER BY PurchaseOrderKey",
                  {{"PurchaseOrderKey", lyxdtKey}, {"RemainingBalance", lyxdtCurrency}});
}

std::vector<std::string> BillRows(const ComponentDb& cdb) {
  return ReadRows(cdb, "SELECT * FROM tblBill ORDER BY BillKey",
                  {{"BillKey", lyxdtKey}, {"ARAmount", lyxdtCurrency}});
}

// The columns read previous balance, current debit, current credit, open bills, open payments.
std::vector<std::string> BalanceRow(const ComponentDb& cdb) {
  return ReadRows(cdb, "SELECT * FROM tblCustomerBalance WHERE CustomerKey = 1",
                  {{"PreviousBalance", lyxdtCurrency}, {"CurrentDebit", lyxdtCurrency},
                   {"CurrentCredit", lyxdtCurrency}, {"OpenBillAmount", lyxdtCurrency},
                   {"OpenPaymentAmount", lyxdtCurrency}});
}

// Follows the whole call order of a posting: begin the transaction, load the balance, open the
// tables, write, save the balance, close the tables, commit. WriteJournal changes the balance in
// memory, and SaveCustomerBalance is what stores it, so both belong in the same transaction.
TEST(JournalWrite, RowsItemsOrdersBalanceAndBillsAreWritten) {
  ComponentDb cdb = JournalDb();
  Started(cdb, [&] {
    ClearJournal();
    Record(Variant(int32_t(102)), {{"4000", "DSL internet, monthly", "100"},
                                   {"4900", "Partner discount", "-5"}});
    Record(Variant(int32_t(101)), {{"4000", "Credit", "-30"}});
    // The temporary string behind c_str() lives until the end of this statement, which is long
    // enough because Record uses it before returning.
    Record(Null, {{"4000", Repeat("ø", 70).c_str(), "12.5"}});
    ASSERT_EQ(db::BeginTrans(0), 0);
    CustomerBalance balance;
    ASSERT_TRUE(LoadCustomerBalance(Variant(int32_t(1)), balance)) << MessageText();
    ASSERT_EQ(OpenJournalTables(), 0) << MessageText();
    ASSERT_EQ(WriteJournal(balance), 0) << MessageText();
    ASSERT_TRUE(SaveCustomerBalance(balance)) << MessageText();
    CloseJournalTables();
    ASSERT_EQ(db::CommitTrans(0), 0);

    const std::vector<JournalRecord>& list = JournalRecords();
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> keys;
    for (const JournalRecord& r : list) {
      // Writing fills stored_key in the listed records. The expected rows take their keys from
      // there, so the test does not depend on which numbers the database hands out.
      ASSERT_FALSE(r.stored_key.IsNull());
      keys.push_back(test::CellText(r.stored_key));
    }
    const std::string tail = "|S|Service charge|";
    EXPECT_EQ(JournalRows(cdb),
              (std::vector<std::string>{
                  keys[0] + "|2026-12-20|1|1|102|NULL|N" + tail + "5|100|1|NULL|poster",
                  keys[1] + "|2026-12-20|1|1|101|NULL|N" + tail + "30|0|1|NULL|poster",
                  keys[2] + "|2026-12-20|1|1|NULL|NULL|N" + tail + "0|12.5|1|NULL|poster"}));
    // Sequence starts again at 1 in each record, and the 70 letters of the last description are
    // stored as 60.
    EXPECT_EQ(ItemRows(cdb),
              (std::vector<std::string>{
                  keys[0] + "|1|2026-12-20|4000|DSL internet, monthly|0|100|1",
                  keys[0] + "|2|2026-12-20|4900|Partner discount|5|0|1",
                  keys[1] + "|1|2026-12-20|4000|Credit|30|0|1",
                  keys[2] + "|1|2026-12-20|4000|" + Repeat("ø", 60) + "|0|12.5|1"}));
    // 102 names no order: its net 95 comes off the order covering all
    // services; 101's order has no budget and stays as it is.
    EXPECT_EQ(OrderRows(cdb), (std::vector<std::string>{"1|2192.6", "2|0"}));
    // Charges 112.50, credits 35; the credit of 30 pays the bill due first.
    EXPECT_EQ(BalanceRow(cdb), (std::vector<std::string>{"281.15|112.5|35|251.15|0"}));
    // Bill 1 has nothing open and is passed over; bill 2 goes from 62.4 to 32.4, and the open bill
    // amount falls by the same 30. The discount of 5 pays no bill, because its record is a net
    // charge of 95.
    EXPECT_EQ(BillRows(cdb), (std::vector<std::string>{"1|0", "2|32.4", "3|218.75"}));
    // Keys up to 2 belong to the sample data. The payment is one row for bill 2, dated the day of
    // the run and not the post date of the record.
    EXPECT_EQ(ReadRows(cdb, "SELECT * FROM tblAR WHERE ARKey > 2",
                       {{"BillKey", lyxdtKeyRef}, {"Amount", lyxdtCurrency},
                        {"PostDate", lyxdtDate}}),
              (std::vector<std::string>{"2|30|" + Date::Today().ToIsoDate()}));
  });
}

// The charge of 40 takes order 1 from 2287.6 to 2247.6. The balance is a default one and is never
// saved, as the test looks at the orders alone.
TEST(JournalWrite, TheWorkingListNamesTheServicesOrder) {
  ComponentDb cdb = JournalDb();
  Started(cdb, [&] {
    // The row of 102 names no order, its working record names order 1.
    WorkingService s = Service(Variant(int32_t(102)));
    s.vntPurchaseOrderKey = Variant(int32_t(1));
    // Service 7 stands first so that the record of 102 has to be found by its key, not by being at
    // the front.
    Services().working = {Service(Variant(int32_t(7))), s};
    ClearJournal();
    Record(Variant(int32_t(102)), {{"4000", "Charge", "40"}});
    ASSERT_EQ(db::BeginTrans(0), 0);
    CustomerBalance balance;
    ASSERT_EQ(OpenJournalTables(), 0) << MessageText();
    ASSERT_EQ(WriteJournal(balance), 0) << MessageText();
    CloseJournalTables();
    ASSERT_EQ(db::CommitTrans(0), 0);
    EXPECT_EQ(OrderRows(cdb), (std::vector<std::string>{"1|2247.6", "2|0"}));
    Services().working.clear();
  });
}

// "BillKey|ARAmount" of every bill, read inside this thread's transaction.
std::vector<std::string> BillRowsOnThisConnection() {
  std::vector<std::string> rows;
  db::QueryRecord q;
  // EXPECT is used because ASSERT needs a function returning void. A failure therefore does not
  // stop here, which is why the loop also tests that r is positive.
  EXPECT_EQ(db::BuildQuery(0, q, "SELECT BillKey, ARAmount FROM tblBill ORDER BY BillKey"), 0);
  const int16_t r = db::Query(lyxrtStatic, q);
  EXPECT_GT(r, 0);
  for (; r > 0 && !db::IsEOF(r); db::MoveNext(r)) {
    Variant key, open;
    db::GetField(r, "BillKey", lyxdtKey, key);
    db::GetField(r, "ARAmount", lyxdtCurrency, open);
    rows.push_back(test::CellText(key) + "|" + test::CellText(open));
  }
  db::CloseResultset(r);
  return rows;
}

// Everything after open_bills is an expected result. The defaults of status and message describe
// success, so a case names them just when it should fail.
struct BalanceCase {
  const char* name;
  std::vector<std::vector<const char*>> records;  // type, bill status, amounts...
  const char* open_bills;                          // OpenBillAmount before
  const char* previous, *debit, *credit, *open_after, *payment_after;
  std::vector<std::string> bills;
  int16_t status = 0;
  const char* message = "";
};

TEST(JournalWrite, BalanceRulesAndOpenBills) {
  // The open amounts of the sample bills, 62.4 + 218.75 = 281.15, as they stand when no credit is
  // applied.
  const std::vector<std::string> untouched = {"1|0", "2|62.4", "3|218.75"};
  // A net credit pays open bills up to OpenBillAmount, and the rest becomes an open payment: 30
  // against 20 takes bill 2 from 62.4 to 42.4 and leaves 10. Type X moves PreviousBalance instead
  // of the current sums. Bill status 3 keeps a record out of the balance, also when written with
  // blanks or a small type letter. With 300 claimed as open but 281.15 on the bills, 18.85 finds
  // no bill and the write fails, after the balance fields have already changed.
  const BalanceCase cases[] = {
      {"charges only", {{"S", "1", "50"}, {"S", "1", "20", "-5"}}, "281.15",
       "0", "70", "5", "281.15", "0", untouched},
      {"credit above the open bills amount", {{"S", "1", "-30"}}, "20",
       "0", "0", "30", "0", "10", {"1|0", "2|42.4", "3|218.75"}},
      {"no open bills amount", {{"S", "1", "-30"}}, "0", "0", "0", "30", "0", "30", untouched},
      {"previous balance", {{"X", "1", "-40", "10"}}, "0", "30", "0", "0", "0", "30", untouched},
      {"left out of the balance", {{"S", "3", "-40"}, {"s ", " 3", "25"}}, "100",
       "0", "0", "0", "100", "0", untouched},
      {"more than the bills hold", {{"S", "1", "-300"}}, "300", "0", "0", "300", "0", "0",
       {"1|0", "2|0", "3|0"}, -1, "Open bill amount does not match existing bills."},
  };
  // One database serves all cases, since each case rolls back and the next one finds the same
  // bills again.
  ComponentDb cdb = JournalDb();
  Started(cdb, [&] {
    for (const BalanceCase& c : cases) {
      SCOPED_TRACE(c.name);
      ClearJournal();
      for (const auto& r : c.records) {
        std::vector<ItemDef> items;
        // The first two entries are type and bill status, so the amounts start at index 2.
        for (size_t i = 2; i < r.size(); ++i) items.push_back({"4000", "Line", r[i]});
        Record(Null, items, r[0], r[1]);
      }
      // The balance is built here instead of loaded, with zeros in the other fields, so the
      // expected values are exactly what the case's records add.
      CustomerBalance b;
      for (Variant* v : {&b.PreviousBalance, &b.CurrentDebit, &b.CurrentCredit,
                         &b.CollectionDebit, &b.CollectionCredit, &b.OpenPaymentAmount})
        *v = Variant(Currency());
      b.OpenBillAmount = Variant(Cur(c.open_bills));
      ASSERT_EQ(db::BeginTrans(0), 0);
      ASSERT_EQ(OpenJournalTables(), 0) << MessageText();
      // EXPECT and not ASSERT: a wrong result must not leave the lambda before the rollback below,
      // and the remaining cases should still run.
      EXPECT_EQ(WriteJournal(b), c.status);
      EXPECT_EQ(MessageText(), c.message);
      EXPECT_EQ(b.PreviousBalance, Variant(Cur(c.previous)));
      EXPECT_EQ(b.CurrentDebit, Variant(Cur(c.debit)));
      EXPECT_EQ(b.CurrentCredit, Variant(Cur(c.credit)));
      EXPECT_EQ(b.OpenBillAmount, Variant(Cur(c.open_after)));
      EXPECT_EQ(b.OpenPaymentAmount, Variant(Cur(c.payment_after)));
      // Must come before the rollback and on this connection, because another connection would not
      // see the uncommitted payments.
      EXPECT_EQ(BillRowsOnThisConnection(), c.bills);
      CloseJournalTables();
      ASSERT_EQ(db::RollbackTrans(0), 0);
      // Messages add up, so the text of a failed case would otherwise appear in the next case's
      // comparison.
      ClearMessage();
    }
  });
  // Read after the thread has ended: none of the rolled-back cases left a journal row.
  EXPECT_TRUE(JournalRows(cdb).empty());
}

TEST(JournalWrite, AFailureLeavesNothingAfterTheRollback) {
  ComponentDb cdb = JournalDb();
  // Read before the posting, so the comparison at the end needs no fixed amounts.
  const std::vector<std::string> orders = OrderRows(cdb);
  Started(cdb, [&] {
    ClearJournal();
    // The valid record comes first, so the write has work to do before it meets the record that
    // fails.
    Record(Variant(int32_t(102)), {{"4000", "Charge", "40"}});
    Record(Variant(int32_t(999)), {{"4000", "Charge", "10"}});  // no such service
    ASSERT_EQ(db::BeginTrans(0), 0);
    CustomerBalance balance;
    ASSERT_EQ(OpenJournalTables(), 0) << MessageText();
    EXPECT_LT(WriteJournal(balance), 0);
    EXPECT_EQ(MessageText(), "Service record is missing.");
    // WriteJournal does not undo its own work. After a failure the caller still closes the tables
    // and then rolls back, which also takes back what was written for the first record.
    CloseJournalTables();
    ASSERT_EQ(db::RollbackTrans(0), 0);
  });
  EXPECT_TRUE(JournalRows(cdb).empty());
  EXPECT_TRUE(ItemRows(cdb).empty());
  EXPECT_EQ(OrderRows(cdb), orders);
}

}  // namespace
}  // namespace lyx
