// The per-thread state of the event units (db_event, service_events and
// their helpers): the event-by-key query, the five event classes, the
// open-order flags of the running pass and the parent-ID cache. Plain data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/value.h"

namespace lyx {

namespace db { struct QueryRecord; }

// The event classes of section Event, trimmed as read.
struct EventClasses {
  std::string open, modify, close, suspend, unsuspend;
};

struct EventState {
  std::shared_ptr<db::QueryRecord> event_query;  // event by key, built at start-up
  int16_t event_resultset = 0;                   // its open resultset; 0 = none
  EventClasses classes;
  std::vector<bool> open_flags;  // flag of snapshot record i at [i - 1]
  Variant parent_key = Null;     // the last parent looked up, and its ID
  std::string parent_id;
  std::shared_ptr<db::QueryRecord> parent_query;  // built on first use
};

// The calling thread's event state.
EventState& Events();

}  // namespace lyx
