#include "database/db_schema_version.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/db_connection.h"
#include "database/db_error.h"
#include "database/db_session.h"
#include "database/query_template.h"
#include "database/schema_setup.h"

namespace lyx::db {
namespace {

// The version as the server returned it: a number, or its text.
bool VersionOf(const client::Value& v, int32_t& version) {
  if (v.kind == client::Value::kInt) version = static_cast<int32_t>(v.i);
  else if (v.kind == client::Value::kReal) version = static_cast<int32_t>(v.d);
  else if (v.kind == client::Value::kText && !v.s.empty()) version = std::atoi(v.s.c_str());
  else return false;
  return version > 0;
}

// The first word of a statement, in upper case.
std::string Verb(const std::string& sql) {
  std::string word;
  for (char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (word.empty()) continue;
      break;
    }
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return word;
}

// After a failed step where DDL commits by itself: drops the tables the
// step created; whether that leaves nothing of the step.
bool DropCreatedTables(Session& s, const std::vector<std::string>& ran) {
  bool undone = true;
  for (auto it = ran.rbegin(); it != ran.rend(); ++it) {
    const std::string table = schema::CreatedTable(*it);
    const std::string verb = Verb(*it);
    if (!table.empty())
      undone &= RunSql(s, "DROP TABLE " + table, {}).ok;
    else if (verb == "CREATE" || verb == "ALTER" || verb == "DROP" || verb == "RENAME")
      undone = false;
  }
  return undone;
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether the session's database has the (prefixed) table. The catalogue,
// not a failing SELECT, tells (by the primary key, which every table of the
// component has): a failed statement would end an open transaction on some
// servers. Servers that fold unquoted names (PostgreSQL; MariaDB with
// lower_case_table_names) list the table in lower case.
client::Status HasTable(Session& s, const std::string& table, bool& exists) {
  std::vector<std::string> key;
  client::Status st = s.conn->PrimaryKeys(s.dialect->CatalogTableName(table), key);
  if (st.ok && key.empty())
    st = s.conn->PrimaryKeys(s.dialect->CatalogTableName(LowerCase(table)), key);
  exists = !key.empty();
  return st;
}

}  // namespace

int16_t TableExists(int16_t connection, std::string_view table, bool& exists) {
  exists = false;
  if (!CheckConnection(connection)) return code::kConnectionNotOpen;
  Session& s = SessionOf(connection);
  const client::Status st = HasTable(s, ApplyTablePrefix(table, TablePrefix()), exists);
  return st.ok ? code::kOk : Trap(st, s.dialect, code::kRunQuery);
}

int16_t ReadSchemaVersion(int16_t connection, int32_t& version) {
  version = 0;
  if (!CheckConnection(connection)) return code::kConnectionNotOpen;
  Session& s = SessionOf(connection);
  const std::string table = ApplyTablePrefix("tblSchemaVersion", TablePrefix());
  bool exists = false;
  client::Status st = HasTable(s, table, exists);
  if (!st.ok) return Trap(st, s.dialect, code::kRunQuery);
  if (!exists) {
    version = 1;
    return code::kOk;
  }
  RowSet result;
  st = RunSql(s, "SELECT MAX(Version) FROM " + table, {}, &result);
  if (!st.ok) return Trap(st, s.dialect, code::kRunQuery);
  if (result.rows.empty() || result.rows[0].empty() || !VersionOf(result.rows[0][0], version))
    return Trap(PlainError("The table " + table + " holds no version"), code::kRunQuery);
  return code::kOk;
}

UpgradeStepResult RunUpgradeStep(int16_t connection, const std::vector<std::string>& statements) {
  UpgradeStepResult r;
  if (!CheckConnection(connection)) return r.status = code::kConnectionNotOpen, r;
  Session& s = SessionOf(connection);
  if (s.user_transaction)
    return r.status = Trap(PlainError("An upgrade step needs a connection without a transaction"),
                           code::kBeginTrans),
           r;
  client::Status st = BeginTransaction(s);
  if (!st.ok) return r.status = Trap(st, s.dialect, code::kBeginTrans), r;
  std::vector<std::string> ran;
  for (const std::string& statement : statements) {
    ran.push_back(ApplyTablePrefix(statement, TablePrefix()));
    st = RunSql(s, ran.back(), {});
    if (!st.ok) break;
    ++r.ran;
  }
  if (st.ok) {
    st = EndTransaction(s, true);
    if (!st.ok) r.status = Trap(st, s.dialect, code::kCommitTrans);
    return r;
  }
  r.status = Trap(st, s.dialect, code::kExecuteQuery);
  EndTransaction(s, false);
  ran.pop_back();
  if (!s.dialect->TransactionalDdl()) r.undone = DropCreatedTables(s, ran);
  return r;
}

std::string SchemaVersionProblem(int32_t version, int32_t known, int32_t oldest) {
  const std::string tables = "The database tables are version " + std::to_string(version);
  if (version > known)
    return tables + ", newer than version " + std::to_string(known) +
           " that this component knows";
  if (version < oldest)
    return tables + ", older than version " + std::to_string(oldest) +
           " that this component needs; lyxsvc upgrade brings them up to date";
  return "";
}

}  // namespace lyx::db
