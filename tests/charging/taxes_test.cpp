// Taxes: the tax items applied to journal records (operations, item types,
// limits, rounding, discounts, descriptions), the validity of tax entries
// by date, and the loading of the tax tables with their failure messages.
// The table tests run on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charging/journal_record.h"
#include "charging/taxes.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;
using test::OnFreshThread;

// The result of Parse is dereferenced unchecked, so the text must be a valid amount.
Currency Money(const char* text) { return *Currency::Parse(text); }

const Date kDay = Date::FromYmd(2025, 3, 1);

// ---- Tax items applied to a record, without a database ----

struct ItemDef {
  // Operation 1 writes a tax line from revenue alone, and 3 also takes in taxes computed by
  // earlier items. The cases with 2 and 4 expect no line of their own; the tax of 2 still counts
  // for a later compound item.
  int16_t op = 1;
  // Type A taxes the accounts that match the mask, type C those that do not. A mask may list
  // several patterns with commas, and a star stands for any ending.
  const char* type = "A";
  const char* mask = "4*";
  double rate = 100;
  // Null means no limit. MinAmount 100 on a base of 150 leaves 150 - 100 + 0.01 = 50.01 with two
  // decimals, but 51 with none, because the added unit is the currency's smallest. MinTax 1 lifts
  // 5 percent of 10 from 0.50 to 1, yet leaves a tax of 0 or a negative tax alone.
  Variant min_amount{Null}, max_amount{Null}, min_tax{Null}, max_tax{Null};
  const char* account = "2200";
  const char* description = "Tax [[TaxRate]]% on [[Amount]]";
};

struct Line {
  const char* account;
  const char* amount;
  // Status "1" marks taxable revenue, "2" a discount and "0" a tax line.
  const char* status = "1";
};

struct TaxLine {
  const char* account;
  const char* amount;
};

// Installs one tax "T" valid on every date with the given items.
void InstallTax(const std::vector<ItemDef>& defs, int16_t rounding = 1) {
  // The whole state is replaced, so entries, indexes and totals from an earlier call do not mix
  // with the new tax.
  TaxState& t = State().taxes;
  t = TaxState{};
  TaxEntry e;
  e.tax_key = Variant(int32_t{1});
  e.tax_code = "T";
  // Null on both ends makes the entry valid for whatever date a test passes.
  e.start_date = e.end_date = Variant(Null);
  for (const ItemDef& s : defs)
    e.items.push_back({s.description, s.op, s.type, s.mask, s.min_amount, s.max_amount,
                       s.min_tax, s.max_tax, Variant(s.rate), s.account});
  t.entries.push_back(e);
  // The indexes hold positions counted from 1, because FindTax answers 0 for a code it does not
  // find.
  t.key_index.Add("1", 1);
  t.code_index.Add("T", 1);
  t.rounding = rounding;
  t.loaded = true;
}

// Only the items are filled in. The credit and debit amounts keep their defaults, so after taxing
// they show just what the tax lines added.
JournalRecord RecordOf(const std::vector<Line>& lines) {
  JournalRecord r;
  for (const Line& l : lines) r.items.push_back({kDay, l.account, "", Money(l.amount), l.status});
  return r;
}

// The tax lines of the record as "account amount" texts.
std::vector<std::string> TaxLines(const JournalRecord& r) {
  // Tax lines that were on the record before the call are listed too, so a case that starts with
  // one must name it first among its expected taxes.
  std::vector<std::string> out;
  for (const JournalItem& i : r.items)
    if (i.tax_status == "0") out.push_back(i.account_code + " " + i.amount.ToText());
  return out;
}

std::vector<std::string> Expected(const std::vector<TaxLine>& lines) {
  std::vector<std::string> out;
  for (const TaxLine& l : lines)
    out.push_back(std::string(l.account) + " " + Money(l.amount).ToText());
  return out;
}

// One run of TaxJournalRecord: the items of tax "T", the lines of the record and the tax lines
// expected afterwards, in order. Rounding is 0 to cut, 1 to round a half away from zero and 2 to
// round any remainder away from zero.
struct TaxCase {
  const char* name;
  std::vector<ItemDef> items;
  std::vector<Line> lines;
  std::vector<TaxLine> taxes;
  int16_t rounding = 1;
  int16_t decimals = 2;
};

