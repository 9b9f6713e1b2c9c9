/*
 * Computes what the log and the report show of a run: shard membership, outcome counts, currency
 * totals and the wording they share. The functions work on plain values and keep no state.
 */
#include "tools/lyxsvc/charge_result.h"

#include <cctype>
#include <charconv>

namespace lyx::cli {
namespace {

// A whole number of at most six digits, nothing else.
bool SmallNumber(std::string_view text, int& value) {
  // Six digits always fit an int, so the conversion below cannot overflow and its result needs no
  // check. Signs and blanks fail the digit test.
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

}  // namespace

bool Shard::Contains(int32_t customer_key) const {
  // In C++ the remainder of a negative key is negative, so count is added and the remainder taken
  // again. With count 3, key 7 gives 1 (shard 2/3) and key -1 gives 2 (shard 3/3). count must not
  // be 0.
  const int64_t rest = ((static_cast<int64_t>(customer_key) % count) + count) % count;
  return rest == index - 1;
}

std::string Shard::ToText() const { return std::to_string(index) + "/" + std::to_string(count); }

bool ParseShard(const std::string& text, Shard& shard, std::string& error) {
  const size_t slash = text.find('/');
  Shard s;
  // Since 1 <= K <= N, N is never 0, which Contains relies on. "1/2/3" fails because "2/3" is not
  // a number. On failure shard keeps its old value.
  if (slash == std::string::npos ||
      !SmallNumber(std::string_view(text).substr(0, slash), s.index) ||
      !SmallNumber(std::string_view(text).substr(slash + 1), s.count) || s.index < 1 ||
      s.index > s.count) {
    error = "expected K/N with 1 <= K <= N (for example 2/3), not \"" + text + "\"";
    return false;
  }
  shard = s;
  return true;
}

const char* OutcomeText(ChargeOutcome outcome) {
  switch (outcome) {
    case ChargeOutcome::kCharged: return "charged";
    case ChargeOutcome::kNothingToCharge: return "nothing to charge";
    case ChargeOutcome::kRefused: return "refused";
    case ChargeOutcome::kStillLocked: return "charged, still locked";
  }
  return "refused";
}

Currency CustomerCharge::Total() const {
  Currency total;
  for (const PostedRecord& p : journal) total += p.record.credit_amount - p.record.debit_amount;
  return total;
}

int CountOutcome(const ChargeRunResult& result, ChargeOutcome outcome) {
  int n = 0;
  for (const CustomerCharge& c : result.charges) n += c.outcome == outcome ? 1 : 0;
  return n;
}

std::map<std::string, CurrencyTotal> TotalsByCurrency(const ChargeRunResult& result) {
  std::map<std::string, CurrencyTotal> totals;
  for (const CustomerCharge& c : result.charges) {
    // Skipped before the map is touched, so a currency with nothing posted gets no entry.
    if (c.outcome == ChargeOutcome::kRefused || c.journal.empty()) continue;
    CurrencyTotal& t = totals[c.currency_code];
    t.amount += c.Total();
    t.journal_rows += static_cast<int>(c.journal.size());
  }
  return totals;
}

std::string JournalRowsText(size_t rows) {
  return std::to_string(rows) + (rows == 1 ? " journal row" : " journal rows");
}

std::string OneLine(const std::string& message) {
  std::string out;
  std::string line;
  // Ends one line: trailing blanks and carriage returns go, leading blanks stay, and an empty line
  // adds no separator. "a \r\n\r\nb" becomes "a / b".
  auto flush = [&] {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    if (!out.empty()) out += " / ";
    out += line;
    line.clear();
  };
  for (char c : message) {
    if (c == '\n') flush();
    else line += c;
  }
  // The last line may have no line break after it and would otherwise be lost.
  flush();
  return out;
}

}  // namespace lyx::cli
