/*
 * Converts values between Variants, SQL literals, and the cells and parameters of the database
 * clients, guided by a field type code. Outgoing values become literal text in VBToQuery, or pass
 * through VBToDB and ColumnParam to become bound parameters. Incoming cells go through CellToVB,
 * which handles common pairs itself and leaves the rest to DBToVB; typed text enters through
 * StringToVB. Blank input is settled before conversion, and numbers mostly meet in NumberToVB,
 * where one that does not fit becomes Null. SameStoredValue compares a cell with a parameter by
 * value when their spellings differ. The functions keep no state between calls.
 */
#include "database/db_convert.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "database/query_template.h"
#include "interface/records.h"

namespace lyx::db {
namespace {

bool IsTextType(int16_t t) {
  return t == lyxdtString || t == lyxdtMemo || t == lyxdtStringLcase || t == lyxdtStringUcase ||
         t == lyxdtStringCap;
}

// Codes outside these two ranges, such as 15, are unknown: VBToString answers them with an empty
// text, and StringToVB leaves its output alone.
bool IsMember(int16_t t) { return (t >= 0 && t <= 12) || (t >= 20 && t <= 22); }

std::string Lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values. Conversion goes byte
  // by byte.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Capitalize(std::string s) {
  // The rest of the text keeps its case: "new YORK" becomes "New YORK".
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::string Strip(std::string_view text) {
  std::string out;
  // Apostrophes are dropped, not doubled, because one inside the text would end the quoted literal
  // in VBToQuery: "O'Brien" becomes "OBrien". Bound values do not pass through here and keep
  // theirs.
  for (char c : TrimSpaces(text))
    if (c != '\'') out += c;
  return out;
}

// The text case of a text type applied.
std::string CaseOf(std::string s, int16_t t) {
  if (t == lyxdtStringLcase) return Lower(std::move(s));
  if (t == lyxdtStringUcase) return Upper(std::move(s));
  if (t == lyxdtStringCap) return Capitalize(std::move(s));
  return s;
}

std::string Two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string TimeText(const Date& d) {
  return Two(d.hour()) + ":" + Two(d.minute()) + ":" + Two(d.second());
}

std::string CompactDate(const Date& d) {
  char buf[16];
  // Year, month and day without separators: 5 March 2024 gives 20240305.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year(), d.month(), d.day());
  return buf;
}

// The leading number of a text (blanks, sign, digits, "." digits) as text.
std::string LeadingNumberText(std::string_view text) {
  // Reading stops at the first character that does not fit: " -12.5kg" gives "-12.5", "1,234"
  // gives "1", "1e5" gives "1", and "abc" gives an empty text.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) num += text[i++];
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) num += text[i++];
  if (i < text.size() && text[i] == '.') {
    num += text[i++];
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) num += text[i++];
  }
  return num;
}

// DBToVB of a number (the column value read as a number).
Variant NumberToVB(double n, int16_t t) {
  // Whole-number types round first and give Null when the result does not fit; 40000 is too large
  // for the 16 bits of lyxdtInteger. A type that is not a number gives Empty, not Null.
  switch (t) {
    case lyxdtInteger: {
      auto v = RoundToInt16(n);
      return v ? Variant(*v) : Variant(Null);
    }
    case lyxdtLong: case lyxdtKey: case lyxdtKeyRef: {
      auto v = RoundToInt32(n);
      return v ? Variant(*v) : Variant(Null);
    }
    case lyxdtDouble: return Variant(n);
    case lyxdtCurrency: {
      auto c = Currency::FromDouble(n);
      return c ? Variant(*c) : Variant(Null);
    }
    default: return Variant();
  }
}

// DBToVB of a number type from a column's text (the leading-number rule).
Variant TextNumberToVB(std::string_view text, int16_t t) {
  const std::string num = LeadingNumberText(text);
  if (t == lyxdtCurrency) {
    // Currency is parsed straight from the digits, avoiding the rounding of a double. When parsing
    // fails, text without a digit, such as "abc", counts as zero, while digits that could not be
    // taken give Null.
    auto c = Currency::Parse(num);
    if (c) return Variant(*c);
    return num.find_first_of("0123456789") == std::string::npos ? Variant(Currency())
                                                                : Variant(Null);
  }
  return NumberToVB(LeadingNumber(num), t);
}

