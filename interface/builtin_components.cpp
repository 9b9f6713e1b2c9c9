/*
 * Loads translations, rates and currency decimals from the database into memory, then translates
 * and prices from those tables without further queries. ReadAll drives each load and hands every
 * row to a lambda of the Initialize that called it. RatePeriod picks a rate through FindRate,
 * scales a recurring amount through Prorate and formats the outcome through RatedEntry. Initialize
 * has to run before any lookup, since lookups see only what it loaded. Failures travel as text,
 * with the empty string meaning success.
 */
#include "interface/builtin_components.h"

#include "database/cdatabase.h"
#include "interface/records.h"

namespace lyx {
namespace {

constexpr const char* kSep = "\t\t\t";

// Folds ASCII letters only, so other letters must still match in case. Keys and lookups both have
// to pass through it.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Text(CDatabase& db, int16_t rs, const char* field) {
  return db.GetField(rs, field, lyxdtString).ToText().value_or("");
}

// Runs "SELECT * FROM <table>" through the object and calls row(rs) for
// each row; "" or the reason it failed.
template <class Row>
std::string ReadAll(CDatabase& db, const char* sql, const char* what, Row row) {
  // Handle 0 signals failure here and from db.Query. After a failed build nothing is open, but
  // after a failed Query the built query must still be closed.
  const int16_t q = db.BuildQuery(0, sql);
  if (q == 0) return std::string("Unable to build query for ") + what;
  const int16_t rs = db.Query(lyxrtStatic, q);
  if (rs == 0) {
    db.CloseQuery(q, false);
    return std::string("Unable to query for ") + what;
  }
  // The callback only reads the current row, since the cursor is advanced here. An empty result
  // calls it never and still counts as success.
  while (!db.IsEOF(rs)) {
    row(rs);
    db.MoveNext(rs);
  }
  db.CloseResultset(rs, false);
  db.CloseQuery(q, false);
  return "";
}

// Amount x days / full days in whole units of the currency's last decimal
// place, halves to even.
Currency Prorate(Currency amount, int days, int full_days, int decimals) {
  // A full period that is not positive cannot be a divisor, and a complete period is charged
  // exactly as stored, without rounding.
  if (full_days <= 0 || days == full_days) return amount;
  // One tick is a ten-thousandth, so 2 decimals give a unit of 100 ticks and 4 or more give 1. The
  // 128-bit type keeps ticks times days from overflowing.
  __int128 unit = 1;
  for (int k = decimals < 0 ? 0 : decimals; k < 4; ++k) unit *= 10;
  const __int128 p = static_cast<__int128>(amount.ticks()) * days;
  const __int128 d = static_cast<__int128>(full_days) * unit;
  // 30.00 for 10 of 31 days at 2 decimals: p = 3000000, d = 3100, q = 967, r = 2300. Twice r
  // exceeds d, so q becomes 968 and the result is 9.68.
  __int128 q = p / d;
  const __int128 r = p % d;
  const __int128 twice = (r < 0 ? -r : r) * 2;
  // The remainder has the sign of p, hence the absolute value above and the step away from zero
  // here. On a tie only an odd q moves: half of 0.05 stays 0.02, half of 0.15 becomes 0.08.
  if (twice > d || (twice == d && q % 2 != 0)) q += p < 0 ? -1 : 1;
  return Currency::FromTicks(static_cast<int64_t>(q * unit));
}

}  // namespace

void RegisterBuiltinComponents() {
  RegisterLanguageComponent(kLanguageComponentName,
                            [] { return std::make_unique<BuiltinLanguage>(); });
  RegisterRatingComponent(kRatingComponentName, [] { return std::make_unique<BuiltinRating>(); });
}

// ---- Language ----

std::string BuiltinLanguage::Initialize(std::shared_ptr<CDatabase> database, const std::string&,
                                        const std::string&) {
  if (!database) return "Language component has no database";
  texts_.clear();
  CDatabase& db = *database;
  const std::string error =
      ReadAll(db, "SELECT LanguageCode, SourceText, TranslatedText FROM tblTranslation",
              "translations", [&](int16_t rs) {
                // Rows that share language and source text overwrite each other, so the last one
                // read wins.
                texts_[{Lower(Text(db, rs, "LanguageCode")), Text(db, rs, "SourceText")}] =
                    Text(db, rs, "TranslatedText");
              });
  return error;
}

std::string BuiltinLanguage::SubstituteLanguageResource(std::string& language_code,
                                                        std::string& text) {
  if (language_code.empty() || text.empty()) return "";
  auto it = texts_.find({Lower(language_code), text});
  // An empty translation counts as none and keeps the source text. A miss is not an error either,
  // so the answer is the empty string in every case.
  if (it != texts_.end() && !it->second.empty()) text = it->second;
  return "";
}

void BuiltinLanguage::Terminate() { texts_.clear(); }

// ---- Rating ----

std::vector<std::string> RatedEntry(Date posting, Date from, Date to, int days, int full_days,
                                    const std::string& operation, const std::string& sub_type,
                                    const std::string& description,
                                    const std::string& account_code, Currency amount) {
  // The header has eleven fields, with the amount in two of them; the item has four. Callers get
  // the header first, and readers depend on this field order.
  const std::string header = posting.ToIsoDate() + kSep + from.ToIsoDate() + kSep +
                             to.ToIsoDate() + kSep + std::to_string(days) + kSep +
                             std::to_string(full_days) + kSep + operation + kSep + sub_type +
                             kSep + description + kSep + amount.ToText() + kSep +
                             amount.ToText() + kSep + "1";
  const std::string item = posting.ToIsoDate() + kSep + account_code + kSep + description +
                           kSep + amount.ToText();
  return {header, item};
}

