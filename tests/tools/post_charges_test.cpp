// lyxsvc post-charges: the charge run over generated customers with four
// threads (every customer charged once, every service active, the journal
// total against charges computed here from the rates, discounts and tax
// rate), a customer locked by another user, one left locked, the JSON
// Lines with every outcome and totals per currency, a dry run that changes
// no row and shows what the run then posts, shards run as concurrent
// processes logging to one file, and bad input. Runs on SQLite, PostgreSQL
// and MariaDB. LYXSVC_CHARGE_RUN_CUSTOMERS sets the size of the big run
// (default 1000).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/schema_setup.h"
#include "tests/support/component_db.h"
#include "tests/support/triggers.h"
#include "tests/tools/lyxsvc_run.h"
#include "tests/tools/generated_customers.h"
#include "tests/tools/tool_options.h"
#include "tools/lyxsvc/charge_run.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx {
namespace {

using cli::CellCurrency;
using cli::CellText;
using cli::SqlConnection;
using cli::SqlRow;
using test::ComponentDb;

std::vector<SqlRow> Rows(const ComponentDb& cdb, const std::string& sql) {
  SqlConnection db;
  std::string error;
  std::vector<SqlRow> rows;
  EXPECT_TRUE(test::OpenReader(db, cdb, error)) << error;
  EXPECT_TRUE(db.Query(schema::ApplyTablePrefix(sql, cdb.prefix), rows, error)) << error;
  return rows;
}

std::string Scalar(const ComponentDb& cdb, const std::string& sql) {
  const auto rows = Rows(cdb, sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0].begin()->second.value_or("NULL");
}

// The sample catalogue with n generated customers, loaded in one transaction.
ComponentDb GeneratedDb(const test::GeneratedCustomers& set, const std::string& prefix = "") {
  test::ComponentDbOptions o;
  o.prefix = prefix;
  ComponentDb cdb = test::CreateComponentDb(o);
  std::vector<std::string> statements;
  for (const std::string& s : set.statements)
    statements.push_back(schema::ApplyTablePrefix(s, prefix));
  SqlConnection db;
  std::string error;
  EXPECT_TRUE(test::OpenReader(db, cdb, error)) << error;
  EXPECT_TRUE(db.ExecuteInTransaction(statements, error)) << error;
  return cdb;
}

// The fixture's connection, acting as "runner".
cli::ConnectionOptions Connection(const ComponentDb& cdb) {
  return test::ToolOptions(cdb, "runner");
}

// Amount rounded to cents, halves away from zero.
Currency Cents(Currency c) {
  const int64_t t = c.ticks();
  const int64_t r = (t >= 0 ? t + 50 : t - 50) / 100 * 100;
  return Currency::FromTicks(r);
}

// What one generated service costs, from the price, its discount rate and
// the tax rate (0 without tax): the discount line is the price less the
// discounted price in cents, the tax is on what the discount leaves.
Currency ExpectedCharge(Currency price, double discount, double tax_rate) {
  const Currency discounted =
      Cents(*Currency::FromDouble(price.ToDouble() * (100 - discount) / 100));
  const Currency tax = Cents(*Currency::FromDouble(discounted.ToDouble() * tax_rate / 100));
  return discounted + tax;
}

// ---- The charge run ----

TEST(PostChargesRun, GeneratedCustomersAreEachChargedOnceByFourThreads) {
  int count = 1000;
  if (const char* n = std::getenv("LYXSVC_CHARGE_RUN_CUSTOMERS")) count = std::atoi(n);
  ASSERT_GT(count, 0);
  const test::GeneratedCustomers set = test::GenerateCustomers(count);
  ComponentDb cdb = GeneratedDb(set);

  // The charges as the catalogue prices them, computed without the component.
  std::map<std::string, Currency> price;
  for (const SqlRow& r : Rows(cdb, "SELECT ServiceType, Amount FROM tblRate WHERE "
                                   "ServicePeriod = '1M' AND PromotionID IS NULL"))
    price[CellText(r, "ServiceType")] = CellCurrency(r, "Amount");
  // Charges are posted on the day of the run, taxed at the rate of that day.
  const std::string today = "'" + Date::Today().ToIsoDate() + "'";
  const double state_rate = std::stod(Scalar(
      cdb, "SELECT i.TaxRate FROM tblTaxItem i JOIN tblTax t ON t.TaxKey = i.TaxKey WHERE "
           "t.TaxCode = 'STATE' AND t.StartDate <= " + today + " AND (t.EndDate IS NULL OR "
           "t.EndDate >= " + today + ")"));
  std::map<std::string, Currency> expected_by_customer;
  Currency expected_total;
  for (const auto& c : set.customers)
    for (const auto& s : c.services) {
      const Currency charge =
          ExpectedCharge(price.at(s.type), s.discount, c.state_tax ? state_rate : 0);
      expected_by_customer[c.customer_id] += charge;
      expected_total += charge;
    }

  cli::ChargeRunOptions options;
  options.connection = Connection(cdb);
  options.threads = 4;
  std::ostringstream progress;
  options.progress = &progress;
  cli::ChargeRunResult result;
  std::string error;
  ASSERT_TRUE(cli::RunCharges(options, result, error)) << error;
  std::cout << "[ charge run ] " << count << " customers, " << set.ServiceCount()
            << " services on " << test::Backend() << " with 4 threads: " << result.seconds
            << " s\n";

  EXPECT_EQ(result.customers, count);
  EXPECT_EQ(cli::CountOutcome(result, cli::ChargeOutcome::kCharged), count);
  // SQLite's one writer: the threads are capped, and nobody is refused for
  // a busy database.
  for (const cli::CustomerCharge& c : result.charges)
    EXPECT_EQ(c.outcome, cli::ChargeOutcome::kCharged) << c.customer_id << ": " << c.message;
  if (!test::IsServer()) {
    const bool odbc = options.connection.driver.rfind("ODBC:", 0) == 0;
    EXPECT_EQ(result.threads, odbc ? 1 : 2);
    EXPECT_NE(progress.str().find(std::string("SQLite lets one connection write at a time: ") +
                                  (odbc ? "1 thread" : "2 threads") + " instead of 4"),
              std::string::npos)
        << progress.str();
  } else {
    EXPECT_EQ(result.threads, 4);
  }
  const auto totals = cli::TotalsByCurrency(result);
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals.begin()->first, "USD");
  EXPECT_EQ(totals.begin()->second.amount, expected_total)
      << totals.begin()->second.amount.ToText() << " vs " << expected_total.ToText();
  EXPECT_EQ(totals.begin()->second.journal_rows, static_cast<int>(set.ServiceCount()));
  EXPECT_NE(progress.str().find(std::to_string(count) + " of " + std::to_string(count) +
                                " customers done"),
            std::string::npos)
      << progress.str();

