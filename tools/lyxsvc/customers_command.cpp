// lyxsvc customers: the customers of the database, filtered, as a table or
// as a JSON array. Filters are bound parameters; LIKE wildcards in the
// search text are taken literally. Exit status 0, or 2 for bad input or a
// database that cannot be read.
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/customer_list.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"
#include "tools/lyxsvc/show.h"

namespace lyx::cli {
namespace {

// Filled while the command line is parsed and read by the callback afterwards, so the defaults set
// here are what a run without flags uses.
struct CustomersOptions {
  ConnectionOptions connection;
  CustomerFilter filter;
  bool json = false;
  long limit = 100;
};

// Prints the first shown rows. The caller must keep shown at or below rows.size(), since rows is
// indexed without a check; it may well be smaller, because the fetch can bring one row that is not
// to be printed.
void PrintCustomers(std::ostream& out, const std::vector<SqlRow>& rows, size_t shown) {
  Table t{{"Key", "Customer ID", "Name", "Status", "Currency", "Ordered", "Locked by",
           "Locked at"},
          {true, false, false, false, false, true, false, false},
          {}};
  for (size_t i = 0; i < shown; ++i) {
    const SqlRow& r = rows[i];
    // CellDate gives Null for a missing column, a NULL or text that is not a date, and each of
    // these leaves the cell blank.
    const Variant locked_at = CellDate(r, "LockDateTime");
    t.rows.push_back({CellText(r, "CustomerKey"), CellText(r, "CustomerID"), CellText(r, "Name"),
                      CellText(r, "Status"), CellText(r, "CurrencyCode"),
                      CellText(r, "OrderedServices"), CellText(r, "LockUserID"),
                      locked_at.IsDate() ? locked_at.AsDate().ToIsoDateTime() : ""});
  }
  if (t.rows.empty()) out << "(no customers)\n";
  else PrintTable(out, t, "");
}

int ListCustomers(const CustomersOptions& o, std::ostream& out, std::ostream& err) {
  std::string error;
  if (o.limit < 0) {
    err << "lyxsvc customers: --limit must be 0 (all) or more\n";
    return 2;
  }
  SqlConnection db;
  std::vector<client::Param> params;
  // One row more than shown tells whether the limit cut the list.
  const long fetch = o.limit == 0 ? 0 : o.limit + 1;
  // CustomersQuery fills params for the markers of the statement it returns, so the two must be
  // passed on together.
  const std::string sql = CustomersQuery(o.filter, o.connection.prefix, params,
                                         {fetch, 0, false, o.connection.Backend()});
  std::vector<SqlRow> rows;
  if (!OpenReader(o.connection, db, error) || !db.QueryWith(sql, rows, error, params)) {
    err << "lyxsvc customers: " << error << "\n";
    return 2;
  }
  // With the limit 100 the query asks for 101 rows: 101 rows back give shown = 100, while 40 rows
  // back give 40 and nothing was cut.
  const size_t shown =
      o.limit == 0 ? rows.size() : std::min(rows.size(), static_cast<size_t>(o.limit));
  if (o.json) {
    Json list = Json::array();
    for (size_t i = 0; i < shown; ++i) list.push_back(CustomerListEntry(rows[i]));
    out << DumpJson(list) << "\n";
  } else {
    PrintCustomers(out, rows, shown);
  }
  // True only when the extra row arrived. The total then needs a second query, with a parameter
  // list of its own for its own markers.
  if (shown < rows.size()) {
    std::vector<client::Param> count_params;
    std::vector<SqlRow> count;
    const std::string count_sql =
        CustomersCountQuery(o.filter, o.connection.prefix, count_params);
    if (!db.QueryWith(count_sql, count, error, count_params) || count.empty()) {
      err << "lyxsvc customers: " << error << "\n";
      return 2;
    }
    // The note goes to err, so out holds nothing but the table or the JSON array.
    err << "showing " << shown << " of " << CellText(count[0], "Total")
        << "; --limit 0 for all\n";
  }
  return 0;
}

}  // namespace

void AddCustomersCommand(CLI::App& app, int& status) {
  // The options are shared because the parser keeps references to their members and the callback
  // runs only after this function has returned; the callback's copy of the pointer keeps them
  // alive. status is held by reference and must outlive the parsing.
  auto options = std::make_shared<CustomersOptions>();
  CLI::App* command = app.add_subcommand("customers", "List the customers, filtered");
  command->add_option("--status", options->filter.status, "only this status (any case)");
  command->add_option("--currency", options->filter.currency,
                      "only this currency code (any case)");
  command->add_option("--search", options->filter.search,
                      "only customers whose CustomerID or Name contains the text (any case)");
  command->add_flag("--ordered", options->filter.ordered,
                    "only customers with ordered services");
  command->add_flag("--locked", options->filter.locked, "only customers with a lock mark");
  command->add_option("--limit", options->limit, "at most this many (0 = all)")
      ->capture_default_str();
  command->add_flag("--json", options->json, "a JSON array instead of a table");
  AddConnectionOptions(*command, options->connection);
  command->callback([options, &status] {
    std::ostringstream text;  // printed only when complete
    status = ListCustomers(*options, text, std::cerr);
    std::cout << text.str() << std::flush;
  });
}

}  // namespace lyx::cli
