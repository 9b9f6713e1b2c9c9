/*
 * Runs a file of SQL statements against a database, either to create the schema or to load data,
 * with the table prefix put in. The public entry points wrap a raw ODBC handle or a layer session
 * in a Runner, and RunFile then does the same work for both. It resolves the backend, reads and
 * splits the script, and runs the statements in order until one fails. It opens and ends a
 * transaction only when the caller has none open. Errors travel as text, where an empty string
 * means success, and end up in a SetupResult.
 */
#include "database/schema_setup.h"

#include <sqlext.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "database/db_connection.h"
#include "database/db_error.h"
#include "database/db_session.h"
#include "database/dialect.h"
#include "interface/messages.h"
#include "interface/text_util.h"

namespace lyx::schema {
namespace {

constexpr size_t kMaxPrefix = 20;
constexpr size_t kStatementShown = 160;

// The cast matters because std::tolower is undefined for a negative char, which a byte above 127
// can be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (Lower(text[i]) != Lower(start[i])) return false;
  return true;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  // Text of nothing but whitespace leaves b equal to e and gives an empty string, which
  // SplitStatements relies on to drop blank statements.
  return std::string(text.substr(b, e - b));
}

// Replaces every "tbl" (any case) of a stretch outside quotes.
void AppendReplaced(std::string& out, std::string_view text, std::string_view prefix) {
  size_t i = 0;
  while (i < text.size()) {
    // The match may start inside a word, so with prefix "ab_" both "TBLUser" and "idx_tblUser"
    // change, to "ab_User" and "idx_ab_User". The prefix goes straight to out and is not scanned
    // again, so a prefix that itself contains "tbl" does no harm.
    if (StartsWithNoCase(text.substr(i), "tbl")) {
      out.append(prefix);
      i += 3;
    } else {
      out.push_back(text[i++]);
    }
  }
}

// All diagnostic records of a handle as "[state] native n: text" lines.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  // ODBC numbers diagnostic records from 1, and the loop ends at the first number that has no
  // record.
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLCHAR state[6] = {0};
    // A longer message is cut to fit the buffer. The driver manager reports that as success with
    // info, so the shortened text is still kept.
    SQLCHAR text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, rec, state, &native, text, sizeof text, &len)))
      break;
    if (!out.empty()) out += "; ";
    out += "[" + std::string(reinterpret_cast<char*>(state)) + "] native " +
           std::to_string(native) + ": " + reinterpret_cast<char*>(text);
  }
  return out.empty() ? "no diagnostic from the driver" : out;
}

// The statement count stays 0 for failures that come before the first statement of the file has
// run.
SetupResult Fail(int status, std::string error, int statements = 0) {
  return SetupResult{status, std::move(error), statements};
}

bool ReadFile(const std::string& path, std::string& text) {
  // Binary mode keeps the bytes as they are, line ends included. An empty file reads successfully
  // as empty text, and RunFile then refuses it for holding no statements.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

// Runs one statement; "" on success (no rows affected counts as success).
std::string Execute(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  // With no statement handle to ask, the reason for a failed allocation is found on the
  // connection.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
    return Diagnostics(SQL_HANDLE_DBC, dbc);
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                               static_cast<SQLINTEGER>(sql.size()));
  std::string error;
  // The diagnostics belong to the statement handle, so they must be read before it is freed.
  // SQL_NO_DATA is what an UPDATE or DELETE that matches no row returns.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) error = Diagnostics(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return error;
}

// Makes a statement fit on one line of an error message: line breaks become spaces, and a
// statement of 200 characters is shown as its first 160 followed by " ...".
std::string ShownStatement(const std::string& sql) {
  std::string shown = sql.substr(0, kStatementShown);
  for (char& c : shown)
    if (c == '\r' || c == '\n') c = ' ';
  return sql.size() > kStatementShown ? shown + " ..." : shown;
}

// What running a file needs of a connection: running one statement ("" or
// the error), whether the caller's transaction is open, beginning and
// ending one of its own, and the schema folder of its server.
struct Runner {
  std::function<std::string(const std::string&)> execute;
  std::function<bool()> in_transaction;
  std::function<std::string()> begin;
  std::function<std::string(bool commit)> end;
  std::function<std::string()> backend;
};

