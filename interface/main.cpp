#include "interface/main.h"

#include <utility>

#include "interface/messages.h"
#include "interface/startup.h"
#include "interface/thread_state.h"
#include "services/service_load.h"
#include "services/service_new.h"

namespace lyx {
namespace {

// The frame of every business call: empty Message, run, answer the result.
template <class Operation>
auto Frame(Operation&& operation) {
  ClearMessage();
  return std::forward<Operation>(operation)();
}

// Operations whose units are not part of this build yet.
bool NotAvailable(const char* operation) {
  AddMessage(std::string(operation) + " is not available in this build");
  return false;
}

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
    StartupArguments args{std::move(strDBUserID), std::move(strDBPassword),
                          std::move(strDBServer), std::move(strDBDriver),
                          std::move(strDBDatabase), std::move(strDBTablePrefix),
                          std::move(strINIFile), std::move(strActiveUserID),
                          objEnv, objCon};
    return InitializeComponent(args);
  });
}

Variant Main::Terminate() {
  return Frame([] { return Variant(TerminateComponent()); });
}

bool Main::LoadAllServices(ServiceArray& udtServices, Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] { return lyx::LoadAllServices(udtServices, udtCustomer); });
}

bool Main::NewService(Z1_SERVICE_TYPE& udtService, Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] { return lyx::NewService(udtService, udtCustomer); });
}

bool Main::LoadService(Z1_SERVICE_TYPE& udtService, Variant vntServiceKey,
                       Z1_CUSTOMER_TYPE& udtCustomer) {
  return Frame([&] { return lyx::LoadService(udtService, vntServiceKey, udtCustomer); });
}

bool Main::UpdateServices(ServiceArray&, ServiceArray&, Z1_CUSTOMER_TYPE&) {
  return Frame([] { return NotAvailable("UpdateServices"); });
}

bool Main::DeleteService(ServiceArray& services, int32_t index, Z1_CUSTOMER_TYPE&) {
  return Frame([&] { CheckIndex(services, index); return NotAvailable("DeleteService"); });
}

bool Main::CloseService(ServiceArray& services, int32_t index, Date, Z1_CUSTOMER_TYPE&) {
  return Frame([&] { CheckIndex(services, index); return NotAvailable("CloseService"); });
}

bool Main::SuspendService(ServiceArray& services, int32_t index, Date, Z1_CUSTOMER_TYPE&) {
  return Frame([&] { CheckIndex(services, index); return NotAvailable("SuspendService"); });
}

bool Main::UnsuspendService(ServiceArray& services, int32_t index, Date, Z1_CUSTOMER_TYPE&) {
  return Frame([&] { CheckIndex(services, index); return NotAvailable("UnsuspendService"); });
}

bool Main::GetServiceCharge(Z1_SERVICE_TYPE&, Z1_CUSTOMER_TYPE&, Currency&) {
  return Frame([] { return NotAvailable("GetServiceCharge"); });
}

bool Main::PostNewServiceCharges(ServiceArray&, Z1_CUSTOMER_TYPE&) {
  return Frame([] { return NotAvailable("PostNewServiceCharges"); });
}

bool Main::GetServiceTypeComboBoxValues(ServiceArray& services, int32_t index,
                                        Array<std::string>&,
                                        Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>&) {
  return Frame([&] {
    CheckIndex(services, index);
    return NotAvailable("GetServiceTypeComboBoxValues");
  });
}

bool Main::GetServicePeriodComboBoxValues(ServiceArray& services, int32_t index,
                                          Array<std::string>&) {
  return Frame([&] {
    CheckIndex(services, index);
    return NotAvailable("GetServicePeriodComboBoxValues");
  });
}

std::string Main::ActiveUser() const { return State().active_user; }
void Main::ActiveUser(std::string value) { State().active_user = std::move(value); }
std::string Main::Message() const { return MessageText(); }

}  // namespace lyx
