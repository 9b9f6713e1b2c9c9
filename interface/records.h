// The records and enumerations that cross the component boundary: the
// service record with its answers, the combo-box row, the customer record
// (the 28 fields the component uses, in their order), DataType, ResultsetType.
#pragma once

#include <cstdint>
#include <string>

#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

// Field data types of the database layer.
enum DataType : int16_t {
  lyxdtNonField = 0,
  lyxdtString = 1,
  lyxdtInteger = 2,
  lyxdtLong = 3,
  lyxdtDouble = 4,
  lyxdtCurrency = 5,
  lyxdtDate = 6,
  lyxdtTime = 7,
  lyxdtDateTime = 8,
  lyxdtBoolean = 9,
  lyxdtMemo = 10,
  lyxdtKey = 11,
  lyxdtKeyRef = 12,
  lyxdtStringLcase = 20,
  lyxdtStringUcase = 21,
  lyxdtStringCap = 22,
};

// Cursor kinds of the database layer.
enum ResultsetType : int16_t {
  lyxrtStatic = 1,
  lyxrtAppendOnly = 2,
  lyxrtReadOnlyForwardOnly = 3,
  lyxrtSharedForwardOnly = 4,
  lyxrtExclusiveForwardOnly = 5,
  lyxrtReadOnlyKeyset = 6,
  lyxrtSharedKeyset = 7,
  lyxrtExclusiveKeyset = 8,
};

// One answer to one service-information question of a service.
struct Z1_SERVICE_INFO_RESPONSE_TYPE {
  Variant vntServiceInfoResponseKey;
  Variant vntServiceKey;         // output only
  std::string strServiceInfoCode;  // output only
  Variant vntResponseDate;
  std::string strResponse;
};

// One subscribed service of a customer, 49 fields in their fixed order.
struct Z1_SERVICE_TYPE {
  Variant vntServiceKey;
  std::string strServiceID;
  Variant vntCustomerKey;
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
  Array<Z1_SERVICE_INFO_RESPONSE_TYPE> info;
  std::string strPackageLevel;
  Currency curTotalCharges;
  bool blnIsClosable = false;
  bool blnIsOKForProcessing = false;
  bool blnLoaded = false;
};

// One row of the service-type selection list.
struct Z1_SERVICE_TYPE_COMBO_BOX_TYPE {
  std::string strServiceTypeGroupDescription;
  std::string strServiceType;
  std::string strServiceTypeDescription;
};

// The customer record; a build of the shared business-types record with the
// 28 fields this component uses, in their order.
struct Z1_CUSTOMER_TYPE {
  Variant CustomerKey;
  std::string CustomerID;
  std::string CustomerType;
  Variant CompanyKey;
  Variant ResellerKey;
  std::string LanguageCode;
  std::string CurrencyCode;
  std::string Status;
  Variant ParentCustomerKey;
  Variant TotalServiceCount;
  Variant ActiveServiceCount;
  std::string ProcessingScheduleID;
  Variant StartDate;
  Variant LastChargeDate;
  Variant NextChargeDate;
  Variant NextChargeRunDate;
  Variant NextCollectionRunDate;
  Variant LastCollectionRunDate;
  Variant NextBillRunDate;
  Variant LastBillRunDate;
  Variant PeriodEndDay;
  Variant DiscountRate;
  std::string DiscountAccountCode;
  std::string TaxCode;
  std::string LockUserID;
  Variant LockDateTime;
  Variant LockCount;
  Variant ModifyCount;
};

}  // namespace lyx
