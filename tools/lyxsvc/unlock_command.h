// lyxsvc unlock as a function: clears a customer's lock mark (LockUserID,
// LockDateTime) that a crash or a failed unlock left behind, but only the
// mark it looked at, and only an old one unless forced. Touches no other
// column of the customer.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "tools/lyxsvc/connection.h"

namespace lyx::cli {

struct UnlockOptions {
  ConnectionOptions connection;
  std::string customer;      // key or CustomerID
  bool force = false;        // clear a young mark too
  int32_t older_than = 10;   // minutes: a younger mark is refused
  int32_t wait = 10;         // seconds to wait for a row another transaction holds
};

// Clears the mark, printing what it cleared (or that there was none) to
// out. 0 cleared or no mark; 1 refused (a young mark, a mark that changed
// meanwhile, a row held by a running transaction); 2 bad input or a
// database that cannot be read; the reason, one line, in error.
// between, when given, runs after the mark was read and before it is
// cleared.
int UnlockCustomerMark(const UnlockOptions& options, std::ostream& out, std::string& error,
                       const std::function<void()>& between = {});

}  // namespace lyx::cli
