// New services: NewService through Main with its defaults and numbering,
// the service settings read at start-up, service ID pictures, and the two
// storing rules (fixed-term periods, free trials). Runs on SQLite and
// PostgreSQL over one small catalogue.
#include "services/service_new.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "customers/working_customer.h"
#include "interface/main.h"
#include "services/package_changes.h"
#include "services/service_record.h"
#include "services/service_settings.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

// Catalogue inserts the five event codes under [Event] as event classes, so a code changed here
// must change there too. [Event] has to stay the last section: two tests cut this text from
// "[Event]" to the end and put a [CustomerService] section of their own in front, so a setting
// placed after it would leak into them.
const char* const kIni =
    "[CustomerService]\n"
    "AutoNumberServiceID=1\n"
    "AutoNumberTopLevelServiceID=1\n"
    "AutoNumberServiceIDFormat=[[CUSTOMERID]]-000\n"
    "LoginReuseDelay=30\n"
    "EndIntervalCancelReasonCode=TERMEND\n"
    "TrialServiceTypeSuffix=-TRIAL\n"
    "TrialCancelReasonCode=TRIALEND\n"
    "[Event]\n"
    "ServiceOpen=SVCOPEN\nServiceModify=SVCMOD\nServiceClose=SVCCLOSE\n"
    "ServiceSuspend=SVCSUSP\nServiceUnsuspend=SVCUNSUSP\n";

// The tests name these rows by code, and some rows matter for what they leave out. Period 6D has
// no EndIntervalCount, promotion NOFREE has no free interval, and MAIL has no MAIL-TRIAL partner
// as DSL has. Filling in one of these gaps would take away the negative case that relies on it.
std::vector<std::string> Catalogue() {
  std::vector<std::string> sql = {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType, EndIntervalCount) VALUES ('1M', 1, 'M', 0, 0)",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType, EndIntervalCount) VALUES ('TERM3', 1, 'M', 0, 3)",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType, EndIntervalCount) VALUES ('2W2', 2, 'W', 0, 2)",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType, EndIntervalCount) VALUES ('10D2', 10, 'D', 0, 2)",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('6D', 6, 'D')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('NET', 1, 'Internet')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('NET', 1, 'DIAL')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('DIAL', 1)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('DSL', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('DSL-TRIAL', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('MAIL', 0)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description) VALUES ('Q1', 'One')",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description) VALUES ('Q2', 'Two')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('DIAL', 1, 'Q1')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('DIAL', 2, 'Q2')",
      "INSERT INTO tblPromotion (PromotionID, FreeInterval, FreeIntervalUnit) "
      "VALUES ('F14D', 14, 'D')",
      "INSERT INTO tblPromotion (PromotionID, FreeInterval, FreeIntervalUnit) "
      "VALUES ('F2W', 2, 'W')",
      "INSERT INTO tblPromotion (PromotionID, FreeInterval, FreeIntervalUnit) "
      "VALUES ('F1M', 1, 'M')",
      "INSERT INTO tblPromotion (PromotionID, FreeInterval, FreeIntervalUnit) "
      "VALUES ('FY', 1, 'Y')",
      "INSERT INTO tblPromotion (PromotionID) VALUES ('NOFREE')",
      "INSERT INTO tblProcessingSchedule (ProcessingScheduleID, Description, \"interval\", "
      "IntervalUnit, ChargeOffset, ChargeIntervalCount) VALUES ('M3', 'Monthly', 1, 'M', 3, 1)",
  };
  // These are the codes that kIni assigns in its [Event] section.
  for (const char* c : {"SVCOPEN", "SVCMOD", "SVCCLOSE", "SVCSUSP", "SVCUNSUSP"})
    sql.push_back(std::string("INSERT INTO tblEventClass (EventClass) VALUES ('") + c + "')");
  return sql;
}

