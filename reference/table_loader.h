// The table-loading steps every reference cache follows: build the table's
// query on the default connection, open it static, read each row with the
// field batch, report with the table's four database messages and its load
// message, and close the resultset on every path. Knows no table itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "interface/value.h"

namespace lyx {

struct TableMessages {
  const char* build;
  const char* query;
  const char* get;
  const char* move;
  const char* load;
};

// What one row's reading answered.
enum class RowResult {
  kOk,
  kDuplicate,  // a code already in the table's lookup index: the load message
  kRejected,   // a check of the table failed and reported its own message
};

// Callbacks of one table. read_row adds one entry and reads its columns
// with GetFieldB (the batch has begun); index_row registers the new entry
// (kDuplicate on a repeated code); check_row makes the table's own checks
// after the batch status was found good. Missing callbacks mean nothing to do.
struct TableLoad {
  std::string_view sql;
  TableMessages messages;
  std::function<void()> read_row;
  std::function<RowResult()> index_row;
  std::function<RowResult()> check_row;
};

// Runs the steps; True when every row was read. The caller clears its
// arrays before and makes its end checks after.
bool LoadTable(const TableLoad& table);

// Field readers for use inside read_row: the column through the batch,
// converted by the data type (Null handling as each cache needs it).
std::string ReadText(std::string_view field, int16_t data_type = 1);
Variant ReadValue(std::string_view field, int16_t data_type);
Variant ReadValueOr(std::string_view field, int16_t data_type, const Variant& value_for_null);
bool ReadFlag(std::string_view field);

}  // namespace lyx
