// Main: the component's one business class. Every business call empties
// Message and runs its operation; the properties only read or write their
// value. A Main object holds no state of its own: all state is per thread.
#pragma once

#include <cstdint>
#include <string>

#include "interface/export.h"
#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

using ServiceArray = Array<Z1_SERVICE_TYPE>;

class LYX_EXPORT Main {
 public:
  // 1. Prepares the component for the calling thread. objEnv and objCon are
  // the caller's own ODBC environment and connection handles (optional);
  // the component uses them and never frees them.
  bool Initialize(std::string strDBUserID, std::string strDBPassword, std::string strDBServer,
                  std::string strDBDriver, std::string strDBDatabase,
                  std::string strDBTablePrefix, std::string strINIFile,
                  std::string strActiveUserID, void** objEnv = nullptr,
                  void** objCon = nullptr);
  // 2. Releases the sibling components; always True.
  Variant Terminate();
  // 3.
  bool LoadAllServices(ServiceArray& udtServices, Z1_CUSTOMER_TYPE& udtCustomer);
  // 4.
  bool NewService(Z1_SERVICE_TYPE& udtService, Z1_CUSTOMER_TYPE& udtCustomer);
  // 5.
  bool LoadService(Z1_SERVICE_TYPE& udtService, Variant vntServiceKey,
                   Z1_CUSTOMER_TYPE& udtCustomer);
  // 6.
  bool UpdateServices(ServiceArray& udtOldServices, ServiceArray& udtNewServices,
                      Z1_CUSTOMER_TYPE& udtCustomer);
  // 7-10. lngServiceIndex outside the array throws std::out_of_range.
  bool DeleteService(ServiceArray& udtServices, int32_t lngServiceIndex,
                     Z1_CUSTOMER_TYPE& udtCustomer);
  bool CloseService(ServiceArray& udtServices, int32_t lngServiceIndex, Date datEndDate,
                    Z1_CUSTOMER_TYPE& udtCustomer);
  bool SuspendService(ServiceArray& udtServices, int32_t lngServiceIndex, Date datSuspendDate,
                      Z1_CUSTOMER_TYPE& udtCustomer);
  bool UnsuspendService(ServiceArray& udtServices, int32_t lngServiceIndex,
                        Date datUnsuspendDate, Z1_CUSTOMER_TYPE& udtCustomer);
  // 11.
  bool GetServiceCharge(Z1_SERVICE_TYPE& udtService, Z1_CUSTOMER_TYPE& udtCustomer,
                        Currency& curServiceCharge);
  // 12.
  bool PostNewServiceCharges(ServiceArray& udtServices, Z1_CUSTOMER_TYPE& udtCustomer);
  // 13.
  bool GetServiceTypeComboBoxValues(ServiceArray& udtServices, int32_t lngServiceIndex,
                                    Array<std::string>& strPromotionID,
                                    Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& udtServiceTypeComboBox);
  // 14.
  bool GetServicePeriodComboBoxValues(ServiceArray& udtServices, int32_t lngServiceIndex,
                                      Array<std::string>& strServicePeriod);

  // 15-16. The user on whose behalf the component acts.
  std::string ActiveUser() const;
  void ActiveUser(std::string value);
  // 17. The message text of the last business call.
  std::string Message() const;
};

}  // namespace lyx