// Text types turn blank into an empty string and booleans into false. Any other type, known or
// not, gives Null.
Variant BlankToVB(int16_t t) {
  if (IsTextType(t)) return Variant(std::string());
  if (t == lyxdtBoolean) return Variant(false);
  return Variant(Null);
}

std::string DateParamText(const Date& d, int16_t t, ParamKind& kind) {
  // kind is set on both paths, so the caller may pass it uninitialized.
  if (t == lyxdtTime) {
    kind = ParamKind::kTime;
    return TimeText(d);
  }
  // A date-time column always takes the full form (also at midnight);
  // otherwise the value decides.
  const bool with_time = t == lyxdtDateTime || d.has_time();
  // A lyxdtDate value carrying 14:30 is therefore sent as a date-time, and one without a time as a
  // plain date.
  kind = with_time ? ParamKind::kDateTime : ParamKind::kDate;
  return with_time ? d.ToIsoDateTime() : d.ToIsoDate();
}

client::Param TextParam(std::string text, ParamKind kind, const Dialect& dialect) {
  // The value travels as text, and the dialect's type code tells the database what the text stands
  // for.
  return {client::Value::Text(std::move(text)), dialect.ParamType(kind)};
}

}  // namespace

bool IsBlank(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return true;
  // A string of blanks counts as blank, but the number 0 and the value false do not.
  return v.IsString() && TrimSpaces(v.AsString()).empty();
}

std::string VBToQuery(const Variant& v, int16_t t) {
  // A missing boolean is written as 0; other types write the word NULL. An empty result further
  // down means something different: the value could not be converted.
  if (IsBlank(v)) return t == lyxdtBoolean ? "0" : "NULL";
  switch (t) {
    case lyxdtString: case lyxdtMemo: case lyxdtStringLcase: case lyxdtStringUcase:
    case lyxdtStringCap:
      return "'" + CaseOf(Strip(v.ToText().value_or("")), t) + "'";
    case lyxdtDouble: {
      auto d = v.ToDouble();
      return d ? FormatDouble(*d) : "";
    }
    case lyxdtCurrency: {
      auto c = v.ToCurrency();
      return c ? c->ToText() : "";
    }
    case lyxdtDate: case lyxdtTime: case lyxdtDateTime: {
      auto d = v.ToDate();
      if (!d) return "";
      // The type decides which part of the date is written. For 5 March 2024, 14:30, lyxdtDate
      // gives '20240305', lyxdtTime '14:30:00' and lyxdtDateTime '20240305 14:30:00'.
      if (t == lyxdtDate) return "'" + CompactDate(*d) + "'";
      if (t == lyxdtTime) return "'" + TimeText(*d) + "'";
      return "'" + CompactDate(*d) + " " + TimeText(*d) + "'";
    }
    case lyxdtBoolean: {
      auto b = v.ToBool();
      return b ? (*b ? "1" : "0") : "";
    }
    case lyxdtInteger: case lyxdtLong: case lyxdtKey: case lyxdtKeyRef: {
      if (!v.IsNumeric()) return "";
      if (t == lyxdtInteger) {
        auto i = v.ToInteger();
        return i ? std::to_string(*i) : "";
      }
      auto l = v.ToLong();
      return l ? std::to_string(*l) : "";
    }
    default:
      return v.ToText().value_or("");
  }
}

