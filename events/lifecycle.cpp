#include "events/lifecycle.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "customers/working_customer.h"
#include "events/service_events.h"
#include "interface/thread_state.h"
#include "reference/processing_schedules.h"
#include "services/package_derivation.h"
#include "services/service_checks.h"
#include "services/service_load.h"
#include "services/service_record.h"
#include "services/service_save.h"
#include "services/service_validation.h"

namespace lyx {
namespace {

bool NoValue(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

std::optional<Date> DateOf(const Variant& v) {
  if (!v.IsDateLike()) return std::nullopt;
  return v.ToDate();
}

// A child names its parent by key; a parent without a key has no children.
bool IsChildOf(const WorkingService& r, const Variant& parent_key) {
  const std::string parent = KeyText(parent_key);
  return !parent.empty() && KeyText(r.vntParentServiceKey) == parent;
}

// The children each walk visits, by status.
bool ClosesChild(std::string_view status) {
  return status == "R" || status == "O" || status == "A" || status == "S";
}
bool SuspendsChild(std::string_view status) {
  return status == "R" || status == "O" || status == "A";
}
bool UnsuspendsChild(std::string_view status) { return status == "S"; }

using ChildVisit = bool (*)(std::string_view status);

// The record at `index` and the descendants that a walk visiting the
// children `visits` admits will read, found on the records as they stand
// (a walk changes a record only after reading it). Repeated keys cannot
// make it run on: it stops growing past the size of the list.
std::vector<int32_t> TreeMembers(int32_t index, ChildVisit visits) {
  std::vector<int32_t> members{index};
  const auto n = static_cast<size_t>(WorkingCount());
  for (size_t k = 0; k < members.size() && members.size() <= n; ++k) {
    const Variant key = WorkingAt(members[k]).vntServiceKey;
    for (int32_t i = 1; i <= WorkingCount(); ++i)
      if (IsChildOf(WorkingAt(i), key) && visits(WorkingAt(i).strStatus)) members.push_back(i);
  }
  return members;
}

// Runs a walk over the tree at `index` with its members read ahead; what
// it did not take is forgotten before anything else reads a record.
template <class Walk>
bool WithTreeReadAhead(int32_t index, ChildVisit visits, Walk&& walk) {
  ReadAhead(TreeMembers(index, visits));
  const bool done = walk();
  DropReadAhead();
  return done;
}

void ResetSwitch(WorkingService& r) {
  r.strSwitchOperation = "N";
  r.strSwitchServiceType.clear();
  r.strSwitchServicePeriod.clear();
  r.strSwitchPromotionID.clear();
  r.blnSwitchChargeFlag = false;
}

void CancelDateToday(WorkingService& r) {
  if (NoValue(r.vntCancelDate)) r.vntCancelDate = Date::Today();
}

Variant RunDate(const WorkingService& r) {
  return NextChargeRunDateRule(r.strStatus, r.vntStartDate, r.vntNextChargeDate,
                               WorkingCustomer().ProcessingScheduleID);
}

// A closed record is charged up to its end date unless it is charged up to
// an earlier date already (a suspended record always takes the end date).
bool EndsBeforeNextCharge(const WorkingService& r, Date end_date) {
  const auto next = DateOf(r.vntNextChargeDate);
  return r.strStatus == "S" || !next || end_date < *next;
}

// An ordered child of a closed or suspended parent is cancelled before it
// ever started.
void CancelOrdered(WorkingService& r, Date end_date) {
  r.strStatus = "I";
  r.vntEndDate = end_date;
  CancelDateToday(r);
  r.vntNextChargeDate = Null;
  ResetSwitch(r);
}

// An open, active or suspended child ends with its parent.
void EndChild(WorkingService& r, Date end_date) {
  r.vntEndDate = end_date;
  CancelDateToday(r);
  if (EndsBeforeNextCharge(r, end_date)) r.vntNextChargeDate = end_date;
  ResetSwitch(r);
}

int32_t ActiveCount() {
  const Variant& n = WorkingCustomer().ActiveServiceCount;
  return NoValue(n) ? 0 : n.ToLong().value_or(0);
}

void RaiseActiveCount() {
  int32_t n = ActiveCount();
  if (n < 0) n = 0;
  WorkingCustomer().ActiveServiceCount = n + 1;
  WorkingCustomer().Status = "A";
}

void LowerActiveCount() {
  int32_t n = ActiveCount() - 1;
  if (n < 0) n = 0;
  WorkingCustomer().ActiveServiceCount = n;
  if (n == 0) WorkingCustomer().Status = "I";
}

// The fields every appended copy starts from: a new row for the same
// service, with its answers inserted again.
WorkingService NewCopyOf(int32_t index, std::string_view status, Date date) {
  WorkingService copy = WorkingAt(index);
  copy.vntServiceKey = Null;
  copy.strStatus = std::string(status);
  copy.vntStartDate = date;
  copy.vntEndDate = Null;
  copy.vntCancelDate = Null;
  copy.vntLastChargeDate = Null;
  copy.vntLastChargeDay = Null;
  copy.vntNextChargeDate = Null;
  copy.vntNextChargeRunDate = Null;
  copy.vntLastChargeRunDate = Null;
  copy.blnFreeOpenFlag = false;
  copy.blnFreeCloseFlag = false;
  ResetSwitch(copy);
  copy.source_index = index;
  for (InfoAnswer& a : copy.info) a.vntServiceInfoResponseKey = Null;
  return copy;
}

// Charged-through dates of a copy: all cleared, or, given `before`, only
// those that lie before it.
void ClearChargedThrough(WorkingService& r, const std::optional<Date>& before) {
  for (Variant* v : {&r.vntPrepaidChargedThroughDate, &r.vntPostpaidChargedThroughDate,
                     &r.vntUsageChargedThroughDate}) {
    if (!before) {
      *v = Null;
      continue;
    }
    const auto d = DateOf(*v);
    if (d && *d < *before) *v = Null;
  }
}

void Append(WorkingService record) { Services().working.push_back(std::move(record)); }

using RecordRule = bool (*)(Date&, int32_t);
using ChildrenRule = bool (*)(const Variant&, Date&, int32_t);

// Loads the record, applies the rule to it, then to the children that were
// in the list before the rule appended anything.
bool ReopenTree(int32_t index, Date date, RecordRule record_rule, ChildrenRule children_rule,
                ChildVisit visits) {
  return WithTreeReadAhead(index, visits, [&] {
    if (!EnsureServiceLoaded(index)) return false;
    const int32_t count = WorkingCount();
    const Variant key = WorkingAt(index).vntServiceKey;
    if (!record_rule(date, index)) return false;
    return children_rule(key, date, count);
  });
}

// Closes the record at end_date, then its children.
bool CloseTree(int32_t index, Date end_date) {
  const std::string reason = WorkingAt(index).strCancelReasonCode;
  if (!EnsureServiceLoaded(index)) return false;
  WorkingService& r = WorkingAt(index);
  // The reason the caller gave survives the reading of the stored row.
  if (!reason.empty()) r.strCancelReasonCode = reason;
  r.vntEndDate = end_date;
  CancelDateToday(r);
  if (EndsBeforeNextCharge(r, end_date)) {
    r.vntNextChargeDate = end_date;
    r.vntNextChargeRunDate = RunDate(r);
  }
  ResetSwitch(r);
  const Variant key = r.vntServiceKey;
  return CloseChildServices(key, end_date, reason);
}

// Arrays from the client are read from index 1.
void CheckServiceIndex(const Array<Z1_SERVICE_TYPE>& services, int32_t index) {
  if (index < 1 || index > services.UBound())
    throw std::out_of_range("Service index " + std::to_string(index) + " is outside 1 to " +
                            std::to_string(services.UBound() < 1 ? 0 : services.UBound()));
}

template <class Operation>
bool RunLifecycle(Array<Z1_SERVICE_TYPE>& services, int32_t index, Z1_CUSTOMER_TYPE& customer,
                  Operation&& operation) {
  CheckServiceIndex(services, index);
  if (!TakeServices(services, customer)) return false;
  if (!operation()) return false;
  return HandBackServices(services, customer);
}

// The caller's array is the snapshot: a stored service changed by another
// user since it was loaded is not overwritten from it (its cancel reason is
// a close's input, not compared). The hand-back after the commit prices the
// ordered services; dates it could not price are refused before anything
// is written.
bool SaveWorkingList() {
  return ValidateChargeDates() &&
         SaveTransaction(kSaveModeServices, 0, nullptr, StoredCheck::kButCancelReason);
}

// The lock rereads the customer row, which would undo the active count the
// unsuspend rules raised; so each reopened service is counted again on the
// row as read under the lock, then the working list is saved with its work
// orders as every other save.
bool CountAndSaveReopened(int32_t reopened) {
  for (int32_t k = 0; k < reopened; ++k) RaiseActiveCount();
  return SaveServiceRecords(StoredCheck::kButCancelReason) && RaiseServiceEvents();
}

int32_t AppendedCount() {
  return WorkingCount() - static_cast<int32_t>(Services().snapshot.size());
}

}  // namespace

bool DeleteService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Z1_CUSTOMER_TYPE& customer) {
  return RunLifecycle(services, index, customer, [&] {
    return SaveTransaction(kSaveModeDeleteTree, index, DeleteServiceTree);
  });
}

bool CloseService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Date end_date,
                  Z1_CUSTOMER_TYPE& customer) {
  return RunLifecycle(services, index, customer,
                      [&] { return CloseServiceTree(index, end_date) && SaveWorkingList(); });
}

