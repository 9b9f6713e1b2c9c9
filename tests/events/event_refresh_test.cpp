// Open work orders already in tblEvent: rewritten, moved or deleted as the
// service changes; a work order held by another session stops the pass
// with the "in use" message; every failure leaves tblEvent as it was and
// keeps the account password out of the message.
#include <gtest/gtest.h>

#include "database/db_connection.h"
#include "database/fault_hook.h"
#include "events/service_events.h"
#include "interface/messages.h"
#include "tests/events/event_fixture.h"

namespace lyx {
namespace {

using evt::Day;
using evt::Edited;
using evt::Net;
using evt::NetLines;
using evt::OnComponent;
using evt::SetLists;
using evt::StoredEvents;

// Runs the pass in a transaction of its own and commits or rolls back by its answer. The rollback
// undoes whatever the pass wrote before it failed, which is what lets the failure tests compare
// tblEvent row by row. SetLists must come first; the message text is left for the caller to read.
bool RunPass() {
  EXPECT_EQ(db::BeginTrans(0), 0);
  const bool ok = RaiseServiceEvents();
  EXPECT_EQ(ok ? db::CommitTrans(0) : db::RollbackTrans(0), 0);
  return ok;
}

// The pointer leads into rows, so it is good while that vector lives unchanged. A nullptr is an
// expected answer here: it is how a deleted work order shows.
const Z1_EVENT_TYPE* Find(const std::vector<Z1_EVENT_TYPE>& rows, const Variant& key) {
  for (const auto& e : rows)
    if (e.EventKey == key) return &e;
  return nullptr;
}

// The before record becomes the snapshot and the after record the working list. event_date is
// pasted into the SQL as it stands, so it brings its own quotes. The pending row is stored with
// the notes "old"; a case that expects "old" thus says that the text was not rewritten. Where kept
// is false, date and notes are not looked at.
struct RefreshCase {
  const char* name;
  WorkingService before, after;
  const char* event_class;  // of the pending order of service 101
  const char* event_date;
  bool kept;
  Variant date;       // the row's dates afterwards
  std::string notes;  // the row's text afterwards
};

// The pairs differ in one field, so one rule acts at a time. Example: a close order of 2024-06-30
// whose service now ends on 2024-08-31 must move to 2024-08-31 and get fresh text, while a modify
// order of 2024-07-15 pulled back to a new end of 2024-06-30 keeps its old text.
std::vector<RefreshCase> RefreshCases() {
  const Variant end = Day(2024, 6, 30);
  // Returns an edit that sets the end date. The inner lambda copies d, because it runs after this
  // call has returned.
  auto ending = [](const Variant& d) { return [d](WorkingService& r) { r.vntEndDate = d; }; };
  return {
      {"an open order is rewritten from the current data", Net(101),
       Edited([](WorkingService& r) { r.strPassword = "n3w-Pass"; }), "SVCOPEN", "'2023-12-01'",
       true, Day(2024, 1, 15), NetLines("C1001-001", "n3w-Pass")},
      {"a modify order dated before the start goes", Net(101),
       Edited([](WorkingService& r) { r.vntStartDate = Day(2024, 3, 1); }), "SVCMOD",
       "'2024-02-01'", false, Null, ""},
      {"a modify order dated after the end moves to it", Edited(ending(Day(2024, 7, 31))),
       Edited(ending(end)), "SVCMOD", "'2024-07-15'", true, end, "old"},
      {"a modify order inside the service's life stays", Edited(ending(Day(2024, 7, 31))),
       Edited(ending(end)), "SVCMOD", "'2024-03-01'", true, Day(2024, 3, 1), "old"},
      {"a close order of a service that no longer closes goes", Edited(ending(end)), Net(101),
       "SVCCLOSE", "'2024-06-30'", false, Null, ""},
      {"a close order follows a later end date", Edited(ending(end)),
       Edited(ending(Day(2024, 8, 31))), "SVCCLOSE", "'2024-06-30'", true, Day(2024, 8, 31),
       NetLines()},
      {"an unsuspend order stays", Edited(ending(Day(2024, 7, 31))), Edited(ending(end)),
       "SVCUNSUSP", "'2024-01-01'", true, Day(2024, 1, 1), "old"},
  };
}

TEST(EventRefresh, PendingWorkOrdersFollowTheService) {
  for (const RefreshCase& c : RefreshCases()) {
    OnComponent([&] {
      // The pending order goes in first and the completed one second; StoredEvents reads in key
      // order, so before[0] and before[1] below rely on this sequence.
      evt::InsertEvent(101, c.event_class, c.event_date, "old");
      // A completed order of the same service and of a class the pass does rewrite when open. Its
      // status "C" alone must keep it as it is, field by field.
      evt::InsertEvent(101, "SVCOPEN", "'2023-12-01'", "completed", "C");
      const auto before = StoredEvents();
      SetLists({c.before}, {c.after});
      ASSERT_TRUE(RunPass()) << c.name << ": " << MessageText();
      const auto rows = StoredEvents();
      ASSERT_EQ(rows.size(), c.kept ? 2u : 1u) << c.name;  // and no new order
      const Z1_EVENT_TYPE* done = Find(rows, before[1].EventKey);
      ASSERT_NE(done, nullptr) << c.name;
      evt::ExpectSameEvent(*done, before[1]);
      const Z1_EVENT_TYPE* row = Find(rows, before[0].EventKey);
      ASSERT_EQ(row != nullptr, c.kept) << c.name;
      // Leaves the lambda, not the test: a deleted order has nothing more to check and the loop
      // goes on with the next case.
      if (!row) return;
      EXPECT_EQ(row->EventDate, c.date) << c.name;
      EXPECT_EQ(row->SortingDate, c.date) << c.name;
      EXPECT_EQ(row->Notes, c.notes) << c.name;
      EXPECT_EQ(row->EventClass, c.event_class) << c.name;
    });
  }
}

// Open work orders the pass leaves as they are cost it no statement: the
// same change of a service sends as many with one such order as with
// four. (Each one used to be locked by a statement or three of its own.)
TEST(EventRefresh, OpenWorkOrdersThePassLeavesAloneCostNoStatements) {
  // Filled from inside the lambda, one number per run, and compared after both runs are over.
  std::vector<int64_t> counts;
  for (int orders : {1, 4}) {
    OnComponent([&] {
      // The dates run from 2024-03-01 to 2024-03-04, inside the service's life from 2024-01-15 to
      // the new end of 2024-06-30, so no modify order has to move or go.
      for (int n = 0; n < orders; ++n)
        evt::InsertEvent(101, "SVCMOD", "'2024-03-0" + std::to_string(n + 1) + "'", "old");
      const auto before = StoredEvents();
      auto ending = [](const Variant& d) { return [d](WorkingService& r) { r.vntEndDate = d; }; };
      SetLists({Edited(ending(Day(2024, 7, 31)))}, {Edited(ending(Day(2024, 6, 30)))});
      // Taken after the inserts and the read of the rows, so the difference holds the statements
      // of RunPass and not those of the set-up.
      const int64_t start = db::StatementsRun();
      ASSERT_TRUE(RunPass()) << MessageText();
      counts.push_back(db::StatementsRun() - start);
      const auto after = StoredEvents();
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < after.size(); ++i) evt::ExpectSameEvent(after[i], before[i]);
    });
  }
  // A failed ASSERT in the lambda ends just the lambda, so a run may have added no number; this
  // check guards the two reads below.
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0], counts[1]);
}

