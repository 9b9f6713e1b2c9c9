/*
 * Works out the dates of a charge by stepping through billing periods with the interval functions.
 * OrderThroughDate picks one of four rules from the schedule; the customer-cycle rule walks a
 * scratch copy of the working customer, so the shared one stays unchanged. FindChargeAnchor
 * chooses a known period boundary near the wanted date, and StepAnchor moves it period by period.
 * Failures go to the message list and come back as false or nullopt, and the output dates may be
 * used only after success.
 */
#include "charging/charge_periods.h"

#include <optional>
#include <string>

#include "customers/working_customer.h"
#include "interface/messages.h"
#include "reference/intervals.h"
#include "reference/value_ops.h"

namespace lyx {
namespace {

// The day before the start's day of month, 0 meaning 31.
Variant DayBefore(Date start) {
  // A start on the 15th gives 14. A start on the 1st gives 0 and so 31, the last day of the
  // longest month.
  const int day = start.day() - 1;
  return Variant(static_cast<int16_t>(day == 0 ? 31 : day));
}

// Charge interval count times interval as a 16-bit length (0 when out of
// range, which the interval arithmetic refuses).
Variant ScheduleLength(const ProcessingScheduleEntry& s) {
  // The product is formed in 32 bits before the range test: 3 times 2 gives 6, while 200 times 200
  // gives 40000, which does not fit 16 bits and becomes 0.
  const int32_t p = static_cast<int32_t>(ToInteger(s.charge_interval_count)) * ToInteger(s.interval);
  return p < -32768 || p > 32767 ? Variant(int16_t{0}) : Variant(static_cast<int16_t>(p));
}

Date ScheduleEnd(const WorkingService& record, const ProcessingScheduleEntry& s, Date start) {
  Date end;
  if (GetIntervalEndDate(start, ScheduleLength(s), s.interval_unit,
                         FirstBillingDay(record.vntNextChargeDay, start), end)
          .empty())
    return end;
  // When the interval arithmetic reports an error, the count is taken as calendar months and the
  // unit is ignored: 15 January with a count of 2 ends on 14 March.
  return AddMonths(start, ToInteger(s.charge_interval_count)).AddDays(-1);
}

// One step of the customer-cycle walk on the scratch customer: its next
// charge date (the customer's own replacing it once) and the run date.
bool NextCycle(Z1_CUSTOMER_TYPE& c, const Variant& own_next, bool& own_used, Variant& run) {
  std::string error;
  Variant next;
  if (!CalculateNextChargeDate(c.ProcessingScheduleID, c.StartDate, c.LastChargeDate,
                               c.PeriodEndDay, next, error)) {
    AddMessage(error);
    return false;
  }
  // The customer's own date replaces the first computed date that is not later than it. The flag
  // then keeps it from being used again, or the walk could never pass it.
  if (!own_used && CompareValues(own_next, next) >= 0) {
    next = own_next;
    own_used = true;
  }
  c.NextChargeDate = next;
  // The run date is computed from LastChargeDate, so a replaced next date affects it only in the
  // following cycle, once the caller has moved that date to LastChargeDate.
  if (!CalculateNextChargeRunDate(c.ProcessingScheduleID, c.StartDate, c.LastChargeDate,
                                  c.PeriodEndDay, run, error)) {
    AddMessage(error);
    return false;
  }
  return true;
}

// Forward from the anchor to the period that ends on or after charge_start,
// or back to the one that starts on or before it.
bool StepAnchor(const WorkingService& r, Date charge_start, Date& anchor, const Variant& day) {
  std::string error;
  // With month-end periods, an anchor of 1 March and a charge_start of 15 April, the first end, 31
  // March, is too early, so the anchor moves to 1 April. The next end, 30 April, stops the loop.
  if (charge_start >= anchor) {
    for (;;) {
      Date end;
      error = GetIntervalEndDate(anchor, r.vntPeriodLength, r.strPeriodUnit, day, end);
      if (!error.empty() || end >= charge_start) break;
      anchor = end.AddDays(1);
    }
  } else {
    // The day before the anchor lies in the previous period, so asking for that period's start
    // moves back exactly one period.
    while (error.empty() && charge_start < anchor)
      error = GetIntervalStartDate(anchor.AddDays(-1), r.vntPeriodLength, r.strPeriodUnit, day,
                                   anchor);
  }
  if (error.empty()) return true;
  AddMessage("Service " + error);
  return false;
}

}  // namespace

Date AddMonths(Date date, int months) {
  // Months are counted from year 0, so year ends need no special case. For 31 January 2023 plus 1,
  // the total is 24277, which gives year 2023 and month 2, and the day drops from 31 to 28.
  const int total = date.year() * 12 + (date.month() - 1) + months;
  const int year = total / 12, month = total % 12 + 1;
  const int day = std::min(date.day(), Date::DaysInMonth(year, month));
  return Date::FromYmd(year, month, day);
}

Variant FirstBillingDay(const Variant& next_charge_day, Date start) {
  if (!next_charge_day.IsNull() && MatchesPeriodEndDay(next_charge_day, start.AddDays(-1)))
    return next_charge_day;
  return DayBefore(start);
}

Date FirstPeriodEnd(const WorkingService& record, Date start) {
  Date end;
  if (GetIntervalEndDate(start, record.vntPeriodLength, record.strPeriodUnit,
                         FirstBillingDay(record.vntNextChargeDay, start), end)
          .empty())
    return end;
  // If the record's period length or unit is refused, the first period is one month: 15 January
  // ends on 14 February.
  return AddMonths(start, 1).AddDays(-1);
}

std::optional<Date> CustomerCycleEnd(Date service_start) {
  const Z1_CUSTOMER_TYPE& customer = WorkingCustomer();
  if (customer.NextChargeRunDate.IsNull()) {
    AddMessage("Next charge run date is missing");
    return std::nullopt;
  }
  if (customer.NextChargeDate.IsNull()) {
    AddMessage("Next charge date is missing");
    return std::nullopt;
  }
  const std::optional<Date> run = DayOf(customer.NextChargeRunDate);
  // The customer's current cycle has not run by the service's start, so its next charge date is
  // the answer and no walk is needed.
  if (run && *run > service_start) return DayOf(customer.NextChargeDate);
  Z1_CUSTOMER_TYPE scratch = customer;
  const Variant own_next = customer.NextChargeDate;
  bool own_used = false;
  for (;;) {
    Variant next_run;
    if (!NextCycle(scratch, own_next, own_used, next_run)) return std::nullopt;
    const std::optional<Date> d = DayOf(next_run);
    if (d && *d > service_start) break;
    // The cycle just tried becomes the last one charged, so the next step starts after it. Without
    // this the loop would compute the same cycle forever.
    scratch.LastChargeDate = scratch.NextChargeDate;
  }
  return DayOf(scratch.LastChargeDate);
}

bool OrderThroughDate(const WorkingService& record, const ProcessingScheduleEntry& schedule,
                      Date& through) {
  const std::optional<Date> start = DayOf(record.vntStartDate);
  const std::optional<Date> next = DayOf(record.vntNextChargeDate);
  if (!start) {
    AddMessage("Service start date is missing");
    return false;
  }
  // The next charge date is demanded for every operation, though only operation 1 uses it.
  if (!next) {
    AddMessage("Service next charge date is missing");
    return false;
  }
  switch (ToInteger(schedule.order_operation)) {
    case 1:
      through = *next;
      return true;
    case 2:
      // When no cycle end is found, operation 2 falls back to the service's own first period, as
      // operation 3 does.
      if (const std::optional<Date> end = CustomerCycleEnd(*start)) {
        through = *end;
        return true;
      }
      through = FirstPeriodEnd(record, *start);
      return true;
    case 3:
      through = FirstPeriodEnd(record, *start);
      return true;
    case 4:
      through = ScheduleEnd(record, schedule, *start);
      return true;
    default:
      AddMessage("Order operation is invalid");
      return false;
  }
}

bool FindChargeAnchor(const WorkingService& r, Date charge_start, Date& anchor,
                      Variant& billing_day) {
  const std::optional<Date> start = DayOf(r.vntStartDate);
  const std::optional<Date> next = DayOf(r.vntNextChargeDate);
  if (!start) {
    AddMessage("Service start date is missing");
    return false;
  }
  if (!next) {
    AddMessage("Service next charge date is missing");
    return false;
  }
  const std::optional<Date> last = DayOf(r.vntLastChargeDate);
  // The comparison is strict: a charge_start equal to the next charge date still belongs to the
  // period ending that day. With a next date of 31 March, 1 April anchors on 1 April, while 31
  // March anchors on the day after the last charge.
  if (charge_start > *next) {
    anchor = next->AddDays(1);
    billing_day = r.vntNextChargeDay;
  } else if (last) {
    anchor = last->AddDays(1);
    billing_day = r.vntLastChargeDay;
  } else {
    // A service never charged has no earlier boundary, so its start opens the first period.
    anchor = *start;
    billing_day = DayBefore(*start);
  }
  return StepAnchor(r, charge_start, anchor, billing_day);
}

}  // namespace lyx
