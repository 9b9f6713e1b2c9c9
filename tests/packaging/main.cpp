// A client built outside the source tree against the installed component:
// starts the component on the database and settings file given (made by the
// installed lyxsvc init --sample), with a language component of its own and
// then with the one of the component library given, and checks what comes
// back. Exit status 0 when every check holds.
//   lyx_packaging_client DATABASE_FILE INI_FILE COMPONENT_LIBRARY
// INI_FILE is read as the component reads it: relative to the folder of the
// installed library.
#include <cctype>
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
  if (argc != 4) {
    std::cerr << "usage: lyx_packaging_client DATABASE_FILE INI_FILE COMPONENT_LIBRARY\n";
    return 2;
  }
  const std::string database = argv[1];
  const std::string ini = argv[2];
  const std::string library = argv[3];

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

  // The language component of a component library, created by its name at
  // the start-up: it reads through the database object it is handed, and
  // the selection list comes back in its upper case.
  std::thread([&] {
    Check(lyx::LoadComponentLibrary(library).empty(), "the component library loads");
    lyx::Main component;
    const bool ok = component.Initialize("", "", "", "SQLite3", database, "", ini, "packager");
    Check(ok, "Initialize with the library's language component: " + component.Message());
    lyx::ServiceArray services(1, 1);
    services(1).vntServiceKey = lyx::Null;
    services(1).vntParentServiceKey = lyx::Null;
    lyx::Array<std::string> promotions(1, 1);
    promotions(1) = "STANDARD";
    lyx::Array<lyx::Z1_SERVICE_TYPE_COMBO_BOX_TYPE> rows;
    Check(component.GetServiceTypeComboBoxValues(services, 1, promotions, rows),
          "the service type list: " + component.Message());
    const std::string first = rows.Count() > 0 ? rows(rows.LBound()).strServiceTypeDescription
                                               : "";
    bool upper = !first.empty();
    for (char c : first) upper = upper && !std::islower(static_cast<unsigned char>(c));
    Check(upper, "the list is translated by the library's component: " + first);
    component.Terminate();
  }).join();

  std::cout << (failures == 0 ? "client passed" : "client failed") << "\n";
  return failures == 0 ? 0 : 1;
}
