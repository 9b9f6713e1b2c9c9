// Lifecycle of services: the close, suspend, unsuspend and delete rules over
// a working list set up by hand, and the four public operations of Main
// against stored services (with the offer-code claims of copies and old
// arrays overtaken by another user). Runs on SQLite, PostgreSQL and MariaDB.
#include "events/lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "customers/working_customer.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/builtin_components.h"
#include "interface/components.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "services/service_record.h"
#include "tests/support/component_db.h"

namespace lyx {

// Values in failure output (found by argument lookup; local to this file).
static void PrintTo(const Variant& v, std::ostream* os) {
  *os << (v.IsNull() ? "Null" : v.IsEmpty() ? "Empty" : v.ToText().value_or("?"));
}

namespace {

// The sample catalogue, once per test program.
const test::ComponentDb& LifecycleDb() {
  // The static object is built by the first caller and destroyed at program exit, which drops the
  // database. The tests share its rows, so those that store services clear them first.
  struct Holder {
    test::ComponentDb cdb = test::CreateComponentDb({.sample_data = true});
    ~Holder() { test::DropComponentDb(cdb); }
  };
  static Holder holder;
  return holder.cdb;
}

// Keeps the unset states apart from text. In the tables below a date without a value appears as
// "Null", while a column read as a string, such as ParentServiceKey, appears as "" when the row
// has none.
std::string Show(const Variant& v) {
  return v.IsNull() ? "Null" : v.IsEmpty() ? "Empty" : v.ToText().value_or("?");
}

// Day gives a Variant to fill and compare record fields; D gives the plain Date that the lifecycle
// calls take.
Variant Day(int y, int m, int d) { return Date::FromYmd(y, m, d); }
Date D(int y, int m, int d) { return Date::FromYmd(y, m, d); }

// The working customer C1001 (monthly schedule, period end day 14) or, with
// schedule "MONTHLY-PRE", one whose run dates are 3 days late; the default
// UnSuspendCharge setting; an empty message.
void Fresh(const std::string& schedule = "MONTHLY") {
  // Tests with several cases call this again for each case, since a case changes the customer's
  // count, status and message, and one test also switches the UnSuspendCharge setting.
  ClearMessage();
  State().startup.unsuspend_charge = true;
  Z1_CUSTOMER_TYPE& c = WorkingCustomer();
  c.CustomerKey = int32_t{1};
  c.CustomerID = "C1001";
  c.Status = "A";
  c.ProcessingScheduleID = schedule;
  c.PeriodEndDay = int16_t{14};
  c.ActiveServiceCount = int32_t{2};
}

// Runs body on a fresh thread with the component started and Fresh().
void OnComponent(const std::function<void()>& body) {
  // A failed ASSERT in the lambda returns from it, so body does not run on a component that did
  // not start.
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, LifecycleDb())) << component.Message();
    Fresh();
    body();
  });
}

// A fully read monthly EMAIL service with every field the rules touch set.
WorkingService Svc(int32_t key, const std::string& status, const Variant& parent = Null) {
  // The values are picked to make a change visible: a cancel reason of "OLD", switch fields that
  // are filled in, and charged-through dates on different sides of the dates used below. A rule
  // that clears or keeps a field therefore shows either way.
  WorkingService r;
  r.vntServiceKey = key;
  r.vntOriginalServiceKey = key;
  r.strServiceID = "C1001-" + std::to_string(key);
  r.vntParentServiceKey = parent;
  r.strServiceType = "EMAIL";
  r.strServicePeriod = "1M";
  r.strStatus = status;
  r.strCancelReasonCode = "OLD";
  r.vntStartDate = Day(2025, 1, 1);
  r.vntEndDate = Null;
  r.vntCancelDate = Null;
  r.vntPrepaidChargedThroughDate = Day(2027, 1, 14);
  r.vntPostpaidChargedThroughDate = Day(2026, 12, 14);
  r.vntUsageChargedThroughDate = Day(2027, 3, 1);
  r.vntLastChargeDate = Day(2026, 12, 14);
  r.vntLastChargeDay = int16_t{14};
  r.vntNextChargeDate = Day(2027, 1, 14);
  r.vntNextChargeDay = int16_t{14};
  r.vntNextChargeRunDate = Day(2027, 1, 14);
  r.vntLastChargeRunDate = Day(2026, 12, 14);
  r.blnFreeOpenFlag = true;
  r.strSwitchOperation = "P";
  r.strSwitchServiceType = "DSL";
  r.strSwitchServicePeriod = "3M";
  r.strSwitchPromotionID = "PROMO";
  r.blnSwitchChargeFlag = true;
  r.intNumInfo = 1;
  r.info = Array<InfoAnswer>(1, 1);
  // The answer key is 500 plus the service key, for example 507 for service 7, so a test can tell
  // whose answer row a record points to.
  r.info(1) = {int32_t{500 + key}, Null, "2"};
  r.blnLoaded = true;
  LookUpPeriod(r);
  return r;
}

// Takes the record by value and returns the changed copy, so that it can stand inside a braced
// list of records.
WorkingService With(WorkingService r, const std::function<void(WorkingService&)>& f) {
  f(r);
  return r;
}

// The snapshot is copied from the stored list, not from the parameter, which has been moved from
// by then. The key index is rebuilt last, over the new records. Positions count from 1 in the
// order given.
void SetWorking(std::vector<WorkingService> records) {
  Services().working = std::move(records);
  Services().snapshot = Services().working;
  RebuildKeyIndex();
}

// The three texts are joined, so one comparison proves that all of them are empty. The operation
// is "N" after a reset, except on a reopened copy, which carries "D".
void ExpectSwitchReset(const WorkingService& r, const std::string& operation = "N") {
  EXPECT_EQ(r.strSwitchOperation, operation);
  EXPECT_EQ(r.strSwitchServiceType + r.strSwitchServicePeriod + r.strSwitchPromotionID, "");
  EXPECT_FALSE(r.blnSwitchChargeFlag);
}

// --- Suspend -----------------------------------------------------------

struct SuspendCase {
  // Normally the record ends the day before the date and the copy starts on it: 2027-01-10 gives
  // an end of 2027-01-09. A record that starts on or after the date cannot end before its own
  // start, so its end and the copy's start both fall on that start, and its closing is free.
  const char* name;
  Variant start;
  Date date;
  Date closed_end;    // end date of the record in force
  Date copy_start;    // start date of the suspended copy
  bool free_close;
};

TEST(LifecycleRules, SuspendClosesTheRecordAndAppendsASuspendedCopy) {
  const SuspendCase cases[] = {
      {"start before", Day(2025, 1, 1), D(2027, 1, 10), D(2027, 1, 9), D(2027, 1, 10), false},
      {"start after", Day(2027, 2, 1), D(2027, 1, 10), D(2027, 2, 1), D(2027, 2, 1), true},
      {"start on the date", Day(2027, 1, 10), D(2027, 1, 10), D(2027, 1, 10), D(2027, 1, 10),
       true},
      {"no start", Null, D(2027, 1, 10), D(2027, 1, 9), D(2027, 1, 10), false},
  };
  OnComponent([&] {
    for (const SuspendCase& c : cases) {
      SCOPED_TRACE(c.name);
      Fresh();
      // The unrelated record in front puts the target at position 2, so a rule that mixed up
      // positions would touch the wrong record.
      SetWorking({Svc(1, "X"),
                  With(Svc(2, "A"), [&](WorkingService& r) { r.vntStartDate = c.start; })});
      ASSERT_TRUE(SuspendServiceTree(2, c.date));
      ASSERT_EQ(WorkingCount(), 3);
      // Taken after the call because the copy is appended to the same list, and growing a list can
      // move its records.
      const WorkingService& closed = WorkingAt(2);
      EXPECT_EQ(closed.strStatus, "C");
      EXPECT_EQ(closed.vntEndDate, Variant(c.closed_end));
      // The cancel date records the day the suspension was entered, not the day it takes effect.
      EXPECT_EQ(closed.vntCancelDate, Variant(Date::Today()));
      EXPECT_EQ(closed.blnFreeCloseFlag, c.free_close);
      EXPECT_EQ(closed.vntServiceKey, Variant(int32_t{2}));
      ExpectSwitchReset(closed);
      const WorkingService& copy = WorkingAt(3);
      // The copy has no row yet and so no key; the original key keeps it tied to service 2, and
      // source_index names the position it was copied from.
      EXPECT_TRUE(copy.vntServiceKey.IsNull());
      EXPECT_EQ(copy.vntOriginalServiceKey, Variant(int32_t{2}));
      EXPECT_EQ(copy.strStatus, "S");
      EXPECT_EQ(copy.vntStartDate, Variant(c.copy_start));
      EXPECT_EQ(copy.source_index, 2);
      EXPECT_FALSE(copy.blnFreeCloseFlag);
      EXPECT_FALSE(copy.blnFreeOpenFlag);
    }
  });
}

