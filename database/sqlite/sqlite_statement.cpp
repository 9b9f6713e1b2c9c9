/*
 * Runs SQL texts on the connection's sqlite3 handle and keeps their compiled forms for reuse.
 * Link::Lookup finds or makes the Compiled of a text; Execute compiles it one statement at a time,
 * binds and steps each, and leaves the last one standing on its first row. DescribeColumns looks
 * at that row and FetchAll carries on from it, so describing comes before fetching. The cache is
 * shared by the connection's statements: in_use marks a compilation whose result is open, and
 * CloseCursor resets it and gives it back.
 */
#include "database/sqlite/sqlite_statement.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "database/sqlite/sqlite_error.h"

namespace lyx::sqlite {

using client::ColumnInfo;
using client::FetchKindFn;
using client::Param;
using client::Row;
using client::Status;
using client::Value;

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The SQL type of a declared column type, matched by its beginning the
// way the ODBC driver matches it (so that both describe columns alike).
int16_t DeclaredType(const char* declared) {
  std::string t;
  for (const char* p = declared; *p; ++p)
    t += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  struct Prefix { std::string_view text; int16_t type; };
  static constexpr Prefix kPrefixes[] = {
      {"inter", client::kSqlVarchar},      {"int", client::kSqlInteger},
      {"mediumint", client::kSqlInteger},  {"numeric", client::kSqlDouble},
      {"tinyint", -6},                     {"smallint", client::kSqlSmallint},
      {"float", client::kSqlDouble},       {"double", client::kSqlDouble},
      {"real", client::kSqlDouble},        {"timestamp", client::kSqlTypeTimestamp},
      {"datetime", client::kSqlTypeTimestamp}, {"time", client::kSqlTypeTime},
      {"date", client::kSqlTypeDate},      {"text", client::kSqlLongVarchar},
      {"memo", client::kSqlLongVarchar},   {"longvarchar", client::kSqlLongVarchar},
      {"bool", client::kSqlBit},           {"bit", client::kSqlBit},
      {"bigint", client::kSqlBigint},      {"blob", client::kSqlBinary},
      {"varbinary", -3},                   {"longvarbinary", client::kSqlLongVarbinary},
  };
  // The first match wins, so longer beginnings stand ahead of shorter ones: timestamp before time,
  // inter before int. INTEGER does not begin with inter and becomes an integer, INTERVAL becomes a
  // varchar, and so does VARCHAR(20), which matches nothing.
  for (const Prefix& p : kPrefixes)
    if (StartsWith(t, p.text)) return p.type;
  return client::kSqlVarchar;
}

// The SQL type of a column without a declared type (an expression), from
// the value of the first row, as the driver gives it.
int16_t ValueType(int type) {
  switch (type) {
    case SQLITE_INTEGER: return client::kSqlInteger;
    case SQLITE_FLOAT: return client::kSqlDouble;
    case SQLITE_BLOB: return client::kSqlBinary;
    default: return client::kSqlVarchar;
  }
}

// A write through INSERT, UPDATE or DELETE; one that changes no row
// answers no_data, as through the driver.
bool IsRowWrite(sqlite3_stmt* s) {
  // The column count sets aside writes with a RETURNING clause, which yield rows. A WITH that only
  // reads is already out as read-only, so the word "with" below stands for a write.
  if (sqlite3_stmt_readonly(s) || sqlite3_column_count(s) > 0) return false;
  const char* p = sqlite3_sql(s);
  while (p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (!p) return false;
  for (const char* word : {"insert", "update", "delete", "with"})
    if (strncasecmp(p, word, std::strlen(word)) == 0) return true;
  return false;
}

// Binds the parameters the statement takes, from params[next] on.
Status Bind(sqlite3* db, sqlite3_stmt* s, const std::vector<Param>& params, size_t& next) {
  // sqlite3_reset keeps bindings, so without this a reused compilation could run with values of
  // its last execution. Parameters for which params holds no value stay NULL.
  sqlite3_clear_bindings(s);
  const int n = sqlite3_bind_parameter_count(s);
  // next runs on across the statements of one text: if the first takes two values, the second
  // starts at params[2].
  for (int k = 1; k <= n && next < params.size(); ++k, ++next) {
    const Value& v = params[next].value;
    int rc = SQLITE_OK;
    switch (v.kind) {
      case Value::kNull: rc = sqlite3_bind_null(s, k); break;
      case Value::kInt: rc = sqlite3_bind_int64(s, k, v.i); break;
      case Value::kReal: rc = sqlite3_bind_double(s, k, v.d); break;
      case Value::kText:
        // SQLITE_TRANSIENT makes the library copy the text, since FetchAll may step the cursor
        // after the caller's params are gone.
        rc = sqlite3_bind_text(s, k, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) return StatusOf(db, rc);
  }
  return {};
}

// Compiles the next statement of the text; at its end, marks it complete.
Status CompileNext(sqlite3* db, Compiled& c) {
  const char* start = c.sql.c_str() + c.tail;
  const char* tail = nullptr;
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v3(db, start, static_cast<int>(c.sql.size() - c.tail),
                                    c.cached ? SQLITE_PREPARE_PERSISTENT : 0, &s, &tail);
  if (rc != SQLITE_OK) return StatusOf(db, rc);
  // For "SELECT 1; SELECT 2" the first call leaves tail at 9, just past the semicolon, and the
  // second at 18, the end. A failed compile returns above with tail unmoved, so a later try starts
  // at the same place.
  c.tail = tail ? static_cast<size_t>(tail - c.sql.c_str()) : c.sql.size();
  if (!s) {
    c.complete = true;
    return {};
  }
  c.parts.push_back(s);
  if (c.tail >= c.sql.size()) c.complete = true;
  return {};
}

// Steps a statement that is not the text's last to its end.
Status RunThrough(sqlite3* db, sqlite3_stmt* s, int rc) {
  while (rc == SQLITE_ROW) rc = sqlite3_step(s);
  Status st = StatusOf(db, rc);
  sqlite3_reset(s);
  return st;
}

// A column as the driver reads it: a number by the kind asked, parsed from
// the value's text where it is not stored as one (no number in it gives
// NULL; a REAL comes through its text's 15 digits, as the driver has it).
void ReadColumn(sqlite3_stmt* s, int c, Value::Kind kind, Value& v) {
  // Read before the calls below, since converting a value to text can change the type reported.
  const int type = sqlite3_column_type(s, c);
  if (type == SQLITE_NULL) return;
  if (kind == Value::kInt && type == SQLITE_INTEGER) {
    v = Value::Int(sqlite3_column_int64(s, c));
    return;
  }
  if (kind == Value::kReal && type == SQLITE_INTEGER) {
    v = Value::Real(static_cast<double>(sqlite3_column_int64(s, c)));
    return;
  }
  if (kind != Value::kText && type == SQLITE_BLOB) return;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
  // Asked after sqlite3_column_text, so that it counts the bytes of the converted text.
  const size_t size = static_cast<size_t>(sqlite3_column_bytes(s, c));
  if (kind == Value::kText) {
    v = Value::Text(std::string(text ? text : "", size));
    return;
  }
  if (!text) return;
  char* end = nullptr;
  if (kind == Value::kInt) {
    // Base 0 follows C's prefixes, so 0x1F reads as 31 and 010 as 8. Parsing stops at the first
    // unfit character: a REAL 3.7 gives 3, while abc leaves v as it was.
    const long long i = std::strtoll(text, &end, 0);
    if (end != text) v = Value::Int(i);
  } else {
    const double d = std::strtod(text, &end);
    if (end != text) v = Value::Real(d);
  }
}

}  // namespace

Compiled::~Compiled() {
  // The cache and the statements share a Compiled, so this runs when the last of them lets go.
  for (sqlite3_stmt* s : parts) sqlite3_finalize(s);
}

SqliteStatement::~SqliteStatement() { CloseCursor(); }

sqlite3_stmt* SqliteStatement::Current() const {
  return running_ && !running_->parts.empty() ? running_->parts.back() : nullptr;
}

// Interrupts whatever runs on the connection, not this statement alone. Another thread may call it
// while a step is under way.
void SqliteStatement::Cancel() {
  if (link_->db) sqlite3_interrupt(link_->db);
}

Status SqliteStatement::SetQueryTimeout(int32_t) { return {}; }  // the layer's watchdog cancels

Status SqliteStatement::Prepare(const std::string& sql) {
  // Comes first: it clears in_use on this statement's last compilation, so that Lookup can hand
  // the same one out again.
  CloseCursor();
  if (!link_->db) return client::Failure("The connection is closed.");
  prepared_ = link_->Lookup(sql);
  if (prepared_->parts.empty() && !prepared_->complete) {
    // Only the first statement of the text is compiled, so an error in a later one shows at
    // execution.
    Status st = CompileNext(link_->db, *prepared_);
    if (!st.ok) {
      prepared_.reset();
      return st;
    }
  }
  return {};
}

Status SqliteStatement::ExecuteDirect(const std::string& sql, const std::vector<Param>& params) {
  CloseCursor();
  if (!link_->db) return client::Failure("The connection is closed.");
  return Execute(link_->Lookup(sql), params);
}

Status SqliteStatement::ExecutePrepared(const std::vector<Param>& params) {
  CloseCursor();
  if (!prepared_) return client::Failure("The statement is not prepared.");
  if (!link_->db) return client::Failure("The connection is closed.");
  // Another statement prepared with the same text has left its result
  // open: this one runs from a compilation of its own.
  if (prepared_->in_use) prepared_ = link_->Lookup(prepared_->sql);
  return Execute(prepared_, params);
}

Status SqliteStatement::Execute(const std::shared_ptr<Compiled>& c,
                                const std::vector<Param>& params) {
  sqlite3* db = link_->db;
  Status st = link_->BeginIfManual();
  if (!st.ok) return st;
  if (c->parts.empty() && !c->complete) {
    st = CompileNext(db, *c);
    if (!st.ok) return st;
  }
  // Set before the binding and stepping that may fail, so an early return still leaves CloseCursor
  // something to reset and release.
  c->in_use = true;
  running_ = c;
  changes_ = 0;
  size_t next = 0;
  for (size_t i = 0; i < c->parts.size(); ++i) {
    sqlite3_stmt* s = c->parts[i];
    st = Bind(db, s, params, next);
    if (!st.ok) return st;
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      st = StatusOf(db, rc);
      sqlite3_reset(s);
      return st;
    }
    // The rest of a text of several statements compiles once this one has
    // run (it may create what they use).
    if (i + 1 == c->parts.size() && !c->complete) {
      // If this adds a part, the test below no longer sees the current one as the last and runs it
      // to its end, dropping its rows. If only blanks followed, it is still the last and its row
      // stays current.
      st = CompileNext(db, *c);
      if (!st.ok) {
        sqlite3_reset(s);
        return st;
      }
    }
    if (i + 1 < c->parts.size()) {
      st = RunThrough(db, s, rc);
      if (!st.ok) return st;
      continue;
    }
    has_row_ = rc == SQLITE_ROW;
    if (!has_row_) {
      const bool write = IsRowWrite(s);
      // sqlite3_changes64 keeps the count of an earlier write when this statement was none, hence
      // the 0.
      changes_ = write ? sqlite3_changes64(db) : 0;
      sqlite3_reset(s);
      if (write && changes_ == 0) st.no_data = true;
    }
  }
  return st;
}

Status SqliteStatement::RowCount(int64_t& count) {
  count = changes_;
  return {};
}

Status SqliteStatement::DescribeColumns(bool with_base_names, std::vector<ColumnInfo>& columns) {
  columns.clear();
  sqlite3_stmt* s = Current();
  if (!s) return {};
  const int n = sqlite3_column_count(s);
  columns.resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    ColumnInfo& col = columns[static_cast<size_t>(c)];
    const char* name = sqlite3_column_name(s, c);
    std::string_view label = name ? name : "";
    // The driver labels a column by what follows the last "." of its name.
    if (const size_t dot = label.rfind('.'); dot != std::string_view::npos)
      label.remove_prefix(dot + 1);
    col.label = std::string(label);
    const char* declared = sqlite3_column_decltype(s, c);
    col.sql_type = declared ? DeclaredType(declared)
                 : has_row_ ? ValueType(sqlite3_column_type(s, c))
                            : client::kSqlVarchar;
    col.long_data = col.sql_type == client::kSqlLongVarchar ||
                    col.sql_type == client::kSqlLongVarbinary;
    if (!with_base_names) continue;
    // The driver names the base column by the label, and none for a
    // function's result.
    const char* table = sqlite3_column_table_name(s, c);
    col.base_table = table ? table : "";
    // A label such as count(*) has a bracket and gets no base column. For count(t.id) the cut at
    // the dot above leaves "id)", whose bracket still tells.
    if (col.label.find_first_of("()") == std::string::npos) col.base_column = col.label;
  }
  return {};
}

