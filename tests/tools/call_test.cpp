// lyxsvc call: the built program run as a child process against a sample
// database, every operation of Main through its JSON form, and bad input.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/component_db.h"
#include "tests/support/triggers.h"
#include "tests/tools/lyxsvc_run.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {
namespace {

using test::ComponentDb;

// Call fills this from one child process. status starts at -1 so that a default record cannot pass
// for exit status 0, and json stays null when the program printed nothing on stdout.
struct CallRun {
  int status = -1;
  std::string out, err;
  Json json;  // stdout read as JSON when it is not empty
};

// One value of a plain ODBC query (the first column of the first row).
std::string QueryValue(const test::TestDatabase& db, const std::string& sql) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  // This marker is the answer when the connect, the statement or the fetch fails, and also when
  // the query has no rows. A comparison with an expected value then fails with a readable text.
  std::string value = "<none>";
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The ODBC version has to be set before a connection handle is allocated from the environment;
  // the driver manager refuses the allocation otherwise.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string connect = db.ConnectString();
  // SQL_DRIVER_NOPROMPT makes an incomplete connect string fail instead of opening a dialog, which
  // would hang an unattended run.
  if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0,
                                     nullptr, SQL_DRIVER_NOPROMPT))) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(stmt))) {
      char buffer[512];
      SQLLEN length = 0;
      // The value is read as text whatever its column type, so a count comes back as "2" and the
      // tests compare strings.
      SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
      value = length == SQL_NULL_DATA ? "<null>" : std::string(buffer);
    }
    // Handles are released from the inside out: the statement, the connection itself, the
    // connection handle, then the environment. ODBC refuses to free a connection handle that is
    // still connected.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return value;
}

