// The tax tables (tblTax, tblTaxItem) cached per thread, the tax currency,
// the Rounding setting and the account code totals of the record being
// taxed; computes the tax lines of one journal record. Reads the tables
// only; touches no journal record but the one it is handed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charging/journal_record.h"
#include "interface/value.h"
#include "interface/vb_array.h"
#include "reference/code_index.h"
#include "reference/code_patterns.h"

namespace lyx {

// One row of tblTaxItem. Operation 1 and 3 write a tax line, 3 and 4 also
// tax the taxes computed before them. Type "A" takes the revenue whose
// account matches the mask, "C" the revenue that does not (all of it
// without a mask). The limits are Currency or Null; TaxRate a percent.
struct TaxItem {
  std::string description;  // template of the tax line's description
  int16_t operation = 0;
  std::string tax_item_type;
  std::string account_code_mask;
  Variant min_amount, max_amount, min_tax, max_tax;
  Variant tax_rate;
  std::string account_code;  // account of the tax line
};

// One row of tblTax with its items in Sequence order.
struct TaxEntry {
  Variant tax_key;
  std::string tax_code;
  Variant start_date;  // Null: no lower bound
  Variant end_date;    // Null: no upper bound
  std::string description;
  std::vector<TaxItem> items;
};

// Amounts summed by account code; entries 1..count are in use, the array
// has room for more and grows by 100.
struct AccountTotals {
  Array<CodedAmount> entries;
  int16_t count = 0;
  Currency grand_total;
};

struct TaxState {
  bool loaded = false;
  std::vector<TaxEntry> entries;  // ordered by TaxCode, StartDate descending
  CodeIndex key_index;            // tax key text -> entry index
  CodeIndex code_index;           // TaxCode -> first entry of the code
  AccountTotals revenue;          // taxable amounts by revenue account
  AccountTotals taxes;            // taxes so far by tax account
  int16_t decimal_places = 2;
  Currency currency_unit = Currency::FromTicks(100);
  std::string amount_format;
  int16_t rounding = 1;           // 0 down, 2 up, else half away from zero
};

// Loads the tax tables once per thread (again when reload is set) and
// reads the Rounding setting. 0, or negative after reporting why.
int16_t LoadTaxes(bool reload = false);

// The currency that tax amounts are rounded to and shown in.
void SetTaxCurrency(int16_t decimal_places, std::string_view amount_format);

// Index (from 1) of the entry of the code valid on the date: the latest
// start that covers it. 0 when there is none.
int16_t FindTax(Date date, std::string_view tax_code);

// Adds the message of a code that has no tax on the date.
void ReportUndefinedTax(std::string_view tax_code, Date date);

// Taxes the record: sums its taxable lines by account, reduces them by the
// share of its discount lines, and appends the tax lines. 0, or -1.
int16_t TaxJournalRecord(JournalRecord& record, Date date, std::string_view tax_code);

// Applies the items of the code's tax to the revenue totals, appending the
// written tax lines to the record. 0, or negative on failure.
int16_t CalculateTaxes(JournalRecord& record, Date date, std::string_view tax_code);

// The account code totals of the record being taxed.
void ResetTaxTotals();
int16_t AddTaxableAmount(std::string_view account_code, Currency amount);
int16_t AddTaxAmount(std::string_view account_code, Currency amount);
bool AddToAccountTotal(std::string_view code, Currency amount, AccountTotals& totals);

const TaxState& Taxes();

// rate × base ÷ 100 as Currency: the rate's decimal value (as written, to
// 15 digits) times the exact base, to the nearest ten-thousandth, halves
// to the even one.
Currency PercentOf(double rate, Currency base);

}  // namespace lyx