Variant V(const char* amount) { return Variant(Money(amount)); }

const TaxCase kCases[] = {
    // Limits of the base (rate 100 shows the taxed base itself).
    {"no limits tax the whole base", {{}}, {{"40", "150"}}, {{"2200", "150"}}},
    {"MinAmount keeps the part above it plus one unit", {{.min_amount = V("100")}},
     {{"40", "150"}}, {{"2200", "50.01"}}},
    {"a base equal to MinAmount is taxed on one unit", {{.min_amount = V("100")}},
     {{"40", "100"}}, {{"2200", "0.01"}}},
    {"a base below MinAmount is not taxed", {{.min_amount = V("100")}}, {{"40", "99.99"}}, {}},
    {"MinAmount counts whole units without decimal places", {{.min_amount = V("100")}},
     {{"40", "150"}}, {{"2200", "51"}}, 1, 0},
    {"a negative MinAmount mirrors the threshold for credits", {{.min_amount = V("-100")}},
     {{"40", "-150"}}, {{"2200", "-50.01"}}},
    {"a negative MinAmount leaves charges untaxed", {{.min_amount = V("-100")}},
     {{"40", "50"}}, {}},
    {"MaxAmount caps a charge", {{.max_amount = V("1000")}}, {{"40", "1500"}},
     {{"2200", "1000"}}},
    {"a negative MaxAmount caps a credit", {{.max_amount = V("-1000")}}, {{"40", "-1500"}},
     {{"2200", "-1000"}}},
    {"MinAmount 0 leaves a credit untaxed", {{.min_amount = V("0")}}, {{"40", "-50"}}, {}},
    {"without limits a credit gives a negative tax", {{.rate = 10}}, {{"40", "-50"}},
     {{"2200", "-5"}}},
    {"MinAmount 0 with MaxAmount 0 leaves a charge untaxed",
     {{.min_amount = V("0"), .max_amount = V("0")}}, {{"40", "50"}}, {}},
    // Least and greatest tax.
    {"MinTax lifts a small tax", {{.rate = 5, .min_tax = V("1")}}, {{"40", "10"}},
     {{"2200", "1"}}},
    {"MinTax gives no line for a tax of 0", {{.rate = 5, .min_tax = V("1")}},
     {{"50", "10"}}, {}},
    {"MaxTax caps a large tax", {{.rate = 10, .max_tax = V("5")}}, {{"40", "150"}},
     {{"2200", "5"}}},
    {"MinTax never turns a credit into a charge", {{.rate = 6, .min_tax = V("0.25")}},
     {{"40", "-10"}}, {{"2200", "-0.6"}}},
    // Rounding to the decimal places.
    {"Rounding 0 cuts toward zero", {{.rate = 10}}, {{"40", "12.39"}}, {{"2200", "1.23"}}, 0},
    {"Rounding 2 rounds away from zero", {{.rate = 10}}, {{"40", "12.31"}}, {{"2200", "1.24"}},
     2},
    {"Rounding 1 rounds a half away from zero", {{.rate = 10}}, {{"40", "12.35"}},
     {{"2200", "1.24"}}},
    {"Rounding 1 rounds below a half down", {{.rate = 10}}, {{"40", "12.349"}},
     {{"2200", "1.23"}}},
    {"Rounding 1 rounds a negative half away from zero", {{.rate = 10}}, {{"40", "-12.35"}},
     {{"2200", "-1.24"}}},
    {"the rate product rounds a half ten-thousandth to even", {{.rate = 2.5}},
     {{"40", "0.01"}}, {{"2200", "0.0002"}}, 1, 4},
    {"large amounts stay exact", {{}}, {{"40", "900000000000.1234"}},
     {{"2200", "900000000000.1234"}}, 1, 4},
    // Item types and masks.
    {"type A takes the matching accounts", {{.mask = "40,41", .rate = 10}},
     {{"40", "100"}, {"41", "10"}, {"45", "50"}}, {{"2200", "11"}}},
    {"type C takes the other accounts", {{.type = "C", .mask = "45", .rate = 10}},
     {{"40", "100"}, {"45", "50"}}, {{"2200", "10"}}},
    {"type C without a mask takes all revenue", {{.type = "C", .mask = "", .rate = 10}},
     {{"40", "100"}, {"45", "50"}}, {{"2200", "15"}}},
    {"amounts of one account are summed before the limits", {{.max_amount = V("120")}},
     {{"40", "100"}, {"40", "50"}}, {{"2200", "120"}}},
    // Operations.
    {"operation 2 keeps its tax for a later compound item",
     {{.op = 2, .type = "C", .mask = "", .rate = 10, .account = "2230"},
      {.op = 3, .type = "C", .mask = "", .rate = 10}},
     {{"40", "100"}}, {{"2200", "11"}}},
    {"operation 1 does not take the taxes before it",
     {{.op = 4, .type = "C", .mask = "", .rate = 10, .account = "2230"},
      {.op = 1, .type = "C", .mask = "", .rate = 10}},
     {{"40", "100"}}, {{"2200", "10"}}},
    {"a compound type A item takes the taxes its mask matches",
     {{.op = 1, .mask = "40", .rate = 10, .account = "2230"},
      {.op = 1, .mask = "50", .rate = 10, .account = "5010"},
      {.op = 3, .mask = "40,223*", .rate = 10, .account = "2210"}},
     {{"40", "100"}, {"50", "100"}}, {{"2230", "10"}, {"5010", "10"}, {"2210", "11"}}},
    // Discounts and lines that are not taxable.
    {"a discount reduces the base by its share", {{.rate = 10}},
     {{"40", "100"}, {"49", "-10", "2"}}, {{"2200", "9"}}},
    {"a discount is shared over the accounts", {{.mask = "40", .rate = 100}},
     {{"40", "30"}, {"41", "60"}, {"49", "-30", "2"}}, {{"2200", "20"}}},
    {"a discount above the taxable sum leaves nothing to tax", {{.rate = 10}},
     {{"40", "100"}, {"49", "-150", "2"}}, {}},
    {"a discount of the same sign is not a discount", {{.rate = 10}},
     {{"40", "100"}, {"49", "10", "2"}}, {{"2200", "10"}}},
    {"tax lines already on the record are not taxed", {{.type = "C", .mask = "", .rate = 10}},
     {{"40", "100"}, {"2200", "50", "0"}}, {{"2200", "50"}, {"2200", "10"}}},
};

