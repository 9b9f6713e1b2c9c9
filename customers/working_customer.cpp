/*
 * Keeps one customer record in the thread's state. TakeCustomer has to run before ReturnCustomer,
 * which otherwise hands back values an earlier call left there.
 */
#include "customers/working_customer.h"

#include "interface/thread_state.h"
#include "reference/code_tables.h"

namespace lyx {

Z1_CUSTOMER_TYPE& WorkingCustomer() { return State().customer.working; }

void TakeCustomer(const Z1_CUSTOMER_TYPE& customer) {
  // Assigns the whole record, so no field of the previous customer survives.
  WorkingCustomer() = customer;
  SetCurrency(customer.CurrencyCode);
}

void ReturnCustomer(Z1_CUSTOMER_TYPE& customer) {
  const Z1_CUSTOMER_TYPE& w = WorkingCustomer();
  customer.Status = w.Status;
  customer.TotalServiceCount = w.TotalServiceCount;
  customer.ActiveServiceCount = w.ActiveServiceCount;
  customer.LockCount = w.LockCount;
  customer.ModifyCount = w.ModifyCount;
}

}  // namespace lyx
