/*
 * Draws charges from purchase orders and gives credits back to them, and loads and saves the
 * orders themselves. An amount goes either to one named order or across the customer's covering
 * orders, taken from a freshly loaded list. Orders are read without being held; a save given an
 * expected balance holds the row, compares its RemainingBalance with that figure and refuses if
 * they differ, upon which the posting loops load and compute again. The list, its count and the
 * last customer found without a covering order are kept in the thread's state. The queries must be
 * built first.
 */
#include "customers/db_purchase_order.h"

#include <algorithm>
#include <cstdint>

#include "customers/working_customer.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "interface/thread_state.h"

namespace lyx {
namespace {

constexpr int32_t kTimeLimit = 30;
constexpr int16_t kEditWait = 30;

PurchaseOrderState& Unit() { return State().customer_db.purchase_orders; }

Currency AmountOf(const Variant& v) {
  return v.IsNull() ? Currency() : v.ToCurrency().value_or(Currency());
}

// Columns that the record keeps as plain text or as a flag, read into a
// variant first so that a Null column leaves the default.
void GetTextB(const char* column, std::string& text) {
  Variant v;
  db::GetFieldB(column, lyxdtString, v);
  text = v.IsString() ? v.AsString() : std::string();
}

// if_null also stands in for a value that does not convert to a flag. ReadOrder passes true for
// CoversAllServicesFlag, so an order with Null there counts as covering.
void GetFlagB(const char* column, bool& flag, bool if_null) {
  Variant v;
  db::GetFieldB(column, lyxdtBoolean, v, Variant(if_null));
  flag = v.ToBool().value_or(if_null);
}

// Reads the current row of a resultset into order.
bool ReadOrder(int16_t r, PurchaseOrder& order) {
  db::BeginFieldBatch(r);
  db::GetFieldB("PurchaseOrderKey", lyxdtKey, order.PurchaseOrderKey);
  GetTextB("PurchaseOrderNumber", order.PurchaseOrderNumber);
  db::GetFieldB("CustomerKey", lyxdtKeyRef, order.CustomerKey);
  db::GetFieldB("PODate", lyxdtDate, order.PODate);
  db::GetFieldB("ExpirationDate", lyxdtDate, order.ExpirationDate);
  db::GetFieldB("OriginalBalance", lyxdtCurrency, order.OriginalBalance);
  db::GetFieldB("RemainingBalance", lyxdtCurrency, order.RemainingBalance);
  GetFlagB("CoversAllServicesFlag", order.CoversAllServicesFlag, true);
  GetFlagB("ShowOnSeparateBillFlag", order.ShowOnSeparateBillFlag, false);
  GetTextB("LateProcessingCode", order.LateProcessingCode);
  GetTextB("CreateUserID", order.CreateUserID);
  db::GetFieldB("CreateDateTime", lyxdtDateTime, order.CreateDateTime);
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to get purchase order info");
    return false;
  }
  // Null balances become 0 here. An OriginalBalance of 0 matters later: ApplyToOrder leaves such
  // an order unchanged and SpreadOverList stops at it.
  order.OriginalBalance = Variant(AmountOf(order.OriginalBalance));
  order.RemainingBalance = Variant(AmountOf(order.RemainingBalance));
  return true;
}

// An order dated after the as-of date, which the caller did not ask for.
bool DatedLater(const PurchaseOrder& order, const Variant& as_of) {
  // An order without a PODate is kept, as is one dated exactly as_of; only a greater date counts
  // as later.
  if (order.PODate.IsNull()) return false;
  const auto dated = order.PODate.ToDate();
  const auto limit = as_of.ToDate();
  return dated && limit && *dated > *limit;
}

// Reads every row of r into the list, dropping the later-dated ones.
bool ReadAvailable(int16_t r, const Variant& as_of, bool include_later_dated) {
  PurchaseOrderState& u = Unit();
  while (!db::IsEOF(r)) {
    // Each row is read into a new last slot, which is taken back if the order is dated later: with
    // 2 orders listed, the third goes into slot 3, and dropping it returns count and bound to 2.
    // When the first order is dropped the count is 0 but one blank element stays, so the count,
    // not the bound, tells how many orders there are.
    const int32_t n = ++u.available_count;
    if (n > u.available.UBound()) u.available.ReDimPreserve(n);
    u.available(n) = PurchaseOrder{};
    if (!ReadOrder(r, u.available(n))) return false;
    if (!include_later_dated && DatedLater(u.available(n), as_of)) {
      u.available(n) = PurchaseOrder{};
      u.available.ReDimPreserve(std::max(--u.available_count, int32_t{1}));
    }
    if (db::MoveNext(r) != 0) {
      AddDbMessage("Unable to move to next available purchase order record");
      return false;
    }
  }
  return true;
}

// Opens the stored row of the order held for editing, after checking its
// RemainingBalance against expected (when given): the resultset, or 0.
int16_t LockStoredOrder(const PurchaseOrder& order, const Variant& expected, bool& changed) {
  PurchaseOrderState& u = Unit();
  if (db::SetParameter(u.by_key_query, "Purchase Order Key", order.PurchaseOrderKey) != 0) {
    AddDbMessage("Unable to set up query for purchase order record");
    return 0;
  }
  const int16_t r = db::Query(lyxrtExclusiveForwardOnly, u.by_key_query, kTimeLimit);
  if (r < 0) {
    AddDbMessage("Unable to query for purchase order record");
    return 0;
  }
  if (db::IsEOF(r)) {
    AddMessage("Purchase order record is missing");
  } else if (db::Edit(r, kEditWait) != 0) {
    AddDbMessage("Unable to lock purchase order record");
  } else if (expected.IsNull()) {
    return r;
  } else {
    // The comparison is made with the row already in edit mode, so that the balance compared is
    // the one the save will replace. A difference sets changed without adding a message, because
    // the posting loops answer it by loading and trying again.
    Variant stored;
    if (db::GetField(r, "RemainingBalance", lyxdtCurrency, stored) != 0) {
      AddDbMessage("Unable to get purchase order info");
    } else if (AmountOf(stored) != AmountOf(expected)) {
      changed = true;
    } else {
      return r;
    }
    db::CancelUpdate(r);
  }
  db::CloseResultset(r);
  return 0;
}

// Opens the append resultset with a new row being added: the resultset, or 0.
int16_t AddNewOrder() {
  const int16_t r = db::Query(lyxrtAppendOnly, Unit().append_query, kTimeLimit);
  if (r < 0) {
    AddDbMessage("Unable to perform query for appending purchase order record");
    return 0;
  }
  if (db::AddNew(r) != 0) {
    AddDbMessage("Unable to add purchase order record");
    db::CloseResultset(r);
    return 0;
  }
  return r;
}

// Writes the record into the row being added or edited and saves it.
bool WriteOrder(int16_t r, const PurchaseOrder& order, bool is_new, bool write_remaining) {
  db::BeginFieldBatch(r);
  db::SetFieldB("PurchaseOrderNumber", lyxdtString, Variant(order.PurchaseOrderNumber));
  // A new order belongs to the working customer, whatever CustomerKey the record holds; an edited
  // one is written with the key it carries.
  db::SetFieldB("CustomerKey", lyxdtKeyRef,
                is_new ? WorkingCustomer().CustomerKey : order.CustomerKey);
  db::SetFieldB("PODate", lyxdtDate, order.PODate);
  db::SetFieldB("ExpirationDate", lyxdtDate, order.ExpirationDate);
  db::SetFieldB("OriginalBalance", lyxdtCurrency, order.OriginalBalance);
  // A new order starts with its full OriginalBalance. An edit saved without an expected balance
  // leaves the stored RemainingBalance out, so a figure loaded earlier cannot overwrite what was
  // drawn in the meantime.
  if (is_new || write_remaining)
    db::SetFieldB("RemainingBalance", lyxdtCurrency,
                  is_new ? order.OriginalBalance : order.RemainingBalance);
  db::SetFieldB("CoversAllServicesFlag", lyxdtBoolean, Variant(order.CoversAllServicesFlag));
  db::SetFieldB("ShowOnSeparateBillFlag", lyxdtBoolean, Variant(order.ShowOnSeparateBillFlag));
  db::SetFieldB("LateProcessingCode", lyxdtString, Variant(order.LateProcessingCode));
  if (is_new) {
    db::SetFieldB("CreateUserID", lyxdtString, Variant(State().active_user));
    db::SetFieldB("CreateDateTime", lyxdtDateTime, Variant(Date::Now()));
  }
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to update purchase order info");
  } else if (db::Update(r) != 0) {
    AddDbMessage("Unable to save purchase order record");
  } else {
    return true;
  }
  db::CancelUpdate(r);
  return false;
}

