// Open bills and receivables (modAR): applies a paying amount to a
// customer's open tblBill rows, oldest due first, and records each applied
// part as a tblAR row. Owns the two bill queries; no transactions of its own.
#pragma once

#include "interface/value.h"

namespace lyx {

// Builds the open-bills query and the A/R append query; nothing is run.
bool BuildBillQueries();

// Applies amount to the customer's bills with an open ARAmount, in the order
// DueDate, BillDate, BillKey: each bill's ARAmount is lowered, a bill that
// reaches 0 gets posting_date as its PaidDate, and every applied part is
// written as an A/R row dated posting_date. On return amount holds what
// could not be applied (also after a failure: what was not applied yet).
// An amount of 0 or less touches nothing.
bool ApplyToOpenBills(const Variant& customer_key, const Variant& posting_date, Currency& amount);

}  // namespace lyx
