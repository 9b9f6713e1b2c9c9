// Loading services: LoadAllServices (headers for every service, full rows
// and answers for ordered ones, refresh of ordered services, display
// order), LoadService, the failures with their messages, the database
// failures of the four queries, and the charge-date computation. Runs on
// SQLite and PostgreSQL.
#include "services/service_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "customers/working_customer.h"
#include "database/fault_hook.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "services/service_record.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

// Both keys must match the rows of Services417AndBroken. 417 holds one service with status R,
// S200, and 418 holds four, a difference the statement count test depends on.
constexpr int32_t kCustomer = 417;
constexpr int32_t kOrderedCustomer = 418;  // four ordered services

// DIAL asks USER (required), MODEM and SPEED; FAX asks MODEM and USER; WEB
// asks nothing; BUNDLE is the package PKG of WEB and DIAL.
std::vector<std::string> Catalogue() {
  // FAX asks its questions in the opposite order to DIAL: USER is question 1 of DIAL but question
  // 2 of FAX. An answer placed by the position it has in another service type would therefore show
  // up in the tests. BUNDLE has no questions and no rate, and neither gap matters here because no
  // service of that type has status R.
  std::vector<std::string> sql = {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('1M', 1, 'M')",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('2W', 2, 'W')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('NET', 1, 'Internet')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('NET', 1, 'DIAL')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('DIAL', 1)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('WEB', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('FAX', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID) VALUES ('BUNDLE', 0, "
      "'PKG')",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES ('USER', 1)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES ('MODEM', 0)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES ('SPEED', 0)",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES ('DIAL', 1, "
      "'USER')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES ('DIAL', 2, "
      "'MODEM')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES ('DIAL', 3, "
      "'SPEED')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES ('FAX', 1, "
      "'MODEM')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES ('FAX', 2, "
      "'USER')",
      "INSERT INTO tblPackage (PackageID) VALUES ('PKG')",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence, MinQuantity) "
      "VALUES (10, 'PKG', 1, 0)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType) VALUES (10, 1, "
      "'WEB')",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType) VALUES (10, 2, "
      "'DIAL')",
  };
  // The strings are moved out of the returned vector, so that vector must not be read by anyone
  // else afterwards.
  for (std::string& row : test::EventClassRows()) sql.push_back(std::move(row));
  // Ordered services are priced on the way out: a monthly schedule and the
  // rates of DIAL, WEB and FAX.
  sql.push_back(
      "INSERT INTO tblProcessingSchedule (ProcessingScheduleID, Status, \"interval\", IntervalUnit, "
      "OrderOperation, OrderRoundUp, ChargeIntervalCount) VALUES ('MONTHLY', 'A', 1, 'M', 3, 0, "
      "1)");
  // Rates are stored per service type and period, so each one here uses the period that the
  // ordered service of that type is given: 1M for DIAL and FAX, 2W for WEB. The 30 is the base of
  // the 29.85 expected for S200.
  sql.push_back(
      "INSERT INTO tblRate (ServiceType, ServicePeriod, AccountCode, Description, Amount) "
      "VALUES ('DIAL', '1M', '4000', 'Dial-up', '30')");
  sql.push_back(
      "INSERT INTO tblRate (ServiceType, ServicePeriod, AccountCode, Description, Amount) "
      "VALUES ('WEB', '2W', '4000', 'Web', '5')");
  sql.push_back(
      "INSERT INTO tblRate (ServiceType, ServicePeriod, AccountCode, Description, Amount) "
      "VALUES ('FAX', '1M', '4000', 'Fax', '8')");
  // DISC is the discount account that Service() writes into every service row next to the rate of
  // 0.5, so the account exists when a discounted service is priced.
  sql.push_back(
      "INSERT INTO tblAccount (AccountCode, Description, AccountType, Status) "
      "VALUES ('DISC', 'Discount', 'D', 'A')");
  return sql;
}

// A null type becomes an SQL NULL instead of a quoted string, which is how the service without a
// type is made. The parent is pasted in unquoted, so it has to be the word NULL or the digits of a
// key. The other texts are pasted between single quotes as they are and must not contain one.
std::string Service(int key, int customer, const char* id, const char* type, const char* period,
                    const char* status, const char* parent = "NULL") {
  // The dates all lie in 2001, so a value refreshed from today's date cannot be mistaken for the
  // stored one. Password, notes, free-open flag and modify count get values that differ from a
  // blank record, which lets the tests see whether a column was read. AccountFlag is not listed
  // and stays NULL.
  return "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, ServiceType, ServicePeriod, "
         "Status, ParentServiceKey, StartDate, EndDate, NextChargeDate, NextChargeDay, "
         "NextChargeRunDate, Login, Name, Password, Notes, CreateUserID, CreateDateTime, "
         "DiscountRate, DiscountAccountCode, FreeOpenFlag, ModifyCount) VALUES (" +
         std::to_string(key) + ", " + std::to_string(customer) + ", '" + id + "', " +
         (type ? "'" + std::string(type) + "'" : "NULL") + ", '" + period + "', '" + status +
         "', " + parent + ", '2001-05-05', '2001-12-31', '2001-06-04', 4, '2001-06-01', 'login" +
         std::to_string(key) +
         "', 'Name', 'pw', 'long notes', 'maker', "
         "'2001-05-05 10:11:12', 0.5, 'DISC', 1, 5)";
}

// The response key is not given and the date is the same in every row, so among the columns
// written here nothing but the insert order separates an older answer from a newer one to the same
// question.
std::string Answer(int service, const char* code, const char* response) {
  return "INSERT INTO tblServiceInfoResponse (ServiceKey, ServiceInfoCode, ResponseDate, "
         "Response) VALUES (" +
         std::to_string(service) + ", '" + code + "', '2001-05-06', '" + response + "')";
}

