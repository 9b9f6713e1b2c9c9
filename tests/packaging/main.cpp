// A client built outside the source tree against the installed component:
// starts the component on the database and settings file given (made by the
// installed lyxsvc init --sample), with a language component of its own,
// and checks what comes back. Exit status 0 when every check holds.
//   lyx_packaging_client DATABASE_FILE INI_FILE
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "database/cdatabase.h"
#include "interface/components.h"
#include "interface/main.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::cout << (ok ? "ok: " : "FAILED: ") << what << "\n";
  if (!ok) ++failures;
}

// Counts its start-ups; translates nothing.
class CountingLanguage : public lyx::LanguageComponent {
 public:
  explicit CountingLanguage(int& started) : started_(started) {}
  std::string Initialize(std::shared_ptr<lyx::CDatabase> database, const std::string&,
                         const std::string& active_user) override {
    if (database && active_user == "packager") ++started_;
    return "";
  }
  std::string SubstituteLanguageResource(std::string&, std::string&) override { return ""; }
  void Terminate() override {}

 private:
  int& started_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: lyx_packaging_client DATABASE_FILE INI_FILE\n";
    return 2;
  }
  const std::string database = argv[1];
  const std::string ini = argv[2];

  std::thread([&] {
    int started = 0;
    lyx::RegisterLanguageComponent(lyx::kLanguageComponentName,
                                   [&] { return std::make_unique<CountingLanguage>(started); });
    lyx::Main component;
    const bool ok = component.Initialize("", "", "", "SQLite3", database, "", ini, "packager");
    Check(ok, "Initialize on the database of lyxsvc init");
    Check(component.Message().empty(), "no message after the start-up: " + component.Message());
    Check(started == 1, "the client's language component was started with a database object");
    Check(component.ActiveUser() == "packager", "ActiveUser is the acting user");
    component.Terminate();
  }).join();

  // No settings file: the work-order classes are missing, the start-up says so.
  std::thread([&] {
    lyx::Main component;
    const bool ok = component.Initialize("", "", "", "SQLite3", database, "",
                                         ini + ".missing", "packager");
    Check(!ok, "Initialize without the settings file fails");
    Check(component.Message().find("event class is not specified") != std::string::npos,
          "its message names the missing setting: " + component.Message());
  }).join();

  std::cout << (failures == 0 ? "client passed" : "client failed") << "\n";
  return failures == 0 ? 0 : 1;
}
