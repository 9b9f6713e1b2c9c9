// The work orders an event pass writes: open, close, modify, suspend and
// unsuspend orders with their exact text, dates and routing, and the cases
// that raise none. Runs on SQLite and PostgreSQL.
#include "events/service_events.h"

#include <gtest/gtest.h>

#include "database/db_connection.h"
#include "database/db_query.h"
#include "interface/messages.h"
#include "tests/events/event_fixture.h"

namespace lyx {
namespace {

using evt::Day;
using evt::Edited;
using evt::FromToday;
using evt::Net;
using evt::NetLines;
using evt::OnComponent;
using evt::SetLists;
using evt::StoredEvents;

// The pass inside a transaction, as the save runs it.
bool RunPass() {
  // EXPECT rather than ASSERT because ASSERT can only leave a function that returns void. A pass
  // that returns false is rolled back, so rows read afterwards come only from a pass that
  // succeeded and was committed.
  EXPECT_EQ(db::BeginTrans(0), 0);
  const bool ok = RaiseServiceEvents();
  EXPECT_EQ(ok ? db::CommitTrans(0) : db::RollbackTrans(0), 0);
  return ok;
}

// Differs from the NET record in what the notes must show: with the account flag off there are no
// Login, Password or Account Name lines, and the null reseller and the empty second answer still
// get their lines, with nothing after the equals sign, as in kMailLines.
WorkingService Mail(int32_t key) {
  WorkingService r = Net(key, "M-1");
  r.strServiceType = "MAIL";
  r.blnAccountFlag = false;
  r.vntResellerKey = Null;
  r.info(1).strResponse = "5G";
  r.info(2).strResponse = "";
  return r;
}

// Works on its own copy of the record, so one base record can serve as both the before and the
// after state.
WorkingService WithStatus(WorkingService r, const char* status) {
  r.strStatus = status;
  return r;
}

const char* const kMailLines =
    "[Service]\r\nCustomer ID=C1001\r\nReseller ID=\r\nService ID=M-1\r\nService Type=MAIL\r\n"
    "Mailbox quota=5G\r\nSpeed=\r\n";

// The expected order is built from the last working record, so the service under test must stand
// last. Empty notes stand for "no order", and the test then expects zero rows.
struct OpenCase {
  const char* name;
  std::vector<WorkingService> snapshot, working;
  const char* assignment, *assignee, *priority;
  std::string notes;  // "" when no work order is written
};

std::vector<OpenCase> OpenCases() {
  // Key 55 is the row the test inserts with the ID C1001-PARENT. The working list holds no such
  // record, so the parent line in the notes has to come from the database.
  WorkingService child = WithStatus(Net(101), "N");
  child.vntParentServiceKey = int32_t{55};
  child.strNotes = "Call before noon";
  WorkingService plain = WithStatus(Net(105), "N");
  plain.strServiceType = "PLAIN";
  return {
      {"account service under a parent, with notes", {}, {child}, "U", "prov", "3",
       "[Service]\r\nCustomer ID=C1001\r\nParent Service ID=C1001-PARENT\r\nReseller ID=RS7\r\n"
       "Service ID=C1001-001\r\nService Type=NET\r\nLogin=jdoe\r\nPassword=s3cret!Pw\r\n"
       "Account Name=John Doe\r\nSpeed=10M\r\nColour=red\r\n\r\n[Notes]\r\nCall before noon"},
      {"no account data, no reseller, an empty answer", {}, {WithStatus(Mail(102), "N")}, "A", "",
       "3", kMailLines},
      {"an ordered service that posting started", {WithStatus(Net(103), "R")},
       {WithStatus(Net(103), "A")}, "U", "prov", "3", NetLines()},
      {"still ordered", {}, {WithStatus(Net(104), "R")}, "", "", "", ""},
      {"a type that routes nothing", {}, {plain}, "", "", "", ""},
  };
}

// The open work order of a service, as every field should read.
Z1_EVENT_TYPE ExpectedOpenOrder(const OpenCase& c, const Variant& event_key) {
  // Keys and dates are taken from the input record, so the stored row is compared with what went
  // in.
  const WorkingService& w = c.working.back();
  Z1_EVENT_TYPE e;
  e.EventKey = event_key;
  e.CustomerKey = int32_t{1};
  e.CustomerID = "C1001";
  e.ServiceKey = w.vntServiceKey;
  e.OriginalServiceKey = w.vntOriginalServiceKey;
  e.Status = "T";
  e.Type = "S";
  e.SubType = "P";
  e.AssignmentType = c.assignment;
  e.Assignee = c.assignee;
  e.Priority = c.priority;
  e.EventClass = "SVCOPEN";
  e.TimeToComplete = int32_t{0};
  e.BillStatus = e.ProcessStatus = "N";
  e.EntryDate = Date::Today();
  // An open order has no due date of its own: all three dates equal the start date of the service.
  e.EventDate = e.DueDate = e.SortingDate = w.vntStartDate;
  e.CompletionDate = Null;
  e.EntryUserID = "tester";
  e.Notes = c.notes;
  return e;
}

TEST(ServiceEvents, NewServicesGetAnOpenWorkOrderRoutedByTheirType) {
  for (const OpenCase& c : OpenCases()) {
    OnComponent([&] {
      evt::Sql("INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, ServiceType, Status) "
               "VALUES (55, 1, 'C1001-PARENT', 'NET', 'A')");
      SetLists(c.snapshot, c.working);
      ASSERT_TRUE(RunPass()) << c.name << ": " << MessageText();
      const auto rows = StoredEvents();
      // Inside the lambda a failed ASSERT, like the return below, ends only the current case. The
      // loop goes on with the next one.
      ASSERT_EQ(rows.size(), c.notes.empty() ? 0u : 1u) << c.name;
      if (rows.empty()) return;
      SCOPED_TRACE(c.name);
      evt::ExpectSameEvent(rows[0], ExpectedOpenOrder(c, rows[0].EventKey));
    });
  }
}

// The due date is kept apart from the event date, since a system close can fall due one day after
// the service ends. A case with zero rows leaves the remaining expectations unused.
struct CloseCase {
  const char* name;
  WorkingService before, after;
  int rows;
  const char* assignment, *assignee, *priority;
  Variant due;
};

std::vector<CloseCase> CloseCases() {
  // Ten days ahead of today, so an order due the day after reads FromToday(11), whatever day the
  // test runs.
  const Variant later = FromToday(10);
  auto closing = [](WorkingService r, Variant end) {
    r.vntEndDate = end;
    return r;
  };
  auto typed = [](WorkingService r, const char* type) {
    r.strServiceType = type;
    return r;
  };
  // Sets the same end date as a plain close and adds a switch operation. Operation P suppresses
  // the close order for NET, while D does so only for the SWITCH type; a NET record with D is
  // closed like any other, due on day 11.
  auto switching = [&](const char* type, const char* op) {
    WorkingService r = closing(typed(Net(101), type), later);
    r.strSwitchOperation = op;
    return r;
  };
  WorkingService on_last_charge = closing(Net(101), later);
  // With the end date equal to the last charge date, the order is due on that same day 10 instead
  // of day 11.
  on_last_charge.vntLastChargeDate = later;
  return {
      {"system close after today: due the day after", Net(101), closing(Net(101), later), 1, "S",
       "", "", FromToday(11)},
      {"system close on the last charge date", Net(101), on_last_charge, 1, "S", "", "", later},
      {"system close in the past", Net(101), closing(Net(101), Day(2024, 6, 30)), 1, "S", "", "",
       Day(2024, 6, 30)},
      {"user close", Mail(101), closing(Mail(101), later), 1, "U", "mailadm", "3", later},
      {"an end date that marks a switch", Net(101), switching("NET", "P"), 0, "", "", "", Null},
      {"a delayed switch of a type that switches", typed(Net(101), "SWITCH"),
       switching("SWITCH", "D"), 0, "", "", "", Null},
      {"a delayed switch of a type that does not", Net(101), switching("NET", "D"), 1, "S", "", "",
       FromToday(11)},
  };
}

TEST(ServiceEvents, ClosingWorkOrdersAndTheirDueDates) {
  for (const CloseCase& c : CloseCases()) {
    OnComponent([&] {
      SetLists({c.before}, {c.after});
      ASSERT_TRUE(RunPass()) << c.name << ": " << MessageText();
      const auto rows = StoredEvents();
      ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows)) << c.name;
      if (c.rows == 0) return;
      const Z1_EVENT_TYPE& e = rows[0];
      EXPECT_EQ(e.SubType, "C") << c.name;
      EXPECT_EQ(e.EventClass, "SVCCLOSE") << c.name;
      EXPECT_EQ(e.AssignmentType, c.assignment) << c.name;
      EXPECT_EQ(e.Assignee, c.assignee) << c.name;
      EXPECT_EQ(e.Priority, c.priority) << c.name;
      // The event date stays at the end of the service even where the due date moves on: end on
      // day 10, event on day 10, due on day 11.
      EXPECT_EQ(e.EventDate, c.after.vntEndDate) << c.name;
      EXPECT_EQ(e.DueDate, c.due) << c.name;
      EXPECT_EQ(e.SortingDate, c.due) << c.name;
      EXPECT_EQ(e.Notes, c.after.strServiceType == "MAIL" ? kMailLines : NetLines()) << c.name;
    });
  }
}

