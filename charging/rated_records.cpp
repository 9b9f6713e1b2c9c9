/*
 * Cuts a rated-record string into its fields and converts the ones in use to dates, a count or an
 * amount. Both parsers check every used field before they write the first member, so on false the
 * caller's struct is as it was.
 */
#include "charging/rated_records.h"

#include <cmath>
#include <optional>

namespace lyx {
namespace {

// Least numbers of fields; a longer string is accepted and the extra fields are ignored.
constexpr size_t kHeaderFields = 11;
constexpr size_t kItemFields = 4;

std::optional<Date> ReadDate(std::string_view field) {
  return Variant(std::string(field)).ToDate();
}

// A whole number of at least 0 ("3", " 3 ", "3.0").
std::optional<int32_t> ReadCount(std::string_view field) {
  const std::optional<double> n = ParseNumber(field);
  // Written as a negated range so that NaN is refused too. The upper bound keeps the cast within
  // int32_t, and "2.5" fails the floor test.
  if (!n || !(*n >= 0 && *n <= 2147483647.0) || std::floor(*n) != *n) return std::nullopt;
  return static_cast<int32_t>(*n);
}

}  // namespace

std::vector<std::string_view> SplitRatedFields(std::string_view text) {
  // The views point into the caller's text, which must outlive them. There is always one field at
  // least: an empty text gives one empty field, and a closing separator gives an empty last one.
  std::vector<std::string_view> fields;
  size_t begin = 0;
  for (;;) {
    const size_t at = text.find(kRatedFieldSeparator, begin);
    if (at == std::string_view::npos) break;
    fields.push_back(text.substr(begin, at - begin));
    begin = at + kRatedFieldSeparator.size();
  }
  fields.push_back(text.substr(begin));
  return fields;
}

bool ParseRatedHeader(std::string_view text, RatedHeader& header) {
  const std::vector<std::string_view> f = SplitRatedFields(text);
  if (f.size() < kHeaderFields) return false;
  const std::optional<Date> post = ReadDate(f[0]);
  const std::optional<Date> start = ReadDate(f[1]);
  const std::optional<Date> end = ReadDate(f[2]);
  const std::optional<int32_t> count = ReadCount(f[10]);
  if (!post || !start || !end || !count) return false;
  header.post_date = *post;
  header.start_date = *start;
  header.end_date = *end;
  header.sub_type = std::string(f[6]);
  header.description = std::string(f[7]);
  header.item_count = *count;
  return true;
}

bool ParseRatedItem(std::string_view text, RatedItem& item) {
  const std::vector<std::string_view> f = SplitRatedFields(text);
  if (f.size() < kItemFields || f[3].empty()) return false;
  const std::optional<Currency> amount = Variant(std::string(f[3])).ToCurrency();
  if (!amount) return false;
  item.account_code = std::string(f[1]);
  item.description = std::string(f[2]);
  item.amount = *amount;
  return true;
}

}  // namespace lyx