Status SqliteStatement::FetchAll(const std::vector<ColumnInfo>& columns, FetchKindFn fetch_kind,
                                 std::vector<Row>& rows) {
  sqlite3_stmt* s = Current();
  if (!s) return {};
  std::vector<Value::Kind> kinds;
  kinds.reserve(columns.size());
  for (const ColumnInfo& c : columns) kinds.push_back(fetch_kind(c.sql_type));
  const int n = std::min(static_cast<int>(columns.size()), sqlite3_column_count(s));
  // Execute has already stepped to the first row, so each pass reads before it steps.
  while (has_row_) {
    Row row(columns.size());
    for (int c = 0; c < n; ++c) ReadColumn(s, c, kinds[static_cast<size_t>(c)], row[static_cast<size_t>(c)]);
    rows.push_back(std::move(row));
    const int rc = sqlite3_step(s);
    has_row_ = rc == SQLITE_ROW;
    if (!has_row_ && rc != SQLITE_DONE) {
      Status st = StatusOf(link_->db, rc);
      CloseCursor();
      return st;
    }
  }
  return {};
}

// May be called with nothing open. Resetting ends the read a statement holds, and clearing in_use
// lets Lookup hand the cached compilation out again.
Status SqliteStatement::CloseCursor() {
  if (running_) {
    for (sqlite3_stmt* s : running_->parts) sqlite3_reset(s);
    running_->in_use = false;
    running_.reset();
  }
  has_row_ = false;
  return {};
}

