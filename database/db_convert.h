// Value conversion by field data type: program values (variants) to SQL
// literal text, to column values and back, and to display text and back.
// Also the layer's own forms: column values as fetched (client::Value) to
// program values, and program values to bound parameters.
// Pure functions; none fails by raising.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database/dialect.h"
#include "database/client.h"
#include "interface/value.h"

namespace lyx::db {

// Empty, Null, or text that is empty after trimming blanks.
bool IsBlank(const Variant& value);

// Value -> SQL literal text ("" when the value does not convert).
std::string VBToQuery(const Variant& value, int16_t data_type);
// Value -> column value (Null when the value does not convert).
Variant VBToDB(const Variant& value, int16_t data_type);
// Column value -> value (Null when the value does not convert).
Variant DBToVB(const Variant& value, int16_t data_type);
// Value -> text.
std::string VBToString(const Variant& value, int16_t data_type);
// Text -> value; 0, or -203 with out left unchanged.
int16_t StringToVB(std::string_view text, int16_t data_type, Variant& out);

// A fetched column value as a variant (text, 32-bit integer when it fits,
// double).
Variant CellToVariant(const client::Value& cell);
// DBToVB of a fetched column value, without the detour through a variant.
Variant CellToVB(const client::Value& cell, int16_t data_type);

// A column value (the result of VBToDB for the data type) as a bound
// parameter. Dates travel in one text form: "yyyy-mm-dd", or
// "yyyy-mm-dd hh:mm:ss" when the value has a time, "hh:mm:ss" for
// lyxdtTime.
client::Param ColumnParam(const Variant& db_value, int16_t data_type, const Dialect& dialect);
// Whether writing `param` into a column of ODBC type `sql_type` that holds
// `cell` would store what it holds already: the same value, or for a
// numeric column the same number however it is written ("10.0000" and 10).
bool SameStoredValue(const client::Value& cell, const client::Value& param, int16_t sql_type);

// A parameter of a text query as bound: the value as VBToQuery writes it
// for its data type, so that lyxdtDate binds the date alone and lyxdtTime
// the time alone, whatever the value holds; other types as ColumnParam of
// VBToDB.
client::Param QueryParam(const Variant& value, int16_t data_type, const Dialect& dialect);

// An unconverted value as a bound parameter (prepared statements).
client::Param ValueParam(const Variant& value, const Dialect& dialect);

}  // namespace lyx::db
