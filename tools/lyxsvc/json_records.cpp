/*
 * Turns the component's records and values into JSON and back, refusing input that does not fit
 * exactly. Each record type has one table of fields, which WriteRecord and ReadRecord both walk;
 * the ToJson and FromJson overloads convert a member by its C++ type. A path such as
 * "udtServices(2).strName" travels down with every read, so that the JsonError thrown by Fail
 * names the place. Passwords leave the common way: they are written as a marker, and markers read
 * back are reported through thread-local state set by ReadService. ParseJson and DumpJson handle
 * the text on either side.
 */
#include "tools/lyxsvc/json_records.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace lyx::cli {
namespace {

[[noreturn]] void Fail(const std::string& field, const std::string& what) {
  throw JsonError(field + ": " + what);
}

// Adds a member whose name the object cannot have yet (a record's fields,
// a value's kind): an ordered object's own insert looks for the name first,
// which made writing a record quadratic in its fields.
void Append(Json& object, const std::string& name, Json value) {
  // The cast reaches the vector beneath the ordered object, whose emplace_back does no lookup. A
  // name appended twice would therefore stand twice in the output.
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  members.emplace_back(name, std::move(value));
}

Json Kind(const std::string& kind, Json value) {
  Json j = Json::object();
  Append(j, kind, std::move(value));
  return j;
}

// A range past the end of the text answers false, so callers need not check the length first.
bool Digits(std::string_view text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// -?[0-9]+(\.[0-9]{1,4})?
bool AmountText(std::string_view text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t whole = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // At least one whole digit is required: "", "-" and ".5" all stop here, while "12." passes and
  // fails below for having no decimals.
  if (i == whole) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  const size_t decimals = text.size() - i - 1;
  return decimals >= 1 && decimals <= 4 && Digits(text, i + 1, decimals);
}

// yyyy-mm-dd or yyyy-mm-dd hh:mm:ss, digits only in their places.
bool DateText(std::string_view text) {
  const auto at = [&](size_t i, char c) { return text[i] == c; };
  // The length is tested first because at() indexes without a bounds check; positions 10 to 16 are
  // read only when the text has 19 characters.
  if (text.size() != 10 && text.size() != 19) return false;
  if (!Digits(text, 0, 4) || !at(4, '-') || !Digits(text, 5, 2) || !at(7, '-') ||
      !Digits(text, 8, 2))
    return false;
  return text.size() == 10 || (at(10, ' ') && Digits(text, 11, 2) && at(13, ':') &&
                               Digits(text, 14, 2) && at(16, ':') && Digits(text, 17, 2));
}

// The JSON type of a value, for error texts.
std::string TypeName(const Json& j) {
  if (j.is_number_integer()) return "a whole number";
  if (j.is_number()) return "a number";
  return j.type_name() == std::string("array") ? "an array" : std::string("a ") + j.type_name();
}

// Takes JSON integers only, so 5.0 is refused although its value is whole. The callers pass the
// limits of the narrower type and can then cast the result without loss.
int64_t WholeNumber(const Json& j, const std::string& field, int64_t low, int64_t high,
                    const char* kind) {
  if (!j.is_number_integer()) Fail(field, std::string("expected ") + kind + ", not " + TypeName(j));
  // The parser keeps non-negative integers as unsigned. Without this test 18446744073709551615
  // would turn into -1 in the signed read below and pass as in range.
  if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(high))
    Fail(field, std::string(kind) + " out of range");
  const int64_t v = j.get<int64_t>();
  if (v < low || v > high) Fail(field, std::string(kind) + " out of range");
  return v;
}

Json DoubleToJson(double d) {
  // JSON has no literal for these values, and the library would write them as null; the three
  // texts are read back by DoubleFromJson.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return d;
}

double DoubleFromJson(const Json& j, const std::string& field) {
  // Whole numbers count as numbers too, so {"Double":5} reads as 5.0.
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  Fail(field, "expected a number (or \"NaN\", \"Infinity\", \"-Infinity\"), not " + TypeName(j));
}

// --- plain members: one overload pair per member type -------------------

Json ToJson(const Variant& v) { return VariantToJson(v); }
Json ToJson(const std::string& s) { return s; }
Json ToJson(bool b) { return b; }
Json ToJson(int16_t i) { return i; }
Json ToJson(Currency c) { return CurrencyToJson(c); }
Json ToJson(const Array<Z1_SERVICE_INFO_RESPONSE_TYPE>& a);

// The readers take the member by non-const reference, so no implicit conversion can pick a wrong
// overload: a member of a new type does not compile until it has a FromJson of its own.
void FromJson(const Json& j, const std::string& f, Variant& v) { v = VariantFromJson(j, f); }
void FromJson(const Json& j, const std::string& f, std::string& s) { s = StringFromJson(j, f); }
void FromJson(const Json& j, const std::string& f, bool& b) { b = BoolFromJson(j, f); }
void FromJson(const Json& j, const std::string& f, int16_t& i) { i = IntegerFromJson(j, f); }
void FromJson(const Json& j, const std::string& f, Currency& c) { c = CurrencyFromJson(j, f); }
// Declared ahead of F so that the template finds it for the info member; the body needs
// InfoFields, which is itself built with F.
void FromJson(const Json& j, const std::string& f, Array<Z1_SERVICE_INFO_RESPONSE_TYPE>& a);

// A record field: its name and how it is written and read.
template <class R>
struct Field {
  std::string name;
  std::function<Json(const R&)> write;
  std::function<void(R&, const Json&, const std::string&)> read;
};

// Builds a table entry from a pointer to member. The member's type M selects the overloads at
// compile time, so the name and the pointer are all that a table line has to state.
template <class R, class M>
Field<R> F(const char* name, M R::*member) {
  return {name, [member](const R& r) { return ToJson(r.*member); },
          [member](R& r, const Json& j, const std::string& f) { FromJson(j, f, r.*member); }};
}

// Writes every field of the table in table order, unset ones included, so the output has the same
// members for each record of a type. Append is enough here as long as the names in a table are
// distinct.
template <class R>
Json WriteRecord(const std::vector<Field<R>>& fields, const R& r) {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(fields.size());
  for (const auto& field : fields) Append(j, field.name, field.write(r));
  return j;
}

// The field named name; fields mostly come in their own order, so the one
// after the last found is tried first.
template <class R>
const Field<R>* FindField(const std::vector<Field<R>>& fields, const std::string& name,
                          size_t& next) {
  // With fields a, b, c, d and input a, c, d: a hits at 0, c misses at 1 and is found by the scan
  // at 2, then d hits at 3 at once. A left-out field thus costs one scan, not one for each field
  // after it.
  if (next < fields.size() && fields[next].name == name) return &fields[next++];
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) {
      next = i + 1;
      return &fields[i];
    }
  return nullptr;
}

