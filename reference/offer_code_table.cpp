/*
 * Keeps offer codes as small fixed-size rows that point into shared text storage, and finds them
 * by hash without regard to ASCII case. Add puts a row number into the slot that probing from the
 * code's hash reaches, and Find follows the same path, so the slots and the stored codes must stay
 * in step. At builds a full entry from a row again, turning the marker values back into Null.
 */
#include "reference/offer_code_table.h"

#include "interface/text_util.h"

namespace lyx {
namespace {

// Folding before hashing makes AB1 and ab1 start at the same slot; without it Slot could miss a
// code that differs only in case.
uint64_t FoldedHash(std::string_view s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the folded bytes
  for (char c : s) h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
  return h;
}

int32_t DayOf(const Variant& v) {
  auto d = v.IsNull() ? std::nullopt : v.ToDate();
  return d ? d->serial_day() : INT32_MIN;
}

}  // namespace

void OfferCodeTable::Compact() {
  rows_.shrink_to_fit();
  arena_.shrink_to_fit();
  texts_.shrink_to_fit();
}

void OfferCodeTable::Clear() {
  arena_.clear();
  rows_.clear();
  texts_.clear();
  text_index_.clear();
  slots_.clear();
}

uint32_t OfferCodeTable::Intern(const std::string& text) {
  auto [it, added] = text_index_.emplace(text, static_cast<uint32_t>(texts_.size()));
  if (added) texts_.push_back(text);
  return it->second;
}

// Needs a table whose size is a power of two, since the mask replaces a modulo, and at least one
// empty slot, or the search for an unknown code would never end.
size_t OfferCodeTable::Slot(std::string_view code) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = FoldedHash(code) & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    if (s == 0 || EqualNoCase(CodeOf(rows_[s - 1]), code)) return i;
  }
}

void OfferCodeTable::Grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (uint32_t s : old)
    if (s != 0) slots_[Slot(CodeOf(rows_[s - 1]))] = s;
}

bool OfferCodeTable::Add(const OfferCodeEntry& e) {
  // Growing moves the slots, so it must come before the slot is chosen. With 64 slots, 51 rows fit
  // (255 against 256) and the 52nd doubles the table to 128.
  if ((rows_.size() + 1) * 5 > slots_.size() * 4) Grow();  // at most four fifths full
  const size_t slot = Slot(e.offer_code);
  if (slots_[slot] != 0) return false;
  Row r{};
  r.code_offset = static_cast<uint32_t>(arena_.size());
  r.code_length = static_cast<uint16_t>(std::min<size_t>(e.offer_code.size(), UINT16_MAX));
  arena_.append(e.offer_code, 0, r.code_length);
  r.status = e.status.IsNull() ? kNullStatus : e.status.ToInteger().value_or(kNullStatus);
  r.description = Intern(e.description);
  r.promotion = Intern(e.promotion);
  r.start_day = DayOf(e.start_date);
  r.end_day = DayOf(e.end_date);
  rows_.push_back(r);
  slots_[slot] = static_cast<uint32_t>(rows_.size());
  return true;
}

int32_t OfferCodeTable::Find(std::string_view code) const {
  if (slots_.empty()) return 0;
  return static_cast<int32_t>(slots_[Slot(code)]);
}

OfferCodeEntry OfferCodeTable::At(int32_t index) const {
  const Row& r = rows_.at(static_cast<size_t>(index - 1));
  OfferCodeEntry e;
  e.offer_code = std::string(CodeOf(r));
  e.description = texts_[r.description];
  e.promotion = texts_[r.promotion];
  e.start_date = r.start_day == kNullDay ? Variant(Null) : Variant(Date::FromSerialDay(r.start_day));
  e.end_date = r.end_day == kNullDay ? Variant(Null) : Variant(Date::FromSerialDay(r.end_day));
  e.status = r.status == kNullStatus ? Variant(Null) : Variant(r.status);
  return e;
}

}  // namespace lyx
