// lyxsvc customer CUSTOMER: one customer record as the component takes it,
// found by key or CustomerID; with --json exactly the udtCustomer form of
// lyxsvc call, so that a call's input can be built from the database.
// Exit status 0, or 2 for an unknown customer or a database that cannot be
// read.
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"
#include "tools/lyxsvc/show.h"

namespace lyx::cli {
namespace {

struct CustomerOptions {
  ConnectionOptions connection;
  std::string customer;
  bool json = false;
};

// The value of a record field as people read it: the variant's value
// without its kind, a Null or Empty one blank.
std::string FieldText(const Json& value) {
  const Json& plain = value.is_object() && value.size() == 1 ? value.begin().value() : value;
  if (plain.is_null()) return "";
  if (plain.is_string()) return plain.get<std::string>();
  return plain.dump();
}

int ShowRecord(const CustomerOptions& o, std::ostream& out, std::ostream& err) {
  SqlConnection db;
  SqlRow row;
  std::string error;
  if (!OpenReader(o.connection, db, error) ||
      !FindCustomer(db, o.connection.prefix, o.customer, row, error)) {
    err << "lyxsvc customer: " << error << "\n";
    return 2;
  }
  const Json record = CustomerToJson(CustomerFromRow(row));
  if (o.json) {
    out << DumpJson(record) << "\n";
    return 0;
  }
  Table t{{"Field", "Value"}, {}, {}};
  for (const auto& [name, value] : record.items()) t.rows.push_back({name, FieldText(value)});
  PrintTable(out, t, "");
  return 0;
}

}  // namespace

void AddCustomerCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<CustomerOptions>();
  CLI::App* command = app.add_subcommand(
      "customer", "Print one customer record as the component takes it (--json: as call takes it)");
  command->add_option("customer", options->customer, "customer key or CustomerID")->required();
  command->add_flag("--json", options->json, "the udtCustomer form of lyxsvc call");
  AddConnectionOptions(*command, options->connection);
  command->callback([options, &status] {
    std::ostringstream text;  // printed only when complete
    status = ShowRecord(*options, text, std::cerr);
    std::cout << text.str() << std::flush;
  });
}

}  // namespace lyx::cli
