// A lookup from a code to the 1-based index of its entry, ignoring case
// (ASCII letters), as every reference cache uses. Holds no state of its own
// beyond the map; the caches own their indexes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lyx {

class CodeIndex {
 public:
  // False when the code is already present (in any case).
  bool Add(std::string_view code, int32_t index);
  // The index, or 0 when the code is unknown.
  int32_t Find(std::string_view code) const;
  void Clear() { map_.clear(); }
  size_t size() const { return map_.size(); }

 private:
  std::unordered_map<std::string, int32_t> map_;
};

std::string FoldCase(std::string_view code);
// The code without leading and trailing spaces, in upper case (ASCII).
std::string TrimUpper(std::string_view code);

}  // namespace lyx
