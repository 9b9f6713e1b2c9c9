// The small code tables cached at start-up beside the catalogue: accounts,
// currencies (with the current currency that follows each customer), event
// classes (sorted by description) and resellers. Never writes a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/value.h"
#include "reference/code_index.h"

namespace lyx {

struct AccountEntry {
  std::string account_code;
  std::string description;
  std::string account_type;
  std::string status;
};

struct CurrencyEntry {
  std::string currency_code;
  std::string description;
  Variant decimal_places;
  std::string edit_format;
  std::string display_format;
  std::string report_format;
  std::string bill_format;
};

struct EventClassEntry {
  std::string event_class;
  std::string description;
  std::string status;
  std::string bill_status;
};

struct ResellerEntry {
  Variant reseller_key;
  std::string reseller_id;
  std::string description;
};

struct CurrentCurrency {
  std::string display_format;
  std::string edit_format;
  std::string report_format;
  std::string bill_format;
  int16_t decimal_places = 2;
};

struct CodeTables {
  bool accounts_loaded = false, currencies_loaded = false;
  bool event_classes_loaded = false, resellers_loaded = false;
  std::vector<AccountEntry> accounts;
  std::vector<CurrencyEntry> currencies;
  std::vector<EventClassEntry> event_classes;
  std::vector<ResellerEntry> resellers;
  CodeIndex account_index, currency_index, reseller_index;
  CurrentCurrency current;
};

bool LoadAccounts(bool force_reload = false);
bool LoadCurrencies(bool force_reload = false);
bool LoadEventClasses(bool force_reload = false);
bool LoadResellers(bool force_reload = false);

// 1-based indexes, 0 when unknown; codes compared without regard to case.
int32_t FindAccount(std::string_view account_code);
int32_t FindCurrency(std::string_view currency_code);
// The first class whose code, trimmed and upper-cased, equals the given
// code trimmed and upper-cased.
int32_t FindEventClass(std::string_view event_class);
// The ResellerID of the first reseller whose key equals the key (two Nulls
// are equal), or "".
std::string GetResellerID(const Variant& reseller_key);

const CodeTables& Codes();
const AccountEntry& AccountAt(int32_t index);
const CurrencyEntry& CurrencyAt(int32_t index);
const EventClassEntry& EventClassAt(int32_t index);

// Selects the current currency from a customer's currency code; an
// unknown or empty code gives empty formats and 2 decimal places.
void SetCurrency(std::string_view currency_code);
const CurrentCurrency& CurrentCurrencyFormat();

}  // namespace lyx