// Gives a test its own database and scratch folder. Since a call is a separate process, nothing in
// memory carries over from one call to the next: state passes through the database and through the
// JSON that a test takes from one answer and puts into the next input.
class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cdb_ = test::CreateComponentDb();
    // For SQLite the database is a file path, and filename() keeps its last part: "/build/t1.db"
    // gives the folder "call-t1.db". A server's database name has no folder part and is used
    // whole. The unique database name keeps the folders of parallel runs apart.
    dir_ = test::ScratchDir() + "/call-" + std::filesystem::path(cdb_.db.database).filename().string();
    std::filesystem::create_directories(dir_);
    password_file_ = dir_ + "/password";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child process reads it.
    std::ofstream(password_file_) << cdb_.db.password << "\n";
  }
  void TearDown() override {
    test::DropComponentDb(cdb_);
    std::filesystem::remove_all(dir_);
  }

  // Builds the options that point lyxsvc at the fixture's database as user "tester". With
  // with_password false a server run gets no --password-file, so a test can append one of its own.
  std::vector<std::string> Connection(bool with_password = true) const {
    std::vector<std::string> a = {"--driver", cdb_.db.driver, "--ini", cdb_.ini_path, "--as",
                                  "tester"};
    if (!cdb_.prefix.empty()) a.insert(a.end(), {"--prefix", cdb_.prefix});
    if (test::IsServer())
      a.insert(a.end(), {"--server", cdb_.db.server, "--database", cdb_.db.database, "--user",
                         cdb_.db.user});
    else
      a.insert(a.end(), {"--db", cdb_.db.database});
    // The password reaches the program through a file, not as an argument. An embedded database
    // gets no password option here.
    if (test::IsServer() && with_password) a.insert(a.end(), {"--password-file", password_file_});
    return a;
  }

  // Runs lyxsvc call OPERATION with the input on stdin and the given options
  // (the fixture's connection when none are given).
  CallRun Call(const std::string& operation, const std::string& input,
           std::vector<std::string> options = {}) {
    // An empty list means the fixture's connection, so a call without options cannot be made
    // through this method.
    if (options.empty()) options = Connection();
    const std::string in = dir_ + "/in.json";
    // in.json is overwritten by the next call, which works because calls run one after another.
    // Binary mode passes the bytes on unchanged, and the temporary stream closes the file before
    // the child starts.
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> args = {"call", operation};
    args.insert(args.end(), options.begin(), options.end());
    const test::ProgramRun run = test::RunLyxsvc(args, in);
    CallRun r;
    r.status = run.status;
    r.out = run.out;
    r.err = run.err;
    // Empty output is skipped because parsing it would throw, and refused input is expected to
    // print nothing on stdout. Output that is not JSON throws here and fails the test.
    if (!r.out.empty()) r.json = Json::parse(r.out);
    return r;
  }
  CallRun CallJson(const std::string& operation, const Json& input) {
    return Call(operation, input.dump());
  }

  // A call that must answer True; its JSON.
  Json Ok(const std::string& operation, const Json& input) {
    // The checks below are EXPECTs, so a failed operation is reported and the test goes on. Tests
    // that need another exit status or a message on stderr use Call or CallJson instead.
    CallRun r = CallJson(operation, input);
    EXPECT_EQ(r.status, 0) << operation << ": " << r.err << r.out;
    EXPECT_EQ(r.err, "");
    if (r.json.is_null()) return Json::object();
    EXPECT_EQ(r.json["Operation"], operation);
    EXPECT_EQ(r.json["Result"], true) << r.json["Message"];
    // The whole output is searched, not just the password field, so a password that slipped into a
    // message or another record would be found too.
    EXPECT_EQ(r.out.find("a-secret"), std::string::npos) << "a service password was printed";
    return r.json;
  }

  std::string Value(const std::string& sql) { return QueryValue(cdb_.db, sql); }
  // Counts of the rows the operations write.
  std::string Written() {
    // Builds one line of text such as "tblService=2 tblJournal=5 ... lock=1", to be taken before
    // and after a step and compared. LockCount is part of it so that a changed lock counter shows
    // even when no row was added.
    std::string all;
    // The names are spelled with the prefix tbl, which holds because SetUp creates the database
    // with default options and so without a prefix of its own.
    for (const char* table : {"tblService", "tblJournal", "tblEvent", "tblServicePromotion",
                              "tblServiceInfoResponse"})
      all += std::string(table) + "=" + Value(std::string("SELECT COUNT(*) FROM ") + table) + " ";
    return all + "lock=" + Value("SELECT LockCount FROM tblCustomer WHERE CustomerKey = 1");
  }

  // Sample customer C1001 as a client passes it.
  static Json Customer() {
    // Variant values are written as an object whose one key names the type, as in {"Long": 1} or
    // {"Null": null}, while string fields are plain JSON strings. The IDs and keys must match the
    // sample data, since the tests look up customer key 1 in SQL.
    return Json::parse(R"({
      "CustomerKey": {"Long": 1}, "CustomerID": "C1001", "CustomerType": "B",
      "CompanyKey": {"Long": 1}, "ResellerKey": {"Long": 1}, "LanguageCode": "EN",
      "CurrencyCode": "USD", "Status": "A", "ParentCustomerKey": {"Null": null},
      "TotalServiceCount": {"Long": 0}, "ActiveServiceCount": {"Long": 0},
      "ProcessingScheduleID": "MONTHLY", "StartDate": {"Date": "2024-01-15"},
      "LastChargeDate": {"Date": "2026-12-14"}, "NextChargeDate": {"Date": "2027-01-14"},
      "NextChargeRunDate": {"Date": "2026-12-14"}, "PeriodEndDay": {"Integer": 14},
      "DiscountRate": {"Double": 5}, "DiscountAccountCode": "4900", "TaxCode": "METRO",
      "LockCount": {"Long": 0}, "ModifyCount": {"Long": 0}})");
  }

  static long IndexOfStatus(const Json& services, const std::string& status) {
    // Answers the position of the first match counted from 1, as lngServiceIndex expects, and 0
    // when there is none. With the statuses N, R a search for "R" stops at i = 1 and gives 2;
    // callers subtract 1 to index the JSON array.
    for (size_t i = 0; i < services.size(); ++i)
      if (services[i]["strStatus"] == status) return static_cast<long>(i) + 1;
    return 0;
  }

  ComponentDb cdb_;
  std::string dir_, password_file_;
};

// Counting from the current day keeps the test's dates in the future and in order: suspended at 5
// days, unsuspended at 20, closed at 40.
std::string InDays(int days) { return Date::Today().AddDays(days).ToIsoDate(); }

