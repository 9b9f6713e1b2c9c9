// Service charges: the periods a charge walks and what each rating call is
// given, the order operations of the processing schedule, the rated-record
// strings turned into journal records with discount and tax lines, and the
// failures with their messages. The rating component is a scripted one so
// that every call can be seen. Runs on SQLite and PostgreSQL.
#include "charging/service_charges.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "charging/charge_periods.h"
#include "charging/journal.h"
#include "charging/rated_records.h"
#include "customers/working_customer.h"
#include "interface/components.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "reference/processing_schedules.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

Currency Cur(const char* text) { return *Currency::Parse(text); }
Date Ymd(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// ---- A rating component that answers from a script and keeps its calls ----

struct RatingCall {
  std::string code;
  Date from, start, end;
  int16_t full_days = 0;
  Variant billing_day;
  std::string parent_package;
};

struct Script {
  // Strings appended for a code; a code without an entry answers nothing.
  std::map<std::string, std::vector<std::string>> answers;
  std::string error_code, error_text;  // the code that fails, and its text
  std::vector<RatingCall> calls;

  std::vector<std::string> Codes() const {
    std::vector<std::string> codes;
    for (const RatingCall& c : calls) codes.push_back(c.code);
    return codes;
  }
};

class ScriptedRating : public RatingComponent {
 public:
  explicit ScriptedRating(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  std::string Initialize(std::shared_ptr<CDatabase>, const std::string&,
                         const std::string&) override {
    return "";
  }
  std::string RatePeriod(Variant&, std::string&, Variant&, std::string&, std::string&,
                         std::string&, std::string& parent_package_id, std::string&, Variant&,
                         Variant&, Date& from_date, Variant& billing_day, Date& charge_start,
                         Date& charge_end, int16_t& full_period_days, std::string code, bool,
                         bool, int16_t, Array<std::string>& rated_records) override {
    script_->calls.push_back({code, from_date, charge_start, charge_end, full_period_days,
                              billing_day, parent_package_id});
    if (code == script_->error_code) return script_->error_text;
    for (const std::string& s : script_->answers[code]) rated_records.Append(s);
    return "";
  }
  void Terminate() override {}

 private:
  std::shared_ptr<Script> script_;
};

std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? "\t\t\t" : "") + fields[i];
  return out;
}

std::string Header(const char* post, int items, const char* description = "Mailbox") {
  return Join({post, post, post, "30", "NULL", "x", "R", description, "0", "0",
               std::to_string(items)});
}

std::string Item(const char* account, const char* amount, const char* description = "Mailbox") {
  return Join({"2026-01-01", account, description, amount});
}

// ---- Fixture ----

// The sample data plus schedules for each order operation: TENDAY charges
// ten days from the start (cut, or whole periods with TENDAY-UP), NEXTDATE
// to the service's next charge date, CYCLE to the end of the customer's
// monthly cycle without prebilling (cut), CYCLE-BAD likewise with an
// interval the arithmetic refuses, BADOP an operation that does not exist.
ComponentDb ChargeDb() {
  test::ComponentDbOptions o;
  o.sample_data = true;
  const char* schedules[] = {"('TENDAY', 'A', 10, 'D', 4, 0, 1)",
                             "('TENDAY-UP', 'A', 10, 'D', 4, 1, 1)",
                             "('NEXTDATE', 'A', 1, 'M', 1, 0, 1)",
                             "('CYCLE', 'A', 1, 'M', 2, 0, 1)",
                             "('CYCLE-BAD', 'A', 0, 'M', 2, 0, 1)",
                             "('BADOP', 'A', 1, 'M', 7, 0, 1)"};
  for (const char* row : schedules)
    o.sql.push_back(
        std::string("INSERT INTO tblProcessingSchedule (ProcessingScheduleID, Status, \"interval\", "
                    "IntervalUnit, OrderOperation, OrderRoundUp, ChargeIntervalCount) VALUES ") +
        row);
  return test::CreateComponentDb(o);
}