// An ordered service cancelled before it started: one open and one close
// work order, not a second close order from the pass over changed records.
TEST(ServiceEvents, AnOrderCancelledBeforeItStartedIsOpenedAndClosedOnce) {
  OnComponent([] {
    WorkingService cancelled = WithStatus(Net(101), "I");
    cancelled.vntEndDate = FromToday(3);
    SetLists({WithStatus(Net(101), "R")}, {cancelled});
    ASSERT_TRUE(RunPass()) << MessageText();
    const auto rows = StoredEvents();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].SubType, "P");
    EXPECT_EQ(rows[1].SubType, "C");
  });
}

// The changes field holds only the lines expected under [Changes]. The date serves for both the
// event date and the due date.
struct ModifyCase {
  const char* name;
  WorkingService before, after;
  std::string changes;  // "" when no work order is written
  const char* assignment;
  Variant date;
};

std::vector<ModifyCase> ModifyCases() {
  const Variant ended = Day(2024, 6, 30);
  // The returned lambda captures the two pointers by value, so it stays usable after this call
  // returns. The string literals they point to live for the whole program.
  auto answers = [](const char* first, const char* second) {
    return [=](WorkingService& r) {
      r.info(1).strResponse = first;
      r.info(2).strResponse = second;
    };
  };
  return {
      {"access data and answers", Net(101), Edited([&](WorkingService& r) {
         r.strLogin = "jdoe2";
         r.strPassword = "n3w-Pass";
         answers("20M", "blue")(r);
         r.strNotes = "new modem";
       }),
       "Login=jdoe2\r\nPassword=n3w-Pass\r\nSpeed=20M\r\nColour=blue\r\n", "G", Date::Today()},
      {"a switch of type", Net(101), Edited([&](WorkingService& r) {
         // Answers are compared by question, not by position. Speed was the first answer of NET
         // with 10M and is the second of MAIL, again with 10M, so it is no change; only the type
         // and the new mailbox quota are listed.
         r.strServiceType = "MAIL";
         answers("5G", "10M")(r);
       }),
       "Service Type=MAIL\r\nMailbox quota=5G\r\n", "A", Date::Today()},
      {"a new ID of a service that starts later",
       Edited([](WorkingService& r) { r.vntStartDate = FromToday(5); }),
       Edited([](WorkingService& r) {
         r.strServiceID = "C1001-009";
         // The before state has the same start date, leaving the ID as the only difference. The
         // order is dated at that start, five days ahead, and not today.
         r.vntStartDate = FromToday(5);
       }),
       "Service ID=C1001-009\r\n", "G", FromToday(5)},
      {"a new name of a service that has ended",
       Edited([&](WorkingService& r) { r.vntEndDate = ended; }), Edited([&](WorkingService& r) {
         r.strName = "Jane Doe";
         // Both states carry the same past end date, so no close order arises and the modify order
         // takes the end date, 2024-06-30, as its own.
         r.vntEndDate = ended;
       }),
       "Account Name=Jane Doe\r\n", "G", ended},
      {"a flagged answer only", Net(101), Edited(answers("1G", "red")), "Speed=1G\r\n", "G",
       Date::Today()},
      {"an answer whose question raises nothing", Net(101), Edited(answers("10M", "green")), "",
       "", Null},
      {"a record not loaded in full", Net(101), Edited([](WorkingService& r) {
         // The password does differ from the snapshot, yet no order may come of it, because the
         // record is marked as not loaded.
         r.strPassword = "other";
         r.blnLoaded = false;
       }),
       "", "", Null},
  };
}

