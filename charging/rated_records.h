// The rated-record strings the rating component answers: a header string
// per journal entry followed by its item strings, fields separated by three
// tabs. Parsing only; the charge unit turns the parsed entries into journal
// records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interface/value.h"

namespace lyx {

inline constexpr std::string_view kRatedFieldSeparator = "\t\t\t";

// Header fields the component uses: 1 posting date, 2 and 3 the charged
// span, 7 SubType, 8 Description, 11 the number of items that follow.
struct RatedHeader {
  Date post_date;
  Date start_date;
  Date end_date;
  std::string sub_type;
  std::string description;
  int32_t item_count = 0;
};

// Item fields used: 2 account code, 3 description, 4 amount (positive a
// charge, negative a credit).
struct RatedItem {
  std::string account_code;
  std::string description;
  Currency amount;
};

// The fields of a string cut at every separator.
std::vector<std::string_view> SplitRatedFields(std::string_view text);

// False when the string has too few fields or a used field does not read
// as its kind (a date, a whole number of at least 0, an amount).
bool ParseRatedHeader(std::string_view text, RatedHeader& header);
bool ParseRatedItem(std::string_view text, RatedItem& item);

}  // namespace lyx
