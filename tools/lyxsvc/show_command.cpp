// lyxsvc show CUSTOMER: the customer's services, open work orders, journal
// and balance for people (see show.h). Exit status 0, or 2 when the
// customer or the database cannot be read.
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
};

bool Show(const ShowOptions& options, std::ostream& out, std::string& error) {
  const ConnectionOptions& o = options.connection;
  if (!CheckConnection(o, false, error)) return false;
  std::string password;
  if (!ReadPassword(o, password, error)) return false;
  SqlConnection db;
  if (!db.Open(o, password, error)) return false;
  Main component;
  if (!component.Initialize(o.user, password, o.server, o.Driver(), o.DatabaseArgument(),
                            o.prefix, std::filesystem::absolute(o.ini_file).string(),
                            o.ActiveUser())) {
    error = "The component did not start: " + component.Message();
    std::replace(error.begin(), error.end(), '\n', ' ');
    return false;
  }
  const bool ok = PrintCustomer(out, component, db, o.prefix, options.customer, error);
  component.Terminate();
  return ok;
}

}  // namespace

void AddShowCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command =
      app.add_subcommand("show", "Show a customer's services, work orders, journal and balance");
  command->add_option("customer", options->customer, "customer key or CustomerID")->required();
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