TEST(ServiceEvents, ModifyWorkOrdersListTheChanges) {
  for (const ModifyCase& c : ModifyCases()) {
    OnComponent([&] {
      SetLists({c.before}, {c.after});
      ASSERT_TRUE(RunPass()) << c.name << ": " << MessageText();
      const auto rows = StoredEvents();
      ASSERT_EQ(rows.size(), c.changes.empty() ? 0u : 1u) << c.name;
      if (rows.empty()) return;
      const Z1_EVENT_TYPE& e = rows[0];
      // The leading lines describe the service before the change, which is why NetLines() fits
      // even the case that switches to MAIL. New values appear only under [Changes].
      std::string notes = NetLines() + "\r\n[Changes]\r\n" + c.changes;
      if (!c.after.strNotes.empty()) notes += "\r\n[Notes]\r\n" + c.after.strNotes;
      EXPECT_EQ(e.Notes, notes) << c.name;
      EXPECT_EQ(e.SubType, "M") << c.name;
      EXPECT_EQ(e.EventClass, "SVCMOD") << c.name;
      EXPECT_EQ(e.AssignmentType, c.assignment) << c.name;
      // Assignment G goes to noc. The other assignment used here, A, leaves the assignee empty.
      EXPECT_EQ(e.Assignee, std::string(c.assignment) == "G" ? "noc" : "") << c.name;
      EXPECT_EQ(e.EventDate, c.date) << c.name;
      EXPECT_EQ(e.DueDate, c.date) << c.name;
    });
  }
}

