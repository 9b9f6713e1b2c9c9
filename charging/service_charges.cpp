/*
 * Charges a service by walking its periods from the first uncharged day to a through date. Each
 * span goes to the rating component, whose answer becomes journal records with discount and tax
 * lines, and the prepaid charged-through date then moves to the end of the span. Posting, pricing
 * and the check of dates share this walk: pricing discards the changed service and sums the
 * journal, while the check rates nothing. The working customer, the settings, the rated-record
 * list and the journal are shared state, so the settings must be loaded and the customer taken
 * before a charge.
 */
#include "charging/service_charges.h"

#include <optional>
#include <string>

#include "charging/charge_periods.h"
#include "charging/journal.h"
#include "charging/rated_records.h"
#include "charging/taxes.h"
#include "config/settings.h"
#include "customers/working_customer.h"
#include "interface/components.h"
#include "interface/messages.h"
#include "interface/thread_state.h"
#include "reference/code_index.h"
#include "reference/code_tables.h"
#include "reference/intervals.h"
#include "reference/processing_schedules.h"
#include "reference/service_catalogue.h"
#include "reference/value_ops.h"
#include "services/package_changes.h"
#include "services/service_load.h"

namespace lyx {
namespace {

ChargeState& Unit() { return State().charges; }
const ChargeSettings& Settings() { return Unit().settings; }

bool HasDate(const Variant& v) { return DateOf(v).has_value(); }

// A rate that is Null or no number counts as 0, which AddDiscountLine treats as no discount.
double RateOf(const Variant& rate) { return rate.IsNull() ? 0 : rate.ToDouble().value_or(0); }

// ---- Discount lines and the finishing of a journal record ----

std::string DiscountDescription(const AccountEntry& account, double rate) {
  const ChargeSettings& s = Settings();
  const std::string rate_text = FormatDouble(rate);
  if (!s.account_discount_descriptions)
    return s.discount_prefix + rate_text + s.discount_suffix;
  // With neither affix set the account's description stands alone and the rate is not shown.
  if (s.account_discount_prefix.empty() && s.account_discount_suffix.empty())
    return account.description;
  return account.description + s.account_discount_prefix + rate_text + s.account_discount_suffix;
}

bool AddDiscountLine(Date date, double rate, const std::string& account_code, Currency base) {
  // Leaving here also skips the account check, so a customer without a discount needs no valid
  // discount account.
  if (rate == 0 || base == Currency()) return true;
  const int decimals = CurrentCurrencyFormat().decimal_places;
  // The remainder is rounded and the discount is the difference, so the two add up to the base
  // exactly. At 15% of 9.99 with two decimals, 8.4915 becomes 8.49 and the discount is 1.50,
  // booked as -1.50. A negative base gives a positive line.
  const Currency discounted = RoundCurrency(PercentOf(100 - rate, base), decimals);
  const Currency discount = base - discounted;
  const int32_t index = FindAccount(account_code);
  if (index == 0 || TrimUpper(AccountAt(index).account_type) != "D") {
    AddMessage("Discount account code is invalid");
    return false;
  }
  return AddJournalItem(date, account_code, DiscountDescription(AccountAt(index), rate),
                        Variant(Currency() - discount), "2") == 0;
}

bool FinishJournalRecord(const WorkingService& w, Date date) {
  const Z1_CUSTOMER_TYPE& customer = WorkingCustomer();
  Currency debit, credit;
  GetJournalRecordAmounts(debit, credit);
  // Taken before any discount line is added, so both rates apply to the same base: 100.00 with a
  // service rate of 10 and a customer rate of 5 gives lines of -10.00 and -5.00, not 5% of the
  // remaining 90.00.
  const Currency base = credit - debit;
  const double service_rate = RateOf(w.vntDiscountRate);
  double customer_rate = RateOf(customer.DiscountRate);
  // The service rate has precedence: with 80 and 30 the customer rate is cut to 20, so that the
  // two lines together do not exceed the base.
  if (service_rate + customer_rate > 100) customer_rate = 100 - service_rate;
  if (!AddDiscountLine(date, service_rate, w.strDiscountAccountCode, base) ||
      !AddDiscountLine(date, customer_rate, customer.DiscountAccountCode, base))
    return false;
  // Taxes come after the discount lines because they are worked out from the items the record
  // holds by then, and before the record is closed.
  if (!Settings().postpone_taxes) {
    JournalRecord* record = OpenJournalRecord();
    if (record && TaxJournalRecord(*record, date, customer.TaxCode) < 0) return false;
  }
  Variant key;
  // A record without items is removed here and still counts as success, so a header with an item
  // count of 0 leaves nothing in the journal.
  return CloseJournalRecord(key, debit, credit) == 0;
}

// ---- Rated results into journal records ----

JournalRecord RecordFields(const RatedHeader& h) {
  const Z1_CUSTOMER_TYPE& customer = WorkingCustomer();
  JournalRecord r;
  // Only the record can take today's date; its items, discount lines and taxes keep the posting
  // date of the header.
  r.post_date = Settings().current_date_posting ? Date::Today() : h.post_date;
  r.start_date = h.start_date;
  r.end_date = h.end_date;
  r.source_customer_key = customer.CustomerKey;
  r.linked_journal_key = Null;
  r.link_operation = "N";
  r.type = "S";
  r.sub_type = h.sub_type;
  r.description = h.description;
  // Must agree with FinishJournalRecord, which adds tax lines under the same setting.
  r.tax_status = Settings().postpone_taxes ? "2" : "1";
  r.bill_status = "1";
  r.bill_key = Null;
  return r;
}

bool FormatInvalid() {
  AddMessage("Journal record format is invalid");
  return false;
}

// Posts the entry whose header is element i of the list; i moves past it.
bool PostRatedEntry(const WorkingService& w, const Array<std::string>& list, long& i) {
  RatedHeader header;
  if (!ParseRatedHeader(list(i++), header)) return FormatInvalid();
  if (AddJournalRecord(WorkingCustomer(), w, RecordFields(header)) != 0) return false;
  for (int32_t k = 0; k < header.item_count; ++k) {
    RatedItem item;
    // The count comes from the string itself, so the bound is tested before each read: a header
    // announcing three items with two strings left is an invalid format.
    if (i > list.UBound() || !ParseRatedItem(list(i++), item)) return FormatInvalid();
    if (AddJournalItem(header.post_date, item.account_code, item.description,
                       Variant(item.amount), "1") != 0)
      return false;
  }
  return FinishJournalRecord(w, header.post_date);
}

// Turns every entry of the rated-record list into a journal record and
// empties the list.
bool PostRatedResult(const WorkingService& w) {
  Array<std::string>& list = Unit().rated_records;
  bool ok = true;
  // PostRatedEntry moves i past the header and its items: a header at element 1 with two items
  // leaves i at 4, the next header. An empty list has an upper bound of 0 and is passed over.
  for (long i = list.LBound(); ok && i <= list.UBound();) ok = PostRatedEntry(w, list, i);
  // Emptied after a failure as well, so that no leftover entry is posted with a later rating.
  list.ReDim(1, 0);
  return ok;
}

// ---- The period walk ----

// What one rating call is given beside the service's own fields.
struct RatingSpan {
  std::string parent_package_id;
  Date from_date;
  Variant billing_day;
  Date charge_start;
  Date charge_end;
  int16_t full_period_days = 0;
};

bool Rate(WorkingService& w, RatingSpan& span, const char* operation) {
  RatingComponent* rating = State().components.rating.get();
  if (!rating) {
    AddMessage("Rating component is not available");
    return false;
  }
  Z1_CUSTOMER_TYPE& customer = WorkingCustomer();
  const std::string error = rating->RatePeriod(
      customer.CustomerKey, customer.CurrencyCode, w.vntServiceKey, w.strServiceID,
      w.strServiceType, w.strServicePeriod, span.parent_package_id, w.strPromotionID,
      w.vntStartDate, w.vntEndDate, span.from_date, span.billing_day, span.charge_start,
      span.charge_end, span.full_period_days, operation, true, true, 0, Unit().rated_records);
  // An empty text means success. Otherwise the list is cleared, so a partly filled answer cannot
  // reach the journal.
  if (error.empty()) return true;
  AddMessage(error);
  Unit().rated_records.ReDim(1, 0);
  return false;
}

struct PendingCut {
  Date date;
  Variant day;
};

// State of one walk. The service is held by reference and its charged-through date is changed as
// the walk goes, so callers hand in a copy.
struct Walk {
  WorkingService& w;
  bool post;
  Date through;
  // When true the last period is cut at the through date; when false it runs to its own end. With
  // a through date of 15 March and a period ending 31 March, the charge ends on the 15th or the
  // 31st.
  bool clamp;
  bool dates_only = false;  // every span is checked instead of rated
  // charge_start is the first day not yet charged, anchor the day from which the period's bounds
  // are found. They can differ on the first pass; after it both move to the same day.
  Date charge_start{}, anchor{};
  Variant billing_day{};
  std::optional<PendingCut> cut{};
  RatingSpan span{};
  bool first = true;
  // Set once a span reaches the service's end date.
  bool ends = false;
};

bool PeriodBounds(Walk& k, Date& period_end) {
  const WorkingService& w = k.w;
  Date period_start;
  std::string error =
      GetIntervalEndDate(k.anchor, w.vntPeriodLength, w.strPeriodUnit, k.billing_day, period_end);
  if (error.empty())
    error = GetIntervalStartDate(period_end, w.vntPeriodLength, w.strPeriodUnit, k.billing_day,
                                 period_start);
  if (!error.empty()) {
    AddMessage("Service " + error);
    return false;
  }
  // Counts both ends of the whole period, even when the charge covers only part of it: 1 to 30
  // April is 30 days for a service starting on the 11th. It is taken before ChargeEnd shortens the
  // period.
  const int32_t days = period_end.serial_day() - period_start.serial_day() + 1;
  k.span.full_period_days = static_cast<int16_t>(days > 32767 ? 32767 : days);
  return true;
}

// Charge end of the period: cut at the pending next charge date, at the
// through date when clamped, and at the service's end date.
Date ChargeEnd(Walk& k, Date& period_end) {
  Date charge_end = period_end;
  // The cut also ends the period, so the next one starts the day after with the new billing day. A
  // period to 30 April cut at the 14th is charged to the 14th and followed by one from the 15th.
  // It is used once.
  if (k.cut && charge_end >= k.cut->date) {
    charge_end = period_end = k.cut->date;
    k.billing_day = k.cut->day;
    k.cut.reset();
  }
  // Tested against the end already cut above, so the earlier of the two dates holds.
  if (k.clamp && charge_end >= k.through) charge_end = period_end = k.through;
  const std::optional<Date> end = DayOf(k.w.vntEndDate);
  // Only the charge is shortened here. An end date before the charge start gives a span that runs
  // backwards, which SpanUsable reports.
  if (end && charge_end >= *end) {
    charge_end = *end;
    k.ends = true;
  }
  return charge_end;
}

// Rates one period: the opening charge first, the recurring charge always.
bool RateOnePeriod(Walk& k) {
  // Later periods pass the day before their start: a first period from 1 May passes 1 May, the
  // next one from 1 June passes 31 May.
  k.span.from_date = k.first ? k.span.charge_start : k.span.charge_start.AddDays(-1);
  // ChargeEnd has already run, so a period cut at the pending date is rated with the new billing
  // day.
  k.span.billing_day = k.billing_day;
  if (k.first && !k.w.blnFreeOpenFlag && !(Rate(k.w, k.span, "2") && PostRatedResult(k.w)))
    return false;
  // Made only when posting, and before operation "3". Its result is not posted by itself; the list
  // is turned into records after "3" has answered.
  if (k.post && !Rate(k.w, k.span, "1")) return false;
  return Rate(k.w, k.span, "3") && PostRatedResult(k.w);
}

// ---- The dates of a walk, checked without rating ----

// A rated entry is taxed on its date, the charge start for the rating
// components this system ships with. A tax code the tax table does not know
// at all is no matter of dates and is left to the pricing.
bool TaxedOn(Date day) {
  const std::string& code = WorkingCustomer().TaxCode;
  if (Settings().postpone_taxes || code.empty() || Taxes().code_index.Find(code) == 0) return true;
  // The code is known to the table at this point, so 0 means that it has no tax for this very day.
  if (FindTax(day, code) != 0) return true;
  ReportUndefinedTax(code, day);
  return false;
}

// What the rating and the taxes need of a span: it runs forward and lies
// in the calendar on a taxed day.
bool SpanUsable(const RatingSpan& span) {
  if (span.charge_end < span.charge_start) {
    AddMessage("Service end date is before its charge start date");
    return false;
  }
  if (!span.charge_start.InCalendar() || !span.charge_end.InCalendar()) {
    AddMessage("Service charge period lies outside the calendar");
    return false;
  }
  return TaxedOn(span.charge_start);
}

// One pass of the walk; done is set when the walk ends early.
bool WalkOnePeriod(Walk& k, bool& done) {
  Date period_end;
  if (!PeriodBounds(k, period_end)) return false;
  k.span.charge_start = k.charge_start;
  k.span.charge_end = ChargeEnd(k, period_end);
  // The closing span is free: it is not rated, yet the charged-through date still moves to the end
  // date, so the service counts as charged to its end.
  if (k.ends && k.w.blnFreeCloseFlag) {
    k.w.vntPrepaidChargedThroughDate = k.span.charge_end;
    done = true;
    return true;
  }
  if (!(k.dates_only ? SpanUsable(k.span) : RateOnePeriod(k))) return false;
  // Moved only after the span has been rated or checked.
  k.w.vntPrepaidChargedThroughDate = k.span.charge_end;
  const std::optional<Date> end = DayOf(k.w.vntEndDate);
  // Without this stop a through date after the service's end would start another period beyond
  // that end.
  if (end && *end == k.span.charge_end) {
    done = true;
    return true;
  }
  k.charge_start = k.span.charge_end.AddDays(1);
  k.anchor = period_end.AddDays(1);
  k.first = false;
  return true;
}

bool StartWalk(Walk& k) {
  WorkingService& w = k.w;
  // A service charged through 31 May goes on from 1 June; one never charged begins on its start
  // date.
  if (const std::optional<Date> prepaid = DayOf(w.vntPrepaidChargedThroughDate)) {
    k.charge_start = prepaid->AddDays(1);
  } else if (const std::optional<Date> start = DayOf(w.vntStartDate)) {
    k.charge_start = *start;
  } else {
    AddMessage("Service start date is missing");
    return false;
  }
  if (!FindChargeAnchor(w, k.charge_start, k.anchor, k.billing_day)) return false;
  const std::optional<Date> next = DayOf(w.vntNextChargeDate);
  // A next charge date before the anchor is already behind the walk and cuts nothing.
  if (next && k.anchor <= *next) k.cut = PendingCut{*next, w.vntNextChargeDay};
  if (!GetParentPackageID(w.vntParentServiceKey, k.span.parent_package_id)) return false;
  // Only a service with no prepaid charge so far gets the opening charge.
  k.first = w.vntPrepaidChargedThroughDate.IsEmpty() || w.vntPrepaidChargedThroughDate.IsNull();
  return true;
}

bool PeriodWalk(Walk& k) {
  // The check of dates leaves the journal and the rated list alone, so it can run while they hold
  // the work of others.
  if (!k.dates_only) {
    DropOpenJournalRecord();
    Unit().rated_records.ReDim(1, 0);
  }
  bool ok = StartWalk(k);
  // A service already charged beyond the through date makes no pass and succeeds without a charge.
  for (bool done = false; ok && !done && k.charge_start <= k.through;)
    ok = WalkOnePeriod(k, done);
  // A failure can leave a half-filled record open; completed ones stay in the list.
  if (!k.dates_only) DropOpenJournalRecord();
  return ok;
}

// Steps 1 to 3 of a charge: the dates it starts from, the customer's
// schedule and the date the charge runs through.
bool ChargeThroughDate(const WorkingService& record, Date& through, bool& clamp) {
  const int32_t schedule_index = FindProcessingSchedule(WorkingCustomer().ProcessingScheduleID);
  if (!HasDate(record.vntStartDate)) {
    AddMessage("Service start date is missing");
    return false;
  }
  if (!HasDate(record.vntNextChargeDate)) {
    AddMessage("Service next charge date is missing");
    return false;
  }
  if (schedule_index == 0) {
    AddMessage("Processing schedule is invalid");
    return false;
  }
  const ProcessingScheduleEntry& schedule = ProcessingScheduleAt(schedule_index);
  // Without rounding up, the charge stops at the through date in mid-period.
  clamp = ToInteger(schedule.order_round_up) == 0;
  return OrderThroughDate(record, schedule, through);
}

}  // namespace

// Fills the thread's settings and loads the tax table, which the tax lines and TaxedOn rely on.
// False when the taxes cannot be loaded.
bool LoadChargeSettings() {
  ChargeSettings& s = Unit().settings;
  s.postpone_taxes = ReadINIFlag("CustomerService", "PostponeTaxesUntilBillGeneration", 0);
  s.current_date_posting = ReadINIFlag("ChargePosting", "UseCurrentDateAsJournalPostingDate", 0);
  s.account_discount_descriptions =
      ReadINIFlag("ChargePosting", "UseAccountDiscountDescriptions", 0);
  ReadINIStringRaw("ChargePosting", "AccountDiscountPrefix", s.account_discount_prefix, "");
  ReadINIStringRaw("ChargePosting", "AccountDiscountSuffix", s.account_discount_suffix, "");
  ReadINIStringRaw("ChargePosting", "DiscountPrefix", s.discount_prefix, "");
  ReadINIStringRaw("ChargePosting", "DiscountSuffix", s.discount_suffix, "");
  return LoadTaxes() >= 0;
}

bool ChargeService(bool post, WorkingService& record) {
  Date through;
  bool clamp = true;
  if (!ChargeThroughDate(record, through, clamp)) return false;
  // The walk changes only this copy, so a failed charge leaves the caller's record as it was.
  // Journal records completed before the failure remain until the journal is cleared.
  WorkingService copy = record;
  Walk walk{copy, post, through, clamp};
  if (!PeriodWalk(walk)) return false;
  const std::string& st = copy.strStatus;
  // A walk that made no pass may leave all three dates unset, and an ordered service then stays
  // "R".
  if ((HasDate(copy.vntPrepaidChargedThroughDate) || HasDate(copy.vntPostpaidChargedThroughDate) ||
       HasDate(copy.vntUsageChargedThroughDate)) &&
      (st == "R" || st == "N" || st == "O"))
    copy.strStatus = "A";
  if (post) record = std::move(copy);
  return true;
}

// Steps through the periods with the same code as a charge but only tests each span, so a bad date
// shows up before anything is rated. The record is not changed.
bool ChargeDatesUsable(const WorkingService& record) {
  // Put back only on success; after a failure the added messages stay for the caller.
  const std::string before = MessageText();
  Date through;
  bool clamp = true;
  bool ok = ChargeThroughDate(record, through, clamp);
  if (ok) {
    WorkingService copy = record;
    Walk walk{copy, false, through, clamp, true};
    ok = PeriodWalk(walk);
  }
  // The notes of the through date are the pricing's to give, not the check's.
  if (ok) State().messages.text = before;
  return ok;
}

bool GetServiceTotalCharges(const WorkingService& record, Currency& total) {
  const CurrentCurrency& currency = CurrentCurrencyFormat();
  SetTaxCurrency(currency.decimal_places, currency.display_format);
  // The total sums the whole list, so records of earlier work must go first. The priced records
  // stay in it afterwards.
  ClearJournal();
  WorkingService copy = record;
  if (!ChargeService(false, copy)) return false;
  Currency sum;
  // Charges and taxes less discounts: an item of 100.00, a discount of -10.00 and a tax of 9.00
  // give credit 109.00, debit 10.00 and a total of 99.00. Postponed taxes are not in it.
  for (const JournalRecord& r : JournalRecords()) sum += r.credit_amount - r.debit_amount;
  total = sum;
  return true;
}

bool GetServiceCharge(const Z1_SERVICE_TYPE& service, const Z1_CUSTOMER_TYPE& customer,
                      Currency& charge) {
  // Replaces the thread's working customer, and comes first because the schedule, discounts and
  // tax code below are read from it.
  TakeCustomer(customer);
  WorkingService record;
  if (!ToWorkingRecord(service, record)) return false;
  // The order matters: the next charge date is worked out from the period length and unit, and the
  // run date from the next charge date, without which ChargeThroughDate refuses the service.
  LookUpPeriod(record);
  ComputeNextChargeDates(record.vntPeriodLength, record.strPeriodUnit, record.vntStartDate,
                         int16_t{0}, record.vntEndDate, record.vntNextChargeDate,
                         record.vntNextChargeDay);
  record.vntNextChargeRunDate =
      NextChargeRunDateRule(record.strStatus, record.vntStartDate, record.vntNextChargeDate,
                            WorkingCustomer().ProcessingScheduleID);
  Currency total;
  if (!GetServiceTotalCharges(record, total)) return false;
  charge = total;
  return true;
}

}  // namespace lyx
