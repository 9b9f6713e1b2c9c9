// Query templates and their records (modDatabase): a unit builds each
// template once into a QueryRecord, then sets parameter values and runs it
// as often as it needs, opening a resultset (db_resultset.h) or executing.
//
// Template syntax: "[Name]" parameters, "tbl" replaced by the table
// prefix, "[??:FLAGS:A:B]" dialect markers, and the heads "<STORED name>"
// (prepared by the layer) and "<PREDEFINED name>" (prepared before, on the
// same connection). Parameters of text queries are bound, never pasted
// into the SQL; only lyxdtNonField values (SQL fragments the component
// builds itself) and Null (as NULL) go into the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "interface/value.h"
#include "interface/vb_array.h"

namespace lyx::db {

struct Statement;

struct ParameterEntry {
  std::string name;
  int16_t data_type = 0;
  int16_t ordinal = -1;  // prepared kinds: position among the placeholders
  Variant value;
};

struct QueryRecord {
  int16_t connection = 0;      // resolved at build time
  std::string sql;             // after build-time processing (and the head)
  std::string statement_name;  // prepared kinds
  int16_t kind = 0;            // 1 text, 2 stored, 3 predefined; 0 after CloseQuery
  int16_t state = 0;           // 0 never built, 1 built, 2 closed
  int16_t parameter_count = 0;
  Array<ParameterEntry> parameters;  // 1-based; one empty entry when there are none
  std::shared_ptr<Statement> statement;  // prepared kinds

  QueryRecord();
};

// A standing query kept in slot: built on first use (and again when it
// is no longer built); null when the build failed.
QueryRecord* StandingQuery(std::shared_ptr<QueryRecord>& slot, std::string_view sql_template,
                           const Array<Variant>& parameters);

// Builds a template into the record. parameters holds groups of three
// (name, data type, initial value) from its lower bound; exactly one
// element means none. 0; -123, -200, -202, -201, -130, -131 or a mapped
// code.
int16_t BuildQuery(int16_t connection, QueryRecord& record, std::string_view sql_template,
                   const Array<Variant>& parameters);
// No parameters (the record's own entries are kept).
int16_t BuildQuery(int16_t connection, QueryRecord& record, std::string_view sql_template);
int16_t CloseQuery(QueryRecord& record);
// Reads the parameter groups into the record's list as BuildQuery does
// (an array of exactly one element leaves the list alone): 0 or -200.
int16_t ReadParameterGroups(QueryRecord& record, const Array<Variant>& parameters);

// A parameter by its exact name (a text) or 1-based index (a number).
// 0; -201 for an unknown name, -255 for an index outside the list.
int16_t GetParameter(const QueryRecord& record, const Variant& which, Variant& value);
int16_t SetParameter(QueryRecord& record, const Variant& which, const Variant& value);

// Runs the query into a new resultset of the given ResultsetType: its
// handle 1..20; -136, -123, -140, -141, -132 or a mapped code. A time
// limit of 0 or less means 60 seconds.
int16_t Query(int16_t resultset_type, QueryRecord& record, int32_t time_limit = 0);
// Runs the query without a resultset: 0; -136, -123, -133 or a mapped code.
// rows_changed, when given, receives the number of rows the statement
// changed (0 when it matched none).
int16_t Execute(QueryRecord& record, int32_t time_limit = 0, int32_t* rows_changed = nullptr);
// Runs a prepared query again into an open resultset with the record's
// current parameter values: 0; -143, -168.
int16_t RequeryNewParm(int16_t resultset, QueryRecord& record, int32_t time_limit = 0);

}  // namespace lyx::db
