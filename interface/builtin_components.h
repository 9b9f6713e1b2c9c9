// The built-in sibling components registered by default: a language
// component that looks texts up in tblTranslation, and a rating component
// that prices from tblRate. Both work only through the CDatabase they get.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/components.h"

namespace lyx {

// Registers both under their names on the calling thread.
void RegisterBuiltinComponents();

// Replaces a text by its translation for the language (whole text, exact;
// language codes without regard to case); unchanged when there is none.
class BuiltinLanguage : public LanguageComponent {
 public:
  std::string Initialize(std::shared_ptr<CDatabase> database, const std::string& ini_file,
                         const std::string& active_user) override;
  std::string SubstituteLanguageResource(std::string& language_code, std::string& text) override;
  void Terminate() override;

 private:
  std::map<std::pair<std::string, std::string>, std::string> texts_;
};

struct RateEntry {
  std::string service_type, service_period, promotion;
  std::string account_code, description;
  Currency amount;                    // one full period
  std::optional<Currency> opening;    // charged once when the service opens
  std::string opening_description;
};

// Prices a period from the rate of (type, period, promotion), falling back
// to the rate without a promotion: "2" the opening charge, "3" the
// recurring charge prorated by the days charged over the full period's
// days (to the decimal places of the customer's currency, 2 when it is not
// in tblCurrency), "1" nothing. Appends rated-record strings to the list.
class BuiltinRating : public RatingComponent {
 public:
  std::string Initialize(std::shared_ptr<CDatabase> database, const std::string& ini_file,
                         const std::string& active_user) override;
  std::string RatePeriod(Variant& customer_key, std::string& currency_code, Variant& service_key,
                         std::string& service_id, std::string& service_type,
                         std::string& service_period, std::string& parent_package_id,
                         std::string& promotion_id, Variant& start_date, Variant& end_date,
                         Date& from_date, Variant& billing_day, Date& charge_start,
                         Date& charge_end, int16_t& full_period_days, std::string operation_code,
                         bool flag17, bool flag18, int16_t option19,
                         Array<std::string>& rated_records) override;
  void Terminate() override;

  // Exposed for tests: the rate that applies, or null.
  const RateEntry* FindRate(const std::string& type, const std::string& period,
                            const std::string& promotion) const;

 private:
  std::vector<RateEntry> rates_;
  std::map<std::string, int> decimal_places_;  // lower-case currency code
};

// The rated-record strings of one journal entry with one item.
std::vector<std::string> RatedEntry(Date posting, Date from, Date to, int days, int full_days,
                                    const std::string& operation, const std::string& sub_type,
                                    const std::string& description,
                                    const std::string& account_code, Currency amount);

}  // namespace lyx
