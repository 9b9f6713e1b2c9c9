/*
 * Turns SQL templates with named parameters into query records and runs them. BuildQuery parses a
 * template into a record, where kind tells text (1) from prepared (2 or 3) and state 1 means
 * built. Values are bound only when Query, Execute or RequeryNewParm runs, so SetParameter can
 * change them between runs. Named statements live in the session's map and are shared by the
 * records that use them. Functions that return int16_t give 0 for success and a code otherwise.
 */
#include "database/db_query.h"

#include <cctype>

#include "database/db_connection.h"
#include "database/db_convert.h"
#include "database/db_error.h"
#include "database/db_resultset.h"
#include "database/db_session.h"
#include "database/query_template.h"
#include "interface/records.h"

namespace lyx::db {
namespace {

constexpr int32_t kDefaultTimeLimit = 60;

// Zero and negative limits select the default: 0 and -5 both give 60, while 15 stays 15.
int32_t TimeLimit(int32_t t) { return t > 0 ? t : kDefaultTimeLimit; }

// Gives the key form of the session's statement map, so names match in either case there. The cast
// to unsigned char is needed because tolower is undefined for negative char values.
std::string LowerName(std::string_view name) {
  std::string out;
  for (char c : name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result counts from 0 while the record's entries count from 1; callers shift by one when they
// go back to an entry.
std::vector<std::string> Names(const QueryRecord& q) {
  std::vector<std::string> names;
  for (int16_t i = 1; i <= q.parameter_count; ++i) names.push_back(q.parameters(i).name);
  return names;
}

}  // namespace

// Reads a flat list of name, type, value triples. Bounds 0 to 5 give two entries, at i = 0 and 3;
// bounds 0 to 4 fail at i = 3, with the first entry already stored. Equal bounds mean no list was
// given and leave the record's entries as they are.
int16_t ReadParameterGroups(QueryRecord& q, const Array<Variant>& parms) {
  if (parms.LBound() == parms.UBound()) return 0;
  q.parameter_count = 0;
  q.parameters.ReDim(1, 1);
  for (long i = parms.LBound(); i <= parms.UBound(); i += 3) {
    if (i + 2 > parms.UBound()) return code::kInvalidParameterList;
    const auto type = parms(i + 1).ToInteger();
    if (!type) return code::kInvalidParameterList;
    ParameterEntry entry{parms(i).ToText().value_or(""), *type, -1, parms(i + 2)};
    // ReDim already made slot 1, so only the second and later entries need a new slot.
    if (q.parameter_count >= 1) q.parameters.Append(ParameterEntry{});
    q.parameters(++q.parameter_count) = std::move(entry);
  }
  return 0;
}

namespace {

// Every entry must occur in the SQL: a negative ordinal refuses the whole query.
int16_t ComputeRecordOrdinals(QueryRecord& q) {
  const std::vector<int> ordinals = ComputeOrdinals(q.sql, Names(q));
  for (int16_t i = 1; i <= q.parameter_count; ++i) {
    if (ordinals[i - 1] < 0) return code::kParameterNotFound;
    q.parameters(i).ordinal = static_cast<int16_t>(ordinals[i - 1]);
  }
  return 0;
}

// An entry whose statement has no handle counts as not found, which lets CreateStoredQuery replace
// it under the same name.
bool FindPredefinedQuery(QueryRecord& q, Session& s) {
  const auto it = s.named.find(LowerName(q.statement_name));
  if (it == s.named.end() || !it->second->handle) return false;
  q.statement = it->second;
  return true;
}

int16_t CreateStoredQuery(QueryRecord& q, Session& s) {
  // Checked first, so a parameter missing from the SQL costs no statement on the server.
  if (int16_t rc = ComputeRecordOrdinals(q)) return rc;
  client::Status st;
  auto stmt = NewStatement(s, PlaceholderForm(q.sql), st);
  if (!stmt) return Trap(st, s.dialect, code::kStoreQuery);
  if (!q.statement_name.empty()) s.named[LowerName(q.statement_name)] = stmt;
  q.statement = std::move(stmt);
  return 0;
}

int16_t BuildPrepared(QueryRecord& q, Session& s, const TemplateHead& head) {
  q.statement_name = head.name;
  q.sql = head.sql;
  q.kind = static_cast<int16_t>(head.kind);
  if (head.kind == TemplateKind::kStored) {
    // A known name reuses the session's statement and prepares nothing. If the parameters don't
    // fit the SQL, CreateStoredQuery repeats the check and returns its code.
    if (!q.statement_name.empty() && FindPredefinedQuery(q, s) && ComputeRecordOrdinals(q) == 0)
      return 0;
    return CreateStoredQuery(q, s);
  }
  if (!FindPredefinedQuery(q, s))
    return Trap(CursorError(cursor_error::kItemNotFound,
                            "No prepared statement of that name on this connection"),
                code::kFindQuery);
  return ComputeRecordOrdinals(q);
}

// The SQL of a text query with its parameters as placeholders, and the
// values to bind, converted by their data type (a date binds the date
// alone). lyxdtNonField values go into the text as they are, and so does
// NULL for a value that converts to Null.
std::string BindText(const QueryRecord& q, const Dialect& d, std::vector<client::Param>& params) {
  // There is one more piece than there are markers: two markers give piece 0, value, piece 1,
  // value, piece 2.
  const MarkerSplit split = SplitMarkers(q.sql, Names(q));
  std::string sql = split.pieces.front();
  for (size_t m = 0; m < split.params.size(); ++m) {
    const ParameterEntry& p = q.parameters(split.params[m] + 1);
    if (p.data_type == lyxdtNonField) {
      sql += VBToQuery(p.value, lyxdtNonField);
    } else {
      client::Param bound = QueryParam(p.value, p.data_type, d);
      // NULL adds no entry to params, which keeps the question marks and the bound values equal in
      // number and order.
      if (bound.value.IsNull()) {
        sql += "NULL";
      } else {
        sql += "?";
        params.push_back(std::move(bound));
      }
    }
    sql += split.pieces[m + 1];
  }
  // BuildQuery expanded the template already; this pass also reaches text that lyxdtNonField
  // values brought in.
  return ExpandDialectMarkers(ApplyTablePrefix(sql, TablePrefix()));
}

// The values of a prepared statement's placeholders, unconverted: each
// placeholder takes the parameter named in its brackets.
int16_t BindPrepared(const QueryRecord& q, const Dialect& d, std::vector<client::Param>& params,
                     int16_t default_code) {
  std::vector<std::string> markers;
  // Called for the marker names alone. Values follow marker order, not record order: markers b, a
  // over entries a, b push the value of b first.
  PlaceholderForm(q.sql, &markers);
  for (const std::string& m : markers) {
    int16_t found = 0;
    for (int16_t i = 1; i <= q.parameter_count && !found; ++i)
      if (q.parameters(i).name == m) found = i;
    if (!found) return Trap(PlainError("No value for the placeholder [" + m + "]"), default_code);
    params.push_back(ValueParam(q.parameters(found).value, d));
  }
  return 0;
}

// BuildPrepared stores the number of the TemplateKind here, so these values must stay in step with
// that enum.
bool IsPrepared(const QueryRecord& q) { return q.kind == 2 || q.kind == 3; }

// The entry of a parameter by exact name or 1-based index.
int16_t FindEntry(const QueryRecord& q, const Variant& which, int16_t& index) {
  // A string is always taken as a name, so "2" looks for a parameter called 2 and not for the
  // second entry. With duplicate names the first one wins.
  if (which.IsString()) {
    for (int16_t i = 1; i <= q.parameter_count; ++i)
      if (q.parameters(i).name == which.AsString()) {
        index = i;
        return 0;
      }
    return code::kParameterNotFound;
  }
  const auto i = which.ToLong();
  if (!i || !q.parameters.Contains(*i)) return code::kSubscriptOutOfRange;
  index = static_cast<int16_t>(*i);
  return 0;
}

}  // namespace

QueryRecord::QueryRecord() { parameters.ReDim(1, 1); }

int16_t BuildQuery(int16_t connection, QueryRecord& q, std::string_view sql_template,
                   const Array<Variant>& parameters) {
  // A built record is closed first, which drops its old parameters and statement. State becomes 1
  // again only on the successful paths below, so a failed build doesn't count as built.
  if (q.state == 1)
    if (int16_t rc = CloseQuery(q)) return rc;
  if (!CheckConnection(connection)) return code::kConnectionNotOpen;
  q.connection = connection;
  const std::string text = ExpandDialectMarkers(ApplyTablePrefix(sql_template, TablePrefix()));
  if (int16_t rc = ReadParameterGroups(q, parameters)) return rc;
  const TemplateHead head = ParseTemplateHead(text);
  if (head.status != 0) return head.status;
  // No SQL is stored and kind is left alone; after CloseQuery it is 0, which Query and Execute
  // refuse with kInvalidQueryType.
  if (head.kind == TemplateKind::kNone) {
    q.state = 1;
    return 0;
  }
  if (head.kind == TemplateKind::kText) {
    q.sql = head.sql;
    q.statement_name.clear();
    q.kind = 1;
    q.statement.reset();
    q.state = 1;
    return 0;
  }
  if (int16_t rc = BuildPrepared(q, SessionOf(connection), head)) return rc;
  q.state = 1;
  return 0;
}

int16_t BuildQuery(int16_t connection, QueryRecord& q, std::string_view sql_template) {
  // Equal bounds are what ReadParameterGroups takes as no parameters.
  Array<Variant> none(0, 0);
  return BuildQuery(connection, q, sql_template, none);
}

// Gives up the record's own hold on the statement. A named one stays in the session's map, where a
// later BuildQuery can find it.
int16_t CloseQuery(QueryRecord& q) {
  q.connection = 0;
  q.sql.clear();
  q.statement_name.clear();
  q.kind = 0;
  q.state = 2;
  q.parameter_count = 0;
  q.parameters.ReDim(1, 1);
  q.statement.reset();
  return 0;
}

int16_t GetParameter(const QueryRecord& q, const Variant& which, Variant& value) {
  int16_t i = 0;
  if (int16_t rc = FindEntry(q, which, i)) return rc;
  value = q.parameters(i).value;
  return 0;
}

// Replaces the value alone; data type and ordinal stay. Nothing is converted or checked until the
// next run binds it.
int16_t SetParameter(QueryRecord& q, const Variant& which, const Variant& value) {
  int16_t i = 0;
  if (int16_t rc = FindEntry(q, which, i)) return rc;
  q.parameters(i).value = value;
  return 0;
}

int16_t Query(int16_t type, QueryRecord& q, int32_t time_limit) {
  const int32_t timeout = TimeLimit(time_limit);
  if (q.kind != 1 && !IsPrepared(q)) return code::kInvalidQueryType;
  int16_t con = q.connection;
  if (!CheckConnection(con)) return code::kConnectionNotOpen;
  Session& s = SessionOf(con);
  std::vector<client::Param> params;
  if (q.kind == 1) {
    std::string sql = BindText(q, *s.dialect, params);
    return OpenResultset(con, type, s, nullptr, std::move(sql), std::move(params), timeout,
                         code::kOpenResultset);
  }
  if (int16_t rc = BindPrepared(q, *s.dialect, params, code::kRunQuery)) return rc;
  if (!q.statement) return Trap(PlainError("The query has no statement"), code::kRunQuery);
  return OpenResultset(con, type, s, q.statement, "", std::move(params), timeout,
                       code::kRunQuery);
}

int16_t Execute(QueryRecord& q, int32_t time_limit, int32_t* rows_changed) {
  // Cleared before the first check, so every failure reports 0 rows.
  if (rows_changed) *rows_changed = 0;
  const int32_t timeout = TimeLimit(time_limit);
  if (q.kind != 1 && !IsPrepared(q)) return code::kInvalidQueryType;
  int16_t con = q.connection;
  if (!CheckConnection(con)) return code::kConnectionNotOpen;
  Session& s = SessionOf(con);
  std::vector<client::Param> params;
  client::Status st;
  // Set before binding and running, so it stays set even when either of them fails.
  s.transaction_wrote = true;  // whatever it runs may write
  RowSet result;
  // A result is requested only when the caller wants the row count.
  RowSet* out = rows_changed ? &result : nullptr;
  if (q.kind == 1) {
    const std::string sql = BindText(q, *s.dialect, params);
    st = RunSql(s, sql, params, out, timeout);
  } else {
    if (int16_t rc = BindPrepared(q, *s.dialect, params, code::kExecuteQuery)) return rc;
    if (!q.statement) return Trap(PlainError("The query has no statement"), code::kExecuteQuery);
    st = Run(s, *q.statement, "", params, timeout, out);
  }
  if (!st.ok) return Trap(st, s.dialect, code::kExecuteQuery);
  if (rows_changed) *rows_changed = static_cast<int32_t>(result.affected);
  return 0;
}

int16_t RequeryNewParm(int16_t resultset, QueryRecord& q, int32_t time_limit) {
  if (!IsOpenResultset(resultset)) return code::kResultsetNotOpen;
  // Text queries carry their values in the SQL they were opened with, so only one without
  // parameters can be rerun here, and time_limit is not used for it.
  if (!IsPrepared(q)) {
    if (q.parameter_count > 0)
      return Trap(PlainError("A text query has no statement to take new parameter values"),
                  code::kRequery);
    return Requery(resultset);
  }
  int16_t con = q.connection;
  if (!CheckConnection(con)) return Trap(PlainError("Connection not open"), code::kRequery);
  std::vector<client::Param> params;
  if (int16_t rc = BindPrepared(q, *SessionOf(con).dialect, params, code::kRequery)) return rc;
  return RerunResultset(resultset, q.statement, std::move(params), TimeLimit(time_limit),
                        code::kRequery);
}

// Builds the record on first use and keeps it in the slot. While it is built, later calls ignore
// the template and parameters passed in; new values go through SetParameter. The slot owns the
// record, so the returned pointer must not outlive it. The slot is replaced only after a build
// that gave no negative code.
QueryRecord* StandingQuery(std::shared_ptr<QueryRecord>& slot, std::string_view sql_template,
                           const Array<Variant>& parameters) {
  if (slot && slot->state == 1) return slot.get();
  auto q = std::make_shared<QueryRecord>();
  if (BuildQuery(0, *q, sql_template, parameters) < 0) return nullptr;
  slot = std::move(q);
  return slot.get();
}

}  // namespace lyx::db
