/*
 * Works out the tax lines of one journal record from tax tables kept in the thread's state.
 * LoadTaxes must succeed first; it fills the entries and attaches the items to them.
 * TaxJournalRecord then clears the totals, sums the taxable lines by account, takes off the
 * discount's share and has CalculateTaxes run the items of the entry valid on the date. The items
 * share the revenue and tax totals, so the tax of one can be part of the base of a later one.
 */
#include "charging/taxes.h"

#include <optional>
#include <string>

#include "charging/journal.h"
#include "config/settings.h"
#include "database/db_convert.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "interface/thread_state.h"
#include "reference/number_format.h"
#include "reference/table_loader.h"
#include "reference/text_template.h"
#include "reference/value_ops.h"

namespace lyx {
namespace {

// The short date form of the messages: month/day/year, without leading
// zeros (the form the component also reads dates in).
constexpr const char* kShortDatePicture = "m/d/yyyy";

constexpr long kTotalsRoom = 100;
constexpr size_t kMaxCount = 32767;

TaxState& Tax() { return State().taxes; }

// ---- Exact arithmetic of the rate and discount products ----

using Wide = __int128;

// n / d rounded to the nearest integer, halves to the even one (d > 0).
Wide DivideHalfEven(Wide n, Wide d) {
  // Division truncates toward zero and the remainder takes the sign of n, so the correction moves
  // away from zero. 7 / 2 is a tie with q = 3, which is odd, and gives 4; 5 / 2 stays 2; -7 / 2
  // gives -4.
  Wide q = n / d;
  const Wide r = n % d;
  const Wide twice = (r < 0 ? -r : r) * 2;
  if (twice > d || (twice == d && q % 2 != 0)) q += n < 0 ? -1 : 1;
  return q;
}

// A double as the decimal it was written as: mantissa × 10^-scale.
struct Decimal {
  int64_t mantissa = 0;
  int scale = 0;
};

// Works from the formatted text, so a rate counts as the decimal it shows and not as its binary
// fraction. Any other character, such as an exponent, gives nullopt, and PercentOf then uses
// floating point.
std::optional<Decimal> DecimalOf(double value) {
  const std::string text = FormatDouble(value);
  Decimal d;
  bool negative = false, fraction = false;
  int digits = 0;
  for (char c : text) {
    if (c == '-') { negative = true; continue; }
    if (c == '.') { fraction = true; continue; }
    if (c < '0' || c > '9') return std::nullopt;
    // Zeros straight after the point only move the scale and use up no digits: 0.05 becomes
    // mantissa 5, scale 2.
    if (d.mantissa == 0 && c == '0' && fraction) { ++d.scale; continue; }
    // Eighteen digits fit int64_t, and their product with a 64-bit tick count still fits 128 bits.
    if (++digits > 18 || d.scale > 30) return std::nullopt;
    d.mantissa = d.mantissa * 10 + (c - '0');
    if (fraction) ++d.scale;
  }
  if (negative) d.mantissa = -d.mantissa;
  return d;
}

Wide PowerOfTen(int n) {
  Wide p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// total × (|taxable| − |discount|) ÷ |taxable|, exactly: the total less the
// discount's share of the taxable sum (nothing left at a share of 100%).
Currency LessDiscountShare(Currency total, Currency taxable, Currency discount) {
  // ApplyDiscountShare calls this only for opposite signs, so the sizes alone matter. A total of
  // 60, a taxable sum of 100 and a discount of -10 give 60 × 90 ÷ 100 = 54.
  const int64_t t = taxable.ticks() < 0 ? -taxable.ticks() : taxable.ticks();
  const int64_t d = discount.ticks() < 0 ? -discount.ticks() : discount.ticks();
  if (d >= t) return Currency();
  const Wide n = static_cast<Wide>(total.ticks()) * (t - d);
  return Currency::FromTicks(static_cast<int64_t>(DivideHalfEven(n, t)));
}

// ---- Loading ----

void ClearTable(TaxState& t) {
  t.loaded = false;
  t.entries.clear();
  t.key_index.Clear();
  t.code_index.Clear();
}

// Null dates sort last, as on a server that orders Null below every date.
constexpr const char* kTaxQuery =
    "SELECT * FROM tblTax ORDER BY TaxCode, "
    "CASE WHEN StartDate IS NULL THEN 1 ELSE 0 END, StartDate DESC";

bool LoadTaxEntries(TaxState& t) {
  return LoadTable({
      kTaxQuery,
      {"Unable to build query for taxes", "Unable to query for taxes", "Unable to get tax info",
       "Unable to move to next tax", "Unable to load taxes"},
      [&] {
        TaxEntry& e = t.entries.emplace_back();
        e.tax_key = ReadValue("TaxKey", lyxdtKey);
        e.tax_code = ReadText("TaxCode");
        e.start_date = ReadValue("StartDate", lyxdtDate);
        e.end_date = ReadValue("EndDate", lyxdtDate);
        e.description = ReadText("Description");
      },
      [&] {
        // More entries than a 16-bit count holds fail with the load message.
        if (t.entries.size() > kMaxCount) return RowResult::kDuplicate;
        const auto i = static_cast<int32_t>(t.entries.size());
        t.key_index.Add(db::VBToString(t.entries.back().tax_key, lyxdtKey), i);
        t.code_index.Add(t.entries.back().tax_code, i);
        return RowResult::kOk;
      },
      {}});
}

// The first failing check of an item, as its message text; "" when sound.
const char* ItemFault(const TaxState& t, const std::string& key_text, const TaxItem& item) {
  // This check comes first because LoadTaxItems subtracts 1 from the same lookup to reach the
  // entry, which needs a result above 0.
  if (t.key_index.Find(key_text) == 0) return "Missing tax code for tax item ";
  if (item.operation < 1 || item.operation > 4) return "Invalid operation for tax item ";
  if (item.tax_item_type != "C" && item.tax_item_type != "A")
    return "Invalid tax item type for tax item ";
  if (item.tax_item_type == "A" && item.account_code_mask.empty())
    return "Missing account code mask for tax item ";
  if (item.account_code.empty()) return "Missing account code for tax item ";
  if (item.tax_rate.IsNull()) return "Missing tax rate for tax item ";
  const double rate = item.tax_rate.ToDouble().value_or(-1);
  if (rate < 0 || rate > 100) return "Invalid tax rate for tax item ";
  return "";
}

bool LoadTaxItems(TaxState& t) {
  std::string key_text;
  TaxItem item;
  return LoadTable({
      "SELECT * FROM tblTaxItem ORDER BY TaxKey, Sequence",
      {"Unable to build query for tax items", "Unable to query for tax items",
       "Unable to get tax item info", "Unable to move to next tax item",
       "Unable to load tax items"},
      [&] {
        key_text = db::VBToString(ReadValue("TaxKey", lyxdtKeyRef), lyxdtKeyRef);
        item = TaxItem{};
        item.description = ReadText("Description");
        item.operation = ToInteger(ReadValue("Operation", lyxdtInteger));
        item.tax_item_type = ReadText("TaxItemType");
        item.account_code_mask = ReadText("AccountCodeMask");
        item.min_amount = ReadValue("MinAmount", lyxdtCurrency);
        item.max_amount = ReadValue("MaxAmount", lyxdtCurrency);
        item.min_tax = ReadValue("MinTax", lyxdtCurrency);
        item.max_tax = ReadValue("MaxTax", lyxdtCurrency);
        item.tax_rate = ReadValue("TaxRate", lyxdtDouble);
        item.account_code = ReadText("AccountCode");
      },
      {},
      [&] {
        const std::string fault = ItemFault(t, key_text, item);
        if (!fault.empty()) {
          AddMessage(fault + item.description);
          return RowResult::kRejected;
        }
        // Rows arrive by Sequence within a tax, so appending keeps the order in which
        // CalculateTaxes must run the items.
        t.entries[static_cast<size_t>(t.key_index.Find(key_text) - 1)].items.push_back(item);
        return RowResult::kOk;
      }});
}

void MakeRoom(AccountTotals& totals) {
  if (totals.entries.Count() < kTotalsRoom) totals.entries.ReDim(1, kTotalsRoom);
}

// ---- Calculation of one item ----

Currency OrZero(const Variant& v) { return v.ToCurrency().value_or(Currency()); }

// The base of an item before its limits.
Currency ItemBase(const TaxState& t, const TaxItem& item) {
  const bool compound = item.operation == 3 || item.operation == 4;
  if (item.tax_item_type == "C" && item.account_code_mask.empty())
    return t.revenue.grand_total + (compound ? t.taxes.grand_total : Currency());
  const bool matching = item.tax_item_type == "A";
  Currency base = SumMatching(matching, item.account_code_mask, t.revenue.count, t.revenue.entries);
  if (compound)
    base += SumMatching(matching, item.account_code_mask, t.taxes.count, t.taxes.entries);
  return base;
}

// MaxAmount caps the base in the direction of its sign; MinAmount is a
// threshold that the base must pass, and only what passes it is taxed.
Currency LimitBase(const TaxState& t, const TaxItem& item, Currency base) {
  if (!item.max_amount.IsNull()) {
    const Currency max = OrZero(item.max_amount);
    if ((max > Currency() && base > max) || (max <= Currency() && base < max)) base = max;
  }
  if (item.min_amount.IsNull()) return base;
  const Currency min = OrZero(item.min_amount);
  // The cap has been applied by now. With a minimum of 100.00 and a unit of 0.01, a base of 99.99
  // gives 0, 100.00 gives 0.01 and 150.00 gives 50.01: the minimum itself counts as the first
  // taxed unit.
  if (min > Currency()) return base < min ? Currency() : base - min + t.currency_unit;
  if (min < Currency()) return base > min ? Currency() : base - min - t.currency_unit;
  // A minimum of zero has no sign, so the maximum tells the direction: one at or below zero lets
  // only negative bases through, otherwise only positive ones pass.
  const bool credits_only = !item.max_amount.IsNull() && OrZero(item.max_amount) <= Currency();
  if (credits_only ? base > Currency() : base < Currency()) return Currency();
  return base;
}

Currency RoundTax(const TaxState& t, Currency tax) {
  if (t.rounding == 0) return RoundCurrencyDown(tax, t.decimal_places);
  if (t.rounding == 2) return RoundCurrencyUp(tax, t.decimal_places);
  return RoundCurrency(tax, t.decimal_places);
}

bool SameSign(Currency a, Currency b) { return (a > Currency()) == (b > Currency()); }

// MinTax lifts and MaxTax caps a non-zero tax; a limit of the other sign
// is left alone, so that a credit never turns into a charge or back.
Currency LimitTax(const TaxItem& item, Currency tax) {
  // A zero tax stays zero, so MinTax cannot create a tax where the base did not pass its limits.
  if (tax == Currency()) return tax;
  if (!item.min_tax.IsNull()) {
    const Currency min = OrZero(item.min_tax);
    // A MinTax of 1.00 lifts 0.40 to 1.00 but leaves -0.40 as it is.
    if (tax < min && SameSign(tax, min)) tax = min;
  }
  if (!item.max_tax.IsNull()) {
    const Currency max = OrZero(item.max_tax);
    if (tax > max && SameSign(tax, max)) tax = max;
  }
  return tax;
}

int16_t ApplyTaxItem(JournalRecord& record, Date date, const TaxItem& item) {
  TaxState& t = Tax();
  const bool written = item.operation == 1 || item.operation == 3;
  const Currency base = ItemBase(t, item);
  std::string description;
  if (written)
    description = SubstituteTokens(
        item.description, {{"TaxRate", Variant(ToText(item.tax_rate))},
                           {"Amount", Variant(FormatCurrencyText(base, t.amount_format))}});
  const double rate = item.tax_rate.ToDouble().value_or(0);
  // The order matters: the base is limited, the percentage is taken and rounded, and only then do
  // MinTax and MaxTax apply, so those two limits are used unrounded.
  const Currency tax = LimitTax(item, RoundTax(t, PercentOf(rate, LimitBase(t, item, base))));
  if (tax == Currency()) return 0;
  // Operations 2 and 4 write no line, but their tax still enters the totals below for compound
  // items that follow.
  if (written && AddJournalItemTo(record, date, item.account_code, description, Variant(tax),
                                  "0") != 0)
    return -1;
  return AddTaxAmount(item.account_code, tax);
}

// Whether the day lies within the entry's validity; a Null bound does not
// limit it. Compared by day, so a date with a time of day counts as its day.
bool CoversDate(const TaxEntry& e, Date date) {
  const auto start = e.start_date.ToDate();
  const auto end = e.end_date.ToDate();
  const int32_t day = date.serial_day();
  return (!start || start->serial_day() <= day) && (!end || end->serial_day() >= day);
}

// Sums the record's taxable and discount lines; false when a total fails.
bool SumRecord(const JournalRecord& record, Currency& taxable, Currency& discount) {
  // This adds to the shared revenue totals, so ResetTaxTotals has to run first. Discount lines are
  // summed apart and enter no account total.
  for (const JournalItem& item : record.items) {
    if (item.tax_status == "1") {
      if (AddTaxableAmount(item.account_code, item.amount) < 0) return false;
      taxable += item.amount;
    } else if (item.tax_status == "2") {
      discount += item.amount;
    }
  }
  return true;
}

// Reduces each revenue total by the discount's share of the taxable sum.
void ApplyDiscountShare(Currency taxable, Currency discount) {
  if (taxable == Currency() || discount == Currency() ||
      (taxable > Currency()) == (discount > Currency()))
    return;
  AccountTotals& r = Tax().revenue;
  // Rebuilt from the rounded amounts so that it equals the sum of the entries. Accounts of 60 and
  // 40 with a discount of -10 become 54 and 36, and the grand total 90.
  r.grand_total = Currency();
  for (long i = 1; i <= r.count; ++i) {
    Currency& amount = r.entries(i).amount;
    amount = RoundCurrency(LessDiscountShare(amount, taxable, discount), Tax().decimal_places);
    r.grand_total += amount;
  }
}

int16_t AddToTotals(AccountTotals& totals, std::string_view code, Currency amount,
                    const char* failure) {
  // A zero amount opens no entry, so the revenue count stays 0 when nothing is taxable, and
  // CalculateTaxes can stop early on it.
  if (amount == Currency()) return 0;
  totals.grand_total += amount;
  if (AddToAccountTotal(code, amount, totals)) return 0;
  AddMessage(failure);
  return -1;
}

}  // namespace

Currency PercentOf(double rate, Currency base) {
  const auto d = DecimalOf(rate);
  if (!d) return Currency::FromDouble(rate * base.ToDouble() / 100).value_or(Currency());
  // For 7.25 percent of 10.00 this is 725 × 100000 ticks, divided by 100 × 10^2, which gives 7250
  // ticks or 0.7250.
  const Wide n = static_cast<Wide>(d->mantissa) * base.ticks();
  return Currency::FromTicks(static_cast<int64_t>(DivideHalfEven(n, 100 * PowerOfTen(d->scale))));
}

int16_t LoadTaxes(bool reload) {
  TaxState& t = Tax();
  if (t.loaded && !reload) return 0;
  // The loaded flag is cleared here and set only at the end, so after a failed load the next call
  // tries again instead of using half-filled tables.
  ClearTable(t);
  if (!LoadTaxEntries(t) || !LoadTaxItems(t)) return -1;
  MakeRoom(t.revenue);
  MakeRoom(t.taxes);
  ResetTaxTotals();
  ReadINIInteger("Rounding", "Taxes", t.rounding, 1);
  t.loaded = true;
  return 0;
}

void SetTaxCurrency(int16_t decimal_places, std::string_view amount_format) {
  TaxState& t = Tax();
  t.decimal_places = decimal_places;
  // LimitBase uses this unit to measure past a minimum, so it must change together with the
  // decimal places.
  t.currency_unit = CurrencyUnit(decimal_places);
  t.amount_format = std::string(amount_format);
}

int16_t FindTax(Date date, std::string_view tax_code) {
  const TaxState& t = Tax();
  const int32_t first = t.code_index.Find(tax_code);
  if (first == 0) return 0;
  // The lookup ignores case; the entries after the first must carry the
  // code exactly.
  for (int32_t i = first; i <= static_cast<int32_t>(t.entries.size()); ++i) {
    const TaxEntry& e = t.entries[static_cast<size_t>(i - 1)];
    if (i > first && e.tax_code != tax_code) return 0;
    // A code's entries run from the latest start to the earliest, so the first match has the
    // latest start. With starts of 1 July and 1 January, 1 March passes over the first and takes
    // the second; an entry without a start is tried last.
    if (CoversDate(e, date)) return static_cast<int16_t>(i);
  }
  return 0;
}

int16_t TaxJournalRecord(JournalRecord& record, Date date, std::string_view tax_code) {
  // Each step needs the one before: the previous record's totals must be gone before summing, and
  // the discount's share must be off before the items read the revenue totals.
  ResetTaxTotals();
  Currency taxable, discount;
  if (!SumRecord(record, taxable, discount)) return -1;
  ApplyDiscountShare(taxable, discount);
  return CalculateTaxes(record, date, tax_code) < 0 ? -1 : 0;
}

void ReportUndefinedTax(std::string_view tax_code, Date date) {
  AddMessage("Tax code '" + std::string(tax_code) + "' is undefined for date " +
             FormatDateText(date, kShortDatePicture));
}

int16_t CalculateTaxes(JournalRecord& record, Date date, std::string_view tax_code) {
  const TaxState& t = Tax();
  // Checked before the lookup, so a record without taxable amounts passes even when its code has
  // no tax on the date.
  if (t.revenue.count == 0 || tax_code.empty()) return 0;
  const int16_t index = FindTax(date, tax_code);
  if (index == 0) {
    ReportUndefinedTax(tax_code, date);
    return -1;
  }
  for (const TaxItem& item : t.entries[static_cast<size_t>(index - 1)].items) {
    // A compound item reads the taxes of the items before it, so they run in order. Lines already
    // appended stay in the record if a later item fails.
    const int16_t status = ApplyTaxItem(record, date, item);
    if (status < 0) return status;
  }
  return 0;
}

void ResetTaxTotals() {
  TaxState& t = Tax();
  // Only the counts go back to zero; the arrays keep their room, and AddToAccountTotal overwrites
  // a slot when it is used again.
  t.revenue.count = t.taxes.count = 0;
  t.revenue.grand_total = t.taxes.grand_total = Currency();
}

int16_t AddTaxableAmount(std::string_view account_code, Currency amount) {
  return AddToTotals(Tax().revenue, account_code, amount,
                     "Unable to update journal account code total");
}

int16_t AddTaxAmount(std::string_view account_code, Currency amount) {
  return AddToTotals(Tax().taxes, account_code, amount, "Unable to update tax account code total");
}

bool AddToAccountTotal(std::string_view code, Currency amount, AccountTotals& totals) {
  for (long i = 1; i <= totals.count; ++i) {
    if (totals.entries(i).code == code) {
      totals.entries(i).amount += amount;
      return true;
    }
  }
  if (static_cast<size_t>(totals.count) >= kMaxCount) return false;
  ++totals.count;
  if (totals.count > totals.entries.UBound()) {
    // An array that was never sized gets the bounds 1 to 0, so that the growth below yields
    // entries 1 to 100.
    if (totals.entries.Count() == 0) totals.entries.ReDim(1, 0);
    totals.entries.ReDimPreserve(totals.entries.UBound() + kTotalsRoom);
  }
  totals.entries(totals.count) = {std::string(code), amount};
  return true;
}

const TaxState& Taxes() { return Tax(); }

}  // namespace lyx