bool SuspendService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Date suspend_date,
                    Z1_CUSTOMER_TYPE& customer) {
  return RunLifecycle(services, index, customer,
                      [&] { return SuspendServiceTree(index, suspend_date) && SaveWorkingList(); });
}

bool UnsuspendService(Array<Z1_SERVICE_TYPE>& services, int32_t index, Date unsuspend_date,
                      Z1_CUSTOMER_TYPE& customer) {
  return RunLifecycle(services, index, customer, [&] {
    return UnsuspendServiceTree(index, unsuspend_date) &&
           SaveTransaction(kSaveModeDeleteTree, AppendedCount(), CountAndSaveReopened);
  });
}

bool CloseServiceTree(int32_t index, Date end_date) {
  return WithTreeReadAhead(index, ClosesChild, [&] { return CloseTree(index, end_date); });
}

bool CloseChildServices(const Variant& parent_key, Date end_date, std::string_view reason) {
  for (int32_t i = 1; i <= WorkingCount(); ++i) {
    if (!IsChildOf(WorkingAt(i), parent_key)) continue;
    const std::string status = WorkingAt(i).strStatus;
    if (!ClosesChild(status)) continue;
    const bool ordered = status == "R";
    if (!EnsureServiceLoaded(i)) return false;
    WorkingService& r = WorkingAt(i);
    if (ordered)
      CancelOrdered(r, end_date);
    else
      EndChild(r, end_date);
    r.strCancelReasonCode = std::string(reason);
    const Variant key = r.vntServiceKey;
    if (!CloseChildServices(key, end_date, reason)) return false;
  }
  return true;
}