TEST(TaxItems, ApplyTheirOperationsTypesLimitsAndRounding) {
  for (const TaxCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh thread per case keeps messages and totals of one case out of the next; the check for
    // an empty message below relies on it.
    OnFreshThread([&] {
      InstallTax(c.items, c.rounding);
      // The number of decimals sets both the place a tax is rounded to and the unit that MinAmount
      // adds, so it must be set before the record is taxed.
      SetTaxCurrency(c.decimals, "#,##0.00");
      JournalRecord r = RecordOf(c.lines);
      // Tax lines are appended, so from this index on the items are the new ones.
      const size_t lines_before = r.items.size();
      ASSERT_EQ(TaxJournalRecord(r, kDay, "T"), 0) << MessageText();
      EXPECT_EQ(MessageText(), "");
      EXPECT_EQ(TaxLines(r), Expected(c.taxes));
      // The record's amounts follow the sign of each new line.
      Currency credit, debit;
      for (size_t i = lines_before; i < r.items.size(); ++i) {
        // A tax of 0 or more adds to the credit amount, and a negative one adds its absolute value
        // to the debit amount. A tax of -5 thus leaves a credit of 0 and a debit of 5.
        const Currency a = r.items[i].amount;
        EXPECT_EQ(r.items[i].item_date, kDay);
        (a >= Currency() ? credit : debit) += a >= Currency() ? a : -a;
      }
      EXPECT_EQ(r.credit_amount, credit);
      EXPECT_EQ(r.debit_amount, debit);
    });
  }
}

TEST(TaxItems, DescriptionsShowTheRateAndTheBaseBeforeItsLimits) {
  OnFreshThread([] {
    // R10 aligns the amount right in ten characters: "1,500.00" has eight, so two blanks come
    // before it. The second item uses operation 2, so its description must not appear on the
    // record.
    InstallTax({{.rate = 6.5, .max_amount = V("1000"),
                 .description = "Sales tax [[TaxRate]]% on [[Amount:R10]]"},
                {.op = 2, .rate = 1, .description = "Kept [[TaxRate]]"}});
    SetTaxCurrency(2, "#,##0.00");
    JournalRecord r = RecordOf({{"40", "1500"}});
    ASSERT_EQ(TaxJournalRecord(r, kDay, "T"), 0) << MessageText();
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[1].description, "Sales tax 6.5% on   1,500.00");
    // The tax is 6.5 percent of the capped 1,000, although the description shows the full base of
    // 1,500.
    EXPECT_EQ(r.items[1].amount, Money("65"));
    EXPECT_EQ(r.items[1].tax_status, "0");
  });
}