class ServiceCharges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new ComponentDb(ChargeDb()); }
  static void TearDownTestSuite() {
    test::DropComponentDb(*db_);
    delete db_;
  }
  // Runs body on a fresh thread with the component started on the scripted
  // rating component.
  void Run(const std::function<void(Main&)>& body) {
    test::OnFreshThread([&] {
      RegisterRatingComponent(kRatingComponentName, [s = script_] {
        return std::make_unique<ScriptedRating>(s);
      });
      Main component;
      ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
      body(component);
    });
  }
  static ComponentDb* db_;
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
};
ComponentDb* ServiceCharges::db_ = nullptr;

Z1_CUSTOMER_TYPE Customer(const char* schedule = "MONTHLY") {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = Variant(int32_t{1});
  c.ParentCustomerKey = Null;
  c.CurrencyCode = "USD";
  c.ProcessingScheduleID = schedule;
  c.PeriodEndDay = Null;
  c.DiscountRate = Null;
  c.NextChargeDate = Null;
  c.NextChargeRunDate = Null;
  return c;
}

Z1_SERVICE_TYPE OrderedMailbox(Date start) {
  Z1_SERVICE_TYPE s;
  s.vntServiceKey = Variant(int32_t{900});
  s.strServiceID = "C1001-900";
  s.vntParentServiceKey = Null;
  s.strServiceType = "EMAIL";
  s.strServicePeriod = "1M";
  s.strStatus = "R";
  s.vntStartDate = start;
  s.vntDiscountRate = Null;
  s.strDiscountAccountCode = "4900";
  s.intNumInfo = 0;
  return s;
}

// A monthly working record as a load leaves it: the period looked up and
// the next charge date and day set.
WorkingService Monthly(Date start, Date next_charge, int16_t next_day) {
  WorkingService w;
  ToWorkingRecord(OrderedMailbox(start), w);
  w.vntNextChargeDate = next_charge;
  w.vntNextChargeDay = next_day;
  w.vntEndDate = Null;
  return w;
}

// ---- Pricing one service ----

TEST_F(ServiceCharges, AnOrderedServiceAtTwentyFiveWithATenPercentDiscountCostsTwentyTwoFifty) {
  script_->answers["3"] = {Header("2026-03-10", 1), Item("4100", "25")};
  Run([&](Main& component) {
    Z1_SERVICE_TYPE service = OrderedMailbox(Ymd(2026, 3, 10));
    service.vntDiscountRate = 10.0;
    Z1_CUSTOMER_TYPE customer = Customer();
    const Z1_SERVICE_TYPE service_before = service;
    Currency charge;
    ASSERT_TRUE(component.GetServiceCharge(service, customer, charge)) << component.Message();
    EXPECT_EQ(charge, Cur("22.50"));
    EXPECT_EQ(component.Message(), "");
    // The caller's records are not changed.
    EXPECT_EQ(service.vntNextChargeDate, service_before.vntNextChargeDate);
    EXPECT_EQ(service.vntPrepaidChargedThroughDate, service_before.vntPrepaidChargedThroughDate);
    EXPECT_EQ(service.strStatus, "R");

    // One period, the first month from the start, with the opening call.
    EXPECT_EQ(script_->Codes(), (std::vector<std::string>{"2", "3"}));
    const RatingCall& c = script_->calls.back();
    EXPECT_EQ(c.start, Ymd(2026, 3, 10));
    EXPECT_EQ(c.from, Ymd(2026, 3, 10));
    EXPECT_EQ(c.end, Ymd(2026, 4, 9));
    EXPECT_EQ(c.full_days, 31);
    EXPECT_EQ(c.billing_day, Variant(int16_t{9}));

    ASSERT_EQ(JournalRecords().size(), 1u);
    const JournalRecord& r = JournalRecords()[0];
    EXPECT_EQ(r.post_date, Ymd(2026, 3, 10));
    EXPECT_EQ(r.tax_status, "1");
    EXPECT_EQ(r.service_key, Variant(int32_t{900}));
    EXPECT_EQ(r.billing_customer_key, Variant(int32_t{1}));
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[1].amount, Cur("-2.50"));
    EXPECT_EQ(r.items[1].tax_status, "2");
    EXPECT_EQ(r.items[1].account_code, "4900");
    // The sample settings name discounts after the account.
    EXPECT_EQ(r.items[1].description, "Loyalty discount (10% off)");
  });
}