// One database serves the whole suite, while each call of Run builds its own Main on it. Catalogue
// rows are therefore shared between tests, but settings are not, because Run writes the INI file
// anew each time.
class NewServices : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. Sample data is switched off,
  // and Catalogue supplies the rows that the tests name.
  static void SetUpTestSuite() {
    test::ComponentDbOptions o;
    o.sample_data = false;
    o.sql = Catalogue();
    o.ini_text = kIni;
    db_ = new ComponentDb(test::CreateComponentDb(o));
  }
  // The drop needs the object that db_ points to, so it has to come before the delete.
  static void TearDownTestSuite() {
    test::DropComponentDb(*db_);
    delete db_;
  }
  // Starts the component with the INI text on a fresh thread and runs body.
  static void Run(const std::function<void(Main&)>& body, const std::string& ini = kIni) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the component starts. Truncating removes the settings that the previous run left in the
    // file.
    std::ofstream(db_->ini_path, std::ios::trunc) << ini;
    // Free functions such as WorkingAt and ServiceSettingsNow take no Main argument, so the body
    // has to call them here, on the thread where the component was initialised.
    test::OnFreshThread([&] {
      Main component;
      // A failed ASSERT returns from this lambda only. The body is then skipped and the failure
      // recorded, but Run itself still returns normally to the test.
      ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
      body(component);
    });
  }
  static ComponentDb* db_;
};
ComponentDb* NewServices::db_ = nullptr;

