// The dates of a charge: the through date that the customer's processing
// schedule sets by its order operation, and the anchor of a service's first
// billing period to be charged. Reads the working customer and the schedule
// cache; reports into Message; writes nothing.
#pragma once

#include <cstdint>

#include "interface/value.h"
#include "reference/processing_schedules.h"
#include "services/service_record.h"

namespace lyx {

// The day of month a service's first period ends on: vntNextChargeDay when
// it is a period end for the day before the start, else the start's day of
// month minus 1 (0 meaning 31).
Variant FirstBillingDay(const Variant& next_charge_day, Date start);

// The date a charge runs through for order operation 1 to 4 of the
// schedule. False after reporting why.
bool OrderThroughDate(const WorkingService& record, const ProcessingScheduleEntry& schedule,
                      Date& through);

// The end of the service's first billing period (order operation 3).
Date FirstPeriodEnd(const WorkingService& record, Date start);

// The end of the customer's charge period that holds the service's start
// (order operation 2); nullopt after reporting why.
std::optional<Date> CustomerCycleEnd(Date service_start);

// The start of the billing period that holds charge_start and the day of
// month its periods end on. False after reporting why.
bool FindChargeAnchor(const WorkingService& record, Date charge_start, Date& anchor,
                      Variant& billing_day);

// The date n months on, the day clamped to the month's length.
Date AddMonths(Date date, int months);

}  // namespace lyx