TEST(LifecycleRules, SuspendedCopyStartsWithoutChargeHistory) {
  OnComponent([&] {
    // The setting decides about the three charged-through dates alone: switched on they are
    // cleared, switched off they pass to the copy. The other fields checked here come out the same
    // in both runs.
    for (const bool charge : {true, false}) {
      SCOPED_TRACE(charge ? "UnSuspendCharge on" : "UnSuspendCharge off");
      Fresh();
      // Has to follow Fresh, which switches the setting on.
      State().startup.unsuspend_charge = charge;
      SetWorking({Svc(7, "A")});
      Date date = D(2027, 1, 10);
      ASSERT_TRUE(SuspendServiceRecord(date, 1));
      const WorkingService& copy = WorkingAt(2);
      // These fields tell of the end or the charges of the old record, so the copy must start
      // without them. The next charge day, checked below, is kept.
      for (const Variant* v : {&copy.vntEndDate, &copy.vntCancelDate, &copy.vntLastChargeDate,
                               &copy.vntLastChargeDay, &copy.vntNextChargeDate,
                               &copy.vntNextChargeRunDate, &copy.vntLastChargeRunDate})
        EXPECT_TRUE(v->IsNull()) << Show(*v);
      EXPECT_EQ(copy.vntNextChargeDay, Variant(int16_t{14}));
      EXPECT_EQ(copy.vntPrepaidChargedThroughDate.IsNull(), charge);
      EXPECT_EQ(copy.vntPostpaidChargedThroughDate.IsNull(), charge);
      EXPECT_EQ(copy.vntUsageChargedThroughDate.IsNull(), charge);
      // The copy takes over the answer text but not the key of the answer row, which stays with
      // the first record. Keeping the key would make two records point to one row.
      EXPECT_TRUE(copy.info(1).vntServiceInfoResponseKey.IsNull());
      EXPECT_EQ(copy.info(1).strResponse, "2");
      EXPECT_EQ(WorkingAt(1).info(1).vntServiceInfoResponseKey, Variant(int32_t{507}));
      ExpectSwitchReset(copy);
      EXPECT_EQ(copy.strServiceID, "C1001-7");
      EXPECT_EQ(copy.strCancelReasonCode, "OLD");
    }
  });
}

// The record in force is charged up to its new end date at most, and its
// run date follows the customer's schedule (3 days after the next charge
// date on the prebilled schedule).
TEST(LifecycleRules, SuspendPullsTheNextChargeDateBackToTheEnd) {
  // The new end is 2027-01-09. A next charge of 2027-01-14, or none, becomes the 9th, and the run
  // date three days later is the 12th. A next charge of the 5th lies before the end and stays,
  // with its run date of the 14th.
  struct Case {
    Variant next;
    Variant expected_next, expected_run;
  } cases[] = {
      {Day(2027, 1, 14), Day(2027, 1, 9), Day(2027, 1, 12)},
      {Null, Day(2027, 1, 9), Day(2027, 1, 12)},
      {Day(2027, 1, 5), Day(2027, 1, 5), Day(2027, 1, 14)},  // earlier: both stay
  };
  OnComponent([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(Show(c.next));
      Fresh("MONTHLY-PRE");
      SetWorking({With(Svc(1, "A"), [&](WorkingService& r) { r.vntNextChargeDate = c.next; })});
      ASSERT_TRUE(SuspendServiceTree(1, D(2027, 1, 10)));
      EXPECT_EQ(WorkingAt(1).vntNextChargeDate, c.expected_next);
      EXPECT_EQ(WorkingAt(1).vntNextChargeRunDate, c.expected_run);
    }
  });
}

// Tree: 10 (A) with children 11 (O, with child 13 that starts after the
// date), 12 (R), 14 (N, with child 16 A) and 15 (C); 17 is unrelated.
TEST(LifecycleRules, SuspendWalksOpenAndActiveChildrenWithOneSharedDate) {
  OnComponent([] {
    // Positions follow this list: 10 is at 1, 11 at 2, 12 at 3, 13 at 4, 14 at 5, 15 at 6, 16 at 7
    // and 17 at 8. Position 13 comes after its uncle in the list, yet the walk reaches it first.
    SetWorking({
        Svc(10, "A"),
        Svc(11, "O", 10),
        With(Svc(12, "R", 10), [](WorkingService& r) { r.vntNextChargeDate = Day(2027, 4, 1); }),
        With(Svc(13, "A", 11), [](WorkingService& r) { r.vntStartDate = Day(2027, 3, 1); }),
        Svc(14, "N", 10),
        Svc(15, "C", 10),
        Svc(16, "A", 14),
        Svc(17, "A"),
    });
    ASSERT_TRUE(SuspendServiceTree(1, D(2027, 2, 1)));
    // Eight records and three copies; the cancelled order and the skipped children get none.
    ASSERT_EQ(WorkingCount(), 11);
    // Copies in walk order: 10, 11, 13.
    struct Expected { int32_t source; Date start; } copies[] = {
        {1, D(2027, 2, 1)}, {2, D(2027, 2, 1)}, {4, D(2027, 3, 1)}};
    // The copies stand behind the eight records, at positions 9 to 11.
    for (int k = 0; k < 3; ++k) {
      const WorkingService& copy = WorkingAt(9 + k);
      EXPECT_EQ(copy.strStatus, "S");
      EXPECT_EQ(copy.source_index, copies[k].source);
      EXPECT_EQ(copy.vntStartDate, Variant(copies[k].start));
      // In the list a copy still names the parent of its source. The parent's copy has no key
      // before it is stored, so the link to it can be made at saving, as the chain test below
      // shows.
      EXPECT_EQ(copy.vntParentServiceKey, WorkingAt(copies[k].source).vntParentServiceKey);
    }
    EXPECT_EQ(WorkingAt(1).vntEndDate, Day(2027, 1, 31));
    EXPECT_EQ(WorkingAt(2).vntEndDate, Day(2027, 1, 31));
    EXPECT_FALSE(WorkingAt(2).blnFreeCloseFlag);
    EXPECT_EQ(WorkingAt(4).vntEndDate, Day(2027, 3, 1));  // its own start date
    EXPECT_TRUE(WorkingAt(4).blnFreeCloseFlag);
    // Record 12 is ordered, not running, so it is cancelled without a copy, and its next charge of
    // 2027-04-01 is cleared instead of being pulled back.
    const WorkingService& ordered = WorkingAt(3);
    EXPECT_EQ(ordered.strStatus, "I");
    EXPECT_EQ(ordered.vntEndDate, Day(2027, 3, 1));  // handled after a grandchild moved it
    EXPECT_TRUE(ordered.vntNextChargeDate.IsNull());
    EXPECT_EQ(ordered.vntCancelDate, Variant(Date::Today()));
    ExpectSwitchReset(ordered);
    // The walk stops at a child it does not handle: 16 is active but hangs below the new service
    // 14 and is not reached.
    const std::pair<int, const char*> untouched[] = {{5, "N"}, {6, "C"}, {7, "A"}, {8, "A"}};
    for (const auto& [i, status] : untouched) {
      SCOPED_TRACE(i);
      EXPECT_EQ(WorkingAt(i).strStatus, status);
      EXPECT_TRUE(WorkingAt(i).vntEndDate.IsNull());
      EXPECT_EQ(WorkingAt(i).strSwitchOperation, "P");
    }
  });
}

