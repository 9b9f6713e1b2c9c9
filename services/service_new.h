// New service records: NewService with its defaults, automatic service IDs
// from the customer's service counter, and the two rules that reshape a
// service when it is first stored (fixed term, free trial). Stores nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interface/records.h"
#include "services/service_record.h"

namespace lyx {

// Public NewService: the working list becomes one new record of the
// caller's strServiceType, handed back in full with the customer's raised
// TotalServiceCount. Always True.
bool NewService(Z1_SERVICE_TYPE& service, Z1_CUSTOMER_TYPE& customer);

// Fills working record `index` (1-based) with the defaults of a new
// service of the given type.
void NewServiceDefaults(int32_t index, std::string_view service_type);

// A customer's service counter as a number: Null, Empty or negative
// count as 0.
int32_t ServiceCounter(const Variant& total);

// Raises the working customer's TotalServiceCount (Null or negative
// counts as 0) by one and answers the new value.
int32_t NextServiceCount();

// An automatic service ID: the counter formatted with the picture, where
// the first "[[CUSTOMERID]]" (any case) stands for the customer ID. ""
// when the picture cannot be used.
std::string FormatServiceID(std::string_view format, std::string_view customer_id, int32_t counter);

// Fixed-term periods: when the record's period ends a service after a
// number of intervals, sets the end date, next charge date and cancel
// reason; applied tells whether it did. Always True.
bool ApplyEndInterval(WorkingService& record, bool& applied);

// Free trials: an ordered or active service whose promotion has a free
// interval and whose type has a trial type becomes that trial type until
// the end of the free interval, switching back afterwards. Always True.
bool ApplyFreeTrial(WorkingService& record);

}  // namespace lyx
