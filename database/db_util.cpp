/*
 * Keeps one resultset handle and one status in the thread's state, so that BeginFieldBatch must
 * run before the field calls, which pass that handle on to GetField or SetField.
 */
#include "database/db_util.h"

#include "database/db_resultset.h"
#include "database/db_state.h"

namespace lyx::db {

void BeginFieldBatch(int16_t resultset) {
  DatabaseState& db = Db();
  db.batch_handle = resultset;
  // Without this reset, a failure left by the previous batch would skip every call of the new one.
  db.batch_status = 0;
}

void GetFieldB(std::string_view field, int16_t data_type, Variant& value) {
  DatabaseState& db = Db();
  if (db.batch_status == 0) db.batch_status = GetField(db.batch_handle, field, data_type, value);
}

void GetFieldB(std::string_view field, int16_t data_type, Variant& value,
               const Variant& value_for_null) {
  DatabaseState& db = Db();
  if (db.batch_status == 0)
    db.batch_status = GetField(db.batch_handle, field, data_type, value, value_for_null);
}

void SetFieldB(std::string_view field, int16_t data_type, const Variant& value) {
  DatabaseState& db = Db();
  if (db.batch_status == 0) db.batch_status = SetField(db.batch_handle, field, data_type, value);
}

int16_t FieldBatchStatus() { return Db().batch_status; }

}  // namespace lyx::db