Runner OdbcRunner(SQLHDBC dbc) {
  Runner r;
  r.execute = [dbc](const std::string& sql) { return Execute(dbc, sql); };
  r.in_transaction = [dbc] {
    // If the attribute cannot be read, this initial value stands and the connection counts as
    // having no open transaction. Otherwise autocommit being off is taken as the caller's
    // transaction, even if nothing has run in it yet.
    SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
    SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
    return autocommit != SQL_AUTOCOMMIT_ON;
  };
  r.begin = [dbc]() -> std::string {
    // ODBC has no call to begin a transaction: with autocommit off, the next statement opens one.
    if (SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      return "";
    return Diagnostics(SQL_HANDLE_DBC, dbc);
  };
  r.end = [dbc](bool commit) {
    std::string error;
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK)))
      error = Diagnostics(SQL_HANDLE_DBC, dbc);
    // Autocommit goes back on even after a failed end, or a later run on this connection would
    // take the mode for a caller's transaction and never commit. The error is read first, since
    // another call on the handle replaces its diagnostics.
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    return error;
  };
  r.backend = [dbc] { return DetectBackend(dbc); };
  return r;
}

// A connection of the layer: statements run on its session with the
// layer's error texts (secrets removed), transactions as the layer's own.
Runner LayerRunner(db::Session& s) {
  // The lambdas hold the session by reference, so the Runner must not outlive it. They copy
  // error_of, which is local to this function.
  Runner r;
  auto error_of = [&s](const client::Status& st) {
    // Trap has to come first, because the text returned is read from LastErrorText afterwards.
    db::Trap(st, s.dialect, db::code::kExecuteQuery);
    return LastErrorText().empty() ? std::string("no diagnostic from the database")
                                   : LastErrorText();
  };
  r.execute = [&s, error_of](const std::string& sql) {
    const client::Status st = db::RunSql(s, sql, {});
    return st.ok ? std::string() : error_of(st);
  };
  r.in_transaction = [&s] { return s.user_transaction; };
  r.begin = [&s, error_of]() -> std::string {
    const client::Status st = db::BeginTransaction(s);
    if (!st.ok) return error_of(st);
    // Set only once the begin has succeeded; in_transaction reads this same flag.
    s.user_transaction = true;
    return "";
  };
  r.end = [&s, error_of](bool commit) {
    const client::Status st = db::EndTransaction(s, commit);
    s.user_transaction = false;
    s.transaction_failed = false;
    if (st.ok) return std::string();
    // After a failed commit a rollback is tried, and its own outcome is ignored so that the first
    // error is the one reported.
    db::EndTransaction(s, false);
    return error_of(st);
  };
  r.backend = [&s] { return std::string(s.dialect->SchemaFolder()); };
  return r;
}

// Drops the tables a failed file created, on a server where each CREATE
// committed by itself, so that a failed schema leaves nothing behind.
void DropCreatedTables(Runner& run, const std::vector<std::string>& tables) {
  // The reverse order drops a later table before an earlier one it may refer to. Errors are
  // ignored, as the caller already has a failure to report.
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) run.execute("DROP TABLE " + *it);
}

// Resolves the backend: the named one, or the connection's.
int ResolveBackend(Runner& run, const std::string& named, std::string& backend,
                   std::string& error) {
  // A named backend wins without the connection being asked; an empty name means detecting it. On
  // success, backend is a schema folder name, which RunFile uses both for the path and to find the
  // dialect.
  if (named.empty()) {
    backend = run.backend();
    if (backend.empty()) {
      error = "The connection is to no database server the component knows";
      return kUnknownBackend;
    }
  } else if (db::DialectForSchemaFolder(named)) {
    backend = named;
  } else {
    error = "Unknown backend '" + named + "' (" + db::SchemaFolderNames() + ")";
    return kBadArgument;
  }
  return kOk;
}

