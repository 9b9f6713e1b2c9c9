/*
 * Moves a work order between its tblEvent row and the record through one column table, so reading,
 * writing and comparing all cover the same fields. Reads fill the record from the resultset's
 * current row; a save opens an edit or a new row, writes the columns and then calls Update. A step
 * that fails on an open edit is reported first and then cancelled. Database failures are reported
 * through AddEventDbMessage, because a work order's notes can hold service passwords that must not
 * reach an error text.
 */
#include "events/db_event.h"

#include <memory>

#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "events/event_credentials.h"
#include "events/event_state.h"
#include "interface/messages.h"
#include "interface/records.h"

namespace lyx {
namespace {

// One column of tblEvent: a variant field or a text field of the record.
struct EventColumn {
  const char* name;
  DataType type;
  // Exactly one of the two member pointers is set in each table entry. The loops test this one and
  // take the text field when it is null.
  Variant Z1_EVENT_TYPE::*value;
  std::string Z1_EVENT_TYPE::*text;
};

using E = Z1_EVENT_TYPE;

// Every column in table order; EventKey first, Resolution last.
constexpr EventColumn kColumns[] = {
    {"EventKey", lyxdtKey, &E::EventKey, nullptr},
    {"CustomerKey", lyxdtKeyRef, &E::CustomerKey, nullptr},
    {"CustomerID", lyxdtString, nullptr, &E::CustomerID},
    {"ServiceKey", lyxdtKeyRef, &E::ServiceKey, nullptr},
    {"OriginalServiceKey", lyxdtKeyRef, &E::OriginalServiceKey, nullptr},
    {"SortingDate", lyxdtDate, &E::SortingDate, nullptr},
    {"Status", lyxdtString, nullptr, &E::Status},
    {"Type", lyxdtString, nullptr, &E::Type},
    {"SubType", lyxdtString, nullptr, &E::SubType},
    {"AssignmentType", lyxdtString, nullptr, &E::AssignmentType},
    {"Assignee", lyxdtString, nullptr, &E::Assignee},
    {"Priority", lyxdtString, nullptr, &E::Priority},
    {"EventClass", lyxdtString, nullptr, &E::EventClass},
    {"TimeToComplete", lyxdtLong, &E::TimeToComplete, nullptr},
    {"BillStatus", lyxdtString, nullptr, &E::BillStatus},
    {"ProcessStatus", lyxdtString, nullptr, &E::ProcessStatus},
    {"EntryDate", lyxdtDate, &E::EntryDate, nullptr},
    {"EventDate", lyxdtDate, &E::EventDate, nullptr},
    {"DueDate", lyxdtDate, &E::DueDate, nullptr},
    {"CompletionDate", lyxdtDate, &E::CompletionDate, nullptr},
    {"EntryUserID", lyxdtString, nullptr, &E::EntryUserID},
    {"CompletionUserID", lyxdtString, nullptr, &E::CompletionUserID},
    {"Notes", lyxdtMemo, nullptr, &E::Notes},
    {"Resolution", lyxdtMemo, nullptr, &E::Resolution},
};

// Reads every column; the field batch stops at the first failure.
bool ReadEventFields(int16_t rs, Z1_EVENT_TYPE& event) {
  db::BeginFieldBatch(rs);
  for (const EventColumn& c : kColumns) {
    if (c.value) {
      db::GetFieldB(c.name, c.type, event.*c.value);
      continue;
    }
    Variant v("");
    db::GetFieldB(c.name, c.type, v);
    // Text is copied only while the batch status is 0, so a failed read leaves the record's field
    // as it was. A value that is not a string is converted, and one with no text form becomes "".
    if (db::FieldBatchStatus() == 0)
      event.*c.text = v.IsString() ? v.AsString() : v.ToText().value_or("");
  }
  return db::FieldBatchStatus() == 0;
}

// Writes CustomerKey to Resolution; EventKey is never written.
bool WriteEventFields(int16_t rs, const Z1_EVENT_TYPE& event) {
  db::BeginFieldBatch(rs);
  for (const EventColumn& c : kColumns) {
    // Text columns have a null value pointer, so this comparison can match only the key column.
    if (c.value == &E::EventKey) continue;
    db::SetFieldB(c.name, c.type, c.value ? event.*c.value : Variant(event.*c.text));
  }
  return db::FieldBatchStatus() == 0;
}

}  // namespace

bool InitEventQueries() {
  auto q = std::make_shared<db::QueryRecord>();
  if (db::BuildQuery(0, *q, "SELECT * FROM tblEvent WHERE EventKey = [Event Key]",
                     db::QueryParams({"Event Key", db::TypeOf(lyxdtKey), Null})) < 0) {
    AddEventDbMessage("Unable to build query for event record");
    return false;
  }
  // The state is touched only once the query is built, so a failure leaves any earlier query in
  // place.
  EventState& s = Events();
  s.event_query = std::move(q);
  s.event_resultset = 0;
  return true;
}

db::QueryRecord* EventByKeyQuery() { return Events().event_query.get(); }

bool ReadEventRecord(int16_t rs, Z1_EVENT_TYPE& event) {
  if (ReadEventFields(rs, event)) return true;
  AddEventDbMessage("Unable to get event");
  return false;
}

bool SameEventFields(const Z1_EVENT_TYPE& a, const Z1_EVENT_TYPE& b) {
  for (const EventColumn& c : kColumns) {
    if (c.value == &E::EventKey) continue;
    if (c.value ? !(a.*c.value == b.*c.value) : a.*c.text != b.*c.text) return false;
  }
  return true;
}

int16_t GetEventRecord(int16_t rs, Z1_EVENT_TYPE& event) {
  // Edit comes before the read. Any failure other than the two codes below still reads the fields,
  // so the caller can show a row it may not change.
  const int16_t edit = db::Edit(rs, -1);
  if (edit == db::code::kDataChanged || edit == db::code::kRecordDeleted) return kEventGone;
  if (!ReadEventFields(rs, event)) {
    AddEventDbMessage("Unable to get event");
    // Only an edit that was opened here is cancelled. On a return of 0 it stays open, for the
    // caller to update or cancel.
    if (edit == 0) db::CancelUpdate(rs);
    return kEventUnreadable;
  }
  return edit == 0 ? 0 : kEventHeld;
}

bool SaveEventRecord(int16_t rs, const Z1_EVENT_TYPE& event) {
  // Null and Empty both mean that the record has no row yet. Otherwise the resultset must already
  // stand on the record's row, since the key is not used to find it.
  const bool is_new = event.EventKey.IsNull() || event.EventKey.IsEmpty();
  if (is_new ? db::AddNew(rs) < 0 : db::Edit(rs, -1) < 0) {
    AddEventDbMessage(is_new ? "Unable to add new event" : "Unable to edit event");
    return false;
  }
  if (!WriteEventFields(rs, event)) {
    // The message is added before CancelUpdate so that it is built from the error the failed write
    // left.
    AddEventDbMessage("Unable to update event");
    db::CancelUpdate(rs);
    return false;
  }
  if (db::Update(rs) < 0) {
    AddEventDbMessage("Unable to save event");
    db::CancelUpdate(rs);
    return false;
  }
  return true;
}

}  // namespace lyx
