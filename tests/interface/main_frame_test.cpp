// The boundary of Main: the call frame, the shared per-thread properties and
// the caller errors on service indexes.
#include "interface/main.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "interface/messages.h"

namespace lyx {
namespace {

// Checks only that the old entry is gone, not that the message is empty, because LoadAllServices
// may leave entries of its own on a component that was never initialized.
TEST(MainFrame, EveryBusinessCallStartsWithAnEmptyMessage) {
  Main component;
  ServiceArray services;
  Z1_CUSTOMER_TYPE customer;
  AddMessage("left over from an earlier call");
  component.LoadAllServices(services, customer);
  const std::string after_call = component.Message();
  EXPECT_EQ(after_call.find("left over"), std::string::npos);
  // Reading the properties leaves the message alone.
  component.ActiveUser();
  EXPECT_EQ(component.Message(), after_call);
  // Terminate answers True and has nothing to report.
  EXPECT_TRUE(component.Terminate().AsBool());
  EXPECT_EQ(component.Message(), "");
}

// The user name and the message belong to the thread, not to the object: what is set through first
// is read through second.
TEST(MainFrame, TwoObjectsOnOneThreadShareTheState) {
  Main first, second;
  first.ActiveUser("clerk7");
  EXPECT_EQ(second.ActiveUser(), "clerk7");
  AddMessage("shared");
  EXPECT_EQ(second.Message(), first.Message());
}

// The array runs from 1 to 2, so 0, 3, -1 and 9 all lie outside it. No Initialize call comes
// first, so the exception has to arise without a database.
TEST(MainFrame, AServiceIndexOutsideTheArrayIsACallerError) {
  Main component;
  ServiceArray services(1, 2);
  Z1_CUSTOMER_TYPE customer;
  Array<std::string> codes;
  Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> rows;
  const Date today = Date::Today();
  EXPECT_THROW(component.DeleteService(services, 0, customer), std::out_of_range);
  EXPECT_THROW(component.CloseService(services, 3, today, customer), std::out_of_range);
  EXPECT_THROW(component.SuspendService(services, -1, today, customer), std::out_of_range);
  EXPECT_THROW(component.UnsuspendService(services, 3, today, customer), std::out_of_range);
  EXPECT_THROW(component.GetServiceTypeComboBoxValues(services, 9, codes, rows),
               std::out_of_range);
  EXPECT_THROW(component.GetServicePeriodComboBoxValues(services, 0, codes), std::out_of_range);
}

// An empty result becomes bounds 0 to 0 with one blank element, so a loop from 1 to UBound runs
// zero times. Otherwise element i of the vector moves to index i + 1: two[1] is read as some(2).
TEST(ClientArray, HandsBackOneToNOrOneBlankElementAtZero) {
  auto none = ClientArray<Z1_SERVICE_TYPE>({});
  EXPECT_EQ(none.LBound(), 0);
  EXPECT_EQ(none.UBound(), 0);
  EXPECT_EQ(none(0).strServiceID, "");
  std::vector<Z1_SERVICE_TYPE> two(2);
  two[1].strServiceID = "S2";
  auto some = ClientArray(std::move(two));
  EXPECT_EQ(some.LBound(), 1);
  EXPECT_EQ(some.UBound(), 2);
  EXPECT_EQ(some(2).strServiceID, "S2");
  // The blank element at 0 exists only for an empty result; with data, index 0 is out of range
  // like 3.
  EXPECT_THROW(some(0), std::out_of_range);
  EXPECT_THROW(some(3), std::out_of_range);
}

}  // namespace
}  // namespace lyx