bool SuspendServiceTree(int32_t index, Date date) {
  return ReopenTree(index, date, SuspendServiceRecord, SuspendChildServices, SuspendsChild);
}

bool SuspendChildServices(const Variant& parent_key, Date& date, int32_t count) {
  for (int32_t i = 1; i <= count; ++i) {
    if (!IsChildOf(WorkingAt(i), parent_key)) continue;
    const std::string status = WorkingAt(i).strStatus;
    if (!SuspendsChild(status)) continue;
    if (!EnsureServiceLoaded(i)) return false;
    if (status == "R")
      CancelOrdered(WorkingAt(i), date);
    else if (!SuspendServiceRecord(date, i))
      return false;
    const Variant key = WorkingAt(i).vntServiceKey;
    if (!SuspendChildServices(key, date, count)) return false;
  }
  return true;
}

bool SuspendServiceRecord(Date& date, int32_t index) {
  Date end;
  ReopenServiceCheckStartDate(date, end, index);
  ReopenServiceSetEndDate(end, index);
  WorkingService& r = WorkingAt(index);
  r.strStatus = "C";
  ResetSwitch(r);
  WorkingService copy = NewCopyOf(index, "S", date);
  if (State().startup.unsuspend_charge) ClearChargedThrough(copy, std::nullopt);
  Append(std::move(copy));
  return true;
}

