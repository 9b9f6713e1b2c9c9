/*
 * Builds journal records and their items in memory, then writes them to the database and books
 * them in the customer's balance. A record is open from AddJournalRecord until CloseJournalRecord,
 * and only the last one in the list can be open; starting another or writing the journal drops it.
 * InitJournal must build the queries and OpenJournalTables open the resultsets before
 * WriteJournal. That call stores each record with its items, applies it to purchase orders,
 * updates the balance and pays open bills. The list, queries and resultsets live in the shared
 * journal state.
 */
#include "charging/journal.h"

#include <cstdint>
#include <string>

#include "customers/db_bill.h"
#include "customers/db_purchase_order.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "database/query_params.h"
#include "interface/components.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "reference/code_index.h"
#include "services/service_record.h"

namespace lyx {
namespace {

constexpr int32_t kTimeLimit = 30;
// The limits count characters, not bytes, because CutText applies them.
constexpr size_t kRecordDescriptionLength = 80;
constexpr size_t kItemDescriptionLength = 60;
constexpr size_t kAccountCodeLength = 20;

JournalState& Unit() { return State().journal; }

// UTF-8 bytes after the first of a character have the form 10xxxxxx. In the pair C3 A9, A9 masks
// to 80 and is a continuation, while C3 masks to C0 and starts the character.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Passes a text through the language component, when there is one; false
// after reporting the component's error.
bool Translate(std::string& text) {
  LanguageComponent* language = State().components.language.get();
  if (!language) return true;
  // The language is the one AddJournalRecord last took from its customer, so it also governs the
  // items added afterwards.
  std::string code = Unit().language_code;
  const std::string error = language->SubstituteLanguageResource(code, text);
  if (error.empty()) return true;
  AddMessage(error);
  return false;
}

// Adds a journal row for the record; its JournalKey is read back.
int16_t WriteRecordRow(JournalRecord& r) {
  const int16_t rs = Unit().journal_resultset;
  if (int16_t rc = db::AddNew(rs)) {
    AddDbMessage("Unable to add new journal record");
    return rc;
  }
  // The setters' results are not checked one by one; FieldBatchStatus below answers for the whole
  // batch. A failure there or in Update cancels the pending row, so the resultset is not left in
  // the middle of an add.
  db::BeginFieldBatch(rs);
  db::SetFieldB("PostDate", lyxdtDate, Variant(r.post_date));
  db::SetFieldB("StartDate", lyxdtDate, Variant(r.start_date));
  db::SetFieldB("EndDate", lyxdtDate, Variant(r.end_date));
  db::SetFieldB("SourceCustomerKey", lyxdtKeyRef, r.source_customer_key);
  db::SetFieldB("BillingCustomerKey", lyxdtKeyRef, r.billing_customer_key);
  db::SetFieldB("ServiceKey", lyxdtKeyRef, r.service_key);
  db::SetFieldB("LinkedJournalKey", lyxdtKeyRef, r.linked_journal_key);
  db::SetFieldB("LinkOperation", lyxdtString, Variant(r.link_operation));
  db::SetFieldB("Type", lyxdtString, Variant(r.type));
  db::SetFieldB("SubType", lyxdtString, Variant(r.sub_type));
  db::SetFieldB("Description", lyxdtString, Variant(r.description));
  db::SetFieldB("DebitAmount", lyxdtCurrency, Variant(r.debit_amount));
  db::SetFieldB("CreditAmount", lyxdtCurrency, Variant(r.credit_amount));
  db::SetFieldB("TaxStatus", lyxdtString, Variant(r.tax_status));
  db::SetFieldB("BillStatus", lyxdtString, Variant(r.bill_status));
  db::SetFieldB("BillKey", lyxdtKeyRef, r.bill_key);
  db::SetFieldB("ExportBatch", lyxdtLong, Null);
  db::SetFieldB("CreateUserID", lyxdtString, Variant(State().active_user));
  db::SetFieldB("CreateDateTime", lyxdtDateTime, Variant(Date::Now()));
  if (int16_t rc = db::FieldBatchStatus()) {
    AddDbMessage("Unable to update journal record fields");
    db::CancelUpdate(rs);
    return rc;
  }
  if (int16_t rc = db::Update(rs)) {
    AddDbMessage("Unable to save new journal record");
    db::CancelUpdate(rs);
    return rc;
  }
  return 0;
}

// Reads the JournalKey of the row just added into the record.
int16_t ReadRecordKey(JournalRecord& r) {
  const int16_t rs = Unit().journal_resultset;
  // The database assigns the key, so the cursor must first move to the saved row. This has to
  // follow Update directly, before another row becomes the last modified one.
  if (int16_t rc = db::MoveLastModified(rs)) {
    AddDbMessage("Unable to move to new journal record");
    return rc;
  }
  Variant key;
  if (int16_t rc = db::GetField(rs, "JournalKey", lyxdtKey, key)) {
    AddDbMessage("Unable to get key of new journal record");
    return rc;
  }
  // The items are stored under this key, so a record without one stops the write here.
  if (key.IsNull() || key.IsEmpty()) {
    AddMessage("Key of new journal record is missing");
    return -1;
  }
  r.stored_key = key;
  return 0;
}

int16_t WriteItemRow(const Variant& journal_key, int16_t sequence, const JournalItem& item) {
  const int16_t rs = Unit().item_resultset;
  if (int16_t rc = db::AddNew(rs)) {
    AddDbMessage("Unable to add new journal item record");
    return rc;
  }
  // The sign selects the column and the stored value is not negative: -12.50 gives a debit of
  // 12.50 and a credit of 0, and 12.50 gives the reverse. Zero leaves both at 0.
  const bool debit = item.amount < Currency();
  db::BeginFieldBatch(rs);
  db::SetFieldB("JournalKey", lyxdtKeyRef, journal_key);
  db::SetFieldB("Sequence", lyxdtInteger, Variant(sequence));
  db::SetFieldB("ItemDate", lyxdtDate, Variant(item.item_date));
  db::SetFieldB("AccountCode", lyxdtString, Variant(item.account_code));
  db::SetFieldB("Description", lyxdtString, Variant(item.description));
  db::SetFieldB("DebitAmount", lyxdtCurrency, Variant(debit ? -item.amount : Currency()));
  db::SetFieldB("CreditAmount", lyxdtCurrency, Variant(debit ? Currency() : item.amount));
  db::SetFieldB("TaxStatus", lyxdtString, Variant(item.tax_status));
  if (int16_t rc = db::FieldBatchStatus()) {
    AddDbMessage("Unable to update journal item record fields");
    db::CancelUpdate(rs);
    return rc;
  }
  if (int16_t rc = db::Update(rs)) {
    AddDbMessage("Unable to save new journal item record");
    db::CancelUpdate(rs);
    return rc;
  }
  return 0;
}

// The purchase order key stored on the service's row.
int16_t StoredPurchaseOrderKey(const Variant& service_key, Variant& order_key) {
  db::QueryRecord& q = Unit().service_query;
  // The query is kept in the shared state and built only while its state is not 1; later calls
  // just set a new key.
  if (q.state != 1 &&
      db::BuildQuery(0, q, "SELECT * FROM tblService WHERE (ServiceKey = [Service Key])",
                     db::QueryParams({"Service Key", db::TypeOf(lyxdtKeyRef), Null})) != 0) {
    AddDbMessage("Unable to build query to get service");
    return -1;
  }
  if (db::SetParameter(q, "Service Key", service_key) != 0) {
    AddDbMessage("Unable to set up query to get service");
    return -1;
  }
  const int16_t rs = db::Query(lyxrtStatic, q, kTimeLimit);
  if (rs < 0) {
    AddDbMessage("Unable to query to get service");
    return rs;
  }
  int16_t rc = 0;
  // A resultset at its end and its beginning at once has no rows. This case and a failed field
  // read both go on to the close below.
  if (db::IsEOF(rs) && db::IsBOF(rs)) {
    AddMessage("Service record is missing");
    rc = -1;
  } else if ((rc = db::GetField(rs, "PurchaseOrderKey", lyxdtKeyRef, order_key, Null)) != 0) {
    AddDbMessage("Unable to get service info");
  }
  db::CloseResultset(rs);
  return rc;
}

// The service's purchase order: from the first working record with its
// key, else from its row.
int16_t PurchaseOrderOf(const Variant& service_key, Variant& order_key) {
  const std::string key = KeyText(service_key);
  for (const WorkingService& s : Services().working)
    if (KeyText(s.vntServiceKey) == key) {
      // A working record without an order answers Null at once. It does not fall through to the
      // stored row, which may differ from the working data.
      order_key = s.vntPurchaseOrderKey.IsEmpty() ? Variant(Null) : s.vntPurchaseOrderKey;
      return 0;
    }
  return StoredPurchaseOrderKey(service_key, order_key);
}

int16_t ApplyToServiceOrder(const JournalRecord& r) {
  // A record not tied to a service has no purchase order to charge, which counts as success.
  if (r.service_key.IsNull() || r.service_key.IsEmpty()) return 0;
  Variant order_key = Null;
  if (int16_t rc = PurchaseOrderOf(r.service_key, order_key)) return rc;
  // The order gets the record's net: a credit of 100 and a debit of 30 apply 70, and a larger
  // debit applies a negative amount.
  return ApplyToPurchaseOrders(r.billing_customer_key, order_key,
                               r.credit_amount - r.debit_amount, Variant(r.post_date));
}

int16_t WriteRecord(JournalRecord& r) {
  // The order is fixed: the row must exist before its key can be read, and the items need that
  // key. Their sequence starts at 1 in each record.
  if (int16_t rc = WriteRecordRow(r)) return rc;
  if (int16_t rc = ReadRecordKey(r)) return rc;
  int16_t sequence = 0;
  for (const JournalItem& item : r.items)
    if (int16_t rc = WriteItemRow(r.stored_key, ++sequence, item)) return rc;
  return ApplyToServiceOrder(r);
}

Currency AmountOf(const Variant& v) {
  // Null and values that do not convert both count as zero, so a balance field not yet filled can
  // be added to.
  return v.IsNull() ? Currency() : v.ToCurrency().value_or(Currency());
}

// Books the written records in the balance; answers the amount that is to
// pay open bills.
Currency UpdateBalance(CustomerBalance& b) {
  Currency previous, charges, credits, payment;
  for (const JournalRecord& r : Unit().records) {
    // Records with bill status 3 touch neither the balance nor the payment.
    if (TrimUpper(r.bill_status) == "3") continue;
    if (TrimUpper(r.type) != "X") {
      charges += r.credit_amount;
      credits += r.debit_amount;
    } else {
      previous += r.debit_amount - r.credit_amount;
    }
    const Currency net = r.credit_amount - r.debit_amount;
    // Only records whose debits exceed their credits count as payment, each on its own: nets of
    // -50 and +20 give a payment of 50, not 30.
    if (net < Currency()) payment -= net;
  }
  b.PreviousBalance = Variant(AmountOf(b.PreviousBalance) + previous);
  b.CurrentDebit = Variant(AmountOf(b.CurrentDebit) + charges);
  b.CurrentCredit = Variant(AmountOf(b.CurrentCredit) + credits);
  if (payment <= Currency()) return Currency();
  const Currency open = AmountOf(b.OpenBillAmount);
  const Currency waiting = AmountOf(b.OpenPaymentAmount);
  // Nothing is billed and open, so the whole payment waits: 5 already waiting and a payment of 50
  // make 55.
  if (open <= Currency()) {
    b.OpenPaymentAmount = Variant(waiting + payment);
    return Currency();
  }
  // The payment exceeds the open bills: with 30 open, 5 waiting and a payment of 50, 30 goes to
  // bills and 25 is left waiting. With 80 open instead, the line after this block leaves 30 open
  // and answers 50.
  if (open < payment) {
    b.OpenPaymentAmount = Variant(waiting + payment - open);
    b.OpenBillAmount = Variant(Currency());
    return open;
  }
  b.OpenBillAmount = Variant(open - payment);
  return payment;
}

int16_t PayOpenBills(Currency amount) {
  if (amount <= Currency()) return 0;
  // The first record's billing customer stands for the whole list, so the list should hold records
  // of one payer.
  const Variant customer = Unit().records.empty() ? Variant(Null)
                                                  : Unit().records.front().billing_customer_key;
  if (!ApplyToOpenBills(customer, Variant(Date::Today()), amount)) return -1;
  // ApplyToOpenBills leaves in amount what it could not place. A remainder means the balance's
  // open amount was higher than the bills found.
  if (amount > Currency()) {
    AddMessage("Open bill amount does not match existing bills");
    return -1;
  }
  return 0;
}

}  // namespace

std::string CutText(std::string_view text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    // The cut falls where the first character over the limit starts, so a multi-byte character is
    // kept whole or left out. A two-byte character between two letters, cut at 2, keeps 3 bytes:
    // the first letter and both bytes.
    if (count == limit) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

int16_t InitJournal() {
  JournalState& u = Unit();
  if (u.initialized) return 0;
  // The condition is false for every row, so the resultsets opened from these queries start empty
  // and serve only to add rows.
  if (int16_t rc = db::BuildQuery(0, u.journal_query, "SELECT * FROM tblJournal WHERE (0 <> 0)",
                                  db::QueryParams())) {
    AddDbMessage("Unable to build query for journal append");
    return rc;
  }
  if (int16_t rc = db::BuildQuery(0, u.item_query, "SELECT * FROM tblJournalItem WHERE (0 <> 0)",
                                  db::QueryParams())) {
    AddDbMessage("Unable to build query for journal item append");
    return rc;
  }
  if (!BuildBillQueries()) return -1;
  // Set only once all the queries are built, so a call after a failure tries again and a call
  // after success does nothing.
  u.initialized = true;
  return 0;
}

int16_t OpenJournalTables() {
  JournalState& u = Unit();
  if (u.journal_resultset <= 0) {
    // The journal needs a keyset because ReadRecordKey goes back to the new row; items are never
    // read back, so append-only is enough for them.
    const int16_t rs = db::Query(lyxrtSharedKeyset, u.journal_query, kTimeLimit);
    if (rs < 0) {
      AddDbMessage("Unable to open journal table");
      return rs;
    }
    u.journal_resultset = rs;
  }
  if (u.item_resultset <= 0) {
    const int16_t rs = db::Query(lyxrtAppendOnly, u.item_query, kTimeLimit);
    if (rs < 0) {
      AddDbMessage("Unable to open journal item table");
      // Closing the journal resultset as well means that a failed call leaves both closed. The 0
      // lets a later call open it again.
      db::CloseResultset(u.journal_resultset);
      u.journal_resultset = 0;
      return rs;
    }
    u.item_resultset = rs;
  }
  return 0;
}

void CloseJournalTables() {
  JournalState& u = Unit();
  // The loop works on pointers so that each number is reset in the shared state. Resultsets not
  // open are passed over, so a second call does nothing.
  for (int16_t* rs : {&u.item_resultset, &u.journal_resultset})
    if (*rs > 0) {
      db::CloseResultset(*rs);
      *rs = 0;
    }
}

void ClearJournal() { Unit().records.clear(); }

const std::vector<JournalRecord>& JournalRecords() { return Unit().records; }

// The pointer goes into the vector, so it must not be kept across a call that adds or removes
// records.
JournalRecord* OpenJournalRecord() {
  std::vector<JournalRecord>& list = Unit().records;
  return list.empty() || list.back().completed ? nullptr : &list.back();
}

int16_t AddJournalRecord(const Z1_CUSTOMER_TYPE& customer, const WorkingService& service,
                         const JournalRecord& fields) {
  // The language must be set before Translate reads it.
  Unit().language_code = customer.LanguageCode;
  // This runs before the translation, so an unfinished record is gone even when the new one fails.
  DropOpenJournalRecord();
  std::string description = fields.description;
  if (!Translate(description)) return -1;
  JournalRecord r = fields;
  r.billing_customer_key =
      customer.ParentCustomerKey.IsNull() || customer.ParentCustomerKey.IsEmpty()
          ? customer.CustomerKey
          : customer.ParentCustomerKey;
  r.service_key = service.vntServiceKey;
  r.description = CutText(description, kRecordDescriptionLength);
  // Amounts, key and items passed in through fields are discarded: the totals are built up only
  // from items added later.
  r.debit_amount = r.credit_amount = Currency();
  r.stored_key = Null;
  r.completed = false;
  r.items.clear();
  Unit().records.push_back(std::move(r));
  return 0;
}

int16_t AddJournalItem(Date date, std::string_view account_code, std::string_view description,
                       const Variant& amount, std::string_view tax_status) {
  JournalRecord* r = OpenJournalRecord();
  // With no open record the item is refused without a message.
  if (!r) return -1;
  return AddJournalItemTo(*r, date, account_code, description, amount, tax_status);
}

int16_t AddJournalItemTo(JournalRecord& record, Date date, std::string_view account_code,
                         std::string_view description, const Variant& amount,
                         std::string_view tax_status) {
  // The record may be any one, completed or not; only the AddJournalItem route insists on an open
  // one.
  JournalRecord* r = &record;
  std::string text(description);
  if (!Translate(text)) return -1;
  const std::optional<Currency> value =
      amount.IsNull() ? std::optional<Currency>(Currency()) : amount.ToCurrency();
  if (!value) {
    AddMessage("Journal item amount is invalid");
    return -1;
  }
  r->items.push_back({date, CutText(account_code, kAccountCodeLength),
                      CutText(text, kItemDescriptionLength), *value, std::string(tax_status)});
  // Items of 10 and -4 leave a credit of 10 and a debit of 4; the two sides are not netted.
  if (*value >= Currency())
    r->credit_amount += *value;
  else
    r->debit_amount -= *value;
  return 0;
}

void GetJournalRecordAmounts(Currency& debit, Currency& credit) {
  const JournalRecord* r = OpenJournalRecord();
  debit = r ? r->debit_amount : Currency();
  credit = r ? r->credit_amount : Currency();
}

int16_t CloseJournalRecord(Variant& key, Currency& debit, Currency& credit) {
  // The amounts must be read first: once the record is completed or removed, the lookup finds no
  // open record and would answer zeros.
  GetJournalRecordAmounts(debit, credit);
  key = Null;
  JournalRecord* r = OpenJournalRecord();
  if (!r) return 0;
  // A record without items is removed and its key stays Null, though the call succeeds.
  if (r->items.empty()) {
    Unit().records.pop_back();
    return 0;
  }
  r->completed = true;
  // No database key exists until the journal is written, so the caller gets the record's position
  // counted from 1: closing the second record answers INDEX:2.
  key = Variant("INDEX:" + std::to_string(Unit().records.size()));
  return 0;
}

void DropOpenJournalRecord() {
  if (OpenJournalRecord()) Unit().records.pop_back();
}

int16_t WriteJournal(CustomerBalance& balance) {
  // A record never closed is not written.
  DropOpenJournalRecord();
  for (JournalRecord& r : Unit().records)
    if (int16_t rc = WriteRecord(r)) return rc;
  return PayOpenBills(UpdateBalance(balance));
}

}  // namespace lyx
