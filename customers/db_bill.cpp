/*
 * Uses up an amount on a customer's open bills, one bill after another, and writes an A/R row for
 * each part applied. Both queries must be built before the first call and are kept in the thread's
 * state. A call opens the bills and an append-only A/R resultset, then walks the bills until the
 * amount is used up or the bills end. The amount travels by reference through the helpers and
 * shrinks bill by bill. Nothing here commits or rolls back, so undoing the rows saved before a
 * failure is left to the caller's transaction.
 */
#include "customers/db_bill.h"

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

constexpr int32_t kTimeLimit = 30;
constexpr int16_t kEditWait = 30;

BillState& Unit() { return State().customer_db.bills; }

// Null and values that do not convert to Currency both count as 0, so such a bill is treated as
// having nothing open.
Currency AmountOf(const Variant& v) {
  return v.IsNull() ? Currency() : v.ToCurrency().value_or(Currency());
}

// Adds one A/R row for the part of amount applied to a bill.
bool WriteReceivable(int16_t ar, const Variant& bill_key, const Variant& posting_date,
                     Currency amount) {
  if (db::AddNew(ar) != 0) {
    AddDbMessage("Unable to add new A/R record");
    return false;
  }
  db::BeginFieldBatch(ar);
  db::SetFieldB("BillKey", lyxdtKeyRef, bill_key);
  db::SetFieldB("PostDate", lyxdtDate, posting_date);
  db::SetFieldB("Amount", lyxdtCurrency, Variant(amount));
  db::SetFieldB("ExportBatch", lyxdtLong, Null);
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to write A/R record");
    db::CancelUpdate(ar);
    return false;
  }
  if (db::Update(ar) != 0) {
    AddDbMessage("Unable to update A/R record");
    db::CancelUpdate(ar);
    return false;
  }
  return true;
}

// Pays what it can of amount on the bill being edited: an A/R row for the
// applied part, the lowered ARAmount, and the PaidDate once nothing is
// left open. amount is lowered only when the bill is saved.
bool PayBill(int16_t bills, int16_t ar, const Variant& bill_key, Currency open,
             const Variant& posting_date, Currency& amount) {
  // The smaller of the two: with 100 open and an amount of 30, 30 is applied and 70 stays open;
  // with 50 open and an amount of 80, 50 is applied, the bill reaches 0 and 30 is left for the
  // next bill.
  const Currency applied = open >= amount ? amount : open;
  if (!WriteReceivable(ar, bill_key, posting_date, applied)) {
    db::CancelUpdate(bills);
    return false;
  }
  const Currency left = open - applied;
  db::BeginFieldBatch(bills);
  db::SetFieldB("ARAmount", lyxdtCurrency, Variant(left));
  if (left == Currency()) db::SetFieldB("PaidDate", lyxdtDate, posting_date);
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to set bill info");
    db::CancelUpdate(bills);
    return false;
  }
  if (db::Update(bills) != 0) {
    AddDbMessage("Unable to update bill");
    db::CancelUpdate(bills);
    return false;
  }
  amount -= applied;
  return true;
}

// Edits the current bill and applies amount to its open part; a bill
// found without an open amount is let go unchanged.
bool ApplyToCurrentBill(int16_t bills, int16_t ar, const Variant& posting_date, Currency& amount) {
  // The edit comes before the read, so that the ARAmount worked with is the one of the held row;
  // the query's own ARAmount > 0 test was made earlier and may no longer hold.
  if (db::Edit(bills, kEditWait) != 0) {
    AddDbMessage("Unable to edit bill");
    return false;
  }
  Variant bill_key, open;
  db::BeginFieldBatch(bills);
  db::GetFieldB("BillKey", lyxdtKey, bill_key);
  db::GetFieldB("ARAmount", lyxdtCurrency, open);
  if (db::FieldBatchStatus() != 0) {
    AddDbMessage("Unable to get bill info");
    db::CancelUpdate(bills);
    return false;
  }
  const Currency open_amount = AmountOf(open);
  if (open_amount > Currency())
    return PayBill(bills, ar, bill_key, open_amount, posting_date, amount);
  if (db::CancelUpdate(bills) != 0) {
    AddDbMessage("Unable to cancel bill update");
    return false;
  }
  return true;
}

// An amount of 0 or less never enters the loop, and running out of bills is no failure: the rest
// simply stays in amount.
bool ApplyToBills(int16_t bills, int16_t ar, const Variant& posting_date, Currency& amount) {
  while (amount > Currency() && !db::IsEOF(bills)) {
    if (!ApplyToCurrentBill(bills, ar, posting_date, amount)) return false;
    if (db::MoveNext(bills) != 0) {
      AddDbMessage("Unable to move to next bill");
      return false;
    }
  }
  return true;
}

}  // namespace

bool BuildBillQueries() {
  BillState& u = Unit();
  if (db::BuildQuery(0, u.open_bills_query,
                     "SELECT BillKey, PaidDate, ARAmount FROM tblBill WHERE ((CustomerKey = "
                     "[Customer Key]) AND (ARAmount > 0)) ORDER BY DueDate, BillDate, BillKey",
                     db::QueryParams({"Customer Key", db::TypeOf(lyxdtKeyRef), Null})) != 0) {
    AddDbMessage("Unable to build query for open bills");
    return false;
  }
  // The condition is false for every row: the resultset opens empty and serves only to add rows.
  if (db::BuildQuery(0, u.ar_append_query, "SELECT * FROM tblAR WHERE (0 <> 0)",
                     db::QueryParams()) != 0) {
    AddDbMessage("Unable to build query for adding A/R records");
    return false;
  }
  return true;
}

bool ApplyToOpenBills(const Variant& customer_key, const Variant& posting_date, Currency& amount) {
  BillState& u = Unit();
  if (db::SetParameter(u.open_bills_query, "Customer Key", customer_key) != 0) {
    AddDbMessage("Unable to set up query for open bills");
    return false;
  }
  const int16_t bills = db::Query(lyxrtSharedKeyset, u.open_bills_query, kTimeLimit);
  if (bills < 0) {
    AddDbMessage("Unable to query for open bills");
    return false;
  }
  const int16_t ar = db::Query(lyxrtAppendOnly, u.ar_append_query, kTimeLimit);
  if (ar < 0) {
    AddDbMessage("Unable to execute query for adding A/R records");
    db::CloseResultset(bills);
    return false;
  }
  const bool ok = ApplyToBills(bills, ar, posting_date, amount);
  db::CloseResultset(ar);
  db::CloseResultset(bills);
  return ok;
}

}  // namespace lyx