// Customer 417: S100 active DIAL, S200 ordered DIAL with answers, S500 a
// BUNDLE with the child A050, which sorts first by ServiceID. Customer 418:
// the ordered R1 (DIAL), R2 (DIAL without answers), R3 (WEB with a stray
// answer) and R4 (FAX), and the active A1; their answers are stored
// interleaved. Customers 501 to 506 each hold one kind of broken service.
std::vector<std::string> Services417AndBroken() {
  // The order of the Answer rows matters: for services 2, 20 and 23 the USER answer that must win
  // is inserted after the old one. Service 4 belongs to customer 999 and must not turn up for 417.
  // Among the broken ones, 7777 is a parent key that no row has, 14 names itself, and 16 and 17
  // name each other next to the sound service 15.
  return {
      Service(1, kCustomer, "S100", "DIAL", "1M", "A"),
      Service(2, kCustomer, "S200", "DIAL", "1M", "R"),
      Service(3, kCustomer, "A050", "WEB", "2W", "O", "5"),
      Service(5, kCustomer, "S500", "BUNDLE", "1M", "A"),
      Service(4, 999, "S400", "DIAL", "1M", "A"),
      Answer(2, "USER", "old"),
      Answer(2, "SPEED", "56k"),
      Answer(2, "GHOST", "ignored"),
      Answer(2, "USER", "bob"),
      Answer(2, "user", "wrong case"),
      Service(20, kOrderedCustomer, "R1", "DIAL", "1M", "R"),
      Service(21, kOrderedCustomer, "R2", "DIAL", "1M", "R"),
      Service(22, kOrderedCustomer, "R3", "WEB", "2W", "R"),
      Service(23, kOrderedCustomer, "R4", "FAX", "1M", "R"),
      Service(24, kOrderedCustomer, "A1", "DIAL", "1M", "A"),
      Answer(23, "USER", "fax old"),
      Answer(20, "USER", "old"),
      Answer(24, "USER", "active"),
      Answer(20, "SPEED", "56k"),
      Answer(23, "MODEM", "v90"),
      Answer(22, "USER", "stray"),
      Answer(20, "GHOST", "ignored"),
      Answer(23, "USER", "fax new"),
      Answer(20, "USER", "bob"),
      Answer(20, "user", "wrong case"),
      Service(10, 501, "B1", "GONE", "1M", "A"),
      Service(11, 502, "B2", nullptr, "1M", "A"),
      Service(12, 503, "B3", "DIAL", "ZZ", "A"),
      Service(13, 504, "B4", "DIAL", "1M", "A", "7777"),
      Service(14, 505, "B5", "DIAL", "1M", "A", "14"),
      Service(15, 506, "B6", "DIAL", "1M", "A"),
      Service(16, 506, "B7", "DIAL", "1M", "A", "17"),
      Service(17, 506, "B8", "DIAL", "1M", "A", "16"),
  };
}

// Sample data is switched off so that the rows above are the only services and the tests can
// compare exact counts. Every call creates another database, which the caller has to drop. Tests
// that drop tables or change rows take their own instead of sharing the fixture's.
ComponentDb NewDb() {
  test::ComponentDbOptions o;
  o.sample_data = false;
  o.sql = Catalogue();
  for (std::string& s : Services417AndBroken()) o.sql.push_back(std::move(s));
  return test::CreateComponentDb(o);
}

// Builds the record in memory only. The schedule ID has to name the row inserted by Catalogue,
// because ordered services are priced with it. With the period end day Null, the charge dates
// follow from the service's start alone, as MonthAfter assumes.
Z1_CUSTOMER_TYPE Customer(int32_t key) {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = key;
  c.Status = "A";
  c.ProcessingScheduleID = "MONTHLY";
  c.PeriodEndDay = Null;
  c.NextChargeDate = Null;
  return c;
}

// The end of the first month-long interval that starts on d for a customer
// without period end day: the day before d's day in the next month, or the
// month's end for the 1st.
Date MonthAfter(Date d) {
  // Day 0 of the next month stands for the last day of d's own month: 2024-03-01 asks for day 0 of
  // April and gives 2024-03-31. In December the month passed is 13, so FromYmd has to carry it
  // over into the next year.
  if (d.day() == 1) return Date::FromYmd(d.year(), d.month() + 1, 0);
  // The length of the next month caps the result: 2024-01-31 gives min(30, 29), so 2024-02-29,
  // while 2024-01-15 gives 2024-02-14.
  const int days = Date::DaysInMonth(d.year(), d.month() + 1);
  return Date::FromYmd(d.year(), d.month() + 1, std::min(d.day() - 1, days));
}

// The fixture creates one database for the whole suite and runs each test body on a thread of its
// own with a newly initialized Main. Its tests may load and compute but must not change rows or
// tables, since the tests after them read the same data. A test that has to damage the database
// belongs in ServiceLoadDatabase.
class ServiceLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new ComponentDb(NewDb()); }
  // The database is dropped while the object describing it still exists; deleting the object first
  // would leave DropComponentDb with a dangling reference.
  static void TearDownTestSuite() {
    test::DropComponentDb(*db_);
    delete db_;
  }
  // The service lists and the last message are reached through free functions such as Services()
  // and MessageText(), so a fresh thread keeps one test from seeing what another left behind. A
  // failed ASSERT returns only from the lambda it stands in: if the initialization fails, the body
  // is skipped, and an ASSERT in the body ends just the body.
  static void Run(const std::function<void(Main&)>& body) {
    test::OnFreshThread([&] {
      Main component;
      ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
      body(component);
    });
  }
  static ComponentDb* db_;
};
ComponentDb* ServiceLoad::db_ = nullptr;

// Expects top-level services by ServiceID with a child directly after its package. A050 would come
// first by its ID alone but is placed last, behind its parent S500.
TEST_F(ServiceLoad, LoadsHeadersForAllAndOrderedServicesInFull) {
  Run([](Main& component) {
    ServiceArray services;
    Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
    ASSERT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
    EXPECT_EQ(component.Message(), "");
    ASSERT_EQ(services.LBound(), 1);
    ASSERT_EQ(services.UBound(), 4);
    const char* ids[] = {"S100", "S200", "S500", "A050"};
    // X is the level of a service that is neither a package nor inside one; the package S500 gets
    // 1 and its child A050 gets 2.
    const char* levels[] = {"X", "X", "1", "2"};
    for (long i = 1; i <= 4; ++i) {
      EXPECT_EQ(services(i).strServiceID, ids[i - 1]);
      EXPECT_EQ(services(i).strPackageLevel, levels[i - 1]) << i;
      EXPECT_EQ(services(i).vntCustomerKey, Variant(kCustomer)) << i;
      // The row stores a modify count of 5, yet the caller gets Empty: the load does not pass the
      // stored count on.
      EXPECT_TRUE(services(i).vntModifyCount.IsEmpty()) << i;
      // Only the second element, S200, has status R. The others stop at their header, and the
      // OK-for-processing flag follows the same split.
      EXPECT_EQ(services(i).blnLoaded, i == 2) << i;
      EXPECT_EQ(services(i).blnIsOKForProcessing, i == 2) << i;
    }
    // A header record: header columns read, full columns left blank.
    const Z1_SERVICE_TYPE& header = services(1);
    EXPECT_EQ(header.strLogin, "login1");
    EXPECT_EQ(header.vntNextChargeDay, Variant(int16_t{4}));
    EXPECT_EQ(header.vntStartDate, Variant(Date::FromYmd(2001, 5, 5)));
    EXPECT_FALSE(header.blnAccountFlag);  // NULL
    // The row has pw, long notes, a set free-open flag and both dates, so blanks here show that
    // the header read left these columns out and not that the data was missing.
    EXPECT_EQ(header.strPassword, "");
    EXPECT_EQ(header.strNotes, "");
    EXPECT_FALSE(header.blnFreeOpenFlag);
    // Empty means that the field was never assigned, whereas a column read as NULL would give
    // Null. The check therefore tells an unread column from one without a value.
    EXPECT_TRUE(header.vntCreateDateTime.IsEmpty());
    EXPECT_TRUE(header.vntNextChargeRunDate.IsEmpty());
    // The questions are attached even to a header record: code and service key are filled in from
    // the service type, while the response key is Null and the text blank because no answers were
    // read.
    ASSERT_EQ(header.intNumInfo, 3);
    ASSERT_EQ(header.info.UBound(), 3);
    const char* codes[] = {"USER", "MODEM", "SPEED"};
    for (long i = 1; i <= 3; ++i) {
      EXPECT_EQ(header.info(i).strServiceInfoCode, codes[i - 1]);
      EXPECT_EQ(header.info(i).vntServiceKey, Variant(int32_t{1}));
      EXPECT_TRUE(header.info(i).vntServiceInfoResponseKey.IsNull());
      EXPECT_EQ(header.info(i).strResponse, "");
    }
    // A type without questions hands back one blank answer at 0.
    EXPECT_EQ(services(4).intNumInfo, 0);
    EXPECT_EQ(services(4).info.LBound(), 0);
    EXPECT_EQ(services(4).info.UBound(), 0);
    EXPECT_TRUE(services(4).vntParentServiceKey == Variant(int32_t{5}));
  });
}

