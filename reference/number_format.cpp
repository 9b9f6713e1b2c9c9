#include "reference/number_format.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace lyx {
namespace {

// ---- Numbers as digit strings ----

// A number as its sign and digits: the whole part without leading zeros
// ("" for 0) and the fraction as written.
struct Digits {
  bool negative = false;
  std::string whole;
  std::string fraction;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void StripLeadingZeros(std::string& s) { s.erase(0, s.find_first_not_of('0')); }

std::optional<Digits> ReadPlainNumber(std::string_view text) {
  Digits d;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  while (i < text.size() && IsDigit(text[i])) d.whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) d.fraction += text[i++];
  }
  if (i != text.size() || (d.whole.empty() && d.fraction.empty())) return std::nullopt;
  StripLeadingZeros(d.whole);
  return d;
}

bool IsZero(const Digits& d) {
  return d.whole.empty() && d.fraction.find_first_not_of('0') == std::string::npos;
}

// Moves the decimal point two places to the right, `times` times.
void ScaleBy100(Digits& d, int times) {
  for (int k = 0; k < 2 * times; ++k) {
    d.whole += d.fraction.empty() ? '0' : d.fraction.front();
    if (!d.fraction.empty()) d.fraction.erase(0, 1);
  }
  StripLeadingZeros(d.whole);
}

// Rounds to n fraction digits, halves away from zero; the fraction then
// has exactly n digits.
void RoundToPlaces(Digits& d, size_t n) {
  const bool up = d.fraction.size() > n && d.fraction[n] >= '5';
  d.fraction.resize(n, '0');
  if (!up) return;
  std::string all = d.whole + d.fraction;
  size_t i = all.size();
  while (i > 0 && all[i - 1] == '9') all[--i] = '0';
  if (i == 0) all.insert(all.begin(), '1');
  else ++all[i - 1];
  d.whole = all.substr(0, all.size() - n);
  d.fraction = all.substr(all.size() - n);
  StripLeadingZeros(d.whole);
}

std::string PlainText(const Digits& d) {
  std::string out = d.whole.empty() ? "0" : d.whole;
  if (!d.fraction.empty()) out += "." + d.fraction;
  return out;
}

// ---- Picture sections ----

enum class ItemKind { kZero, kHash, kPoint, kText };

struct Item {
  ItemKind kind;
  std::string text;  // for kText
};

struct Section {
  std::vector<Item> items;
  bool grouping = false;
  int percent = 0;
  int whole_positions = 0;
  size_t fraction_positions = 0;
};

// The picture cut at each ";" outside quotes; nullopt for an open quote or
// a final "\".
std::optional<std::vector<std::string_view>> SplitSections(std::string_view picture) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (quoted) {
      quoted = c != '"';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '\\') {
      if (++i == picture.size()) return std::nullopt;
    } else if (c == ';') {
      parts.push_back(picture.substr(start, i - start));
      start = i + 1;
    }
  }
  if (quoted) return std::nullopt;
  parts.push_back(picture.substr(start));
  return parts;
}

void AddText(Section& sec, std::string_view text) {
  if (!sec.items.empty() && sec.items.back().kind == ItemKind::kText)
    sec.items.back().text += text;
  else
    sec.items.push_back({ItemKind::kText, std::string(text)});
}

// Whether a digit position follows the commas starting at i.
bool DigitFollows(std::string_view s, size_t i) {
  while (i < s.size() && s[i] == ',') ++i;
  return i < s.size() && (s[i] == '0' || s[i] == '#');
}

