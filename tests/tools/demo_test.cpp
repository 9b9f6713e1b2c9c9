// The demo, run as the built program on a folder of its own: it runs to its
// end, and what it tells about the posting (the balance's charges and
// credits, the open bills paid or left) and the journal totals it prints
// are those of the database it leaves, read here on a plain connection.
// The demo always makes a SQLite database, whatever the test backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/lyxsvc_run.h"
#include "tools/lyxsvc/charge_run.h"

namespace lyx {
namespace {

namespace fs = std::filesystem;
using cli::CellCurrency;
using cli::CellText;
using cli::SqlRow;

// The sample's A/R rows before anything is posted (ARKey 1 and 2).
constexpr int kSampleReceivables = 2;

Currency Amount(const std::string& text) {
  return Currency::Parse(text).value_or(Currency::FromUnits(-999999));
}

SqlRow OneRow(cli::SqlConnection& db, const std::string& sql) {
  std::vector<SqlRow> rows;
  std::string error;
  EXPECT_TRUE(db.Query(sql, rows, error)) << error << ": " << sql;
  return rows.size() == 1 ? rows[0] : SqlRow();
}

// The captures of the last match of the pattern in the text; empty when
// there is none.
std::vector<std::string> LastMatch(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    out.clear();
    for (size_t i = 1; i < it->size(); ++i) out.push_back((*it)[i].str());
  }
  return out;
}

TEST(Demo, ItsJournalAndBalanceFiguresAreThoseOfItsDatabase) {
  const fs::path folder = fs::path(test::ScratchDir()) / ("demo_" + std::to_string(getpid()));
  const test::ProgramRun run = test::RunProgram(LYX_DEMO_PROGRAM, {folder.string()});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("The demo ran to its end."), std::string::npos) << run.out;

  cli::ConnectionOptions o;
  o.db_file = (folder / "lyxservice.db").string();
  cli::SqlConnection db;
  std::string error;
  ASSERT_TRUE(db.Open(o, "", error)) << error;
  const SqlRow journal = OneRow(db,
                                "SELECT COUNT(*) AS n, SUM(CreditAmount) AS charges, "
                                "SUM(DebitAmount) AS credits FROM tblJournal WHERE "
                                "SourceCustomerKey = 1");
  const Currency charges = CellCurrency(journal, "charges");
  const Currency credits = CellCurrency(journal, "credits");
  ASSERT_GT(charges, Currency());
  ASSERT_GT(credits, Currency());

  // The summary, and the total of the last journal shown.
  const std::vector<std::string> summary =
      LastMatch(run.out, R"(; (\d+) journal records, charges less credits (-?[0-9.]+)\.\n)");
  ASSERT_EQ(summary.size(), 2u) << "no journal figures in the summary";
  EXPECT_EQ(summary[0], CellText(journal, "n"));
  EXPECT_EQ(Amount(summary[1]), charges - credits);
  const std::vector<std::string> total =
      LastMatch(run.out, R"(charges less credits (-?[0-9.]+) +(-?[0-9.]+) +(-?[0-9.]+)\n)");
  ASSERT_EQ(total.size(), 3u) << "no journal total shown";
  EXPECT_EQ(Amount(total[0]), charges - credits);
  EXPECT_EQ(Amount(total[1]), credits);
  EXPECT_EQ(Amount(total[2]), charges);

  // The posting: the balance took the journal's charges and credits; the
  // open bills paid are the A/R rows it wrote, or none.
  const std::vector<std::string> took =
      LastMatch(run.out, R"(The balance took (-?[0-9.]+) of charges and (-?[0-9.]+) of credits\.)");
  ASSERT_EQ(took.size(), 2u) << "the posting's balance sentence is missing";
  EXPECT_EQ(Amount(took[0]), charges);
  EXPECT_EQ(Amount(took[1]), credits);
  const SqlRow written = OneRow(db, "SELECT COUNT(*) AS n, SUM(Amount) AS paid FROM tblAR WHERE "
                                    "ARKey > " + std::to_string(kSampleReceivables));
  const SqlRow open = OneRow(db, "SELECT SUM(ARAmount) AS open FROM tblBill WHERE CustomerKey = 1");
  const SqlRow balance =
      OneRow(db, "SELECT OpenBillAmount FROM tblCustomerBalance WHERE CustomerKey = 1");
  EXPECT_EQ(CellCurrency(balance, "OpenBillAmount"), CellCurrency(open, "open"));
  const std::vector<std::string> paid =
      LastMatch(run.out, R"(than they charge paid (-?[0-9.]+) of the oldest open bills\.)");
  const std::vector<std::string> kept = LastMatch(run.out, R"(open bills; (-?[0-9.]+) stays open\.)");
  if (CellText(written, "n") == "0") {
    EXPECT_TRUE(paid.empty()) << "a payment of open bills told, none made";
    ASSERT_EQ(kept.size(), 1u) << run.out;
    EXPECT_EQ(Amount(kept[0]), CellCurrency(open, "open"));
  } else {
    ASSERT_EQ(paid.size(), 1u) << run.out;
    EXPECT_EQ(Amount(paid[0]), CellCurrency(written, "paid"));
  }
  db.Close();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace lyx