TEST_F(ServiceCharges, TaxesOfTheCustomersCodeAndDiscountsOfBothRates) {
  script_->answers["3"] = {Header("2026-03-10", 1), Item("4000", "100")};
  Run([&](Main& component) {
    const struct {
      const char* tax_code;
      Variant service_rate, customer_rate;
      const char* total;
    } cases[] = {
        // 6.5 percent state tax on 100.00.
        {"STATE", Null, Null, "106.5"},
        // 60 and 50 add up to more than 100: 60 and 40 of the same base.
        {"", 60.0, 50.0, "0"},
        {"", 12.5, Null, "87.5"},
        {"", Null, 5.0, "95"},
        // The discounts reduce the taxed amount: 6.5 percent of 90.00.
        {"STATE", 10.0, Null, "95.85"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.tax_code) + " " + c.service_rate.ToText().value_or("-"));
      Z1_SERVICE_TYPE service = OrderedMailbox(Ymd(2026, 3, 10));
      service.vntDiscountRate = c.service_rate;
      Z1_CUSTOMER_TYPE customer = Customer();
      customer.TaxCode = c.tax_code;
      customer.DiscountRate = c.customer_rate;
      customer.DiscountAccountCode = "4900";
      Currency charge;
      ASSERT_TRUE(component.GetServiceCharge(service, customer, charge)) << component.Message();
      EXPECT_EQ(charge, Cur(c.total));
    }
    // The last case: revenue, discount, tax line in that order.
    const JournalRecord& r = JournalRecords().at(0);
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(r.items[1].amount, Cur("-10"));
    EXPECT_EQ(r.items[2].tax_status, "0");
    EXPECT_EQ(r.items[2].account_code, "2200");
    EXPECT_EQ(r.items[2].amount, Cur("5.85"));
  });
}

TEST_F(ServiceCharges, RatedEntriesWithoutItemsLeaveNoRecordAndSeveralEntriesMakeSeveral) {
  script_->answers["2"] = {Header("2026-03-10", 0)};
  script_->answers["3"] = {Header("2026-03-10", 2, "Two lines"), Item("4100", "4.95"),
                           Item("4100", "-1.95"), Header("2026-03-10", 1), Item("4100", "3")};
  Run([&](Main& component) {
    Z1_SERVICE_TYPE service = OrderedMailbox(Ymd(2026, 3, 10));
    Z1_CUSTOMER_TYPE customer = Customer();
    Currency charge;
    ASSERT_TRUE(component.GetServiceCharge(service, customer, charge)) << component.Message();
    EXPECT_EQ(charge, Cur("6"));
    ASSERT_EQ(JournalRecords().size(), 2u);
    EXPECT_EQ(JournalRecords()[0].description, "Two lines");
    EXPECT_EQ(JournalRecords()[0].credit_amount, Cur("4.95"));
    EXPECT_EQ(JournalRecords()[0].debit_amount, Cur("1.95"));
  });
}

