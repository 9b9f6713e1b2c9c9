/*
 * Keeps one customer's balance row in edit mode between a load and the save or cancel that ends
 * it, so that the amounts can be changed in memory and written back to the same held row. The
 * resultset and the loaded flag live in the thread's state, so a thread holds one balance at a
 * time and a second load is refused until the first is ended. The query must be built before the
 * first load. A save releases the row even when it fails, so a retry has to start with a new load.
 */
#include "customers/db_customer_balance.h"

#include <cstdint>

#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "interface/thread_state.h"

namespace lyx {
namespace {

// Both the query's time limit and the paced wait for a held row.
constexpr int16_t kWaitSeconds = 30;

CustomerBalanceState& Unit() { return State().customer_db.balance; }

struct Amount {
  const char* name;
  Variant CustomerBalance::*value;
};

using B = CustomerBalance;
// Pairs each column with the member it fills; reading and writing both loop over this table, so an
// amount added here is handled in both directions.
const Amount kAmounts[] = {
    {"PreviousBalance", &B::PreviousBalance},   {"CurrentDebit", &B::CurrentDebit},
    {"CurrentCredit", &B::CurrentCredit},       {"CollectionDebit", &B::CollectionDebit},
    {"CollectionCredit", &B::CollectionCredit}, {"OpenBillAmount", &B::OpenBillAmount},
    {"OpenPaymentAmount", &B::OpenPaymentAmount},
};

// Setting the number back to 0 makes a second call do nothing, instead of closing a resultset that
// is no longer this unit's.
void CloseBalance() {
  int16_t& r = Unit().balance_resultset;
  if (r > 0) {
    db::CloseResultset(r);
    r = 0;
  }
}

// Reads the seven amounts of the held row, Null as 0.
bool ReadAmounts(int16_t r, CustomerBalance& balance) {
  db::BeginFieldBatch(r);
  for (const Amount& a : kAmounts) db::GetFieldB(a.name, lyxdtCurrency, balance.*a.value);
  if (db::FieldBatchStatus() != 0) return false;
  for (const Amount& a : kAmounts)
    if ((balance.*a.value).IsNull()) balance.*a.value = Variant(Currency());
  return true;
}

// Writes the seven amounts; true when the row is saved.
bool WriteAmounts(int16_t r, const CustomerBalance& balance) {
  db::BeginFieldBatch(r);
  for (const Amount& a : kAmounts) db::SetFieldB(a.name, lyxdtCurrency, balance.*a.value);
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to update customer balance info");
    return false;
  }
  if (db::Update(r) != 0) {
    AddDbMessage("Unable to save customer balance record");
    return false;
  }
  return true;
}

}  // namespace

bool BuildCustomerBalanceQuery() {
  CustomerBalanceState& u = Unit();
  if (db::BuildQuery(0, u.balance_query,
                     "SELECT * FROM tblCustomerBalance WHERE CustomerKey = [Customer Key]",
                     db::QueryParams({"Customer Key", db::TypeOf(lyxdtKey), Null})) != 0) {
    AddDbMessage("Unable to build query for customer balance record");
    return false;
  }
  u.balance_loaded = false;
  return true;
}

bool LoadCustomerBalance(const Variant& customer_key, CustomerBalance& balance) {
  CustomerBalanceState& u = Unit();
  if (u.balance_loaded) {
    AddMessage("Customer balance is already loaded");
    return false;
  }
  if (db::SetParameter(u.balance_query, "Customer Key", customer_key) != 0) {
    AddDbMessage("Unable to set up query for customer balance record");
    return false;
  }
  const int16_t r = db::Query(lyxrtExclusiveForwardOnly, u.balance_query, kWaitSeconds);
  if (r < 0) {
    AddDbMessage("Unable to query for customer balance record");
    return false;
  }
  // Stored before the checks below, since CloseBalance finds the resultset only through the state.
  u.balance_resultset = r;
  if (db::IsEOF(r) && db::IsBOF(r)) {
    AddMessage("Customer balance record is missing");
    CloseBalance();
    return false;
  }
  // Editing starts before the amounts are read, so that they come from a row already held.
  if (db::Edit(r, kWaitSeconds) != 0) {
    AddDbMessage("Unable to lock customer balance");
    CloseBalance();
    return false;
  }
  if (!ReadAmounts(r, balance)) {
    AddDbMessage("Unable to get customer balance info");
    db::CancelUpdate(r);
    CloseBalance();
    return false;
  }
  // Set last: after any earlier failure the flag is still false and a load can be tried again.
  u.balance_loaded = true;
  return true;
}

bool SaveCustomerBalance(const CustomerBalance& balance) {
  CustomerBalanceState& u = Unit();
  bool saved = false;
  if (!u.balance_loaded) {
    AddMessage("Customer balance is not loaded");
  } else {
    saved = WriteAmounts(u.balance_resultset, balance);
    if (!saved) db::CancelUpdate(u.balance_resultset);
  }
  CloseBalance();
  u.balance_loaded = false;
  return saved;
}

void CancelCustomerBalance() {
  CustomerBalanceState& u = Unit();
  if (!u.balance_loaded) return;
  db::CancelUpdate(u.balance_resultset);
  CloseBalance();
  u.balance_loaded = false;
}

}  // namespace lyx