Date Day(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// A customer as a load hands it over: every unused variant Null.
Z1_CUSTOMER_TYPE Customer(Variant key = int32_t{41}) {
  Z1_CUSTOMER_TYPE c;
  // Null is set explicitly because a default-built Variant is a different state, Empty; the
  // counter test below lists the two as separate cases. Tests that need one of these fields filled
  // set it after calling Customer.
  for (Variant* v :
       {&c.CompanyKey, &c.ResellerKey, &c.ParentCustomerKey, &c.ActiveServiceCount, &c.StartDate,
        &c.LastChargeDate, &c.NextChargeDate, &c.NextChargeRunDate, &c.NextCollectionRunDate,
        &c.LastCollectionRunDate, &c.NextBillRunDate, &c.LastBillRunDate, &c.PeriodEndDay,
        &c.DiscountRate, &c.LockDateTime, &c.LockCount, &c.ModifyCount})
    *v = Null;
  c.CustomerKey = std::move(key);
  c.CustomerID = "C1001";
  // With seven services counted so far, the next one gets number 8, which is where C1001-008 in
  // the tests comes from.
  c.TotalServiceCount = int32_t{7};
  // M3 is the schedule with a ChargeOffset of 3, so run dates fall three days after charge dates.
  c.ProcessingScheduleID = "M3";
  return c;
}

TEST_F(NewServices, ReplacesEveryFieldAndNumbersFromTheCustomersCounter) {
  Run([](Main& m) {
    Z1_CUSTOMER_TYPE c = Customer();
    Z1_SERVICE_TYPE s;
    s.strServiceType = "DIAL";
    // This and the next values are leftovers from an earlier use of the record. The checks after
    // NewService show that they are replaced, except for curTotalCharges, which has to survive.
    s.vntServiceKey = int32_t{5};
    s.strLogin = "left over";
    s.strPackageLevel = "2";
    s.vntModifyCount = int32_t{3};
    s.curTotalCharges = Currency::FromUnits(9);
    ASSERT_TRUE(m.NewService(s, c));
    EXPECT_EQ(m.Message(), "");
    EXPECT_EQ(s.strServiceID, "C1001-008");
    // NewService writes the raised counter back into the caller's customer record, 7 becoming 8.
    // The second call below builds on that and gets 9.
    EXPECT_EQ(c.TotalServiceCount, Variant(int32_t{8}));
    // A new service has no key yet, so the stale 5 must become Null.
    EXPECT_TRUE(s.vntServiceKey.IsNull());
    EXPECT_EQ(s.vntCustomerKey, Variant(int32_t{41}));
    EXPECT_EQ(s.strStatus, "N");
    EXPECT_EQ(s.strSwitchOperation, "D");
    EXPECT_EQ(s.strLogin, "");
    EXPECT_EQ(s.strPackageLevel, "");
    EXPECT_TRUE(s.blnIsClosable);
    EXPECT_FALSE(s.blnIsOKForProcessing);
    EXPECT_TRUE(s.blnLoaded);
    // The modify count ends up Empty, not Null as the service key does, so the two checks are not
    // interchangeable.
    EXPECT_TRUE(s.vntModifyCount.IsEmpty());
    EXPECT_EQ(s.curTotalCharges, Currency::FromUnits(9));  // not the record's to set
    // The flag comes from the DIAL row of tblServiceType, where AccountFlag is 1.
    EXPECT_TRUE(s.blnAccountFlag);
    EXPECT_TRUE(s.vntDiscountRate.IsNull());
    // These checks are ASSERTs because the lines after them index the array. It is 1-based and
    // follows the Sequence of tblServiceInfoMap, so Q1 comes before Q2.
    ASSERT_EQ(s.intNumInfo, 2);
    ASSERT_EQ(s.info.LBound(), 1);
    ASSERT_EQ(s.info.UBound(), 2);
    EXPECT_EQ(s.info(1).strServiceInfoCode, "Q1");
    EXPECT_EQ(s.info(2).strServiceInfoCode, "Q2");
    EXPECT_TRUE(s.info(2).vntServiceInfoResponseKey.IsNull());
    // A stored customer's new service starts today, monthly, and runs the
    // schedule's ChargeOffset of 3 days after its next charge date.
    const Date today = Date::Today();
    EXPECT_EQ(s.vntStartDate, Variant(today));
    EXPECT_TRUE(s.vntEndDate.IsNull());
    EXPECT_TRUE(s.vntCancelDate.IsNull());
    ASSERT_TRUE(s.vntNextChargeDate.IsDate());
    const Date next = s.vntNextChargeDate.AsDate();
    // The exact date depends on the day the test runs, so only a range is checked: a monthly
    // period ends no earlier than today and no later than 31 days on.
    EXPECT_GE(next.serial_day(), today.serial_day());
    EXPECT_LE(next.serial_day(), today.serial_day() + 31);
    EXPECT_EQ(s.vntNextChargeRunDate, Variant(next.AddDays(3)));

    Z1_SERVICE_TYPE second;
    // A service type missing from the catalogue is no error. The call succeeds and still takes a
    // number, but the account flag is off and there are no info entries; the empty array then has
    // the bounds 0 to 0.
    second.strServiceType = "NOSUCH";
    ASSERT_TRUE(m.NewService(second, c));
    EXPECT_EQ(second.strServiceID, "C1001-009");
    EXPECT_EQ(c.TotalServiceCount, Variant(int32_t{9}));
    EXPECT_FALSE(second.blnAccountFlag);
    EXPECT_EQ(second.intNumInfo, 0);
    EXPECT_EQ(second.info.LBound(), 0);
    EXPECT_EQ(second.info.UBound(), 0);
    EXPECT_EQ(WorkingCount(), 1);  // the list holds the last new record only
    EXPECT_EQ(WorkingAt(1).strServiceType, "NOSUCH");
    EXPECT_EQ(c.CustomerID, "C1001");
  });
}

TEST_F(NewServices, CounterStartsAtOneFromANullOrNegativeCount) {
  Run([](Main& m) {
    // A count that is Null, Empty or below zero is treated as zero, so the first number is 1. A
    // count held as text is converted: "41" gives 42 and the ID C1001-042.
    struct Case {
      Variant count;
      int32_t expected;
      const char* id;
    } cases[] = {{Null, 1, "C1001-001"},
                 {Variant(), 1, "C1001-001"},
                 {int32_t{-5}, 1, "C1001-001"},
                 {int16_t{0}, 1, "C1001-001"},
                 {"41", 42, "C1001-042"}};
    for (const Case& k : cases) {
      // A new customer for each case keeps the raised counter of one case out of the next.
      Z1_CUSTOMER_TYPE c = Customer();
      c.TotalServiceCount = k.count;
      Z1_SERVICE_TYPE s;
      ASSERT_TRUE(m.NewService(s, c));
      EXPECT_EQ(c.TotalServiceCount, Variant(k.expected)) << k.id;
      EXPECT_EQ(s.strServiceID, k.id);
    }
  });
}

// Start and charge dates of a customer without key follow its own start
// date; its PeriodEndDay wins over the start day.
TEST_F(NewServices, DatesOfACustomerWithoutKey) {
  // A monthly period ends the day before the start day comes round again: 15 January gives 14
  // February, and three days of offset make the run date 17 February. With a PeriodEndDay of 20
  // the same start gives 20 January and a run on the 23rd. An unknown schedule adds no offset, so
  // both dates are equal.
  struct Case {
    const char* name;
    Variant start, period_end_day;
    const char* schedule;
    Date expected_start, next;
    int16_t next_day;
    Date run;
  } cases[] = {
      {"start on the 1st", Day(2024, 3, 1), Null, "M3", Day(2024, 3, 1), Day(2024, 3, 31), 31,
       Day(2024, 4, 3)},
      {"start on the 15th", Day(2024, 1, 15), Null, "M3", Day(2024, 1, 15), Day(2024, 2, 14), 14,
       Day(2024, 2, 17)},
      {"period end day wins", Day(2024, 1, 15), int16_t{20}, "M3", Day(2024, 1, 15),
       Day(2024, 1, 20), 20, Day(2024, 1, 23)},
      {"unknown schedule: no offset", Day(2024, 3, 1), Null, "NONE", Day(2024, 3, 1),
       Day(2024, 3, 31), 31, Day(2024, 3, 31)},
  };
  Run([&](Main& m) {
    for (const Case& k : cases) {
      // The Null key selects the path under test. A customer with a key gets today as start date,
      // as the first test shows.
      Z1_CUSTOMER_TYPE c = Customer(Null);
      c.StartDate = k.start;
      c.PeriodEndDay = k.period_end_day;
      c.ProcessingScheduleID = k.schedule;
      Z1_SERVICE_TYPE s;
      s.strServiceType = "DSL";
      ASSERT_TRUE(m.NewService(s, c)) << k.name;
      EXPECT_EQ(s.vntStartDate, Variant(k.expected_start)) << k.name;
      EXPECT_EQ(s.vntNextChargeDate, Variant(k.next)) << k.name;
      // The charge day is the day of the month of the next charge date, for example 31 for 31
      // March.
      EXPECT_EQ(s.vntNextChargeDay.ToInteger(), k.next_day) << k.name;
      EXPECT_EQ(s.vntNextChargeRunDate, Variant(k.run)) << k.name;
      EXPECT_TRUE(s.vntCustomerKey.IsNull()) << k.name;
    }
    Z1_CUSTOMER_TYPE c = Customer(Null);  // no key and no start date: today
    Z1_SERVICE_TYPE s;
    ASSERT_TRUE(m.NewService(s, c));
    EXPECT_EQ(s.vntStartDate, Variant(Date::Today()));
  });
}

TEST_F(NewServices, NumberingSettings) {
  // Any non-zero value switches numbering on, as -1 and 2 show. AutoNumberServiceID governs all
  // IDs, while the top-level setting only decides whether the service from NewService gets one,
  // and it counts as on when the key is absent.
  struct Case {
    const char* name;
    const char* settings;
    const char* new_id;
    const char* child_id;
  } cases[] = {
      {"both on", "AutoNumberServiceID=1\nAutoNumberTopLevelServiceID=1\n", "C1001-008",
       "C1001-009"},
      {"top level off: only children", "AutoNumberServiceID=-1\nAutoNumberTopLevelServiceID=0\n",
       "", "C1001-009"},
      {"numbering off", "AutoNumberServiceID=0\nAutoNumberTopLevelServiceID=1\n", "", ""},
      {"top level defaults to on", "AutoNumberServiceID=2\n", "C1001-008", "C1001-009"},
  };
  for (const Case& k : cases) {
    // The [Event] part of kIni is reused unchanged behind the settings of the case, so the cases
    // differ in their numbering keys only.
    const std::string ini = std::string("[CustomerService]\n") + k.settings +
                            "AutoNumberServiceIDFormat=[[CUSTOMERID]]-000\n" +
                            std::string(kIni).substr(std::string(kIni).find("[Event]"));
    Run(
        [&](Main& m) {
          Z1_CUSTOMER_TYPE c = Customer();
          Z1_SERVICE_TYPE s;
          s.strServiceType = "DSL";
          ASSERT_TRUE(m.NewService(s, c)) << k.name;
          EXPECT_EQ(s.strServiceID, k.new_id) << k.name;
          // The child joins the working list that NewService has just set up, which is why no
          // customer is passed. The returned index is its place in that list.
          const int32_t child = AddChildService("MAIL", "1M", "", "", Null, 1, "");
          EXPECT_EQ(WorkingAt(child).strServiceID, k.child_id) << k.name;
          // The counter rises for both services even when no ID is written. That is why the child
          // gets 009, not 008, when top-level numbering is off.
          EXPECT_EQ(WorkingCustomer().TotalServiceCount, Variant(int32_t{9})) << k.name;
        },
        ini);
  }
}

TEST_F(NewServices, SettingsAreReadFromTheCustomerServiceSection) {
  Run([](Main&) {
    const ServiceSettings& s = ServiceSettingsNow();
    EXPECT_EQ(s.login_reuse_delay, 30);
    EXPECT_TRUE(s.auto_number_service_id);
    EXPECT_EQ(s.auto_number_service_id_format, "[[CUSTOMERID]]-000");
    EXPECT_EQ(s.end_interval_cancel_reason_code, "TERMEND");
    EXPECT_EQ(s.trial_service_type_suffix, "-TRIAL");
    EXPECT_EQ(s.trial_cancel_reason_code, "TRIALEND");
  });
  // Keys elsewhere do not count, a number that is none takes the default,
  // and without a suffix there are no trials.
  const std::string ini =
      "[ServiceObject]\nLoginReuseDelay=9\nTrialServiceTypeSuffix=-TRIAL\n"
      "[CustomerService]\nLoginReuseDelay=abc\nTrialCancelReasonCode=  SPACED  \n" +
      std::string(kIni).substr(std::string(kIni).find("[Event]"));
  Run(
      [](Main&) {
        const ServiceSettings& s = ServiceSettingsNow();
        // The 9 under [ServiceObject] is ignored, and "abc" is no number, so the default 0
        // applies.
        EXPECT_EQ(s.login_reuse_delay, 0);
        // A missing AutoNumberServiceID means off, unlike the top-level setting, which defaults to
        // on.
        EXPECT_FALSE(s.auto_number_service_id);
        EXPECT_EQ(s.auto_number_service_id_format, "");
        EXPECT_EQ(s.end_interval_cancel_reason_code, "");
        EXPECT_EQ(s.trial_service_type_suffix, "");
        // Spaces around the value are trimmed.
        EXPECT_EQ(s.trial_cancel_reason_code, "SPACED");
        // This record matches the "14 days" case of the free trial test, which does become a
        // trial. Only the missing suffix can hold it back here.
        WorkingService r;
        r.strStatus = "R";
        r.strServiceType = "DSL";
        r.strPromotionID = "F14D";
        r.vntStartDate = Day(2024, 3, 1);
        EXPECT_TRUE(ApplyFreeTrial(r));
        EXPECT_EQ(r.strServiceType, "DSL");
        EXPECT_EQ(r.strSwitchOperation, "");
      },
      ini);
}

// FormatServiceID gets everything it needs as arguments, so this test runs without the fixture and
// its database.
TEST(ServiceIds, PictureRules) {
  // In the picture, 0 pads with zeros and # does not: counter 7 in 000 gives 007, and 12 in #
  // gives 12. The customer ID placeholder is matched in either case. An empty format yields the
  // bare counter, and a format that cannot be used yields an empty ID.
  struct Case {
    const char* format;
    const char* customer_id;
    int32_t counter;
    const char* expected;
  } cases[] = {
      {"[[CUSTOMERID]]-000", "C1001", 7, "C1001-007"},
      {"[[customerid]]-#", "AB", 12, "AB-12"},
      {"[[CUSTOMERID]]-0", "C100#", 4, "C100#-4"},    // the ID is copied, not a picture
      {"\"S\"[[CUSTOMERID]]/00", "AB", 3, "SAB/03"},  // quotes of its own: ID bare
      {"SVC-0000", "C1", 42, "SVC-0042"},
      {"", "C1", 42, "42"},
      {"[[CUSTOMERID]]", "C1", 42, "C1"},  // no digit position: the ID alone
      {"#,##0", "C1", 12345, "12,345"},
      {"\"open-0", "C1", 5, ""},  // an open quote cannot be formatted
  };
  for (const Case& k : cases)
    EXPECT_EQ(FormatServiceID(k.format, k.customer_id, k.counter), k.expected) << k.format;
}

TEST_F(NewServices, FixedTermPeriodsEndAfterTheirIntervals) {
  // The end date is the start plus count times interval, less one day. TERM3 from 15 January
  // reaches 15 April and so ends on 14 April; 2W2 covers 28 days, 1 to 28 March. An empty end
  // means that the rule must not apply.
  struct Case {
    const char* name;
    const char* period;
    Variant start;
    std::optional<Date> end;
  } cases[] = {
      {"three months from the 15th", "TERM3", Day(2024, 1, 15), Day(2024, 4, 14)},
      {"three months from the 1st", "TERM3", Day(2024, 1, 1), Day(2024, 3, 31)},
      {"two fortnights", "2W2", Day(2024, 3, 1), Day(2024, 3, 28)},
      {"two ten-day intervals", "10D2", Day(2024, 3, 1), Day(2024, 3, 20)},
      {"no end interval count", "1M", Day(2024, 3, 1), std::nullopt},
      {"Null end interval count", "6D", Day(2024, 3, 1), std::nullopt},
      {"unknown period", "ZZ", Day(2024, 3, 1), std::nullopt},
      {"no start date", "TERM3", Null, std::nullopt},
  };
  Run([&](Main&) {
    for (const Case& k : cases) {
      WorkingService r;
      r.strServicePeriod = k.period;
      r.vntStartDate = k.start;
      r.vntEndDate = Null;
      // The far-off date and the code KEEP are markers: if the rule does not apply, both must
      // still be there afterwards.
      r.vntNextChargeDate = Day(2030, 1, 1);
      r.strCancelReasonCode = "KEEP";
      // Starting from true proves that ApplyEndInterval clears the flag itself when there is no
      // fixed term.
      bool applied = true;
      // The return value is true whether or not a term was found; only applied tells the two
      // outcomes apart.
      EXPECT_TRUE(ApplyEndInterval(r, applied)) << k.name;
      EXPECT_EQ(applied, k.end.has_value()) << k.name;
      if (k.end) {
        EXPECT_EQ(r.vntEndDate, Variant(*k.end)) << k.name;
        // The next charge date is moved to the end of the term as well, replacing the 2030 marker.
        EXPECT_EQ(r.vntNextChargeDate, Variant(*k.end)) << k.name;
        EXPECT_EQ(r.strCancelReasonCode, "TERMEND") << k.name;
      } else {
        EXPECT_TRUE(r.vntEndDate.IsNull()) << k.name;
        EXPECT_EQ(r.vntNextChargeDate, Variant(Day(2030, 1, 1))) << k.name;
        EXPECT_EQ(r.strCancelReasonCode, "KEEP") << k.name;
      }
    }
  });
}

TEST_F(NewServices, FreeTrialsBecomeTheTrialTypeUntilTheFreeIntervalEnds) {
  // The last free day is the start plus the free interval, less one day: 14 days from 1 March end
  // on 14 March. One month from 31 January 2023 is cut to 28 February, which leaves the 27th.
  // Cases without an end date each break one condition: status, service type, promotion or
  // interval unit.
  struct Case {
    const char* name;
    const char* status;
    const char* type;
    const char* promotion;
    Date start;
    std::optional<Date> end;
  } cases[] = {
      {"14 days", "R", "DSL", "F14D", Day(2024, 3, 1), Day(2024, 3, 14)},
      {"2 weeks, active", "A", "DSL", "F2W", Day(2024, 3, 1), Day(2024, 3, 14)},
      {"1 month", "R", "DSL", "F1M", Day(2024, 3, 1), Day(2024, 3, 31)},
      {"1 month from the 31st", "R", "DSL", "F1M", Day(2023, 1, 31), Day(2023, 2, 27)},
      {"promotion in lower case", "R", "DSL", "f14d", Day(2024, 3, 1), Day(2024, 3, 14)},
      {"new status", "N", "DSL", "F14D", Day(2024, 3, 1), std::nullopt},
      {"open status", "O", "DSL", "F14D", Day(2024, 3, 1), std::nullopt},
      {"already the trial type", "R", "DSL-TRIAL", "F14D", Day(2024, 3, 1), std::nullopt},
      {"no trial type", "R", "MAIL", "F14D", Day(2024, 3, 1), std::nullopt},
      {"unknown promotion", "R", "DSL", "NOPE", Day(2024, 3, 1), std::nullopt},
      {"no free interval", "R", "DSL", "NOFREE", Day(2024, 3, 1), std::nullopt},
      {"unit of years", "R", "DSL", "FY", Day(2024, 3, 1), std::nullopt},
  };
  Run([&](Main&) {
    for (const Case& k : cases) {
      WorkingService r;
      r.strStatus = k.status;
      r.strServiceType = k.type;
      r.strServicePeriod = "1M";
      r.strPromotionID = k.promotion;
      r.vntStartDate = k.start;
      r.vntEndDate = Null;
      // D is the value NewService gives a new record. A trial must turn it into E, and a record
      // that does not qualify must keep it.
      r.strSwitchOperation = "D";
      // Not qualifying for a trial is no failure, so true is expected in every case.
      EXPECT_TRUE(ApplyFreeTrial(r)) << k.name;
      if (!k.end) {
        EXPECT_EQ(r.strServiceType, k.type) << k.name;
        EXPECT_TRUE(r.vntEndDate.IsNull()) << k.name;
        EXPECT_EQ(r.strSwitchOperation, "D") << k.name;
        continue;
      }
      EXPECT_EQ(r.strServiceType, std::string(k.type) + "-TRIAL") << k.name;
      // The type, period and promotion the record had before are kept in the switch fields,
      // because strServiceType now holds the trial type.
      EXPECT_EQ(r.strSwitchServiceType, k.type) << k.name;
      EXPECT_EQ(r.strSwitchServicePeriod, "1M") << k.name;
      // The promotion is found regardless of case but kept as it was entered, so f14d stays in
      // lower case.
      EXPECT_EQ(r.strSwitchPromotionID, k.promotion) << k.name;
      EXPECT_EQ(r.vntEndDate, Variant(*k.end)) << k.name;
      EXPECT_EQ(r.vntNextChargeDate, Variant(*k.end)) << k.name;
      EXPECT_EQ(r.strCancelReasonCode, "TRIALEND") << k.name;
      EXPECT_TRUE(r.blnFreeCloseFlag) << k.name;
      EXPECT_EQ(r.strSwitchOperation, "E") << k.name;
      EXPECT_TRUE(r.blnSwitchChargeFlag) << k.name;
    }
  });
}

}  // namespace
}  // namespace lyx