// Fields missing from the object keep the value that R{} gives them; whether a field is required
// is not decided here. An empty path stands for a record at the top, whose fields are then named
// without a leading dot.
template <class R>
R ReadRecord(const std::vector<Field<R>>& fields, const Json& j, const std::string& path) {
  if (!j.is_object()) Fail(path, "expected an object of fields, not " + TypeName(j));
  R r{};
  // Each field's path ("udtServices(2).strName") in one buffer, not a new
  // string per field.
  std::string at = path.empty() ? path : path + ".";
  const size_t base = at.size();
  size_t next = 0;
  for (const auto& [name, value] : j.get_ref<const Json::object_t&>()) {
    // Cuts the previous field's name off again, leaving the prefix. The buffer is reused, so a
    // reader that keeps the path must copy it.
    at.resize(base);
    at += name;
    const Field<R>* found = FindField(fields, name, next);
    // An unknown name is an error, so that a misspelled field is reported and does not silently
    // leave its default in the record.
    if (!found) Fail(at, "unknown field");
    found->read(r, value, at);
  }
  return r;
}

template <class T, class Write>
Json WriteArray(const Array<T>& a, Write write) {
  Json j = Json::array();
  // Element 0 is not part of the JSON: an array with bounds 0 to 2 writes elements 1 and 2, and
  // one with bounds 0 to 0 writes [].
  for (long i = std::max(a.LBound(), 1L); i <= a.UBound(); ++i) j.push_back(write(a(i)));
  return j;
}