// Uses S200, the one service of customer 417 with status R, and compares three views of it: the
// record handed to the caller, the stored row in the snapshot and the state of the lists
// afterwards.
TEST_F(ServiceLoad, AnOrderedServiceIsReadInFullAndStartsToday) {
  Run([](Main& component) {
    ServiceArray services;
    Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
    ASSERT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
    const Z1_SERVICE_TYPE& r = services(2);
    const Date today = Date::Today();
    EXPECT_EQ(r.strPassword, "pw");
    EXPECT_EQ(r.strNotes, "long notes");
    EXPECT_EQ(r.strCreateUserID, "maker");
    EXPECT_EQ(r.vntCreateDateTime, Variant(Date::FromYmdHms(2001, 5, 5, 10, 11, 12)));
    EXPECT_EQ(r.vntDiscountRate, Variant(0.5));
    EXPECT_TRUE(r.blnFreeOpenFlag);
    // Start, end, run date and next charge date are replaced rather than read: the stored 2001
    // values give way to today, Null, Null and the end of the first month counted from today.
    EXPECT_EQ(r.vntStartDate, Variant(today));
    EXPECT_TRUE(r.vntEndDate.IsNull());
    EXPECT_TRUE(r.vntNextChargeRunDate.IsNull());
    EXPECT_EQ(r.vntNextChargeDate, Variant(MonthAfter(today)));
    // The charge day is not always the day of the charge date. A start on the 1st gives 31 even in
    // a shorter month, so a start on June 1 has the date June 30 and the day 31; a start on the
    // 15th gives 14.
    EXPECT_EQ(r.vntNextChargeDay, Variant(int16_t(today.day() == 1 ? 31 : today.day() - 1)));
    // Answers by question code: the later of two USER rows wins, a code in
    // another case or outside the questions is skipped.
    ASSERT_EQ(r.intNumInfo, 3);
    EXPECT_EQ(r.info(1).strResponse, "bob");
    EXPECT_FALSE(r.info(1).vntServiceInfoResponseKey.IsNull());
    EXPECT_EQ(r.info(1).vntResponseDate, Variant(Date::FromYmd(2001, 5, 6)));
    // MODEM has no row in the answers table, so its place stays blank and the answer to SPEED
    // still lands at position 3 instead of moving up.
    EXPECT_EQ(r.info(2).strResponse, "");
    EXPECT_EQ(r.info(3).strResponse, "56k");
    EXPECT_EQ(r.info(3).vntServiceKey, Variant(int32_t{2}));
    // Priced for its first month: 30.00 less its 0.5 percent discount.
    EXPECT_EQ(r.curTotalCharges, *Currency::Parse("29.85"));
    // S100 is active and not ordered, so it is not priced and keeps the zero default.
    EXPECT_EQ(services(1).curTotalCharges, Currency());

    // The lists: the snapshot holds the row as stored (read in full), the
    // working list the refreshed record; the customer is marked loaded.
    const ServiceState& s = Services();
    ASSERT_EQ(s.snapshot.size(), 4u);
    // FindServiceIndex counts from 1 and the vector from 0, hence the subtraction. An index found
    // for the working list can be used on the snapshot because both hold the services in the same
    // order.
    const WorkingService& stored =
        s.snapshot[static_cast<size_t>(FindServiceIndex(int32_t{2}) - 1)];
    EXPECT_TRUE(stored.blnLoaded);
    EXPECT_EQ(stored.vntStartDate, Variant(Date::FromYmd(2001, 5, 5)));
    EXPECT_EQ(stored.strPassword, "pw");
    EXPECT_EQ(s.loaded_customer_key, Variant(kCustomer));
    // Despite its name this list covers all four services of the customer, not just the one with
    // status R.
    EXPECT_EQ(s.ordered.size(), 4u);
  });
}

// An unknown key and a Null key both count as success. The result is one blank element at index 0,
// so a caller has to look at the lower bound to tell no services from one service, whose array
// starts at 1.
TEST_F(ServiceLoad, ACustomerWithoutServicesGetsOneBlankElement) {
  Run([](Main& component) {
    for (Variant key : {Variant(int32_t{12345}), Variant(Null)}) {
      // The array starts with other bounds and a marked element, so the result shows that it was
      // replaced as a whole and not merely left alone.
      ServiceArray services(1, 2);
      services(1).strServiceID = "left";
      Z1_CUSTOMER_TYPE customer = Customer(0);
      customer.CustomerKey = key;
      ASSERT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
      ASSERT_EQ(services.LBound(), 0);
      ASSERT_EQ(services.UBound(), 0);
      EXPECT_EQ(services(0).strServiceID, "");
      EXPECT_TRUE(services(0).vntServiceKey.IsEmpty());
    }
  });
}

