// The list of customers that lyxsvc customers prints and serve answers: the
// query of a filter (values bound as parameters, LIKE wildcards in the
// search text taken literally) and the JSON entry of one row. Reads nothing
// itself.
#pragma once

#include <string>
#include <vector>

#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {

struct CustomerFilter {
  std::string status, currency, search;  // "" = any; status and currency in any case
  bool ordered = false;                  // only customers with ordered services
  bool locked = false;                   // only customers with a lock mark
};

// A page of the list: with a limit above 0 only that many rows from offset
// on, cut by the database; with total, each row also carries in Total how
// many rows the filter has in all (one scan for the page and the count).
struct CustomerPage {
  long limit = 0, offset = 0;
  bool total = false;
  std::string backend;  // the schema folder's name: the paging syntax differs
};

// The query of the filter's customers by key, its values in params.
std::string CustomersQuery(const CustomerFilter& filter, const std::string& prefix,
                           std::vector<client::Param>& params, const CustomerPage& page = {});

// The query of how many customers the filter has (one column, Total).
std::string CustomersCountQuery(const CustomerFilter& filter, const std::string& prefix,
                                std::vector<client::Param>& params);

// One row of that query as the list's JSON entry.
Json CustomerListEntry(const SqlRow& row);

}  // namespace lyx::cli