template <class T, class Read>
Array<T> ReadArray(const Json& j, const std::string& field, Read read) {
  if (!j.is_array()) Fail(field, "expected an array, not " + TypeName(j));
  Array<T> a;
  if (j.empty()) {
    // Bounds 0 to 0 are the form of an empty array here; WriteArray turns it back into [].
    a.ReDim(0, 0);
    return a;
  }
  // The component's arrays count from 1 and JSON's from 0, so j[0] lands in a(1). The error path
  // uses the component's count: the second element of udtServices is "udtServices(2)".
  a.ReDim(1, static_cast<long>(j.size()));
  for (long i = 1; i <= a.UBound(); ++i)
    a(i) = read(j[static_cast<size_t>(i - 1)], field + "(" + std::to_string(i) + ")", i);
  return a;
}

// The table is built on the first call and shared afterwards by all threads; initialization of a
// static local is thread-safe. It serves both directions, so a member left out of it is neither
// written nor accepted.
const std::vector<Field<Z1_SERVICE_INFO_RESPONSE_TYPE>>& InfoFields() {
  using R = Z1_SERVICE_INFO_RESPONSE_TYPE;
  static const std::vector<Field<R>> fields = {
      F("vntServiceInfoResponseKey", &R::vntServiceInfoResponseKey),
      F("vntServiceKey", &R::vntServiceKey),
      F("strServiceInfoCode", &R::strServiceInfoCode),
      F("vntResponseDate", &R::vntResponseDate),
      F("strResponse", &R::strResponse),
  };
  return fields;
}

Json ToJson(const Array<Z1_SERVICE_INFO_RESPONSE_TYPE>& a) {
  return WriteArray(a, InfoResponseToJson);
}
void FromJson(const Json& j, const std::string& f, Array<Z1_SERVICE_INFO_RESPONSE_TYPE>& a) {
  a = ReadArray<Z1_SERVICE_INFO_RESPONSE_TYPE>(
      j, f, [](const Json& e, const std::string& path, long) { return InfoResponseFromJson(e, path); });
}

// The service's fields in their order. strPassword is written hidden and
// read with the marker reported to the thread's current collector.
thread_local std::vector<HiddenPassword>* t_hidden = nullptr;
// The position of the service being read in its array, counted from 1, or 0 for a single service.
// Both variables are per thread because the field table is shared and its read functions have no
// parameter for the collector.
thread_local long t_index = 0;

// The order of the lines is the order of the members in the output. The password has its own pair
// of functions in place of F, because what is written for it differs from what the record holds.
const std::vector<Field<Z1_SERVICE_TYPE>>& ServiceFields() {
  using R = Z1_SERVICE_TYPE;
  static const std::vector<Field<R>> fields = {
      F("vntServiceKey", &R::vntServiceKey),
      F("strServiceID", &R::strServiceID),
      F("vntCustomerKey", &R::vntCustomerKey),
      F("vntParentServiceKey", &R::vntParentServiceKey),
      F("strServiceType", &R::strServiceType),
      F("strServicePeriod", &R::strServicePeriod),
      F("strOfferCode", &R::strOfferCode),
      F("strPromotionID", &R::strPromotionID),
      F("vntPurchaseOrderKey", &R::vntPurchaseOrderKey),
      F("blnAccountFlag", &R::blnAccountFlag),
      F("strStatus", &R::strStatus),
      F("strCancelReasonCode", &R::strCancelReasonCode),
      F("vntResellerKey", &R::vntResellerKey),
      F("vntStartDate", &R::vntStartDate),
      F("vntEndDate", &R::vntEndDate),
      F("vntCancelDate", &R::vntCancelDate),
      F("vntPrepaidChargedThroughDate", &R::vntPrepaidChargedThroughDate),
      F("vntPostpaidChargedThroughDate", &R::vntPostpaidChargedThroughDate),
      F("vntUsageChargedThroughDate", &R::vntUsageChargedThroughDate),
      F("vntLastChargeDate", &R::vntLastChargeDate),
      F("vntLastChargeDay", &R::vntLastChargeDay),
      F("vntNextChargeDate", &R::vntNextChargeDate),
      F("vntNextChargeDay", &R::vntNextChargeDay),
      F("vntNextChargeRunDate", &R::vntNextChargeRunDate),
      F("vntLastChargeRunDate", &R::vntLastChargeRunDate),
      F("blnFreeOpenFlag", &R::blnFreeOpenFlag),
      F("blnFreeCloseFlag", &R::blnFreeCloseFlag),
      F("strSwitchOperation", &R::strSwitchOperation),
      F("strSwitchServiceType", &R::strSwitchServiceType),
      F("strSwitchServicePeriod", &R::strSwitchServicePeriod),
      F("strSwitchPromotionID", &R::strSwitchPromotionID),
      F("blnSwitchChargeFlag", &R::blnSwitchChargeFlag),
      F("vntOriginalServiceKey", &R::vntOriginalServiceKey),
      F("vntDiscountRate", &R::vntDiscountRate),
      F("strDiscountAccountCode", &R::strDiscountAccountCode),
      F("strLogin", &R::strLogin),
      {"strPassword",
       [](const R& r) -> Json {
         // An empty password is written as "", so that a reader can tell a service without a
         // password from one whose password is hidden.
         if (r.strPassword.empty()) return "";
         return Kind("Hidden", true);
       },
       [](R& r, const Json& j, const std::string& f) {
         // Only the exact marker counts. {"Hidden":false} or an object with a second member falls
         // through to the string check and is refused.
         if (j.is_object() && j.size() == 1 && j.contains("Hidden") && j["Hidden"] == true) {
           r.strPassword.clear();
           // The record cannot tell a hidden password from an empty one once it is cleared; the
           // entry in the collector keeps that difference. Without a collector the marker reads as
           // an empty password.
           if (t_hidden) t_hidden->push_back({f, t_index});
           return;
         }
         if (!j.is_string()) Fail(f, "expected a string or {\"Hidden\":true}, not " + TypeName(j));
         r.strPassword = j.get<std::string>();
       }},
      F("strName", &R::strName),
      F("strNotes", &R::strNotes),
      F("strCreateUserID", &R::strCreateUserID),
      F("vntCreateDateTime", &R::vntCreateDateTime),
      F("vntModifyCount", &R::vntModifyCount),
      F("intNumInfo", &R::intNumInfo),
      F("info", &R::info),
      F("strPackageLevel", &R::strPackageLevel),
      F("curTotalCharges", &R::curTotalCharges),
      F("blnIsClosable", &R::blnIsClosable),
      F("blnIsOKForProcessing", &R::blnIsOKForProcessing),
      F("blnLoaded", &R::blnLoaded),
  };
  return fields;
}

