// Fuzz target of the rated-record strings: the input, cut at newlines, is
// read as a header followed by item strings. A string that parses must
// give back what it holds (a count of at least 0, the fields it names).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "charging/rated_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i)
    if (i == input.size() || input[i] == '\n') {
      lines.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  lyx::RatedHeader header;
  if (lyx::ParseRatedHeader(lines[0], header)) {
    if (header.item_count < 0) std::abort();
    if (lyx::SplitRatedFields(lines[0]).size() < 11) std::abort();
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    lyx::RatedItem item;
    if (lyx::ParseRatedItem(lines[i], item) &&
        lyx::SplitRatedFields(lines[i])[1] != item.account_code)
      std::abort();
  }
  return 0;
}