// Walks two services through their life in one chain: order, save, load, price, rename, post
// charges, delete, suspend, unsuspend, close. The steps depend on their order, because the
// customer and service records one answer returns are the input of later calls.
TEST_F(CallTest, EveryOperationRoundTripsAgainstTheSampleData) {
  Json customer = Customer();
  Json r = Ok("LoadAllServices", {{"udtCustomer", customer}});
  EXPECT_EQ(r["udtServices"], Json::array());  // C1001 has no services yet
  EXPECT_EQ(r["udtCustomer"]["CustomerID"], "C1001");
  customer = r["udtCustomer"];

  // A mailbox ordered (R) and a second, new (N) one, saved together.
  r = Ok("NewService", {{"udtCustomer", customer}});
  EXPECT_EQ(r["udtService"]["strServiceID"], "C1001-001");
  EXPECT_EQ(r["udtService"]["strStatus"], "N");
  // A service that has not been saved has no key yet; the null marks it as new.
  EXPECT_EQ(r["udtService"]["vntServiceKey"], Json::parse(R"({"Null":null})"));
  customer = r["udtCustomer"];
  Json mailbox = r["udtService"];
  // update replaces the named fields and leaves the others as NewService answered them, among them
  // the service ID and the null key. Status R marks this one as ordered.
  mailbox.update({{"strServiceType", "EMAIL"}, {"strServicePeriod", "1M"},
                  {"strPromotionID", "STANDARD"}, {"strStatus", "R"}, {"strLogin", "jdoe"},
                  {"strPassword", "a-secret"}, {"strName", "Mailbox of J. Doe"}});
  r = Ok("NewService", {{"udtCustomer", customer}});
  customer = r["udtCustomer"];
  Json second = r["udtService"];
  // No strStatus is set here, so this service keeps the N from NewService. That difference is how
  // the later steps tell the two apart.
  second.update({{"strServiceType", "EMAIL"}, {"strServicePeriod", "12M"},
                 {"strPromotionID", "STANDARD"}, {"strLogin", "jdoe2"}, {"strName", "Spare"}});
  // With an empty old list both services count as additions.
  r = Ok("UpdateServices", {{"udtOldServices", Json::array()},
                            {"udtNewServices", {mailbox, second}},
                            {"udtCustomer", customer}});
  ASSERT_EQ(r["udtNewServices"].size(), 2u);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM tblService WHERE CustomerKey = 1"), "2");
  // The stored password is read through ODBC because the JSON form hides it.
  EXPECT_EQ(Value("SELECT Password FROM tblService WHERE Login = 'jdoe'"), "a-secret");
  customer = r["udtCustomer"];

  r = Ok("LoadAllServices", {{"udtCustomer", customer}});
  Json services = r["udtServices"];
  ASSERT_EQ(services.size(), 2u);
  // The order of the loaded list is not assumed; the mailbox is found by its status, and the
  // position is reused as lngServiceIndex below.
  const long ordered = IndexOfStatus(services, "R");
  ASSERT_GT(ordered, 0);
  // This is a reference into services, so it must not be used after services is assigned again
  // further down.
  const Json& loaded = services[ordered - 1];
  EXPECT_EQ(loaded["strName"], "Mailbox of J. Doe");
  EXPECT_EQ(loaded["strPassword"], Json::parse(R"({"Hidden":true})"));  // read in full
  EXPECT_EQ(loaded["vntCustomerKey"], Json::parse(R"({"Long":1})"));
  customer = r["udtCustomer"];

  r = Ok("GetServiceCharge", {{"udtService", loaded}, {"udtCustomer", customer}});
  const std::string charge = r["curServiceCharge"];
  // Money comes as a string with exactly four decimals: "12.5000" matches, "12.5" does not.
  EXPECT_TRUE(std::regex_match(charge, std::regex(R"([0-9]+\.[0-9]{4})"))) << charge;
  EXPECT_NE(charge, "0.0000");
  EXPECT_EQ(loaded["curTotalCharges"], charge);

  // The braces around "STANDARD" make a JSON array of one string, as the argument is a list of
  // promotions and comes back in the same shape.
  r = Ok("GetServiceTypeComboBoxValues", {{"udtServices", services},
                                          {"lngServiceIndex", ordered},
                                          {"strPromotionID", {"STANDARD"}}});
  // The comparison covers the whole object, so an entry with an additional or missing field would
  // not be found.
  EXPECT_NE(std::find(r["udtServiceTypeComboBox"].begin(), r["udtServiceTypeComboBox"].end(),
                      Json{{"strServiceTypeGroupDescription", "Email and hosting"},
                           {"strServiceType", "EMAIL"},
                           {"strServiceTypeDescription", "Email mailbox"}}),
            r["udtServiceTypeComboBox"].end())
      << r["udtServiceTypeComboBox"];
  EXPECT_EQ(r["strPromotionID"], Json({"STANDARD"}));
  r = Ok("GetServiceTypeComboBoxValues", {{"udtServices", services}, {"lngServiceIndex", 1}});
  EXPECT_EQ(r["udtServiceTypeComboBox"], Json::array());  // no promotion, no types

  r = Ok("GetServicePeriodComboBoxValues", {{"udtServices", services},
                                            {"lngServiceIndex", ordered}});
  EXPECT_EQ(r["strServicePeriod"], Json({"1M", "12M"}));

  r = Ok("LoadService", {{"vntServiceKey", loaded["vntServiceKey"]}, {"udtCustomer", customer}});
  EXPECT_EQ(r["udtService"]["strServiceID"], loaded["strServiceID"]);
  EXPECT_EQ(r["udtService"]["blnLoaded"], true);
  EXPECT_EQ(r["udtService"]["strPassword"], Json::parse(R"({"Hidden":true})"));

  // Saving what came back, hidden password and all, keeps the stored password.
  Json renamed = services;
  // renamed is a copy, so services still holds the records as loaded and can serve as the old list
  // of the same save.
  renamed[ordered - 1]["strName"] = "Renamed";
  r = Ok("UpdateServices", {{"udtOldServices", services},
                            {"udtNewServices", renamed},
                            {"udtCustomer", customer}});
  EXPECT_EQ(Value("SELECT Name FROM tblService WHERE Login = 'jdoe'"), "Renamed");
  EXPECT_EQ(Value("SELECT Password FROM tblService WHERE Login = 'jdoe'"), "a-secret");
  services = r["udtNewServices"];
  customer = r["udtCustomer"];

  // The count is kept as text and compared for a difference, so the test does not depend on how
  // many journal rows a posting writes.
  const std::string journal = Value("SELECT COUNT(*) FROM tblJournal");
  r = Ok("PostNewServiceCharges", {{"udtServices", services}, {"udtCustomer", customer}});
  EXPECT_NE(Value("SELECT COUNT(*) FROM tblJournal"), journal);
  // A result of 0 means that no service is left in status R once its charges are posted.
  EXPECT_EQ(IndexOfStatus(r["udtServices"], "R"), 0);
  customer = r["udtCustomer"];
  r = Ok("LoadAllServices", {{"udtCustomer", customer}});
  services = r["udtServices"];
  customer = r["udtCustomer"];

  // The unposted service, still N, is the one to delete; afterwards the mailbox must be the sole
  // element and have gone from R to A.
  r = Ok("DeleteService", {{"udtServices", services},
                           {"lngServiceIndex", IndexOfStatus(services, "N")},
                           {"udtCustomer", customer}});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM tblService WHERE Login = 'jdoe2'"), "0");
  services = r["udtServices"];
  customer = r["udtCustomer"];
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0]["strStatus"], "A");

  r = Ok("SuspendService", {{"udtServices", services}, {"lngServiceIndex", 1},
                            {"datSuspendDate", InDays(5)}, {"udtCustomer", customer}});
  services = r["udtServices"];
  customer = r["udtCustomer"];
  // The suspension is looked up by status S instead of by the index passed in, since the answered
  // list may be arranged differently from the input.
  const long suspended = IndexOfStatus(services, "S");
  ASSERT_GT(suspended, 0) << services;
  EXPECT_EQ(services[suspended - 1]["vntStartDate"], Json({{"Date", InDays(5)}}));

  r = Ok("UnsuspendService", {{"udtServices", services}, {"lngServiceIndex", suspended},
                              {"datUnsuspendDate", InDays(20)}, {"udtCustomer", customer}});
  services = r["udtServices"];
  customer = r["udtCustomer"];
  // Unsuspending has to show two things in the list: a service in status O, which is the one
  // closed next, and one in status U.
  const long reopened = IndexOfStatus(services, "O");
  ASSERT_GT(reopened, 0) << services;
  EXPECT_GT(IndexOfStatus(services, "U"), 0);

  r = Ok("CloseService", {{"udtServices", services}, {"lngServiceIndex", reopened},
                          {"datEndDate", InDays(40)}, {"udtCustomer", customer}});
  // The index from the list before the close is used on the list after it, so this also checks
  // that closing leaves the service at its position.
  EXPECT_EQ(r["udtServices"][reopened - 1]["vntEndDate"], Json({{"Date", InDays(40)}}));
  EXPECT_EQ(r["datEndDate"], InDays(40));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM tblService WHERE EndDate IS NULL AND CustomerKey = 1"),
            "0");
  // The password was hidden in the lists passed to these calls, yet the stored rows must all carry
  // it. services still holds the list from before the close, so the count also shows that closing
  // added no row.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM tblService WHERE Password = 'a-secret'"),
            std::to_string(services.size()));
}