// The order's next RemainingBalance for amount (above 0 drawn, below 0
// given back), with the balance it is saved against in expected; False
// when the order stays as it is.
bool ApplyToOrder(PurchaseOrder& order, Currency amount, Variant& expected) {
  const Currency original = AmountOf(order.OriginalBalance);
  const Currency remaining = AmountOf(order.RemainingBalance);
  if (amount == Currency() || original == Currency()) return false;
  if (amount < Currency() && remaining >= original) return false;
  expected = Variant(remaining);
  if (amount > Currency()) {
    // A draw stops at 0: with 40 remaining, an amount of 60 gives 0 and an amount of 30 gives 10.
    order.RemainingBalance = Variant(remaining > amount ? remaining - amount : Currency());
  } else {
    // A credit stops at OriginalBalance: with an original of 100 and 40 remaining the room is 60,
    // so -30 gives 70, while -80 gives 100 and leaves 20 unplaced.
    const Currency room = original - remaining;
    order.RemainingBalance = Variant(room > -amount ? remaining - amount : original);
  }
  return true;
}

// When the balance was changed meanwhile, the order is loaded again and the whole amount is worked
// out anew, as nothing has been saved yet. An answer of 0 does not mean that all of amount fitted;
// what goes beyond the order's limits is not passed on to another order.
int16_t ApplyToNamedOrder(const Variant& order_key, Currency amount) {
  PurchaseOrder order;
  if (!LoadPurchaseOrder(order_key, order)) return -1;
  for (;;) {
    Variant expected;
    if (!ApplyToOrder(order, amount, expected)) return 0;
    bool changed = false;
    if (SavePurchaseOrder(order, expected, changed)) return 0;
    if (!changed || !LoadPurchaseOrder(order_key, order)) return -1;
  }
}