Variant VBToDB(const Variant& v, int16_t t) {
  // This is the bound-value counterpart of VBToQuery: blanks follow the same rule, but a failed
  // conversion gives Null, not an empty text.
  if (IsBlank(v)) return t == lyxdtBoolean ? Variant(int16_t{0}) : Variant(Null);
  switch (t) {
    case lyxdtString: case lyxdtMemo: case lyxdtStringLcase: case lyxdtStringUcase:
    case lyxdtStringCap: {
      auto s = v.ToText();
      // Text is trimmed and put in the case of its type. Apostrophes stay, since a bound value
      // needs no quoting.
      return s ? Variant(CaseOf(std::string(TrimSpaces(*s)), t)) : Variant(Null);
    }
    case lyxdtInteger: {
      auto i = v.ToInteger();
      return i ? Variant(*i) : Variant(Null);
    }
    case lyxdtLong: case lyxdtKey: case lyxdtKeyRef: {
      auto l = v.ToLong();
      return l ? Variant(*l) : Variant(Null);
    }
    case lyxdtDouble: {
      auto d = v.ToDouble();
      // A double leaves here as text; ColumnParam reads it back into a number for lyxdtDouble.
      return d ? Variant(FormatDouble(*d)) : Variant(Null);
    }
    case lyxdtCurrency: {
      auto c = v.ToCurrency();
      // Currency stays decimal text up to the database, so it does not pick up binary rounding on
      // the way.
      return c ? Variant(c->ToText()) : Variant(Null);
    }
    case lyxdtDate: case lyxdtTime: case lyxdtDateTime: {
      auto d = v.ToDate();
      return d ? Variant(*d) : Variant(Null);
    }
    case lyxdtBoolean: {
      auto b = v.ToBool();
      // Booleans are stored as the integers 0 and 1.
      return b ? Variant(int16_t(*b ? 1 : 0)) : Variant(Null);
    }
    default:
      return Variant();
  }
}

Variant DBToVB(const Variant& v, int16_t t) {
  if (IsBlank(v)) return BlankToVB(t);
  // Stored text comes back as it is, without trimming or a change of case; the case rules apply on
  // the way out to the database.
  if (IsTextType(t)) return Variant(v.ToText().value_or(""));
  switch (t) {
    case lyxdtInteger: case lyxdtLong: case lyxdtDouble: case lyxdtCurrency: {
      // Numeric kinds convert by value. Other kinds fall out of this switch to the leading-number
      // rule, so the text "12abc" reads as 12.
      switch (v.kind()) {
        case VarKind::Integer: case VarKind::Long: case VarKind::Double:
          return NumberToVB(*v.ToDouble(), t);
        case VarKind::Currency:
          // Returned untouched, because a detour through double could change its last digits.
          if (t == lyxdtCurrency) return v;
          return NumberToVB(v.AsCurrency().ToDouble(), t);
        default: break;
      }
      return TextNumberToVB(v.ToText().value_or(""), t);
    }
    case lyxdtDate: case lyxdtTime: case lyxdtDateTime: {
      auto d = v.ToDate();
      return d ? Variant(*d) : Variant(Null);
    }
    case lyxdtBoolean: {
      auto l = v.ToLong();
      // Any nonzero number is true, so both 1 and -1 read as true.
      return l ? Variant(*l != 0) : Variant(Null);
    }
    case lyxdtKey: case lyxdtKeyRef: {
      // Keys use ToLong and not the leading-number rule applied to the number types above.
      auto l = v.ToLong();
      return l ? Variant(*l) : Variant(Null);
    }
    default:
      return Variant();
  }
}

std::string VBToString(const Variant& v, int16_t t) {
  if (IsBlank(v)) return t == lyxdtBoolean ? "0" : "";
  // Unknown type codes and lyxdtNonField give an empty text even when the value is not blank.
  if (!IsMember(t) || t == lyxdtNonField) return "";
  return v.ToText().value_or("");
}

int16_t StringToVB(std::string_view text, int16_t t, Variant& out) {
  const std::string s(TrimSpaces(text));
  if (s.empty()) {
    // Blank text is a success that gives the type's blank value. For an unknown type or
    // lyxdtNonField, out keeps what it held.
    if (IsMember(t) && t != lyxdtNonField) out = BlankToVB(t);
    return 0;
  }
  if (IsTextType(t)) {
    out = Variant(s);
    return 0;
  }
  // Parsing goes into a local variable, so out keeps its old value whenever -203 is returned.
  Variant parsed;
  switch (t) {
    case lyxdtInteger: case lyxdtLong: case lyxdtDouble: {
      auto n = ParseNumber(s);
      if (!n) return -203;
      parsed = NumberToVB(*n, t);
      break;
    }
    case lyxdtCurrency: {
      auto c = Currency::Parse(s);
      if (!c) return -203;
      parsed = Variant(*c);
      break;
    }
    case lyxdtDate: case lyxdtTime: case lyxdtDateTime: {
      auto d = Date::Parse(s);
      if (!d) return -203;
      parsed = Variant(*d);
      break;
    }
    case lyxdtBoolean: {
      auto b = Variant(s).ToBool();
      if (!b) return -203;
      parsed = Variant(*b);
      break;
    }
    case lyxdtKey: case lyxdtKeyRef: {
      auto l = Variant(s).ToLong();
      if (!l) return -203;
      parsed = Variant(*l);
      break;
    }
    default:
      return 0;
  }
  // NumberToVB signals a number that does not fit by Null: "40000" for lyxdtInteger parses as a
  // number and is still refused here.
  if (parsed.IsNull()) return -203;  // out of range
  out = std::move(parsed);
  return 0;
}