// All cases run one after another on the same component, so a failed load must also leave nothing
// behind that would spoil the next one.
TEST_F(ServiceLoad, BrokenServicesFailTheLoadAndLeaveTheArray) {
  struct Case {
    int32_t customer;
    // The message for a missing type says "service type code GONE" here, while LoadService says
    // "service type GONE" for the same row. The two texts come from different checks and should
    // not be merged in the expectations.
    const char* message;
  } cases[] = {
      {501, "Service references missing service type code GONE."},
      {502, "Service is missing service type."},
      {503, "Service period is invalid."},
      {504, "Service has an invalid parent service key."},
      {505, "Service has an invalid parent service key."},  // its own parent
      {506, "Service has an invalid parent service key."},  // two that name each other
  };
  Run([&](Main& component) {
    for (const Case& c : cases) {
      ServiceArray services(1, 1);
      // The marker shows that the caller's array is written only after the whole load has
      // succeeded.
      services(1).strServiceID = "keep";
      Z1_CUSTOMER_TYPE customer = Customer(c.customer);
      EXPECT_FALSE(component.LoadAllServices(services, customer)) << c.customer;
      EXPECT_EQ(component.Message(), c.message) << c.customer;
      ASSERT_EQ(services.UBound(), 1);
      EXPECT_EQ(services(1).strServiceID, "keep");
      // With no customer marked as loaded, a later load of the same customer has to read again and
      // cannot be served from half-built lists.
      EXPECT_TRUE(Services().loaded_customer_key.IsNull());
    }
  });
}

// Three loads and a Null key go through one service variable, so each step also shows that the
// loaded fields of the step before are overwritten while the caller's own flags survive.
TEST_F(ServiceLoad, LoadServiceReadsOneServiceInFull) {
  Run([](Main& component) {
    Z1_SERVICE_TYPE service;
    // These fields are set to values that no row contains, to separate the ones LoadService hands
    // back untouched from the modify count, which comes back Empty instead of 9.
    service.strPackageLevel = "7";
    service.blnIsClosable = true;
    service.blnIsOKForProcessing = true;
    service.curTotalCharges = Currency::FromUnits(12);
    service.vntModifyCount = int32_t{9};
    Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
    ASSERT_TRUE(component.LoadService(service, int32_t{1}, customer)) << component.Message();
    EXPECT_EQ(service.strServiceID, "S100");
    EXPECT_TRUE(service.blnLoaded);
    EXPECT_EQ(service.strPassword, "pw");
    EXPECT_EQ(service.vntNextChargeRunDate, Variant(Date::FromYmd(2001, 6, 1)));
    EXPECT_EQ(service.vntStartDate, Variant(Date::FromYmd(2001, 5, 5)));  // not ordered
    EXPECT_EQ(service.vntCustomerKey, Variant(kCustomer));
    EXPECT_TRUE(service.vntModifyCount.IsEmpty());
    EXPECT_EQ(service.strPackageLevel, "7");
    EXPECT_TRUE(service.blnIsClosable);
    EXPECT_TRUE(service.blnIsOKForProcessing);
    // LoadService does not price the service, so the 12 set by the caller is still there after the
    // load.
    EXPECT_EQ(service.curTotalCharges, Currency::FromUnits(12));
    EXPECT_EQ(service.intNumInfo, 3);
    // The working list now holds just the one service, so the customer must not count as loaded.
    // Otherwise a later list load for 417 could take this single record for the full set.
    EXPECT_EQ(WorkingCount(), 1);
    EXPECT_TRUE(Services().loaded_customer_key.IsNull());
    EXPECT_EQ(FindServiceIndex(int32_t{1}), 1);

    // An ordered service is refreshed; one without questions has none.
    ASSERT_TRUE(component.LoadService(service, int32_t{2}, customer)) << component.Message();
    EXPECT_EQ(service.vntStartDate, Variant(Date::Today()));
    EXPECT_TRUE(service.vntNextChargeRunDate.IsNull());
    EXPECT_EQ(service.info(1).strResponse, "bob");
    ASSERT_TRUE(component.LoadService(service, int32_t{3}, customer)) << component.Message();
    EXPECT_EQ(service.intNumInfo, 0);
    EXPECT_EQ(service.info.LBound(), 0);
    EXPECT_EQ(service.info.UBound(), 0);

    // A Null key loads nothing: the blank record with the caller's flags.
    ASSERT_TRUE(component.LoadService(service, Variant(Null), customer));
    EXPECT_EQ(service.strServiceID, "");
    // The key comes back as the Null that was passed in, not as the Empty of an untouched record.
    EXPECT_TRUE(service.vntServiceKey.IsNull());
    EXPECT_FALSE(service.blnLoaded);
    EXPECT_EQ(service.strPackageLevel, "7");
  });
}

// The cases differ in where the failure arises: for the unknown key the message carries a second,
// bracketed line from the database, while the data checks give a plain single line. Keys 10 to 12
// belong to customers 501 to 503 although 417 is passed in, and the errors expected are still
// those about type and period.
TEST_F(ServiceLoad, LoadServiceFailures) {
  struct Case {
    int32_t key;
    const char* message;  // its first line
    bool database;        // with the bracket line of the database error
  } cases[] = {
      {424242, "Unable to get service record.", true},
      {10, "Service references missing service type GONE.", false},  // the answers' own text
      {11, "Service is missing service type.", false},
      {12, "Service period is invalid.", false},
  };
  Run([&](Main& component) {
    for (const Case& c : cases) {
      Z1_SERVICE_TYPE service;
      service.strServiceID = "keep";
      Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
      EXPECT_FALSE(component.LoadService(service, c.key, customer)) << c.key;
      const std::string m = component.Message();
      // Without a line break, find returns npos and substr yields the whole message, so the same
      // expression serves single-line and two-line messages.
      EXPECT_EQ(m.substr(0, m.find("\r\n")), c.message) << c.key;
      EXPECT_EQ(m.find("\r\n[") != std::string::npos, c.database) << m;
      EXPECT_EQ(service.strServiceID, "keep");
      EXPECT_FALSE(WorkingAt(1).blnLoaded) << "a failed read leaves the record unloaded";
    }
  });
}

// A missing service table fails the two service queries; a Null customer
// key after a load empties the lists without reading.
TEST(ServiceLoadDatabase, MissingServiceTable) {
  // The test drops a table, so it needs a database of its own. The component lives inside the
  // lambda and is gone before the database is dropped at the end.
  ComponentDb cdb = NewDb();
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    ServiceArray services;
    Z1_SERVICE_TYPE service;
    Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
    // Also checks that the database's bracket line follows. It reads the component's current
    // message, so it has to be called straight after the call whose failure it examines.
    auto first_line = [&] {
      const std::string m = component.Message();
      EXPECT_NE(m.find("\r\n["), std::string::npos) << m;
      return m.substr(0, m.find("\r\n"));
    };
    ASSERT_TRUE(component.LoadAllServices(services, customer));
    // The table goes only after a successful load, so there are lists in memory for the next call
    // to fall back on.
    ASSERT_EQ(test::ExecuteSql(cdb.db, "DROP TABLE tblService"), "");
    // With the table gone, success can only come from the lists already held for customer 417.
    EXPECT_TRUE(LoadCustomerServices(kCustomer, "", false))
        << "the loaded customer is not read again";
    EXPECT_EQ(WorkingCount(), 4);
    // A Null key succeeds without the table as well, and it empties both the working list and the
    // snapshot. After that, LoadAllServices has nothing in memory to answer from and its query
    // must fail.
    EXPECT_TRUE(LoadCustomerServices(Variant(Null), "", false));
    EXPECT_EQ(WorkingCount(), 0);
    EXPECT_TRUE(Services().snapshot.empty());

    EXPECT_FALSE(component.LoadAllServices(services, customer));
    EXPECT_EQ(first_line(), "Unable to query for service headers.");
    ASSERT_EQ(services.UBound(), 4) << "the array of the last successful load stays";
    EXPECT_FALSE(component.LoadService(service, int32_t{1}, customer));
    EXPECT_EQ(first_line(), "Unable to query for service.");
  });
  // Found through the namespace of its argument, since the using declaration at the top brings in
  // ComponentDb alone.
  DropComponentDb(cdb);
}

