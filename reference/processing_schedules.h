// Processing schedules: the cache of tblProcessingSchedule with its lookup,
// and the charge-date calculations that follow a customer's schedule (next
// charge date, next charge run date, a service's next charge run date).
// The calculations keep no state and never touch the message text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/value.h"
#include "reference/code_index.h"

namespace lyx {

struct ProcessingScheduleEntry {
  Variant key;
  std::string schedule_id;
  std::string description;
  std::string status;
  Variant interval;                // Null becomes 0
  std::string interval_unit;
  std::string period_end_days;
  Variant order_operation;         // Null becomes 3
  Variant order_round_up;          // Null becomes 0
  Variant prebill_interval_count;  // Null becomes 0
  Variant charge_offset;           // Null becomes 0
  Variant charge_interval_count;   // Null becomes 0
  Variant collection_offset, collection_sync, bill_offset, bill_sync, bill_due_date_offset;
};

struct ScheduleCache {
  bool loaded = false;
  std::vector<ProcessingScheduleEntry> schedules;
  CodeIndex index;
};

bool LoadProcessingSchedules();
int32_t FindProcessingSchedule(std::string_view schedule_id);
const ProcessingScheduleEntry& ProcessingScheduleAt(int32_t index);

// The customer's next charge date: the end of the charge period that starts
// the day after the last charge date (or on the start date).
bool CalculateNextChargeDate(std::string_view schedule_id, const Variant& start_date,
                             const Variant& last_charge_date, const Variant& period_end_day,
                             Variant& next_charge_date, std::string& error_text);
// The customer's next charge run date, with the schedule's prebilling.
bool CalculateNextChargeRunDate(std::string_view schedule_id, const Variant& start_date,
                                const Variant& last_charge_date, const Variant& period_end_day,
                                Variant& next_charge_run_date, std::string& error_text);
// A service's next charge run date by its status letter; schedule_id is
// the working customer's ProcessingScheduleID.
Variant NextChargeRunDateRule(std::string_view status, const Variant& start_date,
                              const Variant& next_charge_date, std::string_view schedule_id);

}  // namespace lyx
