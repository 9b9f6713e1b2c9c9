// The offer-code cache in a compact form: a start-up may load a hundred
// thousand codes, so rows keep their texts in one arena (repeated
// descriptions and promotions once) and the case-insensitive lookup is an
// open-addressing table of row numbers. Holds only what was loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interface/value.h"

namespace lyx {

struct OfferCodeEntry {
  std::string offer_code;
  std::string description;
  Variant start_date, end_date;
  Variant status;
  std::string promotion;
};

class OfferCodeTable {
 public:
  void Clear();
  // Gives back the spare capacity of a finished load.
  void Compact();
  // Appends a row; False (and nothing added) when the code is already
  // there in any case.
  bool Add(const OfferCodeEntry& entry);
  // 1-based row of the code, 0 when unknown.
  int32_t Find(std::string_view code) const;
  OfferCodeEntry At(int32_t index) const;  // 1-based
  int32_t size() const { return static_cast<int32_t>(rows_.size()); }

 private:
  struct Row {
    uint32_t code_offset;
    uint16_t code_length;
    int16_t status;          // kNullStatus for Null
    uint32_t description;    // index into texts_
    uint32_t promotion;      // index into texts_
    int32_t start_day, end_day;  // kNullDay for Null
  };
  static constexpr int32_t kNullDay = INT32_MIN;
  static constexpr int16_t kNullStatus = INT16_MIN;

  std::string_view CodeOf(const Row& r) const { return {arena_.data() + r.code_offset, r.code_length}; }
  uint32_t Intern(const std::string& text);
  void Grow();
  size_t Slot(std::string_view code) const;  // the slot holding code, or an empty one

  std::string arena_;
  std::vector<Row> rows_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint32_t> text_index_;
  std::vector<uint32_t> slots_;  // row number + 1; 0 = empty
};

}  // namespace lyx
