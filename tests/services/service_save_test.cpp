// Saving services through Main.UpdateServices on the sample catalogue: new
// rows with their keys, original keys and stamps, package children and the
// second update pass, fixed terms and free trials, answers with quantity
// rows, the promotion history, offer-code claims, the service counter and
// ServiceIDs in use, old arrays that another user's change has overtaken,
// the customer lock, and a fault at each write step of one save leaving
// the database as it was. Runs on SQLite, PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "customers/working_customer.h"
#include "database/db_cursor.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "services/service_record.h"
#include "services/service_save.h"
#include "tests/support/component_db.h"
#include "tests/support/triggers.h"

namespace lyx {
namespace {

using test::ComponentDb;

constexpr int32_t kCustomer = 3;  // C1003, a home customer

std::string Text(const Variant& v) {
  if (v.IsNull()) return "NULL";
  if (v.IsDate()) return v.AsDate().ToText();
  return v.ToText().value_or("?");
}

// The rows of a query through the component's connection, one line per row
// with the chosen fields (every column when none is chosen) joined by "|".
std::vector<std::string> Rows(const std::string& sql,
                              std::vector<std::pair<std::string, DataType>> fields = {}) {
  std::vector<std::string> rows;
  db::QueryRecord q;
  EXPECT_EQ(db::BuildQuery(0, q, sql), 0) << sql;
  const int16_t rs = db::Query(lyxrtStatic, q);
  EXPECT_GT(rs, 0) << sql << "\n" << LastErrorText();
  if (rs > 0 && fields.empty())
    for (const auto& c : db::GetResultset(rs)->columns) fields.push_back({c.label, lyxdtString});
  while (rs > 0 && !db::IsEOF(rs)) {
    std::string line;
    for (const auto& [name, type] : fields) {
      Variant v;
      EXPECT_EQ(db::GetField(rs, name, type, v), 0) << name;
      line += (line.empty() ? "" : "|") + Text(v);
    }
    rows.push_back(line);
    db::MoveNext(rs);
  }
  db::CloseResultset(rs);
  return rows;
}

// Every table a save may write, whole.
std::vector<std::string> WrittenTables() {
  std::vector<std::string> all;
  for (const char* t : {"tblService", "tblServiceInfoResponse", "tblServicePromotion",
                        "tblServiceQuantity", "tblEvent", "tblOfferCode", "tblCustomer"}) {
    all.push_back(std::string("== ") + t);
    for (auto& r : Rows(std::string("SELECT * FROM ") + t + " ORDER BY 1")) all.push_back(r);
  }
  return all;
}

Z1_CUSTOMER_TYPE Customer() {
  Z1_CUSTOMER_TYPE c;
  for (Variant* v :
       {&c.CompanyKey, &c.ResellerKey, &c.ParentCustomerKey, &c.StartDate, &c.LastChargeDate,
        &c.NextChargeDate, &c.NextChargeRunDate, &c.NextCollectionRunDate,
        &c.LastCollectionRunDate, &c.NextBillRunDate, &c.LastBillRunDate, &c.DiscountRate,
        &c.LockDateTime, &c.LockCount, &c.ModifyCount})
    *v = Null;
  c.CustomerKey = kCustomer;
  c.CustomerID = "C1003";
  c.CustomerType = "R";
  c.CompanyKey = int32_t{1};
  c.ResellerKey = int32_t{2};
  c.CurrencyCode = "CLP";
  c.TotalServiceCount = int32_t{0};
  c.ActiveServiceCount = int32_t{0};
  c.PeriodEndDay = int16_t{31};
  c.ProcessingScheduleID = "MONTHLY-PRE";
  return c;
}

using Services = Array<Z1_SERVICE_TYPE>;

Services Blank() {
  Services s;
  s.ReDim(0, 0);
  return s;
}

// A new service of the type, numbered from the customer's counter.
Z1_SERVICE_TYPE NewOf(Main& m, Z1_CUSTOMER_TYPE& c, const char* type, const char* period,
                      const char* login = "") {
  Z1_SERVICE_TYPE s;
  s.strServiceType = type;
  EXPECT_TRUE(m.NewService(s, c)) << m.Message();
  s.strServicePeriod = period;
  if (s.strPromotionID.empty()) s.strPromotionID = "STANDARD";
  s.strLogin = login;
  s.strPassword = login[0] ? "s3cret!" : "";
  s.strName = std::string("Service ") + type;
  return s;
}

Services Append(Services s, const Z1_SERVICE_TYPE& extra) {
  const long n = std::max<long>(0, s.UBound());
  Services out(1, n + 1);
  for (long i = 1; i <= n; ++i) out(i) = s(i);
  out(n + 1) = extra;
  return out;
}

// A component started on a fresh thread for each body.
class ServiceSave : public ::testing::Test {
 protected:
  void SetUp() override { cdb_ = test::CreateComponentDb({.sample_data = true}); }
  void TearDown() override { test::DropComponentDb(cdb_); }
  void Run(const std::function<void(Main&)>& body) {
    test::OnFreshThread([&] {
      Main m;
      ASSERT_TRUE(test::InitializeOn(m, cdb_)) << m.Message();
      body(m);
    });
  }
  void Sql(const std::string& sql) { ASSERT_EQ(test::ExecuteSql(cdb_.db, sql), "") << sql; }
  // A trigger that raises "injected fault" before the event on the table
  // for the rows that meet the condition; one per table.
  void Fault(const std::string& table, const std::string& event, const std::string& when) {
    for (const std::string& sql : test::CreateRefusalSql(FaultOn(table, event, when))) Sql(sql);
  }
  void DropFault(const std::string& table) {
    for (const std::string& sql : test::DropRefusalSql(FaultOn(table, "INSERT", ""))) Sql(sql);
  }
  static test::Refusal FaultOn(const std::string& table, const std::string& event,
                               const std::string& when) {
    return {"fault_" + table, table, event, when, "injected fault"};
  }
  // A stored DSL service of the customer, as the caller holds it after its save.
  void StoreOne(Services& stored, Z1_CUSTOMER_TYPE& c) {
    Run([&](Main& m) {
      Services old = Blank(), fresh = Append(Blank(), NewOf(m, c, "DSL", "1M", "marisol"));
      ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
      stored = fresh;
    });
  }
  ComponentDb cdb_;
};

TEST_F(ServiceSave, NewServicesGetKeysOriginalKeysStampsAnswersAndOnePromotionRow) {
  Run([&](Main& m) {
    Z1_CUSTOMER_TYPE c = Customer();
    Z1_SERVICE_TYPE mail = NewOf(m, c, "EMAIL", "1M", "vega");
    ASSERT_EQ(mail.intNumInfo, 1);
    mail.info(1).strResponse = "2";  // EXTRAMAILBOX, a quantity
    Services old = Blank(), fresh = Append(Blank(), mail);
    const Date before = Date::Now();
    ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
    const Date after = Date::Now();
    ASSERT_EQ(fresh.UBound(), 1);
    const Z1_SERVICE_TYPE& s = fresh(1);
    const std::string key = Text(s.vntServiceKey);
    ASSERT_NE(key, "NULL");
    EXPECT_EQ(Text(s.vntOriginalServiceKey), key);
    EXPECT_EQ(s.strCreateUserID, "tester");
    ASSERT_TRUE(s.vntCreateDateTime.IsDate());
    EXPECT_TRUE(before.DateOnly() <= s.vntCreateDateTime.AsDate() &&
                s.vntCreateDateTime.AsDate() <= after);
    EXPECT_EQ(Text(s.info(1).vntServiceKey), key);
    EXPECT_EQ(Rows("SELECT * FROM tblService",
                   {{"ServiceKey", lyxdtKey}, {"CustomerKey", lyxdtKeyRef},
                    {"OriginalServiceKey", lyxdtKeyRef}, {"ServiceID", lyxdtString},
                    {"ServiceType", lyxdtString}, {"Login", lyxdtString},
                    {"Password", lyxdtString}, {"CreateUserID", lyxdtString}}),
              std::vector<std::string>{key + "|3|" + key + "|" + s.strServiceID +
                                       "|EMAIL|vega|s3cret!|tester"});
    EXPECT_EQ(Rows("SELECT * FROM tblServiceInfoResponse",
                   {{"ServiceKey", lyxdtKeyRef}, {"ServiceInfoCode", lyxdtString},
                    {"Response", lyxdtString}}),
              std::vector<std::string>{key + "|EXTRAMAILBOX|2"});
    EXPECT_EQ(Rows("SELECT * FROM tblServiceQuantity",
                   {{"ServiceKey", lyxdtKeyRef}, {"Quantity", lyxdtLong}}),
              std::vector<std::string>{key + "|2"});
    EXPECT_EQ(Rows("SELECT * FROM tblServicePromotion",
                   {{"ServiceKey", lyxdtKeyRef}, {"PromotionID", lyxdtString}}),
              std::vector<std::string>{key + "|STANDARD"});
    EXPECT_EQ(Rows("SELECT LockUserID FROM tblCustomer WHERE CustomerKey = 3",
                   {{"LockUserID", lyxdtString}}),
              std::vector<std::string>{""});

  });
  // The same array again, and a header-only record however edited, write
  // no service row (any update of one would raise) and no promotion row.
  Fault("tblService", "UPDATE", "1 = 1");
  Fault("tblServicePromotion", "INSERT", "1 = 1");
  Run([&](Main& m) {
    Z1_CUSTOMER_TYPE c = Customer();
    Services loaded;
    ASSERT_TRUE(m.LoadAllServices(loaded, c)) << m.Message();
    ASSERT_EQ(loaded.UBound(), 1);
    ASSERT_FALSE(loaded(1).blnLoaded);
    Services same_old = loaded, same_new = loaded;
    ASSERT_TRUE(m.UpdateServices(same_old, same_new, c)) << m.Message();
    Services old = loaded, edited = loaded;
    edited(1).strServicePeriod = "";  // would fail validation
    edited(1).strOfferCode = "WELCOME";
    ASSERT_TRUE(m.UpdateServices(old, edited, c)) << m.Message();
    EXPECT_EQ(edited(1).strServicePeriod, "");  // handed back as given
  });
}

// A new bundle brings its initial children, linked to its new key; a later
// period change reaches the children's rows through the second pass.
TEST_F(ServiceSave, PackageChildrenAreCreatedAndFollowTheirParent) {
  Run([&](Main& m) {
    Z1_CUSTOMER_TYPE c = Customer();
    Z1_SERVICE_TYPE bundle = NewOf(m, c, "BIZPACK", "1M");
    bundle.strPromotionID = "BIZ";
    Services old = Blank(), fresh = Append(Blank(), bundle);
    ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
    ASSERT_EQ(fresh.UBound(), 6);  // DSL, three mailboxes, the domain
    const std::string parent = Text(fresh(1).vntServiceKey);
    EXPECT_EQ(fresh(1).strServiceType, "BIZPACK");
    EXPECT_EQ(Rows("SELECT * FROM tblService WHERE ParentServiceKey IS NOT NULL ORDER BY "
                   "ServiceType, ServiceKey",
                   {{"ServiceType", lyxdtString}, {"ServicePeriod", lyxdtString},
                    {"ParentServiceKey", lyxdtKeyRef}, {"PromotionID", lyxdtString}}),
              (std::vector<std::string>{
                  "DOMAIN|12M|" + parent + "|BIZ", "DSL|1M|" + parent + "|BIZ",
                  "EMAIL|1M|" + parent + "|BIZ", "EMAIL|1M|" + parent + "|BIZ",
                  "EMAIL|1M|" + parent + "|BIZ"}));
    for (long i = 2; i <= 6; ++i)
      EXPECT_EQ(Text(fresh(i).vntOriginalServiceKey), Text(fresh(i).vntServiceKey));

    Services before = fresh, edited = fresh;
    edited(1).strServicePeriod = "12M";
    ASSERT_TRUE(m.UpdateServices(before, edited, c)) << m.Message();
    EXPECT_EQ(Rows("SELECT ServicePeriod FROM tblService ORDER BY ServicePeriod",
                   {{"ServicePeriod", lyxdtString}}),
              std::vector<std::string>(6, "12M"));
  });
}

// Fixed-term periods end after their intervals; a free interval stores a
// trial type that switches back.
TEST_F(ServiceSave, FixedTermsAndFreeTrialsShapeTheStoredRow) {
  struct Case {
    const char* status;
    const char* period;
    const char* promotion;
    std::string expected;  // type, cancel reason, end date set, switch type
  } cases[] = {
      {"N", "TERM12", "STANDARD", "DSL|TERMEND|end|"},
      {"R", "1M", "FREEMONTH", "DSL-TRIAL|TRIALEND|end|DSL"},
      {"N", "1M", "FREEMONTH", "DSL|||"},  // a trial is for ordered services
      {"R", "TERM12", "FREEMONTH", "DSL|TERMEND|end|"},  // a fixed term has no trial
      {"R", "1M", "STANDARD", "DSL|||"},
  };
  Run([&](Main& m) {
    Z1_CUSTOMER_TYPE c = Customer();
    Services old = Blank(), fresh = Blank();
    int n = 0;
    for (const Case& k : cases) {
      Z1_SERVICE_TYPE s = NewOf(m, c, "DSL", k.period, ("user" + std::to_string(++n)).c_str());
      s.strPromotionID = k.promotion;
      s.strStatus = k.status;
      fresh = Append(fresh, s);
    }
    ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
    std::vector<std::string> expected;
    for (const Case& k : cases) expected.push_back(k.expected);
    std::vector<std::string> got;
    for (const auto& row : Rows("SELECT * FROM tblService ORDER BY ServiceKey",
                                {{"ServiceType", lyxdtString}, {"CancelReasonCode", lyxdtString},
                                 {"EndDate", lyxdtDate}, {"SwitchServiceType", lyxdtString}})) {
      std::vector<std::string> f;
      size_t from = 0;
      for (size_t at; (at = row.find('|', from)) != std::string::npos; from = at + 1)
        f.push_back(row.substr(from, at - from));
      f.push_back(row.substr(from));
      got.push_back(f[0] + "|" + f[1] + "|" + (f[2] == "NULL" ? "" : "end") + "|" + f[3]);
    }
    EXPECT_EQ(got, expected);
  });
}

TEST_F(ServiceSave, ChangedOfferCodeIsClaimedOnceWithOnePromotionRow) {
  Services stored;
  Z1_CUSTOMER_TYPE c = Customer();
  StoreOne(stored, c);
  Run([&](Main& m) {
    Services old = stored, edited = stored;
    edited(1).strOfferCode = "FM-7Q2K9";
    edited(1).strPromotionID = "FREEMONTH";
    ASSERT_TRUE(m.UpdateServices(old, edited, c)) << m.Message();
    const std::string key = Text(stored(1).vntServiceKey);
    EXPECT_EQ(Rows("SELECT * FROM tblServicePromotion ORDER BY ServicePromotionKey",
                   {{"ServiceKey", lyxdtKeyRef}, {"PromotionID", lyxdtString},
                    {"OfferCode", lyxdtString}}),
              (std::vector<std::string>{key + "|STANDARD|", key + "|FREEMONTH|FM-7Q2K9"}));
    EXPECT_EQ(Rows("SELECT ServiceKey FROM tblOfferCode WHERE OfferCode = 'FM-7Q2K9'",
                   {{"ServiceKey", lyxdtKeyRef}}),
              std::vector<std::string>{key});
    EXPECT_EQ(Rows("SELECT OfferCode FROM tblService", {{"OfferCode", lyxdtString}}),
              std::vector<std::string>{"FM-7Q2K9"});
  });
}

// Failures before or inside the transaction: the message, nothing written,
// the caller's arrays and customer as they were, the lock released.
TEST_F(ServiceSave, RefusedSavesWriteNothingAndLeaveTheCallersRecords) {
  Services stored;
  Z1_CUSTOMER_TYPE c = Customer();
  StoreOne(stored, c);
  struct Case {
    const char* name;
    std::string setup;  // SQL run before the save
    std::function<void(Main&, Services& old, Services& edited, Z1_CUSTOMER_TYPE&)> edit;
    std::string message;
    std::string lock_user;  // LockUserID afterwards
  };
  const std::vector<Case> cases = {
      {"claimed meanwhile",
       "UPDATE tblOfferCode SET Status = 1, ServiceKey = 999 WHERE OfferCode = 'FM-3XW8D'",
       [](Main& m, Services&, Services& e, Z1_CUSTOMER_TYPE& c) {
         e(1).strName = "renamed";
         Z1_SERVICE_TYPE s = NewOf(m, c, "DSL", "1M", "second");
         s.strOfferCode = "FM-3XW8D";
         s.strPromotionID = "FREEMONTH";
         e = Append(e, s);
       },
       "The offer code is invalid.", ""},
      {"locked by another user",
       "UPDATE tblCustomer SET LockUserID = 'someone' WHERE CustomerKey = 3",
       [](Main&, Services&, Services& e, Z1_CUSTOMER_TYPE&) { e(1).strName = "renamed"; },
       "Customer is already locked by another user.", "someone"},
      {"second service invalid", "",
       [](Main& m, Services&, Services& e, Z1_CUSTOMER_TYPE& c) {
         e(1).strName = "renamed";
         Z1_SERVICE_TYPE s = NewOf(m, c, "DSL", "", "third");
         e = Append(e, s);
       },
       "Service period is missing.", ""},
      {"customer row missing", "",
       [](Main&, Services&, Services& e, Z1_CUSTOMER_TYPE& c) {
         e(1).strName = "renamed";
         c.CustomerKey = int32_t{99};
       },
       "Customer record not found.", ""},
      {"shorter new array", "",
       [](Main&, Services&, Services& e, Z1_CUSTOMER_TYPE&) { e = Blank(); },
       "The new services must include every service of the old services.", ""},
      // A second client that loaded the customer record before the first
      // save numbers its new service as the first client did.
      {"ServiceID of another client's new service", "",
       [](Main& m, Services& o, Services& e, Z1_CUSTOMER_TYPE& c) {
         c.TotalServiceCount = int32_t{0};
         o = Blank();
         e = Append(Blank(), NewOf(m, c, "DSL", "1M", "other"));
       },
       "ServiceID C1003-001 is already used by another service of the customer.", ""},
      {"one ServiceID twice in one save", "",
       [](Main& m, Services&, Services& e, Z1_CUSTOMER_TYPE& c) {
         Z1_SERVICE_TYPE s = NewOf(m, c, "DSL", "1M", "twin1"), twin = s;
         twin.strLogin = "twin2";
         e = Append(Append(e, s), twin);
       },
       "ServiceID C1003-002 is already used by another service of the customer.", ""},
      {"a stored service renamed to the ServiceID of another",
       "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
       "ServiceType, ServicePeriod, Status) VALUES (777, 3, 'C1003-777', 777, 'DSL', '1M', 'C')",
       [](Main&, Services&, Services& e, Z1_CUSTOMER_TYPE&) { e(1).strServiceID = "C1003-777"; },
       "ServiceID C1003-777 is already used by another service of the customer.", ""},
      // A code new on the service is still checked.
      {"an expired offer code given to a stored service", "",
       [](Main&, Services&, Services& e, Z1_CUSTOMER_TYPE&) { e(1).strOfferCode = "SPRING23"; },
       "The offer code is invalid.", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (!k.setup.empty()) Sql(k.setup);
    Run([&](Main& m) {
      const std::vector<std::string> tables = WrittenTables();
      Services old = stored, edited = stored;
      Z1_CUSTOMER_TYPE customer = c;
      k.edit(m, old, edited, customer);
      const Services given = edited;
      const Z1_CUSTOMER_TYPE given_customer = customer;
      EXPECT_FALSE(m.UpdateServices(old, edited, customer));
      EXPECT_NE(m.Message().find(k.message), std::string::npos) << m.Message();
      EXPECT_EQ(m.Message().find("s3cret!"), std::string::npos);
      std::vector<std::string> expected = tables;
      EXPECT_EQ(WrittenTables(), expected);
      EXPECT_EQ(edited.UBound(), given.UBound());
      for (long i = 1; i <= std::min(edited.UBound(), given.UBound()); ++i) {
        EXPECT_EQ(Text(edited(i).vntServiceKey), Text(given(i).vntServiceKey));
        EXPECT_EQ(edited(i).strName, given(i).strName);
      }
      EXPECT_EQ(Text(customer.LockCount), Text(given_customer.LockCount));
      EXPECT_EQ(Text(customer.TotalServiceCount), Text(given_customer.TotalServiceCount));
      EXPECT_EQ(Rows("SELECT LockUserID FROM tblCustomer WHERE CustomerKey = 3",
                     {{"LockUserID", lyxdtString}}),
                std::vector<std::string>{k.lock_user});
    });
    Sql("UPDATE tblCustomer SET LockUserID = NULL WHERE CustomerKey = 3");
  }
}

// NewService numbers from the caller's counter: a save hands back a counter
// that covers every number handed out, also those of services dropped
// unsaved, so that the next NewService repeats none.
TEST_F(ServiceSave, TheCounterHandedBackCoversEveryNumberHandedOut) {
  Run([&](Main& m) {
    Z1_CUSTOMER_TYPE c = Customer();
    NewOf(m, c, "DSL", "1M", "dropped");
    const Z1_SERVICE_TYPE kept = NewOf(m, c, "DSL", "1M", "kept");
    ASSERT_EQ(kept.strServiceID, "C1003-002");
    Services old = Blank(), fresh = Append(Blank(), kept);
    ASSERT_TRUE(m.UpdateServices(old, fresh, c)) << m.Message();
    EXPECT_EQ(Text(c.TotalServiceCount), "2");
    EXPECT_EQ(Rows("SELECT TotalServiceCount FROM tblCustomer WHERE CustomerKey = 3",
                   {{"TotalServiceCount", lyxdtLong}}),
              std::vector<std::string>{"2"});
    EXPECT_EQ(NewOf(m, c, "DSL", "1M").strServiceID, "C1003-003");
  });
}

// A stored service that holds a single-use offer code whose end date has
// passed is renamed, closed and posted: the code is not checked or claimed
// again (it was claimed when it was new on the service).
TEST_F(ServiceSave, AnExpiredCodeNeverBlocksTheServiceThatHoldsIt) {
  using Call = std::function<bool(Main&, Services&, Z1_CUSTOMER_TYPE&)>;
  const struct Case {
    const char* code;
    Call call;
  } cases[] = {
      {"HELD-RENAME",
       [](Main& m, Services& s, Z1_CUSTOMER_TYPE& c) {
         Services old = s;
         s(1).strName = "Renamed";
         return m.UpdateServices(old, s, c);
       }},
      {"HELD-CLOSE",
       [](Main& m, Services& s, Z1_CUSTOMER_TYPE& c) {
         return m.CloseService(s, 1, Date::Today().AddDays(40), c);
       }},
      {"HELD-POST",
       [](Main& m, Services& s, Z1_CUSTOMER_TYPE& c) { return m.PostNewServiceCharges(s, c); }},
  };
  Z1_CUSTOMER_TYPE c = Customer();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    const std::string code = std::string("'") + k.code + "'";
    Sql("INSERT INTO tblOfferCode (OfferCode, Description, StartDate, EndDate, Status, "
        "PromotionID) VALUES (" + code + ", 'Voucher', '2025-01-01', NULL, 2, 'STANDARD')");
    Run([&](Main& m) {
      Z1_SERVICE_TYPE s = NewOf(m, c, "DSL", "1M", k.code);
      s.strStatus = "R";
      s.strOfferCode = k.code;
      Services old = Blank(), stored = Append(Blank(), s);
      ASSERT_TRUE(m.UpdateServices(old, stored, c)) << m.Message();
      const std::string claim = "3|" + Text(stored(1).vntServiceKey);
      const std::string claimed = "SELECT * FROM tblOfferCode WHERE OfferCode = " + code;
      ASSERT_EQ(Rows(claimed, {{"Status", lyxdtInteger}, {"ServiceKey", lyxdtKeyRef}}),
                std::vector<std::string>{claim});
      Sql("UPDATE tblOfferCode SET EndDate = '2025-06-30' WHERE OfferCode = " + code);
      EXPECT_TRUE(k.call(m, stored, c)) << m.Message();
      EXPECT_EQ(Rows(claimed, {{"Status", lyxdtInteger}, {"ServiceKey", lyxdtKeyRef}}),
                std::vector<std::string>{claim});
    });
  }
}

// Another user changes a stored service after a client loaded it; the
// client's save from its old array is refused under the customer lock and
// writes nothing, so the other user's change stays. An array that holds
// what is stored still saves, also with an ordered service whose dates
// every load replaces.
TEST_F(ServiceSave, AnOldArrayNeverUndoesAnotherUsersChange) {
  using Change = std::function<void(Main&, Services, Z1_CUSTOMER_TYPE)>;
  const struct Case {
    const char* name;
    Change change;  // another user's, through a component of its own
    bool refused;
  } cases[] = {
      {"closed by another user",
       [](Main& m, Services s, Z1_CUSTOMER_TYPE c) {
         ASSERT_TRUE(m.CloseService(s, 1, Date::Today().AddDays(30), c)) << m.Message();
       },
       true},
      {"renamed by another user",
       [](Main& m, Services s, Z1_CUSTOMER_TYPE c) {
         Services old = s;
         s(1).strName = "Named by Ana";
         ASSERT_TRUE(m.UpdateServices(old, s, c)) << m.Message();
       },
       true},
      {"deleted by another user",
       [](Main& m, Services s, Z1_CUSTOMER_TYPE c) {
         ASSERT_TRUE(m.DeleteService(s, 1, c)) << m.Message();
       },
       true},
      {"changed by nobody", [](Main&, Services, Z1_CUSTOMER_TYPE) {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const char* t : {"tblServicePromotion", "tblEvent", "tblService"})
      Sql(std::string("DELETE FROM ") + t);
    Services stored;
    Z1_CUSTOMER_TYPE c = Customer();
    StoreOne(stored, c);
    Run([&](Main& m) { k.change(m, stored, c); });
    Run([&](Main& m) {
      const std::vector<std::string> tables = WrittenTables();
      Services old = stored, edited = stored;
      edited(1).strName = "Renamed by Bea";
      EXPECT_EQ(m.UpdateServices(old, edited, c), !k.refused) << m.Message();
      if (!k.refused) return;
      EXPECT_EQ(m.Message(),
                "Service C1003-001 has been changed by another user since it was loaded.");
      EXPECT_EQ(WrittenTables(), tables);
    });
  }
  // An ordered service ordered days ago: a load starts it today.
  Sql("UPDATE tblService SET Status = 'R', StartDate = '2025-02-03', NextChargeDate = "
      "'2025-03-02', NextChargeRunDate = NULL");
  Run([&](Main& m) {
    Z1_CUSTOMER_TYPE c = Customer();
    Services loaded;
    ASSERT_TRUE(m.LoadAllServices(loaded, c)) << m.Message();
    ASSERT_EQ(loaded.UBound(), 1);
    ASSERT_EQ(Text(loaded(1).vntStartDate), Date::Today().ToText());
    Services old = loaded, edited = loaded;
    edited(1).strName = "Renamed by Bea";
    EXPECT_TRUE(m.UpdateServices(old, edited, c)) << m.Message();
  });
}

// The save the fault test breaks: a stored service takes a single-use
// offer code, a new mailbox comes with a quantity answer.
Services EditedForFaults(Main& m, const Services& stored, Z1_CUSTOMER_TYPE& customer) {
  Services edited = stored;
  edited(1).strOfferCode = "FM-7Q2K9";
  edited(1).strPromotionID = "FREEMONTH";
  Z1_SERVICE_TYPE mail = NewOf(m, customer, "EMAIL", "1M", "mailbox");
  mail.info(1).strResponse = "4";
  return Append(edited, mail);
}

// A trigger that raises at one write step of a save that touches every
// table (on PostgreSQL also at the commit): the save fails and rolls
// everything back.
TEST_F(ServiceSave, AFaultAtAnyWriteStepRollsTheWholeSaveBack) {
  Services stored;
  Z1_CUSTOMER_TYPE c = Customer();
  StoreOne(stored, c);
  struct Step {
    const char* table;
    const char* event;
    const char* when;
  } steps[] = {
      {"tblCustomer", "UPDATE", "OLD.LockUserID IS NULL"},  // the lock
      {"tblService", "UPDATE", "1 = 1"},
      {"tblService", "INSERT", "1 = 1"},
      {"tblServicePromotion", "INSERT", "1 = 1"},
      {"tblOfferCode", "UPDATE", "1 = 1"},
      {"tblServiceInfoResponse", "INSERT", "1 = 1"},
      {"tblServiceQuantity", "INSERT", "1 = 1"},
      {"tblEvent", "INSERT", "1 = 1"},
      {"tblCustomer", "UPDATE", "OLD.LockUserID IS NOT NULL"},  // the customer row
      {"tblEvent", "COMMIT", ""},
  };
  for (const Step& step : steps) {
    const std::string trace = std::string(step.event) + " " + step.table + " " + step.when;
    SCOPED_TRACE(trace);
    const bool at_commit = std::string(step.event) == "COMMIT";
    if (at_commit && !test::IsPostgres()) continue;
    if (at_commit) {
      Fault(step.table, "INSERT", "1 = 0");  // creates the function
      DropFault(step.table);
      Sql(std::string("CREATE CONSTRAINT TRIGGER fault_") + step.table + " AFTER INSERT ON " +
          step.table + " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION fault_" +
          step.table + "_fn()");
    } else {
      Fault(step.table, step.event, step.when);
    }
    Run([&](Main& m) {
      const std::vector<std::string> tables = WrittenTables();
      Z1_CUSTOMER_TYPE customer = c;
      Services old = stored, edited = EditedForFaults(m, stored, customer);
      const Z1_CUSTOMER_TYPE given = customer;
      EXPECT_FALSE(m.UpdateServices(old, edited, customer));
      EXPECT_NE(m.Message().find("injected fault"), std::string::npos) << m.Message();
      if (at_commit)
        EXPECT_EQ(m.Message().rfind("Unable to commit transaction", 0), 0u) << m.Message();
      EXPECT_EQ(WrittenTables(), tables);
      EXPECT_TRUE(edited(2).vntServiceKey.IsNull() || edited(2).vntServiceKey.IsEmpty());
      EXPECT_EQ(Text(customer.LockCount), Text(given.LockCount));
    });
    DropFault(step.table);
  }
  // Without a fault the same save writes every table.
  Run([&](Main& m) {
    Z1_CUSTOMER_TYPE customer = c;
    Services old = stored, edited = EditedForFaults(m, stored, customer);
    ASSERT_TRUE(m.UpdateServices(old, edited, customer)) << m.Message();
    for (const char* t : {"tblServiceQuantity", "tblEvent"})
      EXPECT_FALSE(Rows(std::string("SELECT * FROM ") + t).empty()) << t;
  });
}

// The lists as the lifecycle operations leave them: the stored services as
// snapshot and working list, with the customer taken in.
void TakeLists(const Services& stored, const Z1_CUSTOMER_TYPE& c) {
  TakeCustomer(c);
  ServiceState& s = lyx::Services();
  s.snapshot.assign(stored.UBound(), WorkingService{});
  for (long i = 1; i <= stored.UBound(); ++i) ToWorkingRecord(stored(i), s.snapshot[i - 1]);
  s.working = s.snapshot;
  RebuildKeyIndex();
}

// Suspending a bundle closes it and its line and appends suspended copies:
// each copy keeps the original key of its record, and the line's copy hangs
// under the bundle's copy.
TEST_F(ServiceSave, SuspendedCopiesKeepTheirOriginalKeysAndAreRelinked) {
  Services stored;
  Z1_CUSTOMER_TYPE c = Customer();
  Run([&](Main& m) {
    Z1_SERVICE_TYPE bundle = NewOf(m, c, "BIZPACK", "1M");
    bundle.strPromotionID = "BIZ";
    Services old = Blank();
    stored = Append(Blank(), bundle);
    ASSERT_TRUE(m.UpdateServices(old, stored, c)) << m.Message();
  });
  Run([&](Main&) {
    TakeLists(stored, c);
    const int32_t line = 2;  // the DSL child, first after its parent
    ASSERT_EQ(WorkingAt(line).strServiceType, "DSL");
    const Variant parent_key = WorkingAt(1).vntServiceKey, line_key = WorkingAt(line).vntServiceKey;
    for (int32_t i : {1, line}) {
      WorkingService copy = WorkingAt(i);
      WorkingAt(i).strStatus = "C";
      WorkingAt(i).vntEndDate = Date::Today();
      copy.strStatus = "S";
      copy.vntServiceKey = Null;
      copy.vntOriginalServiceKey = Null;
      copy.source_index = i;
      lyx::Services().working.push_back(copy);
    }
    ASSERT_TRUE(SaveTransaction(kSaveModeServices)) << MessageText();
    const WorkingService& parent_copy = WorkingAt(WorkingCount() - 1);
    const WorkingService& line_copy = WorkingAt(WorkingCount());
    EXPECT_EQ(Text(parent_copy.vntOriginalServiceKey), Text(parent_key));
    EXPECT_EQ(Text(line_copy.vntOriginalServiceKey), Text(line_key));
    EXPECT_EQ(Text(line_copy.vntParentServiceKey), Text(parent_copy.vntServiceKey));
    EXPECT_EQ(Rows("SELECT * FROM tblService WHERE Status = 'S' ORDER BY ServiceKey",
                   {{"ServiceKey", lyxdtKey}, {"OriginalServiceKey", lyxdtKeyRef},
                    {"ParentServiceKey", lyxdtKeyRef}}),
              (std::vector<std::string>{
                  Text(parent_copy.vntServiceKey) + "|" + Text(parent_key) + "|NULL",
                  Text(line_copy.vntServiceKey) + "|" + Text(line_key) + "|" +
                      Text(parent_copy.vntServiceKey)}));
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM tblService WHERE Status = 'C'", {{"n", lyxdtLong}}),
              std::vector<std::string>{"2"});
  });
}

bool DeleteFirst(int32_t index) { return DeleteServiceRows(WorkingAt(index).vntServiceKey); }
bool DeleteFirstThenFail(int32_t index) {
  if (!DeleteFirst(index)) return false;
  AddMessage("Stopped after the deletion");
  return false;
}

// The deletion save removes every row of the service, or none of them.
TEST_F(ServiceSave, DeletionSaveRemovesAllRowsOfTheServiceOrNone) {
  Services stored;
  Z1_CUSTOMER_TYPE c = Customer();
  Run([&](Main& m) {
    Z1_SERVICE_TYPE mail = NewOf(m, c, "EMAIL", "1M", "vega");
    mail.info(1).strResponse = "3";
    Services old = Blank();
    stored = Append(Blank(), mail);
    ASSERT_TRUE(m.UpdateServices(old, stored, c)) << m.Message();
  });
  const char* tables[] = {"tblService", "tblServiceInfoResponse", "tblServicePromotion",
                          "tblServiceQuantity"};
  Run([&](Main&) {
    for (const char* t : tables)
      ASSERT_EQ(Rows(std::string("SELECT * FROM ") + t).size(), 1u) << t;
    const std::vector<std::string> before = WrittenTables();
    TakeLists(stored, c);
    EXPECT_FALSE(SaveTransaction(kSaveModeDeleteTree, 1, DeleteFirstThenFail));
    EXPECT_EQ(MessageText(), "Stopped after the deletion.");
    EXPECT_EQ(WrittenTables(), before);
    ClearMessage();
    TakeLists(stored, c);
    ASSERT_TRUE(SaveTransaction(kSaveModeDeleteTree, 1, DeleteFirst)) << MessageText();
    for (const char* t : tables) EXPECT_TRUE(Rows(std::string("SELECT * FROM ") + t).empty()) << t;
    EXPECT_EQ(Rows("SELECT LockUserID FROM tblCustomer WHERE CustomerKey = 3",
                   {{"LockUserID", lyxdtString}}),
              std::vector<std::string>{""});
    EXPECT_TRUE(DeleteServiceRows(Null));
  });
}

}  // namespace
}  // namespace lyx
