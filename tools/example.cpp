// A short example client of the component: creates Main, starts it on this
// thread with the embedded default database and prints what it answers.
#include <iostream>

#include "interface/main.h"

int main(int argc, char** argv) {
  const std::string database = argc > 1 ? argv[1] : "lyxservice.db";
  const std::string ini = argc > 2 ? argv[2] : "LyxService63S.ini";
  lyx::Main component;
  const bool ok = component.Initialize("", "", "", "SQLite3", database, "", ini, "demo");
  std::cout << "Initialize: " << (ok ? "True" : "False") << "\n";
  if (!component.Message().empty()) std::cout << "Message:\n" << component.Message() << "\n";
  std::cout << "ActiveUser: " << component.ActiveUser() << "\n";
  component.Terminate();
  return 0;
}