TEST_F(ServiceCharges, FailuresReportTheirMessageAndAnswerFalse) {
  const struct {
    const char* name;
    std::vector<std::string> rated;  // the answer to "3"
    const char* schedule;
    const char* discount_account;
    const char* tax_code;
    const char* message;
  } cases[] = {
      {"no separators", {"2026-03-10 2026-03-10"}, "MONTHLY", "4900", "",
       "Journal record format is invalid."},
      {"more items announced than follow", {Header("2026-03-10", 2), Item("4100", "1")},
       "MONTHLY", "4900", "", "Journal record format is invalid."},
      {"an amount that is no number", {Header("2026-03-10", 1), Item("4100", "abc")}, "MONTHLY",
       "4900", "", "Journal record format is invalid."},
      {"an item with three fields", {Header("2026-03-10", 1), Join({"2026-03-10", "4100", "x"})},
       "MONTHLY", "4900", "", "Journal record format is invalid."},
      {"discount account of type R", {Header("2026-03-10", 1), Item("4100", "10")}, "MONTHLY",
       "4100", "", "Discount account code is invalid."},
      {"unknown discount account", {Header("2026-03-10", 1), Item("4100", "10")}, "MONTHLY",
       "NOSUCH", "", "Discount account code is invalid."},
      {"no schedule", {}, "NOSUCH", "4900", "", "Processing schedule is invalid."},
      {"order operation 7", {}, "BADOP", "4900", "", "Order operation is invalid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_->answers["3"] = c.rated;
    Run([&](Main& component) {
      Z1_SERVICE_TYPE service = OrderedMailbox(Ymd(2026, 3, 10));
      service.vntDiscountRate = 10.0;
      service.strDiscountAccountCode = c.discount_account;
      Z1_CUSTOMER_TYPE customer = Customer(c.schedule);
      customer.TaxCode = c.tax_code;
      Currency charge = Cur("7");
      EXPECT_FALSE(component.GetServiceCharge(service, customer, charge));
      EXPECT_EQ(component.Message(), c.message);
      EXPECT_EQ(charge, Cur("7"));
    });
  }
}

TEST_F(ServiceCharges, TheRatingComponentsErrorIsReportedAsItStands) {
  script_->error_code = "3";
  script_->error_text = "No price for EMAIL";
  Run([&](Main& component) {
    Z1_SERVICE_TYPE service = OrderedMailbox(Ymd(2026, 3, 10));
    Z1_CUSTOMER_TYPE customer = Customer();
    Currency charge;
    EXPECT_FALSE(component.GetServiceCharge(service, customer, charge));
    EXPECT_EQ(component.Message(), "No price for EMAIL.");
  });
}

TEST_F(ServiceCharges, AnUnknownTaxCodeFailsOnlyWhenThereIsSomethingToTax) {
  Run([&](Main& component) {
    Z1_SERVICE_TYPE service = OrderedMailbox(Ymd(2026, 3, 10));
    Z1_CUSTOMER_TYPE customer = Customer();
    customer.TaxCode = "NOSUCH";
    Currency charge;
    script_->answers["3"] = {Header("2026-03-10", 1), Item("4100", "0")};
    EXPECT_TRUE(component.GetServiceCharge(service, customer, charge)) << component.Message();
    script_->answers["3"] = {Header("2026-03-10", 1), Item("4100", "10")};
    EXPECT_FALSE(component.GetServiceCharge(service, customer, charge));
    EXPECT_NE(component.Message(), "");
  });
}

// ---- The period walk ----

TEST_F(ServiceCharges, FreeOpenSkipsTheOpeningCallAndPostingAddsTheMiddleCall) {
  Run([&](Main&) {
    TakeCustomer(Customer());
    const struct {
      bool free_open, post;
      std::vector<std::string> codes;
    } cases[] = {
        {false, false, {"2", "3"}},
        {true, false, {"3"}},
        {false, true, {"2", "1", "3"}},
        {true, true, {"1", "3"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.free_open) + std::to_string(c.post));
      script_->calls.clear();
      WorkingService w = Monthly(Ymd(2026, 3, 10), Ymd(2026, 4, 9), 9);
      w.blnFreeOpenFlag = c.free_open;
      ClearJournal();
      ASSERT_TRUE(ChargeService(c.post, w)) << MessageText();
      EXPECT_EQ(script_->Codes(), c.codes);
      // Charged through the end of the first period, and active, only when posted.
      EXPECT_EQ(w.vntPrepaidChargedThroughDate,
                c.post ? Variant(Ymd(2026, 4, 9)) : Variant());
      EXPECT_EQ(w.strStatus, c.post ? "A" : "R");
    }
  });
}

TEST_F(ServiceCharges, TheLastPeriodIsCutAtTheThroughDateUnlessTheScheduleRoundsUp) {
  Run([&](Main&) {
    const struct {
      const char* schedule;
      Date charged_through;
    } cases[] = {{"TENDAY", Ymd(2026, 1, 10)}, {"TENDAY-UP", Ymd(2026, 1, 31)}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.schedule);
      script_->calls.clear();
      TakeCustomer(Customer(c.schedule));
      WorkingService w = Monthly(Ymd(2026, 1, 1), Ymd(2026, 1, 31), 31);
      w.blnFreeOpenFlag = true;
      ClearJournal();
      ASSERT_TRUE(ChargeService(true, w)) << MessageText();
      ASSERT_EQ(script_->Codes(), (std::vector<std::string>{"1", "3"}));
      EXPECT_EQ(script_->calls.back().start, Ymd(2026, 1, 1));
      EXPECT_EQ(script_->calls.back().end, c.charged_through);
      EXPECT_EQ(script_->calls.back().full_days, 31);
      EXPECT_EQ(w.vntPrepaidChargedThroughDate, Variant(c.charged_through));
    }
  });
}

