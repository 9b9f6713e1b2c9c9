// The service event pass of a save: the event-class settings, the change
// test, the refresh of open work orders in tblEvent and the new work orders
// of every change. Reads the service lists; writes only tblEvent.
#pragma once

#include <cstdint>
#include <string_view>

namespace lyx {

inline constexpr std::string_view kEventInUseMessage =
    "An event record is in use and cannot be updated.\r\rPlease wait awhile and then try again.";

// Reads and checks the five event classes of section Event (start-up).
bool LoadServiceEventSettings();

// Writes the work orders of the changes between the snapshot and the
// working list; runs inside the caller's transaction, after the services
// were saved. False leaves the transaction for the caller to roll back.
bool RaiseServiceEvents();

// The change test of snapshot record index against working record index;
// full also compares status, switch fields and dates, and is False for a
// type that routes no work order at all.
bool IsServiceChanged(int32_t index, bool full);

}  // namespace lyx