TEST(ServiceLoadDatabase, MissingAnswersTableAndTheFullServicesQuery) {
  ComponentDb cdb = NewDb();
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    // LoadCustomerServices is given only a key, so the rest of the customer record is handed over
    // beforehand.
    TakeCustomer(Customer(kCustomer));
    // The full list load reads every row with its answers.
    ASSERT_TRUE(LoadCustomerServices(kCustomer, "Status = 'A'", true)) << MessageText();
    // The filter leaves S100 and S500. S200 has status R and A050 has status O, so both are
    // dropped, and the first record is S100.
    ASSERT_EQ(WorkingCount(), 2);
    EXPECT_TRUE(WorkingAt(1).blnLoaded);
    EXPECT_EQ(WorkingAt(1).strPassword, "pw");
    ASSERT_EQ(test::ExecuteSql(cdb.db, "DROP TABLE tblServiceInfoResponse"), "");

    ServiceArray services;
    Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
    // The headers can still be read, but S200 is ordered and needs its answers, so the whole load
    // fails at that point.
    EXPECT_FALSE(component.LoadAllServices(services, customer));
    const std::string m = component.Message();
    EXPECT_EQ(m.substr(0, m.find("\r\n")), "Unable to query for service info responses.");
    // Without clearing the lists, a repeated request for the same customer could be answered from
    // memory. Without clearing the message, the text checked next might stem from the call before.
    ClearServiceLists();
    ClearMessage();
    EXPECT_FALSE(LoadCustomerServices(kCustomer, "", true));
    EXPECT_EQ(MessageText().substr(0, MessageText().find("\r\n")),
              "Unable to query for service info responses.");
    ClearMessage();
    // The third argument asks for full rows, and the filter text becomes part of that query, so an
    // unknown column makes the query itself fail. The answers table is missing as well, yet the
    // message names the services query, because that one runs first.
    EXPECT_FALSE(LoadCustomerServices(kCustomer, "NoSuchColumn = 1", true));
    EXPECT_EQ(MessageText().substr(0, MessageText().find("\r\n")), "Unable to query for services.");
  });
  DropComponentDb(cdb);
}

// Without a connection the queries cannot be built; a failed build is not
// kept, so the thread loads normally once it is initialized.
TEST(ServiceLoadDatabase, QueriesThatCannotBeBuiltAreBuiltAgainLater) {
  // The component is deliberately used before InitializeOn, then initialized and used again on the
  // same thread.
  ComponentDb cdb = NewDb();
  test::OnFreshThread([&] {
    Main component;
    ServiceArray services;
    Z1_SERVICE_TYPE service;
    Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
    // Takes the text as a parameter because the failures are read from two places here:
    // component.Message() after calls on the component and MessageText() after the direct call.
    auto first_line = [&](const std::string& m) {
      EXPECT_NE(m.find("\r\n["), std::string::npos) << m;
      return m.substr(0, m.find("\r\n"));
    };
    EXPECT_FALSE(component.LoadAllServices(services, customer));
    EXPECT_EQ(first_line(component.Message()), "Unable to build query for service headers.");
    EXPECT_FALSE(component.LoadService(service, int32_t{1}, customer));
    EXPECT_EQ(first_line(component.Message()), "Unable to build query for service.");
    // Removes the message of the failed LoadService, so the text checked next has to come from
    // LoadCustomerServices.
    ClearMessage();
    EXPECT_FALSE(LoadCustomerServices(kCustomer, "", true));
    EXPECT_EQ(first_line(MessageText()), "Unable to build query for services.");

    ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    EXPECT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
    EXPECT_EQ(services.UBound(), 4);
    EXPECT_TRUE(component.LoadService(service, int32_t{2}, customer)) << component.Message();
    EXPECT_EQ(service.info(1).strResponse, "bob");
  });
  DropComponentDb(cdb);
}

// Repeats the setup of NewDb with one difference, the table prefix. S200 is the useful probe: as
// an ordered service it needs its header, its full row and its answers, so all these reads have to
// find the prefixed tables.
TEST(ServiceLoadDatabase, TablesWithAPrefix) {
  test::ComponentDbOptions o;
  o.sample_data = false;
  o.prefix = "xyz";
  o.sql = Catalogue();
  for (std::string& s : Services417AndBroken()) o.sql.push_back(std::move(s));
  ComponentDb cdb = test::CreateComponentDb(o);
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    ServiceArray services;
    Z1_CUSTOMER_TYPE customer = Customer(kCustomer);
    ASSERT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
    ASSERT_EQ(services.UBound(), 4);
    EXPECT_EQ(services(2).info(1).strResponse, "bob");
  });
  DropComponentDb(cdb);
}

// Every field of a working record but its answers.
auto Fields(const WorkingService& r) {
  // The result holds references into r and is valid only as long as r is. A field added to
  // WorkingService must be added here too, or the comparisons will ignore it without notice.
  return std::tie(r.vntServiceKey, r.strServiceID, r.vntParentServiceKey, r.strServiceType,
                  r.strServicePeriod, r.strOfferCode, r.strPromotionID, r.vntPurchaseOrderKey,
                  r.blnAccountFlag, r.strStatus, r.strCancelReasonCode, r.vntResellerKey,
                  r.vntStartDate, r.vntEndDate, r.vntCancelDate, r.vntPrepaidChargedThroughDate,
                  r.vntPostpaidChargedThroughDate, r.vntUsageChargedThroughDate,
                  r.vntLastChargeDate, r.vntLastChargeDay, r.vntNextChargeDate,
                  r.vntNextChargeDay, r.vntNextChargeRunDate, r.vntLastChargeRunDate,
                  r.blnFreeOpenFlag, r.blnFreeCloseFlag, r.strSwitchOperation,
                  r.strSwitchServiceType, r.strSwitchServicePeriod, r.strSwitchPromotionID,
                  r.blnSwitchChargeFlag, r.vntOriginalServiceKey, r.vntDiscountRate,
                  r.strDiscountAccountCode, r.strLogin, r.strPassword, r.strName, r.strNotes,
                  r.strCreateUserID, r.vntCreateDateTime, r.vntModifyCount, r.intNumInfo,
                  r.strPackageLevel, r.blnIsClosable, r.blnIsOKForProcessing, r.blnLoaded,
                  r.vntPeriodLength, r.strPeriodUnit, r.blnPlaced, r.intWorkIndex,
                  r.intParentIndex, r.strPostedPromotion, r.source_index);
}

