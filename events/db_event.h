// The event record (one work order, a row of tblEvent) and its two row
// operations over a resultset the caller opened, plus the event-by-key
// query of start-up. Never opens or closes a resultset of its own.
#pragma once

#include <cstdint>
#include <string>

#include "interface/value.h"

namespace lyx {

namespace db { struct QueryRecord; }

// One work order; each field maps to the tblEvent column of its name.
struct Z1_EVENT_TYPE {
  Variant EventKey = Null;  // Null until stored; never written
  Variant CustomerKey = Null;
  std::string CustomerID;
  Variant ServiceKey = Null;
  Variant OriginalServiceKey = Null;
  Variant SortingDate = Null;
  std::string Status;
  std::string Type;
  std::string SubType;
  std::string AssignmentType;
  std::string Assignee;
  std::string Priority;
  std::string EventClass;
  Variant TimeToComplete = Null;
  std::string BillStatus;
  std::string ProcessStatus;
  Variant EntryDate = Null;
  Variant EventDate = Null;
  Variant DueDate = Null;
  Variant CompletionDate = Null;
  std::string EntryUserID;
  std::string CompletionUserID;
  std::string Notes;
  std::string Resolution;
};

// Results of GetEventRecord besides 0.
inline constexpr int16_t kEventUnreadable = -2;  // a field failed; reported
inline constexpr int16_t kEventHeld = -3;        // held by someone else; fields read
inline constexpr int16_t kEventGone = -6;        // changed or deleted; nothing read

// Builds the event-by-key query on the default connection.
bool InitEventQueries();
// The query InitEventQueries built (null before).
db::QueryRecord* EventByKeyQuery();

// Reads the current row into the record and leaves it in edit mode:
// 0, kEventHeld, kEventGone or kEventUnreadable.
int16_t GetEventRecord(int16_t resultset, Z1_EVENT_TYPE& event);
// Reads the current row into the record without editing it; false (and
// reported) when a field fails.
bool ReadEventRecord(int16_t resultset, Z1_EVENT_TYPE& event);
// Whether the two records would write the same row (EventKey aside).
bool SameEventFields(const Z1_EVENT_TYPE& a, const Z1_EVENT_TYPE& b);
// Stores the record: a new row when its EventKey is Null, else the
// current row. The record itself is not changed.
bool SaveEventRecord(int16_t resultset, const Z1_EVENT_TYPE& event);

}  // namespace lyx