TEST_F(ServiceCharges, AServiceChargedThroughADateResumesTheNextDay) {
  Run([&](Main&) {
    TakeCustomer(Customer("NEXTDATE"));
    WorkingService w = Monthly(Ymd(2026, 1, 1), Ymd(2026, 3, 31), 31);
    w.vntPrepaidChargedThroughDate = Ymd(2026, 1, 31);
    w.vntLastChargeDate = Ymd(2026, 1, 31);
    w.vntLastChargeDay = int16_t{31};
    w.strStatus = "A";
    ClearJournal();
    ASSERT_TRUE(ChargeService(false, w)) << MessageText();
    // February and March, each rated once; no opening charge.
    ASSERT_EQ(script_->Codes(), (std::vector<std::string>{"3", "3"}));
    const RatingCall& feb = script_->calls[0];
    EXPECT_EQ(feb.from, Ymd(2026, 1, 31));
    EXPECT_EQ(feb.start, Ymd(2026, 2, 1));
    EXPECT_EQ(feb.end, Ymd(2026, 2, 28));
    EXPECT_EQ(feb.full_days, 28);
    EXPECT_EQ(script_->calls[1].from, Ymd(2026, 2, 28));
    EXPECT_EQ(script_->calls[1].end, Ymd(2026, 3, 31));
  });
}

TEST_F(ServiceCharges, AnEndDateInsideTheWalkEndsItAndAFreeCloseLeavesItUnrated) {
  Run([&](Main&) {
    TakeCustomer(Customer("NEXTDATE"));
    for (bool free_close : {false, true}) {
      SCOPED_TRACE(free_close);
      script_->calls.clear();
      WorkingService w = Monthly(Ymd(2026, 1, 1), Ymd(2026, 3, 31), 31);
      w.vntEndDate = Ymd(2026, 2, 14);
      w.blnFreeOpenFlag = true;
      w.blnFreeCloseFlag = free_close;
      ClearJournal();
      ASSERT_TRUE(ChargeService(true, w)) << MessageText();
      const std::vector<std::string> codes =
          free_close ? std::vector<std::string>{"1", "3"}
                     : std::vector<std::string>{"1", "3", "1", "3"};
      ASSERT_EQ(script_->Codes(), codes);
      if (!free_close) EXPECT_EQ(script_->calls.back().end, Ymd(2026, 2, 14));
      EXPECT_EQ(w.vntPrepaidChargedThroughDate, Variant(Ymd(2026, 2, 14)));
    }
  });
}

