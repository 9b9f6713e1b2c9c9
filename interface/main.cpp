/*
 * Forwards each business call to the free function that does the work, inside a common frame that
 * first empties the thread's message. Results and exceptions pass through unchanged, and the text
 * left by the operation can be read afterwards through Message. The properties go straight to the
 * thread's state without the frame, so reading them does not wipe the message. Since the objects
 * hold nothing, two Main objects on one thread share user and message.
 */
#include "interface/main.h"

#include <utility>

#include "charging/posting.h"
#include "charging/service_charges.h"
#include "events/lifecycle.h"
#include "interface/messages.h"
#include "interface/startup.h"
#include "interface/thread_state.h"
#include "reference/selection_lists.h"
#include "services/service_load.h"
#include "services/service_new.h"
#include "services/service_save.h"

namespace lyx {
namespace {

// The frame of every business call: empty Message, run, answer the result.
template <class Operation>
auto Frame(Operation&& operation) {
  // Clearing comes first, so any text found after the call stems from this operation and not from
  // an earlier one. If the operation throws, the old text is already gone.
  ClearMessage();
  return std::forward<Operation>(operation)();
}

// The element itself is not wanted; the access is made only for its bounds check.
void CheckIndex(const ServiceArray& services, int32_t index) {
  (void)services(index);  // throws std::out_of_range outside the bounds
}

}  // namespace

bool Main::Initialize(std::string strDBUserID, std::string strDBPassword,
                      std::string strDBServer, std::string strDBDriver,
                      std::string strDBDatabase, std::string strDBTablePrefix,
                      std::string strINIFile, std::string strActiveUserID, void** objEnv,
                      void** objCon) {
  return Frame([&] {
    // The strings arrive by value and are moved on, which is sound because Frame runs the lambda
    // exactly once, before this method returns. The two handle pointers are passed along as they
    // came, null included.
    StartupArguments args{std::move(strDBUserID), std::move(strDBPassword),
                          std::move(strDBServer), std::move(strDBDriver),
                          std::move(strDBDatabase), std::move(strDBTablePrefix),
                          std::move(strINIFile), std::move(strActiveUserID),
                          objEnv, objCon};
    return InitializeComponent(args);
  });
}

Variant Main::Terminate() {
  // The result is wrapped in a Variant inside the lambda, and Frame deduces its return type from
  // that.
  return Frame([] { return Variant(TerminateComponent()); });
}

bool Main::LoadAllServices(ServiceArray& udtServices, Z1_CUSTOMER_TYPE& udtCustomer) {
  // The lyx:: prefix is needed here and in the methods below: inside the class the bare name would
  // find the member function, not the free function of the same name.
  return Frame([&] { return lyx::LoadAllServices(udtServices, udtCustomer); });
}

bool Main::NewService(Z1_SERVICE_TYPE& udtService, Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] { return lyx::NewService(udtService, udtCustomer); });
}

bool Main::LoadService(Z1_SERVICE_TYPE& udtService, Variant vntServiceKey,
                       Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] { return lyx::LoadService(udtService, vntServiceKey, udtCustomer); });
}

bool Main::UpdateServices(ServiceArray& udtOldServices, ServiceArray& udtNewServices,
                          Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame(
      [&] { return lyx::UpdateServices(udtOldServices, udtNewServices, udtCustomer); });
}

bool Main::DeleteService(ServiceArray& udtServices, int32_t lngServiceIndex,
                         Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] { return lyx::DeleteService(udtServices, lngServiceIndex, udtCustomer); });
}

bool Main::CloseService(ServiceArray& udtServices, int32_t lngServiceIndex, Date datEndDate,
                        Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] {
    // The index goes on unchecked by this layer, as in the delete, suspend and unsuspend calls;
    // only the two combo box calls test it here.
    return lyx::CloseService(udtServices, lngServiceIndex, datEndDate, udtCustomer);
  });
}

bool Main::SuspendService(ServiceArray& udtServices, int32_t lngServiceIndex,
                          Date datSuspendDate, Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] {
    return lyx::SuspendService(udtServices, lngServiceIndex, datSuspendDate, udtCustomer);
  });
}

bool Main::UnsuspendService(ServiceArray& udtServices, int32_t lngServiceIndex,
                            Date datUnsuspendDate, Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] {
    return lyx::UnsuspendService(udtServices, lngServiceIndex, datUnsuspendDate, udtCustomer);
  });
}

bool Main::GetServiceCharge(Z1_SERVICE_TYPE& udtService, Z1_CUSTOMER_TYPE& udtCustomer,
                            Currency& curServiceCharge) {
  return Frame(
      [&] { return lyx::GetServiceCharge(udtService, udtCustomer, curServiceCharge); });
}

bool Main::PostNewServiceCharges(ServiceArray& udtServices, Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] { return lyx::PostNewServiceCharges(udtServices, udtCustomer); });
}

bool Main::GetServiceTypeComboBoxValues(
    ServiceArray& udtServices, int32_t lngServiceIndex, Array<std::string>& strPromotionID,
    Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& udtServiceTypeComboBox) {
  return Frame([&] {
    // The check sits inside the frame, so the message is emptied even when the index is out of
    // range, and it comes before the operation can touch the output lists.
    CheckIndex(udtServices, lngServiceIndex);
    return lyx::GetServiceTypeComboBoxValues(udtServices, lngServiceIndex, strPromotionID,
                                             udtServiceTypeComboBox);
  });
}

bool Main::GetServicePeriodComboBoxValues(ServiceArray& udtServices, int32_t lngServiceIndex,
                                          Array<std::string>& strServicePeriod) {
  return Frame([&] {
    CheckIndex(udtServices, lngServiceIndex);
    return lyx::GetServicePeriodComboBoxValues(udtServices, lngServiceIndex, strServicePeriod);
  });
}

std::string Main::ActiveUser() const { return State().active_user; }
// Takes effect for every Main object on this thread, and does not reach other threads.
void Main::ActiveUser(std::string value) { State().active_user = std::move(value); }
std::string Main::Message() const { return MessageText(); }

}  // namespace lyx