// Two records are the same if their fields and their answers agree. A difference in the fields is
// reported with the service IDs only, while answers are reported one by one with their position.
void ExpectSameRecord(const WorkingService& a, const WorkingService& b) {
  EXPECT_TRUE(Fields(a) == Fields(b)) << a.strServiceID << " / " << b.strServiceID;
  // The bounds are asserted first because the loop reads both arrays by a's indexes. A failure
  // here returns from this helper only, and the test goes on.
  ASSERT_EQ(a.info.LBound(), b.info.LBound()) << a.strServiceID;
  ASSERT_EQ(a.info.UBound(), b.info.UBound()) << a.strServiceID;
  for (long j = a.info.LBound(); j <= a.info.UBound(); ++j) {
    // Comparing the response keys as well shows that both reads picked the same row, not just rows
    // with equal text.
    EXPECT_EQ(a.info(j).vntServiceInfoResponseKey, b.info(j).vntServiceInfoResponseKey)
        << a.strServiceID << " " << j;
    EXPECT_EQ(a.info(j).vntResponseDate, b.info(j).vntResponseDate) << a.strServiceID << " " << j;
    EXPECT_EQ(a.info(j).strResponse, b.info(j).strResponse) << a.strServiceID << " " << j;
  }
}

void ExpectSameRecords(const std::vector<WorkingService>& a, const std::vector<WorkingService>& b) {
  // The sizes have to agree before b is indexed with the positions of a.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ExpectSameRecord(a[i], b[i]);
}

// Returns the 1-based positions in the current working list, so the result holds only until that
// list is replaced or reordered.
std::vector<int32_t> OrderedIndexes() {
  std::vector<int32_t> ordered;
  for (int32_t i = 1; i <= WorkingCount(); ++i)
    if (WorkingAt(i).strStatus == "R") ordered.push_back(i);
  return ordered;
}

// Copies of both lists at one moment, kept apart from the shared state so that later reads cannot
// change them.
struct Lists {
  std::vector<WorkingService> working, snapshot;
};

// The lists of the customer's headers.
Lists Headers(int32_t customer) {
  // A customer already loaded is not read again, so the lists are cleared first to force a read of
  // the current rows.
  ClearServiceLists();
  EXPECT_TRUE(LoadCustomerServices(customer, "", false)) << MessageText();
  return {Services().working, Services().snapshot};
}

// The ordered services of the header lists read in full one by one or all
// at once; the message of the first failure.
Lists ReadOrdered(const Lists& headers, bool at_once, std::string* failure = nullptr) {
  // Both lists go back to the header copies, so reading one by one and reading at once start from
  // the same state and neither profits from records the other completed. Only these two lists are
  // restored; the headers must therefore belong to the customer taken and loaded last.
  Services().working = headers.working;
  Services().snapshot = headers.snapshot;
  ClearMessage();
  // Computed after the lists are restored, because the positions are taken from the working list.
  const std::vector<int32_t> ordered = OrderedIndexes();
  bool ok = true;
  // In the single reads the && skips every service after the first failure, so the message that
  // remains belongs to that first failure.
  if (at_once)
    ok = EnsureServicesLoaded(ordered);
  else
    for (int32_t i : ordered) ok = ok && EnsureServiceLoaded(i);
  if (failure) *failure = ok ? "" : MessageText();
  return {Services().working, Services().snapshot};
}

// The one-by-one read serves as the reference for the read at once. The fixed table then pins down
// the values themselves, so an error common to both ways would still be noticed.
TEST_F(ServiceLoad, OrderedServicesReadAtOnceAsEachAlone) {
  Run([](Main&) {
    TakeCustomer(Customer(kOrderedCustomer));
    const Lists headers = Headers(kOrderedCustomer);
    const Lists alone = ReadOrdered(headers, false);
    const Lists at_once = ReadOrdered(headers, true);
    ExpectSameRecords(at_once.working, alone.working);
    ExpectSameRecords(at_once.snapshot, alone.snapshot);

    // What both give, in display order A1, R1, R2, R3, R4.
    const std::vector<WorkingService>& w = at_once.working;
    ASSERT_EQ(w.size(), 5u);
    struct Case {
      const char* id;
      bool loaded;
      std::vector<const char*> responses;
    } cases[] = {
        {"A1", false, {"", "", ""}},             // not ordered: header only
        {"R1", true, {"bob", "", "56k"}},        // later USER wins; "user" and GHOST skipped
        {"R2", true, {"", "", ""}},              // no answers
        {"R3", true, {""}},                      // no questions: the stray row is skipped
        {"R4", true, {"v90", "fax new"}},        // each code at its own position
    };
    // The cases are matched to the records by position, so they have to stay in display order.
    for (size_t i = 0; i < w.size(); ++i) {
      const Case& c = cases[i];
      EXPECT_EQ(w[i].strServiceID, c.id);
      EXPECT_EQ(w[i].blnLoaded, c.loaded) << c.id;
      // The snapshot record must be completed along with the working one, otherwise the stored row
      // would keep blanks in place of the columns that were read.
      EXPECT_EQ(at_once.snapshot[i].blnLoaded, c.loaded) << c.id;
      EXPECT_EQ(w[i].strPassword, c.loaded ? "pw" : "") << c.id;
      // The length of the list is also the expected upper bound. R3 has no questions but still one
      // blank answer at index 1 in the working record; in the public record that blank sits at
      // index 0.
      ASSERT_EQ(w[i].info.UBound(), static_cast<long>(c.responses.size())) << c.id;
      for (size_t j = 0; j < c.responses.size(); ++j)
        EXPECT_EQ(w[i].info(static_cast<long>(j + 1)).strResponse, c.responses[j])
            << c.id << " " << j + 1;
    }
    // The blank element of R3 does not count as a question, so code that relies on the array bound
    // instead of this number would see one too many.
    EXPECT_EQ(w[3].intNumInfo, 0);

    // Records already complete are not read again: no statement at all.
    const int64_t before = db::StatementsRun();
    EXPECT_TRUE(EnsureServicesLoaded(OrderedIndexes()));
    EXPECT_EQ(db::StatementsRun(), before);
  });
}