  // Every service active with exactly one journal row; the rows, per
  // customer, as computed, and the balances grown by the same amounts.
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService WHERE Status <> 'A'"), "0");
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService s WHERE (SELECT COUNT(*) FROM "
                        "tblJournal j WHERE j.ServiceKey = s.ServiceKey) <> 1"),
            "0");
  std::map<std::string, Currency> journal_by_customer;
  for (const SqlRow& r : Rows(cdb, "SELECT c.CustomerID, j.DebitAmount, j.CreditAmount FROM "
                                   "tblJournal j JOIN tblCustomer c ON c.CustomerKey = "
                                   "j.SourceCustomerKey"))
    journal_by_customer[CellText(r, "CustomerID")] +=
        CellCurrency(r, "CreditAmount") - CellCurrency(r, "DebitAmount");
  EXPECT_EQ(journal_by_customer, expected_by_customer);
  Currency balances;
  for (const SqlRow& r : Rows(cdb, "SELECT CurrentDebit, CurrentCredit FROM tblCustomerBalance "
                                   "b JOIN tblCustomer c ON c.CustomerKey = b.CustomerKey WHERE "
                                   "c.CustomerID LIKE 'G%'"))
    balances += CellCurrency(r, "CurrentDebit") - CellCurrency(r, "CurrentCredit");
  EXPECT_EQ(balances, expected_total);
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblCustomer WHERE CustomerID LIKE 'G%' AND "
                        "(Status <> 'A' OR ActiveServiceCount <> TotalServiceCount OR "
                        "LockUserID IS NOT NULL)"),
            "0");

  // A second run finds nothing left to charge.
  ASSERT_TRUE(cli::RunCharges(options, result, error)) << error;
  EXPECT_EQ(result.customers, 0);
  EXPECT_TRUE(cli::TotalsByCurrency(result).empty());
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblJournal"), std::to_string(set.ServiceCount()));
  test::DropComponentDb(cdb);
}