// A currency whose symbol takes several bytes: the widths of the
// description count its characters, and no cut splits the symbol.
TEST(TaxItems, DescriptionsAlignAMultiByteCurrencySymbolByCharacters) {
  OnFreshThread([] {
    // "€1,500.00" has nine characters, so R10 adds one blank; counted in UTF-8 bytes it would be
    // eleven and get none. L2 keeps the first two characters, "€1", where a cut after two bytes
    // would break the symbol.
    InstallTax({{.rate = 10, .description = "VAT on [[Amount:R10]] ([[Amount:L2]])"}});
    SetTaxCurrency(2, "€#,##0.00");
    JournalRecord r = RecordOf({{"40", "1500"}});
    ASSERT_EQ(TaxJournalRecord(r, kDay, "T"), 0) << MessageText();
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[1].description, "VAT on  €1,500.00 (€1)");
  });
}

TEST(TaxItems, NoTaxCodeOrNoTaxableAmountGivesNoLinesAndNoMessage) {
  OnFreshThread([] {
    InstallTax({{.rate = 10}});
    JournalRecord r = RecordOf({{"40", "100"}});
    EXPECT_EQ(TaxJournalRecord(r, kDay, ""), 0);
    // A discount and an existing tax line are not taxable revenue. With nothing to tax, the
    // undefined code "UNKNOWN" is no error.
    JournalRecord discounts_only = RecordOf({{"49", "-10", "2"}, {"2200", "5", "0"}});
    EXPECT_EQ(TaxJournalRecord(discounts_only, kDay, "UNKNOWN"), 0);
    JournalRecord zero = RecordOf({{"40", "0"}});
    EXPECT_EQ(TaxJournalRecord(zero, kDay, "UNKNOWN"), 0);
    // The records began with 1, 2 and 1 items, so a sum of 4 shows that no line was added.
    EXPECT_EQ(r.items.size() + discounts_only.items.size() + zero.items.size(), 4u);
    EXPECT_EQ(MessageText(), "");
    JournalRecord unknown = RecordOf({{"40", "100"}});
    // With a taxable amount of 100 the code does matter: the call answers -1, leaves a message and
    // adds no line.
    EXPECT_EQ(TaxJournalRecord(unknown, kDay, "NOPE"), -1);
    EXPECT_EQ(MessageText(), "Tax code 'NOPE' is undefined for date 3/1/2025.");
    EXPECT_EQ(unknown.items.size(), 1u);
  });
}

TEST(AccountTotals, SumByExactCodeAndGrowBeyondTheirRoom) {
  OnFreshThread([] {
    ResetTaxTotals();
    // The 250 additions go over 125 codes, so each code gets 1.5 twice and ends at 3.
    for (int i = 0; i < 250; ++i)
      ASSERT_EQ(AddTaxableAmount("A" + std::to_string(i % 125), Money("1.5")), 0);
    // Codes are compared with their case: "a0" opens entry 126 instead of adding to "A0". The zero
    // amount for "A1" below changes neither the count nor the sum.
    ASSERT_EQ(AddTaxableAmount("a0", Money("2")), 0);
    ASSERT_EQ(AddTaxableAmount("A1", Currency()), 0);
    const AccountTotals& r = Taxes().revenue;
    ASSERT_EQ(r.count, 126);
    // Entries are counted from 1 and stay in the order in which their codes first came.
    EXPECT_EQ(r.entries(1).code, "A0");
    EXPECT_EQ(r.entries(1).amount, Money("3"));
    EXPECT_EQ(r.entries(126).code, "a0");
    // 125 codes at 3 make 375, and the 2 for "a0" brings the sum to 377.
    EXPECT_EQ(r.grand_total, Money("377"));
    // Revenue and taxes are totalled apart, so adding taxable amounts leaves the tax totals empty.
    EXPECT_EQ(Taxes().taxes.count, 0);
    ResetTaxTotals();
    EXPECT_EQ(Taxes().revenue.count, 0);
    EXPECT_EQ(Taxes().revenue.grand_total, Currency());
  });
}

