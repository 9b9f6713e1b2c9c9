/*
 * Folds ASCII letters to lower case on insert and on lookup alike, so the map keeps one spelling
 * per code and the two sides meet whatever case they were given.
 */
#include "reference/code_index.h"

namespace lyx {

std::string FoldCase(std::string_view code) {
  std::string folded(code);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

std::string TrimUpper(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool CodeIndex::Add(std::string_view code, int32_t index) {
  // emplace leaves an existing entry alone, so on a duplicate the first index stays.
  return map_.emplace(FoldCase(code), index).second;
}

int32_t CodeIndex::Find(std::string_view code) const {
  auto it = map_.find(FoldCase(code));
  return it == map_.end() ? 0 : it->second;
}

}  // namespace lyx