TEST(ServiceEvents, SuspendAndUnsuspendWriteOneWorkOrderOnTheClosedRecord) {
  OnComponent([] {
    // Suspension: the active record is closed and an "S" copy appended. A
    // pending close order of the record goes, since it has a successor.
    evt::InsertEvent(101, "SVCCLOSE", "'2024-05-31'", "pending close");
    WorkingService closed = WithStatus(Net(101), "C");
    // The closed record ends the day before its copy starts, 2024-05-31 against 2024-06-01. The
    // order must carry the later date.
    closed.vntEndDate = Day(2024, 5, 31);
    WorkingService copy = WithStatus(Net(102), "S");
    copy.vntOriginalServiceKey = int32_t{101};
    copy.vntStartDate = Day(2024, 6, 1);
    copy.source_index = 1;
    SetLists({Net(101)}, {closed, copy});
    ASSERT_TRUE(RunPass()) << MessageText();
    auto rows = StoredEvents();
    // One row proves two things: the pending close order inserted above is gone, and the closed
    // record and its copy do not each raise an order.
    ASSERT_EQ(rows.size(), 1u);
    // The order belongs to the closed record 101, although its date is the start of copy 102.
    EXPECT_EQ(rows[0].ServiceKey, Variant(int32_t{101}));
    EXPECT_EQ(rows[0].SubType, "S");
    EXPECT_EQ(rows[0].EventClass, "SVCSUSP");
    EXPECT_EQ(rows[0].AssignmentType, "G");
    EXPECT_EQ(rows[0].Assignee, "noc");
    EXPECT_EQ(rows[0].EventDate, Day(2024, 6, 1));
    EXPECT_EQ(rows[0].DueDate, Day(2024, 6, 1));
    EXPECT_EQ(rows[0].Notes, NetLines());

    // Unsuspension: the "S" record ends as "U" and an "O" copy reopens it.
    evt::Sql("DELETE FROM tblEvent");
    WorkingService suspended = copy;
    // The copy now plays a record that is already in the snapshot, so its source index returns to
    // 0. The ended record below is made from it and takes this over.
    suspended.source_index = 0;
    WorkingService ended = WithStatus(suspended, "U");
    ended.vntEndDate = Day(2024, 8, 31);
    WorkingService reopened = WithStatus(Net(103), "O");
    reopened.vntOriginalServiceKey = int32_t{101};
    reopened.vntStartDate = Day(2024, 9, 1);
    // The D operation on the reopened copy must not keep the unsuspend order from being written.
    reopened.strSwitchOperation = "D";
    reopened.source_index = 2;
    SetLists({closed, suspended}, {closed, ended, reopened});
    ASSERT_TRUE(RunPass()) << MessageText();
    rows = StoredEvents();
    ASSERT_EQ(rows.size(), 1u);
    // The order again sits on the record that ended, here 102, with 101 as the original key. Its
    // date, 2024-09-01, comes from the reopened copy.
    EXPECT_EQ(rows[0].ServiceKey, Variant(int32_t{102}));
    EXPECT_EQ(rows[0].OriginalServiceKey, Variant(int32_t{101}));
    EXPECT_EQ(rows[0].SubType, "U");
    EXPECT_EQ(rows[0].EventClass, "SVCUNSUSP");
    EXPECT_EQ(rows[0].EventDate, Day(2024, 9, 1));
    EXPECT_EQ(rows[0].Notes, NetLines());
  });
}