const std::vector<Field<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>>& ComboFields() {
  using R = Z1_SERVICE_TYPE_COMBO_BOX_TYPE;
  static const std::vector<Field<R>> fields = {
      F("strServiceTypeGroupDescription", &R::strServiceTypeGroupDescription),
      F("strServiceType", &R::strServiceType),
      F("strServiceTypeDescription", &R::strServiceTypeDescription),
  };
  return fields;
}

const std::vector<Field<Z1_CUSTOMER_TYPE>>& CustomerFields() {
  using R = Z1_CUSTOMER_TYPE;
  static const std::vector<Field<R>> fields = {
      F("CustomerKey", &R::CustomerKey),
      F("CustomerID", &R::CustomerID),
      F("CustomerType", &R::CustomerType),
      F("CompanyKey", &R::CompanyKey),
      F("ResellerKey", &R::ResellerKey),
      F("LanguageCode", &R::LanguageCode),
      F("CurrencyCode", &R::CurrencyCode),
      F("Status", &R::Status),
      F("ParentCustomerKey", &R::ParentCustomerKey),
      F("TotalServiceCount", &R::TotalServiceCount),
      F("ActiveServiceCount", &R::ActiveServiceCount),
      F("ProcessingScheduleID", &R::ProcessingScheduleID),
      F("StartDate", &R::StartDate),
      F("LastChargeDate", &R::LastChargeDate),
      F("NextChargeDate", &R::NextChargeDate),
      F("NextChargeRunDate", &R::NextChargeRunDate),
      F("NextCollectionRunDate", &R::NextCollectionRunDate),
      F("LastCollectionRunDate", &R::LastCollectionRunDate),
      F("NextBillRunDate", &R::NextBillRunDate),
      F("LastBillRunDate", &R::LastBillRunDate),
      F("PeriodEndDay", &R::PeriodEndDay),
      F("DiscountRate", &R::DiscountRate),
      F("DiscountAccountCode", &R::DiscountAccountCode),
      F("TaxCode", &R::TaxCode),
      F("LockUserID", &R::LockUserID),
      F("LockDateTime", &R::LockDateTime),
      F("LockCount", &R::LockCount),
      F("ModifyCount", &R::ModifyCount),
  };
  return fields;
}

}  // namespace