TEST_F(CallTest, InitializeTerminateAndAFalseAnswer) {
  // The user ID in the input wins over the "--as tester" of the fixture's options, while
  // strINIFile, absent from the input, is answered from --ini.
  CallRun r = Call("Initialize", "{\"strActiveUserID\": \"clerk7\"}");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.json["Result"], true);
  EXPECT_EQ(r.json["strActiveUserID"], "clerk7");
  EXPECT_EQ(r.json["strINIFile"], cdb_.ini_path);
  EXPECT_FALSE(r.json.contains("strDBPassword"));
  // Searching for an empty string succeeds at position 0, so the check is made just when there is
  // a password to look for.
  if (!cdb_.db.password.empty()) EXPECT_EQ(r.out.find(cdb_.db.password), std::string::npos);

  // The arguments come from the input, not from the options.
  r = CallJson("Initialize", Json{{"strINIFile", dir_ + "/missing.ini"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.json["Result"], false);
  EXPECT_NE(r.json["Message"], "");

  // Empty input is accepted for an operation without arguments; it is not treated as malformed
  // JSON.
  r = Call("Terminate", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.json["Result"], true);

  // An operation that answers False: status 1, the JSON still printed.
  r = CallJson("LoadService", Json{{"vntServiceKey", {{"Long", 99999}}}, {"udtCustomer", Customer()}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.json["Result"], false);
  EXPECT_NE(r.json["Message"].get<std::string>().find("Unable to get service record"),
            std::string::npos)
      << r.json["Message"];
}

// udtCustomer as a CustomerID or key is read from the database; the record
// that lyxsvc customer --json prints goes into a call as it is.
TEST_F(CallTest, ACustomerNamedByIdOrKeyIsReadFromTheDatabase) {
  Json r = Ok("NewService", Json::parse(R"({"udtCustomer": "C1001"})"));
  EXPECT_EQ(r["udtService"]["strServiceID"], "C1001-001");  // numbered from the stored ID
  Json mailbox = r["udtService"];
  mailbox.update({{"strServiceType", "EMAIL"}, {"strServicePeriod", "1M"},
                  {"strPromotionID", "STANDARD"}, {"strLogin", "byid"}, {"strName", "By ID"}});
  Ok("UpdateServices", {{"udtOldServices", Json::array()},
                        {"udtNewServices", {mailbox}},
                        {"udtCustomer", "C1001"}});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM tblService WHERE Login = 'byid'"), "1");

  std::vector<std::string> args = {"customer", "C1001", "--json"};
  const auto connection = Connection();
  args.insert(args.end(), connection.begin(), connection.end());
  const test::ProgramRun shown = test::RunLyxsvc(args);
  ASSERT_EQ(shown.status, 0) << shown.err;
  const Json stored = Json::parse(shown.out);
  EXPECT_EQ(stored["TotalServiceCount"], Json::parse(R"({"Long": 1})"));
  // The full record and the bare key 1 must lead to the same answer, and that answer's customer
  // must equal the stored record, so loading changes nothing in it.
  for (const Json& customer : {stored, Json(1)}) {
    r = Ok("LoadAllServices", {{"udtCustomer", customer}});
    ASSERT_EQ(r["udtServices"].size(), 1u) << customer;
    EXPECT_EQ(r["udtServices"][0]["strName"], "By ID");
    EXPECT_EQ(r["udtCustomer"], stored);
  }

  for (const char* input : {R"({"udtCustomer": "C9999"})", R"({"udtCustomer": 9999})"}) {
    const CallRun unknown = Call("LoadAllServices", input);
    EXPECT_EQ(unknown.status, 2) << input;
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("udtCustomer: No customer with the key or ID '"),
              std::string::npos)
        << unknown.err;
    // The closing quote after 9999 fits both inputs: the ID is reported as 'C9999' and the number
    // as '9999'.
    EXPECT_NE(unknown.err.find("9999'"), std::string::npos) << unknown.err;
  }
  // A fraction is a JSON number but cannot be a key, so it is refused for its form, with a
  // different message from that of an unknown key.
  const CallRun fraction = Call("LoadAllServices", R"({"udtCustomer": 1.5})");
  EXPECT_EQ(fraction.status, 2);
  EXPECT_NE(fraction.err.find("udtCustomer: a customer record, or a customer's key"),
            std::string::npos)
      << fraction.err;
}

// A save whose unlock statement fails keeps its rows and answers True, but
// the lock mark stays: the Message says so and the exit status is 3.
TEST_F(CallTest, ASaveThatLeavesTheLockMarkExitsWithThree) {
  // The condition holds just for an update that takes LockUserID from a value to NULL, which is
  // the unlock. Setting the lock goes from NULL to a value and passes, so the save gets as far as
  // its last step.
  const test::Refusal refusal{"lyx_keep_mark", "tblCustomer", "UPDATE",
                              "NEW.LockUserID IS NULL AND OLD.LockUserID IS NOT NULL",
                              "database or disk is full"};
  for (const std::string& sql : test::CreateRefusalSql(refusal))
    ASSERT_EQ(test::ExecuteSql(cdb_.db, sql), "") << sql;
  Json customer = Customer();
  CallRun r = CallJson("NewService", {{"udtCustomer", customer}});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  Json mailbox = r.json["udtService"];
  mailbox.update({{"strServiceType", "EMAIL"}, {"strServicePeriod", "1M"},
                  {"strPromotionID", "STANDARD"}, {"strLogin", "kept"}, {"strName", "Kept"}});
  // CallJson is used because Ok would demand status 0. Status 3 with Result true stands apart from
  // 1, an operation that answered False, and 2, a call that was refused.
  r = CallJson("UpdateServices", {{"udtOldServices", Json::array()},
                                  {"udtNewServices", {mailbox}},
                                  {"udtCustomer", r.json["udtCustomer"]}});
  EXPECT_EQ(r.status, 3) << r.err << r.out;
  EXPECT_EQ(r.json["Result"], true);
  const std::string message = r.json["Message"];
  // Position 0 means the message begins with this text. The comparison stops at the bracket, where
  // the driver's own wording starts and differs between backends.
  EXPECT_EQ(message.find("Unable to execute query to unlock customer record.\r\n\r\n"
                         "Customer record is still locked.\r\n["),
            0u)
      << message;
  EXPECT_EQ(Value("SELECT COUNT(*) FROM tblService WHERE Login = 'kept'"), "1");
  EXPECT_EQ(Value("SELECT LockUserID FROM tblCustomer WHERE CustomerKey = 1"), "tester");
}

TEST_F(CallTest, BadInputRunsNothing) {
  Json mailbox = {{"strServiceType", "EMAIL"}, {"strServicePeriod", "1M"},
                  {"strStatus", "R"},          {"strLogin", "jdoe"},
                  {"strPassword", "a-secret"}, {"blnLoaded", true}};
  // Wraps one service in an otherwise valid UpdateServices input, so that a refusal can be put
  // down to that service or to the options.
  auto save = [&](const Json& service) {
    return Json{{"udtOldServices", Json::array()},
                {"udtNewServices", {service}},
                {"udtCustomer", Customer()}}
        .dump();
  };
  // Three copies of the valid service, with one wrong field apiece: an unknown name, a date as a
  // plain string instead of {"Date": ...}, and a hidden password although the old list is empty.
  Json colour = mailbox, typed = mailbox, hidden = mailbox;
  colour["strColour"] = "red";
  typed["vntStartDate"] = "2026-03-10";
  hidden["strPassword"] = {{"Hidden", true}};

  std::vector<std::string> unreachable = Connection();
  // Both forms point to a place inside the scratch folder that does not exist, so the connection
  // fails without depending on any other server or file.
  if (test::IsServer())
    unreachable = {"--server", dir_ + "/no-such-socket", "--database", "x",
                   "--driver", cdb_.db.driver,           "--ini",      cdb_.ini_path};
  else
    unreachable = {"--db", dir_ + "/no/such/folder/x.db", "--ini", cdb_.ini_path};
  std::vector<std::string> no_password_file = Connection(false);
  no_password_file.insert(no_password_file.end(), {"--password-file", dir_ + "/missing"});

  // Empty options stand for the fixture's connection. error is compared as a prefix, so the rest
  // of a message can change without touching the table.
  struct Case {
    std::string operation, input;
    std::vector<std::string> options;
    const char* error;  // the start of the line after "lyxsvc call: "
  };
  // Elements in the messages are counted from 1: udtNewServices(1) is the first service, and index
  // 2 with a single service is outside "1 to 1".
  const std::vector<Case> cases = {
      {"UpdateServices", "{\"udtCustomer\": {", {}, "malformed JSON"},
      {"UpdateServices", "[1, 2]", {}, "the input must be a JSON object"},
      {"LoadEverything", save(mailbox), {}, "unknown operation \"LoadEverything\""},
      {"UpdateServices", save(colour), {}, "udtNewServices(1).strColour: unknown field"},
      {"UpdateServices", save(typed), {}, "udtNewServices(1).vntStartDate: expected a value"},
      {"UpdateServices", save(hidden), {}, "udtNewServices(1).strPassword: a hidden password"},
      {"UpdateServices", R"({"udtNewServices": [], "udtCustomer": {}})", {},
       "udtOldServices: missing"},
      {"UpdateServices", R"({"udtServices": [], "udtNewServices": [], "udtOldServices": []})", {},
       "udtServices: not an argument of UpdateServices"},
      {"DeleteService", R"({"udtServices": [{}], "lngServiceIndex": 2, "udtCustomer": {}})", {},
       "lngServiceIndex: 2 is not an element of udtServices (1 to 1)"},
      {"CloseService",
       R"({"udtServices": [{}], "lngServiceIndex": 1, "datEndDate": "2026-13-01",
           "udtCustomer": {}})",
       {}, "datEndDate: no such date"},
      {"Initialize", R"({"strDBPassword": "typed-in"})", {}, "strDBPassword: not taken"},
      {"UpdateServices", save(mailbox), no_password_file, "Cannot read the password file"},
      {"UpdateServices", save(mailbox), unreachable,
       test::IsServer() ? "cannot start the component" : "The database file"},
  };
  const std::string before = Written();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.input);
    const CallRun r = c.options.empty() ? Call(c.operation, c.input) : Call(c.operation, c.input, c.options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with start position 0 can match at the beginning alone, so this is a starts-with
    // check.
    EXPECT_EQ(r.err.rfind(std::string("lyxsvc call: ") + c.error, 0), 0u) << r.err;
    // This must stop the test before the next check, where size() - 1 would wrap around on an
    // empty string.
    ASSERT_FALSE(r.err.empty());
    // The first line break must also be the last character, which proves that the error is exactly
    // one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.err.find("a-secret"), std::string::npos);
    EXPECT_EQ(r.err.find("typed-in"), std::string::npos);
  }
  // One comparison after the loop covers all the cases: a row written or a lock counted by any of
  // them would change the text.
  EXPECT_EQ(Written(), before);

  // This part needs a server, since the fixture passes no password to the embedded database.
  if (test::IsServer()) {
    // A password file with the wrong password: refused, and not echoed.
    std::ofstream(dir_ + "/wrong") << "not-the-password-42\n";
    std::vector<std::string> wrong = Connection(false);
    wrong.insert(wrong.end(), {"--password-file", dir_ + "/wrong"});
    const CallRun r = Call("UpdateServices", save(mailbox), wrong);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("lyxsvc call: cannot start the component", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("not-the-password-42"), std::string::npos) << r.err;
    EXPECT_EQ(Written(), before);
  }
}

}  // namespace
}  // namespace lyx::cli
