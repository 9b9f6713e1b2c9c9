/*
 * Runs SQL over a shared Link and turns libpq results into the client's columns and rows. Text
 * with "?" is renumbered to $n, each parameter becomes text with a type number, and a Request
 * carries them to Submit, which hands back the result. That result is the state between calls: a
 * single execute fills it, RowCount and DescribeColumns read it, and FetchAll or CloseCursor
 * releases it, so counts and descriptions must be asked for before the fetch. A server statement
 * is prepared at the first run, not in Prepare, and is reused while the parameter types stay the
 * same.
 */
#include "database/postgres/pg_statement.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "database/postgres/pg_error.h"

namespace lyx::postgres {

using client::ColumnInfo;
using client::FetchKindFn;
using client::Param;
using client::Row;
using client::Status;
using client::Value;

namespace {

// Type numbers of the server's built-in types.
enum : Oid {
  kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
  kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700, kUuid = 2950,
};

// psqlODBC's longest varchar; longer ones are long text.
constexpr int kMaxVarcharSize = 255;
constexpr int16_t kSqlFloat = 6;
constexpr int16_t kSqlGuid = -11;

// The cast is needed because std::isalnum is undefined for a negative char, which a byte of UTF-8
// text can be.
bool IsIdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The end of the quoted text, comment or dollar-quoted text starting at i;
// i itself when none starts there.
size_t SkipQuoted(const std::string& s, size_t i) {
  const size_t n = s.size();
  const char c = s[i];
  const char next = i + 1 < n ? s[i + 1] : '\0';
  if (c == '\'' || c == '"') {
    // E'...' strings take backslash escapes.
    const bool escapes = c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                         (i < 2 || !IsIdentifierChar(s[i - 2]));
    size_t j = i + 1;
    while (j < n) {
      // A backslash takes the next character with it, so in E'it\'s' the inner quote does not end
      // the literal. A backslash at the very end puts j past n; the loop then stops and n is
      // returned.
      if (escapes && s[j] == '\\') {
        j += 2;
      } else if (s[j] == c) {
        // A doubled quote stands for one quote inside the text, so 'it''s' is scanned as a single
        // literal.
        if (j + 1 < n && s[j + 1] == c) j += 2;
        else return j + 1;
      } else {
        ++j;
      }
    }
    return n;
  }
  if (c == '-' && next == '-') {
    const size_t end = s.find('\n', i);
    return end == std::string::npos ? n : end;
  }
  if (c == '/' && next == '*') {
    const size_t end = s.find("*/", i + 2);
    return end == std::string::npos ? n : end + 2;
  }
  // A "$" after an identifier character belongs to that name, as in a$b, and one before a digit is
  // a parameter such as $1; neither opens a dollar quote.
  if (c == '$' && (i == 0 || !IsIdentifierChar(s[i - 1])) &&
      !std::isdigit(static_cast<unsigned char>(next))) {
    size_t k = i + 1;
    while (k < n && s[k] != '$' && IsIdentifierChar(s[k])) ++k;
    if (k < n && s[k] == '$') {
      // The tag includes both dollar signs, so $fn$ is closed only by another $fn$ and a plain $$
      // inside it is ordinary text.
      const std::string tag = s.substr(i, k - i + 1);
      const size_t end = s.find(tag, k + 1);
      return end == std::string::npos ? n : end + tag.size();
    }
  }
  return i;
}

// The type a parameter is sent with: character types go untyped, so that
// the server takes the type of what it meets (citext included).
Oid ParamTypeOf(const Param& p) {
  switch (p.sql_type) {
    // Without a declared SQL type the value's own kind decides; text and null values go untyped.
    case 0:
      if (p.value.kind == Value::kInt) return kInt8;
      return p.value.kind == Value::kReal ? kFloat8 : Oid{0};
    case client::kSqlNumeric: case client::kSqlDecimal: return kNumeric;
    case client::kSqlInteger: return kInt4;
    case client::kSqlSmallint: case -6: return kInt2;  // -6: TINYINT
    case client::kSqlBigint: return kInt8;
    case client::kSqlReal: return kFloat4;
    case kSqlFloat: case client::kSqlDouble: return kFloat8;
    case client::kSqlTypeDate: return kDate;
    case client::kSqlTypeTime: return kTime;
    case client::kSqlTypeTimestamp: return kTimestamp;
    case client::kSqlBinary: case -3: case client::kSqlLongVarbinary: return kBytea;
    default: return 0;
  }
}

// Parameters as the server's text, with their types.
struct Bound {
  std::vector<Oid> types;
  std::vector<std::string> texts;
  // Pointers into texts, null for an SQL NULL. They hold only while this object lives and its
  // texts stay unchanged; a copy would still point at the first object's strings.
  std::vector<const char*> values;
};

void Bind(const std::vector<Param>& params, Bound& b) {
  const size_t n = params.size();
  b.types.resize(n);
  b.texts.resize(n);
  b.values.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    const Value& v = params[i].value;
    b.types[i] = ParamTypeOf(params[i]);
    if (v.kind == Value::kNull) continue;
    if (v.kind == Value::kInt) {
      b.texts[i] = std::to_string(v.i);
    } else if (v.kind == Value::kReal) {
      char buf[64];
      // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 is
      // sent as 0.1. No terminator is written, so the end comes from r.ptr.
      const auto r = std::to_chars(buf, buf + sizeof buf, v.d);
      b.texts[i].assign(buf, r.ptr);
    } else {
      b.texts[i] = v.s;
    }
  }
  // The pointers are taken in a second pass, once each text has its final contents, because
  // assigning to a string can move its buffer.
  for (size_t i = 0; i < n; ++i)
    if (params[i].value.kind != Value::kNull) b.values[i] = b.texts[i].c_str();
}

// A column value in the text psqlODBC gives for it.
std::string TextOf(Oid type, const char* v, int len) {
  switch (type) {
    case kBool:
      return v[0] == 't' ? "1" : "0";
    case kTimestampTz: {  // the server's time, without its offset
      std::string s(v, static_cast<size_t>(len));
      const size_t zone = s.find_last_of("+-");
      // The hyphens of the date lie at 4 and 7, so only a sign beyond position 10 is an offset: in
      // "2024-01-02 03:04:05+02" the sign is at 19 and the text is cut there.
      if (zone != std::string::npos && zone > 10) s.erase(zone);
      return s;
    }
    case kBytea:  // hex digits without the \x
      return len >= 2 && v[0] == '\\' && v[1] == 'x' ? std::string(v + 2, len - 2)
                                                     : std::string(v, len);
    case kUuid: {
      std::string s(v, static_cast<size_t>(len));
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    }
    default:
      return std::string(v, static_cast<size_t>(len));
  }
}

Value CellOf(const PGresult* res, int row, int col, Value::Kind kind) {
  // Asked first because PQgetvalue gives an empty string for a null, which would otherwise read as
  // empty text or zero.
  if (PQgetisnull(res, row, col)) return Value::Null();
  const char* v = PQgetvalue(res, row, col);
  switch (kind) {
    case Value::kInt: return Value::Int(std::strtoll(v, nullptr, 10));
    case Value::kReal: return Value::Real(std::strtod(v, nullptr));
    default: return Value::Text(TextOf(PQftype(res, col), v, PQgetlength(res, row, col)));
  }
}

}  // namespace