// Spreads amount over the covering orders of the loaded list, lowering
// amount by each part saved. 0 when done; -1 when a save failed (changed
// tells whether the order had been changed meanwhile).
int16_t SpreadOverList(Currency& amount, bool& changed) {
  const int32_t count = Unit().available_count;
  for (int32_t i = 1; i <= count && amount != Currency(); ++i) {
    PurchaseOrder order = Unit().available(i);
    if (!order.CoversAllServicesFlag) continue;
    // An order with an OriginalBalance of 0 takes whatever is left without its row being changed,
    // so the orders after it are not looked at.
    if (AmountOf(order.OriginalBalance) == Currency()) return 0;
    Variant expected;
    if (!ApplyToOrder(order, amount, expected)) continue;
    if (!SavePurchaseOrder(order, expected, changed)) return -1;
    // The difference carries the sign of amount, so one line serves both directions: a draw of 60
    // on 40 remaining takes off 40 and leaves 20; a credit of -80 that raises 40 to 100 takes off
    // -60 and leaves -20.
    amount -= AmountOf(expected) - AmountOf(order.RemainingBalance);
  }
  return 0;
}

bool HasCoveringOrder() {
  for (int32_t i = 1; i <= Unit().available_count; ++i)
    if (Unit().available(i).CoversAllServicesFlag) return true;
  return false;
}

// A customer without a covering order is asked once per posting, not once
// per journal record.
std::string CoverKey(const Variant& customer_key, bool for_credit, const Variant& date) {
  // The direction is part of the key because the two lists differ: a used-up order is missing from
  // the charge list but can be in the credit list, so finding no cover for a charge says nothing
  // about a credit.
  return customer_key.ToText().value_or("") + (for_credit ? "|credit|" : "|charge|") +
         date.ToText().value_or("");
}

int16_t ApplyToCoveringOrders(const Variant& customer_key, Currency amount, const Variant& date) {
  const std::string key = CoverKey(customer_key, amount < Currency(), date);
  if (!Unit().uncovered.empty() && Unit().uncovered == key) return 0;
  // Each round loads the list again, replacing the one the thread held. Parts already saved stay
  // off amount: if 40 of 100 was saved and the next order turned out changed, the next round
  // spreads only the remaining 60.
  for (;;) {
    if (!LoadAvailablePurchaseOrders(customer_key, amount < Currency(), date, false)) return -1;
    if (!HasCoveringOrder()) {
      Unit().uncovered = key;
      return 0;
    }
    bool changed = false;
    if (SpreadOverList(amount, changed) == 0) return 0;
    if (!changed) return -1;
  }
}

}  // namespace