TEST(EventRefresh, AWorkOrderHeldByAnotherSessionStopsThePassUntilReleased) {
  OnComponent([] {
    evt::InsertEvent(101, "SVCOPEN", "'2024-01-15'", "open 101");
    evt::InsertEvent(102, "SVCOPEN", "'2024-01-15'", "open 102");
    const auto before = StoredEvents();
    // A new password changes the text of the open order, so the orders of 101 and 102 both need a
    // rewrite.
    auto changed = [](int32_t key, std::string id) {
      WorkingService r = Net(key, std::move(id));
      r.strPassword = "n3w-Pass";
      return r;
    };
    // A new service with no order yet. It shows that the stopped pass adds nothing either, and
    // that the later pass still raises its order.
    WorkingService added = Net(103, "C1001-003");
    added.strStatus = "N";
    SetLists({Net(101), Net(102, "C1001-002")},
             {changed(101, "C1001-001"), changed(102, "C1001-002"), added});
    {
      // Holds the second order while the first is free, so a pass that rewrote 101 before meeting
      // 102 would be caught by the comparison below. The block ends the hold before the second
      // pass.
      evt::HeldEvent holder(before[1].EventKey.ToLong().value());
      ASSERT_TRUE(holder.held());
      EXPECT_FALSE(RunPass());
      EXPECT_EQ(MessageText(),
                "An event record is in use and cannot be updated.\r\rPlease wait awhile and "
                "then try again.");
      const auto after = StoredEvents();
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < after.size(); ++i) evt::ExpectSameEvent(after[i], before[i]);
    }
    // Without this the "in use" text of the stopped pass could still stand in the message of the
    // second one.
    ClearMessage();
    // The lists are not set again: a stopped pass must leave them fit for another try.
    ASSERT_TRUE(RunPass()) << MessageText();
    const auto after = StoredEvents();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].Notes, NetLines("C1001-001", "n3w-Pass"));
    EXPECT_EQ(after[1].Notes, NetLines("C1001-002", "n3w-Pass"));
    EXPECT_EQ(after[2].Notes, NetLines("C1001-003"));
  });
}