std::string NumberedPlaceholders(const std::string& sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  count = 0;
  for (size_t i = 0; i < sql.size();) {
    const size_t end = SkipQuoted(sql, i);
    // Quoted text and comments are copied whole, so "a = ? AND b = '?'" becomes "a = $1 AND b =
    // '?'" with a count of 1.
    if (end != i) {
      out.append(sql, i, end - i);
      i = end;
    } else if (sql[i] == '?') {
      out += '$';
      out += std::to_string(++count);
      ++i;
    } else {
      out += sql[i++];
    }
  }
  return out;
}

int16_t SqlTypeOf(Oid type, int modifier) {
  // The server stores a declared length plus 4 and gives -1 when there is none. A varchar(300) has
  // modifier 304, so length 300 exceeds 255 and it is reported as long text; a varchar without a
  // length stays a plain varchar.
  const int length = modifier >= 4 ? modifier - 4 : -1;
  switch (type) {
    case kInt2: return client::kSqlSmallint;
    case kInt4: case kOid: return client::kSqlInteger;
    case kInt8: return client::kSqlBigint;
    case kNumeric: return client::kSqlNumeric;
    case kFloat4: return client::kSqlReal;
    case kFloat8: return kSqlFloat;
    case kDate: return client::kSqlTypeDate;
    case kTime: return client::kSqlTypeTime;
    case kTimestamp: case kTimestampTz: return client::kSqlTypeTimestamp;
    case kText: case kUnknown: return client::kSqlLongVarchar;
    case kBytea: return client::kSqlLongVarbinary;
    case kUuid: return kSqlGuid;
    case kBpchar: return length > kMaxVarcharSize ? client::kSqlLongVarchar : client::kSqlChar;
    case kVarchar: return length > kMaxVarcharSize ? client::kSqlLongVarchar : client::kSqlVarchar;
    default: return client::kSqlVarchar;  // bool, name, citext, json, arrays, ...
  }
}