TEST(ServiceEvents, ParentIdsAreReadAgainByALaterPass) {
  OnComponent([] {
    evt::Sql("INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, ServiceType, Status) "
             "VALUES (55, 1, 'P-OLD', 'NET', 'A')");
    auto child = [](int32_t key) {
      WorkingService r = WithStatus(Net(key, "C-" + std::to_string(key)), "N");
      r.vntParentServiceKey = int32_t{55};
      return r;
    };
    SetLists({}, {child(201), child(202)});
    ASSERT_TRUE(RunPass()) << MessageText();
    // The parent is renamed between the two passes. An ID remembered from the first pass would put
    // P-OLD into the order of service 203.
    evt::Sql("UPDATE tblService SET ServiceID = 'P-NEW' WHERE ServiceKey = 55");
    // Services 201 and 202 are the same in both lists and raise nothing more, so the second pass
    // adds only the order of 203, three rows in total.
    SetLists({child(201), child(202)}, {child(201), child(202), child(203)});
    ASSERT_TRUE(RunPass()) << MessageText();
    const auto rows = StoredEvents();
    ASSERT_EQ(rows.size(), 3u);
    const char* parents[] = {"P-OLD", "P-OLD", "P-NEW"};
    // The search text includes the line breaks on both sides, so the whole line has to match and
    // not just the start of an ID.
    for (size_t i = 0; i < 3; ++i)
      EXPECT_NE(rows[i].Notes.find(std::string("\r\nParent Service ID=") + parents[i] + "\r\n"),
                std::string::npos)
          << rows[i].Notes;
  });
}

TEST(ServiceEvents, TypesThatRouteNothingNeverLookUpWorkOrders) {
  OnComponent([] {
    // RunPass is not used here, because the table rename and both passes must share one
    // transaction that is rolled back at the end.
    ASSERT_EQ(db::BeginTrans(0), 0);
    db::QueryRecord hide;
    // With the table renamed, a query on tblEvent fails, so a pass that succeeds shows that it
    // never touched the table.
    ASSERT_EQ(db::BuildQuery(0, hide, "ALTER TABLE tblEvent RENAME TO tblEventAway"), 0);
    ASSERT_EQ(db::Execute(hide), 0) << LastErrorText();
    WorkingService plain = Net(101);
    plain.strServiceType = "PLAIN";
    WorkingService changed = plain;
    changed.strPassword = "changed";
    // The password change and the end date would call for modify and close orders in a type that
    // routes them.
    changed.vntEndDate = FromToday(3);
    SetLists({plain}, {changed});
    EXPECT_TRUE(RaiseServiceEvents()) << MessageText();
    // The same change of a routed service does look them up.
    changed.strServiceType = plain.strServiceType = "NET";
    SetLists({plain}, {changed});
    // This is the counter-check: the same change under NET fails at the missing table, which shows
    // that the rename really exposes a lookup.
    EXPECT_FALSE(RaiseServiceEvents());
    EXPECT_EQ(evt::FirstMessage(), "Unable to perform query to get events.");
    // Rolling back restores the table name and ends the transaction in which the query failed.
    ASSERT_EQ(db::RollbackTrans(0), 0);
  });
}

}  // namespace
}  // namespace lyx