// One section already checked by SplitSections (quotes closed, no final "\").
Section ParseSection(std::string_view s) {
  Section sec;
  bool point = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      const size_t end = s.find('"', i + 1);
      AddText(sec, s.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\') {
      AddText(sec, s.substr(++i, 1));
    } else if (c == '0' || c == '#') {
      sec.items.push_back({c == '0' ? ItemKind::kZero : ItemKind::kHash, {}});
      if (point) ++sec.fraction_positions;
      else ++sec.whole_positions;
    } else if (c == '.' && !point) {
      point = true;
      sec.items.push_back({ItemKind::kPoint, {}});
    } else if (c == ',' && !point && sec.whole_positions > 0 && DigitFollows(s, i + 1)) {
      sec.grouping = true;
    } else {
      if (c == '%') ++sec.percent;
      AddText(sec, s.substr(i, 1));
    }
  }
  return sec;
}

// ---- Laying a number out in a section ----

// Weight (power of ten) of the leftmost "0" of the whole part, or -1.
int LeftmostZeroWeight(const Section& sec) {
  int weight = sec.whole_positions;
  for (const Item& it : sec.items) {
    if (it.kind == ItemKind::kPoint) break;
    if (it.kind == ItemKind::kText) continue;
    --weight;
    if (it.kind == ItemKind::kZero) return weight;
  }
  return -1;
}

// How many fraction digits are shown: up to the last "0" position, or up to
// the last non-zero digit when that is further right.
size_t ShownFractionDigits(const Section& sec, const std::string& fraction) {
  size_t keep = 0, index = 0;
  bool point = false;
  for (const Item& it : sec.items) {
    if (it.kind == ItemKind::kPoint) point = true;
    if (!point || (it.kind != ItemKind::kZero && it.kind != ItemKind::kHash)) continue;
    ++index;
    if (it.kind == ItemKind::kZero) keep = index;
  }
  const size_t last = fraction.find_last_not_of('0');
  if (last != std::string::npos && last + 1 > keep) keep = last + 1;
  return keep;
}

void EmitWholeDigit(std::string& out, char digit, int weight, bool grouping) {
  out += digit;
  if (grouping && weight > 0 && weight % 3 == 0) out += ',';
}

// The digits of the whole part at and above `weight` that the position of
// that weight shows (all higher digits go out at the first position).
void EmitWholePosition(std::string& out, const Section& sec, const std::string& whole,
                       int weight, int leftmost_zero) {
  const int len = static_cast<int>(whole.size());
  if (weight == sec.whole_positions - 1)
    for (int w = len - 1; w > weight; --w) EmitWholeDigit(out, whole[len - 1 - w], w, sec.grouping);
  if (weight < len) EmitWholeDigit(out, whole[len - 1 - weight], weight, sec.grouping);
  else if (weight <= leftmost_zero) EmitWholeDigit(out, '0', weight, sec.grouping);
}

// The magnitude d, rounded to the section's fraction positions, laid out.
std::string Layout(const Section& sec, const Digits& d) {
  const int leftmost_zero = LeftmostZeroWeight(sec);
  const size_t shown = ShownFractionDigits(sec, d.fraction);
  std::string out;
  int weight = sec.whole_positions;
  size_t fraction_index = 0;
  bool point = false;
  for (const Item& it : sec.items) {
    if (it.kind == ItemKind::kText) {
      out += it.text;
    } else if (it.kind == ItemKind::kPoint) {
      point = true;
      if (sec.whole_positions == 0) out += d.whole;
      if (shown > 0) out += '.';
    } else if (!point) {
      EmitWholePosition(out, sec, d.whole, --weight, leftmost_zero);
    } else if (fraction_index < shown) {
      out += d.fraction[fraction_index++];
    }
  }
  return out;
}

// The number in the section's form (scaled and rounded).
Digits Prepare(const Section& sec, Digits d) {
  ScaleBy100(d, sec.percent);
  RoundToPlaces(d, sec.fraction_positions);
  return d;
}

// ---- Date pictures ----

std::string Padded(int value, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Count of the same letter (any case) from i on.
size_t RunLength(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && AsciiLower(s[i + n]) == AsciiLower(s[i])) ++n;
  return n;
}