std::string BuiltinRating::Initialize(std::shared_ptr<CDatabase> database, const std::string&,
                                      const std::string&) {
  if (!database) return "Rating component has no database";
  rates_.clear();
  CDatabase& db = *database;
  std::string bad_amount;
  std::string error = ReadAll(db, "SELECT * FROM tblRate", "rates", [&](int16_t rs) {
    RateEntry r;
    r.service_type = Text(db, rs, "ServiceType");
    r.service_period = Text(db, rs, "ServicePeriod");
    r.promotion = Text(db, rs, "PromotionID");
    r.account_code = Text(db, rs, "AccountCode");
    r.description = Text(db, rs, "Description");
    r.opening_description = Text(db, rs, "OpeningDescription");
    const Variant amount = db.GetField(rs, "Amount", lyxdtCurrency);
    const Variant opening = db.GetField(rs, "OpeningAmount", lyxdtCurrency);
    // The callback cannot stop the loop in ReadAll, so a rate with a null amount is remembered
    // here and fails the load afterwards.
    if (amount.IsNull()) bad_amount = r.service_type;
    r.amount = amount.ToCurrency().value_or(Currency());
    // A null opening amount leaves the optional empty, which means no opening entry at all; a
    // stored zero still produces one.
    if (!opening.IsNull()) r.opening = opening.ToCurrency();
    rates_.push_back(std::move(r));
  });
  if (error.empty() && !bad_amount.empty())
    error = "Rate of service type " + bad_amount + " has no amount";
  decimal_places_.clear();
  if (error.empty())
    error = ReadAll(db, "SELECT CurrencyCode, DecimalPlaces FROM tblCurrency", "currencies",
                    [&](int16_t rs) {
                      const Variant places = db.GetField(rs, "DecimalPlaces", lyxdtInteger);
                      decimal_places_[Lower(Text(db, rs, "CurrencyCode"))] =
                          places.IsNull() ? 2 : places.ToInteger().value_or(2);
                    });
  return error;
}

const RateEntry* BuiltinRating::FindRate(const std::string& type, const std::string& period,
                                         const std::string& promotion) const {
  // Rows are tried in load order. A promotion match returns at once, even when a general rate came
  // earlier; otherwise the first rate without a promotion applies. The pointer refers into rates_,
  // so it is valid only until the next Initialize or Terminate.
  const RateEntry* fallback = nullptr;
  for (const RateEntry& r : rates_) {
    if (Lower(r.service_type) != Lower(type) || Lower(r.service_period) != Lower(period))
      continue;
    if (!promotion.empty() && Lower(r.promotion) == Lower(promotion)) return &r;
    if (r.promotion.empty() && !fallback) fallback = &r;
  }
  return fallback;
}

std::string BuiltinRating::RatePeriod(Variant&, std::string& currency_code, Variant&,
                                      std::string& service_id,
                                      std::string& service_type, std::string& service_period,
                                      std::string&, std::string& promotion_id, Variant&, Variant&,
                                      Date&, Variant&, Date& charge_start,
                                      Date& charge_end, int16_t& full_period_days,
                                      std::string operation_code, bool, bool, int16_t,
                                      Array<std::string>& rated_records) {
  // Answered before the rate lookup, so a service with nothing to charge needs no rate.
  if (operation_code == "1") return "";
  if (operation_code != "2" && operation_code != "3")
    return "Rating operation " + operation_code + " is not known";
  const RateEntry* rate = FindRate(service_type, service_period, promotion_id);
  if (!rate)
    return "No rate for service type " + service_type + " and period " + service_period +
           " of service " + service_id;
  std::vector<std::string> entry;
  if (operation_code == "2") {
    if (!rate->opening) return "";
    // The opening charge is never prorated: all three dates are the charge start and the day count
    // is 0.
    entry = RatedEntry(charge_start, charge_start, charge_start, 0, full_period_days, "2", "Opening",
                       rate->opening_description.empty() ? rate->description
                                                         : rate->opening_description,
                       rate->account_code, *rate->opening);
  } else {
    if (charge_end < charge_start) return "Charge period of service " + service_id + " is invalid";
    // Both ends count, so the 10th to the 31st of one month is 22 days and a single day is 1.
    const int days = charge_end.serial_day() - charge_start.serial_day() + 1;
    const auto places = decimal_places_.find(Lower(currency_code));
    const Currency amount = Prorate(rate->amount, days, full_period_days,
                                    places == decimal_places_.end() ? 2 : places->second);
    entry = RatedEntry(charge_start, charge_start, charge_end, days, full_period_days, "3",
                       "Recurring", rate->description, rate->account_code, amount);
  }
  // Appends header and item behind whatever the list already holds. The error returns above leave
  // the list untouched.
  for (std::string& s : entry) rated_records.Append(std::move(s));
  return "";
}

// With the rates gone, operations 2 and 3 answer that there is no rate until Initialize runs
// again.
void BuiltinRating::Terminate() { rates_.clear(); }

}  // namespace lyx
