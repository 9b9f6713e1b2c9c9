// The JSON form of the component's values and records, as `lyxsvc call`
// reads and writes them (docs/json.md describes the form for users).
//
// - A Variant is an object with one member naming its kind: {"Empty":null},
//   {"Null":null}, {"Boolean":true}, {"Integer":3}, {"Long":5},
//   {"Double":0.5}, {"Currency":"12.3400"}, {"Date":"2026-03-10"} or
//   {"Date":"2026-03-10 08:00:00"}, {"String":"x"}.
// - A Currency field is decimal text with four decimals ("4.9500"); a Date
//   argument is "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss".
// - A record is an object of its fields by their own names; a missing field
//   keeps the record's default, an unknown one is an error.
// - An array is a JSON array of its elements 1 to n. The empty form the
//   component hands back (0 to 0 with one blank element) is written [], and
//   [] is read as that form; n elements are read as 1 to n.
// - A service password is never written: a non-empty strPassword is written
//   {"Hidden":true}. Read back, that marker leaves strPassword empty and
//   reports the service, so that its caller can put back the stored one.
//
// Every reading function throws JsonError whose text names the field (a
// path such as "udtServices(2).vntStartDate").
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx::cli {

using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a hidden password was read: the array element (index 1..n, or 0 for
// a single record) of the field that held it.
struct HiddenPassword {
  std::string field;  // "udtNewServices(2).strPassword"
  long index = 0;
};

Json VariantToJson(const Variant& value);
Variant VariantFromJson(const Json& j, const std::string& field);

// "12.3400": the exact amount with four decimals.
std::string CurrencyText(Currency value);
Json CurrencyToJson(Currency value);
// Decimal text with at most four decimals (more would not be exact).
Currency CurrencyFromJson(const Json& j, const std::string& field);

Json DateToJson(Date value);
Date DateFromJson(const Json& j, const std::string& field);

Json InfoResponseToJson(const Z1_SERVICE_INFO_RESPONSE_TYPE& r);
Z1_SERVICE_INFO_RESPONSE_TYPE InfoResponseFromJson(const Json& j, const std::string& field);

Json ServiceToJson(const Z1_SERVICE_TYPE& s);
// hidden, when given, receives the field of a hidden password (index 0).
Z1_SERVICE_TYPE ServiceFromJson(const Json& j, const std::string& field,
                                std::vector<HiddenPassword>* hidden = nullptr);

Json ComboRowToJson(const Z1_SERVICE_TYPE_COMBO_BOX_TYPE& r);
Z1_SERVICE_TYPE_COMBO_BOX_TYPE ComboRowFromJson(const Json& j, const std::string& field);

Json CustomerToJson(const Z1_CUSTOMER_TYPE& c);
Z1_CUSTOMER_TYPE CustomerFromJson(const Json& j, const std::string& field);

Json ServicesToJson(const Array<Z1_SERVICE_TYPE>& a);
Array<Z1_SERVICE_TYPE> ServicesFromJson(const Json& j, const std::string& field,
                                        std::vector<HiddenPassword>* hidden = nullptr);
Json StringsToJson(const Array<std::string>& a);
Array<std::string> StringsFromJson(const Json& j, const std::string& field);
Json ComboRowsToJson(const Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& a);
Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> ComboRowsFromJson(const Json& j, const std::string& field);

// Plain argument values: a JSON string, true/false, a whole number in range.
std::string StringFromJson(const Json& j, const std::string& field);
bool BoolFromJson(const Json& j, const std::string& field);
int16_t IntegerFromJson(const Json& j, const std::string& field);
int32_t LongFromJson(const Json& j, const std::string& field);

// Parses JSON text; a syntax error becomes a JsonError naming the place.
Json ParseJson(const std::string& text);
// Dumps with two-space indentation; text that is not UTF-8 is replaced.
std::string DumpJson(const Json& j);

}  // namespace lyx::cli