Variant CellToVariant(const client::Value& c) {
  switch (c.kind) {
    case client::Value::kNull: return Variant(Null);
    case client::Value::kInt:
      // Integers beyond 32 bits become doubles, so 3000000000 arrives as a double. A double holds
      // whole numbers exactly up to 2 to the 53rd power.
      if (c.i >= INT32_MIN && c.i <= INT32_MAX) return Variant(static_cast<int32_t>(c.i));
      return Variant(static_cast<double>(c.i));
    case client::Value::kReal: return Variant(c.d);
    case client::Value::kText: return Variant(c.s);
  }
  return Variant(Null);
}

Variant CellToVB(const client::Value& c, int16_t t) {
  switch (c.kind) {
    case client::Value::kNull:
      return BlankToVB(t);
    case client::Value::kText:
      // Text of blanks alone is treated like a null cell, so fixed-width padding does not surface
      // as a value.
      if (TrimSpaces(c.s).empty()) return BlankToVB(t);
      switch (t) {
        case lyxdtString: case lyxdtMemo: case lyxdtStringLcase: case lyxdtStringUcase:
        case lyxdtStringCap:
          return Variant(c.s);
        case lyxdtInteger: case lyxdtLong: case lyxdtDouble: case lyxdtCurrency:
          return TextNumberToVB(c.s, t);
        case lyxdtDate: case lyxdtTime: case lyxdtDateTime: {
          auto d = Date::Parse(c.s);
          return d ? Variant(*d) : Variant(Null);
        }
        default:
          // Booleans and keys arrive here and follow the rules of DBToVB.
          return DBToVB(Variant(c.s), t);
      }
    case client::Value::kInt:
      // Below this size an integer becomes Currency directly. A larger one goes on to DBToVB,
      // where it passes through a double and gives Null if Currency cannot take it.
      if (t == lyxdtCurrency && std::llabs(c.i) < 900000000000000LL)
        return Variant(Currency::FromUnits(c.i));
      if (t == lyxdtInteger || t == lyxdtLong || t == lyxdtDouble || t == lyxdtKey ||
          t == lyxdtKeyRef)
        return NumberToVB(static_cast<double>(c.i), t);
      return DBToVB(CellToVariant(c), t);
    case client::Value::kReal:
      // Keys are included here, so a key delivered as a real number is rounded to a whole one.
      if (t == lyxdtInteger || t == lyxdtLong || t == lyxdtDouble || t == lyxdtCurrency ||
          t == lyxdtKey || t == lyxdtKeyRef)
        return NumberToVB(c.d, t);
      return DBToVB(Variant(c.d), t);
  }
  return Variant(Null);
}

client::Param ColumnParam(const Variant& v, int16_t t, const Dialect& dialect) {
  // The kind of the value picks the form of the parameter; t matters for dates and strings alone.
  // Empty and Null both give a default parameter, and whole numbers and doubles carry type code 0.
  switch (v.kind()) {
    case VarKind::Empty: case VarKind::Null: return {};
    case VarKind::Boolean: return {client::Value::Int(v.AsBool() ? 1 : 0), 0};
    case VarKind::Integer: return {client::Value::Int(v.AsInteger()), 0};
    case VarKind::Long: return {client::Value::Int(v.AsLong()), 0};
    case VarKind::Double: return {client::Value::Real(v.AsDouble()), 0};
    case VarKind::Currency: return TextParam(v.AsCurrency().ToText(), ParamKind::kDecimal, dialect);
    case VarKind::Date: {
      ParamKind kind;
      std::string text = DateParamText(v.AsDate(), t, kind);
      return TextParam(std::move(text), kind, dialect);
    }
    case VarKind::String:
      // Doubles prepared by VBToDB arrive as text and are bound as real numbers. Text that does
      // not parse is sent as plain text further down.
      if (t == lyxdtDouble) {
        auto d = ParseNumber(v.AsString());
        if (d) return {client::Value::Real(*d), 0};
      }
      if (t == lyxdtCurrency) return TextParam(v.AsString(), ParamKind::kDecimal, dialect);
      return TextParam(v.AsString(), ParamKind::kText, dialect);
  }
  return {};
}

