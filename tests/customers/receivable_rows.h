// Shared by the bill and purchase-order tests: the rows of a query read on
// a connection of their own, each as one text "a|b|c" of its columns
// (NULL for a Null column), and money and dates written as variants.
#pragma once

#include <string>
#include <vector>

#include "tests/customers/customer_test_support.h"

namespace lyx::test {

inline Variant Money(const char* text) { return Variant(*Currency::Parse(text)); }
inline Variant Day(const char* text) { return Variant(*Date::Parse(text)); }

inline std::string CellText(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? "NULL" : v.ToText().value_or("?");
}

inline std::vector<std::string> ReadRows(const ComponentDb& cdb, const std::string& sql,
                                         const Columns& columns) {
  std::vector<std::string> rows;
  EachRow(cdb, sql, [&](int16_t r) {
    std::string row;
    for (const auto& [name, type] : columns) {
      Variant v;
      db::GetField(r, name, type, v);
      row += (row.empty() ? "" : "|") + CellText(v);
    }
    rows.push_back(row);
  });
  return rows;
}

}  // namespace lyx::test
