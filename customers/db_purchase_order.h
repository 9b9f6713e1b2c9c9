// Purchase orders (modDBPurchaseOrder): the customer's tblPurchaseOrder rows,
// their list of orders available to a posting, and the drawing of charges
// from (and giving back of credits to) their remaining balances. Owns the
// four order queries and the available-order list; no transactions.
#pragma once

#include <cstdint>
#include <string>

#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

// One tblPurchaseOrder row, fields in the order of its columns.
struct PurchaseOrder {
  Variant PurchaseOrderKey = Null;  // Null for an order not yet stored
  std::string PurchaseOrderNumber;
  Variant CustomerKey;
  Variant PODate;
  Variant ExpirationDate;    // Null: no expiry
  Variant OriginalBalance;   // Currency; 0: no budget limit
  Variant RemainingBalance;  // Currency
  bool CoversAllServicesFlag = false;
  bool ShowOnSeparateBillFlag = false;
  std::string LateProcessingCode;
  std::string CreateUserID;
  Variant CreateDateTime;
};

// Start-up step: builds the available, available-for-credit, by-key and
// append queries.
bool BuildPurchaseOrderQueries();

// Fills the available-order list of the thread (AvailablePurchaseOrders):
// the customer's orders not expired on as_of (Null: today); for a charge
// only those with no budget or a positive remaining balance, oldest first;
// for a credit all of them, newest first. Orders dated after as_of are
// left out unless include_later_dated. Null balances read as 0, a Null
// CoversAllServicesFlag as True and a Null ShowOnSeparateBillFlag as False.
bool LoadAvailablePurchaseOrders(const Variant& customer_key, bool for_credit, const Variant& as_of,
                                 bool include_later_dated);

// The list filled by the last LoadAvailablePurchaseOrders: elements 1 to
// the count, and always at least element 1 (blank when the count is 0).
const Array<PurchaseOrder>& AvailablePurchaseOrders();
int32_t AvailablePurchaseOrderCount();

// Reads the stored order with the given key.
bool LoadPurchaseOrder(const Variant& key, PurchaseOrder& order);

// Stores a new order (key Null) for the working customer, with its whole
// OriginalBalance remaining and stamped with the active user and the time;
// or rewrites a stored one under a row lock. For a stored order with
// expected_remaining Null, RemainingBalance is neither checked nor
// written; otherwise a row whose RemainingBalance differs from it is left
// alone: False with changed = True and no message.
bool SavePurchaseOrder(const PurchaseOrder& order, const Variant& expected_remaining,
                       bool& changed);

// Draws amount (above 0) from, or gives it back (below 0) to, the named
// order, or with order_key Null the customer's orders that cover all
// services; an order changed meanwhile by another posting is read again
// and the amount applied to its fresh balance. What the orders cannot
// take is dropped. 0; -1.
int16_t ApplyToPurchaseOrders(const Variant& customer_key, const Variant& order_key,
                              Currency amount, const Variant& date);

// Starts a posting: a customer found without a covering order in an
// earlier one is asked again (ApplyToPurchaseOrders remembers such a
// customer until then, or until an order is saved).
void ForgetUncoveredCustomers();

}  // namespace lyx