// --- values --------------------------------------------------------------

Json VariantToJson(const Variant& v) {
  // The kind goes with the value because a bare 5 could be an Integer, a Long or a Double, and
  // Empty and Null would both be null. A Long 5 becomes {"Long":5}.
  switch (v.kind()) {
    case VarKind::Empty: return Kind("Empty", nullptr);
    case VarKind::Null: return Kind("Null", nullptr);
    case VarKind::Boolean: return Kind("Boolean", v.AsBool());
    case VarKind::Integer: return Kind("Integer", v.AsInteger());
    case VarKind::Long: return Kind("Long", v.AsLong());
    case VarKind::Double: return Kind("Double", DoubleToJson(v.AsDouble()));
    case VarKind::Currency: return Kind("Currency", CurrencyToJson(v.AsCurrency()));
    case VarKind::Date: return Kind("Date", DateToJson(v.AsDate()));
    case VarKind::String: return Kind("String", v.AsString());
  }
  // Reached only by a kind that the switch does not list.
  return Kind("Empty", nullptr);
}

Variant VariantFromJson(const Json& j, const std::string& field) {
  // The size is checked before begin() is read below, which needs a member to be there. It also
  // refuses two kinds at once, such as {"Long":5,"Null":null}.
  if (!j.is_object() || j.size() != 1)
    Fail(field, "expected a value with its kind, such as {\"Long\":5} or {\"Null\":null}");
  const std::string& kind = j.begin().key();
  const Json& value = j.begin().value();
  // Errors in the value name the kind as well, for example "vntServiceKey.Long: a Long out of
  // range".
  const std::string inner = field + "." + kind;
  if (kind == "Empty" || kind == "Null") {
    // The value must still be null, so that {"Null":5} is an error and the 5 is not lost
    // unnoticed.
    if (!value.is_null()) Fail(inner, "expected null");
    return kind == "Empty" ? Variant() : Variant(Null);
  }
  if (kind == "Boolean") return Variant(BoolFromJson(value, inner));
  if (kind == "Integer") return Variant(IntegerFromJson(value, inner));
  if (kind == "Long") return Variant(LongFromJson(value, inner));
  if (kind == "Double") return Variant(DoubleFromJson(value, inner));
  if (kind == "Currency") return Variant(CurrencyFromJson(value, inner));
  if (kind == "Date") return Variant(DateFromJson(value, inner));
  if (kind == "String") return Variant(StringFromJson(value, inner));
  Fail(field, "unknown kind \"" + kind +
                  "\" (Empty, Null, Boolean, Integer, Long, Double, Currency, Date, String)");
}

