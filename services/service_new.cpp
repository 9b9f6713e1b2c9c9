#include "services/service_new.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "customers/working_customer.h"
#include "interface/thread_state.h"
#include "reference/code_index.h"
#include "reference/intervals.h"
#include "reference/number_format.h"
#include "reference/processing_schedules.h"
#include "reference/promotions.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/service_load.h"
#include "services/service_settings.h"

namespace lyx {
namespace {

constexpr std::string_view kCustomerIdToken = "[[customerid]]";

bool HasKey(const Variant& key) { return !key.IsNull() && !key.IsEmpty(); }

// Today for a stored customer; a customer without key starts on its own
// start date, or today when it has none.
Variant DefaultStartDate() {
  const Z1_CUSTOMER_TYPE& c = WorkingCustomer();
  if (!HasKey(c.CustomerKey)) {
    if (auto d = DateOf(c.StartDate)) return d->DateOnly();
  }
  return Date::Today();
}

// The next charge date moved by the ChargeOffset of the customer's
// processing schedule (unchanged when the schedule is unknown).
Variant OffsetRunDate(const Variant& next_charge_date) {
  const int32_t s = FindProcessingSchedule(WorkingCustomer().ProcessingScheduleID);
  const auto next = DateOf(next_charge_date);
  if (s == 0 || !next) return next_charge_date;
  return next->AddDays(ToInteger(ProcessingScheduleAt(s).charge_offset));
}

void SetBlankFields(WorkingService& r, std::string_view service_type) {
  r.vntServiceKey = Null;
  r.vntOriginalServiceKey = Null;
  r.strServiceType = std::string(service_type);
  r.vntPeriodLength = Null;
  r.vntPurchaseOrderKey = Null;
  r.vntParentServiceKey = Null;
  r.strStatus = "N";
  r.vntResellerKey = Null;
  for (Variant* v : {&r.vntPrepaidChargedThroughDate, &r.vntPostpaidChargedThroughDate,
                     &r.vntUsageChargedThroughDate, &r.vntLastChargeDate, &r.vntLastChargeDay,
                     &r.vntLastChargeRunDate, &r.vntDiscountRate, &r.vntCreateDateTime})
    *v = Null;
  r.strSwitchOperation = "D";
  r.source_index = 0;
  r.blnLoaded = true;
}

void SetDates(WorkingService& r) {
  r.vntStartDate = DefaultStartDate();
  // A Null length means one month: a new record is charged monthly until
  // a period is chosen.
  ComputeNextChargeDates(Null, "", r.vntStartDate, int16_t{0}, r.vntEndDate, r.vntNextChargeDate,
                         r.vntNextChargeDay);
  r.vntNextChargeRunDate = OffsetRunDate(r.vntNextChargeDate);
  r.vntCancelDate = Null;
}

void SetTypeFields(WorkingService& r) {
  const int32_t t = FindServiceType(r.strServiceType);
  r.blnAccountFlag = t ? ServiceTypeAt(t).account_flag : false;
  r.intNumInfo = t ? static_cast<int16_t>(ServiceTypeAt(t).info.size()) : int16_t{0};
  r.info = BlankAnswers(r.intNumInfo);
}

// The last day of a free interval of f units beginning on start; nullopt
// for a unit other than "D", "W" or "M".
std::optional<Date> TrialEnd(Date start, int f, std::string_view unit) {
  if (unit == "D") return start.AddDays(f - 1);
  if (unit == "W") return start.AddDays(7 * f - 1);
  if (unit != "M") return std::nullopt;
  // Months are added on the calendar: a day the target month lacks
  // becomes its last day (31 January plus one month is 28/29 February).
  const int y = start.year(), m = start.month() + f;
  const int d = std::min(start.day(), Date::DaysInMonth(y, m));
  return Date::FromYmd(y, m, d).AddDays(-1);
}

}  // namespace

int32_t ServiceCounter(const Variant& total) {
  const int32_t n = total.IsNull() || total.IsEmpty() ? 0 : total.ToLong().value_or(0);
  return n < 0 ? 0 : n;
}

int32_t NextServiceCount() {
  Variant& total = WorkingCustomer().TotalServiceCount;
  int32_t n = ServiceCounter(total);
  if (n < INT32_MAX) ++n;
  total = n;
  return n;
}

void NewServiceDefaults(int32_t index, std::string_view service_type) {
  WorkingService r;
  SetBlankFields(r, service_type);
  SetDates(r);
  SetTypeFields(r);
  WorkingAt(index) = std::move(r);
}

std::string FormatServiceID(std::string_view format, std::string_view customer_id,
                            int32_t counter) {
  std::string picture(format);
  const size_t p = FoldCase(picture).find(kCustomerIdToken);
  if (p != std::string::npos) {
    // Each character escaped so that the ID is copied as it stands (quotes
    // and picture characters included), unless the picture uses quotes of
    // its own, inside which an escape would be copied too.
    const bool escape = picture.find('"') == std::string::npos;
    std::string id;
    for (char c : customer_id) {
      if (escape) id += '\\';
      id += c;
    }
    picture.replace(p, kCustomerIdToken.size(), id);
  }
  return FormatIntegerText(counter, picture);
}

bool NewService(Z1_SERVICE_TYPE& service, Z1_CUSTOMER_TYPE& customer) {
  TakeCustomer(customer);
  ClearServiceLists();
  Services().working.emplace_back();
  NewServiceDefaults(1, service.strServiceType);
  const int32_t counter = NextServiceCount();
  WorkingService& r = WorkingAt(1);
  const ServiceSettings& s = ServiceSettingsNow();
  if (s.auto_number_service_id && State().startup.auto_number_top_level_service_id)
    r.strServiceID =
        FormatServiceID(s.auto_number_service_id_format, WorkingCustomer().CustomerID, counter);
  r.strPackageLevel = "";
  r.blnIsClosable = true;
  r.blnIsOKForProcessing = false;
  ToPublicRecord(r, WorkingCustomer().CustomerKey, service);
  ReturnCustomer(customer);
  return true;
}

bool ApplyEndInterval(WorkingService& record, bool& applied) {
  applied = false;
  const int32_t p = FindServicePeriod(record.strServicePeriod);
  if (p == 0) return true;
  const ServicePeriodEntry& period = ServicePeriodAt(p);
  const int16_t n = ToInteger(period.end_interval_count);
  const int16_t length = ToInteger(period.interval);
  const std::string& unit = period.interval_unit;
  if (n < 1 || length < 1 || (unit != "M" && unit != "W" && unit != "D")) return true;
  const auto start = DateOf(record.vntStartDate);
  if (!start) return true;  // nothing to count from
  Variant day = Null;
  if (unit == "M") day = int16_t(start->day() - 1 == 0 ? 31 : start->day() - 1);
  Date date = *start, end = *start;
  for (int16_t k = 0; k < n; ++k) {
    if (!GetIntervalEndDate(date, length, unit, day, end).empty()) return true;
    date = end.AddDays(1);
  }
  record.vntEndDate = end;
  record.strCancelReasonCode = ServiceSettingsNow().end_interval_cancel_reason_code;
  record.vntNextChargeDate = end;
  applied = true;
  return true;
}

bool ApplyFreeTrial(WorkingService& record) {
  if (record.strStatus != "R" && record.strStatus != "A") return true;
  const ServiceSettings& s = ServiceSettingsNow();
  if (record.strServiceType.ends_with(s.trial_service_type_suffix)) return true;
  const std::string trial_type = record.strServiceType + s.trial_service_type_suffix;
  const int32_t promotion = FindPromotion(record.strPromotionID);
  if (FindServiceType(trial_type) == 0 || promotion == 0) return true;
  const PromotionEntry& e = PromotionAt(promotion);
  const int16_t f = ToInteger(e.free_interval);
  const auto start = DateOf(record.vntStartDate);
  if (f < 1 || !start) return true;
  const auto end = TrialEnd(*start, f, e.free_interval_unit);
  if (!end) return true;
  record.strSwitchServiceType = record.strServiceType;
  record.strSwitchServicePeriod = record.strServicePeriod;
  record.strSwitchPromotionID = record.strPromotionID;
  record.strServiceType = trial_type;
  record.vntEndDate = *end;
  record.strCancelReasonCode = s.trial_cancel_reason_code;
  record.vntNextChargeDate = *end;
  record.blnFreeCloseFlag = true;
  record.strSwitchOperation = "E";
  record.blnSwitchChargeFlag = true;
  return true;
}

}  // namespace lyx
