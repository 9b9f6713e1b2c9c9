/*
 * Builds the SQL that lists or counts customers and turns a listed row into JSON. Both queries
 * take their FROM and WHERE from FromWhere, so a count agrees with the list of the same filter.
 * Filter values are added to params in the order of their question marks; callers run the query
 * with both and pass each row to CustomerListEntry.
 */
#include "tools/lyxsvc/customer_list.h"

#include <algorithm>
#include <cctype>

namespace lyx::cli {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The search text as a LIKE pattern that matches it anywhere, its own %,
// _ and the escape character ! escaped.
std::string ContainsPattern(const std::string& text) {
  std::string out = "%";
  for (char c : Upper(text)) {
    // Each special character gets its own escape: "50%_a" becomes "%50!%!_A%".
    if (c == '%' || c == '_' || c == '!') out += '!';
    out += c;
  }
  return out + "%";
}

// Refers to the alias c of the enclosing query, so it works only where the customer table is named
// c.
std::string OrderedCount(const std::string& prefix) {
  return "(SELECT COUNT(*) FROM " + TableName(prefix, "Service") +
         " s WHERE s.CustomerKey = c.CustomerKey AND s.Status = 'R')";
}

// FROM and WHERE of the filters given; the values go as parameters.
std::string FromWhere(const CustomerFilter& o, const std::string& prefix,
                      std::vector<client::Param>& params) {
  // The condition that always holds lets every filter append its own AND, whichever come first.
  std::string sql = " FROM " + TableName(prefix, "Customer") + " c WHERE 1 = 1";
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
    // Pushed twice because the condition has two question marks, one for the ID and one for the
    // name.
    params.push_back(TextParam(ContainsPattern(o.search)));
    params.push_back(TextParam(ContainsPattern(o.search)));
  }
  if (o.ordered) sql += " AND " + OrderedCount(prefix) + " > 0";
  // Both NULL and an empty user mean no lock.
  if (o.locked) sql += " AND c.LockUserID IS NOT NULL AND c.LockUserID <> ''";
  return sql;
}

}  // namespace

std::string CustomersQuery(const CustomerFilter& o, const std::string& prefix,
                           std::vector<client::Param>& params, const CustomerPage& page) {
  // Only FromWhere adds parameters, so the columns before it do not shift their order. The window
  // count is taken before the page is cut; a page past the end has no rows and thus no Total.
  std::string sql = "SELECT c.CustomerKey, c.CustomerID, c.Name, c.Status, c.CurrencyCode, " +
                    OrderedCount(prefix) + " AS OrderedServices, c.LockUserID, c.LockDateTime" +
                    (page.total ? ", COUNT(*) OVER () AS Total" : "") +
                    FromWhere(o, prefix, params) + " ORDER BY c.CustomerKey";
  if (page.limit <= 0) return sql;
  // Whole numbers the caller has checked, so they are written in the text.
  const std::string limit = std::to_string(page.limit);
  // A negative offset counts as 0. Limit 20 with offset 40 gives rows 41 to 60, and the order by
  // key keeps pages from overlapping while the data stays the same.
  const std::string offset = std::to_string(std::max(0L, page.offset));
  if (page.backend == "sqlserver")
    return sql + " OFFSET " + offset + " ROWS FETCH NEXT " + limit + " ROWS ONLY";
  return sql + " LIMIT " + limit + " OFFSET " + offset;
}

std::string CustomersCountQuery(const CustomerFilter& o, const std::string& prefix,
                                std::vector<client::Param>& params) {
  return "SELECT COUNT(*) AS Total" + FromWhere(o, prefix, params);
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
  // A value that is no date becomes JSON null, not an empty string.
  j["LockDateTime"] =
      locked_at.IsDate() ? Json(locked_at.AsDate().ToIsoDateTime()) : Json(nullptr);
  return j;
}

}  // namespace lyx::cli
