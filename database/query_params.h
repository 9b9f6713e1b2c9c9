// Parameter arrays for BuildQuery: groups of (name, data type, initial
// value) written as one list, e.g. QueryParams({"Customer Key", lyxdtKey, Null}).
// Header only; builds an array and touches no state.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx::db {

// One element (Empty) when there are no parameters, as BuildQuery expects.
inline Array<Variant> QueryParams(std::initializer_list<Variant> items = {}) {
  Array<Variant> a;
  if (items.size() == 0) {
    a.ReDim(0, 0);
    return a;
  }
  a.ReDim(0, static_cast<long>(items.size()) - 1);
  long i = 0;
  for (const Variant& v : items) a(i++) = v;
  return a;
}

// A data type as the Variant a parameter group holds.
inline Variant TypeOf(DataType type) { return Variant(static_cast<int16_t>(type)); }

}  // namespace lyx::db
