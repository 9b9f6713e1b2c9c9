// Matching of account and tax codes against patterns and comma-separated
// pattern lists, and sums of coded amounts by such a list.
// Pure functions over their arguments; no state is read or written.
#pragma once

#include <string>
#include <string_view>

#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx {

// One amount booked under a code (an account code, a tax code).
struct CodedAmount {
  std::string code;
  Currency amount;
};

// Position by position over the pattern: "*" accepts the rest, "?" any
// character (also none), any other character must equal the code's
// character there (case-sensitive). A code longer than the pattern matches,
// so "40" matches "40", "401" and "4000"; the empty pattern matches all.
bool MatchesPattern(std::string_view code, std::string_view pattern);

// Whether any piece of the comma-separated list matches the code. Pieces
// are trimmed of spaces; an empty piece between commas matches every code;
// a blank list, and a final comma, add no piece.
bool MatchesList(std::string_view code, std::string_view list);

// The sum of the amounts of entries 1 to n whose code the list matches
// (matching True) or does not match (matching False). Only entries that
// exist are read: indexes outside the array's bounds are skipped.
Currency SumMatching(bool matching, std::string_view list, long n,
                     const Array<CodedAmount>& amounts);

}  // namespace lyx