bool BuildPurchaseOrderQueries() {
  PurchaseOrderState& u = Unit();
  const char* const available_filter =
      "SELECT * FROM tblPurchaseOrder WHERE CustomerKey = [Customer Key] AND ((ExpirationDate "
      ">= [Current Date]) OR (ExpirationDate IS NULL))";
  const Array<Variant> list_params = db::QueryParams(
      {"Customer Key", db::TypeOf(lyxdtKeyRef), Null, "Current Date", db::TypeOf(lyxdtDate), Null});
  struct Build {
    db::QueryRecord& record;
    std::string sql;
    Array<Variant> params;
    const char* failure;
  };
  // Charges go to the oldest order first and skip orders with nothing left, unless OriginalBalance
  // is 0; credits go to the newest first and include used-up orders, which have room to take them
  // back. Both lists admit an order on its ExpirationDate itself.
  const Build builds[] = {
      {u.available_query,
       std::string(available_filter) +
           " AND ((OriginalBalance = 0) OR (OriginalBalance > 0 AND RemainingBalance > 0)) "
           "ORDER BY PODate, PurchaseOrderNumber, PurchaseOrderKey",
       list_params, "Unable to build query for available purchase order records"},
      {u.available_for_credit_query,
       std::string(available_filter) +
           " ORDER BY PODate DESC, PurchaseOrderNumber DESC, PurchaseOrderKey DESC",
       list_params, "Unable to build query for available purchase order records for credit"},
      {u.by_key_query,
       "SELECT * FROM tblPurchaseOrder WHERE PurchaseOrderKey = [Purchase Order Key]",
       db::QueryParams({"Purchase Order Key", db::TypeOf(lyxdtKey), Null}),
       "Unable to build query for purchase order record"},
      {u.append_query, "SELECT * FROM tblPurchaseOrder WHERE (0 <> 0)", db::QueryParams(),
       "Unable to build query for appending purchase order record"},
  };
  for (const Build& b : builds) {
    if (db::BuildQuery(0, b.record, b.sql, b.params) != 0) {
      AddDbMessage(b.failure);
      return false;
    }
  }
  return true;
}

bool LoadAvailablePurchaseOrders(const Variant& customer_key, bool for_credit, const Variant& as_of,
                                 bool include_later_dated) {
  PurchaseOrderState& u = Unit();
  const Variant date = as_of.IsNull() || as_of.IsEmpty() ? Variant(Date::Today()) : as_of;
  // Emptied before anything can fail, so that a failed load does not leave the former customer's
  // orders in the list.
  u.available_count = 0;
  u.available.ReDim(1, 1);
  db::QueryRecord& q = for_credit ? u.available_for_credit_query : u.available_query;
  const char* const suffix = for_credit ? " for credit" : "";
  if (db::SetParameter(q, "Customer Key", customer_key) != 0 ||
      db::SetParameter(q, "Current Date", date) != 0) {
    AddDbMessage(std::string("Unable to set up query for available purchase order records") +
                 suffix);
    return false;
  }
  const int16_t r = db::Query(lyxrtStatic, q);
  if (r < 0) {
    AddDbMessage(std::string("Unable to query for available purchase order records") + suffix);
    return false;
  }
  const bool ok = ReadAvailable(r, date, include_later_dated);
  db::CloseResultset(r);
  return ok;
}

// Refers to the thread's own list, which the next load, or a posting to covering orders,
// overwrites.
const Array<PurchaseOrder>& AvailablePurchaseOrders() { return Unit().available; }

int32_t AvailablePurchaseOrderCount() { return Unit().available_count; }

bool LoadPurchaseOrder(const Variant& key, PurchaseOrder& order) {
  PurchaseOrderState& u = Unit();
  if (db::SetParameter(u.by_key_query, "Purchase Order Key", key) != 0) {
    AddDbMessage("Unable to set up query for purchase order record");
    return false;
  }
  const int16_t r = db::Query(lyxrtStatic, u.by_key_query, kTimeLimit);
  if (r < 0) {
    AddDbMessage("Unable to query for purchase order record");
    return false;
  }
  bool ok = false;
  if (db::IsEOF(r))
    AddMessage("Purchase order record is missing");
  else
    ok = ReadOrder(r, order);
  db::CloseResultset(r);
  return ok;
}

// The remembered key outlives a posting, so it has to be cleared between postings for orders
// stored by another thread to be noticed.
void ForgetUncoveredCustomers() { Unit().uncovered.clear(); }

bool SavePurchaseOrder(const PurchaseOrder& order, const Variant& expected_remaining,
                       bool& changed) {
  changed = false;
  // The order being saved may be the first covering one, so the remembered answer may no longer
  // hold.
  Unit().uncovered.clear();
  const bool is_new = order.PurchaseOrderKey.IsNull();
  const int16_t r = is_new ? AddNewOrder() : LockStoredOrder(order, expected_remaining, changed);
  if (r == 0) return false;
  const bool ok = WriteOrder(r, order, is_new, !expected_remaining.IsNull());
  db::CloseResultset(r);
  return ok;
}

int16_t ApplyToPurchaseOrders(const Variant& customer_key, const Variant& order_key,
                              Currency amount, const Variant& date) {
  // A named order is the only one touched, even when it cannot take the full amount; customer_key
  // and date count only when order_key is Null.
  if (!order_key.IsNull()) return ApplyToNamedOrder(order_key, amount);
  return ApplyToCoveringOrders(customer_key, amount, date);
}

}  // namespace lyx
