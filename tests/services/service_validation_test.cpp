// Validation of a service before it is stored: every rule with its message
// and its place in the order, the login check in the working list and the
// one against tblService with the reuse delay, and a failing database
// check that lets the validation go on. Runs on SQLite and PostgreSQL.
#include "services/service_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "customers/working_customer.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "services/service_load.h"
#include "services/service_record.h"
#include "services/service_settings.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

// The services below count as this customer's own when their CustomerKey is 1: rows 302, 303, 305
// and 307. The key is also passed straight to LoginFreeInDatabase, so it has to match those rows
// or the own-login cases would be judged as another customer's.
constexpr int32_t kCustomer = 1;

// Builds the rows the database rules look up. DIAL is the one type with AccountFlag 1, while MAIL
// and WEB have 0, so a switch from MAIL to WEB keeps the flag and a switch from MAIL to DIAL
// changes it. No row exists for type NOPE, period ZZ or promotion NOPE, which the undefined cases
// depend on.
std::vector<std::string> Fixture() {
  std::vector<std::string> sql = {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('1M', 1, 'M')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('NET', 1, 'Internet')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('NET', 1, 'DIAL')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('MAIL', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('WEB', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('DIAL', 1)",
      "INSERT INTO tblPromotion (PromotionID) VALUES ('P1')",
  };
  // Stored services holding logins: (key, customer, login, status, end date).
  const char* rows[][5] = {
      {"301", "2", "Taken", "C", "'2024-06-01'"},  {"302", "1", "Mine", "C", "'2024-06-10'"},
      {"303", "1", "Paused", "S", "'2024-06-01'"}, {"304", "2", "Live", "A", "NULL"},
      {"305", "1", "OwnLive", "A", "NULL"},        {"306", "NULL", "Orphan", "C", "'2024-06-01'"},
      {"307", "1", "Gone", "I", "NULL"},
  };
  // Key, customer and end date go into the statement bare, so a row can say NULL and a date has to
  // bring its own quotes; login and status are quoted here. Each row becomes a DIAL account
  // started on 2024-01-01, so the rows differ just in owner, login, status and end date.
  for (const auto& r : rows)
    sql.push_back(std::string("INSERT INTO tblService (ServiceKey, CustomerKey, ServiceType, "
                              "AccountFlag, Login, Status, StartDate, EndDate) VALUES (") +
                  r[0] + ", " + r[1] + ", 'DIAL', 1, '" + r[2] + "', '" + r[3] +
                  "', '2024-01-01', " + r[4] + ")");
  for (const char* c : {"SVCOPEN", "SVCMOD", "SVCCLOSE", "SVCSUSP", "SVCUNSUSP"})
    sql.push_back(std::string("INSERT INTO tblEventClass (EventClass) VALUES ('") + c + "')");
  return sql;
}

// The database is created once and shared by the tests of this suite, so a test that changes the
// schema has to put it back before it ends.
class Validation : public ::testing::Test {
 protected:
  // With sample_data off, the rules are tested against the rows of Fixture, and the expected
  // results can be read off that list.
  static void SetUpTestSuite() {
    test::ComponentDbOptions o;
    o.sample_data = false;
    o.sql = Fixture();
    db_ = new ComponentDb(test::CreateComponentDb(o));
  }
  // The database is dropped first because DropComponentDb still needs the object that is deleted
  // after it.
  static void TearDownTestSuite() {
    test::DropComponentDb(*db_);
    delete db_;
  }
  // Runs a test body on a fresh thread with an initialised component and kCustomer as the current
  // customer. The component lives until the body returns, and the body may use the validation
  // functions directly. A failed ASSERT leaves just the inner function, so after a failed
  // initialisation the body is skipped and the failure is still recorded.
  static void Run(const std::function<void()>& body) {
    test::OnFreshThread([&] {
      Main component;
      ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
      Z1_CUSTOMER_TYPE c;
      c.CustomerKey = kCustomer;
      TakeCustomer(c);
      body();
    });
  }
  // Static because the suite's set-up runs without a test object and the pointer has to outlive
  // each single test.
  static ComponentDb* db_;
};
ComponentDb* Validation::db_ = nullptr;

Date Day(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// A new service that passes every rule.
WorkingService Valid() {
  WorkingService r;
  // A Null key marks a service that is not stored yet, so it cannot be mistaken for one of the
  // fixture's rows.
  r.vntServiceKey = Null;
  r.strServiceID = "S1";
  r.strServiceType = "MAIL";
  r.strServicePeriod = "1M";
  r.strPromotionID = "P1";
  r.strStatus = "N";
  r.vntStartDate = Day(2024, 6, 20);
  r.vntEndDate = Null;
  // With operation D the switch fields are not validated, which is why they can stay unset here.
  // The cases below show them checked for P and E and ignored for N.
  r.strSwitchOperation = "D";
  // Null means no discount. A rate of 0 already counts as a discount and then calls for an account
  // code.
  r.vntDiscountRate = Null;
  // A record that is not loaded passes without its fields being looked at, so leaving this false
  // would make the failing cases pass.
  r.blnLoaded = true;
  return r;
}

// Replaces the whole working list. The key index is rebuilt after the assignment, since it would
// otherwise still describe the previous list. Positions passed to the validation start at 1, so
// the second element of the list is service 2.
void SetList(std::vector<WorkingService> list) {
  Services().working = std::move(list);
  RebuildKeyIndex();
}

using Change = std::function<void(WorkingService&)>;

using W = WorkingService&;
// Gives the record a switch that passes: WEB has the same account flag as MAIL, and the period and
// promotion exist. A case then spoils one field to reach one rule. A record turned into a DIAL
// account would need another target type, because the flags would differ.
void Pending(W r, const char* operation = "P") {
  r.strSwitchOperation = operation;
  r.strSwitchServiceType = "WEB";
  r.strSwitchServicePeriod = "1M";
  r.strSwitchPromotionID = "P1";
}
// Type and flag are set together so that the record agrees with tblServiceType. The login rules
// apply to accounts; without this call the login "Live" passes although a stored service holds it.
void Account(W r) {
  r.strServiceType = "DIAL";
  r.blnAccountFlag = true;
}
// Zero is chosen on purpose: it shows that the rule asks whether a rate is present, not whether it
// is above zero.
void Discount(W r) { r.vntDiscountRate = 0.0; }

// Each case applies one change to a valid record, so the message names the rule that answered.
// Cases that break two rules fix the order: without ID and type the ID is reported, and with a bad
// switch and a discount lacking its account code the switch is reported.
TEST_F(Validation, RulesInTheirOrderWithTheirMessages) {
  struct Case {
    const char* name;
    Change change;
    const char* message;  // "" = passes
  } cases[] = {
      // clang-format off
      {"a valid record", [](WorkingService&) {}, ""},
      {"header only, even without ID", [](W r) { r.blnLoaded = false; r.strServiceID = ""; }, ""},
      {"closed, even without ID", [](W r) { r.strStatus = "C"; r.strServiceID = ""; }, ""},
      {"cancelled", [](W r) { r.strStatus = "I"; r.strServiceType = ""; }, ""},
      {"suspended", [](W r) { r.strStatus = "S"; r.strPromotionID = ""; }, ""},
      {"suspension ended", [](W r) { r.strStatus = "U"; r.vntStartDate = Null; }, ""},
      {"ordered is checked", [](W r) { r.strStatus = "R"; r.strServiceID = ""; },
       "ServiceID is missing."},
      {"no ID", [](W r) { r.strServiceID = ""; }, "ServiceID is missing."},
      {"a blank ID is an ID", [](W r) { r.strServiceID = "  "; }, ""},
      {"no ID comes before no type", [](W r) { r.strServiceID = ""; r.strServiceType = ""; },
       "ServiceID is missing."},
      {"no type", [](W r) { r.strServiceType = ""; }, "Service type is missing."},
      {"unknown type", [](W r) { r.strServiceType = "NOPE"; }, "Service type not defined."},
      {"type in another case", [](W r) { r.strServiceType = "mail"; }, ""},
      {"no period", [](W r) { r.strServicePeriod = ""; }, "Service period is missing."},
      {"an unknown period is not checked", [](W r) { r.strServicePeriod = "ZZ"; }, ""},
      {"no promotion", [](W r) { r.strPromotionID = ""; }, "Promotion is missing."},
      {"Null start date", [](W r) { r.vntStartDate = Null; }, "Start date is missing."},
      {"Empty start date", [](W r) { r.vntStartDate = Variant(); }, ""},
      {"account login taken in the database", [](W r) { Account(r); r.strLogin = "live"; },
       "Login unavailable."},
      {"taken login of no account", [](W r) { r.strLogin = "Live"; }, ""},
      {"a valid pending switch", [](W r) { Pending(r); }, ""},
      {"switch: no type", [](W r) { Pending(r); r.strSwitchServiceType = ""; },
       "Switch service type is missing."},
      {"switch: unknown type", [](W r) { Pending(r, "E"); r.strSwitchServiceType = "NOPE"; },
       "Switch service type is undefined."},
      {"switch: account flag differs", [](W r) { Pending(r); r.strSwitchServiceType = "DIAL"; },
       "Switch service type unavailable."},
      {"switch: no period", [](W r) { Pending(r); r.strSwitchServicePeriod = ""; },
       "Switch service period missing."},
      {"switch: unknown period", [](W r) { Pending(r); r.strSwitchServicePeriod = "ZZ"; },
       "Switch service period undefined."},
      {"switch: no promotion", [](W r) { Pending(r); r.strSwitchPromotionID = ""; },
       "Switch promotionID missing."},
      {"switch: unknown promotion", [](W r) { Pending(r); r.strSwitchPromotionID = "NOPE"; },
       "Switch promotionID undefined."},
      {"no pending switch: switch fields unchecked",
       [](W r) { r.strSwitchOperation = "N"; r.strSwitchServiceType = "NOPE"; }, ""},
      {"switch before discount", [](W r) { Pending(r); r.strSwitchPromotionID = ""; Discount(r); },
       "Switch promotionID missing."},
      {"discount rate 0 without account", [](W r) { Discount(r); },
       "Discount account code is missing."},
      {"discount rate with account",
       [](W r) { r.vntDiscountRate = 5.0; r.strDiscountAccountCode = "4000"; }, ""},
      // clang-format on
  };
  Run([&] {
    for (const Case& k : cases) {
      // Starts from a new valid record each time, so a change made by one case cannot carry over
      // into the next.
      WorkingService r = Valid();
      k.change(r);
      // The list is set after the change, because the validation works on the list and not on this
      // local record.
      SetList({r});
      // Cleared so that a message left by the previous case cannot satisfy or spoil the comparison
      // below.
      ClearMessage();
      // Result and text are checked together: a refusal has to give its message, and a pass has to
      // leave none.
      EXPECT_EQ(ValidateService(1, ""), std::string(k.message).empty()) << k.name;
      EXPECT_EQ(MessageText(), k.message) << k.name;
    }
    // The faulty service stands second behind a valid one, which shows that the position picks the
    // record and that the given prefix is put in front of the message.
    WorkingService r = Valid();
    r.strServiceID = "";
    SetList({Valid(), r});
    ClearMessage();
    EXPECT_FALSE(ValidateService(2, "Service 2: "));
    EXPECT_EQ(MessageText(), "Service 2: ServiceID is missing.");
  });
}

// The other service is at position 1 and the checked one at position 2. A login is free again once
// the other service has ended on or before the start: an end on 10 June frees it for a start on 10
// June but not for 9 June. An ended status without an end date still blocks. Two empty logins
// clash here, unlike in the database check. A Null start counts as 1 January 1900, so an end on 2
// January 1900 is still too late.
TEST_F(Validation, LoginsInTheWorkingList) {
  struct Case {
    const char* name;
    bool own_account;
    const char* own_login;
    Variant start;
    bool other_account;
    const char* other_login;
    const char* other_status;
    Variant other_end;
    // The expected answer, used both for the direct login check and for the whole validation.
    bool free;
  } cases[] = {
      {"live, in another case", true, "jsmith", Day(2024, 6, 10), true, "JSmith", "A", Null, false},
      {"two empty logins", true, "", Day(2024, 6, 10), true, "", "N", Null, false},
      {"closed on the start day", true, "jsmith", Day(2024, 6, 10), true, "jsmith", "C",
       Day(2024, 6, 10), true},
      {"closed the day after", true, "jsmith", Day(2024, 6, 9), true, "jsmith", "C",
       Day(2024, 6, 10), false},
      {"suspended copy ended before", true, "jsmith", Day(2024, 6, 10), true, "jsmith", "S",
       Day(2024, 6, 1), true},
      {"ended without end date", true, "jsmith", Day(2024, 6, 10), true, "jsmith", "I", Null,
       false},
      {"suspension ended later", true, "jsmith", Day(2024, 6, 10), true, "jsmith", "U",
       Day(2024, 6, 20), false},
      {"no start date: 1 January 1900", true, "jsmith", Null, true, "jsmith", "C", Day(1900, 1, 2),
       false},
      {"the other is no account", true, "jsmith", Day(2024, 6, 10), false, "jsmith", "A", Null,
       true},
      {"not an account itself", false, "jsmith", Day(2024, 6, 10), true, "jsmith", "A", Null, true},
  };
  Run([&] {
    for (const Case& k : cases) {
      WorkingService own = Valid(), other = Valid();
      // Type and flag are kept in step for both records, so that nothing but the login rule can
      // refuse the service.
      own.strServiceType = k.own_account ? "DIAL" : "MAIL";
      own.blnAccountFlag = k.own_account;
      own.strLogin = k.own_login;
      own.vntStartDate = k.start;
      other.blnAccountFlag = k.other_account;
      other.strServiceType = k.other_account ? "DIAL" : "MAIL";
      other.strLogin = k.other_login;
      other.strStatus = k.other_status;
      other.vntEndDate = k.other_end;
      SetList({other, own});
      // The case whose own service is no account is tested through ValidateService only, since
      // there the account flag decides whether the login matters.
      if (k.own_account) {
        EXPECT_EQ(LoginFreeInList(2, k.own_login, k.start), k.free) << k.name;
      }
      ClearMessage();
      if (k.start.IsNull()) continue;  // rule 8 would answer first
      // The same pair goes through the full validation. The login jsmith is not in the fixture, so
      // a refusal can come from the working list alone, and the message has to be the list's
      // "Login in use." and not the database's "Login unavailable."
      EXPECT_EQ(ValidateService(2, ""), k.free) << k.name;
      EXPECT_EQ(MessageText(), k.free ? "" : "Login in use.") << k.name;
    }
  });
}

// The delay applies to services of other customers. Taken ended on 1 June 2024; 30 days later is 1
// July, which is still blocked even for a start at 15:00, and 2 July is free. With delay 0 the end
// day itself is blocked and 2 June is free. The customer's own login skips the delay: Mine ended
// on 10 June and is free for a start that day, but not for 9 June. A service without customer is
// treated like another customer's.
TEST_F(Validation, LoginsInTheDatabaseWithTheReuseDelay) {
  struct Case {
    const char* name;
    const char* login;
    Variant start;
    // Days that have to pass after the end date before another customer may use the login.
    int16_t delay;
    int32_t listed_key;  // a stored service that is in the working list, 0 none
    // One of three answers, since a check that could not be made is told apart from free and in
    // use.
    int16_t expected;
  } cases[] = {
      {"another customer's, within the delay", "Taken", Day(2024, 6, 20), 30, 0, kLoginInUse},
      {"another customer's, on the last day of the delay", "Taken", Day(2024, 7, 1), 30, 0,
       kLoginInUse},
      {"another customer's, the last day of the delay, in the afternoon", "Taken",
       Variant(Date::FromYmdHms(2024, 7, 1, 15, 0, 0)), 30, 0, kLoginInUse},
      {"another customer's, after the delay", "Taken", Day(2024, 7, 2), 30, 0, kLoginFree},
      {"another customer's, no delay, the day after", "Taken", Day(2024, 6, 2), 0, 0, kLoginFree},
      {"another customer's, no delay, on the end day", "Taken", Day(2024, 6, 1), 0, 0, kLoginInUse},
      {"in another case", "tAKEN", Day(2024, 6, 20), 30, 0, kLoginInUse},
      {"own closed, start on its end day", "Mine", Day(2024, 6, 10), 30, 0, kLoginFree},
      {"own closed, start the day before", "Mine", Day(2024, 6, 9), 30, 0, kLoginInUse},
      {"own cancelled without end date", "Gone", Day(2024, 6, 9), 0, 0, kLoginInUse},
      {"own suspended, stored", "Paused", Day(2024, 5, 20), 0, 0, kLoginInUse},
      {"own suspended, in the working list", "Paused", Day(2024, 5, 20), 0, 303, kLoginFree},
      {"another customer's live service", "Live", Day(2030, 1, 1), 0, 0, kLoginInUse},
      {"own live service", "OwnLive", Day(2030, 1, 1), 0, 0, kLoginInUse},
      {"a service without customer", "Orphan", Day(2024, 6, 2), 30, 0, kLoginInUse},
      {"no start date: 1 January 1900", "Taken", Variant(), 0, 0, kLoginInUse},
      {"a login nobody has", "nobody", Day(2024, 6, 20), 30, 0, kLoginFree},
      {"an empty login", "", Day(2024, 6, 20), 30, 0, kLoginFree},
  };
  Run([&] {
    for (const Case& k : cases) {
      // Set for each case, so that no result depends on the delay left by the case before.
      ServiceRules().settings.login_reuse_delay = k.delay;
      WorkingService listed = Valid();
      // Key 0 becomes Null, an unstored service. With key 303 the stored service Paused is also in
      // the working list, so the database check passes over its row; its stored end of 1 June
      // would otherwise block the start on 20 May.
      listed.vntServiceKey = k.listed_key ? Variant(k.listed_key) : Variant(Null);
      SetList({listed});
      ClearMessage();
      EXPECT_EQ(LoginFreeInDatabase(kCustomer, k.login, k.start), k.expected) << k.name;
      // The direct check reports a taken login through its return value only. The text "Login
      // unavailable." appears when ValidateService uses the answer.
      EXPECT_EQ(MessageText(), "") << k.name;
    }
  });
}

// The login Live belongs to another customer's active service and would be refused. That the
// service passes while the table is away therefore shows that the failed check does not count as a
// refusal, though its message stays for the caller.
TEST_F(Validation, AFailingDatabaseCheckLeavesItsMessageAndLetsTheServicePass) {
  Run([] {
    WorkingService r = Valid();
    r.strServiceType = "DIAL";
    r.blnAccountFlag = true;
    r.strLogin = "Live";
    SetList({r});
    const auto& db = Validation::db_->db;
    // Renaming makes the query fail without losing the rows, so the same check can be repeated
    // later with its normal answer. An empty result from ExecuteSql means success.
    ASSERT_EQ(test::ExecuteSql(db, "ALTER TABLE tblService RENAME TO tblServiceAway"), "");
    ClearMessage();
    EXPECT_EQ(LoginFreeInDatabase(kCustomer, "Live", r.vntStartDate), kLoginCheckFailed);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    // What follows the bracket comes from the database and differs between the two systems.
    EXPECT_EQ(MessageText().rfind("Unable to query to check customer login.\r\n[", 0), 0u)
        << MessageText();
    ClearMessage();
    EXPECT_TRUE(ValidateService(1, ""));
    EXPECT_EQ(MessageText().rfind("Unable to query to check customer login.\r\n[", 0), 0u)
        << MessageText();
    // The database is shared, so the name has to be restored for the other tests. Between the two
    // renames there are only EXPECT checks, which do not leave the function when they fail, so
    // this line is still reached.
    ASSERT_EQ(test::ExecuteSql(db, "ALTER TABLE tblServiceAway RENAME TO tblService"), "");
    ClearMessage();
    EXPECT_FALSE(ValidateService(1, ""));  // the same slot answers again
    EXPECT_EQ(MessageText(), "Login unavailable.");
  });
}

// ---- The dates of an ordered service, walked as its charges will be ----

// The sample catalogue and customers: C1001 is charged monthly (order
// operation 3) and taxed with METRO, which has a tax from 1 January 2022.
class ChargeDates : public ::testing::Test {
 protected:
  // Default options bring in the sample data, unlike in the suite above. The database is kept for
  // the whole suite, so services saved by one test are still there for the next.
  static void SetUpTestSuite() { db_ = new ComponentDb(test::CreateComponentDb({})); }
  static void TearDownTestSuite() {
    test::DropComponentDb(*db_);
    delete db_;
  }
  static ComponentDb* db_;
};
ComponentDb* ChargeDates::db_ = nullptr;

// Filled in by hand instead of being read from the database, so a test can change a field without
// touching the stored customer. Key 1 has to stay that of the stored customer, because saving and
// the later query of LockCount go by it.
Z1_CUSTOMER_TYPE C1001() {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = int32_t{1};
  c.CustomerID = "C1001";
  c.Status = "A";
  c.CurrencyCode = "USD";
  c.ProcessingScheduleID = "MONTHLY";
  c.PeriodEndDay = int16_t{14};
  c.NextChargeDate = Day(2027, 1, 14);
  c.NextChargeRunDate = Day(2026, 12, 14);
  c.TaxCode = "METRO";
  return c;
}

// The keys of the stored services that match the condition.
std::vector<std::string> StoredServiceKeys(const std::string& where = "0 = 0") {
  db::QueryRecord q;
  EXPECT_EQ(db::BuildQuery(0, q, "SELECT ServiceKey FROM tblService WHERE " + where), 0);
  const int16_t rs = db::Query(lyxrtStatic, q);
  std::vector<std::string> keys;
  // A result handle that is not positive skips the loop, so no field is read from a failed query.
  for (; rs > 0 && !db::IsEOF(rs); db::MoveNext(rs)) {
    Variant key;
    EXPECT_EQ(db::GetField(rs, "ServiceKey", lyxdtKey, key), 0);
    // A key without text becomes "?", so the row still counts.
    keys.push_back(key.ToText().value_or("?"));
  }
  db::CloseResultset(rs);
  return keys;
}

// A new ordered mailbox of C1001 as a client fills it in after NewService.
Z1_SERVICE_TYPE NewOrderedMailbox(Main& component, Z1_CUSTOMER_TYPE& c, const char* period,
                                  const std::string& login) {
  Z1_SERVICE_TYPE s;
  // The type is set before NewService, which receives the record with it. The remaining fields
  // follow afterwards, so that nothing NewService fills in can replace them.
  s.strServiceType = "EMAIL";
  EXPECT_TRUE(component.NewService(s, c)) << component.Message();
  s.strServicePeriod = period;
  s.strPromotionID = "STANDARD";
  s.strStatus = "R";
  s.strLogin = login;
  return s;
}

// An ordered mailbox as the refresh before validation leaves it.
WorkingService Ordered(Date start) {
  WorkingService r = Valid();
  r.strServiceType = "EMAIL";
  r.strPromotionID = "STANDARD";
  r.strStatus = "R";
  r.vntStartDate = start;
  // Comes first because the next call needs the period's length and unit, which Valid does not
  // set.
  LookUpPeriod(r);
  // The next charge date is derived from the start date. A case that moves the start therefore
  // builds the record anew with Ordered; changing vntStartDate alone would leave a next charge
  // date belonging to the old start.
  ComputeNextChargeDates(r.vntPeriodLength, r.strPeriodUnit, r.vntStartDate, int16_t{0},
                         r.vntEndDate, r.vntNextChargeDate, r.vntNextChargeDay);
  return r;
}

// A refusal consists of the reason found during the walk, a blank line and the general rule text.
// The cases without a reason matter as much: they show which troubles do not hold up the service
// and must leave no message behind.
TEST_F(ChargeDates, AnOrderedServiceWhoseDatesTheChargeWalkCannotPriceIsRefused) {
  const std::string rule = "Service charges cannot be calculated for the dates of the service.";
  struct Case {
    const char* name;
    // Receives the customer as well, because tax code, schedule and run date belong to the
    // customer and not to the service.
    std::function<void(WorkingService&, Z1_CUSTOMER_TYPE&)> change;
    const char* reason;  // "" = passes
  } cases[] = {
      {"dates it can price", [](W, Z1_CUSTOMER_TYPE&) {}, ""},
      {"a start before the customer's tax code has a tax",
       [](W r, Z1_CUSTOMER_TYPE&) { r = Ordered(Day(2021, 6, 1)); },
       "Tax code 'METRO' is undefined for date 6/1/2021."},
      {"the first day of the serial calendar",
       [](W r, Z1_CUSTOMER_TYPE&) { r = Ordered(Day(1899, 12, 30)); },
       "Tax code 'METRO' is undefined for date 12/30/1899."},
      {"an end date before the start",
       [](W r, Z1_CUSTOMER_TYPE&) { r.vntEndDate = Day(2026, 3, 9); },
       "Service end date is before its charge start date."},
      {"charged through a date after its end",
       [](W r, Z1_CUSTOMER_TYPE&) {
         // The end on 15 March lies after the start on 10 March, yet the service is charged
         // through 20 March. Its charge start is therefore later than its end, and the message is
         // the same as for an end before the start.
         r.vntPrepaidChargedThroughDate = Day(2026, 3, 20);
         r.vntEndDate = Day(2026, 3, 15);
       },
       "Service end date is before its charge start date."},
      {"a first period past the last day of the calendar",
       [](W r, Z1_CUSTOMER_TYPE&) { r = Ordered(Day(9999, 12, 20)); },
       "Service charge period lies outside the calendar."},
      {"no next charge date", [](W r, Z1_CUSTOMER_TYPE&) { r.vntNextChargeDate = Null; },
       "Service next charge date is missing."},
      {"a schedule that does not exist",
       [](W, Z1_CUSTOMER_TYPE& c) { c.ProcessingScheduleID = "NOSUCH"; },
       "Processing schedule is invalid."},
      // Not a matter of the service's dates: left to the pricing.
      {"a tax code the tax table does not know",
       [](W r, Z1_CUSTOMER_TYPE& c) { r = Ordered(Day(2021, 6, 1)); c.TaxCode = "NOSUCH"; }, ""},
      {"a service that is not ordered is not walked",
       [](W r, Z1_CUSTOMER_TYPE&) { r = Ordered(Day(1899, 12, 30)); r.strStatus = "N"; }, ""},
      // The customer's cycle without a run date falls back to the first
      // period; its note is the pricing's to give, not the check's.
      {"the note of the customer's cycle does not stay",
       [](W, Z1_CUSTOMER_TYPE& c) {
         c.ProcessingScheduleID = "MONTHLY-PRE";
         c.NextChargeRunDate = Null;
       },
       ""},
  };
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      // The start on 10 March 2026 lies after METRO's first tax date, so the unchanged record can
      // be priced. An end on 9 March is one day too early for it.
      WorkingService r = Ordered(Day(2026, 3, 10));
      Z1_CUSTOMER_TYPE c = C1001();
      TakeCustomer(c);
      k.change(r, c);
      // Taken again after the change, so that the validation sees the tax code, schedule or run
      // date set by the case.
      TakeCustomer(c);
      SetList({r});
      ClearMessage();
      const bool passes = std::string(k.reason).empty();
      EXPECT_EQ(ValidateService(1, ""), passes);
      EXPECT_EQ(MessageText(), passes ? "" : std::string(k.reason) + "\r\n\r\n" + rule);
    }
  });
}

