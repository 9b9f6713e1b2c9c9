/*
 * Runs one table's query from build to close and hands each row to the caller's callbacks.
 * LoadTable owns the query and the resultset, while ReadRows stops at the first failure and
 * reports it, except that a failed check_row reports for itself. The field readers discard the
 * result of GetFieldB, so they belong between BeginFieldBatch and the FieldBatchStatus test that
 * catches a failed read.
 */
#include "reference/table_loader.h"

#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_util.h"
#include "interface/messages.h"
#include "interface/records.h"

namespace lyx {
namespace {

// The row loop; the resultset is closed by the caller.
bool ReadRows(int16_t rs, const TableLoad& t) {
  while (!db::IsEOF(rs)) {
    db::BeginFieldBatch(rs);
    if (t.read_row) t.read_row();
    if (t.index_row && t.index_row() == RowResult::kDuplicate) {
      AddMessage(t.messages.load);
      return false;
    }
    // This test stands before check_row so that the table's own checks see only fields that were
    // read without error.
    if (db::FieldBatchStatus() < 0) {
      AddDbMessage(t.messages.get);
      return false;
    }
    if (t.check_row && t.check_row() != RowResult::kOk) return false;
    if (db::MoveNext(rs) < 0) {
      AddDbMessage(t.messages.move);
      return false;
    }
  }
  return true;
}

}  // namespace

bool LoadTable(const TableLoad& t) {
  db::QueryRecord query;
  if (db::BuildQuery(0, query, t.sql) < 0) {
    AddDbMessage(t.messages.build);
    return false;
  }
  const int16_t rs = db::Query(lyxrtStatic, query);
  if (rs < 0) {
    AddDbMessage(t.messages.query);
    db::CloseQuery(query);
    return false;
  }
  const bool ok = ReadRows(rs, t);
  db::CloseResultset(rs);
  db::CloseQuery(query);
  return ok;
}

std::string ReadText(std::string_view field, int16_t data_type) {
  Variant v;
  db::GetFieldB(field, data_type, v);
  auto text = v.ToText();
  return text ? *text : std::string();
}

Variant ReadValue(std::string_view field, int16_t data_type) {
  Variant v(Null);
  db::GetFieldB(field, data_type, v);
  return v;
}

Variant ReadValueOr(std::string_view field, int16_t data_type, const Variant& value_for_null) {
  Variant v(Null);
  db::GetFieldB(field, data_type, v, value_for_null);
  return v;
}

bool ReadFlag(std::string_view field) {
  Variant v(false);
  db::GetFieldB(field, lyxdtBoolean, v);
  // Any kind other than Boolean, Null included, counts as False.
  return v.kind() == VarKind::Boolean && v.AsBool();
}

}  // namespace lyx