PgStatement::~PgStatement() { GiveUpName(); }

void PgStatement::GiveUpName() {
  // The name is only queued on the link, so giving it up, even from the destructor, costs no round
  // trip here. With the connection gone there is nothing left on the server to release.
  if (!name_.empty() && link_->conn) link_->unused_names.push_back(name_);
  name_.clear();
  types_.clear();
}

// Touches only the link's cancel object and no member that a running execute changes. The outcome
// of the request is dropped; a statement that was cancelled reports it through its own Submit.
void PgStatement::Cancel() {
  if (!link_->cancel) return;
  char error[256];
  PQcancel(link_->cancel, error, sizeof error);
}

Status PgStatement::Prepare(const std::string& sql) {
  result_.reset();
  // The old server statement holds the old text, so its name must go before the new text is
  // stored.
  GiveUpName();
  sql_ = NumberedPlaceholders(sql, count_);
  return {};  // the server sees the text at its first run, as with psqlODBC
}

Status PgStatement::ExecuteDirect(const std::string& sql, const std::vector<Param>& params) {
  result_.reset();
  Request r;
  Bound b;
  // Declared out here with the bound values because the request keeps raw pointers into both until
  // Submit returns.
  std::string numbered;
  if (params.empty()) {
    // Without parameters the text goes unchanged, a "?" included, and may hold several statements.
    r.sql = sql.c_str();
  } else {
    int count = 0;
    numbered = NumberedPlaceholders(sql, count);
    Bind(params, b);
    r.sql = numbered.c_str();
    r.with_params = true;
    r.count = static_cast<int>(params.size());
    r.types = b.types.data();
    r.values = b.values.data();
  }
  return Finish(Submit(*link_, r, result_));
}

bool PgStatement::NeedsPrepare(const std::vector<Oid>& types) {
  // The test for a name is needed as well: a statement without parameters has an empty type list,
  // which equals types_ before anything was prepared.
  if (!name_.empty() && types == types_) return false;
  GiveUpName();
  // The counter belongs to the link, so statements sharing a connection cannot take the same name.
  name_ = "lyx_" + std::to_string(++link_->statements_named);
  return true;
}

Status PgStatement::ExecutePrepared(const std::vector<Param>& params) {
  result_.reset();
  Bound b;
  Bind(params, b);
  const bool prepare = NeedsPrepare(b.types);
  Request r;
  r.name = name_.c_str();
  r.prepare_sql = prepare ? sql_.c_str() : nullptr;
  r.count = static_cast<int>(params.size());
  r.types = b.types.data();
  r.values = b.values.data();
  Status st = Submit(*link_, r, result_);
  // The types are recorded even when the run itself failed, as the statement now exists on the
  // server and the next run can use it.
  if (prepare && r.prepared) types_ = b.types;
  // The server never got this name, so it is cleared directly; GiveUpName would queue it for
  // release.
  if (prepare && !r.prepared) name_.clear();
  return Finish(std::move(st));
}

