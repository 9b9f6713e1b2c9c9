#include "charging/posting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "charging/journal.h"
#include "charging/service_charges.h"
#include "charging/taxes.h"
#include "config/settings.h"
#include "customers/db_customer.h"
#include "customers/db_customer_balance.h"
#include "customers/db_purchase_order.h"
#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "events/service_events.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "reference/code_tables.h"
#include "reference/processing_schedules.h"
#include "reference/value_ops.h"
#include "services/service_checks.h"
#include "services/service_load.h"
#include "services/service_record.h"
#include "services/service_save.h"

namespace lyx {
namespace {

// The caller's ordered services must still be ordered in the database, read
// under the customer lock: a caller holding an old array (another posting
// has charged them since it was loaded) would otherwise charge them twice.
// With every field compared, a save another user made since the array was
// loaded is not written over either.
bool OrderedServicesStillOrdered(StoredCheck check) {
  std::vector<int32_t> ordered;
  for (int32_t i = 1; i <= WorkingCount(); ++i)
    if (WorkingAt(i).strStatus == "R") ordered.push_back(i);
  const int32_t changed = FirstChangedByAnotherUser(ordered, check);
  if (changed > 0) AddMessage("An ordered service has been charged or changed by another user");
  return changed == 0;
}

// Charges every record that is ordered when the posting reaches it; counts
// them (a record whose walk set no charged-through date stays "R").
bool ChargeOrderedServices(int16_t& charged) {
  const int32_t count = WorkingCount();
  for (int32_t i = 1; i <= count; ++i) {
    WorkingService& r = WorkingAt(i);
    if (r.strStatus != "R") continue;
    if (!ChargeService(true, r)) return false;
    ++charged;
    if (r.strStatus == "A")
      r.vntNextChargeRunDate = NextChargeRunDateRule("A", r.vntStartDate, r.vntNextChargeDate,
                                                     WorkingCustomer().ProcessingScheduleID);
  }
  return true;
}

void UpdateCustomerCounters(int16_t charged, const Variant& collection_date,
                            const Variant& bill_date) {
  Z1_CUSTOMER_TYPE& c = WorkingCustomer();
  if (c.ActiveServiceCount.IsNull() || c.ActiveServiceCount.IsEmpty())
    c.ActiveServiceCount = Variant(int32_t{0});
  if (charged <= 0) return;
  c.ActiveServiceCount = Variant(c.ActiveServiceCount.ToLong().value_or(0) + charged);
  c.Status.assign(1, 'A');  // (assigning a literal trips a false -Wrestrict in g++ 12)
  if (!collection_date.IsNull()) c.NextCollectionRunDate = collection_date;
  if (!bill_date.IsNull()) c.NextBillRunDate = bill_date;
}

// Steps 2 to 8 of the transaction; false when it is to be rolled back.
bool PostingWork(const Variant& collection_date, const Variant& bill_date, StoredCheck check) {
  if (!LockCustomerForSave() || !OrderedServicesStillOrdered(check) || !PrepareJournalPosting())
    return false;
  int16_t charged = 0;
  if (!ChargeOrderedServices(charged) || !WriteJournalAndBalance() || !SaveServiceRecords() ||
      !RaiseServiceEvents())
    return false;
  UpdateCustomerCounters(charged, collection_date, bill_date);
  if (!SaveLockedCustomer()) return false;
  if (db::CommitTrans(0) < 0) {
    AddDbMessage("Unable to commit transaction");
    return false;
  }
  return true;
}

// A run date brought forward: the date, never before the last run, and
// Null when the customer's next run is already on or before it.
Variant RunDate(Date date, const Variant& last_run, const Variant& next_run) {
  const std::optional<Date> last = DayOf(last_run);
  if (!last_run.IsNull() && last && date < *last) date = *last;
  const std::optional<Date> next = DayOf(next_run);
  if (!next_run.IsNull() && next && date >= *next) return Null;
  return date;
}

}  // namespace

bool PrepareJournalPosting() {
  const CurrentCurrency& currency = CurrentCurrencyFormat();
  SetTaxCurrency(currency.decimal_places, currency.display_format);
  if (InitJournal() < 0 || OpenJournalTables() < 0) return false;
  ClearJournal();
  ForgetUncoveredCustomers();
  return true;
}

bool WriteJournalAndBalance() {
  const Z1_CUSTOMER_TYPE& c = WorkingCustomer();
  const Variant& billing_key =
      c.ParentCustomerKey.IsNull() || c.ParentCustomerKey.IsEmpty() ? c.CustomerKey
                                                                     : c.ParentCustomerKey;
  CustomerBalance balance;
  if (!LoadCustomerBalance(billing_key, balance)) return false;
  if (WriteJournal(balance) == 0 && SaveCustomerBalance(balance)) {
    CloseJournalTables();
    return true;
  }
  CloseJournalTables();
  CancelCustomerBalance();
  return false;
}

bool PostingTransaction(const Variant& collection_date, const Variant& bill_date,
                        StoredCheck check) {
  if (db::BeginTrans(0) < 0) {
    AddDbMessage("Unable to begin transaction");
    UnlockCustomer();
    return false;
  }
  const bool ok = PostingWork(collection_date, bill_date, check);
  if (!ok) db::RollbackTrans(0);
  UnlockCustomer();
  return ok;
}

bool PostServiceCharges(StoredCheck check) {
  std::string schedule;
  ReadINIString("CustomerService", "UpdateSchedule", schedule, "2");
  if (schedule == "0") return PostingTransaction(Null, Null, check);
  const Z1_CUSTOMER_TYPE& c = WorkingCustomer();
  Date collection = Date::Today();
  const std::optional<Date> start = DayOf(c.StartDate);
  if (!c.StartDate.IsNull() && start && collection < *start) collection = *start;
  const Date bill = collection;
  return PostingTransaction(RunDate(collection, c.LastCollectionRunDate, c.NextCollectionRunDate),
                            RunDate(bill, c.LastBillRunDate, c.NextBillRunDate), check);
}

bool PostNewServiceCharges(Array<Z1_SERVICE_TYPE>& services, Z1_CUSTOMER_TYPE& customer,
                           std::vector<JournalRecord>* posted, StoredCheck check) {
  if (posted) posted->clear();
  if (!TakeServices(services, customer)) return false;
  if (!PostServiceCharges(check)) return false;
  if (posted) *posted = JournalRecords();
  return HandBackServices(services, customer);
}

}  // namespace lyx
