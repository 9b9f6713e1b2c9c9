// The in-memory journal record and its item lines (tblJournal and
// tblJournalItem rows), as plain data. The journal unit owns the list of
// records and the operations that fill and write it; the tax unit only
// reads a record's items and appends tax lines.
#pragma once

#include <string>
#include <vector>

#include "interface/value.h"

namespace lyx {

// One item line: positive amounts are charges, negative ones credits.
// TaxStatus "1" taxable revenue, "2" a discount line, "0" a tax line.
struct JournalItem {
  Date item_date;
  std::string account_code;  // at most 20 characters
  std::string description;   // at most 60 characters
  Currency amount;
  std::string tax_status;
};

// One journal record. CreditAmount sums the positive item amounts,
// DebitAmount the magnitudes of the negative ones. TaxStatus "1": taxes are
// computed now; "2": postponed until bill generation.
struct JournalRecord {
  Date post_date;
  Date start_date;
  Date end_date;
  Variant source_customer_key = Null;
  Variant billing_customer_key = Null;
  Variant service_key = Null;
  Variant linked_journal_key = Null;
  std::string link_operation = "N";
  std::string type = "S";             // "X" records count as previous balance
  std::string sub_type;
  std::string description;            // at most 80 characters
  Currency debit_amount;
  Currency credit_amount;
  std::string tax_status = "1";
  std::string bill_status = "1";      // "3" records stay out of the balance
  Variant bill_key = Null;
  Variant stored_key = Null;          // JournalKey once written
  bool completed = false;
  std::vector<JournalItem> items;
};

}  // namespace lyx
