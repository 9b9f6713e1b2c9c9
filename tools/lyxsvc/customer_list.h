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

// The query of the filter's customers by key, its values in params; with a
// limit above 0 only that many from offset on (the database does the paging).
std::string CustomersQuery(const CustomerFilter& filter, const std::string& prefix,
                           std::vector<client::Param>& params, long limit = 0,
                           long offset = 0);

// The query of how many customers the filter has (one column, Total).
std::string CustomersCountQuery(const CustomerFilter& filter, const std::string& prefix,
                                std::vector<client::Param>& params);

// One row of that query as the list's JSON entry.
Json CustomerListEntry(const SqlRow& row);

}  // namespace lyx::cli
