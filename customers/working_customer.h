// The working customer of the thread: the caller's customer record taken in
// at the start of a business call, and the five fields handed back at its
// end. The lock, reread and save of the customer row live in db_customer.
#pragma once

#include "interface/records.h"

namespace lyx {

struct CustomerState {
  Z1_CUSTOMER_TYPE working;  // the 28 fields the component uses
};

Z1_CUSTOMER_TYPE& WorkingCustomer();
// Copies the caller's fields into the working customer and selects the
// customer's currency.
void TakeCustomer(const Z1_CUSTOMER_TYPE& customer);
// Writes back Status, TotalServiceCount, ActiveServiceCount, LockCount and
// ModifyCount; every other field stays as the caller passed it.
void ReturnCustomer(Z1_CUSTOMER_TYPE& customer);

}  // namespace lyx