TEST_F(ServiceLoad, LoadAllServicesGivesTheRecordsOfLoadService) {
  Run([](Main& component) {
    ServiceArray all;
    Z1_CUSTOMER_TYPE customer = Customer(kOrderedCustomer);
    ASSERT_TRUE(component.LoadAllServices(all, customer)) << component.Message();
    int ordered = 0;
    for (long i = all.LBound(); i <= all.UBound(); ++i) {
      if (all(i).strStatus != "R") continue;
      ++ordered;
      Z1_SERVICE_TYPE one = all(i);  // the flags LoadService hands back as given
      // Login and answers are spoiled in the copy, so the records can agree afterwards only if
      // LoadService really filled them in again.
      one.strLogin = "overwritten";
      one.info = Array<Z1_SERVICE_INFO_RESPONSE_TYPE>(1, 1);
      ASSERT_TRUE(component.LoadService(one, all(i).vntServiceKey, customer))
          << component.Message();
      // Both public records are turned into working records to reuse the field comparison above.
      WorkingService a, b;
      ASSERT_TRUE(ToWorkingRecord(all(i), a));
      ASSERT_TRUE(ToWorkingRecord(one, b));
      ExpectSameRecord(a, b);
    }
    // Makes sure that the loop compared R1 to R4; without this the test would also pass if no
    // service had status R.
    EXPECT_EQ(ordered, 4);
  });
}

// The statements of LoadAllServices do not depend on how many ordered
// services the customer has (417 has one, 418 four).
TEST_F(ServiceLoad, LoadAllServicesStatementsDoNotGrowWithOrderedServices) {
  Run([](Main& component) {
    std::vector<int64_t> counts;
    for (int32_t key : {kCustomer, kOrderedCustomer}) {
      ServiceArray services;
      Z1_CUSTOMER_TYPE customer = Customer(key);
      // StatementsRun is a running total, so the cost of one load is the difference taken around
      // it.
      const int64_t before = db::StatementsRun();
      ASSERT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
      counts.push_back(db::StatementsRun() - before);
    }
    EXPECT_EQ(counts[0], counts[1]);
    // One statement each for headers, full rows and answers gives the limit of 3. Reading the four
    // ordered services singly would go beyond it.
    EXPECT_LE(counts[1], 3) << "headers, full rows and answers";
  });
}

// A failure of the read at once reports what the first failing read of a
// single service reports, and leaves every record as it was.
TEST(ServiceLoadDatabase, AFailedReadAtOnceLeavesEveryRecord) {
  // The damaged row differs from case to case: 22, 23 and 21 are the third, fourth and second
  // ordered service, so services before the bad one are fine. With the answers table gone, no
  // ordered service can be completed.
  struct Case {
    const char* name;
    const char* sql;      // run after the headers are read
    const char* message;  // its first line
  } cases[] = {
      {"a row gone", "DELETE FROM tblService WHERE ServiceKey = 22", "Unable to get service record."},
      {"a type gone", "UPDATE tblService SET ServiceType = 'GONE' WHERE ServiceKey = 23",
       "Service references missing service type GONE."},
      {"a period gone", "UPDATE tblService SET ServicePeriod = 'ZZ' WHERE ServiceKey = 21",
       "Service period is invalid."},
      {"no answers table", "DROP TABLE tblServiceInfoResponse",
       "Unable to query for service info responses."},
  };
  for (const Case& c : cases) {
    // Each case changes the data for good, so each gets its own database.
    ComponentDb cdb = NewDb();
    test::OnFreshThread([&] {
      Main component;
      ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
      TakeCustomer(Customer(kOrderedCustomer));
      const Lists headers = Headers(kOrderedCustomer);
      // The damage is done after the headers are read. Done earlier, a missing type or period
      // would already stop the header load and the reads under test would not be reached.
      ASSERT_EQ(test::ExecuteSql(cdb.db, c.sql), "") << c.name;
      std::string alone, at_once;
      ReadOrdered(headers, false, &alone);
      // Only the lists after the read at once are compared with the headers. The single reads may
      // have completed R1 before they reached the bad row, which is also why ReadOrdered restores
      // the lists first.
      const Lists after = ReadOrdered(headers, true, &at_once);
      EXPECT_EQ(at_once.substr(0, at_once.find("\r\n")), c.message) << c.name;
      // Compares the entire text, including any bracket line from the database, not just the first
      // line.
      EXPECT_EQ(at_once, alone) << c.name;
      ExpectSameRecords(after.working, headers.working);
      ExpectSameRecords(after.snapshot, headers.snapshot);
    });
    DropComponentDb(cdb);
  }
}

TEST(ComputeNextChargeDates, MonthlyWeeklyAndFallbacks) {
  const Variant none = Null;
  // Lies years after every date that can be computed from the 2024 starts, so seeing it in a
  // result proves that the customer's own date was used.
  const Date fallback = Date::FromYmd(2030, 5, 5);
  // The next charge date is the last day of the interval, one day before the following one begins.
  // Two weeks from 2024-01-01 give 2024-01-14, three days from 2024-01-30 give 2024-02-01, and
  // three months from 2024-01-31 are cut to 2024-04-30 because April has no 31st.
  struct Case {
    const char* name;
    Variant length;
    const char* unit;
    // The hint has three meanings. Above 0 it is the charge day itself: 5 with a start on January
    // 15 gives February 5, as January 5 has passed. At 0 the customer's period end day is used if
    // there is one, so 20 gives January 20 of the same month. Null leaves the customer out and
    // counts from the start date.
    Variant start, hint, period_end_day;
    // A charge day is expected only for intervals in months. An unknown unit falls back to the
    // customer's date with no day, even if a period end day is set, while a length of 0 in months
    // still gives a day: 20 from the customer, or 14 from a start on the 15th.
    Variant next, day;
  } cases[] = {
      {"from the 1st", int16_t{1}, "M", Date::FromYmd(2024, 1, 1), int16_t{0}, none,
       Date::FromYmd(2024, 1, 31), int16_t{31}},
      {"from the 15th", int16_t{1}, "M", Date::FromYmd(2024, 1, 15), int16_t{0}, none,
       Date::FromYmd(2024, 2, 14), int16_t{14}},
      {"customer's period end day", int16_t{1}, "M", Date::FromYmd(2024, 1, 15), int16_t{0},
       int16_t{20}, Date::FromYmd(2024, 1, 20), int16_t{20}},
      {"a hint above 0 wins", int16_t{1}, "M", Date::FromYmd(2024, 1, 15), int16_t{5}, int16_t{20},
       Date::FromYmd(2024, 2, 5), int16_t{5}},
      {"a Null hint ignores the customer", int16_t{1}, "M", Date::FromYmd(2024, 1, 15), none,
       int16_t{20}, Date::FromYmd(2024, 2, 14), int16_t{14}},
      {"Null length is one month", none, "", Date::FromYmd(2024, 3, 1), int16_t{0}, none,
       Date::FromYmd(2024, 3, 31), int16_t{31}},
      {"three months to a short month", int16_t{3}, "M", Date::FromYmd(2024, 1, 31), int16_t{0},
       none, Date::FromYmd(2024, 4, 30), int16_t{30}},
      {"weeks have no charge day", int16_t{2}, "W", Date::FromYmd(2024, 1, 1), int16_t{0},
       int16_t{20}, Date::FromYmd(2024, 1, 14), none},
      {"days", int16_t{3}, "D", Date::FromYmd(2024, 1, 30), int16_t{0}, none,
       Date::FromYmd(2024, 2, 1), none},
      {"bad unit: customer's date, no day", int16_t{1}, "X", Date::FromYmd(2024, 1, 1), int16_t{0},
       int16_t{20}, fallback, none},
      {"bad length: customer's date and day", int16_t{0}, "M", Date::FromYmd(2024, 1, 15),
       int16_t{0}, int16_t{20}, fallback, int16_t{20}},
      {"bad length, no period end day", int16_t{0}, "M", Date::FromYmd(2024, 1, 15), int16_t{0},
       none, fallback, int16_t{14}},
      {"no start date", int16_t{1}, "M", none, int16_t{0}, none, fallback, none},
  };
  test::OnFreshThread([&] {
    for (const Case& c : cases) {
      Z1_CUSTOMER_TYPE customer = Customer(1);
      customer.PeriodEndDay = c.period_end_day;
      customer.NextChargeDate = fallback;
      // The function receives neither the period end day nor the fallback date as an argument. It
      // takes them from the current customer, so this has to happen before the call.
      TakeCustomer(customer);
      // The end date begins with a real value, so the Null expected afterwards shows that the
      // function clears it.
      Variant end = Date::FromYmd(1999, 1, 1), next, day;
      ComputeNextChargeDates(c.length, c.unit, c.start, c.hint, end, next, day);
      EXPECT_TRUE(end.IsNull()) << c.name;
      EXPECT_EQ(next, c.next) << c.name;
      EXPECT_EQ(day, c.day) << c.name;
    }
  });
}

