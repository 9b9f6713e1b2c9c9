// lyxsvc show: display widths and table alignment of UTF-8 text, and the
// sample customer C1001 after a business bundle and a mailbox were ordered
// and posted (service tree, open work orders, journal lines, balance; no
// password anywhere), through the printer and through the program. Runs
// on SQLite and PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/component_db.h"
#include "tests/tools/lyxsvc_run.h"
#include "tests/tools/tool_options.h"
#include "tools/lyxsvc/charge_run.h"
#include "tools/lyxsvc/show.h"

namespace lyx {
namespace {

using test::ComponentDb;

TEST(ShowTable, DisplayWidthCountsTerminalColumns) {
  const struct {
    const char* text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"C1001-002", 9},
      {"Z\xC3\xBCrich", 6},              // Zürich: ü is one column
      {"e\xCC\x81", 1},                  // e and a combining acute accent
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 4},   // 東京: two wide characters
      {"\xF0\x9F\x93\xA7", 2},           // an envelope emoji
      {"a\xFF" "b", 3},                  // a byte that is no UTF-8 counts one
      {"\xE6\x9D", 2},                   // a cut sequence: each byte counts one
  };
  for (const auto& c : cases) EXPECT_EQ(cli::DisplayWidth(c.text), c.width) << c.text;
}

TEST(ShowTable, ColumnsLineUpAfterWideAndAccentedText) {
  cli::Table t{{"Name", "Amount"},
               {false, true},
               {{"Z\xC3\xBCrich", "5.00"}, {"\xE6\x9D\xB1\xE4\xBA\xAC", "10.00"},
                {"line\nbreak", "0.25"}}};
  std::ostringstream out;
  cli::PrintTable(out, t, "");
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << out.str();
  // Every line ends at the same terminal column; amounts are right-aligned.
  for (const std::string& line : lines) EXPECT_EQ(cli::DisplayWidth(line), 18u) << line;
  EXPECT_EQ(lines[0], "Name        Amount");
  EXPECT_EQ(lines[2], "Z\xC3\xBCrich        5.00");
  EXPECT_EQ(lines[3], "\xE6\x9D\xB1\xE4\xBA\xAC         10.00");
  EXPECT_EQ(lines[4], "line break    0.25");
}

std::vector<std::string> ConnectionArguments(const ComponentDb& cdb) {
  std::vector<std::string> args;
  if (test::IsServer()) {
    const std::string pw = test::ScratchDir() + "/" +
                           std::filesystem::path(cdb.db.database).filename().string() + ".pw";
    std::ofstream(pw) << cdb.db.password << "\n";
    args = {"--server", cdb.db.server, "--database", cdb.db.database, "--user", cdb.db.user,
            "--password-file", pw};
  } else {
    args = {"--db", cdb.db.database};
  }
  args.insert(args.end(), {"--driver", cdb.db.driver, "--ini", cdb.ini_path, "--as", "viewer"});
  return args;
}

// C1001 orders a business bundle (with its children) and a mailbox; the
// charges are posted.
void OrderAndPost(const ComponentDb& cdb) {
  test::OnFreshThread([&] {
    Main m;
    ASSERT_TRUE(test::InitializeOn(m, cdb, "clerk")) << m.Message();
    cli::SqlConnection db;
    std::string error;
    ASSERT_TRUE(test::OpenReader(db, cdb, error)) << error;
    cli::SqlRow row;
    ASSERT_TRUE(cli::FindCustomer(db, "", "C1001", row, error)) << error;
    Z1_CUSTOMER_TYPE c = cli::CustomerFromRow(row);
    ServiceArray before;
    ASSERT_TRUE(m.LoadAllServices(before, c)) << m.Message();
    ServiceArray fresh(1, 2);
    const char* types[] = {"BIZPACK", "EMAIL"};
    for (long i = 1; i <= 2; ++i) {
      Z1_SERVICE_TYPE& s = fresh(i);
      s.strServiceType = types[i - 1];
      ASSERT_TRUE(m.NewService(s, c)) << m.Message();
      s.strServicePeriod = "1M";
      s.strPromotionID = i == 1 ? "BIZ" : "STANDARD";
      s.strStatus = "R";
      s.strName = i == 1 ? "B\xC3\xBCro bundle" : "Front desk mailbox";
      if (i == 2) {
        s.strLogin = "frontdesk";
        s.strPassword = "s3cret-Pw";
      }
    }
    ServiceArray old(1, 0);
    ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
    ServiceArray services;
    ASSERT_TRUE(m.LoadAllServices(services, c)) << m.Message();
    ASSERT_TRUE(m.PostNewServiceCharges(services, c)) << m.Message();
  });
}

bool HasLine(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern, std::regex::multiline));
}

