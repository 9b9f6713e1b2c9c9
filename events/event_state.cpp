/*
 * Reaches the event state as a member of the thread's State().
 */
#include "events/event_state.h"

#include "interface/thread_state.h"

namespace lyx {

EventState& Events() { return State().events; }

}  // namespace lyx
