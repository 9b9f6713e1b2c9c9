// lyxsvc show CUSTOMER [--json]: the customer's services, open work orders,
// journal and balance for people, or as one JSON object (see show.h). Exit
// status 0, or 2 when the customer or the database cannot be read.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/show.h"

namespace lyx::cli {
namespace {

struct ShowOptions {
  ConnectionOptions connection;
  std::string customer;
  bool json = false;
};

bool Show(const ShowOptions& options, std::ostream& out, std::string& error) {
  const ConnectionOptions& o = options.connection;
  if (!CheckConnection(o, false, error)) return false;
  std::string password;
  if (!ReadPassword(o, password, error)) return false;
  SqlConnection db;
  if (!db.Open(o, password, error)) return false;
  Main component;
  if (!StartComponent(component, o, password, error)) {
    error = "The component did not start: " + error;
    std::replace(error.begin(), error.end(), '\n', ' ');
    return false;
  }
  ShownCustomer shown;
  const bool ok = LoadShownCustomer(component, db, o.prefix, options.customer, shown, error);
  component.Terminate();
  if (!ok) return false;
  if (options.json) out << DumpJson(ShownCustomerToJson(shown)) << "\n";
  else PrintShownCustomer(out, shown);
  return true;
}

}  // namespace

void AddShowCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command =
      app.add_subcommand("show", "Show a customer's services, work orders, journal and balance");
  command->add_option("customer", options->customer, "customer key or CustomerID")->required();
  command->add_flag("--json", options->json, "everything as one JSON object");
  AddConnectionOptions(*command, options->connection);
  command->callback([options, &status] {
    std::ostringstream text;  // printed only when complete
    std::string error;
    if (!Show(*options, text, error)) {
      std::cerr << "lyxsvc show: " << error << "\n";
      status = 2;
      return;
    }
    std::cout << text.str() << std::flush;
    status = 0;
  });
}

}  // namespace lyx::cli
