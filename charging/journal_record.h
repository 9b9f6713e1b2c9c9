// The in-memory journal record and its item lines, as plain data. The
// journal unit owns the list of records and the operations that fill and
// write it; the tax unit only reads a record's items and appends tax lines.
#pragma once

#include <string>
#include <vector>

#include "interface/value.h"

namespace lyx {

// One item line: positive amounts are charges, negative ones credits.
// TaxStatus "1" taxable revenue, "2" a discount line, "0" a tax line.
struct JournalItem {
  Date item_date;
  std::string account_code;
  std::string description;
  Currency amount;
  std::string tax_status;
};

// One journal record. CreditAmount sums the positive item amounts,
// DebitAmount the magnitudes of the negative ones. TaxStatus "1": taxes are
// computed now; "2": postponed until bill generation.
struct JournalRecord {
  Date post_date;
  Currency debit_amount;
  Currency credit_amount;
  std::string tax_status = "1";
  std::vector<JournalItem> items;
};

}  // namespace lyx