// Counts in ten-thousandths: 123400 ticks give "12.3400". The sign comes from the ticks and not
// from the whole part, since -5 ticks have the whole part 0 and must give "-0.0005".
std::string CurrencyText(Currency value) {
  const int64_t ticks = value.ticks();
  // Negating the lowest 64-bit value would overflow. Adding 1 first, negating, and adding the 1
  // back as unsigned gives 9223372036854775808 for it.
  const uint64_t magnitude =
      ticks < 0 ? static_cast<uint64_t>(-(ticks + 1)) + 1 : static_cast<uint64_t>(ticks);
  std::string fraction = std::to_string(magnitude % 10000);
  // Restores the leading zeros that to_string drops: a remainder of 5 becomes "0005".
  fraction.insert(0, 4 - fraction.size(), '0');
  return (ticks < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
}

Json CurrencyToJson(Currency value) { return CurrencyText(value); }

// Amounts are taken as text only, because a JSON number with decimals is read as a double and
// could lose digits.
Currency CurrencyFromJson(const Json& j, const std::string& field) {
  if (!j.is_string()) Fail(field, "expected an amount as text such as \"12.3400\", not " + TypeName(j));
  const auto& text = j.get_ref<const std::string&>();
  if (!AmountText(text))
    Fail(field, "expected an amount with at most four decimals such as \"12.3400\"");
  // Exact: whole and fraction digits counted in ten-thousandths, the whole
  // signed 64-bit range included.
  __int128 ticks = 0;
  size_t decimals = 0;
  bool fraction = false;
  for (char ch : text) {
    if (ch == '-') continue;
    if (ch == '.') {
      fraction = true;
      continue;
    }
    // "12.34" gives 1234 with two decimals counted; the loop after this one multiplies by 10 twice
    // more, to 123400 ticks.
    ticks = ticks * 10 + (ch - '0');
    if (fraction) ++decimals;
    // Keeps a long run of digits from overflowing the 128-bit number. A value past this bound is
    // beyond the 64-bit range however many of its digits are decimals, so the range check below
    // still refuses it.
    if (ticks > static_cast<__int128>(INT64_MAX) * 10000 + 10000) break;
  }
  for (; decimals < 4; ++decimals) ticks *= 10;
  // The sign is applied before the range check because the negative side reaches one tick further:
  // "-922337203685477.5808" is accepted, the same amount without the minus is not.
  if (text.front() == '-') ticks = -ticks;
  if (ticks > INT64_MAX || ticks < INT64_MIN) Fail(field, "amount out of range");
  return Currency::FromTicks(static_cast<int64_t>(ticks));
}

Json DateToJson(Date value) { return value.ToText(); }

Date DateFromJson(const Json& j, const std::string& field) {
  // Checks the form before Parse sees the text, so that other spellings Parse might take are
  // refused here.
  if (!j.is_string() || !DateText(j.get_ref<const std::string&>()))
    Fail(field, "expected a date \"yyyy-mm-dd\" or \"yyyy-mm-dd hh:mm:ss\"");
  const auto& text = j.get_ref<const std::string&>();
  // The parsed date is written out again and compared with the input: "2023-02-30" carries over to
  // 2023-03-02, which differs, and is refused. Ten characters must also give a date without a
  // time.
  const auto d = Date::Parse(text);
  // Parse carries days and months over; only real dates and times are taken.
  const bool exact = d && (text.size() == 10 ? d->ToIsoDate() == text && !d->has_time()
                                             : d->ToIsoDateTime() == text);
  if (!exact) Fail(field, "no such date or time \"" + text + "\"");
  return *d;
}

std::string StringFromJson(const Json& j, const std::string& field) {
  if (!j.is_string()) Fail(field, "expected a string, not " + TypeName(j));
  return j.get<std::string>();
}

// Takes JSON booleans only; 0, 1 and "true" are errors.
bool BoolFromJson(const Json& j, const std::string& field) {
  if (!j.is_boolean()) Fail(field, "expected true or false, not " + TypeName(j));
  return j.get<bool>();
}

int16_t IntegerFromJson(const Json& j, const std::string& field) {
  // The limits passed are those of int16_t, so the cast cannot change the value.
  return static_cast<int16_t>(WholeNumber(j, field, INT16_MIN, INT16_MAX, "an Integer"));
}

int32_t LongFromJson(const Json& j, const std::string& field) {
  return static_cast<int32_t>(WholeNumber(j, field, INT32_MIN, INT32_MAX, "a Long"));
}

// --- records ---------------------------------------------------------------

Json InfoResponseToJson(const Z1_SERVICE_INFO_RESPONSE_TYPE& r) {
  return WriteRecord(InfoFields(), r);
}
Z1_SERVICE_INFO_RESPONSE_TYPE InfoResponseFromJson(const Json& j, const std::string& field) {
  return ReadRecord(InfoFields(), j, field);
}

Json ServiceToJson(const Z1_SERVICE_TYPE& s) { return WriteRecord(ServiceFields(), s); }

namespace {
// Hands the collector and the index to the strPassword reader through the thread-local variables,
// as ReadRecord has no way to pass them on.
Z1_SERVICE_TYPE ReadService(const Json& j, const std::string& field,
                            std::vector<HiddenPassword>* hidden, long index) {
  t_hidden = hidden;
  t_index = index;
  struct Reset {
    // Runs also when ReadRecord throws. Otherwise the thread would keep a pointer to the caller's
    // vector after that vector is gone, and a later read could write to it.
    ~Reset() { t_hidden = nullptr; }
  } reset;
  // Throws unless j is an object, so the test for "info" below works on one.
  Z1_SERVICE_TYPE s = ReadRecord(ServiceFields(), j, field);
  // A record without answers is in the component's empty form.
  if (!j.contains("info")) s.info.ReDim(0, 0);
  return s;
}
}  // namespace

Z1_SERVICE_TYPE ServiceFromJson(const Json& j, const std::string& field,
                                std::vector<HiddenPassword>* hidden) {
  return ReadService(j, field, hidden, 0);
}

Json ComboRowToJson(const Z1_SERVICE_TYPE_COMBO_BOX_TYPE& r) {
  return WriteRecord(ComboFields(), r);
}
Z1_SERVICE_TYPE_COMBO_BOX_TYPE ComboRowFromJson(const Json& j, const std::string& field) {
  return ReadRecord(ComboFields(), j, field);
}

Json CustomerToJson(const Z1_CUSTOMER_TYPE& c) { return WriteRecord(CustomerFields(), c); }
Z1_CUSTOMER_TYPE CustomerFromJson(const Json& j, const std::string& field) {
  return ReadRecord(CustomerFields(), j, field);
}

// --- arrays ----------------------------------------------------------------

Json ServicesToJson(const Array<Z1_SERVICE_TYPE>& a) { return WriteArray(a, ServiceToJson); }
// All services report into the one collector; the index passed by ReadArray tells which of them a
// hidden password belongs to.
Array<Z1_SERVICE_TYPE> ServicesFromJson(const Json& j, const std::string& field,
                                        std::vector<HiddenPassword>* hidden) {
  return ReadArray<Z1_SERVICE_TYPE>(j, field, [hidden](const Json& e, const std::string& path,
                                                        long i) {
    return ReadService(e, path, hidden, i);
  });
}

Json StringsToJson(const Array<std::string>& a) {
  return WriteArray(a, [](const std::string& s) { return Json(s); });
}
Array<std::string> StringsFromJson(const Json& j, const std::string& field) {
  return ReadArray<std::string>(
      j, field, [](const Json& e, const std::string& path, long) { return StringFromJson(e, path); });
}

Json ComboRowsToJson(const Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& a) {
  return WriteArray(a, ComboRowToJson);
}
Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> ComboRowsFromJson(const Json& j, const std::string& field) {
  return ReadArray<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>(
      j, field, [](const Json& e, const std::string& path, long) { return ComboRowFromJson(e, path); });
}

// --- text --------------------------------------------------------------------

Json ParseJson(const std::string& text) {
  // Turns the library's exceptions into JsonError, so that callers meet one error type for bad
  // text and for bad fields.
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // e.what() reads "[json.exception.parse_error.101] parse error at line 1, ...", or for a
    // number too large for a double "[json.exception.out_of_range.406] number overflow ...".
    std::string what = e.what();
    const auto at = what.find("] ");
    throw JsonError("malformed JSON: " + (at == std::string::npos ? what : what.substr(at + 2)));
  }
}