namespace {

bool IsNumericSqlType(int16_t t) {
  switch (t) {
    case 2: case 3: case 6: case 7: case 8:          // NUMERIC DECIMAL FLOAT REAL DOUBLE
    case 4: case 5: case -5: case -6:                // INTEGER SMALLINT BIGINT TINYINT
      return true;
    default:
      return false;
  }
}

// A plain decimal ("-012.3400") in its one canonical form ("-12.34"); ""
// for anything else (exponents, blanks, several points).
std::string CanonicalDecimal(std::string_view text) {
  // "-012.3400" loses its sign, splits into "012" and "3400", is trimmed to "12" and "34", and is
  // joined again as "-12.34".
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // One side of the point may be missing: ".5" gives "0.5" and "5." gives "5". A lone point or
  // sign is no number. A second point ends up in the fraction and fails the digit test.
  if (whole.empty() && fraction.empty()) return "";
  for (std::string_view part : {whole, fraction})
    for (char c : part)
      if (c < '0' || c > '9') return "";
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out(whole.empty() ? "0" : whole);
  if (!fraction.empty()) out += "." + std::string(fraction);
  // Zero takes no sign, so "-0.00" and "0" compare as equal.
  if (negative && out != "0") out.insert(0, "-");
  return out;
}

// A number value as a canonical decimal; a double in the shortest form that
// reads back as the same double.
std::string DecimalOf(const client::Value& v) {
  switch (v.kind) {
    case client::Value::kInt: return std::to_string(v.i);
    case client::Value::kText: return CanonicalDecimal(v.s);
    case client::Value::kReal: {
      char buffer[400];
      // Fixed notation avoids exponents, which CanonicalDecimal refuses; the buffer is large
      // because the widest doubles need over 300 characters. Infinity and NaN come out as letters
      // and so end as an empty text.
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.d, std::chars_format::fixed);
      return r.ec == std::errc() ? CanonicalDecimal(std::string_view(buffer, r.ptr - buffer)) : "";
    }
    default: return "";
  }
}

}  // namespace

bool SameStoredValue(const client::Value& cell, const client::Value& param, int16_t sql_type) {
  if (cell == param) return true;
  // Past exact equality, a null matches nothing, and columns of other types get no second chance.
  if (cell.IsNull() || param.IsNull() || !IsNumericSqlType(sql_type)) return false;
  const std::string a = DecimalOf(cell);
  // The text "12.50" and the real 12.5 both become "12.5" and match. An empty form means the cell
  // is not a plain decimal, so two unreadable values are not taken as equal.
  return !a.empty() && a == DecimalOf(param);
}

client::Param QueryParam(const Variant& v, int16_t t, const Dialect& dialect) {
  const Variant value = VBToDB(v, t);
  // The time is cut off for lyxdtDate; otherwise a value with 14:30 in it would be sent as a
  // date-time and compared as one.
  if (t == lyxdtDate && value.IsDate())
    return ColumnParam(Variant(value.AsDate().DateOnly()), t, dialect);
  return ColumnParam(value, t, dialect);
}

client::Param ValueParam(const Variant& v, const Dialect& dialect) {
  if (v.IsDate()) {
    const Date d = v.AsDate();
    // There is no field type here, so the value itself decides: day 0 with a time, such as 14:30
    // alone, is sent as a time, and any other date as a full date-time.
    return ColumnParam(v, d.serial_day() == 0 && d.has_time() ? lyxdtTime : lyxdtDateTime,
                       dialect);
  }
  // With lyxdtNonField, strings skip the double and currency handling and are bound as plain text.
  return ColumnParam(v, lyxdtNonField, dialect);
}

}  // namespace lyx::db