// Through Main: nothing of a refused save is written.
TEST_F(ChargeDates, AnOrderedServiceStartingOnADateItCannotBeChargedFromIsNotSaved) {
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
    // The two ends of the calendar fail for different reasons: on the first day there is no tax
    // yet, and from the last day a monthly period would run past the year 9999.
    const struct {
      Date start;
      const char* reason;
    } cases[] = {
        {Date::FromYmd(1899, 12, 30), "Tax code 'METRO' is undefined for date 12/30/1899."},
        {Date::FromYmd(9999, 12, 31), "Service charge period lies outside the calendar."},
    };
    for (const auto& k : cases) {
      const Date start = k.start;
      SCOPED_TRACE(start.ToText());
      Z1_CUSTOMER_TYPE c = C1001();
      // The year makes the login different for each case, early1899 and early9999, so a clash of
      // logins cannot be what refuses the second save.
      Z1_SERVICE_TYPE s =
          NewOrderedMailbox(component, c, "1M", "early" + std::to_string(start.year()));
      s.vntStartDate = start;
      Array<Z1_SERVICE_TYPE> none(0, 0), fresh(1, 1);
      fresh(1) = s;
      // Customer and row count are noted before the call, since UpdateServices may change the
      // customer it is given.
      const Z1_CUSTOMER_TYPE before = c;
      const size_t rows = StoredServiceKeys().size();
      EXPECT_FALSE(component.UpdateServices(none, fresh, c));
      EXPECT_EQ(component.Message(), std::string(k.reason) +
                                         "\r\n\r\nService charges cannot be calculated for "
                                         "the dates of the service.");
      EXPECT_EQ(StoredServiceKeys().size(), rows);
      // Either form of a missing key is accepted; what matters is that the refused service did not
      // receive one.
      EXPECT_TRUE(fresh(1).vntServiceKey.IsEmpty() || fresh(1).vntServiceKey.IsNull());
      // An unchanged count shows that the refused save did not advance the customer's lock either.
      EXPECT_EQ(c.LockCount, before.LockCount);
    }
  });
}

