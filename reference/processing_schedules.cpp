/*
 * Caches the processing schedules and derives charge dates from them. The loader fills a vector
 * and an index of 1-based positions in it; the two customer calculations turn a schedule ID into
 * its terms, multiply a count by the interval to get a length, and let the interval functions
 * place the dates. They return False with an error text on failure and write the result date only
 * on success. The schedules have to be loaded first, since the calculations do not load them and
 * an ID that is not found is given default terms.
 */
#include "reference/processing_schedules.h"

#include <limits>
#include <optional>

#include "interface/records.h"
#include "interface/thread_state.h"
#include "reference/intervals.h"
#include "reference/table_loader.h"
#include "reference/value_ops.h"

namespace lyx {
namespace {

ScheduleCache& Cache() { return State().reference.schedules; }

Variant NullAs(const Variant& v, int16_t replacement) {
  return v.IsNull() ? Variant(replacement) : v;
}

// Interval, unit and one count of the customer's schedule, or the defaults
// of a monthly schedule without prebilling.
struct ScheduleTerms {
  int16_t interval = 1;
  std::string unit = "M";
  int16_t charge_count = 1;
  int16_t prebill_count = 0;
};

// The defaults apply only when the ID is not found. A schedule that is found is used as it stands,
// so an interval that was Null in the table counts as 0 here, not as the default 1.
ScheduleTerms TermsOf(std::string_view schedule_id) {
  ScheduleTerms t;
  const int32_t i = FindProcessingSchedule(schedule_id);
  if (i == 0) return t;
  const ProcessingScheduleEntry& e = ProcessingScheduleAt(i);
  t.interval = ToInteger(e.interval);
  t.unit = e.interval_unit;
  t.charge_count = ToInteger(e.charge_interval_count);
  t.prebill_count = ToInteger(e.prebill_interval_count);
  return t;
}

// The product as a 16-bit count; none when it does not fit, which the
// calculations report as a failure of their own (not as an interval
// length the schedule gave).
std::optional<int16_t> Product(int16_t a, int16_t b) {
  // Multiplied in 32 bits so that the range can be tested before narrowing: 200 times 200 is
  // 40000, above 32767, and gives no value instead of a wrapped one.
  const int32_t p = static_cast<int32_t>(a) * b;
  if (p < std::numeric_limits<int16_t>::min() || p > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  return static_cast<int16_t>(p);
}

}  // namespace

bool LoadProcessingSchedules() {
  ScheduleCache& c = Cache();
  if (c.loaded) return true;
  // The index holds positions in the vector, so both are emptied together. A failed load leaves
  // the loaded flag False, and the next call then starts over from empty containers.
  c.schedules.clear();
  c.index.Clear();
  c.loaded = LoadTable({
      "SELECT * FROM tblProcessingSchedule ORDER BY Description",
      {"Unable to build query for processing schedules", "Unable to query for processing schedules",
       "Unable to get processing schedule info", "Unable to move to next processing schedule",
       "Unable to load processing schedules"},
      [&] {
        ProcessingScheduleEntry& e = c.schedules.emplace_back();
        e.key = ReadValue("ProcessingScheduleKey", lyxdtKey);
        e.schedule_id = ReadText("ProcessingScheduleID");
        e.description = ReadText("Description");
        e.status = ReadText("Status");
        e.interval = NullAs(ReadValue("Interval", lyxdtInteger), 0);
        e.interval_unit = ReadText("IntervalUnit");
        e.period_end_days = ReadText("PeriodEndDays");
        e.order_operation = NullAs(ReadValue("OrderOperation", lyxdtInteger), 3);
        e.order_round_up = NullAs(ReadValue("OrderRoundUp", lyxdtInteger), 0);
        e.prebill_interval_count = NullAs(ReadValue("PrebillIntervalCount", lyxdtInteger), 0);
        e.charge_offset = NullAs(ReadValue("ChargeOffset", lyxdtInteger), 0);
        e.charge_interval_count = NullAs(ReadValue("ChargeIntervalCount", lyxdtInteger), 0);
        e.collection_offset = NullAs(ReadValue("CollectionOffset", lyxdtInteger), 0);
        e.collection_sync = NullAs(ReadValue("CollectionSync", lyxdtInteger), 0);
        e.bill_offset = NullAs(ReadValue("BillOffset", lyxdtInteger), 0);
        e.bill_sync = NullAs(ReadValue("BillSync", lyxdtInteger), 0);
        e.bill_due_date_offset = NullAs(ReadValue("BillDueDateOffset", lyxdtInteger), 0);
      },
      [&] {
        // Runs after the row was appended, so the vector's size is the row's 1-based position, the
        // number ProcessingScheduleAt expects.
        return c.index.Add(c.schedules.back().schedule_id,
                           static_cast<int32_t>(c.schedules.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
  return c.loaded;
}

int32_t FindProcessingSchedule(std::string_view schedule_id) {
  return Cache().index.Find(schedule_id);
}

// Index 0, the answer for an unknown ID, must be ruled out by the caller: it wraps to a huge
// position and at() throws.
const ProcessingScheduleEntry& ProcessingScheduleAt(int32_t index) {
  return Cache().schedules.at(index - 1);
}

// The last charge date takes precedence, and the start date counts only when there is none. A last
// charge on 31 January gives a period starting on 1 February, while a first charge period starts
// on the start date itself. With a charge count of 3 and an interval of 2 the period is 6 units
// long.
bool CalculateNextChargeDate(std::string_view schedule_id, const Variant& start_date,
                             const Variant& last_charge_date, const Variant& period_end_day,
                             Variant& next_charge_date, std::string& error_text) {
  const ScheduleTerms t = TermsOf(schedule_id);
  Date base;
  if (auto last = DayOf(last_charge_date)) {
    base = last->AddDays(1);
  } else if (auto start = DayOf(start_date)) {
    base = *start;
  } else {
    error_text = "Customer start date is missing";
    return false;
  }
  const std::optional<int16_t> length = Product(t.charge_count, t.interval);
  if (!length) {
    error_text = "Unable to calculate next charge date";
    return false;
  }
  Date end;
  const std::string e = GetIntervalEndDate(base, *length, t.unit, period_end_day, end);
  if (!e.empty()) {
    error_text = "Customer charge period end date " + e;
    return false;
  }
  if (!end.InCalendar()) {
    error_text = "Unable to calculate next charge date";
    return false;
  }
  next_charge_date = end;
  return true;
}

// Without prebilling the run date is the last charge date, or the start date when nothing was
// charged yet. With prebilling the interval functions go back from the last charge date, or from
// the day before the start date, by prebill count times interval, and the run falls on the day
// before the interval start they give.
bool CalculateNextChargeRunDate(std::string_view schedule_id, const Variant& start_date,
                                const Variant& last_charge_date, const Variant& period_end_day,
                                Variant& next_charge_run_date, std::string& error_text) {
  const ScheduleTerms t = TermsOf(schedule_id);
  const auto start_day = DayOf(start_date);
  if (!start_day) {
    error_text = "Customer start date is missing";
    return false;
  }
  const Date start = *start_day;
  const auto last = DayOf(last_charge_date);
  const bool charged = last.has_value();
  if (!charged && t.prebill_count == 0) {
    next_charge_run_date = start;
    return true;
  }
  const Date base = charged ? *last : start.AddDays(-1);
  Date run = base;
  if (t.prebill_count >= 1) {
    const std::optional<int16_t> length = Product(t.prebill_count, t.interval);
    if (!length) {
      error_text = "Unable to calculate next charge run date";
      return false;
    }
    Date window_start;
    const std::string e =
        GetIntervalStartDate(base, *length, t.unit, period_end_day, window_start);
    if (!e.empty()) {
      error_text = "Customer charge period start date " + e;
      return false;
    }
    run = window_start.AddDays(-1);
  }
  // Only a customer already charged is held to the start date. A first prebilled charge may have
  // to run before the service period begins, so its earlier date is kept.
  if (charged && run < start) run = start;
  if (!run.InCalendar()) {
    error_text = "Unable to calculate next charge run date";
    return false;
  }
  next_charge_run_date = run;
  return true;
}

// N and O take the start date as it was passed in. A, C and S take the next charge date moved by
// the schedule's charge offset: 20 June with an offset of 5 gives 25 June. The date stays unmoved
// when the schedule is unknown, and it is Null when there is no next charge date or the letter is
// another one. The letters are compared with case.
Variant NextChargeRunDateRule(std::string_view status, const Variant& start_date,
                              const Variant& next_charge_date, std::string_view schedule_id) {
  if (status == "N" || status == "O") return start_date;
  if (status != "A" && status != "C" && status != "S") return Null;
  const auto next = DayOf(next_charge_date);
  if (!next) return Null;
  const int32_t i = FindProcessingSchedule(schedule_id);
  if (i == 0) return *next;
  return next->AddDays(ToInteger(ProcessingScheduleAt(i).charge_offset));
}

}  // namespace lyx