// ---- The tax tables in the database ----

std::string SampleIni(const std::string& taxes_rounding) {
  std::ifstream in(test::SchemaDir() + "/sample/LyxService63S.ini");
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = ini.find("Taxes=1");
  // The 7 is the length of "Taxes=1". Only the first occurrence is replaced, and a text without it
  // is returned as it was read.
  if (at != std::string::npos) ini.replace(at, 7, "Taxes=" + taxes_rounding);
  return ini;
}

std::string TaxRow(int key, const char* code, const char* start, const char* end) {
  // A null pointer becomes an unquoted NULL, which leaves that end of the validity open.
  auto date = [](const char* d) { return d ? std::string("'") + d + "'" : std::string("NULL"); };
  return "INSERT INTO tblTax (TaxKey, TaxCode, StartDate, EndDate, Description) VALUES (" +
         std::to_string(key) + ", '" + code + "', " + date(start) + ", " + date(end) + ", '')";
}

// The description is quoted here, but operation, type, mask, rate and account go into the
// statement as given. Callers quote text values themselves, which also lets them pass NULL.
std::string ItemRow(int tax_key, const std::string& description, const std::string& operation,
                    const std::string& type, const std::string& mask, const std::string& rate,
                    const std::string& account) {
  // The counter lives across calls, so each row made in this program gets a key of its own, the
  // first being 101.
  static int item_key = 100;
  return "INSERT INTO tblTaxItem (TaxItemKey, TaxKey, Sequence, Description, Operation, "
         "TaxItemType, AccountCodeMask, TaxRate, AccountCode) VALUES (" +
         std::to_string(++item_key) + ", " + std::to_string(tax_key) +
         ", 1, '" + description + "', " + operation + ", " + type + ", " + mask + ", " + rate +
         ", " + account + ")";
}

// The component is gone when this returns, so its message is copied out first. The loaded taxes
// stay readable through Taxes() on the same thread, which the tests depend on.
bool Start(const ComponentDb& cdb, std::string& message) {
  Main component;
  const bool ok = test::InitializeOn(component, cdb);
  message = component.Message();
  return ok;
}

TEST(TaxTables, LoadAtStartUpAndChooseTheEntryValidOnTheDate) {
  ComponentDb cdb = test::CreateComponentDb(
      {.sample_data = true,
       .sql = {TaxRow(20, "DUAL", "2024-01-01", nullptr), TaxRow(21, "DUAL", "2025-01-01", nullptr),
               TaxRow(22, "OPENSTART", nullptr, "2030-12-31"),
               TaxRow(23, "OPENSTART", "2025-01-01", nullptr),
               ItemRow(20, "Old", "1", "'C'", "NULL", "1", "'2200'"),
               ItemRow(21, "New", "1", "'C'", "NULL", "2", "'2200'")}});
  OnFreshThread([&] {
    std::string message;
    ASSERT_TRUE(Start(cdb, message)) << message;
    EXPECT_EQ(Taxes().rounding, 1);
    const auto at = [](int y, int m, int d) { return Date::FromYmd(y, m, d); };
    auto code_of = [](int16_t i) {
      // FindTax gives a position counted from 1, with 0 for no entry, hence the test for 0 and the
      // minus 1.
      return i == 0 ? std::string() : Taxes().entries[i - 1].tax_code;
    };
    auto key_of = [](int16_t i) { return i == 0 ? -1 : *Taxes().entries[i - 1].tax_key.ToLong(); };
    // When several entries are valid on a date, the latest start wins: on 2025-02-01 both DUAL
    // entries apply and key 21, from 2025, is chosen over 20. An entry without a start gives way
    // to one that has begun, so OPENSTART finds 23 in June 2025 but 22 in 1990.
    struct Pick { const char* code; Date date; int key; } picks[] = {
        {"STATE", at(2025, 6, 30), 1}, {"STATE", at(2025, 7, 1), 2}, {"state", at(2030, 1, 1), 2},
        {"STATE", at(2019, 12, 31), -1}, {"DUAL", at(2025, 2, 1), 21},
        {"DUAL", at(2024, 6, 1), 20}, {"DUAL", at(2023, 12, 31), -1},
        {"OPENSTART", at(2025, 6, 1), 23}, {"OPENSTART", at(1990, 1, 1), 22},
        {"NOSUCH", at(2025, 6, 1), -1}};
    for (const Pick& p : picks) {
      SCOPED_TRACE(std::string(p.code) + " " + p.date.ToIsoDate());
      const int16_t i = FindTax(p.date, p.code);
      EXPECT_EQ(key_of(i), p.key);
      // Codes are found whatever their case, and the entry keeps its stored spelling: "state"
      // finds "STATE".
      if (i != 0) EXPECT_EQ(code_of(i), p.code == std::string("state") ? "STATE" : p.code);
    }
    // The entry valid on the record's date taxes it; before both starts the
    // code is undefined.
    SetTaxCurrency(2, "#,##0.00");
    JournalRecord r = RecordOf({{"40", "100"}});
    ASSERT_EQ(TaxJournalRecord(r, at(2025, 2, 1), "DUAL"), 0) << MessageText();
    // The line of 2 comes from the 2 percent item of entry 21; entry 20 would have given 1.
    EXPECT_EQ(TaxLines(r), Expected({{"2200", "2"}}));
    ClearMessage();
    EXPECT_EQ(TaxJournalRecord(r, at(2023, 12, 31), "DUAL"), -1);
    EXPECT_EQ(MessageText(), "Tax code 'DUAL' is undefined for date 12/31/2023.");
  });
  DropComponentDb(cdb);
}

