#include "reference/code_index.h"

namespace lyx {

std::string FoldCase(std::string_view code) {
  std::string folded(code);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool CodeIndex::Add(std::string_view code, int32_t index) {
  return map_.emplace(FoldCase(code), index).second;
}

int32_t CodeIndex::Find(std::string_view code) const {
  auto it = map_.find(FoldCase(code));
  return it == map_.end() ? 0 : it->second;
}

}  // namespace lyx