Status PgStatement::ExecuteBatch(const std::vector<std::vector<Param>>& runs,
                                 std::vector<int64_t>& counts) {
  result_.reset();
  counts.assign(runs.size(), 0);
  if (runs.empty()) return {};
  // Outside a transaction each run commits by itself, as one by one;
  // a pipeline would make them one implicit transaction.
  if (link_->autocommit) return Statement::ExecuteBatch(runs, counts);
  std::vector<Bound> bound(runs.size());
  // Binding and comparing come before NeedsPrepare, so falling back to single runs leaves the
  // current name and types untouched.
  for (size_t i = 0; i < runs.size(); ++i) {
    Bind(runs[i], bound[i]);
    // One statement serves every run only when all bind the same types.
    if (bound[i].types != bound[0].types) return Statement::ExecuteBatch(runs, counts);
  }
  const bool prepare = NeedsPrepare(bound[0].types);
  Request r;
  r.name = name_.c_str();
  r.prepare_sql = prepare ? sql_.c_str() : nullptr;
  r.count = static_cast<int>(runs[0].size());
  r.types = bound[0].types.data();
  // The request holds pointers into bound, which was sized beforehand and must stay as it is until
  // Submit returns.
  for (const Bound& b : bound) r.batch.push_back(b.values.data());
  r.counts = &counts;
  Status st = Submit(*link_, r, result_);
  if (prepare && r.prepared) types_ = bound[0].types;
  if (prepare && !r.prepared) name_.clear();
  // A batch answers through counts alone and leaves no result to describe or fetch.
  result_.reset();
  return st;
}

// An UPDATE or DELETE that matched no row answers "no data", as psqlODBC does.
Status PgStatement::Finish(Status st) {
  // A failed run keeps no result, so later calls see none instead of an error result.
  if (!st.ok) {
    result_.reset();
    return st;
  }
  if (!result_) return st;
  const char* tag = PQcmdStatus(result_.get());
  // The tag carries the row count, as in "UPDATE 0". The space in the comparison makes the whole
  // command word match; an INSERT of no rows is not "no data".
  if ((std::strncmp(tag, "UPDATE ", 7) == 0 || std::strncmp(tag, "DELETE ", 7) == 0) &&
      std::strcmp(PQcmdTuples(result_.get()), "0") == 0)
    st.no_data = true;
  return st;
}

Status PgStatement::RowCount(int64_t& count) {
  // PQcmdTuples gives an empty string for a command that has no row count, which reads as 0, as
  // does a missing result.
  count = result_ ? std::atoll(PQcmdTuples(result_.get())) : 0;
  return {};
}

Status PgStatement::DescribeColumns(bool with_base_names, std::vector<ColumnInfo>& columns) {
  columns.clear();
  const PGresult* res = result_.get();
  if (!res || PQresultStatus(res) != PGRES_TUPLES_OK) return {};
  const int n = PQnfields(res);
  columns.resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    ColumnInfo& col = columns[static_cast<size_t>(c)];
    col.label = PQfname(res, c);
    col.sql_type = SqlTypeOf(PQftype(res, c), PQfmod(res, c));
    col.long_data = col.sql_type == client::kSqlLongVarchar ||
                    col.sql_type == client::kSqlLongVarbinary;
    if (!with_base_names) continue;
    // A computed column has no table and is named by its label.
    col.base_column = col.label;
    const Oid table = PQftable(res, c);
    if (table == InvalidOid) continue;
    // This may query the catalogue on the same connection, which is possible because the result
    // was already read whole. Without names the column keeps its label as base name.
    const TableNames* names = NamesOf(*link_, table);
    if (!names) continue;
    col.base_table = names->table;
    if (const auto it = names->columns.find(PQftablecol(res, c)); it != names->columns.end())
      col.base_column = it->second;
  }
  return {};
}

Status PgStatement::FetchAll(const std::vector<ColumnInfo>& columns, FetchKindFn fetch_kind,
                             std::vector<Row>& rows) {
  const PGresult* res = result_.get();
  if (!res || PQresultStatus(res) != PGRES_TUPLES_OK) return {};
  const int n = PQntuples(res);
  // Cells are read only where both the caller's list and the result have a column; further columns
  // of the list keep the default value in each row.
  const int width = std::min(static_cast<int>(columns.size()), PQnfields(res));
  std::vector<Value::Kind> kinds;
  for (const ColumnInfo& c : columns) kinds.push_back(fetch_kind(c.sql_type));
  // Rows are added to those already in the vector, not put in their place.
  rows.reserve(rows.size() + static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) {
    Row row(columns.size());
    for (int c = 0; c < width; ++c) row[static_cast<size_t>(c)] = CellOf(res, r, c, kinds[c]);
    rows.push_back(std::move(row));
  }
  // The result is released once read, so a second fetch succeeds and adds nothing.
  result_.reset();
  return {};
}

Status PgStatement::CloseCursor() {
  result_.reset();
  return {};
}

}  // namespace lyx::postgres