TEST(TaxTables, TheSampleMetroTaxAppliesItsFiveItems) {
  ComponentDb cdb = test::CreateComponentDb({.sample_data = true});
  OnFreshThread([&] {
    std::string message;
    ASSERT_TRUE(Start(cdb, message)) << message;
    SetTaxCurrency(2, "#,##0.00");
    JournalRecord r = RecordOf({{"40", "100"}, {"45", "50"}});
    // RecordOf does not set the credit amount, so it is set here to the revenue of 100 + 50, to
    // which the taxes are then added.
    r.credit_amount = Money("150");
    ASSERT_EQ(TaxJournalRecord(r, Date::FromYmd(2025, 3, 1), "METRO"), 0) << MessageText();
    // State 6.5% of 100; levy 1% of 150 and fund 0.5% of 150 kept only;
    // city 2% of 100 + 8.75 taxes = 2.175; surcharge 3% of 100 - 10 + 0.01.
    EXPECT_EQ(TaxLines(r), Expected({{"2200", "6.5"}, {"2210", "2.18"}, {"2220", "2.7"}}));
    // Two revenue lines and three tax lines; the levy and the fund leave none.
    ASSERT_EQ(r.items.size(), 5u);
    EXPECT_EQ(r.items[2].description, "State sales tax 6.5% on 100.00");
    EXPECT_EQ(r.items[3].description, "City tax 2%");
    // 150 + 6.50 + 2.18 + 2.70 = 161.38, from the rounded tax lines only.
    EXPECT_EQ(r.credit_amount, Money("161.38"));
    // The tax total also counts the taxes that are kept without a line: 6.50 + 1.50 + 0.75 + 2.18
    // + 2.70 = 13.63.
    EXPECT_EQ(Taxes().taxes.grand_total, Money("13.63"));
  });
  DropComponentDb(cdb);
}

struct LoadFailure {
  const char* name;
  // The complete INSERT statement for the faulty row.
  std::string item;
  const char* message;
};

