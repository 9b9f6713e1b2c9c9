// lyxsvc customers: the customers of the database, filtered, as a table or
// as a JSON array. Filters are bound parameters; LIKE wildcards in the
// search text are taken literally. Exit status 0, or 2 for bad input or a
// database that cannot be read.
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"
#include "tools/lyxsvc/show.h"

namespace lyx::cli {
namespace {

struct CustomersOptions {
  ConnectionOptions connection;
  std::string status, currency, search;
  bool ordered = false, locked = false, json = false;
  long limit = 100;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The search text as a LIKE pattern that matches it anywhere, its own %,
// _ and the escape character ! escaped.
std::string ContainsPattern(const std::string& text) {
  std::string out = "%";
  for (char c : Upper(text)) {
    if (c == '%' || c == '_' || c == '!') out += '!';
    out += c;
  }
  return out + "%";
}

// The query of the filters given; the values go as parameters.
std::string CustomersQuery(const CustomersOptions& o, std::vector<client::Param>& params) {
  const std::string prefix = o.connection.prefix;
  const std::string ordered = "(SELECT COUNT(*) FROM " + TableName(prefix, "Service") +
                              " s WHERE s.CustomerKey = c.CustomerKey AND s.Status = 'R')";
  std::string sql = "SELECT c.CustomerKey, c.CustomerID, c.Name, c.Status, c.CurrencyCode, " +
                    ordered + " AS OrderedServices, c.LockUserID, c.LockDateTime FROM " +
                    TableName(prefix, "Customer") + " c WHERE 1 = 1";
  if (!o.status.empty()) {
    sql += " AND UPPER(c.Status) = ?";
    params.push_back(TextParam(Upper(o.status)));
  }
  if (!o.currency.empty()) {
    sql += " AND UPPER(c.CurrencyCode) = ?";
    params.push_back(TextParam(Upper(o.currency)));
  }
  if (!o.search.empty()) {
    sql += " AND (UPPER(c.CustomerID) LIKE ? ESCAPE '!' OR UPPER(c.Name) LIKE ? ESCAPE '!')";
    params.push_back(TextParam(ContainsPattern(o.search)));
    params.push_back(TextParam(ContainsPattern(o.search)));
  }
  if (o.ordered) sql += " AND " + ordered + " > 0";
  if (o.locked) sql += " AND c.LockUserID IS NOT NULL AND c.LockUserID <> ''";
  return sql + " ORDER BY c.CustomerKey";
}

Json CustomerListEntry(const SqlRow& r) {
  const Variant locked_at = CellDate(r, "LockDateTime");
  Json j = Json::object();
  j["CustomerKey"] = CellLong(r, "CustomerKey").ToLong().value_or(0);
  j["CustomerID"] = CellText(r, "CustomerID");
  j["Name"] = CellText(r, "Name");
  j["Status"] = CellText(r, "Status");
  j["CurrencyCode"] = CellText(r, "CurrencyCode");
  j["OrderedServices"] = CellLong(r, "OrderedServices").ToLong().value_or(0);
  j["LockUserID"] = CellText(r, "LockUserID");
  j["LockDateTime"] =
      locked_at.IsDate() ? Json(locked_at.AsDate().ToIsoDateTime()) : Json(nullptr);
  return j;
}

void PrintCustomers(std::ostream& out, const std::vector<SqlRow>& rows, size_t shown) {
  Table t{{"Key", "Customer ID", "Name", "Status", "Currency", "Ordered", "Locked by",
           "Locked at"},
          {true, false, false, false, false, true, false, false},
          {}};
  for (size_t i = 0; i < shown; ++i) {
    const SqlRow& r = rows[i];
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
  const std::string sql = CustomersQuery(o, params);
  std::vector<SqlRow> rows;
  if (!OpenReader(o.connection, db, error) || !db.QueryWith(sql, rows, error, params)) {
    err << "lyxsvc customers: " << error << "\n";
    return 2;
  }
  const size_t shown =
      o.limit == 0 ? rows.size() : std::min(rows.size(), static_cast<size_t>(o.limit));
  if (o.json) {
    Json list = Json::array();
    for (size_t i = 0; i < shown; ++i) list.push_back(CustomerListEntry(rows[i]));
    out << DumpJson(list) << "\n";
  } else {
    PrintCustomers(out, rows, shown);
  }
  if (shown < rows.size())
    err << "showing " << shown << " of " << rows.size() << "; --limit 0 for all\n";
  return 0;
}

}  // namespace

void AddCustomersCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<CustomersOptions>();
  CLI::App* command = app.add_subcommand("customers", "List the customers, filtered");
  command->add_option("--status", options->status, "only this status (any case)");
  command->add_option("--currency", options->currency, "only this currency code (any case)");
  command->add_option("--search", options->search,
                      "only customers whose CustomerID or Name contains the text (any case)");
  command->add_flag("--ordered", options->ordered, "only customers with ordered services");
  command->add_flag("--locked", options->locked, "only customers with a lock mark");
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
