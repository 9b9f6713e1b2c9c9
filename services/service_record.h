// The working service record and the per-thread service lists (working,
// snapshot, ordered, key index), with the two conversions between the
// public record and the working record. Reads the catalogue; no database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

namespace db { struct QueryRecord; }

// One answer as the component keeps it: entry i answers question i of the
// service type.
struct InfoAnswer {
  Variant vntServiceInfoResponseKey;
  Variant vntResponseDate;
  std::string strResponse;
};

// Every field of the public service record but vntCustomerKey and
// curTotalCharges, plus the working fields.
struct WorkingService {
  Variant vntServiceKey;
  std::string strServiceID;
  Variant vntParentServiceKey;
  std::string strServiceType;
  std::string strServicePeriod;
  std::string strOfferCode;
  std::string strPromotionID;
  Variant vntPurchaseOrderKey;
  bool blnAccountFlag = false;
  std::string strStatus;
  std::string strCancelReasonCode;
  Variant vntResellerKey;
  Variant vntStartDate;
  Variant vntEndDate;
  Variant vntCancelDate;
  Variant vntPrepaidChargedThroughDate;
  Variant vntPostpaidChargedThroughDate;
  Variant vntUsageChargedThroughDate;
  Variant vntLastChargeDate;
  Variant vntLastChargeDay;
  Variant vntNextChargeDate;
  Variant vntNextChargeDay;
  Variant vntNextChargeRunDate;
  Variant vntLastChargeRunDate;
  bool blnFreeOpenFlag = false;
  bool blnFreeCloseFlag = false;
  std::string strSwitchOperation;
  std::string strSwitchServiceType;
  std::string strSwitchServicePeriod;
  std::string strSwitchPromotionID;
  bool blnSwitchChargeFlag = false;
  Variant vntOriginalServiceKey;
  Variant vntDiscountRate;
  std::string strDiscountAccountCode;
  std::string strLogin;
  std::string strPassword;
  std::string strName;
  std::string strNotes;
  std::string strCreateUserID;
  Variant vntCreateDateTime;
  Variant vntModifyCount;
  int16_t intNumInfo = 0;
  Array<InfoAnswer> info;
  std::string strPackageLevel;
  bool blnIsClosable = false;
  bool blnIsOKForProcessing = false;
  bool blnLoaded = false;
  // Working fields.
  Variant vntPeriodLength;
  std::string strPeriodUnit;
  bool blnPlaced = false;
  int32_t intWorkIndex = 0;
  int32_t intParentIndex = 0;
  std::string strPostedPromotion;
  int32_t source_index = 0;
};

// The service lists of one thread; entry i of a list is list[i - 1].
struct ServiceState {
  std::vector<WorkingService> working;
  std::vector<WorkingService> snapshot;
  std::vector<int32_t> ordered;  // display order: 1-based working indexes
  std::unordered_map<std::string, int32_t> key_index;
  Variant loaded_customer_key = Null;
  // Full records read ahead of a walk over a package, by key text; taken
  // by EnsureServiceLoaded.
  std::unordered_map<std::string, WorkingService> read_ahead;
  std::shared_ptr<db::QueryRecord> full_query, header_query, single_query, info_query;
};

ServiceState& Services();
WorkingService& WorkingAt(int32_t index);   // 1-based
int32_t WorkingCount();
const WorkingService& SnapshotAt(int32_t index);  // 1-based
int32_t SnapshotCount();

// Empties the three lists, the key index and the records read ahead;
// loaded-customer key := Null.
void ClearServiceLists();
// Rebuilds the key index from the working list (records with a Null key
// are not in it).
void RebuildKeyIndex();
// The working-list index of the key, 0 when absent.
int32_t FindServiceIndex(const Variant& service_key);
// The text form of a key in the index.
std::string KeyText(const Variant& service_key);

// Fills vntPeriodLength and strPeriodUnit from the period catalogue
// (Integer 1 and "M" for an unknown period).
void LookUpPeriod(WorkingService& record);

bool ToWorkingRecord(const Z1_SERVICE_TYPE& in, WorkingService& out);
bool ToPublicRecord(const WorkingService& in, const Variant& customer_key, Z1_SERVICE_TYPE& out);

// A blank answer array 1..n (1..1 when n is 0).
Array<InfoAnswer> BlankAnswers(int32_t n);

}  // namespace lyx
