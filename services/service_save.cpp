#include "services/service_save.h"

#include <algorithm>
#include <vector>

#include "customers/db_customer.h"
#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "database/db_convert.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "events/service_events.h"
#include "interface/messages.h"
#include "interface/text_util.h"
#include "interface/thread_state.h"
#include "reference/promotions.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/package_changes.h"
#include "services/package_derivation.h"
#include "services/service_answers.h"
#include "services/service_checks.h"
#include "services/service_load.h"
#include "services/service_new.h"
#include "services/service_record.h"
#include "services/service_validation.h"

namespace lyx {
namespace {

constexpr const char* kUpdateServicesSql = "SELECT * FROM tblService WHERE [Where Clause]";
constexpr const char* kDeleteServiceSql = "DELETE FROM tblService WHERE ServiceKey = [Service Key]";
constexpr const char* kDeleteAnswersSql =
    "DELETE FROM tblServiceInfoResponse WHERE ServiceKey = [Service Key]";

// LockCustomer and SaveCustomer results that carry no message.
constexpr int16_t kDuplicateCustomerKey = -4;
constexpr int16_t kNoCustomerRow = -5;

// A key the caller never gave (Null, or Empty in a record built by hand).
bool Missing(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

bool SameKey(const Variant& a, const Variant& b) {
  return !Missing(a) && !Missing(b) && KeyText(a) == KeyText(b);
}

// The change test compares the values as they stand.
struct ExactlySame {
  bool operator()(const Variant& a, const Variant& b, int16_t, int) const {
    return CompareValues(a, b) == 0;
  }
  bool operator()(const std::string& a, const std::string& b, int16_t, int) const { return a == b; }
  bool operator()(bool a, bool b, int16_t, int) const { return a == b; }
};

// The update columns, from ServiceType on (the insert writes ServiceID
// and OriginalServiceKey before them).
void SetColumnsFromType(const WorkingService& r) {
  db::SetFieldB("ServiceType", lyxdtString, r.strServiceType);
  db::SetFieldB("ServicePeriod", lyxdtString, r.strServicePeriod);
  db::SetFieldB("OfferCode", lyxdtString, r.strOfferCode);
  db::SetFieldB("PromotionID", lyxdtString, r.strPromotionID);
  db::SetFieldB("PurchaseOrderKey", lyxdtKeyRef, r.vntPurchaseOrderKey);
  db::SetFieldB("ParentServiceKey", lyxdtKeyRef, r.vntParentServiceKey);
  db::SetFieldB("AccountFlag", lyxdtBoolean, r.blnAccountFlag);
  db::SetFieldB("Status", lyxdtString, r.strStatus);
  db::SetFieldB("CancelReasonCode", lyxdtString, r.strCancelReasonCode);
  db::SetFieldB("ResellerKey", lyxdtKeyRef, r.vntResellerKey);
  db::SetFieldB("StartDate", lyxdtDate, r.vntStartDate);
  db::SetFieldB("EndDate", lyxdtDate, r.vntEndDate);
  db::SetFieldB("CancelDate", lyxdtDate, r.vntCancelDate);
  db::SetFieldB("PrepaidChargedThroughDate", lyxdtDate, r.vntPrepaidChargedThroughDate);
  db::SetFieldB("PostpaidChargedThroughDate", lyxdtDate, r.vntPostpaidChargedThroughDate);
  db::SetFieldB("UsageChargedThroughDate", lyxdtDate, r.vntUsageChargedThroughDate);
  db::SetFieldB("LastChargeDate", lyxdtDate, r.vntLastChargeDate);
  db::SetFieldB("LastChargeDay", lyxdtInteger, r.vntLastChargeDay);
  db::SetFieldB("NextChargeDate", lyxdtDate, r.vntNextChargeDate);
  db::SetFieldB("NextChargeDay", lyxdtInteger, r.vntNextChargeDay);
  db::SetFieldB("NextChargeRunDate", lyxdtDate, r.vntNextChargeRunDate);
  db::SetFieldB("LastChargeRunDate", lyxdtDate, r.vntLastChargeRunDate);
}

void SetMoreColumns(const WorkingService& r) {
  db::SetFieldB("FreeOpenFlag", lyxdtBoolean, r.blnFreeOpenFlag);
  db::SetFieldB("FreeCloseFlag", lyxdtBoolean, r.blnFreeCloseFlag);
  db::SetFieldB("SwitchOperation", lyxdtString, r.strSwitchOperation);
  db::SetFieldB("SwitchServiceType", lyxdtString, r.strSwitchServiceType);
  db::SetFieldB("SwitchServicePeriod", lyxdtString, r.strSwitchServicePeriod);
  db::SetFieldB("SwitchPromotionID", lyxdtString, r.strSwitchPromotionID);
  db::SetFieldB("SwitchChargeFlag", lyxdtBoolean, r.blnSwitchChargeFlag);
  db::SetFieldB("DiscountRate", lyxdtDouble, r.vntDiscountRate);
  db::SetFieldB("DiscountAccountCode", lyxdtString, r.strDiscountAccountCode);
  db::SetFieldB("Login", lyxdtString, r.strLogin);
  db::SetFieldB("Password", lyxdtString, r.strPassword);
  db::SetFieldB("Name", lyxdtString, r.strName);
  db::SetFieldB("Notes", lyxdtMemo, r.strNotes);
  db::SetFieldB("CreateUserID", lyxdtString, r.strCreateUserID);
  db::SetFieldB("CreateDateTime", lyxdtDateTime, r.vntCreateDateTime);
}

// Field batch of the update columns; the insert columns when inserting.
int16_t WriteServiceColumns(int16_t rs, const WorkingService& r, bool insert) {
  db::BeginFieldBatch(rs);
  if (insert) db::SetFieldB("CustomerKey", lyxdtKeyRef, WorkingCustomer().CustomerKey);
  db::SetFieldB("ServiceID", lyxdtString, r.strServiceID);
  if (insert) db::SetFieldB("OriginalServiceKey", lyxdtKeyRef, r.vntOriginalServiceKey);
  SetColumnsFromType(r);
  SetMoreColumns(r);
  return db::FieldBatchStatus();
}

// Whether the save checks and claims the offer code of working record
// index: only a top-level service claims, and only a code that is new on
// it (a new record, or the code changed). A suspend or unsuspend copy
// carries the claim of the service it continues; a code the service holds
// already is never checked again, so its expiry blocks nothing.
bool ClaimsNewCode(int32_t index) {
  const WorkingService& r = WorkingAt(index);
  if (TrimSpaces(r.strOfferCode).empty() || !Missing(r.vntParentServiceKey)) return false;
  if (index > SnapshotCount()) return r.source_index < 1;
  return !EqualNoCase(TrimSpaces(r.strOfferCode), TrimSpaces(SnapshotAt(index).strOfferCode));
}

// A claim is made in the name of the service: the original key that its
// records share (a new service's own key), so that a code the service
// claimed before passes again whichever of its records takes it.
bool ClaimNewCode(int32_t index) {
  if (!ClaimsNewCode(index)) return true;
  const WorkingService& r = WorkingAt(index);
  const Variant& service = Missing(r.vntOriginalServiceKey) ? r.vntServiceKey
                                                            : r.vntOriginalServiceKey;
  return ClaimOfferCode(r.strOfferCode, service);
}

// The services-to-update query over the changed stored services.
int16_t OpenUpdateQuery() {
  RebuildKeyIndex();
  std::string keys;
  if (!ChangedServiceKeys(keys)) return -1;
  const std::string clause = keys.empty() ? "(0 <> 0)" : "ServiceKey IN(" + keys + ")";
  db::QueryRecord query;
  if (db::BuildQuery(0, query, kUpdateServicesSql,
                     db::QueryParams({"Where Clause", db::TypeOf(lyxdtNonField), clause})) < 0) {
    AddDbMessage("Unable to build query to update services");
    return -1;
  }
  const int16_t rs = db::Query(lyxrtSharedKeyset, query);
  if (rs < 0) AddDbMessage("Unable to perform query to update services");
  return rs;
}

bool UpdateCurrentRow(int16_t rs) {
  Variant key(Null);
  if (db::GetField(rs, "ServiceKey", lyxdtKey, key) < 0) {
    AddDbMessage("Unable to get service key");
    return false;
  }
  if (key.IsNull()) {
    AddMessage("Service key is null");
    return false;
  }
  const int32_t i = FindServiceIndex(key);
  if (i == 0) {
    AddMessage("Service record key references record which is not loaded");
    return false;
  }
  return UpdateServiceRow(rs, i);
}

// The stored services the save rewrites, by working index (ascending).
std::vector<int32_t> ChangedStoredServices() {
  std::vector<int32_t> changed;
  for (int32_t i = 1; i <= SnapshotCount() && i <= WorkingCount(); ++i)
    if (!Missing(WorkingAt(i).vntServiceKey) && ServiceChanged(i)) changed.push_back(i);
  return changed;
}

bool UpdateRows(int16_t rs) {
  while (!db::IsEOF(rs)) {
    if (!UpdateCurrentRow(rs)) return false;
    if (db::MoveNext(rs) < 0) {
      AddDbMessage("Unable to move to next service record");
      return false;
    }
  }
  return true;
}

// A header-only record is never written, so its edits are not handed down.
void PropagatePackageChanges() {
  for (int32_t i = 1; i <= SnapshotCount() && i <= WorkingCount(); ++i) {
    const WorkingService& r = WorkingAt(i);
    if (r.blnLoaded && Missing(r.vntParentServiceKey)) PropagatePackageChange(i);
  }
}

// The initial children of new package services (not for the copies of a
// suspend or unsuspend, which carry their children already).
void ExpandNewPackages() {
  const int32_t first = SnapshotCount() + 1, last = WorkingCount();
  if (last < first) return;
  const std::string& status = WorkingAt(last).strStatus;
  if (status == "O" || status == "S") return;
  for (int32_t j = first; j <= last; ++j) WorkingAt(j).intParentIndex = 0;
  for (int32_t j = first; j <= last; ++j) AddPackageChildren(j);
}

// The first update pass, propagation, expansion and inserts.
bool FirstPass() {
  const int16_t rs = OpenUpdateQuery();
  if (rs < 0) return false;
  bool ok = UpdateRows(rs);
  if (ok) {
    PropagatePackageChanges();
    ExpandNewPackages();
    ok = ServiceIDsFree() && InsertNewServices(rs);
  }
  db::CloseResultset(rs);
  return ok;
}

bool SecondPass() {
  const int16_t rs = OpenUpdateQuery();
  if (rs < 0) return false;
  const bool ok = UpdateRows(rs);
  db::CloseResultset(rs);
  return ok;
}

// Reads ServiceKey of the row last added or changed.
bool ReadNewServiceKey(int16_t rs, Variant& key) {
  key = Null;
  if (db::MoveLastModified(rs) < 0 || db::GetField(rs, "ServiceKey", lyxdtKey, key) < 0) {
    AddDbMessage("Unable to get service key");
    return false;
  }
  if (key.IsNull()) {
    AddMessage("Service key is null");
    return false;
  }
  return true;
}

// A brand-new service: a minimal row gives the key, which is also its
// original key; the row is then edited again for the full write.
bool StoreMinimalRow(int16_t rs, WorkingService& r) {
  db::BeginFieldBatch(rs);
  db::SetFieldB("AccountFlag", lyxdtBoolean, false);
  if (db::FieldBatchStatus() < 0 || db::Update(rs) < 0) {
    AddDbMessage("Unable to get service key");
    db::CancelUpdate(rs);
    return false;
  }
  Variant key(Null);
  if (!ReadNewServiceKey(rs, key)) return false;
  if (db::Edit(rs, -1) < 0) {
    AddDbMessage("Unable to get service key");
    db::CancelUpdate(rs);
    return false;
  }
  r.vntServiceKey = key;
  r.vntOriginalServiceKey = key;
  return true;
}

// The type's account flag and blank answers for a record that has none.
void FillTypeDefaults(WorkingService& r) {
  if (r.info.UBound() != 0) return;
  const int32_t t = FindServiceType(r.strServiceType);
  r.blnAccountFlag = t != 0 && ServiceTypeAt(t).account_flag;
  r.intNumInfo = t == 0 ? 0 : static_cast<int16_t>(ServiceTypeAt(t).info.size());
  r.info = BlankAnswers(r.intNumInfo);
}

// The key of the last record with the status and original key, if any.
Variant LatestKeyOf(std::string_view status, const Variant& original_key) {
  Variant found(Null);
  for (int32_t k = 1; k <= WorkingCount(); ++k) {
    const WorkingService& c = WorkingAt(k);
    if (c.strStatus == status && SameKey(c.vntOriginalServiceKey, original_key) &&
        !Missing(c.vntServiceKey))
      found = c.vntServiceKey;
  }
  return found;
}

// A copy's parent key moves to the parent's own copy of the same status.
void RelinkToCopiedParent(WorkingService& r, std::string_view status) {
  if (Missing(r.vntParentServiceKey) || r.strStatus != status) return;
  const int32_t p = FindServiceIndex(r.vntParentServiceKey);
  if (p == 0) return;
  const Variant key = LatestKeyOf(status, WorkingAt(p).vntOriginalServiceKey);
  if (!key.IsNull()) r.vntParentServiceKey = key;
}

void LinkParent(WorkingService& r) {
  RelinkToCopiedParent(r, "S");
  RelinkToCopiedParent(r, "O");
  if (Missing(r.vntParentServiceKey) && r.intParentIndex > 0 && r.intParentIndex <= WorkingCount())
    r.vntParentServiceKey = WorkingAt(r.intParentIndex).vntServiceKey;
}

// The children of the record a copy was made from follow the new copy.
void RelinkCopiedChildren(int32_t j) {
  const WorkingService& r = WorkingAt(j);
  const std::string old_status = r.strStatus == "S" ? "C" : r.strStatus == "O" ? "U" : "";
  if (old_status.empty()) return;
  for (int32_t k = 1; k <= WorkingCount(); ++k) {
    const WorkingService& old = WorkingAt(k);
    if (k == j || old.strStatus != old_status ||
        !SameKey(old.vntOriginalServiceKey, r.vntOriginalServiceKey))
      continue;
    for (int32_t c = 1; c <= WorkingCount(); ++c) {
      WorkingService& child = WorkingAt(c);
      if (child.strStatus == r.strStatus && SameKey(child.vntParentServiceKey, old.vntServiceKey))
        child.vntParentServiceKey = r.vntServiceKey;
    }
  }
}

// Ends the write of a service row whose columns were set with the given
// batch status: the row is written, or the edit is abandoned with its message.
bool FinishServiceRow(int16_t rs, int16_t column_status) {
  if (column_status < 0) {
    AddDbMessage("Unable to update service record");
    db::CancelUpdate(rs);
    return false;
  }
  if (db::Update(rs) < 0) {
    AddDbMessage("Unable to save service record");
    db::CancelUpdate(rs);
    return false;
  }
  return true;
}

bool WriteNewRow(int16_t rs, WorkingService& r) {
  return FinishServiceRow(rs, WriteServiceColumns(rs, r, true));
}

bool InsertService(int16_t rs, int32_t j) {
  WorkingService& r = WorkingAt(j);
  bool applied = false;
  ApplyEndInterval(r, applied);
  if (!applied) ApplyFreeTrial(r);
  if (db::AddNew(rs) < 0) {
    AddDbMessage("Unable to add new service record");
    return false;
  }
  const bool brand_new = Missing(r.vntOriginalServiceKey) && r.source_index < 1;
  if (brand_new && !StoreMinimalRow(rs, r)) return false;
  if (Missing(r.vntOriginalServiceKey) && r.source_index >= 1 && r.source_index <= WorkingCount())
    r.vntOriginalServiceKey = WorkingAt(r.source_index).vntOriginalServiceKey;
  r.strCreateUserID = State().active_user;
  r.vntCreateDateTime = Date::Now();
  FillTypeDefaults(r);
  LinkParent(r);
  if (!WriteNewRow(rs, r)) return false;
  if (!brand_new && !ReadNewServiceKey(rs, r.vntServiceKey)) return false;
  Services().key_index[KeyText(r.vntServiceKey)] = j;
  if (!ClaimNewCode(j)) return false;
  RelinkCopiedChildren(j);
  return AddServicePromotion(j);
}

bool DeleteByKey(const char* sql, const Variant& key, const char* build_message,
                 const char* execute_message) {
  db::QueryRecord query;
  if (db::BuildQuery(0, query, sql, db::QueryParams({"Service Key", db::TypeOf(lyxdtKey), key})) <
      0) {
    AddDbMessage(build_message);
    return false;
  }
  if (db::Execute(query) < 0) {
    AddDbMessage(execute_message);
    return false;
  }
  return true;
}

// Step 3 of the transaction: the mode's database work.
bool RunSaveWork(int16_t mode, int32_t index, DeleteTreeWork delete_tree, StoredCheck check) {
  if (mode == kSaveModeServices) return SaveServiceRecords(check) && RaiseServiceEvents();
  if (mode == kSaveModeDeleteTree && delete_tree) return delete_tree(index);
  AddMessage("Unable to save services");
  return false;
}

bool LoadArrays(const Array<Z1_SERVICE_TYPE>& old_services,
                const Array<Z1_SERVICE_TYPE>& new_services) {
  ServiceState& s = Services();
  s.snapshot.assign(std::max<long>(0, old_services.UBound()), WorkingService{});
  for (long i = 1; i <= old_services.UBound(); ++i)
    ToWorkingRecord(old_services(i), s.snapshot[i - 1]);
  s.working.assign(std::max<long>(0, new_services.UBound()), WorkingService{});
  for (long i = 1; i <= new_services.UBound(); ++i)
    ToWorkingRecord(new_services(i), s.working[i - 1]);
  RebuildKeyIndex();
  return PackageDerivation();
}

bool RefreshAndValidate() {
  const Date today = Date::Today();
  for (int32_t i = 1; i <= WorkingCount(); ++i) {
    if (!ServiceChanged(i)) continue;
    WorkingService& r = WorkingAt(i);
    if (r.strStatus == "R") RefreshPendingService(r, today, PendingStart::kTodayWhenBlank);
    if (!ValidateService(i, "")) return false;
  }
  return true;
}

}  // namespace

bool LockCustomerForSave() {
  // The caller's counter: NewService numbered the new services from it,
  // also those the caller dropped since.
  const int32_t used = ServiceCounter(WorkingCustomer().TotalServiceCount);
  const int16_t r = LockCustomer(WorkingCustomer().CustomerKey, 0);
  if (r == kNoCustomerRow) AddMessage("Customer record not found");
  if (r != 0) return false;
  // The stored counter, raised by the services this save adds, must not
  // hand out a number in use again.
  Variant& total = WorkingCustomer().TotalServiceCount;
  if (ServiceCounter(total) < used) total = used;
  return true;
}

bool SaveLockedCustomer() {
  const int16_t r = SaveCustomer();
  if (r == kDuplicateCustomerKey) AddMessage("Customer record has a duplicate key");
  return r == 0;
}

bool UpdateServices(Array<Z1_SERVICE_TYPE>& old_services, Array<Z1_SERVICE_TYPE>& new_services,
                    Z1_CUSTOMER_TYPE& customer) {
  if (new_services.UBound() < old_services.UBound()) {
    AddMessage("The new services must include every service of the old services");
    return false;
  }
  TakeCustomer(customer);
  if (!LoadArrays(old_services, new_services) || !RefreshAndValidate()) return false;
  if (!SaveTransaction(kSaveModeServices)) return false;
  return HandBackServices(new_services, customer);
}

bool ServiceChanged(int32_t index) {
  if (index > SnapshotCount()) return true;
  const WorkingService& w = WorkingAt(index);
  if (!w.blnLoaded) return false;
  return !ForEachComparedField(w, SnapshotAt(index), ExactlySame{});
}

bool SaveTransaction(int16_t mode, int32_t index, DeleteTreeWork delete_tree, StoredCheck check) {
  if (db::BeginTrans(0) < 0) {
    AddDbMessage("Unable to begin transaction");
    UnlockCustomer();
    return false;
  }
  bool ok = LockCustomerForSave() && RunSaveWork(mode, index, delete_tree, check) &&
            SaveLockedCustomer();
  if (ok && db::CommitTrans(0) < 0) {
    AddDbMessage("Unable to commit transaction");
    ok = false;
  }
  if (!ok) db::RollbackTrans(0);
  UnlockCustomer();
  return ok;
}

bool SaveServiceRecords(StoredCheck check) {
  if (!SaveServices(check) || !SaveInfoResponses()) return false;
  Services().loaded_customer_key = WorkingCustomer().CustomerKey;
  return true;
}

bool SaveServices(StoredCheck check) {
  // Before anything is written: the stored services the caller changes are
  // still as it loaded them.
  const std::vector<int32_t> changed = ChangedStoredServices();
  if (!StoredServicesUnchanged(changed, check) || !FirstPass()) return false;
  // So are the stored children the package propagation changed since.
  std::vector<int32_t> handed_down;
  for (int32_t i : ChangedStoredServices())
    if (!std::binary_search(changed.begin(), changed.end(), i)) handed_down.push_back(i);
  if (!StoredServicesUnchanged(handed_down, check) || !SecondPass()) return false;
  return PackageDerivation();
}

bool ChangedServiceKeys(std::string& key_list) {
  key_list.clear();
  for (int32_t i = 1; i <= SnapshotCount() && i <= WorkingCount(); ++i) {
    if (!ServiceChanged(i)) continue;
    const WorkingService& w = WorkingAt(i);
    const WorkingService& s = SnapshotAt(i);
    if ((w.strOfferCode != s.strOfferCode || w.strPromotionID != s.strPromotionID) &&
        !AddServicePromotion(i))
      return false;
    if (Missing(w.vntServiceKey)) continue;
    if (!key_list.empty()) key_list += ",";
    key_list += db::VBToQuery(w.vntServiceKey, lyxdtKey);
  }
  return true;
}

bool UpdateServiceRow(int16_t rs, int32_t index) {
  const WorkingService& r = WorkingAt(index);
  if (db::Edit(rs, -1) < 0) {
    AddDbMessage("Unable to edit service record");
    return false;
  }
  const int16_t status = WriteServiceColumns(rs, r, false);
  if (!ClaimNewCode(index)) {
    db::CancelUpdate(rs);
    return false;
  }
  return FinishServiceRow(rs, status);
}

bool InsertNewServices(int16_t rs) {
  for (int32_t j = SnapshotCount() + 1; j <= WorkingCount(); ++j) {
    if (!Missing(WorkingAt(j).vntServiceKey)) continue;
    if (!InsertService(rs, j)) return false;
  }
  return true;
}

bool DeleteServiceRows(const Variant& service_key) {
  if (Missing(service_key)) return true;
  return DeleteServicePromotions(service_key) &&
         DeleteByKey(kDeleteAnswersSql, service_key,
                     "Unable to build query to delete service info records",
                     "Unable to execute query to delete service info records") &&
         DeleteServiceQuantities(service_key) &&
         DeleteByKey(kDeleteServiceSql, service_key, "Unable to build query to delete service",
                     "Unable to execute query to delete service");
}

}  // namespace lyx