// --- Unsuspend ---------------------------------------------------------

TEST(LifecycleRules, UnsuspendEndsTheSuspensionAndReopensACopy) {
  OnComponent([] {
    // Switched off so that the dates at the end of the test decide one by one whether they are
    // kept; switched on they would be cleared whatever their value.
    State().startup.unsuspend_charge = false;
    // Starts from an unset count on an inactive customer, so that both the first count and the
    // return to status "A" can be seen.
    WorkingCustomer().ActiveServiceCount = Null;
    WorkingCustomer().Status = "I";
    SetWorking({With(Svc(30, "S"), [](WorkingService& r) {
      r.blnFreeCloseFlag = true;
      r.vntCancelDate = Day(2026, 12, 20);
      r.vntPostpaidChargedThroughDate = Day(2027, 1, 20);
    })});
    Date date = D(2027, 1, 20);
    ASSERT_TRUE(UnsuspendServiceRecord(date, 1));
    const WorkingService& ended = WorkingAt(1);
    EXPECT_EQ(ended.strStatus, "U");
    // The suspension ends the day before the date, just as a suspended record ends the day before
    // its suspension.
    EXPECT_EQ(ended.vntEndDate, Day(2027, 1, 19));
    // The cancel date that was already there stays; it is not replaced by today.
    EXPECT_EQ(ended.vntCancelDate, Day(2026, 12, 20));
    EXPECT_FALSE(ended.blnFreeOpenFlag);
    EXPECT_FALSE(ended.blnFreeCloseFlag);
    EXPECT_EQ(ended.vntNextChargeDate, Day(2027, 1, 14));  // not touched
    ExpectSwitchReset(ended);
    EXPECT_EQ(WorkingCustomer().ActiveServiceCount, Variant(int32_t{1}));
    EXPECT_EQ(WorkingCustomer().Status, "A");
    ASSERT_EQ(WorkingCount(), 2);
    const WorkingService& open = WorkingAt(2);
    EXPECT_EQ(open.strStatus, "O");
    EXPECT_TRUE(open.vntServiceKey.IsNull());
    EXPECT_EQ(open.source_index, 1);
    EXPECT_EQ(open.vntStartDate, Day(2027, 1, 20));
    EXPECT_TRUE(open.vntEndDate.IsNull());
    EXPECT_TRUE(open.vntCancelDate.IsNull());
    // Monthly from 20 January, charged on the customer's period end day.
    EXPECT_EQ(open.vntNextChargeDate, Day(2027, 2, 14));
    EXPECT_EQ(open.vntNextChargeDay, Variant(int16_t{14}));
    // The first charge run of the reopened record falls on its start date and not on its next
    // charge date.
    EXPECT_EQ(open.vntNextChargeRunDate, Day(2027, 1, 20));
    EXPECT_TRUE(open.vntLastChargeDate.IsNull());
    EXPECT_TRUE(open.vntLastChargeRunDate.IsNull());
    ExpectSwitchReset(open, "D");
    EXPECT_TRUE(open.info(1).vntServiceInfoResponseKey.IsNull());
    // Charged through a day before the date: cleared; through the date or
    // later: kept.
    EXPECT_TRUE(open.vntPrepaidChargedThroughDate.IsNull());
    // The prepaid date of 2027-01-14 lies before 2027-01-20 and was cleared; the postpaid date
    // equals it, which is the boundary, and is kept.
    EXPECT_EQ(open.vntPostpaidChargedThroughDate, Day(2027, 1, 20));
    EXPECT_EQ(open.vntUsageChargedThroughDate, Day(2027, 3, 1));
  });
}

TEST(LifecycleRules, UnsuspendCountsTheCustomerActive) {
  // An unset or negative count is taken as 0 before one is added, so -3 gives 1 and not -2; a
  // count of 4 gives 5.
  const std::pair<Variant, int32_t> cases[] = {
      {Null, 1}, {int32_t{-3}, 1}, {int32_t{0}, 1}, {int32_t{4}, 5}};
  OnComponent([&] {
    for (const auto& [before, after] : cases) {
      SCOPED_TRACE(Show(before));
      Fresh();
      WorkingCustomer().ActiveServiceCount = before;
      SetWorking({Svc(30, "S")});
      ASSERT_TRUE(UnsuspendServiceTree(1, D(2027, 1, 20)));
      EXPECT_EQ(WorkingCustomer().ActiveServiceCount, Variant(after));
      EXPECT_TRUE(WorkingAt(2).vntUsageChargedThroughDate.IsNull());  // UnSuspendCharge on
    }
  });
}

// 40 (S) with suspended children 41 (starts after the date, child 43 S)
// and 42 (S), and an open child 44 whose suspended child 45 is not visited.
TEST(LifecycleRules, UnsuspendWalksSuspendedChildrenOnly) {
  OnComponent([] {
    WorkingCustomer().ActiveServiceCount = int32_t{0};
    // Positions: 40 is at 1, 41 at 2, 42 at 3, 43 at 4, 44 at 5 and 45 at 6.
    SetWorking({
        Svc(40, "S"),
        With(Svc(41, "S", 40), [](WorkingService& r) { r.vntStartDate = Day(2027, 2, 10); }),
        Svc(42, "S", 40),
        Svc(43, "S", 41),
        Svc(44, "O", 40),
        Svc(45, "S", 44),
    });
    ASSERT_TRUE(UnsuspendServiceTree(1, D(2027, 2, 1)));
    ASSERT_EQ(WorkingCount(), 10);
    // The walk goes down before it goes across: 40, 41, 43, 42. Record 41 starts on 2027-02-10,
    // after the asked 2027-02-01, and moves the shared date, so 43 and then its uncle 42 reopen on
    // the 10th as well, although 42 has no late start of its own.
    const std::pair<int32_t, Date> copies[] = {
        {1, D(2027, 2, 1)}, {2, D(2027, 2, 10)}, {4, D(2027, 2, 10)}, {3, D(2027, 2, 10)}};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(WorkingAt(7 + k).source_index, copies[k].first);
      EXPECT_EQ(WorkingAt(7 + k).vntStartDate, Variant(copies[k].second));
      EXPECT_EQ(WorkingAt(copies[k].first).strStatus, "U");
    }
    EXPECT_EQ(WorkingAt(5).strStatus, "O");
    EXPECT_EQ(WorkingAt(6).strStatus, "S");
    // Four records were reopened, and each added one to the count of 0.
    EXPECT_EQ(WorkingCustomer().ActiveServiceCount, Variant(int32_t{4}));
  });
}

// --- Close -------------------------------------------------------------

TEST(LifecycleRules, CloseSetsTheEndAndChargesUpToIt) {
  // An active record keeps a next charge that lies before its end and otherwise takes the end,
  // with the run date three days later: an end of 2027-01-05 gives a run on the 8th. A suspended
  // record takes the end even if it is later. An open record takes the end of the 5th, but its run
  // date becomes its start date.
  struct Case {
    const char* status;
    Variant next;
    Date end;
    Variant expected_next, expected_run;
  } cases[] = {
      {"A", Day(2027, 1, 14), D(2027, 1, 5), Day(2027, 1, 5), Day(2027, 1, 8)},
      {"A", Day(2027, 1, 14), D(2027, 1, 20), Day(2027, 1, 14), Day(2027, 1, 14)},
      {"A", Null, D(2027, 1, 20), Day(2027, 1, 20), Day(2027, 1, 23)},
      {"S", Day(2027, 1, 14), D(2027, 1, 20), Day(2027, 1, 20), Day(2027, 1, 23)},
      {"O", Day(2027, 1, 14), D(2027, 1, 5), Day(2027, 1, 5), Day(2025, 1, 1)},
  };
  OnComponent([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.status) + " closed " + c.end.ToText());
      Fresh("MONTHLY-PRE");
      SetWorking(
          {With(Svc(1, c.status), [&](WorkingService& r) { r.vntNextChargeDate = c.next; })});
      ASSERT_TRUE(CloseServiceTree(1, c.end));
      const WorkingService& r = WorkingAt(1);
      // Closing sets dates and leaves the status alone; unlike suspending, it also adds no record.
      EXPECT_EQ(r.strStatus, c.status);
      EXPECT_EQ(r.vntEndDate, Variant(c.end));
      EXPECT_EQ(r.vntCancelDate, Variant(Date::Today()));
      EXPECT_EQ(r.vntNextChargeDate, c.expected_next);
      EXPECT_EQ(r.vntNextChargeRunDate, c.expected_run);
      ExpectSwitchReset(r);
      EXPECT_EQ(WorkingCount(), 1);
    }
  });
}