TEST(ShowCustomer, TheSampleCustomerAfterAPostingShowsTreeWorkOrdersJournalAndBalance) {
  ComponentDb cdb = test::CreateComponentDb({});
  OrderAndPost(cdb);
  std::string text;
  test::OnFreshThread([&] {
    Main m;
    ASSERT_TRUE(test::InitializeOn(m, cdb, "viewer")) << m.Message();
    cli::SqlConnection db;
    std::string error;
    ASSERT_TRUE(test::OpenReader(db, cdb, error)) << error;
    std::ostringstream out;
    ASSERT_TRUE(cli::PrintCustomer(out, m, db, "", "1", error)) << error;
    text = out.str();
  });
  const std::string today = Date::Today().ToIsoDate();
  EXPECT_TRUE(HasLine(text, "^Customer C1001 \\(key 1\\): Bayview Dental Group$")) << text;
  // The bundle at the top, its children indented under it, the mailbox
  // beside it; all active, charged through their first period.
  EXPECT_TRUE(HasLine(text, "^  C1001-001    BIZPACK  1M      A       " + today +
                                "  +\\d{4}-\\d\\d-\\d\\d +\\d{4}-\\d\\d-\\d\\d +B\xC3\xBCro bundle$"))
      << text;
  EXPECT_TRUE(HasLine(text, "^    C1001-003  DSL      1M      A  ")) << text;
  const size_t domain = text.find("\n    C1001-007  DOMAIN   12M     A  ");
  const size_t mailbox = text.find("\n  C1001-002    EMAIL    1M      A  ");
  ASSERT_NE(domain, std::string::npos) << text;
  ASSERT_NE(mailbox, std::string::npos) << text;
  EXPECT_LT(domain, mailbox) << "the mailbox follows the whole bundle";
  EXPECT_TRUE(HasLine(text, "^  C1001-002    EMAIL .*Front desk mailbox$")) << text;
  // Open work orders: the DSL line goes to the provisioning group.
  EXPECT_TRUE(HasLine(text, "^ +\\d+  C1001-003  SVCOPEN  S/P   G PROVISION  ")) << text;
  EXPECT_TRUE(HasLine(text, "^ +\\d+  C1001-002  SVCOPEN  S/P   A  ")) << text;
  // Journal lines with their items, the discount and taxes of the sample.
  EXPECT_TRUE(HasLine(text, "^ +\\d+ +" + today + " .* C1001-001 +Business bundle activation "))
      << text;
  EXPECT_TRUE(HasLine(text, "^ +1 +4600 +Business bundle activation +0\\.00 +99\\.00$")) << text;
  EXPECT_TRUE(HasLine(text, "^ +2 +4900 +Loyalty discount \\(5% off\\) +4\\.95 +0\\.00$")) << text;
  EXPECT_TRUE(HasLine(text, "^ +\\d +2210 +City tax 2% ")) << text;
  // The balance of C1001 has grown by the net of the journal.
  std::smatch total;
  ASSERT_TRUE(std::regex_search(text, total,
                                std::regex("Total .*charges less credits (\\S+) +(\\S+) +(\\S+)")))
      << text;
  EXPECT_TRUE(HasLine(text, "^  Previous balance +281\\.15$")) << text;
  EXPECT_TRUE(HasLine(text, "^  Current debit +" + std::string(total[3]) + "$")) << text;
  EXPECT_TRUE(HasLine(text, "^  Current credit +" + std::string(total[2]) + "$")) << text;
  EXPECT_TRUE(HasLine(text, "^  Open bill amount +281\\.15$")) << text;
  // Neither the password nor the work order texts that carry it.
  EXPECT_EQ(text.find("s3cret-Pw"), std::string::npos);
  EXPECT_EQ(text.find("Password"), std::string::npos);

  // The program prints the same for the CustomerID, and refuses an
  // unknown customer with one line and status 2.
  std::vector<std::string> args = {"show", "C1001"};
  const auto connection = ConnectionArguments(cdb);
  args.insert(args.end(), connection.begin(), connection.end());
  const test::ProgramRun shown = test::RunLyxsvc(args);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, text);

  // --json: the same parts as one object, without the password.
  args.push_back("--json");
  const test::ProgramRun json_run = test::RunLyxsvc(args);
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  EXPECT_EQ(json_run.out.find("s3cret-Pw"), std::string::npos);
  const cli::Json j = cli::Json::parse(json_run.out);
  std::vector<std::string> members;
  for (const auto& [name, value] : j.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"Customer", "Name", "Services", "WorkOrders",
                                               "Journal", "Balance"}));
  EXPECT_EQ(j["Customer"]["CustomerID"], "C1001");
  EXPECT_EQ(j["Name"], "Bayview Dental Group");
  std::vector<std::string> ids;
  for (const auto& s : j["Services"]) ids.push_back(s["strServiceID"]);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "C1001-007"), ids.end()) << j["Services"];
  ASSERT_FALSE(j["WorkOrders"].empty());
  const cli::Json& order = j["WorkOrders"][0];
  EXPECT_TRUE(order["EventKey"].is_number_integer()) << order;
  EXPECT_EQ(order["EntryDate"], today);
  ASSERT_FALSE(j["Journal"].empty());
  Currency debit, credit;
  for (const auto& record : j["Journal"]) {
    EXPECT_FALSE(record["Items"].empty()) << record;
    debit += *Currency::Parse(record["DebitAmount"].get<std::string>());
    credit += *Currency::Parse(record["CreditAmount"].get<std::string>());
  }
  EXPECT_EQ(cli::AmountText(debit), std::string(total[2]));
  EXPECT_EQ(cli::AmountText(credit), std::string(total[3]));
  EXPECT_EQ(j["Balance"]["PreviousBalance"], "281.1500");
  EXPECT_EQ(j["Balance"]["CustomerID"], "C1001");
  args.pop_back();

  args[1] = "C9999";
  const test::ProgramRun unknown = test::RunLyxsvc(args);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "lyxsvc show: No customer with the key or ID 'C9999'\n");
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