TEST_F(ServiceLoad, RefreshOfAnOrderedServiceOnSave) {
  Run([](Main&) {
    TakeCustomer(Customer(kCustomer));
    // Today is passed in as a fixed day, which keeps the expected dates independent of the clock.
    const Date today = Date::FromYmd(2024, 6, 20);
    WorkingService r;
    r.strStatus = "R";
    r.strServicePeriod = "2W";
    r.vntStartDate = Date::FromYmd(2024, 1, 15);
    r.vntNextChargeRunDate = Date::FromYmd(2024, 1, 1);
    // In this mode a start date that is present is kept, even one in the past. The charge date
    // then counts from it: two weeks from 2024-01-15 end on 2024-01-28. The period code 2W is
    // looked up for its length and unit, which is why the test needs the database.
    RefreshPendingService(r, today, PendingStart::kTodayWhenBlank);
    EXPECT_EQ(r.vntStartDate, Variant(Date::FromYmd(2024, 1, 15)));
    EXPECT_EQ(r.strPeriodUnit, "W");
    EXPECT_EQ(r.vntNextChargeDate, Variant(Date::FromYmd(2024, 1, 28)));
    EXPECT_TRUE(r.vntNextChargeRunDate.IsNull());
    // A start that was never assigned, one that is Null and one made of spaces all count as blank.
    for (Variant blank : {Variant(), Variant(Null), Variant("  ")}) {
      r.vntStartDate = blank;
      RefreshPendingService(r, today, PendingStart::kTodayWhenBlank);
      EXPECT_EQ(r.vntStartDate, Variant(today));
    }
    // The loop left today in this field, so an older date is put back; otherwise the next check
    // could not show that kAlwaysToday replaces a given start.
    r.vntStartDate = Date::FromYmd(2024, 1, 15);
    r.strServicePeriod = "unknown";
    RefreshPendingService(r, today, PendingStart::kAlwaysToday);
    EXPECT_EQ(r.vntStartDate, Variant(today));
    // A period code that is not in the table counts as one month instead of failing, so from
    // 2024-06-20 the next charge falls on 2024-07-19.
    EXPECT_EQ(r.vntPeriodLength, Variant(int16_t{1}));
    EXPECT_EQ(r.vntNextChargeDate, Variant(Date::FromYmd(2024, 7, 19)));
  });
}

// Fills the public record with values that must not survive the trip, then converts it to a
// working record and back to see which side decides each field.
TEST_F(ServiceLoad, ConversionsBetweenPublicAndWorkingRecords) {
  Run([](Main&) {
    Z1_SERVICE_TYPE in;
    in.vntServiceKey = int32_t{2};
    in.vntCustomerKey = int32_t{1};  // ignored
    in.strServiceType = "DIAL";
    in.strServicePeriod = "2W";
    in.strPackageLevel = "3";
    in.blnLoaded = true;
    in.blnIsClosable = true;  // not taken
    // Two answers are given although DIAL has three questions. The working record keeps the two
    // and is not stretched to the number of questions.
    in.intNumInfo = 2;
    in.info.ReDim(1, 2);
    in.info(2).strResponse = "second";
    // The service key and code inside an answer are not trusted on the way back: the key comes
    // from the service itself, 2, and the code from the second question of DIAL, MODEM.
    in.info(2).vntServiceKey = int32_t{99};
    in.info(2).strServiceInfoCode = "IGNORED";
    WorkingService w;
    ASSERT_TRUE(ToWorkingRecord(in, w));
    EXPECT_FALSE(w.blnIsClosable);
    EXPECT_EQ(w.strPackageLevel, "3");
    // Length and unit are not part of what was filled in above; the conversion derives them from
    // the period code 2W.
    EXPECT_EQ(w.vntPeriodLength, Variant(int16_t{2}));
    EXPECT_EQ(w.strPeriodUnit, "W");
    ASSERT_EQ(w.info.UBound(), 2);
    EXPECT_EQ(w.info(2).strResponse, "second");

    Z1_SERVICE_TYPE out;
    // The customer key of the result is the one passed here, so the 1 in the input leaves no
    // trace.
    ASSERT_TRUE(ToPublicRecord(w, int32_t{417}, out));
    EXPECT_EQ(out.vntCustomerKey, Variant(int32_t{417}));
    EXPECT_EQ(out.info(2).vntServiceKey, Variant(int32_t{2}));
    EXPECT_EQ(out.info(2).strServiceInfoCode, "MODEM");
    EXPECT_EQ(out.info(2).strResponse, "second");
    // An unknown service type does not make this conversion fail. The questions cannot be found,
    // so the answers come back with a blank code.
    w.strServiceType = "GONE";
    ASSERT_TRUE(ToPublicRecord(w, int32_t{417}, out));
    EXPECT_EQ(out.info(1).strServiceInfoCode, "");
  });
}

}  // namespace
}  // namespace lyx