// Runs every statement of a file in one transaction (or in the caller's
// transaction when one is open on the connection).
SetupResult RunFile(Runner& run, const SetupOptions& options, const std::string& path,
                    bool is_schema) {
  // The prefix is pasted unquoted into every statement, so it is checked before anything is read
  // or run.
  if (!IsValidPrefix(options.prefix))
    return Fail(kBadArgument, "Invalid table prefix '" + options.prefix +
                                  "' (a letter, then letters, digits or _, at most 20)");
  std::string backend, error;
  if (int status = ResolveBackend(run, options.backend, backend, error); status != kOk)
    return Fail(status, error);
  const std::string file =
      is_schema ? (std::filesystem::path(options.schema_dir) / backend / "schema.sql").string()
                : path;
  std::string script;
  if (!ReadFile(file, script)) return Fail(kFileError, "Cannot read " + file);
  // The files are written in the SQL the component's sessions speak.
  const db::Dialect* dialect = db::DialectForSchemaFolder(backend);
  // The session setup runs before this function begins a transaction of its own, so a failure here
  // can return without a rollback.
  for (const std::string& sql : dialect->SessionSetup()) {
    error = run.execute(sql);
    if (!error.empty()) return Fail(kStatementFailed, "Preparing the session failed: " + error);
  }
  const std::vector<std::string> statements = SplitStatements(script);
  if (statements.empty()) return Fail(kFileError, file + " holds no statements");

  // When the caller already has a transaction open, it is neither committed nor rolled back here,
  // even on failure; ending it stays the caller's task.
  const bool own_transaction = !run.in_transaction();
  if (own_transaction) {
    error = run.begin();
    if (!error.empty()) return Fail(kTransactionFailed, "Cannot begin a transaction: " + error);
  }

  // Filled only on servers whose CREATE TABLE is not undone by a rollback; elsewhere it stays
  // empty and the clean-up at the end does nothing.
  std::vector<std::string> created;
  SetupResult result;
  for (size_t i = 0; i < statements.size() && result.status == kOk; ++i) {
    // The prefix is applied after splitting, when comments are gone, so an apostrophe in a comment
    // cannot upset the pairing of quotes.
    const std::string sql = ApplyTablePrefix(statements[i], options.prefix);
    error = run.execute(sql);
    if (error.empty() && !dialect->TransactionalDdl() && !CreatedTable(sql).empty())
      created.push_back(CreatedTable(sql));
    // The index counts from 0 and the message from 1: if the third statement fails, i is 2, the
    // text says "Statement 3" and the result reports 2 statements done.
    if (!error.empty())
      result = Fail(kStatementFailed, "Statement " + std::to_string(i + 1) + " of " + file +
                                          " failed: " + error + " in: " + ShownStatement(sql),
                    static_cast<int>(i));
    else
      result.statements = static_cast<int>(i + 1);
  }
  // Only data files need this step. It runs before the transaction ends, so a failure here rolls
  // the loaded rows back too. Without a prefix the tables keep their "tbl" names, hence that
  // default.
  if (result.status == kOk && !is_schema) {
    for (const std::string& sql : dialect->AfterDataFileSql(LowerText(
             options.prefix.empty() ? "tbl" : options.prefix))) {
      error = run.execute(sql);
      if (!error.empty()) {
        result = Fail(kStatementFailed, "moving the key sequences: " + error, result.statements);
        break;
      }
    }
  }
  if (own_transaction) {
    // Commits only if everything succeeded. An error from a rollback is dropped, since result
    // already holds the failure that led to it.
    error = run.end(result.status == kOk);
    if (!error.empty() && result.status == kOk)
      result = Fail(kTransactionFailed, "Cannot commit: " + error, result.statements);
  }
  // Comes after the end of the transaction, so that a failed commit also leads to the drops.
  if (result.status != kOk) DropCreatedTables(run, created);
  return result;
}

// The session of an open layer connection, or null.
db::Session* LayerSession(int16_t connection) {
  return db::CheckConnection(connection) ? &db::SessionOf(connection) : nullptr;
}

}  // namespace