bool UnsuspendServiceTree(int32_t index, Date date) {
  return ReopenTree(index, date, UnsuspendServiceRecord, UnsuspendChildServices,
                    UnsuspendsChild);
}

bool UnsuspendChildServices(const Variant& parent_key, Date& date, int32_t count) {
  for (int32_t i = 1; i <= count; ++i) {
    if (!IsChildOf(WorkingAt(i), parent_key) || !UnsuspendsChild(WorkingAt(i).strStatus)) continue;
    if (!EnsureServiceLoaded(i) || !UnsuspendServiceRecord(date, i)) return false;
    const Variant key = WorkingAt(i).vntServiceKey;
    if (!UnsuspendChildServices(key, date, count)) return false;
  }
  return true;
}

bool UnsuspendServiceRecord(Date& date, int32_t index) {
  Date end;
  ReopenServiceCheckStartDate(date, end, index);
  WorkingService& r = WorkingAt(index);
  r.strStatus = "U";
  r.vntEndDate = end;
  CancelDateToday(r);
  r.blnFreeOpenFlag = false;
  r.blnFreeCloseFlag = false;
  ResetSwitch(r);
  RaiseActiveCount();
  WorkingService copy = NewCopyOf(index, "O", date);
  copy.vntNextChargeDay = Null;
  copy.strSwitchOperation = "D";
  ClearChargedThrough(copy, State().startup.unsuspend_charge ? std::nullopt
                                                             : std::optional<Date>(date));
  ComputeNextChargeDates(copy.vntPeriodLength, copy.strPeriodUnit, copy.vntStartDate, int16_t{0},
                         copy.vntEndDate, copy.vntNextChargeDate, copy.vntNextChargeDay);
  copy.vntNextChargeRunDate = RunDate(copy);
  Append(std::move(copy));
  return true;
}

void ReopenServiceCheckStartDate(Date& date, Date& end, int32_t index) {
  WorkingService& r = WorkingAt(index);
  const auto start = DateOf(r.vntStartDate);
  if (start && date <= *start) {
    date = *start;
    end = *start;
    r.blnFreeCloseFlag = true;
  } else {
    end = date.AddDays(-1);
  }
}

void ReopenServiceSetEndDate(Date end, int32_t index) {
  WorkingService& r = WorkingAt(index);
  r.vntEndDate = end;
  CancelDateToday(r);
  const auto next = DateOf(r.vntNextChargeDate);
  if (!next || *next > end) {
    r.vntNextChargeDate = end;
    r.vntNextChargeRunDate = RunDate(r);
  }
}

void RemoveWorkingService(int32_t index) {
  std::vector<WorkingService>& working = Services().working;
  const bool ordered = WorkingAt(index).strStatus == "R";
  working.erase(working.begin() + (index - 1));
  for (WorkingService& r : working) {
    if (r.source_index == index)
      r.source_index = 0;
    else if (r.source_index > index)
      --r.source_index;
  }
  RebuildKeyIndex();
  if (!ordered) LowerActiveCount();
}

bool DeleteServiceTree(int32_t index) {
  const Variant key = WorkingAt(index).vntServiceKey;
  // A service changed by another user since the caller loaded it is not
  // deleted from the caller's old array.
  if (!StoredServicesUnchanged({index}, StoredCheck::kButCancelReason) || !DeleteServiceRows(key))
    return false;
  RemoveWorkingService(index);
  for (int32_t i = 1; i <= WorkingCount();) {
    if (!IsChildOf(WorkingAt(i), key)) {
      ++i;
      continue;
    }
    if (!DeleteServiceTree(i)) return false;
    i = 1;  // the list moved: scan again from the first record
  }
  return true;
}

}  // namespace lyx
