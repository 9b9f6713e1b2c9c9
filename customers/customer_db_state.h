// The per-thread state of the two customer-row units: the customer lock
// (db_customer) and the customer balance (db_customer_balance). Plain data
// kept in the thread's state; only those two units change it.
#pragma once

#include <cstdint>

#include "database/db_query.h"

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

struct CustomerDbState {
  CustomerLockState lock;
  CustomerBalanceState balance;
};

}  // namespace lyx