// 50 (A, reason MOVED) with children 51 (R, child 55 R), 52 (O), 53 (S,
// next charge before the end), 54 (C, child 56 A) and 57 (U).
TEST(LifecycleRules, CloseHandsTheEndAndReasonDownTheTree) {
  OnComponent([] {
    // Positions: 50 is at 1, 51 at 2, 52 at 3, 53 at 4, 54 at 5, 55 at 6, 56 at 7 and 57 at 8.
    SetWorking({
        With(Svc(50, "A"), [](WorkingService& r) { r.strCancelReasonCode = "MOVED"; }),
        Svc(51, "R", 50),
        Svc(52, "O", 50),
        With(Svc(53, "S", 50), [](WorkingService& r) {
          r.vntNextChargeDate = Day(2027, 1, 5);
          r.vntCancelDate = Day(2026, 11, 1);
        }),
        Svc(54, "C", 50),
        Svc(55, "R", 51),
        Svc(56, "A", 54),
        Svc(57, "U", 50),
    });
    const Date end = D(2027, 1, 10);
    ASSERT_TRUE(CloseServiceTree(1, end));
    // These are the ordered records 51 and 55, one below the other: an order is cancelled with
    // status "I", and the walk goes on to the orders beneath it.
    for (int i : {2, 6}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(WorkingAt(i).strStatus, "I");
      EXPECT_EQ(WorkingAt(i).strCancelReasonCode, "MOVED");
      EXPECT_EQ(WorkingAt(i).vntEndDate, Variant(end));
      EXPECT_TRUE(WorkingAt(i).vntNextChargeDate.IsNull());
      ExpectSwitchReset(WorkingAt(i));
    }
    const WorkingService& open = WorkingAt(3);
    EXPECT_EQ(open.strStatus, "O");
    EXPECT_EQ(open.strCancelReasonCode, "MOVED");
    // Pulled back from 2027-01-14 to the end on the 10th. For a child the run date is left as it
    // was, in contrast to the record the close was asked for.
    EXPECT_EQ(open.vntNextChargeDate, Variant(end));
    EXPECT_EQ(open.vntNextChargeRunDate, Day(2027, 1, 14));  // not recomputed
    EXPECT_EQ(open.vntCancelDate, Variant(Date::Today()));
    const WorkingService& suspended = WorkingAt(4);
    EXPECT_EQ(suspended.vntNextChargeDate, Variant(end));  // "S" always takes the end
    // A cancel date already set stays; record 52 above had none and was given today.
    EXPECT_EQ(suspended.vntCancelDate, Day(2026, 11, 1));
    EXPECT_EQ(suspended.vntEndDate, Variant(end));
    // The closed child 54, its active child 56 and the ended suspension 57 keep their values: the
    // walk neither changes a closed child nor looks below it.
    for (int i : {5, 7, 8}) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(WorkingAt(i).vntEndDate.IsNull());
      EXPECT_EQ(WorkingAt(i).strCancelReasonCode, "OLD");
    }
  });
}

// --- Delete (the working-list part) ------------------------------------

TEST(LifecycleRules, RemovingARecordRenumbersCopiesAndCountsActiveServices) {
  // Removing an active or closed record takes one from the count, while an ordered one was not
  // counted and takes nothing. An unset count ends at 0, not at -1, and a count that ends at 0
  // turns the customer's status to "I".
  struct Case {
    const char* status;
    Variant before;
    Variant after;
    const char* customer_status;
  } cases[] = {
      {"A", int32_t{1}, int32_t{0}, "I"}, {"C", Null, int32_t{0}, "I"},
      {"A", int32_t{3}, int32_t{2}, "A"}, {"R", int32_t{1}, int32_t{1}, "A"},
  };
  OnComponent([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.status) + " " + Show(c.before));
      Fresh();
      WorkingCustomer().ActiveServiceCount = c.before;
      // Record 2 goes, and the three records behind it were copied from positions 1, 2 and 3. That
      // covers a source before the gap, the removed source itself and a source after the gap.
      SetWorking({Svc(1, "C"), Svc(2, c.status), With(Svc(3, "C"), [](WorkingService& r) {
                    r.source_index = 1;
                  }),
                  With(Svc(0, "S"), [](WorkingService& r) {
                    r.vntServiceKey = Null;
                    r.source_index = 2;
                  }),
                  With(Svc(0, "S"), [](WorkingService& r) {
                    r.vntServiceKey = Null;
                    r.source_index = 3;
                  })});
      RemoveWorkingService(2);
      ASSERT_EQ(WorkingCount(), 4);
      EXPECT_EQ(WorkingAt(2).vntServiceKey, Variant(int32_t{3}));
      // Source 1 lies before the gap and stays 1; the copy of the removed record gets 0, meaning
      // no source; source 3 has moved up and becomes 2.
      EXPECT_EQ(WorkingAt(2).source_index, 1);
      EXPECT_EQ(WorkingAt(3).source_index, 0);
      EXPECT_EQ(WorkingAt(4).source_index, 2);
      // The index must follow the move: key 3 is now found at position 2, and the removed key 2
      // gives 0.
      EXPECT_EQ(FindServiceIndex(int32_t{3}), 2);
      EXPECT_EQ(FindServiceIndex(int32_t{2}), 0);
      EXPECT_EQ(WorkingCustomer().ActiveServiceCount, c.after);
      EXPECT_EQ(WorkingCustomer().Status, c.customer_status);
    }
  });
}

// --- Through Main, against stored services ----------------------------

void Sql(const std::string& sql) {
  // The ASSERT leaves just this function, so after a statement that failed the test goes on,
  // marked as failed.
  ASSERT_EQ(test::ExecuteSql(LifecycleDb().db, sql), "") << sql;
}

// A parent of 0 is stored as NULL. The defaults describe an unattached monthly EMAIL service that
// has been running since 2025.
struct Stored {
  int32_t key;
  const char* status;
  int32_t parent = 0;
  const char* type = "EMAIL";
  const char* start = "2025-01-01";
};

// Customer C1001 with no other services, the given active count, and the
// stored services (monthly, next charge 14 January 2027).
void StoreServices(const std::vector<Stored>& services, const std::string& active = "2") {
  // The tables with rows that belong to a service are emptied before tblService, so no row is left
  // pointing to a service already deleted.
  for (const char* t : {"tblEvent", "tblServiceInfoResponse", "tblServicePromotion",
                        "tblServiceQuantity", "tblService"})
    Sql(std::string("DELETE FROM ") + t);
  // Also lifts a lock and restores the status, which an earlier test may have left behind. active
  // is pasted in as SQL text.
  Sql("UPDATE tblCustomer SET ActiveServiceCount = " + active +
      ", Status = 'A', LockUserID = NULL, LockDateTime = NULL WHERE CustomerKey = 1");
  for (const Stored& s : services) {
    const std::string key = std::to_string(s.key);
    // CreateUserID is left out and stays NULL. ServiceRows uses this to tell the rows stored here
    // from those the component inserts.
    Sql("INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
        "ServiceType, ServicePeriod, ParentServiceKey, AccountFlag, Status, CancelReasonCode, "
        "StartDate, NextChargeDate, NextChargeDay, FreeOpenFlag, FreeCloseFlag, "
        "SwitchOperation, SwitchChargeFlag, Login, Name) VALUES (" + key + ", 1, 'C1001-" + key +
        "', " + key + ", '" + s.type + "', '1M', " +
        (s.parent ? std::to_string(s.parent) : std::string("NULL")) + ", 0, '" + s.status +
        "', 'OLD', '" + s.start + "', '2027-01-14', 14, 0, 0, 'N', 0, 'u" + key + "', 'User " +
        key + "')");
  }
}