TEST_F(ServiceCharges, OrderOperationTwoFollowsTheCustomersCycle) {
  Run([&](Main&) {
    // The customer's next run lies after the start: charged to the
    // customer's next charge date, whole periods (MONTHLY-PRE rounds up).
    Z1_CUSTOMER_TYPE customer = Customer("MONTHLY-PRE");
    customer.NextChargeRunDate = Ymd(2026, 4, 3);
    customer.NextChargeDate = Ymd(2026, 5, 31);
    customer.PeriodEndDay = int16_t{31};
    TakeCustomer(customer);
    WorkingService w = Monthly(Ymd(2026, 3, 10), Ymd(2026, 3, 31), 31);
    w.blnFreeOpenFlag = true;
    ClearJournal();
    ASSERT_TRUE(ChargeService(true, w)) << MessageText();
    EXPECT_EQ(w.vntPrepaidChargedThroughDate, Variant(Ymd(2026, 5, 31)));
    ASSERT_EQ(script_->Codes(), (std::vector<std::string>{"1", "3", "1", "3", "1", "3"}));
    EXPECT_EQ(script_->calls[1].end, Ymd(2026, 3, 31));  // cut at the next charge date
    EXPECT_EQ(script_->calls[3].end, Ymd(2026, 4, 30));

    // Without a next charge run date the message stays and the service's
    // first period (to 9 April) is charged, rounded up to whole periods.
    ClearMessage();
    script_->calls.clear();
    customer.NextChargeRunDate = Null;
    TakeCustomer(customer);
    w = Monthly(Ymd(2026, 3, 10), Ymd(2026, 3, 31), 31);
    w.blnFreeOpenFlag = true;
    ASSERT_TRUE(ChargeService(true, w)) << MessageText();
    EXPECT_EQ(MessageText(), "Next charge run date is missing.");
    EXPECT_EQ(w.vntPrepaidChargedThroughDate, Variant(Ymd(2026, 4, 30)));
  });
}

