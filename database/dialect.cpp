/*
 * Assembles the default SQL and quoting that a dialect inherits or overrides, and finds the
 * dialect for a name by asking the entries of one fixed table in turn. Table and column names go
 * into the text as given, already quoted, while values appear only as "?". The order of a row's
 * column list is therefore also the order in which its values must be bound.
 */
#include "database/dialect.h"

#include <cctype>

#include "database/dialect_mariadb.h"
#include "database/dialect_postgres.h"
#include "database/dialect_sqlite.h"
#include "database/dialect_sqlserver.h"
#include "interface/text_util.h"

namespace lyx::db {
namespace {

// Every dialect the layer knows, in the order they are asked.
const Dialect* const kDialects[] = {&SqliteDialect(), &PostgresDialect(), &MariaDbDialect(),
                                     &SqlServerDialect()};

}  // namespace

std::string Dialect::QuoteConnectValue(std::string_view /*key*/, std::string_view value) const {
  return BraceQuote(value);
}

std::string Dialect::QuoteIdentifier(std::string_view name) const {
  std::string out = "\"";
  for (char c : name) {
    // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the quoting early.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

WriteSql Dialect::InsertSql(const RowWrite& w) const {
  // With no columns the general form would read "() VALUES ()", which standard SQL does not
  // accept; the MariaDB dialect overrides this case.
  if (w.columns.empty()) return {"INSERT INTO " + w.table + " DEFAULT VALUES", false};
  return {"INSERT INTO " + w.table + " (" + JoinNames(w.columns) + ") VALUES (" +
              Placeholders(w.columns.size()) + ")",
          false};
}

WriteSql Dialect::UpdateSql(const RowWrite& w) const {
  std::string sets;
  // Columns a and b give "a = ?, b = ?"; placeholders in w.where come after these, so key values
  // are bound last.
  for (const std::string& c : w.columns) sets += (sets.empty() ? "" : ", ") + c + " = ?";
  return {"UPDATE " + w.table + " SET " + sets + " WHERE " + w.where, false};
}

std::string JoinNames(const std::vector<std::string>& names, std::string_view prefix) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += prefix;
    out += n;
  }
  return out;
}

std::string Placeholders(size_t n) {
  std::string marks;
  for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
  return marks;
}

WriteSql WithReturning(WriteSql plain, const RowWrite& w) {
  if (w.returned.empty()) return plain;
  return {plain.sql + " RETURNING " + JoinNames(w.returned), true};
}

std::vector<std::string> SelectForUpdateNowait(const std::string& table,
                                               const std::string& select_list,
                                               const std::string& key_where) {
  return {"SELECT " + select_list + " FROM " + table + " WHERE " + key_where +
          " FOR UPDATE NOWAIT"};
}

client::Value::Kind ExactFetchKind(int16_t sql_type) {
  switch (sql_type) {
    case 4: case 5: case -6: case -5: case -7:  // INTEGER SMALLINT TINYINT BIGINT BIT
      return client::Value::kInt;
    default:
      return client::Value::kText;
  }
}

int16_t TypedParamType(ParamKind kind) {
  switch (kind) {
    case ParamKind::kDecimal: return client::kSqlNumeric;
    case ParamKind::kDate: return client::kSqlTypeDate;
    case ParamKind::kDateTime: return client::kSqlTypeTimestamp;
    case ParamKind::kTime: return client::kSqlTypeTime;
    default: return client::kSqlVarchar;
  }
}

std::string BraceQuote(std::string_view value) {
  // A value such as a;b} becomes {a;b}}}: two closing braces stand for the one in the value and
  // the last ends the quoting.
  if (value.find_first_of(";{}") == std::string_view::npos) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

const Dialect* DialectForDriver(std::string_view driver) {
  // The first match wins, so the order of kDialects decides if a name fits several.
  for (const Dialect* d : kDialects)
    if (d->ServesDriver(driver)) return d;
  return nullptr;
}

const Dialect* DialectForDbms(std::string_view dbms) {
  for (const Dialect* d : kDialects)
    if (d->ServesDbms(dbms)) return d;
  return nullptr;
}

const Dialect* DialectForSchemaFolder(std::string_view folder) {
  for (const Dialect* d : kDialects)
    if (d->SchemaFolder() == folder) return d;
  return nullptr;
}

std::string SchemaFolderNames() {
  std::string out;
  const size_t n = std::size(kDialects);
  for (size_t i = 0; i < n; ++i) {
    // With four dialects, indexes 1 and 2 are preceded by ", " and index 3, the last, by " or ".
    if (i) out += i + 1 == n ? " or " : ", ";
    out += kDialects[i]->SchemaFolder();
  }
  return out;
}

}  // namespace lyx::db