// The rows of a query as text, columns by name (names ending in "Date" are
// read as dates).
std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                           const std::vector<std::string>& columns) {
  std::vector<std::vector<std::string>> rows;
  db::QueryRecord q;
  EXPECT_EQ(db::BuildQuery(0, q, sql), 0) << sql;
  const int16_t rs = db::Query(lyxrtStatic, q);
  EXPECT_GT(rs, 0) << sql;
  // The test on rs keeps a failed query from being read: the failure is recorded above and the
  // result has no rows.
  for (; rs > 0 && !db::IsEOF(rs); db::MoveNext(rs)) {
    std::vector<std::string>& row = rows.emplace_back();
    for (const std::string& c : columns) {
      Variant v;
      // Dates are read as dates, so their text has one form on the three databases and can be
      // compared with Date::ToText.
      EXPECT_EQ(db::GetField(rs, c, c.ends_with("Date") ? lyxdtDate : lyxdtString, v), 0) << c;
      row.push_back(Show(v));
    }
  }
  db::CloseResultset(rs);
  return rows;
}

using Table = std::vector<std::vector<std::string>>;

// Stored rows first, then the rows the component inserted, in key order.
Table ServiceRows() {
  // Sorting by key alone would rest on the keys the database hands out for new rows. With the
  // stored rows first, a test can find the copies by position.
  return Rows("SELECT * FROM tblService ORDER BY CASE WHEN CreateUserID IS NULL THEN 0 ELSE 1 "
              "END, ServiceKey",
              {"ServiceKey", "OriginalServiceKey", "ParentServiceKey", "Status", "StartDate",
               "EndDate", "SwitchOperation"});
}

Table CustomerRow() {
  // The lock holder is read as well, so an empty LockUserID proves that the operation gave the
  // customer back.
  return Rows("SELECT * FROM tblCustomer WHERE CustomerKey = 1",
              {"ActiveServiceCount", "Status", "LockUserID"});
}

// The record a client would hold and pass in, separate from the working customer that the rule
// tests change. The active count is left unset.
Z1_CUSTOMER_TYPE C1001() {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = int32_t{1};
  c.CustomerID = "C1001";
  c.Status = "A";
  c.ProcessingScheduleID = "MONTHLY";
  c.PeriodEndDay = int16_t{14};
  return c;
}

// Runs body with the component started and the customer's services loaded.
using LoadedBody = std::function<void(Main&, Array<Z1_SERVICE_TYPE>&, Z1_CUSTOMER_TYPE&)>;

// LoadAllServices hands back headers, not fully read records, as the package test asserts; the
// operations must therefore read what they need themselves. When start-up or loading fails, body
// is not run.
void WithLoaded(const LoadedBody& body) {
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, LifecycleDb())) << component.Message();
    Array<Z1_SERVICE_TYPE> services;
    Z1_CUSTOMER_TYPE customer = C1001();
    ASSERT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
    body(component, services, customer);
  });
}

// Serves as a check as well as a search, since an unknown key fails the test. Position 1 is
// returned then so that the caller has an index to go on with.
long IndexOf(const Array<Z1_SERVICE_TYPE>& services, int32_t key) {
  for (long i = 1; i <= services.UBound(); ++i)
    if (services(i).vntServiceKey == Variant(key)) return i;
  ADD_FAILURE() << "no service " << key;
  return 1;
}

// 9001 (A) with children 9002 (O, child 9004 A) and 9003 (R); 9005 is
// unrelated. Suspending 9001 and then unsuspending its copy leaves a chain
// of three records per service, each copy linked to its parent's copy.
TEST(LifecycleOperations, SuspendThenUnsuspendBuildsAChainOfRecords) {
  StoreServices({{9001, "A"}, {9002, "O", 9001}, {9003, "R", 9001}, {9004, "A", 9002},
                 {9005, "A"}},
                "0");
  WithLoaded([](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
    ASSERT_TRUE(component.SuspendService(services, IndexOf(services, 9001), D(2027, 1, 10),
                                         customer))
        << component.Message();
    // Copies inserted in walk order: 9001's, 9002's, 9004's.
    Table rows = ServiceRows();
    // Five stored rows and three copies. The ordered 9003 was cancelled and the unrelated 9005
    // passed over, so neither has a copy.
    ASSERT_EQ(rows.size(), 8u);
    // The database chose these keys, so they are read from the rows and then used to build the
    // expected table.
    const std::string s1 = rows[5][0], s2 = rows[6][0], s4 = rows[7][0];
    // The closed rows keep their old parents, while s2 names s1 and s4 names s2, so the copies
    // form a tree of their own. The ordered 9003 ends on 2027-01-10 itself, not the day before,
    // and its stored start of 2025-01-01 has become today.
    const Table suspended = {
        {"9001", "9001", "", "C", "2025-01-01", "2027-01-09", "N"},
        {"9002", "9002", "9001", "C", "2025-01-01", "2027-01-09", "N"},
        {"9003", "9003", "9001", "I", Date::Today().ToText(), "2027-01-10", "N"},
        {"9004", "9004", "9002", "C", "2025-01-01", "2027-01-09", "N"},
        {"9005", "9005", "", "A", "2025-01-01", "Null", "N"},
        {s1, "9001", "", "S", "2027-01-10", "Null", "N"},
        {s2, "9002", s1, "S", "2027-01-10", "Null", "N"},
        {s4, "9004", s2, "S", "2027-01-10", "Null", "N"},
    };
    EXPECT_EQ(rows, suspended);
    ASSERT_EQ(services.UBound(), 8);
    // The array handed back must carry the new link too, not just the stored row.
    EXPECT_EQ(services(IndexOf(services, std::stoi(s2))).vntParentServiceKey,
              Variant(int32_t{std::stoi(s1)}));

    // The suspended copy is the record to name here, not 9001, whose row is closed by now.
    ASSERT_TRUE(component.UnsuspendService(services, IndexOf(services, std::stoi(s1)),
                                           D(2027, 2, 1), customer))
        << component.Message();
    rows = ServiceRows();
    ASSERT_EQ(rows.size(), 11u);
    const std::string o1 = rows[8][0], o2 = rows[9][0], o4 = rows[10][0];
    const Table reopened = {
        {s1, "9001", "", "U", "2027-01-10", "2027-01-31", "N"},
        {s2, "9002", s1, "U", "2027-01-10", "2027-01-31", "N"},
        {s4, "9004", s2, "U", "2027-01-10", "2027-01-31", "N"},
        {o1, "9001", "", "O", "2027-02-01", "Null", "D"},
        {o2, "9002", o1, "O", "2027-02-01", "Null", "D"},
        {o4, "9004", o2, "O", "2027-02-01", "Null", "D"},
    };
    // The first five rows were settled by the suspension; from index 5 on come the three ended
    // suspensions and the three reopened records.
    EXPECT_EQ(Table(rows.begin() + 5, rows.end()), reopened);
    // One work order per service suspended, then per service reopened.
    const Table orders = {{"SVCSUSP", "9001"}, {"SVCSUSP", "9002"}, {"SVCSUSP", "9004"},
                          {"SVCUNSUSP", s1},   {"SVCUNSUSP", s2},   {"SVCUNSUSP", s4}};
    // A work order names the record that was ended: the closed one for a suspension, the suspended
    // one for a reopening. Orders of other classes are filtered out, so the comparison covers
    // these two.
    EXPECT_EQ(Rows("SELECT * FROM tblEvent WHERE EventClass IN ('SVCSUSP', 'SVCUNSUSP') "
                   "ORDER BY EventKey",
                   {"EventClass", "ServiceKey"}),
              orders);
    // Three services reopened on a customer counted with none active.
    EXPECT_EQ(CustomerRow(), (Table{{"3", "A", ""}}));
    EXPECT_EQ(customer.ActiveServiceCount, Variant(int32_t{3}));
    EXPECT_EQ(customer.Status, "A");
    EXPECT_EQ(services.UBound(), 11);
  });
}