TEST(TaxTables, FaultyItemsFailStartUpWithTheirMessage) {
  ComponentDb cdb = test::CreateComponentDb({.sample_data = true});
  const LoadFailure cases[] = {
      {"no tax entry", ItemRow(99, "Orphan", "1", "'A'", "'40'", "5", "'2200'"),
       "Missing tax code for tax item Orphan."},
      {"operation 0", ItemRow(1, "Op zero", "0", "'A'", "'40'", "5", "'2200'"),
       "Invalid operation for tax item Op zero."},
      {"operation 5", ItemRow(1, "Op five", "5", "'A'", "'40'", "5", "'2200'"),
       "Invalid operation for tax item Op five."},
      {"no operation", ItemRow(1, "Op null", "NULL", "'A'", "'40'", "5", "'2200'"),
       "Invalid operation for tax item Op null."},
      {"lower-case type", ItemRow(1, "Lower", "1", "'a'", "'40'", "5", "'2200'"),
       "Invalid tax item type for tax item Lower."},
      {"type A without a mask", ItemRow(1, "No mask", "1", "'A'", "''", "5", "'2200'"),
       "Missing account code mask for tax item No mask."},
      {"no account", ItemRow(1, "No account", "1", "'C'", "NULL", "5", "''"),
       "Missing account code for tax item No account."},
      {"no rate", ItemRow(1, "No rate", "1", "'C'", "NULL", "NULL", "'2200'"),
       "Missing tax rate for tax item No rate."},
      {"negative rate", ItemRow(1, "Below", "1", "'C'", "NULL", "-0.5", "'2200'"),
       "Invalid tax rate for tax item Below."},
      {"rate 101", ItemRow(1, "Above", "1", "'C'", "NULL", "101", "'2200'"),
       "Invalid tax rate for tax item Above."},
  };
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database. Emptying the table first leaves the faulty row as the only
    // item, so the message cannot come from the sample items or an earlier case.
    ASSERT_EQ(test::ExecuteSql(cdb.db, "DELETE FROM tblTaxItem"), "");
    ASSERT_EQ(test::ExecuteSql(cdb.db, c.item), "");
    OnFreshThread([&] {
      std::string message;
      EXPECT_FALSE(Start(cdb, message));
      EXPECT_EQ(message, c.message);
      // A failed start must not leave the taxes marked as loaded.
      EXPECT_FALSE(Taxes().loaded);
    });
  }
  // Sound items at the bounds of the rate load, and the Rounding setting
  // comes from the settings file.
  ASSERT_EQ(test::ExecuteSql(cdb.db, "DELETE FROM tblTaxItem"), "");
  // Rates of 100 and 0 are the accepted bounds, next to the refused 101 and -0.5 above. An empty
  // mask is allowed here because the item is of type C; type A needs one.
  ASSERT_EQ(test::ExecuteSql(cdb.db, ItemRow(4, "All", "3", "'C'", "''", "100", "'2240'")), "");
  ASSERT_EQ(test::ExecuteSql(cdb.db, ItemRow(3, "None", "4", "'A'", "'4*'", "0", "'2230'")), "");
  // The temporary stream is closed at the end of this statement, so the settings are fully written
  // before the component starts and reads them.
  std::ofstream(cdb.ini_path) << SampleIni("2");
  OnFreshThread([&] {
    std::string message;
    ASSERT_TRUE(Start(cdb, message)) << message;
    EXPECT_EQ(Taxes().rounding, 2);
    SetTaxCurrency(2, "");
    // The tax is 100 percent of 0.011. Rounding 2 lifts it to 0.02, where Rounding 1 would give
    // 0.01, so the line shows that the setting took effect.
    JournalRecord r = RecordOf({{"40", "0.011"}});
    ASSERT_EQ(TaxJournalRecord(r, kDay, "IVA"), 0) << MessageText();
    EXPECT_EQ(TaxLines(r), Expected({{"2240", "0.02"}}));
    // A forced reload reads the tables again and reports what fails.
    ASSERT_EQ(test::ExecuteSql(cdb.db, "DROP TABLE tblTaxItem"), "");
    // Without the force argument the call succeeds although the table is gone, because taxes
    // already loaded are not read again.
    EXPECT_EQ(LoadTaxes(), 0);
    EXPECT_LT(LoadTaxes(true), 0);
    // Only the start of the message is compared; what follows the bracket may differ between
    // SQLite and PostgreSQL.
    EXPECT_EQ(MessageText().rfind("Unable to query for tax items.\r\n[", 0), 0u) << MessageText();
  });
  // Both tables are missing now, and the message names the taxes, so these are queried before the
  // items.
  ASSERT_EQ(test::ExecuteSql(cdb.db, "DROP TABLE tblTax"), "");
  OnFreshThread([&] {
    std::string message;
    EXPECT_FALSE(Start(cdb, message));
    EXPECT_EQ(message.rfind("Unable to query for taxes.\r\n[", 0), 0u) << message;
  });
  DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
