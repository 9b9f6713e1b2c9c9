/*
 * Cuts a list at its commas and tests a code against the pieces until one matches; the sum runs
 * that test on the entries in range and adds the amounts where the answer equals the wanted one.
 */
#include "reference/code_patterns.h"

#include <algorithm>

#include "interface/text_util.h"

namespace lyx {
bool MatchesPattern(std::string_view code, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') continue;
    // A literal past the code's end fails: "401" against code "40" stops at i = 2, while "40?"
    // passes because "?" is skipped before this test.
    if (i >= code.size() || code[i] != p) return false;
  }
  return true;
}

bool MatchesList(std::string_view code, std::string_view list) {
  std::string_view rest = TrimSpaces(list);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (MatchesPattern(code, TrimSpaces(rest.substr(0, comma)))) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

Currency SumMatching(bool matching, std::string_view list, long n,
                     const Array<CodedAmount>& amounts) {
  Currency sum;
  const long last = std::min(n, amounts.UBound());
  for (long i = std::max(1L, amounts.LBound()); i <= last; ++i) {
    if (MatchesList(amounts(i).code, list) == matching) sum += amounts(i).amount;
  }
  return sum;
}

}  // namespace lyx
