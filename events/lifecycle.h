// Lifecycle of one service and its children: delete, close, suspend and
// unsuspend, as rules over the working list and the working customer. Writes
// the database only through the save transaction and its row deletion.
#pragma once

#include <cstdint>
#include <string_view>

#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

// The public operations. index is the 1-based position in services; an
// index outside 1 to the number of services throws std::out_of_range before
// anything is touched. On a False before the commit services and customer
// stay as passed (a hand-back that fails after it: HandBackServices).
bool DeleteService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Z1_CUSTOMER_TYPE& customer);
bool CloseService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Date end_date,
                  Z1_CUSTOMER_TYPE& customer);
bool SuspendService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Date suspend_date,
                    Z1_CUSTOMER_TYPE& customer);
bool UnsuspendService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Date unsuspend_date,
                      Z1_CUSTOMER_TYPE& customer);

// Rules over the working list; index is 1-based. False after a reported
// failure (a full load or a row deletion).

// Closes the record at end_date, then its children.
bool CloseServiceTree(int32_t index, Date end_date);
// Closes the children of parent_key (a Null key has none), recursively:
// ordered ones become cancelled ("I"); open, active and suspended ones end.
bool CloseChildServices(const Variant& parent_key, Date end_date, std::string_view reason);

// Suspends the record and its open and active children. The children walk
// shares one date: a date moved for one record holds for the rest.
bool SuspendServiceTree(int32_t index, Date date);
// Children among records 1..count only (copies appended later are skipped).
bool SuspendChildServices(const Variant& parent_key, Date& date, int32_t count);
// Closes the record ("C") and appends its suspended copy ("S").
bool SuspendServiceRecord(Date& date, int32_t index);

// Unsuspends the record and its suspended children, as the suspend walk.
bool UnsuspendServiceTree(int32_t index, Date date);
bool UnsuspendChildServices(const Variant& parent_key, Date& date, int32_t count);
// Ends the suspended record ("U") and appends its reopened copy ("O").
bool UnsuspendServiceRecord(Date& date, int32_t index);

// A date on or before the record's start date becomes the start date and
// the record closes free of charge on it; otherwise the record ends the day
// before the date.
void ReopenServiceCheckStartDate(Date& date, Date& end, int32_t index);
// Ends the record at end, pulling its next charge date back to end.
void ReopenServiceSetEndDate(Date end, int32_t index);

// Deletes the record's rows and every descendant's, and removes them from
// the working list (the customer's active count drops for each record that
// was not ordered). Runs inside the delete save transaction.
bool DeleteServiceTree(int32_t index);
// The list part of a deletion: removes record index, renumbers the source
// indexes and lowers the active count. No database work.
void RemoveWorkingService(int32_t index);

}  // namespace lyx