namespace {
// Bytes that are not valid UTF-8 come out as the replacement character; the library's default
// would throw in the middle of the output.
std::string Scalar(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Two-space indentation; a value with its kind ({"Long": 5}) and an empty
// array or object stay on one line.
void Dump(const Json& j, int depth, std::string& out) {
  // The indentation of the children, one level deeper than this value: four spaces at depth 1. The
  // closing bracket goes back to the value's own depth.
  const std::string pad(static_cast<size_t>(2 * (depth + 1)), ' ');
  // Must come before the general object case, which would spread the value over three lines. The
  // test looks at the shape only, so any object with a single plain member, null included, is
  // written this way.
  if (j.is_object() && j.size() == 1 && j.begin().value().is_primitive()) {
    out += "{" + Scalar(j.begin().key()) + ": " + Scalar(j.begin().value()) + "}";
  } else if (j.is_object() && !j.empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
      // The comma goes before each member but the first, so none is left after the last. The first
      // line needs no indentation from the caller, since a nested value starts right after its
      // key.
      out += (first ? "" : ",\n") + pad + Scalar(key) + ": ";
      Dump(value, depth + 1, out);
      first = false;
    }
    out += "\n" + std::string(static_cast<size_t>(2 * depth), ' ') + "}";
  } else if (j.is_array() && !j.empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& value : j) {
      out += (first ? "" : ",\n") + pad;
      Dump(value, depth + 1, out);
      first = false;
    }
    out += "\n" + std::string(static_cast<size_t>(2 * depth), ' ') + "]";
  } else {
    // Plain values, and the empty containers that the cases above let through, which come out as
    // {} and [].
    out += Scalar(j);
  }
}
}  // namespace

// The text ends without a line break; a caller that prints it adds its own.
std::string DumpJson(const Json& j) {
  std::string out;
  Dump(j, 0, out);
  return out;
}

}  // namespace lyx::cli