// A case without row_class stores no pending order. row_date is SQL text, so "NULL" without quotes
// stores an order that has no date.
struct FailureCase {
  const char* name;
  std::vector<WorkingService> before, after;
  const char* row_class;  // a pending order of service 101, or null
  const char* row_date;
  const char* message;
  bool stale_index = false;
};

// Each case breaks one thing and names the first message expected. Most faults lie in the lists;
// the unknown class and the missing date lie in the stored order, and the last case spoils the key
// index instead.
std::vector<FailureCase> FailureCases() {
  // Gives Net(101) the type NOBODY, which the catalogue routes to a user or a group without naming
  // an assignee, and then applies f. The edit decides whether the open, modify or close routing is
  // asked for.
  auto nobody = [](const std::function<void(WorkingService&)>& f) {
    return Edited(f, Edited([](WorkingService& r) { r.strServiceType = "NOBODY"; }));
  };
  auto same = [](WorkingService&) {};
  auto renamed = [](WorkingService& r) { r.strName = "Jane Doe"; };
  auto added = [](WorkingService& r) { r.strStatus = "N"; };
  // source is the position, counted from 1, of the record this one was copied from; 0 means it is
  // no copy. The end date of 2024-05-31 is also what makes the plain status("A") case call for a
  // close order.
  auto status = [](const char* s, int32_t source = 0) {
    return [s, source](WorkingService& r) {
      r.strStatus = s;
      r.source_index = source;
      r.vntEndDate = Day(2024, 5, 31);
    };
  };
  WorkingService orphan = Edited(added);
  orphan.vntParentServiceKey = int32_t{999};
  WorkingService undated = Edited(added);
  undated.vntStartDate = Null;
  // GHOST is absent from CatalogueSql. The before and after records both carry it, so the change
  // the pass meets is the new name and not a change of type.
  WorkingService ghost = Edited([](WorkingService& r) { r.strServiceType = "GHOST"; });
  return {
      {"a child whose parent row is missing", {}, {orphan}, nullptr, nullptr,
       "Service references missing parent service key 999."},
      {"a pending order of an unknown class", {Net(101)}, {Edited(renamed)}, "OTHER",
       "'2024-01-01'", "Event class is invalid."},
      {"a pending modify order without a date", {Net(101)}, {Edited(renamed)}, "SVCMOD", "NULL",
       "Event date is missing."},
      {"a new service without a start date", {}, {undated}, nullptr, nullptr,
       "Event date is missing."},
      {"open routing without an assignee", {}, {nobody(added)}, nullptr, nullptr,
       "Assignee is missing for service open event."},
      {"modify routing without an assignee", {nobody(same)}, {nobody(renamed)}, nullptr, nullptr,
       "Assignee is missing for service modify event."},
      {"close routing without an assignee", {nobody(same)}, {nobody(status("A"))}, nullptr,
       nullptr, "Assignee is missing for service close event."},
      {"a type the catalogue lacks", {ghost}, {Edited(renamed, ghost)}, nullptr, nullptr,
       "Service type is missing."},
      {"a copy of a record that was not closed", {Net(101)},
       {Net(101), Edited(status("S", 1), Net(102))}, nullptr, nullptr,
       "Service status for old service is invalid."},
      {"a copy in a status no copy has", {Net(101)},
       {Edited(status("C")), Edited(status("A", 1), Net(102))}, nullptr, nullptr,
       "Service status for new service is invalid."},
      {"a pending order of a service the key index lacks", {Net(101)}, {Edited(renamed)},
       "SVCOPEN", "'2024-01-01'", "Event service key references a service which is not loaded.",
       true},
  };
}