// The text of the date part that starts at s[i] and the characters it
// uses; nullopt when s[i] starts no date part.
std::optional<std::pair<std::string, size_t>> DatePart(Date date, std::string_view s, size_t i) {
  const size_t run = RunLength(s, i);
  const size_t width = run >= 2 ? 2 : 1;
  switch (AsciiLower(s[i])) {
    case 'y':
      if (run >= 4) return std::pair{Padded(date.year(), 4), size_t{4}};
      if (run >= 2) return std::pair{Padded((date.year() % 100 + 100) % 100, 2), size_t{2}};
      break;
    case 'm': return std::pair{Padded(date.month(), static_cast<int>(width)), width};
    case 'd': return std::pair{Padded(date.day(), static_cast<int>(width)), width};
    case 'h': if (run >= 2) return std::pair{Padded(date.hour(), 2), size_t{2}}; break;
    case 'n': if (run >= 2) return std::pair{Padded(date.minute(), 2), size_t{2}}; break;
    case 's': if (run >= 2) return std::pair{Padded(date.second(), 2), size_t{2}}; break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FormatNumber(std::string_view plain_number, std::string_view picture) {
  const auto number = ReadPlainNumber(plain_number);
  const auto parts = SplitSections(picture);
  if (!number || !parts || parts->size() > 3) return std::nullopt;
  const bool negative = number->negative && !IsZero(*number);
  const std::string sign = negative ? "-" : "";
  const bool own_negative = negative && parts->size() >= 2 && !(*parts)[1].empty();
  const std::string_view chosen = own_negative ? (*parts)[1] : (*parts)[0];
  if (chosen.empty()) return sign + PlainText(*number);
  const Section sec = ParseSection(chosen);
  const Digits d = Prepare(sec, *number);
  if (!IsZero(d)) return (own_negative ? "" : sign) + Layout(sec, d);
  const bool own_zero = parts->size() == 3 && !(*parts)[2].empty();
  const std::string_view zero_part = own_zero ? (*parts)[2] : (*parts)[0];
  if (zero_part.empty()) return PlainText(Digits{});
  const Section zero = ParseSection(zero_part);
  return Layout(zero, Prepare(zero, Digits{}));
}

std::string FormatIntegerText(int64_t value, std::string_view picture) {
  return FormatNumber(std::to_string(value), picture).value_or(std::string());
}

std::string FormatCurrencyText(Currency amount, std::string_view picture) {
  return FormatNumber(amount.ToText(), picture).value_or(std::string());
}

std::string FormatDateText(Date date, std::string_view picture) {
  if (picture.empty()) return date.ToText();
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '"') {
      const size_t end = picture.find('"', i + 1);
      if (end == std::string_view::npos) return std::string();
      out += picture.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '\\') {
      if (i + 1 == picture.size()) return std::string();
      out += picture[i + 1];
      i += 2;
    } else if (auto part = DatePart(date, picture, i)) {
      out += part->first;
      i += part->second;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string FormatValue(const Variant& value, std::string_view format) {
  if (format.empty()) return value.ToText().value_or(std::string());
  switch (value.kind()) {
    case VarKind::Empty:
    case VarKind::Null: return std::string();
    case VarKind::Integer: return FormatIntegerText(value.AsInteger(), format);
    case VarKind::Long: return FormatIntegerText(value.AsLong(), format);
    case VarKind::Double:
      return FormatNumber(FormatDouble(value.AsDouble()), format).value_or(std::string());
    case VarKind::Currency: return FormatCurrencyText(value.AsCurrency(), format);
    case VarKind::Date: return FormatDateText(value.AsDate(), format);
    case VarKind::String:
      // Text that reads as a number is formatted as that number (a tax rate
      // handed over as text, say); other text stays as it is.
      if (ParseNumber(value.AsString()))
        return FormatNumber(FormatDouble(*ParseNumber(value.AsString())), format)
            .value_or(std::string());
      return value.AsString();
    default: return value.ToText().value_or(std::string());
  }
}

}  // namespace lyx
