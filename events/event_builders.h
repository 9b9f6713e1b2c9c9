// The builders of the service work orders: routing by the service type's
// assignment types, the dates of each kind, and the filling of an event
// record. Read the service lists and the catalogue; store nothing.
#pragma once

#include <cstdint>
#include <string>

#include "events/db_event.h"
#include "interface/value.h"
#include "services/service_record.h"

namespace lyx {

enum class EventKind { kOpen, kModify, kClose, kSuspend, kUnsuspend };

// Whom a work order goes to; assignee empty for "A" and "S".
struct EventRouting {
  std::string assignment_type;
  std::string assignee;
};

// The builders answer 1 (filled, to be stored), 0 (no work order for this
// routing) or -1 (failure, reported). Indexes are working-list indexes.
int16_t BuildOpenEvent(int32_t index, Z1_EVENT_TYPE& event);
int16_t BuildCloseEvent(int32_t index, Z1_EVENT_TYPE& event);
int16_t BuildModifyEvent(int32_t index, Z1_EVENT_TYPE& event);
int16_t BuildSuccessorEvent(int32_t index, int32_t successor, Z1_EVENT_TYPE& event);

// The routing of a kind from the record's service type (the modify
// routing serves suspend and unsuspend too): 1, 0 or -1 as the builders.
int16_t RouteEvent(const WorkingService& record, EventKind kind, EventRouting& routing);

// Sets every field of a service work order but EventKey.
bool FillEventRecord(int32_t index, const Variant& event_date, const Variant& due_date,
                     EventKind kind, const EventRouting& routing, const std::string& text,
                     Z1_EVENT_TYPE& event);

// The closing test: an end date that only marks a switch is no closing.
bool IsServiceClosing(const WorkingService& record);
// The record appended during this call as a copy of index; 0 when none.
int32_t FindSuccessor(int32_t index);

}  // namespace lyx
