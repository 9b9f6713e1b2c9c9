// The per-thread state of the customer units: the customer lock
// (db_customer), the customer balance (db_customer_balance), the open bills
// (db_bill) and the purchase orders (db_purchase_order). Plain data kept in
// the thread's state; each part is changed only by its own unit.
#pragma once

#include <cstdint>

#include "customers/db_purchase_order.h"
#include "database/db_query.h"
#include "interface/vb_array.h"

namespace lyx {

struct CustomerLockState {
  db::QueryRecord customer_query;
  db::QueryRecord unlock_query;
  int16_t locked_resultset = 0;  // the row held in edit mode; 0 when none
  bool mark_written = false;     // a lock mark was saved and not yet cleared
};

struct CustomerBalanceState {
  db::QueryRecord balance_query;
  int16_t balance_resultset = 0;  // 0 when none is open
  bool balance_loaded = false;
};

struct BillState {
  db::QueryRecord open_bills_query;
  db::QueryRecord ar_append_query;
};

struct PurchaseOrderState {
  db::QueryRecord available_query;
  db::QueryRecord available_for_credit_query;
  db::QueryRecord by_key_query;
  db::QueryRecord append_query;
  Array<PurchaseOrder> available{1, 1};  // 1-based; never fewer than one element
  int32_t available_count = 0;
  // The customer, direction and date whose list held no order covering
  // all services, during the posting now running ("" when none).
  std::string uncovered;
};

struct CustomerDbState {
  CustomerLockState lock;
  CustomerBalanceState balance;
  BillState bills;
  PurchaseOrderState purchase_orders;
};

}  // namespace lyx
