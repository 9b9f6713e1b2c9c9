// Sibling components created by registered name: the language component
// ("LyxLanguage.Main") and the rating component ("LyxRating63.Main"), the
// calls the service component makes on them, and the per-thread registry of
// factories. The built-in implementations live in their own units.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "interface/export.h"
#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

class CDatabase;

inline constexpr const char* kLanguageComponentName = "LyxLanguage.Main";
inline constexpr const char* kRatingComponentName = "LyxRating63.Main";

// Translates descriptive texts into a customer's language.
class LYX_EXPORT LanguageComponent {
 public:
  virtual ~LanguageComponent() = default;
  // "" when ready, otherwise the reason.
  virtual std::string Initialize(std::shared_ptr<CDatabase> database,
                                 const std::string& ini_file, const std::string& active_user) = 0;
  // "" on success with text replaced as needed; otherwise an error text.
  virtual std::string SubstituteLanguageResource(std::string& language_code,
                                                 std::string& text) = 0;
  virtual void Terminate() = 0;
};

// Prices one service for one period.
class LYX_EXPORT RatingComponent {
 public:
  virtual ~RatingComponent() = default;
  virtual std::string Initialize(std::shared_ptr<CDatabase> database,
                                 const std::string& ini_file, const std::string& active_user) = 0;
  // "" on success with the rated-record strings in rated_records (1-based);
  // otherwise an error text. operation_code: "2" opening, "1" nothing to
  // charge yet, "3" the period's recurring charge.
  virtual std::string RatePeriod(Variant& customer_key, std::string& currency_code,
                                 Variant& service_key, std::string& service_id,
                                 std::string& service_type, std::string& service_period,
                                 std::string& parent_package_id, std::string& promotion_id,
                                 Variant& start_date, Variant& end_date, Date& from_date,
                                 Variant& billing_day, Date& charge_start, Date& charge_end,
                                 int16_t& full_period_days, std::string operation_code,
                                 bool flag17, bool flag18, int16_t option19,
                                 Array<std::string>& rated_records) = 0;
  virtual void Terminate() = 0;
};

using LanguageFactory = std::function<std::unique_ptr<LanguageComponent>()>;
using RatingFactory = std::function<std::unique_ptr<RatingComponent>()>;

// Raised to the client when a component name has no factory.
class LYX_EXPORT ComponentCreationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Registers a factory for the calling thread under a name; a later
// registration under the same name replaces the earlier one.
LYX_EXPORT void RegisterLanguageComponent(const std::string& name, LanguageFactory factory);
LYX_EXPORT void RegisterRatingComponent(const std::string& name, RatingFactory factory);
// Creates the component registered under name (built-ins included);
// throws ComponentCreationError when there is none.
LYX_EXPORT std::unique_ptr<LanguageComponent> CreateLanguageComponent(const std::string& name);
LYX_EXPORT std::unique_ptr<RatingComponent> CreateRatingComponent(const std::string& name);

// Loads a shared library of components and lets it register them on the
// calling thread: the library exports
//   extern "C" void LyxRegisterComponents(lyx::ComponentRegistrar* registrar);
// Answers "" on success, otherwise the reason.
struct ComponentRegistrar {
  void (*register_language)(const char* name, LanguageFactory factory);
  void (*register_rating)(const char* name, RatingFactory factory);
};
LYX_EXPORT std::string LoadComponentLibrary(const std::string& path);

// The per-thread registry and the siblings the component holds.
struct ComponentState {
  bool builtins_registered = false;
  std::map<std::string, LanguageFactory> language_factories;
  std::map<std::string, RatingFactory> rating_factories;
  std::unique_ptr<LanguageComponent> language;
  std::unique_ptr<RatingComponent> rating;
};

}  // namespace lyx
