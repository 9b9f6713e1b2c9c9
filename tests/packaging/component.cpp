// A component library built outside the source tree against the installed
// component, as the maker of a sibling component would build one: it
// registers a language component under the built-in name that reads the
// service types through the database object it is handed (the component's
// own connection) and upper-cases every text it is asked to translate.
#include <cctype>
#include <memory>
#include <string>

#include "database/cdatabase.h"
#include "interface/components.h"
#include "interface/records.h"

namespace {

class ShoutingLanguage : public lyx::LanguageComponent {
 public:
  std::string Initialize(std::shared_ptr<lyx::CDatabase> database, const std::string&,
                         const std::string&) override {
    if (!database) return "No database object";
    const int16_t query = database->BuildQuery(0, "SELECT COUNT(*) AS n FROM tblServiceType");
    if (query == 0) return "Unable to build the service type query";
    const int16_t rows = database->Query(lyx::lyxrtStatic, query);
    if (rows == 0) return "Unable to read the service types";
    const lyx::Variant count = database->GetField(rows, "n", lyx::lyxdtLong);
    database->CloseResultset(rows);
    database->CloseQuery(query);
    if (count.ToLong().value_or(0) <= 0) return "No service types";
    return "";
  }
  std::string SubstituteLanguageResource(std::string&, std::string& text) override {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "";
  }
  void Terminate() override {}
};

}  // namespace

extern "C" void LyxRegisterComponents(lyx::ComponentRegistrar* registrar) {
  registrar->register_language(lyx::kLanguageComponentName,
                               [] { return std::make_unique<ShoutingLanguage>(); });
}