// An empty prefix is valid and leaves the "tbl" names unchanged. "ab_1" passes, while "1ab", "a-b"
// and a prefix of 21 characters are refused.
bool IsValidPrefix(std::string_view prefix) {
  if (prefix.empty()) return true;
  if (prefix.size() > kMaxPrefix || !std::isalpha(static_cast<unsigned char>(prefix[0])))
    return false;
  for (char c : prefix)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string ApplyTablePrefix(std::string_view sql, std::string_view prefix) {
  if (prefix.empty()) return std::string(sql);
  std::string out;
  out.reserve(sql.size() + sql.size() / 8);
  // Each round handles the text up to a quoted literal and then the literal itself, copied
  // unchanged. With prefix "ab_", "INSERT INTO tblUser VALUES ('tblX')" becomes "INSERT INTO
  // ab_User VALUES ('tblX')". A doubled apostrophe reads as two literals side by side, which gives
  // the same text.
  while (!sql.empty()) {
    const size_t open = sql.find('\'');
    const size_t close = open == std::string_view::npos ? open : sql.find('\'', open + 1);
    // Without a complete literal ahead, the rest counts as outside quotes, including what follows
    // an unpaired apostrophe.
    if (close == std::string_view::npos) {
      AppendReplaced(out, sql, prefix);
      break;
    }
    AppendReplaced(out, sql.substr(0, open), prefix);
    out.append(sql.substr(open, close - open + 1));
    sql.remove_prefix(close + 1);
  }
  return out;
}

std::vector<std::string> SplitStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  // Blank statements are dropped, so ";;" or a trailing comment adds nothing to the list.
  auto finish = [&] {
    std::string trimmed = Trim(current);
    if (!trimmed.empty()) statements.push_back(std::move(trimmed));
    current.clear();
  };
  size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    // Quoted text is copied whole, so a semicolon or "--" inside it neither splits nor cuts the
    // statement. A quote that is never closed takes the rest of the script.
    if (c == '\'' || c == '"') {
      const size_t end = script.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? script.size() : end + 1;
      current.append(script.substr(i, stop - i));
      i = stop;
    } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      const size_t end = script.find('\n', i);
      // Stops at the line break instead of after it, so the break is copied next and keeps the
      // words on either side apart.
      i = end == std::string_view::npos ? script.size() : end;
    } else if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
      const size_t end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? script.size() : end + 2;
      current.push_back(' ');
    } else if (c == ';') {
      finish();
      ++i;
    } else {
      current.push_back(c);
      ++i;
    }
  }
  // The last statement needs no semicolon.
  finish();
  return statements;
}

std::string CreatedTable(const std::string& sql) {
  std::istringstream in(sql);
  std::string create, table, name;
  in >> create >> table >> name;
  if (!EqualNoCase(create, "CREATE") || !EqualNoCase(table, "TABLE")) return "";
  // The words are split at whitespace, so in "CREATE TABLE tblUser(Id INT)" the third is
  // "tblUser(Id", which is cut to "tblUser". A name without a bracket is returned whole.
  return name.substr(0, name.find('('));
}

std::string DetectBackend(SQLHDBC dbc) {
  if (dbc == SQL_NULL_HDBC) return "";
  SQLCHAR name[64] = {0};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &len))) return "";
  // A server with no matching dialect gives "", the same answer as a failed call; ResolveBackend
  // turns it into kUnknownBackend.
  const db::Dialect* dialect = db::DialectForDbms(reinterpret_cast<char*>(name));
  return dialect ? std::string(dialect->SchemaFolder()) : "";
}

SetupResult CreateSchema(SQLHDBC dbc, const SetupOptions& options) {
  if (dbc == SQL_NULL_HDBC) return Fail(kBadArgument, "No connection handle");
  Runner run = OdbcRunner(dbc);
  // The empty path is not used, because for a schema RunFile builds the path from schema_dir and
  // the backend.
  return RunFile(run, options, "", true);
}

SetupResult LoadDataFile(SQLHDBC dbc, const SetupOptions& options, const std::string& path) {
  if (dbc == SQL_NULL_HDBC) return Fail(kBadArgument, "No connection handle");
  Runner run = OdbcRunner(dbc);
  return RunFile(run, options, path, false);
}

SetupResult CreateSchemaOn(int16_t connection, const SetupOptions& options) {
  db::Session* s = LayerSession(connection);
  if (!s) return Fail(kBadArgument, "No open connection with that handle");
  Runner run = LayerRunner(*s);
  return RunFile(run, options, "", true);
}

SetupResult LoadDataFileOn(int16_t connection, const SetupOptions& options,
                           const std::string& path) {
  db::Session* s = LayerSession(connection);
  if (!s) return Fail(kBadArgument, "No open connection with that handle");
  Runner run = LayerRunner(*s);
  return RunFile(run, options, path, false);
}

std::string DataFilePath(const std::string& schema_dir, std::string_view backend,
                         std::string_view name) {
  const std::filesystem::path dir(schema_dir);
  const std::filesystem::path own = dir / std::string(backend) / std::string(name);
  // Passing an error code keeps exists from throwing; a path that cannot be checked counts as
  // absent.
  std::error_code ec;
  if (std::filesystem::exists(own, ec)) return own.string();
  // The shared sample file is returned without a check that it exists, so a missing one only shows
  // when it is read.
  return (dir / "sample" / std::string(name)).string();
}

}  // namespace lyx::schema
