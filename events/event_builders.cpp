/*
 * Composes the work orders for opening, closing or changing a service, and for a service replaced
 * by a successor record. Each builder first settles the routing, which may end the job with 0 or
 * -1, then checks the dates and composes the text, and calls FillEventRecord last. An answer of 0
 * or -1 therefore leaves the caller's event untouched. The working list holds the services as they
 * are now and the snapshot list holds them as they were, matched by index. IsServiceClosing and
 * FindSuccessor only inspect records and fill nothing.
 */
#include "events/event_builders.h"

#include "customers/working_customer.h"
#include "events/event_state.h"
#include "events/event_text.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"

namespace lyx {
namespace {

bool NoDate(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

// An event date the kind needs; a Null one fails the work order.
bool HasEventDate(const Variant& date) {
  if (!NoDate(date)) return true;
  AddMessage("Event date is missing");
  return false;
}

// The reference points into the thread's event state, so it follows later changes to the classes.
// A kind outside the enum falls back to the modify class, as SubTypeOf falls back to "M".
const std::string& ClassOf(EventKind kind) {
  const EventClasses& c = Events().classes;
  switch (kind) {
    case EventKind::kOpen: return c.open;
    case EventKind::kModify: return c.modify;
    case EventKind::kClose: return c.close;
    case EventKind::kSuspend: return c.suspend;
    case EventKind::kUnsuspend: return c.unsuspend;
  }
  return c.modify;
}

const char* SubTypeOf(EventKind kind) {
  switch (kind) {
    case EventKind::kOpen: return "P";
    case EventKind::kModify: return "M";
    case EventKind::kClose: return "C";
    case EventKind::kSuspend: return "S";
    case EventKind::kUnsuspend: return "U";
  }
  return "M";
}

// "[Service]" with the lines of the record, then the record's notes.
bool ServiceText(const WorkingService& r, std::string& text) {
  text = std::string("[Service]") + kCrLf;
  if (!AppendServiceLines(r, text)) return false;
  AppendNotesSection(r.strNotes, text);
  return true;
}

// "[Service]" with the before-record, the changes, and the after-notes.
bool ChangeText(const WorkingService& before, const WorkingService& after, std::string& text) {
  text = std::string("[Service]") + kCrLf;
  // The changes are gathered apart from the text so that AppendChangesSection can leave out the
  // heading when there are none.
  std::string changes;
  if (!AppendServiceLines(before, text) || !AppendChangeLines(before, after, changes))
    return false;
  AppendChangesSection(changes, text);
  AppendNotesSection(after.strNotes, text);
  return true;
}

// The close due date: for assignment type "S", the day after an end date
// that lies after today and is neither the last charge nor the start date.
Variant CloseDueDate(const WorkingService& r, const std::string& assignment_type) {
  if (assignment_type != "S") return r.vntEndDate;
  const Variant& end = r.vntEndDate;
  const auto date = end.ToDate();
  // CompareValues gives -1 when its first value is the later one, so an end date of today or
  // earlier is returned as it is. If today is 10 June, an end date of 20 June gives 21 June,
  // unless it equals the last charge or start date. An end that does not convert to a date is also
  // returned unchanged.
  if (!date || CompareValues(end, r.vntLastChargeDate) == 0 ||
      CompareValues(end, r.vntStartDate) == 0 || CompareValues(end, Date::Today()) != -1)
    return end;
  return date->AddDays(1);
}

// Today, raised to the start date and lowered to the end date.
Variant ModifyEventDate(const WorkingService& r) {
  // The end date is applied last and so wins over the start date: with today the 10th, start the
  // 15th and end the 12th, the date rises to the 15th and falls back to the 12th. A missing date
  // sets no limit.
  Variant date = Date::Today();
  if (!NoDate(r.vntStartDate) && CompareValues(r.vntStartDate, date) == -1) date = r.vntStartDate;
  if (!NoDate(r.vntEndDate) && CompareValues(r.vntEndDate, date) == 1) date = r.vntEndDate;
  return date;
}

// The class of a successor work order from the two statuses; false after
// reporting an invalid one.
bool SuccessorKind(const std::string& old_status, const std::string& new_status,
                   EventKind& kind) {
  // An old status of "U" decides the kind alone, whatever the new status is. Otherwise the old one
  // must be "C" and the new one chooses: "C" followed by "S" gives kSuspend.
  if (old_status == "U") {
    kind = EventKind::kUnsuspend;
    return true;
  }
  if (old_status != "C") {
    AddMessage("Service status for old service is invalid");
    return false;
  }
  if (new_status == "O" || new_status == "C") {
    kind = EventKind::kModify;
  } else if (new_status == "S" || new_status == "U") {
    kind = EventKind::kSuspend;
  } else {
    AddMessage("Service status for new service is invalid");
    return false;
  }
  return true;
}

}  // namespace


int16_t RouteEvent(const WorkingService& r, EventKind kind, EventRouting& routing) {
  const int32_t t = FindServiceType(r.strServiceType);
  if (t == 0) {
    AddMessage("Service type is missing");
    return -1;
  }
  const ServiceTypeEntry& type = ServiceTypeAt(t);
  const char* name = "modify";
  // The modify routing is the default, and only open and close replace it, so suspend and
  // unsuspend share it.
  routing = {type.modify_assignment_type, type.modify_assignee};
  if (kind == EventKind::kOpen) {
    name = "open";
    routing = {type.open_assignment_type, type.open_assignee};
  } else if (kind == EventKind::kClose) {
    name = "close";
    routing = {type.close_assignment_type, type.close_assignee};
  }
  const std::string& a = routing.assignment_type;
  // "U" and "G" need an assignee, while "A" and "S" go out with an empty one even if the service
  // type names somebody. Any other assignment type answers 0, meaning no work order.
  if ((a == "U" || a == "G") && routing.assignee.empty()) {
    AddMessage(std::string("Assignee is missing for service ") + name + " event");
    return -1;
  }
  if (a == "A" || a == "S") routing.assignee.clear();
  return a == "U" || a == "G" || a == "A" || a == "S" ? 1 : 0;
}

int16_t BuildOpenEvent(int32_t index, Z1_EVENT_TYPE& event) {
  const WorkingService& r = WorkingAt(index);
  EventRouting routing;
  if (const int16_t routed = RouteEvent(r, EventKind::kOpen, routing); routed <= 0) return routed;
  std::string text;
  if (!HasEventDate(r.vntStartDate) || !ServiceText(r, text)) return -1;
  FillEventRecord(index, r.vntStartDate, r.vntStartDate, EventKind::kOpen, routing, text, event);
  return 1;
}

int16_t BuildCloseEvent(int32_t index, Z1_EVENT_TYPE& event) {
  const WorkingService& r = WorkingAt(index);
  EventRouting routing;
  if (const int16_t routed = RouteEvent(r, EventKind::kClose, routing); routed <= 0) return routed;
  std::string text;
  if (!HasEventDate(r.vntEndDate) || !ServiceText(r, text)) return -1;
  // The event date remains the end date; only the due date may move a day on, depending on the
  // routed assignment type.
  FillEventRecord(index, r.vntEndDate, CloseDueDate(r, routing.assignment_type),
                  EventKind::kClose, routing, text, event);
  return 1;
}

int16_t BuildModifyEvent(int32_t index, Z1_EVENT_TYPE& event) {
  const WorkingService& r = WorkingAt(index);
  EventRouting routing;
  if (const int16_t routed = RouteEvent(r, EventKind::kModify, routing); routed <= 0)
    return routed;
  std::string text;
  // The snapshot at the same index is the before-record, so the index must be one that the
  // snapshot list has.
  if (!ChangeText(SnapshotAt(index), r, text)) return -1;
  // No date check is needed here, because today stands in when the service has neither date.
  const Variant date = ModifyEventDate(r);
  FillEventRecord(index, date, date, EventKind::kModify, routing, text, event);
  return 1;
}

int16_t BuildSuccessorEvent(int32_t index, int32_t successor, Z1_EVENT_TYPE& event) {
  const WorkingService& r = WorkingAt(index);
  const WorkingService& next = WorkingAt(successor);
  EventKind kind = EventKind::kModify;
  if (!SuccessorKind(r.strStatus, next.strStatus, kind)) return -1;
  // A record appended after the snapshot was taken has no before-record, so its own working record
  // serves as one.
  const WorkingService& before = index <= SnapshotCount() ? SnapshotAt(index) : r;
  EventRouting routing;
  if (const int16_t routed = RouteEvent(before, EventKind::kModify, routing); routed <= 0)
    return routed;
  std::string text;
  if (!HasEventDate(next.vntStartDate) || !ChangeText(before, next, text)) return -1;
  // The service keys come from the old record at index, while the dates and the changes come from
  // the successor.
  FillEventRecord(index, next.vntStartDate, next.vntStartDate, kind, routing, text, event);
  return 1;
}

bool FillEventRecord(int32_t index, const Variant& event_date, const Variant& due_date,
                     EventKind kind, const EventRouting& routing, const std::string& text,
                     Z1_EVENT_TYPE& e) {
  const WorkingService& r = WorkingAt(index);
  const Z1_CUSTOMER_TYPE& customer = WorkingCustomer();
  e.CustomerKey = customer.CustomerKey;
  e.CustomerID = customer.CustomerID;
  e.ServiceKey = r.vntServiceKey;
  e.OriginalServiceKey = r.vntOriginalServiceKey;
  e.Type = "S";
  e.SubType = SubTypeOf(kind);
  e.AssignmentType = routing.assignment_type;
  e.Assignee = routing.assignee;
  e.Status = "T";
  // Assignment type "S" gets a blank priority, every other one "3".
  e.Priority = routing.assignment_type == "S" ? "" : "3";
  e.EventClass = ClassOf(kind);
  e.TimeToComplete = int32_t{0};
  e.BillStatus = "N";
  e.ProcessStatus = "N";
  e.EntryDate = Date::Today();
  e.EventDate = event_date;
  e.DueDate = due_date;
  // The sorting date follows the due date, so a close that is due a day later also sorts a day
  // later.
  e.SortingDate = due_date;
  e.CompletionDate = Null;
  e.EntryUserID = State().active_user;
  e.CompletionUserID.clear();
  e.Notes = text;
  e.Resolution.clear();
  return true;
}

bool IsServiceClosing(const WorkingService& r) {
  if (NoDate(r.vntEndDate)) return false;
  const std::string& op = r.strSwitchOperation;
  if (op == "P" || op == "E") return false;
  // "D" defers to the switch operation of the service type. If that is "P" or "E" the end date is
  // no closing; if the type is not found, the operation is "" and the service counts as closing.
  if (op == "D") {
    const int32_t t = FindServiceType(r.strServiceType);
    const std::string type_op = t ? ServiceTypeAt(t).switch_operation : "";
    if (type_op == "P" || type_op == "E") return false;
  }
  return true;
}

int32_t FindSuccessor(int32_t index) {
  const int32_t count = WorkingCount();
  // Appended records lie past the snapshot's count: with 3 snapshot and 5 working records, only 4
  // and 5 are searched. The lowest match wins.
  for (int32_t j = SnapshotCount() + 1; j <= count; ++j)
    if (WorkingAt(j).source_index == index) return j;
  return 0;
}

}  // namespace lyx