TEST(EventRefresh, FailuresStopThePassAndWriteNothing) {
  for (const FailureCase& c : FailureCases()) {
    OnComponent([&] {
      // An order of a service in neither list. It must survive too, and it keeps the comparison
      // from running over an empty table.
      evt::InsertEvent(500, "SVCOPEN", "'2024-01-01'", "unrelated");
      if (c.row_class) evt::InsertEvent(101, c.row_class, c.row_date, "pending");
      const auto before = StoredEvents();
      SetLists(c.before, c.after);
      // Has to follow SetLists, which rebuilds the index. Service 101 is then in the working list
      // but cannot be found by its key.
      if (c.stale_index) Services().key_index.clear();
      EXPECT_FALSE(RunPass()) << c.name;
      EXPECT_EQ(evt::FirstMessage(), c.message) << c.name << ": " << MessageText();
      const auto after = StoredEvents();
      ASSERT_EQ(after.size(), before.size()) << c.name;
      for (size_t i = 0; i < after.size(); ++i) evt::ExpectSameEvent(after[i], before[i]);
    });
  }
}

TEST(EventRefresh, ThePasswordNeverReachesTheMessage) {
  OnComponent([] {
    WorkingService refused = Net(101);
    // Status "N" calls for an open order, and the notes below find their way into its text, where
    // the refusal trigger on tblEvent meets them.
    refused.strStatus = "N";
    refused.strNotes = "refuse-me";
    SetLists({}, {refused});
    EXPECT_FALSE(RunPass());
    const std::string& m = MessageText();
    // Searching backwards from position 0 can match at the start alone, so this is a test of the
    // prefix.
    EXPECT_EQ(m.rfind("Unable to save event.\r\n[", 0), 0u) << m;
    EXPECT_EQ(m.find(evt::kPassword), std::string::npos) << m;
    EXPECT_EQ(LastErrorText().find(evt::kPassword), std::string::npos);
    // PostgreSQL quotes the refused text: it arrives with the password cut out.
    if (test::IsPostgres()) EXPECT_NE(m.find("Password=***"), std::string::npos) << m;
    EXPECT_TRUE(StoredEvents().empty());
  });
}

}  // namespace
}  // namespace lyx