// Through the program, on tables of another prefix: the customer that
// another user holds is refused with the component's message, the others
// are charged, and the exit status is 1.
TEST(PostChargesRun, ACustomerLockedByAnotherUserIsRefusedAndTheRunAnswersOne) {
  const test::GeneratedCustomers set = test::GenerateCustomers(12);
  ComponentDb cdb = GeneratedDb(set, "acme");
  ASSERT_EQ(test::ExecuteSql(cdb.db, "UPDATE acmeCustomer SET LockUserID = 'mallory', "
                                     "LockDateTime = '2026-12-01 08:00:00' WHERE "
                                     "CustomerID = 'G00004'"),
            "");
  const cli::ConnectionOptions o = Connection(cdb);
  std::vector<std::string> args = {"post-charges", "--threads", "3"};
  const auto connection = test::ToolArguments(o);
  args.insert(args.end(), connection.begin(), connection.end());
  const test::ProgramRun r = test::RunLyxsvc(args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string key = Scalar(cdb, "SELECT CustomerKey FROM tblCustomer WHERE "
                                      "CustomerID = 'G00004'");
  EXPECT_NE(r.out.find("Customers charged: 11 of 12\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Customers refused: 1\n  G00004 (key " + key +
                       "): Customer is already locked by another user."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Elapsed:"), std::string::npos) << r.out;
  // Progress went to stderr as plain lines (no terminal there).
  EXPECT_NE(r.err.find("12 of 12 customers done (1 refused)\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  if (!cdb.db.password.empty()) {
    EXPECT_EQ(r.out.find(cdb.db.password), std::string::npos);
    EXPECT_EQ(r.err.find(cdb.db.password), std::string::npos);
  }

  // The journal total of the summary is that of the rows written.
  Currency written;
  for (const SqlRow& row : Rows(cdb, "SELECT DebitAmount, CreditAmount FROM tblJournal"))
    written += CellCurrency(row, "CreditAmount") - CellCurrency(row, "DebitAmount");
  EXPECT_NE(r.out.find("Journal total:     USD " + written.ToText() + " ("), std::string::npos)
      << r.out;
  // The locked customer keeps its ordered services and the other user's mark.
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService s JOIN tblCustomer c ON "
                        "c.CustomerKey = s.CustomerKey WHERE s.Status = 'R' AND "
                        "c.CustomerID = 'G00004'"),
            "2");
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService WHERE Status = 'R'"), "2");
  EXPECT_EQ(Scalar(cdb, "SELECT LockUserID FROM tblCustomer WHERE CustomerID = 'G00004'"),
            "mallory");
  test::DropComponentDb(cdb);
}

// A customer whose lock mark cannot be cleared after its posting (the
// unlock statement refused, as a full disk refuses it): it is charged, and
// the summary lists it apart as still locked; the exit status is 1.
TEST(PostChargesRun, ACustomerChargedButLeftLockedIsListedAndTheRunAnswersOne) {
  const test::GeneratedCustomers set = test::GenerateCustomers(6);
  ComponentDb cdb = GeneratedDb(set);
  const test::Refusal refusal{
      "lyx_keep_mark", "tblCustomer", "UPDATE",
      "OLD.CustomerID = 'G00004' AND NEW.LockUserID IS NULL AND OLD.LockUserID IS NOT NULL",
      "database or disk is full"};
  for (const std::string& sql : test::CreateRefusalSql(refusal))
    ASSERT_EQ(test::ExecuteSql(cdb.db, sql), "") << sql;
  std::vector<std::string> args = {"post-charges", "--threads", "2"};
  const auto connection = test::ToolArguments(Connection(cdb));
  args.insert(args.end(), connection.begin(), connection.end());
  const test::ProgramRun r = test::RunLyxsvc(args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string key = Scalar(cdb, "SELECT CustomerKey FROM tblCustomer WHERE "
                                      "CustomerID = 'G00004'");
  EXPECT_NE(r.out.find("Customers charged: 5 of 6\n"
                       "Charged, still locked: 1 (the lock mark stays: clear it with lyxsvc "
                       "unlock, see docs/operators.md)\n"
                       "  G00004 (key " + key + "): Unable to execute query to unlock customer "
                       "record. / Customer record is still locked. / ["),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Customers refused: 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService WHERE Status = 'R'"), "0");
  EXPECT_EQ(Scalar(cdb, "SELECT LockUserID FROM tblCustomer WHERE LockUserID IS NOT NULL"),
            "runner");
  EXPECT_EQ(Scalar(cdb, "SELECT CustomerID FROM tblCustomer WHERE LockUserID IS NOT NULL"),
            "G00004");
  test::DropComponentDb(cdb);
}

// ---- Outcomes, dry runs, shards and the log ----

// lyxsvc post-charges on the database with further arguments.
test::ProgramRun PostCharges(const cli::ConnectionOptions& o,
                             const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"post-charges"};
  const auto connection = test::ToolArguments(o);
  args.insert(args.end(), connection.begin(), connection.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return test::RunLyxsvc(args);
}

std::vector<cli::Json> JsonLines(const std::string& out) {
  std::vector<cli::Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(cli::ParseJson(line));
  return lines;
}

// Six generated customers of every outcome but one left locked: G00002
// and G00005 pay in Chilean pesos, G00004 is locked by another user
// (refused), G00003's services are paid for beyond the coming year
// (nothing to charge); the others are charged in dollars.
ComponentDb MixedDb() {
  ComponentDb cdb = GeneratedDb(test::GenerateCustomers(6));
  const Date today = Date::Today();
  const std::string paid = Date::FromYmd(today.year() + 2, today.month(), 1).ToIsoDate();
  for (const std::string& sql :
       {std::string("UPDATE tblCustomer SET CurrencyCode = 'CLP' WHERE CustomerID IN "
                    "('G00002', 'G00005')"),
        std::string("UPDATE tblCustomer SET LockUserID = 'mallory', LockDateTime = "
                    "'2026-12-01 08:00:00' WHERE CustomerID = 'G00004'"),
        "UPDATE tblService SET PrepaidChargedThroughDate = '" + paid +
            "' WHERE ServiceID LIKE 'G00003-%'"})
    EXPECT_EQ(test::ExecuteSql(cdb.db, sql), "") << sql;
  return cdb;
}

// Every table of the database with its rows (column=value, in sorted
// order), the database's own tables (SQLite's key counters) included.
std::map<std::string, std::vector<std::string>> DumpTables(const ComponentDb& cdb) {
  const std::string tables =
      test::IsPostgres()
          ? "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = "
            "current_schema() AND table_type = 'BASE TABLE'"
      : test::IsMariaDb()
          ? "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = "
            "DATABASE() AND table_type = 'BASE TABLE'"
          : "SELECT name FROM sqlite_master WHERE type = 'table'";
  SqlConnection db;
  std::string error;
  EXPECT_TRUE(test::OpenReader(db, cdb, error)) << error;
  std::vector<SqlRow> names;
  EXPECT_TRUE(db.Query(tables, names, error)) << error;
  std::map<std::string, std::vector<std::string>> dump;
  for (const SqlRow& n : names) {
    const std::string table = CellText(n, "name");
    std::vector<SqlRow> rows;
    EXPECT_TRUE(db.Query("SELECT * FROM " + table, rows, error)) << error;
    std::vector<std::string>& out = dump[table];
    for (const SqlRow& row : rows) {
      std::string text;
      for (const auto& [column, value] : row) text += column + "=" + value.value_or("NULL") + "|";
      out.push_back(text);
    }
    std::sort(out.begin(), out.end());
  }
  EXPECT_GT(dump.size(), 30u);
  return dump;
}

// The JSON lines with what differs between a dry run and the run that
// follows it taken out: the keys the journal rows got, the time, the flag.
std::vector<cli::Json> WithoutKeysAndTime(std::vector<cli::Json> lines) {
  for (cli::Json& line : lines) {
    if (line.contains("Summary")) {
      line["Summary"].erase("Seconds");
      line["Summary"].erase("DryRun");
      continue;
    }
    line.erase("DryRun");
    for (cli::Json& record : line["Journal"]) record.erase("JournalKey");
  }
  return lines;
}

// --json: a line per customer in key order with its outcome (the component's
// message for the refused one), the journal rows as written, and a summary
// with the counts and a total per currency.
TEST(PostChargesRun, JsonLinesCarryEveryOutcomeTheRowsWrittenAndTotalsPerCurrency) {
  ComponentDb cdb = MixedDb();
  const test::ProgramRun r = PostCharges(Connection(cdb), {"--json", "--threads", "2"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<cli::Json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"G00001", {"charged", "USD"}}, {"G00002", {"charged", "CLP"}},
      {"G00003", {"nothing to charge", "USD"}}, {"G00004", {"refused", "USD"}},
      {"G00005", {"charged", "CLP"}}, {"G00006", {"charged", "USD"}}};
  std::set<std::string> rows_in_lines;
  int64_t last_key = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const cli::Json& c = lines[i];
    const std::string id = c["CustomerID"];
    SCOPED_TRACE(id);
    EXPECT_GT(c["CustomerKey"].get<int64_t>(), last_key);
    last_key = c["CustomerKey"].get<int64_t>();
    EXPECT_EQ(c["Outcome"], expected.at(id).first);
    EXPECT_EQ(c["CurrencyCode"], expected.at(id).second);
    EXPECT_EQ(c["Journal"].empty(), expected.at(id).first != "charged");
    if (id == "G00004") EXPECT_EQ(c["Message"], "Customer is already locked by another user.");
    for (const cli::Json& j : c["Journal"])
      rows_in_lines.insert(std::to_string(j["JournalKey"].get<int64_t>()) + " " +
                           std::to_string(j["ServiceKey"].get<int64_t>()) + " " +
                           j["PostDate"].get<std::string>() + " " +
                           j["StartDate"].get<std::string>() + " " +
                           j["EndDate"].get<std::string>() + " " +
                           j["Description"].get<std::string>() + " " +
                           j["DebitAmount"].get<std::string>() + " " +
                           j["CreditAmount"].get<std::string>());
  }
  std::set<std::string> rows_written;
  std::map<std::string, std::pair<Currency, int>> by_currency;
  for (const SqlRow& row :
       Rows(cdb, "SELECT j.*, c.CurrencyCode FROM tblJournal j JOIN tblCustomer c ON "
                 "c.CustomerKey = j.SourceCustomerKey")) {
    const Currency debit = CellCurrency(row, "debitamount");
    const Currency credit = CellCurrency(row, "creditamount");
    rows_written.insert(CellText(row, "journalkey") + " " + CellText(row, "servicekey") + " " +
                        cli::CellDate(row, "postdate").AsDate().ToIsoDate() + " " +
                        cli::CellDate(row, "startdate").AsDate().ToIsoDate() + " " +
                        cli::CellDate(row, "enddate").AsDate().ToIsoDate() + " " +
                        CellText(row, "description") + " " + cli::CurrencyText(debit) + " " +
                        cli::CurrencyText(credit));
    auto& [total, count] = by_currency[CellText(row, "currencycode")];
    total += credit - debit;
    ++count;
  }
  EXPECT_EQ(rows_in_lines, rows_written);
  ASSERT_EQ(by_currency.size(), 2u);
  cli::Json totals = cli::Json::array();
  for (const auto& [code, sum] : by_currency)
    totals.push_back({{"CurrencyCode", code},
                      {"Total", cli::CurrencyText(sum.first)},
                      {"JournalRows", sum.second}});
  const cli::Json& summary = lines.back()["Summary"];
  EXPECT_EQ(summary["Totals"], totals) << summary.dump();
  EXPECT_EQ(summary["Customers"], 6);
  EXPECT_EQ(summary["Charged"], 4);
  EXPECT_EQ(summary["NothingToCharge"], 1);
  EXPECT_EQ(summary["Refused"], 1);
  EXPECT_EQ(summary["ChargedStillLocked"], 0);
  EXPECT_EQ(summary["DryRun"], false);
  test::DropComponentDb(cdb);
}

// --dry-run: not a row of any table changes (journal, balances, services,
// counters, the lock marks, offer-code claims), and what it shows, in JSON
// and for people, is what the run then posts.
TEST(PostChargesRun, ADryRunChangesNoRowAndShowsWhatTheRunThenPosts) {
  ComponentDb cdb = MixedDb();
  const cli::ConnectionOptions o = Connection(cdb);
  const auto before = DumpTables(cdb);
  const test::ProgramRun dry = PostCharges(o, {"--dry-run", "--json", "--threads", "2"});
  const test::ProgramRun dry_text = PostCharges(o, {"--dry-run"});
  EXPECT_EQ(dry.status, 1) << dry.out << dry.err;
  EXPECT_EQ(dry_text.status, 1) << dry_text.out << dry_text.err;
  const auto after = DumpTables(cdb);
  for (const auto& [table, rows] : before) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(after.count(table));
    EXPECT_EQ(after.at(table), rows);
  }
  EXPECT_EQ(after.size(), before.size());

  const test::ProgramRun real = PostCharges(o, {"--json", "--threads", "2"});
  EXPECT_EQ(real.status, 1) << real.out << real.err;
  const std::vector<cli::Json> dry_lines = JsonLines(dry.out);
  const std::vector<cli::Json> real_lines = JsonLines(real.out);
  ASSERT_EQ(dry_lines.size(), 7u) << dry.out;
  EXPECT_EQ(dry_lines.back()["Summary"]["DryRun"], true);
  for (const cli::Json& record : dry_lines[0]["Journal"])
    EXPECT_TRUE(record["JournalKey"].is_null());
  EXPECT_EQ(WithoutKeysAndTime(dry_lines), WithoutKeysAndTime(real_lines));
  EXPECT_NE(Scalar(cdb, "SELECT COUNT(*) FROM tblJournal"), "0");

  // For people: the lines of every journal record and the run's totals.
  std::string totals;
  int rows = 0;
  for (const cli::Json& t : real_lines.back()["Summary"]["Totals"]) {
    const int n = t["JournalRows"];
    totals += std::string(totals.empty() ? "Journal total:     " : "                   ") +
              t["CurrencyCode"].get<std::string>() + " " +
              Currency::Parse(t["Total"].get<std::string>())->ToText() + " (" +
              std::to_string(n) + " journal rows)\n";
    rows += n;
  }
  EXPECT_NE(dry_text.out.find("Dry run: nothing was written"), std::string::npos) << dry_text.out;
  const std::string locked_key =
      Scalar(cdb, "SELECT CustomerKey FROM tblCustomer WHERE CustomerID = 'G00004'");
  EXPECT_NE(dry_text.out.find("Customers charged: 4 of 6\nNothing to charge: 1\n"
                              "Customers refused: 1\n  G00004 (key " + locked_key +
                              "): Customer is already locked by another user.\n"),
            std::string::npos)
      << dry_text.out;
  EXPECT_NE(dry_text.out.find(totals), std::string::npos) << dry_text.out << totals;
  size_t record_lines = 0;
  for (size_t at = dry_text.out.find("\n  service "); at != std::string::npos;
       at = dry_text.out.find("\n  service ", at + 1))
    ++record_lines;
  EXPECT_EQ(record_lines, static_cast<size_t>(rows)) << dry_text.out;
  test::DropComponentDb(cdb);
}

// --shard K/N in three concurrent processes: each charges only the
// customers of its shard, together every customer exactly once; all three
// append to one log: their start and end lines and one line per customer,
// with the time, and never the password (given in LYXSVC_PASSWORD).
TEST(PostChargesRun, ShardsInConcurrentProcessesChargeEachCustomerOnceAndLogToOneFile) {
  const test::GeneratedCustomers set = test::GenerateCustomers(30);
  ComponentDb cdb = GeneratedDb(set);
  ASSERT_EQ(test::ExecuteSql(cdb.db, "UPDATE tblCustomer SET LockUserID = 'mallory' WHERE "
                                     "CustomerID = 'G00007'"),
            "");
  cli::ConnectionOptions o = Connection(cdb);
  std::string secret = "pw-" + std::to_string(getpid()) + "-unused-by-sqlite";
  if (test::IsServer() && !cdb.db.password.empty()) {
    o.password_file.clear();  // the password from the variable only
    secret = cdb.db.password;
  }
  const std::string log = test::ScratchDir() + "/post_charges_" + std::to_string(getpid()) + ".log";
  std::filesystem::remove(log);
  setenv(cli::kPasswordVariable, secret.c_str(), 1);
  std::vector<std::future<test::ProgramRun>> runs;
  for (int k = 1; k <= 3; ++k)
    runs.push_back(std::async(std::launch::async, [&, k] {
      return PostCharges(o, {"--shard", std::to_string(k) + "/3", "--threads", "2", "--json",
                             "--log", log});
    }));
  std::vector<test::ProgramRun> done;
  for (auto& run : runs) done.push_back(run.get());
  unsetenv(cli::kPasswordVariable);

  const std::string locked_key =
      Scalar(cdb, "SELECT CustomerKey FROM tblCustomer WHERE CustomerID = 'G00007'");
  std::multiset<std::string> charged;
  for (int k = 1; k <= 3; ++k) {
    const test::ProgramRun& r = done[k - 1];
    SCOPED_TRACE("shard " + std::to_string(k));
    const bool has_locked = std::stoi(locked_key) % 3 == k - 1;
    EXPECT_EQ(r.status, has_locked ? 1 : 0) << r.out << r.err;
    for (const cli::Json& line : JsonLines(r.out)) {
      if (line.contains("Summary")) {
        EXPECT_EQ(line["Summary"]["Shard"], std::to_string(k) + "/3");
        continue;
      }
      const int64_t key = line["CustomerKey"];
      EXPECT_EQ(key % 3, k - 1);
      charged.insert(std::to_string(key));
    }
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);
  }
  std::multiset<std::string> customers;
  for (const SqlRow& row : Rows(cdb, "SELECT CustomerKey FROM tblCustomer WHERE CustomerID "
                                     "LIKE 'G%'"))
    customers.insert(CellText(row, "customerkey"));
  EXPECT_EQ(charged, customers);
  // One journal row per service, but for the locked customer's one.
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService s WHERE (SELECT COUNT(*) FROM "
                        "tblJournal j WHERE j.ServiceKey = s.ServiceKey) <> 1"),
            "1");
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService WHERE Status = 'R'"), "1");

  const std::string text = test::WholeFile(log);
  EXPECT_EQ(text.find(secret), std::string::npos);
  std::istringstream in(text);
  std::multiset<std::string> logged;
  int starts = 0, ends = 0;
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )");
  const std::regex customer(
      R"(customer (\d+) G\d{5}: (charged|refused)(, USD [0-9.]+ in \d journal rows?)?(: .*)?)");
  for (std::string line; std::getline(in, line);) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(std::regex_search(line, time, std::regex_constants::match_continuous));
    const std::string body = line.substr(21);
    std::smatch m;
    if (body.rfind("start: ", 0) == 0) {
      ++starts;
      EXPECT_NE(body.find(" --as runner"), std::string::npos);
      EXPECT_TRUE(std::regex_search(body, std::regex(" --shard [123]/3 --threads [12]$")));
    } else if (body.rfind("end: ", 0) == 0) {
      ++ends;
      EXPECT_TRUE(std::regex_search(body, std::regex("^end: \\d+ customers: \\d+ charged, 0 "
                                                     "nothing to charge, [01] refused, 0 charged, "
                                                     "still locked; USD [0-9.]+ in \\d+ journal "
                                                     "rows; [0-9.]+ s$")));
    } else {
      ASSERT_TRUE(std::regex_match(body, m, customer));
      logged.insert(m[1]);
      if (m[1] == locked_key)
        EXPECT_EQ(body, "customer " + locked_key +
                            " G00007: refused: Customer is already locked by another user.");
    }
  }
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(logged, customers);
  std::filesystem::remove(log);
  test::DropComponentDb(cdb);
}

