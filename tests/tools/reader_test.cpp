// The reader of lyxsvc in the thread's database layer beside a Main (before
// and after its start, on another database than the component's), and the
// reading commands over the program: customers with its filters (a search
// text holding % and _ taken literally) and --json, and unlock (no mark, a
// young mark refused, --force, an old mark with an empty LockCount cleared,
// a mark that changed after it was read left alone, a row held by a running
// transaction left alone). Runs on every backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/component_db.h"
#include "tests/tools/lyxsvc_run.h"
#include "tests/tools/tool_options.h"
#include "tools/lyxsvc/unlock_command.h"

namespace lyx {
namespace {

using Json = nlohmann::ordered_json;
using test::ComponentDb;

// The sample data, two more customers whose names differ where a LIKE
// wildcard would match, an ordered service of C2002 and a mark on C1002.
ComponentDb ReaderDb() {
  test::ComponentDbOptions o;
  o.sql = {
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CustomerType, CompanyKey, "
      "ResellerKey, LanguageCode, CurrencyCode, Status, ProcessingScheduleID, LockCount, "
      "ModifyCount) VALUES (4, 'C2001', '50% off_shop', 'B', 1, 1, 'EN', 'eur', 'S', 'MONTHLY', "
      "0, 0), (5, 'C2002', '50x offXshop', 'B', 1, 1, 'EN', 'EUR', 'A', 'MONTHLY', 0, 0)",
      "INSERT INTO tblService (CustomerKey, ServiceID, ServiceType, ServicePeriod, Status) "
      "VALUES (5, 'C2002-001', 'EMAIL', '1M', 'R')",
      "UPDATE tblCustomer SET LockUserID = 'alice', LockDateTime = '2027-01-04 10:12:00', "
      "LockCount = 3 WHERE CustomerKey = 2"};
  return test::CreateComponentDb(o);
}

test::ProgramRun Lyxsvc(const ComponentDb& cdb, std::vector<std::string> args) {
  const auto connection = test::ToolArguments(test::ToolOptions(cdb));
  args.insert(args.end(), connection.begin(), connection.end());
  return test::RunLyxsvc(args);
}

std::string Scalar(const ComponentDb& cdb, const std::string& sql) {
  cli::SqlConnection db;
  std::string error;
  std::vector<cli::SqlRow> rows;
  EXPECT_TRUE(test::OpenReader(db, cdb, error)) << error;
  EXPECT_TRUE(db.Query(sql, rows, error)) << error;
  if (rows.size() != 1 || rows[0].size() != 1) return "<no single value>";
  return rows[0].begin()->second.value_or("NULL");
}

std::string Mark(const ComponentDb& cdb, int key) {
  const std::string where = " FROM tblCustomer WHERE CustomerKey = " + std::to_string(key);
  return Scalar(cdb, "SELECT LockUserID" + where) + "/" +
         Scalar(cdb, "SELECT LockDateTime" + where) + "/" +
         Scalar(cdb, "SELECT LockCount" + where) + "/" + Scalar(cdb, "SELECT ModifyCount" + where);
}

// ---- The reader beside the component on one thread ----

// The customer record as the reader finds it, and LoadAllServices with it.
Z1_CUSTOMER_TYPE ExpectBothWork(Main& m, cli::SqlConnection& db, const std::string& id) {
  cli::SqlRow row;
  std::string error;
  EXPECT_TRUE(cli::FindCustomer(db, "", id, row, error)) << error;
  Z1_CUSTOMER_TYPE c = cli::CustomerFromRow(row);
  ServiceArray services;
  EXPECT_TRUE(m.LoadAllServices(services, c)) << m.Message();
  EXPECT_EQ(c.CustomerID, id);
  return c;
}

TEST(ReaderBesideMain, OpenedBeforeOrAfterInitializeNeitherDisturbsTheOther) {
  ComponentDb cdb = test::CreateComponentDb({});
  // Another database holding a customer the component's has not.
  test::ComponentDbOptions other_options;
  other_options.sql = {"UPDATE tblCustomer SET CustomerID = 'OTHER1' WHERE CustomerKey = 1"};
  ComponentDb other = test::CreateComponentDb(other_options);
  std::string error;

  test::OnFreshThread([&] {  // the reader first: it starts the thread's layer
    cli::SqlConnection db;
    ASSERT_TRUE(test::OpenReader(db, cdb, error)) << error;
    Main m;
    ASSERT_TRUE(test::InitializeOn(m, cdb)) << m.Message();
    Z1_CUSTOMER_TYPE c = ExpectBothWork(m, db, "C1001");
    db.Close();
    ServiceArray services;
    EXPECT_TRUE(m.LoadAllServices(services, c)) << m.Message();
  });
  test::OnFreshThread([&] {  // the component first; readers come and go beside it
    Main m;
    ASSERT_TRUE(test::InitializeOn(m, cdb)) << m.Message();
    for (int i = 0; i < 12; ++i) {  // more than the layer has connection slots
      cli::SqlConnection db;
      ASSERT_TRUE(test::OpenReader(db, cdb, error)) << error;
      ExpectBothWork(m, db, "C1001");
    }
    // A reader of another database reads that one, and the component
    // still reads its own.
    cli::SqlConnection db;
    ASSERT_TRUE(test::OpenReader(db, other, error)) << error;
    cli::SqlRow row;
    EXPECT_TRUE(cli::FindCustomer(db, "", "OTHER1", row, error)) << error;
    EXPECT_FALSE(cli::FindCustomer(db, "", "C1001", row, error));
    Z1_CUSTOMER_TYPE c;
    c.CustomerKey = int32_t{1};
    c.CustomerID = "C1001";
    ServiceArray services;
    EXPECT_TRUE(m.LoadAllServices(services, c)) << m.Message();
  });
  test::DropComponentDb(other);
  test::DropComponentDb(cdb);
}

// ---- customers ----

std::vector<std::string> ListedIds(const test::ProgramRun& run) {
  std::vector<std::string> ids;
  const Json list = Json::parse(run.out, nullptr, false);
  if (!list.is_array()) return {"<not a JSON array: " + run.out + run.err + ">"};
  for (const Json& c : list) ids.push_back(c.value("CustomerID", "?"));
  return ids;
}

TEST(CustomersCommand, FiltersTakeTheirTextLiterallyAndTheListIsCutAtTheLimit) {
  ComponentDb cdb = ReaderDb();
  using Ids = std::vector<std::string>;
  const struct {
    std::vector<std::string> args;
    Ids ids;
  } cases[] = {
      {{}, {"C1001", "C1002", "C1003", "C2001", "C2002"}},
      {{"--status", "s"}, {"C2001"}},
      {{"--currency", "Eur"}, {"C2001", "C2002"}},
      {{"--search", "50%"}, {"C2001"}},    // % is no wildcard
      {{"--search", "f_s"}, {"C2001"}},    // nor is _
      {{"--search", "dental"}, {"C1001", "C1002"}},  // Name, any case
      {{"--search", "c200"}, {"C2001", "C2002"}},    // CustomerID, any case
      {{"--search", "!"}, {}},
      {{"--ordered"}, {"C2002"}},
      {{"--locked"}, {"C1002"}},
      {{"--currency", "EUR", "--ordered"}, {"C2002"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"customers", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ProgramRun run = Lyxsvc(cdb, args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ListedIds(run), c.ids);
  }

  // One entry whole: plain JSON values.
  test::ProgramRun run = Lyxsvc(cdb, {"customers", "--json", "--locked"});
  EXPECT_EQ(Json::parse(run.out)[0],
            Json::parse(R"({"CustomerKey": 2, "CustomerID": "C1002",
                "Name": "Bayview Dental Group, Eastside clinic", "Status": "A",
                "CurrencyCode": "USD", "OrderedServices": 0, "LockUserID": "alice",
                "LockDateTime": "2027-01-04 10:12:00"})"));

  // Cut at the limit, said on stderr; the table for people.
  run = Lyxsvc(cdb, {"customers", "--json", "--limit", "2"});
  EXPECT_EQ(ListedIds(run), (Ids{"C1001", "C1002"}));
  EXPECT_EQ(run.err, "showing 2 of 5; --limit 0 for all\n");
  run = Lyxsvc(cdb, {"customers", "--ordered"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Key  Customer ID  Name          Status  Currency  Ordered  Locked by  Locked at\n"
            "---  -----------  ------------  ------  --------  -------  ---------  ---------\n"
            "  5  C2002        50x offXshop  A       EUR             1\n");
  run = Lyxsvc(cdb, {"customers", "--limit", "-1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  test::DropComponentDb(cdb);
}

// ---- unlock ----

TEST(UnlockCommand, ClearsOnlyAnOldOrForcedMarkAndOnlyTheMarkItRead) {
  ComponentDb cdb = ReaderDb();
  const std::string recent = Date::Now().ToIsoDateTime();
  ASSERT_EQ(test::ExecuteSql(cdb.db, "UPDATE tblCustomer SET LockUserID = 'bob', LockDateTime = '" +
                                         recent + "', LockCount = 7 WHERE CustomerKey = 4"),
            "");
  ASSERT_EQ(test::ExecuteSql(cdb.db, "UPDATE tblCustomer SET LockUserID = 'carol', LockDateTime "
                                     "= '2026-12-01 08:00:00' WHERE CustomerKey = 3"),
            "");
  ASSERT_EQ(Scalar(cdb, "SELECT LockCount FROM tblCustomer WHERE CustomerKey = 3"), "NULL");

  // No mark: said, nothing written.
  test::ProgramRun run = Lyxsvc(cdb, {"unlock", "C1001"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "C1001 (key 1) has no lock mark; nothing to clear.\n");

  // A young mark is refused, saying how to force; --force clears it and
  // leaves LockCount and ModifyCount.
  run = Lyxsvc(cdb, {"unlock", "C2001"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("younger than 10 minutes"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
  EXPECT_EQ(Mark(cdb, 4), "bob/" + recent + "/7/0");
  run = Lyxsvc(cdb, {"unlock", "4", "--force"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Cleared the lock mark of C2001 (key 4): held by bob since " + recent + ".\n");
  EXPECT_EQ(Mark(cdb, 4), "NULL/NULL/7/0");

  // An old mark of a row whose LockCount is empty.
  run = Lyxsvc(cdb, {"unlock", "C1003", "--older-than", "60"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Cleared the lock mark of C1003 (key 3): held by carol since 2026-12-01 08:00:00.\n");
  EXPECT_EQ(Mark(cdb, 3), "NULL/NULL/NULL/0");

  // A mark taken over after it was read is not cleared.
  cli::UnlockOptions o;
  o.connection = test::ToolOptions(cdb);
  o.customer = "C1002";
  std::ostringstream out;
  std::string error;
  EXPECT_EQ(cli::UnlockCustomerMark(o, out, error, [&] {
              EXPECT_EQ(test::ExecuteSql(cdb.db, "UPDATE tblCustomer SET LockUserID = 'dave', "
                                                 "LockCount = 4 WHERE CustomerKey = 2"),
                        "");
            }),
            1);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(error.find("changed after it was read"), std::string::npos) << error;
  EXPECT_EQ(Mark(cdb, 2), "dave/2027-01-04 10:12:00/4/0");

  // A row that a running transaction holds is waited for, at most --wait
  // seconds, and left as it is.
  cli::SqlConnection holder;
  ASSERT_TRUE(test::OpenReader(holder, cdb, error)) << error;
  int64_t changed = 0;
  ASSERT_TRUE(holder.Begin(error)) << error;
  ASSERT_TRUE(holder.Execute("UPDATE tblCustomer SET Name = Name WHERE CustomerKey = 2", {}, 0,
                             changed, error))
      << error;
  run = Lyxsvc(cdb, {"unlock", "C1002", "--force", "--wait", "1"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.err.find("is held by a running transaction (waited at most 1 seconds)"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(holder.End(false, error)) << error;
  EXPECT_EQ(Mark(cdb, 2), "dave/2027-01-04 10:12:00/4/0");
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
