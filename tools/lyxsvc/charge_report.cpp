/*
 * Renders a finished ChargeRunResult in three forms: a summary for people, the detail of a dry
 * run, and JSON Lines. Counts, totals and outcome texts come from the functions of
 * charge_result.h, so the forms agree with each other. The JSON side builds from the inside out:
 * items into a journal record, records into a customer line, then the summary. Nothing here
 * changes the result.
 */
#include "tools/lyxsvc/charge_report.h"

#include <cstdio>
#include <string>

namespace lyx::cli {
namespace {

std::string Seconds(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", s);
  return buffer;
}

std::string CurrencyName(const std::string& code) {
  return code.empty() ? "(no currency)" : code;
}


std::string Who(const CustomerCharge& c) {
  return (c.customer_id.empty() ? "(no ID)" : c.customer_id) + " (key " +
         std::to_string(c.customer_key) + ")";
}

// Null and Empty are tested besides the conversion, so neither can show up as a key number,
// whatever ToLong makes of them.
Json KeyToJson(const Variant& key) {
  const std::optional<int32_t> k = key.ToLong();
  return key.IsNull() || key.IsEmpty() || !k ? Json(nullptr) : Json(*k);
}

// An amount as an item row holds it: a credit (a negative amount) as its
// magnitude in DebitAmount, anything else in CreditAmount.
void ItemAmounts(Json& j, Currency amount) {
  // For example, -12.34 gives DebitAmount "12.3400" and CreditAmount "0.0000"; zero counts as no
  // credit, and both members are then "0.0000".
  const bool credit = amount.ticks() < 0;
  j["DebitAmount"] = CurrencyText(credit ? -amount : Currency());
  j["CreditAmount"] = CurrencyText(credit ? Currency() : amount);
}

Json RecordToJson(const PostedRecord& p, bool dry_run) {
  const JournalRecord& r = p.record;
  Json j;
  // The flag decides, not the key: a dry run shows null here whatever stored_key holds.
  j["JournalKey"] = dry_run ? Json(nullptr) : KeyToJson(r.stored_key);
  j["ServiceKey"] = KeyToJson(r.service_key);
  j["ServiceID"] = p.service_id;
  j["PostDate"] = r.post_date.ToIsoDate();
  j["StartDate"] = r.start_date.ToIsoDate();
  j["EndDate"] = r.end_date.ToIsoDate();
  j["Description"] = r.description;
  j["DebitAmount"] = CurrencyText(r.debit_amount);
  j["CreditAmount"] = CurrencyText(r.credit_amount);
  // Made an array up front, since a default Json is null: a record without items then writes []
  // and not null.
  Json items = Json::array();
  for (const JournalItem& i : r.items) {
    Json item;
    item["AccountCode"] = i.account_code;
    item["Description"] = i.description;
    ItemAmounts(item, i.amount);
    item["TaxStatus"] = i.tax_status;
    items.push_back(std::move(item));
  }
  j["Items"] = std::move(items);
  return j;
}

}  // namespace

void PrintChargeSummary(std::ostream& out, const ChargeRunResult& r) {
  // Names each customer of one outcome with its message, in the order of r.charges; used for those
  // an operator has to act on.
  const auto list = [&](ChargeOutcome outcome) {
    for (const CustomerCharge& c : r.charges)
      if (c.outcome == outcome)
        out << "  " << Who(c) << ": " << (c.message.empty() ? "(no message)" : c.message)
            << "\n";
  };
  if (r.dry_run) out << "Dry run: nothing was written; the counts and totals are those of a run.\n";
  out << "Customers charged: " << CountOutcome(r, ChargeOutcome::kCharged) << " of " << r.customers
      << "\n";
  if (const int nothing = CountOutcome(r, ChargeOutcome::kNothingToCharge); nothing > 0)
    out << "Nothing to charge: " << nothing << "\n";
  if (const int locked = CountOutcome(r, ChargeOutcome::kStillLocked); locked > 0) {
    out << "Charged, still locked: " << locked
        << " (the lock mark stays: clear it with lyxsvc unlock, see docs/operators.md)\n";
    list(ChargeOutcome::kStillLocked);
  }
  out << "Customers refused: " << CountOutcome(r, ChargeOutcome::kRefused) << "\n";
  list(ChargeOutcome::kRefused);
  const auto totals = TotalsByCurrency(r);
  // With no totals the loop below prints nothing, so the zero line is written here.
  if (totals.empty()) out << "Journal total:     0 (0 journal rows)\n";
  // Only the first currency carries the label; the later ones get blanks of the same width, so the
  // codes line up.
  bool first = true;
  for (const auto& [code, total] : totals) {
    out << (first ? "Journal total:     " : "                   ") << CurrencyName(code) << " "
        << total.amount.ToText() << " (" << JournalRowsText(static_cast<size_t>(total.journal_rows)) << ")\n";
    first = false;
  }
  out << "Elapsed:           " << Seconds(r.seconds) << "\n";
}

void PrintDryRunLines(std::ostream& out, const ChargeRunResult& r) {
  for (const CustomerCharge& c : r.charges) {
    // A refused posting stores nothing, so it has no lines to show. A customer with nothing to
    // charge still gets its heading line, with no services below it.
    if (c.outcome == ChargeOutcome::kRefused) continue;
    out << Who(c) << ", " << CurrencyName(c.currency_code) << " " << c.Total().ToText() << ": "
        << OutcomeText(c.outcome) << "\n";
    for (const PostedRecord& p : c.journal) {
      const JournalRecord& j = p.record;
      // The amount is credit minus debit, the same sign as the customer's total above. Item
      // amounts below keep their own sign, unlike the JSON form, which splits them into debit and
      // credit.
      out << "  service " << (p.service_id.empty() ? "(no ID)" : p.service_id) << ", "
          << j.start_date.ToIsoDate() << " to " << j.end_date.ToIsoDate() << ", posted "
          << j.post_date.ToIsoDate() << ": " << j.description << ": "
          << (j.credit_amount - j.debit_amount).ToText() << "\n";
      for (const JournalItem& i : j.items)
        out << "    " << i.account_code << " " << i.description << ": " << i.amount.ToText()
            << "\n";
    }
  }
}

// The dry run flag is passed in because a CustomerCharge does not carry it; it sets DryRun and
// blanks the journal keys.
Json CustomerChargeToJson(const CustomerCharge& c, bool dry_run) {
  Json j;
  j["CustomerKey"] = c.customer_key;
  j["CustomerID"] = c.customer_id;
  j["CurrencyCode"] = c.currency_code;
  j["Outcome"] = OutcomeText(c.outcome);
  j["Message"] = c.message;
  j["DryRun"] = dry_run;
  j["Total"] = CurrencyText(c.Total());
  Json journal = Json::array();
  for (const PostedRecord& p : c.journal) journal.push_back(RecordToJson(p, dry_run));
  j["Journal"] = std::move(journal);
  return j;
}

Json ChargeSummaryToJson(const ChargeRunResult& r) {
  Json s;
  s["DryRun"] = r.dry_run;
  s["Shard"] = r.shard.ToText();
  s["Threads"] = r.threads;
  s["Customers"] = r.customers;
  s["Charged"] = CountOutcome(r, ChargeOutcome::kCharged);
  s["NothingToCharge"] = CountOutcome(r, ChargeOutcome::kNothingToCharge);
  s["Refused"] = CountOutcome(r, ChargeOutcome::kRefused);
  s["ChargedStillLocked"] = CountOutcome(r, ChargeOutcome::kStillLocked);
  Json totals = Json::array();
  // Three name and value pairs in braces make one JSON object, so each currency adds one element,
  // in the map's code order.
  for (const auto& [code, total] : TotalsByCurrency(r))
    totals.push_back({{"CurrencyCode", code},
                      {"Total", CurrencyText(total.amount)},
                      {"JournalRows", total.journal_rows}});
  s["Totals"] = std::move(totals);
  s["Seconds"] = r.seconds;
  // The single member Summary lets a reader tell this line from a customer line.
  Json line;
  line["Summary"] = std::move(s);
  return line;
}

void WriteChargeJsonLines(std::ostream& out, const ChargeRunResult& r) {
  // An indent of -1 keeps each object on one line. The replace handler puts a substitute character
  // where a text is not valid UTF-8; the default handler would throw and cut the output short.
  for (const CustomerCharge& c : r.charges)
    out << CustomerChargeToJson(c, r.dry_run).dump(-1, ' ', false, Json::error_handler_t::replace)
        << "\n";
  out << ChargeSummaryToJson(r).dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  out.flush();
}

}  // namespace lyx::cli
