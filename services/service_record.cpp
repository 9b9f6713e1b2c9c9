/*
 * Gives access to the service lists held in State(), finds working records by key, and converts
 * records between the caller's layout and the working one. A caller's record comes in through
 * ToWorkingRecord, which also derives its period, and goes out through ToPublicRecord, which looks
 * the question codes up again from the service type. The key index holds positions in the working
 * list and does not follow changes to it, so RebuildKeyIndex has to run after records or keys
 * change and before FindServiceIndex is relied on.
 */
#include "services/service_record.h"

#include "interface/thread_state.h"
#include "reference/service_catalogue.h"

namespace lyx {

ServiceState& Services() { return State().services; }
// Positions are 1-based: 1 is the first element. An index of 0 wraps to a huge unsigned position,
// so at() throws instead of reading outside the list.
WorkingService& WorkingAt(int32_t index) { return Services().working.at(index - 1); }
int32_t WorkingCount() { return static_cast<int32_t>(Services().working.size()); }
const WorkingService& SnapshotAt(int32_t index) { return Services().snapshot.at(index - 1); }
int32_t SnapshotCount() { return static_cast<int32_t>(Services().snapshot.size()); }

void ClearServiceLists() {
  ServiceState& s = Services();
  s.working.clear();
  s.snapshot.clear();
  s.ordered.clear();
  s.key_index.clear();
  s.read_ahead.clear();
  // With a Null key here, the next LoadCustomerServices for the same customer reads again instead
  // of answering from lists that are now empty.
  s.loaded_customer_key = Null;
}

std::string KeyText(const Variant& key) {
  if (key.IsNull() || key.IsEmpty()) return "";
  // Keys that convert to a Long share one spelling, so 42 held as an Integer or as a Long gives
  // "42" both times. Other keys keep their own text, and "" means no key.
  if (auto l = key.ToLong()) return std::to_string(*l);
  return key.ToText().value_or("");
}

void RebuildKeyIndex() {
  ServiceState& s = Services();
  s.key_index.clear();
  for (size_t i = 0; i < s.working.size(); ++i) {
    const std::string k = KeyText(s.working[i].vntServiceKey);
    // Records without a key stay out of the index. For a duplicate key emplace keeps the first
    // entry, so a key at positions 2 and 5 is found at 2.
    if (!k.empty()) s.key_index.emplace(k, static_cast<int32_t>(i + 1));
  }
}

int32_t FindServiceIndex(const Variant& key) {
  const std::string k = KeyText(key);
  // 0 means not found, which cannot clash with a real position because those start at 1.
  if (k.empty()) return 0;
  const auto& index = Services().key_index;
  auto it = index.find(k);
  return it == index.end() ? 0 : it->second;
}

void LookUpPeriod(WorkingService& r) {
  const int32_t p = FindServicePeriod(r.strServicePeriod);
  if (p == 0) {
    // An unknown period code counts as one month, so length and unit are both set on either path.
    r.vntPeriodLength = int16_t{1};
    r.strPeriodUnit = "M";
    return;
  }
  const ServicePeriodEntry& e = ServicePeriodAt(p);
  r.vntPeriodLength = e.interval;
  r.strPeriodUnit = e.interval_unit;
}

Array<InfoAnswer> BlankAnswers(int32_t n) {
  // A count of 0 or less still gives one blank element, 1..1, so the number of answers has to be
  // read from intNumInfo and not from the array's bounds.
  Array<InfoAnswer> a(1, n > 0 ? n : 1);
  for (InfoAnswer& x : a) x = {Variant(Null), Variant(Null), ""};
  return a;
}

namespace {

// The fields both records share, in either direction.
template <class From, class To>
void CopyCommon(const From& in, To& out) {
  // A field added to both records must be listed here, or it is lost in both directions. The
  // customer key, the closable and processing flags and the answers are left to the callers.
  out.vntServiceKey = in.vntServiceKey;
  out.strServiceID = in.strServiceID;
  out.vntParentServiceKey = in.vntParentServiceKey;
  out.strServiceType = in.strServiceType;
  out.strServicePeriod = in.strServicePeriod;
  out.strOfferCode = in.strOfferCode;
  out.strPromotionID = in.strPromotionID;
  out.vntPurchaseOrderKey = in.vntPurchaseOrderKey;
  out.blnAccountFlag = in.blnAccountFlag;
  out.strStatus = in.strStatus;
  out.strCancelReasonCode = in.strCancelReasonCode;
  out.vntResellerKey = in.vntResellerKey;
  out.vntStartDate = in.vntStartDate;
  out.vntEndDate = in.vntEndDate;
  out.vntCancelDate = in.vntCancelDate;
  out.vntPrepaidChargedThroughDate = in.vntPrepaidChargedThroughDate;
  out.vntPostpaidChargedThroughDate = in.vntPostpaidChargedThroughDate;
  out.vntUsageChargedThroughDate = in.vntUsageChargedThroughDate;
  out.vntLastChargeDate = in.vntLastChargeDate;
  out.vntLastChargeDay = in.vntLastChargeDay;
  out.vntNextChargeDate = in.vntNextChargeDate;
  out.vntNextChargeDay = in.vntNextChargeDay;
  out.vntNextChargeRunDate = in.vntNextChargeRunDate;
  out.vntLastChargeRunDate = in.vntLastChargeRunDate;
  out.blnFreeOpenFlag = in.blnFreeOpenFlag;
  out.blnFreeCloseFlag = in.blnFreeCloseFlag;
  out.strSwitchOperation = in.strSwitchOperation;
  out.strSwitchServiceType = in.strSwitchServiceType;
  out.strSwitchServicePeriod = in.strSwitchServicePeriod;
  out.strSwitchPromotionID = in.strSwitchPromotionID;
  out.blnSwitchChargeFlag = in.blnSwitchChargeFlag;
  out.vntOriginalServiceKey = in.vntOriginalServiceKey;
  out.vntDiscountRate = in.vntDiscountRate;
  out.strDiscountAccountCode = in.strDiscountAccountCode;
  out.strLogin = in.strLogin;
  out.strPassword = in.strPassword;
  out.strName = in.strName;
  out.strNotes = in.strNotes;
  out.strCreateUserID = in.strCreateUserID;
  out.vntCreateDateTime = in.vntCreateDateTime;
  out.vntModifyCount = in.vntModifyCount;
  out.intNumInfo = in.intNumInfo;
  out.strPackageLevel = in.strPackageLevel;
  out.blnLoaded = in.blnLoaded;
}

}  // namespace

bool ToWorkingRecord(const Z1_SERVICE_TYPE& in, WorkingService& out) {
  // Starts from a fresh record so that fields CopyCommon does not set keep nothing from the
  // record's earlier use.
  out = WorkingService{};
  CopyCommon(in, out);
  const int32_t n = in.intNumInfo > 0 ? in.intNumInfo : 0;
  if (n == 0) {
    out.info = Array<InfoAnswer>(0, 0);
    out.info(0) = {Variant(Null), Variant(Null), ""};
  } else {
    out.info = Array<InfoAnswer>(1, n);
    for (int32_t i = 1; i <= n; ++i) {
      // With intNumInfo 3 and a caller array of 1..2, answers 1 and 2 are copied and the third
      // keeps its initial value.
      if (!in.info.Contains(i)) continue;  // a short caller array: blanks
      const Z1_SERVICE_INFO_RESPONSE_TYPE& a = in.info(i);
      out.info(i) = {a.vntServiceInfoResponseKey, a.vntResponseDate, a.strResponse};
    }
  }
  // Must follow CopyCommon, since it looks up the strServicePeriod copied there.
  LookUpPeriod(out);
  return true;
}

bool ToPublicRecord(const WorkingService& in, const Variant& customer_key, Z1_SERVICE_TYPE& out) {
  CopyCommon(in, out);
  out.vntCustomerKey = customer_key;
  out.blnIsClosable = in.blnIsClosable;
  out.blnIsOKForProcessing = in.blnIsOKForProcessing;
  const int32_t n = in.intNumInfo > 0 ? in.intNumInfo : 0;
  const int32_t t = FindServiceType(in.strServiceType);
  if (n == 0) {
    out.info = Array<Z1_SERVICE_INFO_RESPONSE_TYPE>(0, 0);
    return true;
  }
  out.info = Array<Z1_SERVICE_INFO_RESPONSE_TYPE>(1, n);
  for (int32_t i = 1; i <= n; ++i) {
    Z1_SERVICE_INFO_RESPONSE_TYPE& a = out.info(i);
    if (in.info.Contains(i)) {
      a.vntServiceInfoResponseKey = in.info(i).vntServiceInfoResponseKey;
      a.vntResponseDate = in.info(i).vntResponseDate;
      a.strResponse = in.info(i).strResponse;
    }
    a.vntServiceKey = in.vntServiceKey;
    const auto* questions = t ? &ServiceTypeAt(t).info : nullptr;
    // Codes follow the record's current type, not the stored answers. Answers count from 1 and
    // questions from 0, so answer 3 takes questions[2]; with only two questions, or an unknown
    // type, its code is "".
    a.strServiceInfoCode =
        questions && i <= static_cast<int32_t>(questions->size()) ? (*questions)[i - 1].code : "";
  }
  return true;
}

}  // namespace lyx
