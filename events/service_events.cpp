#include "events/service_events.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings.h"
#include "database/db_convert.h"
#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/query_params.h"
#include "events/db_event.h"
#include "events/event_builders.h"
#include "events/event_credentials.h"
#include "events/event_state.h"
#include "events/event_text.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "reference/code_tables.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/service_record.h"

namespace lyx {
namespace {

struct ClassSetting {
  const char* key;
  std::string EventClasses::*value;
  const char* name;
};

constexpr ClassSetting kClassSettings[] = {
    {"ServiceOpen", &EventClasses::open, "open"},
    {"ServiceModify", &EventClasses::modify, "modify"},
    {"ServiceClose", &EventClasses::close, "close"},
    {"ServiceSuspend", &EventClasses::suspend, "suspend"},
    {"ServiceUnsuspend", &EventClasses::unsuspend, "unsuspend"},
};

bool IsRouted(const std::string& assignment_type) {
  return assignment_type == "U" || assignment_type == "G" || assignment_type == "A" ||
         assignment_type == "S";
}

bool RoutesAnyKind(const ServiceTypeEntry& t) {
  return IsRouted(t.open_assignment_type) || IsRouted(t.modify_assignment_type) ||
         IsRouted(t.close_assignment_type);
}

// Snapshot records that have a working record at the same position.
int32_t PairedCount() { return std::min(SnapshotCount(), WorkingCount()); }

bool LeftOrdered(int32_t i) {
  return SnapshotAt(i).strStatus == "R" && WorkingAt(i).strStatus != "R";
}

// Answers of the questions whose change raises a modify work order.
bool FlaggedAnswersDiffer(const ServiceTypeEntry& t, const WorkingService& a,
                          const WorkingService& b) {
  for (size_t k = 0; k < t.info.size(); ++k) {
    if (!ServiceInfoAt(t.info[k].info_index).modify_event) continue;
    const long pos = static_cast<long>(k + 1);
    const std::string none;
    const std::string& x = a.info.Contains(pos) ? a.info(pos).strResponse : none;
    const std::string& y = b.info.Contains(pos) ? b.info(pos).strResponse : none;
    if (x != y) return true;
  }
  return false;
}

// The where clause of the open work orders of the changed services; false
// when there is nothing for the pass to do.
bool EventWhereClause(std::string& where) {
  std::string keys;
  bool new_records = WorkingCount() > SnapshotCount();
  for (int32_t i = 1; i <= PairedCount(); ++i) {
    new_records = new_records || LeftOrdered(i);
    if (SnapshotAt(i).strStatus == "R" || !IsServiceChanged(i, true)) continue;
    keys += (keys.empty() ? "" : ",") + db::VBToQuery(WorkingAt(i).vntServiceKey, lyxdtKey);
  }
  if (!keys.empty()) {
    where = "(ServiceKey IN (" + keys + ")) AND (Type = " + db::VBToQuery("S", lyxdtString) +
            ") AND (Status = " + db::VBToQuery("T", lyxdtString) + ")";
    return true;
  }
  where = "(0 <> 0)";
  return new_records;
}

// Stores a built work order: r is the builder's answer.
bool StoreBuilt(int16_t rs, int16_t r, const Z1_EVENT_TYPE& event) {
  if (r < 0) return false;
  return r == 0 || SaveEventRecord(rs, event);
}

// What bringing an open work order up to date does to its row.
enum class EventChange { kNone, kSave, kDelete, kFail };

// The change a builder's answer r asks for: the rebuilt record is saved
// only where it differs from the stored one.
EventChange BuiltChange(int16_t r, const Z1_EVENT_TYPE& stored, const Z1_EVENT_TYPE& built) {
  if (r < 0) return EventChange::kFail;
  return r == 0 || SameEventFields(stored, built) ? EventChange::kNone : EventChange::kSave;
}

EventChange PlanOpenEvent(int32_t i, Z1_EVENT_TYPE& e) {
  const Z1_EVENT_TYPE stored = e;
  const EventChange change = BuiltChange(BuildOpenEvent(i, e), stored, e);
  if (change == EventChange::kFail) return change;
  std::vector<bool>& flags = Events().open_flags;
  if (i <= static_cast<int32_t>(flags.size())) flags[i - 1] = true;
  return change;
}

// A modify work order dated before the service started goes; one dated
// after it ended moves to the end date.
EventChange PlanModifyEvent(const WorkingService& w, Z1_EVENT_TYPE& e) {
  if (e.EventDate.IsNull()) {
    AddMessage("Event date is missing");
    return EventChange::kFail;
  }
  if (!w.vntStartDate.IsNull() && !w.vntStartDate.IsEmpty() &&
      CompareValues(e.EventDate, w.vntStartDate) == 1)
    return EventChange::kDelete;
  if (!w.vntEndDate.IsNull() && !w.vntEndDate.IsEmpty() &&
      CompareValues(e.EventDate, w.vntEndDate) == -1) {
    e.EventDate = e.DueDate = e.SortingDate = w.vntEndDate;
    return EventChange::kSave;
  }
  return EventChange::kNone;
}

EventChange PlanCloseEvent(int32_t i, Z1_EVENT_TYPE& e) {
  if (FindSuccessor(i) != 0 || !IsServiceClosing(WorkingAt(i))) return EventChange::kDelete;
  const Z1_EVENT_TYPE stored = e;
  return BuiltChange(BuildCloseEvent(i, e), stored, e);
}

// What bringing one open work order up to date with its service changes;
// e becomes the record to save.
EventChange PlanEvent(Z1_EVENT_TYPE& e) {
  if (e.Status != "T") return EventChange::kNone;
  const int32_t i = FindServiceIndex(e.ServiceKey);
  if (i == 0) {
    AddMessage("Event service key references a service which is not loaded");
    return EventChange::kFail;
  }
  if (!WorkingAt(i).blnLoaded) return EventChange::kNone;
  const EventClasses& c = Events().classes;
  if (e.EventClass == c.open) return PlanOpenEvent(i, e);
  if (e.EventClass == c.modify) return PlanModifyEvent(WorkingAt(i), e);
  if (e.EventClass == c.close) return PlanCloseEvent(i, e);
  if (e.EventClass == c.suspend || e.EventClass == c.unsuspend) return EventChange::kNone;
  AddMessage("Event class is invalid");
  return EventChange::kFail;
}

// The refusal of a work order that could not be locked: held by another
// user, or changed or deleted since it was read.
void ReportLockFailure(int16_t rc) {
  if (rc == db::code::kDataChanged || rc == db::code::kRecordDeleted)
    AddEventDbMessage("Unable to load event");
  else
    AddMessage(kEventInUseMessage);
}

// Writes the change of the current row, which the transaction holds.
bool ApplyChange(int16_t rs, EventChange change, const Z1_EVENT_TYPE& e) {
  if (const int16_t rc = db::Edit(rs, -1); rc < 0) {
    ReportLockFailure(rc);
    return false;
  }
  if (change == EventChange::kSave) return SaveEventRecord(rs, e);
  if (db::Delete(rs) >= 0) return true;
  AddEventDbMessage("Unable to delete event");
  return false;
}

// The open work orders the save changes, as bookmarks; false when one
// cannot be brought up to date.
bool PlanOpenEvents(int16_t rs, std::vector<int32_t>& changing) {
  for (db::MoveFirst(rs); !db::IsEOF(rs);) {
    Z1_EVENT_TYPE e;
    if (!ReadEventRecord(rs, e)) return false;
    const EventChange change = PlanEvent(e);
    if (change == EventChange::kFail) return false;
    Variant bookmark;
    if (change != EventChange::kNone && db::GetBookmark(rs, bookmark) == 0)
      changing.push_back(bookmark.AsLong());
    if (db::MoveNext(rs) < 0) {
      AddEventDbMessage("Unable to move to next event");
      return false;
    }
  }
  return true;
}

// Brings the open work orders up to date: the ones that change are locked
// together in one statement, read afresh and changed; the others are left
// alone.
bool RefreshOpenEvents(int16_t rs) {
  std::vector<int32_t> changing;
  if (!PlanOpenEvents(rs, changing)) return false;
  if (changing.empty()) return true;
  if (const int16_t rc = db::LockRows(rs, changing); rc < 0) {
    ReportLockFailure(rc);
    return false;
  }
  for (const int32_t bookmark : changing) {
    Z1_EVENT_TYPE e;
    if (db::SetBookmark(rs, Variant(bookmark)) < 0 || !ReadEventRecord(rs, e)) return false;
    const EventChange change = PlanEvent(e);
    if (change == EventChange::kFail) return false;
    if (change != EventChange::kNone && !ApplyChange(rs, change, e)) return false;
  }
  return true;
}

// Successor, close or modify work orders of the snapshot records. A record
// that was still ordered in the snapshot is left to the pass over new
// records, which gives it its open work order.
bool RaiseChangedEvents(int16_t rs) {
  const std::vector<bool>& flags = Events().open_flags;
  for (int32_t i = 1; i <= PairedCount(); ++i) {
    const WorkingService& w = WorkingAt(i);
    if (!w.blnLoaded || w.strStatus == "R" || SnapshotAt(i).strStatus == "R") continue;
    Z1_EVENT_TYPE e;
    int16_t r = 0;
    if (const int32_t s = FindSuccessor(i); s != 0)
      r = BuildSuccessorEvent(i, s, e);
    else if (IsServiceClosing(w) && !IsServiceClosing(SnapshotAt(i)))
      r = BuildCloseEvent(i, e);
    else if (IsServiceChanged(i, false) && !flags[i - 1])
      r = BuildModifyEvent(i, e);
    if (!StoreBuilt(rs, r, e)) return false;
  }
  return true;
}

bool RaiseNewRecordEvents(int16_t rs, int32_t w) {
  const WorkingService& r = WorkingAt(w);
  if (r.strStatus == "R") return true;
  if (r.source_index == 0) {
    Z1_EVENT_TYPE open;
    if (!StoreBuilt(rs, BuildOpenEvent(w, open), open)) return false;
  }
  Z1_EVENT_TYPE e;
  if (const int32_t s = FindSuccessor(w); s != 0)
    return StoreBuilt(rs, BuildSuccessorEvent(w, s, e), e);
  if (IsServiceClosing(r)) return StoreBuilt(rs, BuildCloseEvent(w, e), e);
  return true;
}

// Records appended during the call, and records that left status "R", in
// display order.
bool RaiseNewEvents(int16_t rs) {
  const std::vector<int32_t> ordered = Services().ordered;
  for (const int32_t w : ordered) {
    if (w < 1 || w > WorkingCount()) continue;
    if (w <= SnapshotCount() && !LeftOrdered(w)) continue;
    if (!RaiseNewRecordEvents(rs, w)) return false;
  }
  return true;
}

}  // namespace

bool LoadServiceEventSettings() {
  EventClasses& c = Events().classes;
  for (const ClassSetting& s : kClassSettings) ReadINIString("Event", s.key, c.*s.value, "");
  for (const ClassSetting& s : kClassSettings) {
    if (!(c.*s.value).empty()) continue;
    AddMessage(std::string("Service ") + s.name + " event class is not specified");
    return false;
  }
  for (const ClassSetting& s : kClassSettings) {
    if (FindEventClass(c.*s.value) != 0) continue;
    AddMessage(std::string("Service ") + s.name + " event class is not defined");
    return false;
  }
  return true;
}

bool IsServiceChanged(int32_t index, bool full) {
  const WorkingService& w = WorkingAt(index);
  if (!w.blnLoaded) return false;
  const int32_t t = FindServiceType(w.strServiceType);
  if (t == 0) return true;
  const ServiceTypeEntry& type = ServiceTypeAt(t);
  if (full && !RoutesAnyKind(type)) return false;
  const WorkingService& s = SnapshotAt(index);
  if (s.strServiceID != w.strServiceID || s.strServiceType != w.strServiceType ||
      s.strLogin != w.strLogin || s.strPassword != w.strPassword || s.strName != w.strName)
    return true;
  if (full && (s.strStatus != w.strStatus || s.strSwitchOperation != w.strSwitchOperation ||
               s.strSwitchServiceType != w.strSwitchServiceType ||
               CompareValues(s.vntStartDate, w.vntStartDate) != 0 ||
               CompareValues(s.vntEndDate, w.vntEndDate) != 0))
    return true;
  return s.strServiceType == w.strServiceType && FlaggedAnswersDiffer(type, s, w);
}

bool RaiseServiceEvents() {
  EventState& st = Events();
  st.open_flags.assign(static_cast<size_t>(std::max(SnapshotCount(), 1)), false);
  // The parent's ID may have changed since an earlier save; one pass sees
  // one state of the rows.
  ForgetParentServiceID();
  std::string where;
  if (!EventWhereClause(where)) return true;
  db::QueryRecord q;
  if (db::BuildQuery(0, q, "SELECT * FROM tblEvent WHERE [Where Clause]",
                     db::QueryParams({"Where Clause", db::TypeOf(lyxdtNonField), where})) < 0) {
    AddEventDbMessage("Unable to build query to get events");
    return false;
  }
  const int16_t rs = db::Query(lyxrtExclusiveKeyset, q);
  if (rs < 0) {
    AddEventDbMessage("Unable to perform query to get events");
    return false;
  }
  const bool ok = RefreshOpenEvents(rs) && RaiseChangedEvents(rs) && RaiseNewEvents(rs);
  db::CloseResultset(rs);
  return ok;
}

}  // namespace lyx
