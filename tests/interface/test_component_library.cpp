// A component library as a client would write one: it registers a
// language component that upper-cases every text.
#include <cctype>

#include "interface/components.h"

namespace {

class Shouting : public lyx::LanguageComponent {
 public:
  std::string Initialize(std::shared_ptr<lyx::CDatabase>, const std::string&,
                         const std::string&) override { return ""; }
  std::string SubstituteLanguageResource(std::string&, std::string& text) override {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "";
  }
  void Terminate() override {}
};

}  // namespace

extern "C" void LyxRegisterComponents(lyx::ComponentRegistrar* registrar) {
  registrar->register_language("Test.Language", [] { return std::make_unique<Shouting>(); });
}