Status PrimaryKeys(Link& link, const std::string& table, std::vector<std::string>& columns) {
  columns.clear();
  if (!link.db) return client::Failure("The connection is closed.");
  std::shared_ptr<Compiled> c =
      link.Lookup("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
  if (c->parts.empty()) {
    Status st = CompileNext(link.db, *c);
    if (!st.ok || c->parts.empty()) return st;
  }
  sqlite3_stmt* s = c->parts.front();
  sqlite3_bind_text(s, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  Status st = StatusOf(link.db, rc);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return st;
}

// The cache of compiled texts.

Link::~Link() { Close(); }

void Link::Close() {
  index.clear();
  recent.clear();
  if (db) sqlite3_close_v2(db);  // closes once the last statement is finalized
  db = nullptr;
}

// Answers the compilation to use for a text. If the cached one has its result open, the caller
// gets a fresh one outside the cache, because two cursors cannot share one sqlite3_stmt.
std::shared_ptr<Compiled> Link::Lookup(const std::string& sql) {
  if (const auto it = index.find(sql); it != index.end()) {
    // splice moves the node itself, so the iterator stored in index stays valid.
    recent.splice(recent.begin(), recent, it->second);
    if (!recent.front()->in_use) return recent.front();
    auto own = std::make_shared<Compiled>();
    own->sql = sql;
    return own;
  }
  auto c = std::make_shared<Compiled>();
  c->sql = sql;
  c->cached = true;
  recent.push_front(c);
  index.emplace(sql, recent.begin());
  // The least recently used text goes: with a capacity of 2, A and B stored and A looked up again,
  // C pushes out B. A statement still holding B keeps it alive. The index entry is erased first,
  // as its key is read from the node.
  if (recent.size() > capacity) {
    recent.back()->cached = false;
    index.erase(recent.back()->sql);
    recent.pop_back();
  }
  return c;
}

Status Link::BeginIfManual() {
  if (autocommit || !db || !sqlite3_get_autocommit(db)) return {};
  return RunText("BEGIN");
}

Status Link::RunText(const std::string& sql) {
  if (!db) return client::Failure("The connection is closed.");
  std::shared_ptr<Compiled> c = Lookup(sql);
  for (size_t i = 0; i < c->parts.size() || !c->complete; ++i) {
    if (i == c->parts.size()) {
      Status st = CompileNext(db, *c);
      if (!st.ok || i == c->parts.size()) return st;
    }
    Status st = RunThrough(db, c->parts[i], sqlite3_step(c->parts[i]));
    if (!st.ok) return st;
  }
  return {};
}

}  // namespace lyx::sqlite
