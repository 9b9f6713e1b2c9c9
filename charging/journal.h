// The journal (modJournal): the per-thread list of journal records that
// charging fills, and its writing to tblJournal and tblJournalItem with the
// purchase orders, the customer balance and the open bills it changes.
// No transactions of its own; balance rows and bills only through their units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charging/journal_record.h"
#include "customers/db_customer_balance.h"
#include "database/db_query.h"
#include "interface/records.h"
#include "interface/value.h"

namespace lyx {

struct WorkingService;

struct JournalState {
  bool initialized = false;
  db::QueryRecord journal_query;  // append to tblJournal
  db::QueryRecord item_query;     // append to tblJournalItem
  db::QueryRecord service_query;  // a service row by key, built on first use
  int16_t journal_resultset = 0;  // 0 when not open
  int16_t item_resultset = 0;
  std::string language_code;      // of the customer whose records are being made
  std::vector<JournalRecord> records;  // record i is records[i - 1]
};

// Builds the append queries and the bill queries, once per thread.
// 0, or negative after reporting why.
int16_t InitJournal();
// Opens the append resultsets that are not open: 0 or negative.
int16_t OpenJournalTables();
void CloseJournalTables();
void ClearJournal();

// The list; the last record is the open one while it is not completed.
const std::vector<JournalRecord>& JournalRecords();
// The open record, or null when there is none.
JournalRecord* OpenJournalRecord();

// Appends an open record with the fields of `fields` (dates, keys, types,
// description and statuses); BillingCustomerKey comes from the customer
// (its parent when it has one), ServiceKey from the service. An open
// record not completed is dropped first. 0, or -1 when the description
// cannot be translated.
int16_t AddJournalRecord(const Z1_CUSTOMER_TYPE& customer, const WorkingService& service,
                         const JournalRecord& fields);
// Adds an item to the open record and books its amount (Currency, or Null
// for 0). 0, or -1 (no open record, no translation, an amount that is no
// number).
int16_t AddJournalItem(Date date, std::string_view account_code, std::string_view description,
                       const Variant& amount, std::string_view tax_status);
// The same for a given record (the tax lines of the record being taxed).
int16_t AddJournalItemTo(JournalRecord& record, Date date, std::string_view account_code,
                         std::string_view description, const Variant& amount,
                         std::string_view tax_status);
void GetJournalRecordAmounts(Currency& debit, Currency& credit);
// Finishes the open record: key "INDEX:n" by its position, or Null when it
// had no items (it is then removed). Always 0.
int16_t CloseJournalRecord(Variant& key, Currency& debit, Currency& credit);
void DropOpenJournalRecord();

// Writes every record with its items, applies each service's amount to its
// purchase orders, updates the balance and pays open bills from it.
// Inside the posting transaction, after OpenJournalTables. 0 or negative.
int16_t WriteJournal(CustomerBalance& balance);

// The first `limit` characters of a UTF-8 text (never a part of one).
std::string CutText(std::string_view text, size_t limit);

}  // namespace lyx