// A package parent read as a header, closed with the reason its caller
// set: the ordered child is cancelled, the active one ends with it.
TEST(LifecycleOperations, ClosingAPackageParentCancelsItsOrderedChild) {
  StoreServices({{9101, "A", 0, "BIZPACK"}, {9102, "R", 9101, "DSL"}, {9103, "A", 9101},
                 {9104, "C", 9101}});
  WithLoaded([](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
    const long parent = IndexOf(services, 9101);
    // Makes sure that a header is closed here, so the reason set below has to outlive the full
    // read of the record.
    ASSERT_FALSE(services(parent).blnLoaded);
    services(parent).strCancelReasonCode = "MOVED";
    ASSERT_TRUE(component.CloseService(services, parent, D(2027, 1, 5), customer))
        << component.Message();
    const Table rows = Rows("SELECT * FROM tblService ORDER BY ServiceKey",
                            {"ServiceKey", "Status", "CancelReasonCode", "EndDate",
                             "NextChargeDate", "NextChargeRunDate"});
    // The run date of the parent equals its next charge date, as this schedule adds no days. The
    // active child 9103 has its next charge pulled back to 2027-01-05, but its run date is not
    // worked out and stays empty. The closed 9104 keeps even its next charge.
    const Table expected = {
        {"9101", "A", "MOVED", "2027-01-05", "2027-01-05", "2027-01-05"},
        {"9102", "I", "MOVED", "2027-01-05", "Null", "Null"},
        {"9103", "A", "MOVED", "2027-01-05", "2027-01-05", "Null"},
        {"9104", "C", "OLD", "Null", "2027-01-14", "Null"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(services.UBound(), 4);
    EXPECT_EQ(services(IndexOf(services, 9102)).strStatus, "I");
  });
}

TEST(LifecycleOperations, DeleteRemovesTheTreeAndCountsTheCustomer) {
  // The tree of 9201 holds two active services, one closed and one ordered. The ordered one does
  // not count, so the 5 falls by three to 2. Deleting 9205 brings 1 to 0 and makes the customer
  // inactive, and deleting the ordered 9202 leaves the 1 as it is.
  struct Case {
    const char* name;
    int32_t key;
    const char* active;
    std::vector<std::string> left;
    Table customer;
  } cases[] = {
      // 9201 with 9202 (R) and 9203 (C, child 9204): three counted services.
      {"a tree", 9201, "5", {"9205"}, {{"2", "A", ""}}},
      {"the last counted service", 9205, "1", {"9201", "9202", "9203", "9204"},
       {{"0", "I", ""}}},
      {"an ordered service", 9202, "1", {"9201", "9203", "9204", "9205"}, {{"1", "A", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreServices({{9201, "A"}, {9202, "R", 9201}, {9203, "C", 9201}, {9204, "A", 9203},
                   {9205, "A"}},
                  c.active);
    // An answer that belongs to 9202, to show that the rows hanging on a service go when it does.
    Sql("INSERT INTO tblServiceInfoResponse (ServiceKey, ServiceInfoCode, Response) "
        "VALUES (9202, 'EXTRAMAILBOX', '2')");
    WithLoaded([&](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
      ASSERT_TRUE(component.DeleteService(services, IndexOf(services, c.key), customer))
          << component.Message();
      std::vector<std::string> keys;
      for (const auto& row : ServiceRows()) keys.push_back(row[0]);
      EXPECT_EQ(keys, c.left);
      ASSERT_EQ(services.UBound(), static_cast<long>(c.left.size()));
      // Called for its failure on a missing key; together with the size checked above, the array
      // then holds exactly the services that are left.
      for (const std::string& k : c.left) IndexOf(services, std::stoi(k));
      // Service 9202, the owner of the answer, outlives just the case that deletes 9205; the other
      // two cases delete it directly or as part of the tree.
      const bool answer_left = c.key == 9205;
      EXPECT_EQ(Rows("SELECT * FROM tblServiceInfoResponse", {"Response"}).size(),
                answer_left ? 1u : 0u);
      EXPECT_EQ(CustomerRow(), c.customer);
      EXPECT_EQ(Show(customer.ActiveServiceCount), c.customer[0][0]);
      EXPECT_EQ(customer.Status, c.customer[0][1]);
    });
  }
}

TEST(LifecycleOperations, DeletingAnUnsavedRecordWritesNothing) {
  StoreServices({{9301, "A"}, {9302, "O", 9301}});
  WithLoaded([](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
    Z1_SERVICE_TYPE fresh;
    ASSERT_TRUE(component.NewService(fresh, customer));
    fresh.strServiceType = "EMAIL";
    fresh.strServicePeriod = "1M";
    // Two services are stored, so the new record becomes the third. It has no row in the database,
    // and the delete has merely to drop it from the array.
    services.ReDimPreserve(3);
    services(3) = fresh;
    const Table before = ServiceRows();
    ASSERT_TRUE(component.DeleteService(services, 3, customer)) << component.Message();
    EXPECT_EQ(ServiceRows(), before);
    EXPECT_EQ(services.UBound(), 2);
  });
}

// A call that fails, or names no service of the array, leaves the database,
// the array and the customer as they were.
TEST(LifecycleOperations, AFailedCallChangesNothing) {
  const Date day = D(2027, 1, 10);
  using Call = std::function<bool(Main&, Array<Z1_SERVICE_TYPE>&, int32_t, Z1_CUSTOMER_TYPE&)>;
  // Wraps the four operations in one signature, so that the same steps run against each. The
  // delete takes no date and the others share one.
  struct Case {
    const char* name;
    Call call;
  } calls[] = {
      {"delete", [](Main& m, auto& s, int32_t i, auto& c) { return m.DeleteService(s, i, c); }},
      {"close",
       [&](Main& m, auto& s, int32_t i, auto& c) { return m.CloseService(s, i, day, c); }},
      {"suspend",
       [&](Main& m, auto& s, int32_t i, auto& c) { return m.SuspendService(s, i, day, c); }},
      {"unsuspend",
       [&](Main& m, auto& s, int32_t i, auto& c) { return m.UnsuspendService(s, i, day, c); }},
  };
  for (const Case& c : calls) {
    SCOPED_TRACE(c.name);
    StoreServices({{9401, "A"}, {9402, "S", 9401}});
    WithLoaded([&](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
      const Table rows = ServiceRows(), customer_row = CustomerRow();
      const std::string status = customer.Status;
      const Variant active = customer.ActiveServiceCount;
      // Compares with the state read right after loading and is called after each kind of failure,
      // so a change is reported next to the step that made it.
      auto unchanged = [&] {
        EXPECT_EQ(ServiceRows(), rows);
        EXPECT_EQ(CustomerRow(), customer_row);
        EXPECT_EQ(services.UBound(), 2);
        EXPECT_EQ(services(1).vntServiceKey, Variant(int32_t{9401}));
        EXPECT_EQ(services(1).strStatus, "A");
        EXPECT_EQ(customer.Status, status);
        EXPECT_EQ(customer.ActiveServiceCount, active);
      };
      // The array runs from 1 to 2, so 0 and 3 lie just outside it. A bad position is answered by
      // an exception and not by False with a message.
      for (int32_t outside : {0, 3, -1}) {
        Array<Z1_SERVICE_TYPE> copy = services;
        EXPECT_THROW(c.call(component, copy, outside, customer), std::out_of_range);
      }
      unchanged();
      // Another user holds the customer.
      Sql("UPDATE tblCustomer SET LockUserID = 'clerk9' WHERE CustomerKey = 1");
      EXPECT_FALSE(c.call(component, services, 1, customer));
      EXPECT_NE(component.Message().find("Customer is already locked by another user."),
                std::string::npos)
          << component.Message();
      // The lock is lifted before the comparison, which covers LockUserID, and before the next
      // step, which must fail for a different reason.
      Sql("UPDATE tblCustomer SET LockUserID = NULL WHERE CustomerKey = 1");
      unchanged();
      // A header whose row is gone cannot be read in full.
      if (std::string(c.name) != "delete") {
        Array<Z1_SERVICE_TYPE> gone = services;
        gone(2).vntServiceKey = int32_t{9999};
        // Marks the record as a header, so that the operation has to look for the row of key 9999
        // and fails there.
        gone(2).blnLoaded = false;
        EXPECT_FALSE(c.call(component, gone, 2, customer));
        // The 28 characters are the length of the expected opening; what follows it is not
        // compared.
        EXPECT_EQ(component.Message().substr(0, 28), "Unable to get service record");
        EXPECT_EQ(gone(2).vntServiceKey, Variant(int32_t{9999}));
        unchanged();
      }
    });
  }
}

// The members of a package are read together before a walk; a member whose
// row is gone fails that read, and the walk then fails on the member as its
// own read would, with the one message and nothing written.
TEST(LifecycleOperations, AMemberWhoseRowIsGoneFailsTheWalkOnce) {
  const Date day = D(2027, 1, 10);
  using Call = std::function<bool(Main&, Array<Z1_SERVICE_TYPE>&, Z1_CUSTOMER_TYPE&)>;
  struct Case {
    const char* name;
    const char* child_status;
    Call call;
  } calls[] = {
      {"close", "A", [&](Main& m, auto& s, auto& c) { return m.CloseService(s, 1, day, c); }},
      {"suspend", "A", [&](Main& m, auto& s, auto& c) { return m.SuspendService(s, 1, day, c); }},
      {"unsuspend", "S",
       [&](Main& m, auto& s, auto& c) { return m.UnsuspendService(s, 1, day, c); }},
  };
  for (const Case& c : calls) {
    SCOPED_TRACE(c.name);
    // Two children in the status that the operation walks to, so that one can be read while the
    // other is missing.
    StoreServices({{9501, "A"}, {9502, c.child_status, 9501}, {9503, c.child_status, 9501}});
    WithLoaded([&](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
      const Table rows = ServiceRows();
      Array<Z1_SERVICE_TYPE> gone = services;
      const long child = IndexOf(gone, 9503);
      // The key is changed in the client's copy alone; the stored row of 9503 stays and is part of
      // the comparison afterwards.
      gone(child).vntServiceKey = int32_t{9999};
      gone(child).blnLoaded = false;
      EXPECT_FALSE(c.call(component, gone, customer));
      const std::string message = component.Message();
      const std::string failure = "Unable to get service record";
      EXPECT_EQ(message.find(failure), 0u) << message;
      // Searches on from behind the first occurrence: the joint read and the read of the single
      // member must not both leave their message.
      EXPECT_EQ(message.find(failure, failure.size()), std::string::npos) << message;
      EXPECT_EQ(ServiceRows(), rows);
      EXPECT_EQ(gone(child).vntServiceKey, Variant(int32_t{9999}));
      // The parent could be read, but after the failure the caller still holds its header: nothing
      // read on the way is handed back.
      EXPECT_FALSE(gone(IndexOf(gone, 9501)).blnLoaded);
    });
  }
}

// A service holding the single-use offer code it claimed is suspended and
// then unsuspended: each copy carries the claim of the service (it claims
// nothing, so the claim held by the first record cannot fail it), and the
// reopened copy saves again with the code.
TEST(LifecycleOperations, CopiesCarryTheOfferCodeClaimOfTheirService) {
  StoreServices({{9601, "A"}});
  // The claim has two ends, the code on the service and the service key on the code. Both are set
  // so that the service looks like one that claimed the code earlier.
  Sql("UPDATE tblService SET OfferCode = 'FM-7Q2K9', PromotionID = 'FREEMONTH' "
      "WHERE ServiceKey = 9601");
  Sql("UPDATE tblOfferCode SET Status = 3, ServiceKey = 9601 WHERE OfferCode = 'FM-7Q2K9'");
  WithLoaded([](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
    ASSERT_TRUE(component.SuspendService(services, 1, D(2027, 1, 10), customer))
        << component.Message();
    ASSERT_EQ(services.UBound(), 2);
    // The position of the copy is looked up by its status, so the test does not depend on the
    // order of the array handed back.
    const long suspended = services(1).strStatus == "S" ? 1 : 2;
    ASSERT_TRUE(component.UnsuspendService(services, suspended, D(2027, 2, 1), customer))
        << component.Message();
    ASSERT_EQ(services.UBound(), 3);
    long reopened = 0;
    for (long i = 1; i <= 3; ++i)
      if (services(i).strStatus == "O") reopened = i;
    ASSERT_GT(reopened, 0);
    // UpdateServices is given the array as loaded and the array as edited; the two copies differ
    // in one name, so the save concerns the reopened record.
    Array<Z1_SERVICE_TYPE> old = services, edited = services;
    edited(reopened).strName = "Renamed";
    ASSERT_TRUE(component.UpdateServices(old, edited, customer)) << component.Message();
    // The code still belongs to 9601, the first record, after two copies and a save; the claim was
    // not moved to a copy.
    EXPECT_EQ(Rows("SELECT * FROM tblOfferCode WHERE OfferCode = 'FM-7Q2K9'",
                   {"Status", "ServiceKey"}),
              (Table{{"3", "9601"}}));
    // The three records have different statuses, so sorting by status gives one fixed order
    // without knowing the generated keys.
    EXPECT_EQ(Rows("SELECT * FROM tblService ORDER BY Status", {"Status", "OfferCode"}),
              (Table{{"C", "FM-7Q2K9"}, {"O", "FM-7Q2K9"}, {"U", "FM-7Q2K9"}}));
  });
}

// Another user renames a service after a client read it in full; the
// client's delete, close, suspend or unsuspend from that old array is
// refused and writes nothing, so the rename stays. A cancel reason the
// client sets for its close is the close's input, not another user's.
TEST(LifecycleOperations, AnOldArrayNeverUndoesAnotherUsersChange) {
  const Date day = D(2027, 1, 10);
  using Call = std::function<bool(Main&, Array<Z1_SERVICE_TYPE>&, Z1_CUSTOMER_TYPE&)>;
  const struct Case {
    const char* name;
    const char* status;
    Call call;
  } calls[] = {
      {"delete", "A", [](Main& m, auto& s, auto& c) { return m.DeleteService(s, 1, c); }},
      {"close", "A", [&](Main& m, auto& s, auto& c) { return m.CloseService(s, 1, day, c); }},
      {"suspend", "A", [&](Main& m, auto& s, auto& c) { return m.SuspendService(s, 1, day, c); }},
      {"unsuspend", "S",
       [&](Main& m, auto& s, auto& c) { return m.UnsuspendService(s, 1, day, c); }},
  };
  const std::vector<std::string> columns = {"ServiceKey", "Status", "EndDate", "Name"};
  for (const Case& k : calls) {
    SCOPED_TRACE(k.name);
    StoreServices({{9701, k.status}});
    WithLoaded([&](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
      // Reads the service in full into the array. What the client then holds is the old state that
      // the operation must compare with the row.
      ASSERT_TRUE(component.LoadService(services(1), Variant(int32_t{9701}), customer))
          << component.Message();
      // Written straight to the database, past the component, as another user's save would appear
      // to this client.
      Sql("UPDATE tblService SET Name = 'Renamed by Ana' WHERE ServiceKey = 9701");
      // Read after the rename, so the comparison below proves that the rename stands as well as
      // that nothing else was written.
      const Table rows = Rows("SELECT * FROM tblService", columns);
      EXPECT_FALSE(k.call(component, services, customer));
      EXPECT_EQ(component.Message(),
                "Service C1001-9701 has been changed by another user since it was loaded.");
      EXPECT_EQ(Rows("SELECT * FROM tblService", columns), rows);
    });
  }
  StoreServices({{9702, "A"}});
  WithLoaded([&](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
    ASSERT_TRUE(component.LoadService(services(1), Variant(int32_t{9702}), customer))
        << component.Message();
    // The loaded record now differs from its row in the cancel reason, and this difference must
    // not be taken for a change by someone else.
    services(1).strCancelReasonCode = "MOVED";
    ASSERT_TRUE(component.CloseService(services, 1, day, customer)) << component.Message();
    EXPECT_EQ(Rows("SELECT * FROM tblService", {"CancelReasonCode", "EndDate"}),
              (Table{{"MOVED", "2027-01-10"}}));
  });
}

// What a refused call must leave alone: the rows it would write and the
// customer's lock count.
Table ChargedRows() {
  return Rows("SELECT * FROM tblService ORDER BY ServiceKey",
              {"ServiceKey", "Status", "EndDate", "CancelDate", "NextChargeDate"});
}
// LockUserID is empty both before a lock and after its release, so the two counts are read beside
// it.
Table LockRow() {
  return Rows("SELECT * FROM tblCustomer WHERE CustomerKey = 1",
              {"LockCount", "ModifyCount", "LockUserID"});
}

// The hand-back after the commit prices the ordered services: an ordered
// service closed on a date its charges cannot be walked to is refused
// before anything is written; closed on its start date it is saved.
TEST(LifecycleOperations, ClosingAnOrderedServiceOnADateItCannotBeChargedToWritesNothing) {
  // The ordered service is stored with a start of 2025-01-01 but is taken to start today, as 9003
  // is in the chain test. That is why yesterday is already before its start.
  const struct {
    const char* name;
    Date end;
  } cases[] = {
      {"the first day of the serial calendar", D(1899, 12, 30)},
      {"the day before its start", Date::Today().AddDays(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreServices({{9601, "A"}, {9602, "R"}});
    WithLoaded([&](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
      // Read before the call, together with the lock count the client holds, so that the stored
      // and the passed-in values can both be compared.
      const Table rows = ChargedRows(), lock = LockRow();
      const long ordered = IndexOf(services, 9602);
      const Variant lock_count = customer.LockCount;
      EXPECT_FALSE(component.CloseService(services, ordered, c.end, customer));
      EXPECT_EQ(component.Message(),
                "Service end date is before its charge start date.\r\n\r\nService charges "
                "cannot be calculated for the dates of the service.");
      EXPECT_EQ(ChargedRows(), rows);
      EXPECT_EQ(LockRow(), lock);
      // Either unset state will do: what matters is that the refused end date was not left in the
      // client's array.
      EXPECT_TRUE(services(ordered).vntEndDate.IsNull() || services(ordered).vntEndDate.IsEmpty());
      EXPECT_EQ(customer.LockCount, lock_count);
    });
  }
  StoreServices({{9601, "A"}, {9602, "R"}});
  WithLoaded([&](Main& component, Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer) {
    const long ordered = IndexOf(services, 9602);
    // Today is both the start and the end here, the earliest end that can still be charged.
    ASSERT_TRUE(component.CloseService(services, ordered, Date::Today(), customer))
        << component.Message();
    EXPECT_EQ(Rows("SELECT * FROM tblService WHERE ServiceKey = 9602", {"EndDate"}),
              (Table{{Date::Today().ToText()}}));
  });
}

// The built-in rating, until the test makes it fail: a rating component
// that stops answering between a load and a save.
class FailingLater : public BuiltinRating {
 public:
  // The flag is shared because the component is built later, by the registered factory: the test
  // keeps its own hold on the flag and can switch it after the load.
  explicit FailingLater(std::shared_ptr<bool> fail) : fail_(std::move(fail)) {}
  std::string RatePeriod(Variant& customer_key, std::string& currency_code, Variant& service_key,
                         std::string& service_id, std::string& service_type,
                         std::string& service_period, std::string& parent_package_id,
                         std::string& promotion_id, Variant& start_date, Variant& end_date,
                         Date& from_date, Variant& billing_day, Date& charge_start,
                         Date& charge_end, int16_t& full_period_days, std::string operation_code,
                         bool flag17, bool flag18, int16_t option19,
                         Array<std::string>& rated_records) override {
    // A text returned from here is an error message. With the flag down the call goes on to the
    // built-in rating with its arguments unchanged, so loading works as usual.
    if (*fail_) return "Rates are not available";
    return BuiltinRating::RatePeriod(customer_key, currency_code, service_key, service_id,
                                     service_type, service_period, parent_package_id,
                                     promotion_id, start_date, end_date, from_date, billing_day,
                                     charge_start, charge_end, full_period_days, operation_code,
                                     flag17, flag18, option19, rated_records);
  }

 private:
  std::shared_ptr<bool> fail_;
};

// A failure after the commit that no check could foresee: every operation
// still answers False, but says first that its changes were saved and
// hands back the array and the customer as saved.
TEST(LifecycleOperations, AHandBackThatFailsAfterTheCommitSaysTheChangesWereSaved) {
  const Date day = Date::Today().AddDays(5);
  using Call = std::function<bool(Main&, Array<Z1_SERVICE_TYPE>&, int32_t, Z1_CUSTOMER_TYPE&)>;
  // Two services are stored. A delete leaves one row, a close leaves two, and a suspend or
  // unsuspend adds a copy and makes three.
  const struct {
    const char* name;
    Call call;
    size_t rows;  // tblService rows after the call
  } calls[] = {
      {"delete", [](Main& m, auto& s, int32_t i, auto& c) { return m.DeleteService(s, i, c); },
       1},
      {"close",
       [&](Main& m, auto& s, int32_t i, auto& c) { return m.CloseService(s, i, day, c); }, 2},
      {"suspend",
       [&](Main& m, auto& s, int32_t i, auto& c) { return m.SuspendService(s, i, day, c); }, 3},
      {"unsuspend",
       [&](Main& m, auto& s, int32_t i, auto& c) { return m.UnsuspendService(s, i, day, c); }, 3},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    // The ordered 9702 is there to be priced when the array is handed back, which is where the
    // rating fails; the operation itself is asked for 9701.
    StoreServices({{9701, "A"}, {9702, "R"}});
    auto fail = std::make_shared<bool>(false);
    test::OnFreshThread([&] {
      // Done before the component starts on this thread, which is why the test does not use
      // WithLoaded. The factory holds a copy of the shared flag.
      RegisterRatingComponent(kRatingComponentName,
                              [fail] { return std::make_unique<FailingLater>(fail); });
      Main component;
      ASSERT_TRUE(test::InitializeOn(component, LifecycleDb())) << component.Message();
      Array<Z1_SERVICE_TYPE> services;
      Z1_CUSTOMER_TYPE customer = C1001();
      ASSERT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
      *fail = true;
      // False although the commit has been made, so the message has to tell the caller that the
      // changes stand. The text from the rating follows it, with a full stop added.
      EXPECT_FALSE(c.call(component, services, IndexOf(services, 9701), customer));
      EXPECT_EQ(component.Message(),
                "The changes were saved, but the charges of the services handed back could not "
                "all be calculated.\r\n\r\nRates are not available.");
      // The array as saved: every stored row, with its status, and nothing else.
      const Table stored = Rows("SELECT * FROM tblService ORDER BY ServiceKey",
                                {"ServiceKey", "Status"});
      // The number of rows shows that the operation really was stored and not rolled back when the
      // pricing failed.
      ASSERT_EQ(stored.size(), c.rows);
      Table handed_back;
      for (long i = 1; i <= services.UBound(); ++i)
        handed_back.push_back({Show(services(i).vntServiceKey), services(i).strStatus});
      // The array may come back in another order than the query, so it is sorted before the two
      // are compared.
      std::sort(handed_back.begin(), handed_back.end());
      EXPECT_EQ(handed_back, stored);
      // A service that could not be priced comes back with a total of zero, not with the amount
      // worked out at the load.
      EXPECT_EQ(services(IndexOf(services, 9702)).curTotalCharges, Currency());
      // The customer handed back carries the stored lock count, so the client holds the state
      // after the commit and not the one before it.
      EXPECT_EQ(Show(customer.LockCount), LockRow()[0][0]);
    });
  }
}

}  // namespace
}  // namespace lyx