// The customer's next run on or before the service's start: the customer's
// charge dates are stepped on, one cycle at a time, until a run falls after
// the start; the charge runs through the last charge date reached.
TEST_F(ServiceCharges, OrderOperationTwoStepsTheCustomersCycleUntilARunFallsAfterTheStart) {
  const struct {
    const char* name;
    const char* schedule;
    int16_t period_end_day;
    Variant start, last, next, run;  // the customer's
    Date through;
    const char* note;
  } cases[] = {
      {"next run after the start: the customer's next charge date", "CYCLE", 31,
       Ymd(2025, 9, 1), Ymd(2026, 2, 28), Ymd(2026, 4, 30), Ymd(2026, 3, 20), Ymd(2026, 4, 30), ""},
      {"one run behind", "CYCLE", 31, Ymd(2025, 9, 1), Ymd(2026, 2, 28), Ymd(2026, 3, 31),
       Ymd(2026, 2, 28), Ymd(2026, 3, 31), ""},
      {"three runs behind", "CYCLE", 31, Ymd(2025, 9, 1), Ymd(2025, 12, 31), Ymd(2026, 1, 31),
       Ymd(2025, 12, 31), Ymd(2026, 3, 31), ""},
      {"a run on the start day is not after it", "CYCLE", 10, Ymd(2025, 9, 1), Ymd(2026, 3, 10),
       Ymd(2026, 4, 10), Ymd(2026, 3, 10), Ymd(2026, 4, 10), ""},
      {"period end day 14", "CYCLE", 14, Ymd(2025, 9, 1), Ymd(2026, 2, 14), Ymd(2026, 3, 14),
       Ymd(2026, 2, 14), Ymd(2026, 3, 14), ""},
      // Runs fall a month before each charge date: the loop goes one further.
      {"prebilled one month", "MONTHLY-PRE", 31, Ymd(2025, 9, 1), Ymd(2026, 2, 28),
       Ymd(2026, 3, 31), Ymd(2026, 1, 31), Ymd(2026, 4, 30), ""},
      // The customer's own next charge date takes the place of the first
      // date computed that is not earlier than it: here 20 March for 31 March.
      {"the customer's own next charge date, earlier than the one computed", "CYCLE", 31,
       Ymd(2025, 9, 1), Ymd(2026, 2, 28), Ymd(2026, 3, 20), Ymd(2026, 2, 28), Ymd(2026, 3, 20),
       ""},
      {"the customer's own next charge date, later than the ones computed", "CYCLE", 31,
       Ymd(2025, 9, 1), Ymd(2026, 1, 31), Ymd(2026, 4, 30), Ymd(2026, 1, 31), Ymd(2026, 3, 31),
       ""},
      // A calculation that fails leaves no date: the service's first period
      // (to 9 April), and the reason stays in Message.
      {"the schedule's interval is refused", "CYCLE-BAD", 31, Ymd(2025, 9, 1), Ymd(2026, 2, 28),
       Ymd(2026, 3, 31), Ymd(2026, 2, 28), Ymd(2026, 4, 9),
       "Customer charge period end date interval length is invalid."},
      {"no customer start date for the run date", "CYCLE", 31, Null, Ymd(2026, 2, 28),
       Ymd(2026, 3, 31), Ymd(2026, 2, 28), Ymd(2026, 4, 9), "Customer start date is missing."},
  };
  Run([&](Main&) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      Z1_CUSTOMER_TYPE customer = Customer(k.schedule);
      customer.PeriodEndDay = k.period_end_day;
      customer.StartDate = k.start;
      customer.LastChargeDate = k.last;
      customer.NextChargeDate = k.next;
      customer.NextChargeRunDate = k.run;
      TakeCustomer(customer);
      WorkingService w = Monthly(Ymd(2026, 3, 10), Ymd(2026, 3, 31), 31);
      w.blnFreeOpenFlag = true;
      const ProcessingScheduleEntry& schedule =
          ProcessingScheduleAt(FindProcessingSchedule(k.schedule));
      ClearMessage();
      Date through;
      ASSERT_TRUE(OrderThroughDate(w, schedule, through)) << MessageText();
      EXPECT_EQ(through, k.through);
      EXPECT_EQ(MessageText(), k.note);
      // The steps ran on a copy: the customer is as taken.
      EXPECT_EQ(WorkingCustomer().LastChargeDate, k.last);
      EXPECT_EQ(WorkingCustomer().NextChargeDate, k.next);
      // The walk charges through that date.
      script_->calls.clear();
      ClearJournal();
      ASSERT_TRUE(ChargeService(false, w)) << MessageText();
      ASSERT_FALSE(script_->calls.empty());
      EXPECT_EQ(script_->calls.back().end, k.through);
    }
  });
}

TEST_F(ServiceCharges, MissingDatesAreRefusedBeforeAnythingIsRated) {
  Run([&](Main&) {
    TakeCustomer(Customer());
    WorkingService w = Monthly(Ymd(2026, 3, 10), Ymd(2026, 4, 9), 9);
    w.vntStartDate = Null;
    ClearMessage();
    EXPECT_FALSE(ChargeService(false, w));
    EXPECT_EQ(MessageText(), "Service start date is missing.");
    w = Monthly(Ymd(2026, 3, 10), Ymd(2026, 4, 9), 9);
    w.vntNextChargeDate = "soon";
    ClearMessage();
    EXPECT_FALSE(ChargeService(false, w));
    EXPECT_EQ(MessageText(), "Service next charge date is missing.");
    EXPECT_TRUE(script_->calls.empty());
  });
}

}  // namespace
}  // namespace lyx