// Bad input: a clear one-line error, exit status 2, nothing charged.
TEST(PostChargesRun, BadInputIsRefusedWithOneLineAndChargesNothing) {
  const test::GeneratedCustomers set = test::GenerateCustomers(3);
  ComponentDb cdb = GeneratedDb(set);
  const cli::ConnectionOptions good = Connection(cdb);
  const std::string missing_file = test::ScratchDir() + "/no-such-file";

  struct Case {
    const char* name;
    std::function<void(cli::ConnectionOptions&, std::vector<std::string>&)> change;
    const char* error;  // part of the message
  };
  const std::vector<Case> cases = {
      {"no threads", [](auto&, auto& extra) { extra = {"--threads", "0"}; },
       "--threads must be between 1 and 64"},
      {"too many threads", [](auto&, auto& extra) { extra = {"--threads", "65"}; },
       "--threads must be between 1 and 64"},
      {"missing password file",
       [&](auto& o, auto&) { o.password_file = missing_file; },
       "Cannot read the password file"},
      {"missing database",
       [&](auto& o, auto&) {
         if (o.IsServer()) o.database = "lyx_no_such_database";
         else o.db_file = missing_file + ".db";
       },
       test::IsServer() ? "Cannot connect to the database" : "does not exist"},
      {"settings the component refuses",
       [&](auto& o, auto&) {
         o.ini_file =
             test::ScratchDir() + "/post_charges_bad_" + std::to_string(getpid()) + ".ini";
         std::ofstream(o.ini_file) << "[Event]\nServiceOpen=NOSUCHCLASS\n";
       },
       "The component did not start"},
      {"shard 0/3", [](auto&, auto& extra) { extra = {"--shard", "0/3"}; }, "--shard"},
      {"shard 4/3", [](auto&, auto& extra) { extra = {"--shard", "4/3"}; }, "--shard"},
      {"shard a/b", [](auto&, auto& extra) { extra = {"--shard", "a/b"}; }, "--shard"},
      {"shard 3", [](auto&, auto& extra) { extra = {"--shard", "3"}; }, "--shard"},
      {"unwritable log",
       [&](auto&, auto& extra) { extra = {"--log", missing_file + "/run.log"}; },
       "Cannot write the log file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::ConnectionOptions o = good;
    std::vector<std::string> extra;
    c.change(o, extra);
    std::vector<std::string> args = {"post-charges"};
    const auto connection = test::ToolArguments(o);
    args.insert(args.end(), connection.begin(), connection.end());
    args.insert(args.end(), extra.begin(), extra.end());
    const test::ProgramRun r = test::RunLyxsvc(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    if (!cdb.db.password.empty()) EXPECT_EQ(r.err.find(cdb.db.password), std::string::npos);
  }
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblJournal"), "0");
  EXPECT_EQ(Scalar(cdb, "SELECT COUNT(*) FROM tblService WHERE Status = 'R'"),
            std::to_string(set.ServiceCount()));
  EXPECT_FALSE(std::filesystem::exists(missing_file + ".db"));
  std::filesystem::remove(test::ScratchDir() + "/post_charges_bad_" + std::to_string(getpid()) +
                          ".ini");
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
