// lyxsvc post-charges: the charge run over generated customers with four
// threads (every customer charged once, every service active, the journal
// total against charges computed here from the rates, discounts and tax
// rate), a customer locked by another user, and bad input. Runs on SQLite,
// PostgreSQL and MariaDB. LYXSVC_CHARGE_RUN_CUSTOMERS sets the size of the big run
// (default 1000).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

std::string PasswordFile(const ComponentDb& cdb) {
  const std::string path = test::ScratchDir() + "/" +
                           std::filesystem::path(cdb.db.database).filename().string() + ".pw";
  std::ofstream(path) << cdb.db.password << "\n";
  return path;
}

cli::ConnectionOptions Connection(const ComponentDb& cdb) {
  cli::ConnectionOptions o;
  if (test::IsServer()) {
    o.server = cdb.db.server;
    o.database = cdb.db.database;
    o.user = cdb.db.user;
    o.password_file = PasswordFile(cdb);
  } else {
    o.db_file = cdb.db.database;
  }
  o.driver = cdb.db.driver;
  o.prefix = cdb.prefix;
  o.ini_file = cdb.ini_path;
  o.active_user = "runner";
  return o;
}

// The connection options as lyxsvc arguments.
std::vector<std::string> ConnectionArguments(const cli::ConnectionOptions& o) {
  std::vector<std::string> args;
  if (o.IsServer())
    args = {"--server", o.server, "--database", o.database, "--user", o.user};
  else
    args = {"--db", o.db_file};
  if (!o.password_file.empty()) args.insert(args.end(), {"--password-file", o.password_file});
  args.insert(args.end(), {"--driver", o.driver, "--ini", o.ini_file, "--as", o.active_user});
  if (!o.prefix.empty()) args.insert(args.end(), {"--prefix", o.prefix});
  return args;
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
  EXPECT_EQ(result.charged, count);
  EXPECT_TRUE(result.refused.empty()) << result.refused.front().customer_id << ": "
                                      << result.refused.front().message;
  EXPECT_EQ(result.journal_total, expected_total)
      << result.journal_total.ToText() << " vs " << expected_total.ToText();
  EXPECT_EQ(result.journal_rows, static_cast<int>(set.ServiceCount()));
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
  EXPECT_EQ(result.journal_total, Currency());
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
  const auto connection = ConnectionArguments(o);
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
  EXPECT_NE(r.out.find("Journal total:     " + written.ToText() + " ("), std::string::npos)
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
  const auto connection = ConnectionArguments(Connection(cdb));
  args.insert(args.end(), connection.begin(), connection.end());
  const test::ProgramRun r = test::RunLyxsvc(args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string key = Scalar(cdb, "SELECT CustomerKey FROM tblCustomer WHERE "
                                      "CustomerID = 'G00004'");
  EXPECT_NE(r.out.find("Customers charged: 6 of 6\n"
                       "Charged, still locked: 1 (the lock mark stays: clear it by hand, see "
                       "docs/operators.md)\n"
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::ConnectionOptions o = good;
    std::vector<std::string> extra;
    c.change(o, extra);
    std::vector<std::string> args = {"post-charges"};
    const auto connection = ConnectionArguments(o);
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