// What no check can foresee: the rating component has no price for the
// period (the sample rates price EMAIL by the month and by the year only).
// The save stays committed; the answer says so first and hands back the
// services and the customer as saved, so that saving the array again
// stores nothing twice.
TEST_F(ChargeDates, APricingThatFailsAfterTheCommitSaysTheChangesWereSaved) {
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
    Z1_CUSTOMER_TYPE c = C1001();
    // Period 3M gets through the validation, and the missing price shows up only when the charges
    // are calculated after the commit.
    Z1_SERVICE_TYPE s = NewOrderedMailbox(component, c, "3M", "quarterly");
    Array<Z1_SERVICE_TYPE> none(0, 0), fresh(1, 1);
    fresh(1) = s;
    // False does not mean that nothing was stored. A caller has to read the message and go on with
    // the array and the customer handed back.
    EXPECT_FALSE(component.UpdateServices(none, fresh, c));
    EXPECT_EQ(component.Message(),
              "The changes were saved, but the charges of the services handed back could not all "
              "be calculated.\r\n\r\nNo rate for service type EMAIL and period 3M of service " +
                  s.strServiceID + ".");
    const std::vector<std::string> saved = StoredServiceKeys("Login = 'quarterly'");
    // Has to stop the test on failure, because the first element is read below.
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(fresh.UBound(), 1);
    // The handed-back key equals the stored one. It is what lets a second save recognise the
    // service as already stored.
    EXPECT_EQ(fresh(1).vntServiceKey.ToText(), saved[0]);
    // The total stays at zero, since no price was found for the period.
    EXPECT_EQ(fresh(1).curTotalCharges, Currency());
    db::QueryRecord q;
    ASSERT_EQ(db::BuildQuery(0, q, "SELECT LockCount FROM tblCustomer WHERE CustomerKey = 1"), 0);
    const int16_t rs = db::Query(lyxrtStatic, q);
    Variant lock_count;
    ASSERT_EQ(db::GetField(rs, "LockCount", lyxdtLong, lock_count), 0);
    db::CloseResultset(rs);
    // The customer handed back has to carry the count now stored, because the same customer is
    // passed to the second save below.
    EXPECT_EQ(c.LockCount, lock_count);
    // The array handed back saved once more stores no second service.
    EXPECT_FALSE(component.UpdateServices(none, fresh, c));
    // The second call fails again in the pricing, but the login still has exactly the one key
    // found before.
    EXPECT_EQ(StoredServiceKeys("Login = 'quarterly'"), saved);
  });
}

}  // namespace
}  // namespace lyx
