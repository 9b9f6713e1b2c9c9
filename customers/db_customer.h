// The customer row (modDBCustomer): the lock, reread, save and unlock of the
// working customer's tblCustomer row inside a saving transaction. Owns the
// customer and unlock queries and the locked resultset; no transactions.
#pragma once

#include <cstdint>

#include "interface/value.h"

namespace lyx {

// Start-up step: builds the customer query and the unlock query.
bool BuildCustomerQueries();

// Holds the customer's row for editing, marks it with the active user and
// rereads it into the working customer. 0 locked; -2 database failure; -3
// locked by another user (the working customer then holds the current row);
// -5 no such customer. A time limit of 0 means 60 seconds for the query.
int16_t LockCustomer(const Variant& customer_key, int16_t time_limit);

// Reads the 28 columns of the resultset's current row into the working
// customer; TotalServiceCount follows the services added or removed by the
// running operation. 0; -2.
int16_t ReadCustomer(int16_t resultset);

// Writes the working customer into the locked row and releases the
// resultset. 0 (also when nothing is locked); -2; -4 duplicate key.
int16_t SaveCustomer();

// Clears the lock mark when the row still carries this user and lock
// count; harmless when nothing was locked. Runs after commit or rollback.
// While the database or the row is busy (held by another connection) the
// statement is tried again, for up to ten seconds. False, with "Customer
// record is still locked." in the message, when the mark could not be
// cleared; the caller's answer stays what its work made it.
bool UnlockCustomer();

}  // namespace lyx
