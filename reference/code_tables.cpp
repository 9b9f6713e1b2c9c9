/*
 * Caches four code tables in the reference part of State(). A load returns at once when its flag
 * is set and no reload is forced; otherwise it empties the rows, hands LoadTable a query with
 * callbacks that append a row and, except for event classes, index it, and stores the result as
 * the flag. Lookups read only what is cached, so the loads come first. The Find functions give
 * positions counted from 1, which the At functions take; SetCurrency instead copies the formats of
 * the row it finds into the shared current currency.
 */
#include "reference/code_tables.h"

#include <algorithm>

#include "interface/records.h"
#include "interface/thread_state.h"
#include "reference/code_index.h"
#include "reference/table_loader.h"
#include "reference/value_ops.h"

namespace lyx {
namespace {

CodeTables& Tables() { return State().reference.codes; }


// Stable insertion sort by description, character code order.
void SortByDescription(std::vector<EventClassEntry>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    EventClassEntry moving = std::move(v[i]);
    size_t j = i;
    // Strictly greater, so rows with equal descriptions keep the order they were read in; >= would
    // swap them. The loop shifts rows right into the gap left by the moved one.
    while (j > 0 && v[j - 1].description > moving.description) {
      v[j] = std::move(v[j - 1]);
      --j;
    }
    v[j] = std::move(moving);
  }
}

}  // namespace

bool LoadAccounts(bool force_reload) {
  CodeTables& t = Tables();
  // A failed load leaves the flag false, so the next call queries again even without force_reload.
  if (t.accounts_loaded && !force_reload) return true;
  t.accounts.clear();
  // Index values are positions in accounts, so both are emptied together; old codes left here
  // would make reloaded rows count as duplicates.
  t.account_index.Clear();
  t.accounts_loaded = LoadTable({
      "SELECT AccountCode, Description, AccountType, Status FROM tblAccount ORDER BY AccountCode",
      {"Unable to build query for accounts", "Unable to query for accounts",
       "Unable to get account info", "Unable to move to next account", "Unable to load accounts"},
      [&] {
        AccountEntry& e = t.accounts.emplace_back();
        e.account_code = ReadText("AccountCode");
        e.description = ReadText("Description");
        e.account_type = ReadText("AccountType");
        e.status = ReadText("Status");
      },
      [&] {
        // Relies on the row having just been appended: the vector's size is then its 1-based
        // position, 1 for the first row, which leaves 0 free for unknown codes. Codes that differ
        // only in case count as duplicates.
        return t.account_index.Add(t.accounts.back().account_code,
                                   static_cast<int32_t>(t.accounts.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
  return t.accounts_loaded;
}

bool LoadCurrencies(bool force_reload) {
  CodeTables& t = Tables();
  if (t.currencies_loaded && !force_reload) return true;
  t.currencies.clear();
  t.currency_index.Clear();
  t.currencies_loaded = LoadTable({
      "SELECT * FROM tblCurrency",
      {"Unable to build query for currencies", "Unable to query for currencies",
       "Unable to get currency info", "Unable to move to next currency",
       "Unable to load currencies"},
      [&] {
        CurrencyEntry& e = t.currencies.emplace_back();
        e.currency_code = ReadText("CurrencyCode");
        e.description = ReadText("Description");
        e.decimal_places = ReadValue("DecimalPlaces", lyxdtInteger);
        e.edit_format = ReadText("EditFormat");
        e.display_format = ReadText("DisplayFormat");
        e.report_format = ReadText("ReportFormat");
        e.bill_format = ReadText("BillFormat");
      },
      [&] {
        return t.currency_index.Add(t.currencies.back().currency_code,
                                    static_cast<int32_t>(t.currencies.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
  return t.currencies_loaded;
}

bool LoadEventClasses(bool force_reload) {
  CodeTables& t = Tables();
  if (t.event_classes_loaded && !force_reload) return true;
  t.event_classes.clear();
  t.event_classes_loaded = LoadTable({
      "SELECT * FROM tblEventClass",
      {"Unable to build query for event classes", "Unable to query for event classes",
       "Unable to get event class info", "Unable to move to next event class",
       "Unable to load event classes"},
      [&] {
        EventClassEntry& e = t.event_classes.emplace_back();
        e.event_class = ReadText("EventClass");
        e.description = ReadText("Description");
        e.status = ReadText("Status");
        e.bill_status = ReadText("BillStatus");
      },
      {}, {}});
  // Sorting moves rows, but event classes have no index whose positions would go stale;
  // FindEventClass scans the sorted rows, so its results refer to this order.
  if (t.event_classes_loaded) SortByDescription(t.event_classes);
  return t.event_classes_loaded;
}

bool LoadResellers(bool force_reload) {
  CodeTables& t = Tables();
  if (t.resellers_loaded && !force_reload) return true;
  t.resellers.clear();
  t.reseller_index.Clear();
  t.resellers_loaded = LoadTable({
      "SELECT * FROM tblReseller ORDER BY Description",
      {"Unable to build query for resellers", "Unable to query for resellers",
       "Unable to get reseller", "Unable to move to next reseller", "Unable to load resellers"},
      [&] {
        ResellerEntry& e = t.resellers.emplace_back();
        e.reseller_key = ReadValue("ResellerKey", lyxdtLong);
        e.reseller_id = ReadText("ResellerID");
        e.description = ReadText("Description");
      },
      [&] {
        return t.reseller_index.Add(t.resellers.back().reseller_id,
                                    static_cast<int32_t>(t.resellers.size()))
                   ? RowResult::kOk : RowResult::kDuplicate;
      },
      {}});
  return t.resellers_loaded;
}

int32_t FindAccount(std::string_view code) { return Tables().account_index.Find(code); }
int32_t FindCurrency(std::string_view code) { return Tables().currency_index.Find(code); }

int32_t FindEventClass(std::string_view event_class) {
  const std::string want = TrimUpper(event_class);
  const auto& v = Tables().event_classes;
  for (size_t i = 0; i < v.size(); ++i)
    if (TrimUpper(v[i].event_class) == want) return static_cast<int32_t>(i + 1);
  return 0;
}

std::string GetResellerID(const Variant& reseller_key) {
  for (const ResellerEntry& r : Tables().resellers)
    if (CompareValues(r.reseller_key, reseller_key) == 0) return r.reseller_id;
  return "";
}

const CodeTables& Codes() { return Tables(); }
// Passing on the 0 of a failed lookup throws std::out_of_range: 0 - 1 becomes a huge unsigned
// position, which at() rejects.
const AccountEntry& AccountAt(int32_t index) { return Tables().accounts.at(index - 1); }
const CurrencyEntry& CurrencyAt(int32_t index) { return Tables().currencies.at(index - 1); }
const EventClassEntry& EventClassAt(int32_t index) { return Tables().event_classes.at(index - 1); }

void SetCurrency(std::string_view currency_code) {
  CodeTables& t = Tables();
  const int32_t i = FindCurrency(currency_code);
  CurrentCurrency& c = t.current;
  if (i == 0) {
    // Clears what the previous currency left, so its formats do not carry over to a code that was
    // not found.
    c = CurrentCurrency{};
    return;
  }
  const CurrencyEntry& e = t.currencies[i - 1];
  c.display_format = e.display_format;
  c.edit_format = e.edit_format;
  c.report_format = e.report_format;
  c.bill_format = e.bill_format;
  // These are copies: reloading the currencies leaves them as they are until the next SetCurrency.
  c.decimal_places = ToInteger(e.decimal_places);
}

const CurrentCurrency& CurrentCurrencyFormat() { return Tables().current; }

}  // namespace lyx
