// The customer balance (modDBCustomerBalance): the tblCustomerBalance row of
// the customer that carries a balance, held for editing from load to save
// or cancel inside a posting transaction. No transactions of its own.
#pragma once

#include "interface/value.h"

namespace lyx {

// The seven running amounts, each a variant holding a Currency, in the
// order of their columns.
struct CustomerBalance {
  Variant PreviousBalance;
  Variant CurrentDebit;
  Variant CurrentCredit;
  Variant CollectionDebit;
  Variant CollectionCredit;
  Variant OpenBillAmount;
  Variant OpenPaymentAmount;
};

// Start-up step: builds the balance query; nothing is loaded afterwards.
bool BuildCustomerBalanceQuery();

// Loads the row and keeps it locked (a row held by another poster is
// waited for up to 30 seconds); Null amounts arrive as 0.
bool LoadCustomerBalance(const Variant& customer_key, CustomerBalance& balance);

// Writes the amounts into the loaded row and releases it; not loaded
// afterwards, whatever the result.
bool SaveCustomerBalance(const CustomerBalance& balance);

// Abandons a loaded row; nothing when none is loaded.
void CancelCustomerBalance();

}  // namespace lyx
