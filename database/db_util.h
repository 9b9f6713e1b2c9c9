// The field batch (modDBUtil): a unit reads or writes a whole row with one
// call per field and tests once at the end. The first failure sticks and
// every later field call of the batch is skipped, leaving its out value
// as it was. One batch per thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "interface/value.h"

namespace lyx::db {

void BeginFieldBatch(int16_t resultset);
void GetFieldB(std::string_view field, int16_t data_type, Variant& value);
void GetFieldB(std::string_view field, int16_t data_type, Variant& value,
               const Variant& value_for_null);
void SetFieldB(std::string_view field, int16_t data_type, const Variant& value);
// 0, or the code of the batch's first failure.
int16_t FieldBatchStatus();

}  // namespace lyx::db
