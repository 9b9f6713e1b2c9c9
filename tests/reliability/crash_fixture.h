// Support of the crash tests: a dump of every table of a database read on
// a plain ODBC connection of its own (so that the reader never shares the
// component's layer), a copy of a database to go back to, and a forked
// child that runs one operation with the layer's crash hook set
// (database/fault_hook.h) while the parent waits for it with a limit.
#pragma once

#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/fault_hook.h"
#include "tests/support/component_db.h"
#include "tests/support/test_db.h"

namespace lyx::crash {

using test::TestDatabase;
using Cells = std::vector<std::optional<std::string>>;

// A result read whole as text; error is the driver's text of a failure.
struct TextResult {
  std::vector<std::string> columns;
  std::vector<Cells> rows;
  std::string error;
};

inline std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len)))
    return "unknown ODBC error";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// Runs each statement on one fresh connection; answers the result of each
// (a failed connection: one result with the error).
inline std::vector<TextResult> QueryAll(const TestDatabase& db,
                                        const std::vector<std::string>& sqls) {
  std::vector<TextResult> all;
  TextResult out;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string connect = db.ConnectString();
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr,
                                      0, nullptr, SQL_DRIVER_NOPROMPT))) {
    out.error = "connect: " + Diagnostic(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return {out};
  }
  for (const std::string& sql : sqls) {
    out = TextResult{};
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      out.error = Diagnostic(SQL_HANDLE_STMT, stmt) + "\n" + sql;
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      all.push_back(std::move(out));
      continue;
    }
    SQLSMALLINT n = 0;
    SQLNumResultCols(stmt, &n);
    for (SQLSMALLINT c = 1; c <= n; ++c) {
      SQLCHAR name[256] = {0};
      SQLSMALLINT len = 0;
      SQLColAttribute(stmt, c, SQL_DESC_LABEL, name, sizeof name, &len, nullptr);
      out.columns.emplace_back(reinterpret_cast<char*>(name));
    }
    while (n > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
      Cells row;
      for (SQLSMALLINT c = 1; c <= n; ++c) {
        std::string value;
        char buf[4096];
        SQLLEN got = 0;
        bool null = false;
        for (;;) {
          rc = SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &got);
          if (rc == SQL_NO_DATA) break;
          if (!SQL_SUCCEEDED(rc)) {
            out.error = Diagnostic(SQL_HANDLE_STMT, stmt);
            break;
          }
          if (got == SQL_NULL_DATA) {
            null = true;
            break;
          }
          const size_t piece = (got == SQL_NO_TOTAL || got >= static_cast<SQLLEN>(sizeof buf))
                                   ? sizeof buf - 1
                                   : static_cast<size_t>(got);
          value.append(buf, piece);
          if (rc == SQL_SUCCESS) break;
        }
        row.push_back(null ? std::nullopt : std::optional<std::string>(value));
      }
      out.rows.push_back(std::move(row));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    all.push_back(std::move(out));
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return all;
}

// The result of one statement on a fresh connection.
inline TextResult QueryText(const TestDatabase& db, const std::string& sql) {
  return QueryAll(db, {sql}).front();
}

inline bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The customer lock mark: written into tblCustomer inside the transaction
// and cleared by a statement of its own after the commit.
inline bool IsLockMarkColumn(const std::string& column) {
  for (const char* c : {"LockUserID", "LockDateTime", "LockCount"})
    if (SameName(column, c)) return true;
  return false;
}

// Local time as the component writes date-times.
inline std::string LocalTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

inline bool IsDateTimeText(const std::string& v) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  if (v.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i)
    if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(v[i])) : v[i] != kShape[i])
      return false;
  return true;
}

// The tables of the database, by name.
inline std::vector<std::string> TableNames(const TestDatabase& db) {
  const std::string schema = db.backend == "mariadb" ? "DATABASE()" : "'public'";
  const TextResult r = QueryText(
      db, db.backend == "sqlite"
              ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_stat1' "
                "ORDER BY name"
              : "SELECT table_name FROM information_schema.tables WHERE table_schema = " +
                    schema + " AND table_type = 'BASE TABLE' ORDER BY table_name");
  std::vector<std::string> names;
  for (const Cells& row : r.rows) names.push_back(row[0].value_or(""));
  return names;
}

// What a database holds: every row of every table, one line per row
// ("== table" heads each table), rows sorted; once without the lock-mark
// columns (tables) and once with them (whole). Date-times written since
// `since` (runs of the operation at different seconds) read as <now>. A
// failure to read is a line "!! error".
struct Contents {
  std::vector<std::string> tables;
  std::vector<std::string> whole;
  std::vector<TextResult> extra;  // the results of the extra statements
};

// Reads the tables on one connection, then runs the extra statements on it.
inline Contents ReadContents(const TestDatabase& db, const std::vector<std::string>& tables,
                             const std::string& since,
                             const std::vector<std::string>& extra = {}) {
  std::vector<std::string> sqls;
  for (const std::string& t : tables) sqls.push_back("SELECT * FROM " + t);
  sqls.insert(sqls.end(), extra.begin(), extra.end());
  std::vector<TextResult> results = QueryAll(db, sqls);
  Contents out;
  if (results.size() != sqls.size()) {
    out.tables = out.whole = {"!! " + results.front().error};
    return out;
  }
  for (size_t t = 0; t < tables.size(); ++t) {
    const TextResult& rows = results[t];
    for (auto* dump : {&out.tables, &out.whole}) dump->push_back("== " + tables[t]);
    if (!rows.error.empty()) {
      for (auto* dump : {&out.tables, &out.whole}) dump->push_back("!! " + rows.error);
      continue;
    }
    std::vector<std::string> plain, whole;
    for (const Cells& r : rows.rows) {
      std::string line, full;
      for (size_t c = 0; c < r.size(); ++c) {
        std::string v = r[c] ? *r[c] : "NULL";
        if (r[c] && IsDateTimeText(v) && v.substr(0, 19) >= since) v = "<now>";
        full += v + "|";
        if (!IsLockMarkColumn(rows.columns[c])) line += v + "|";
      }
      plain.push_back(line);
      whole.push_back(full);
    }
    std::sort(plain.begin(), plain.end());
    std::sort(whole.begin(), whole.end());
    out.tables.insert(out.tables.end(), plain.begin(), plain.end());
    out.whole.insert(out.whole.end(), whole.begin(), whole.end());
  }
  out.extra.assign(results.begin() + static_cast<long>(tables.size()), results.end());
  return out;
}

// The first lines where two dumps part, for a failure message.
inline std::string DumpDifference(const std::vector<std::string>& a,
                                  const std::vector<std::string>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::string table;
  for (size_t j = 0; j < i && j < a.size(); ++j)
    if (a[j].rfind("== ", 0) == 0) table = a[j];
  return table + "\n  expected: " + (i < a.size() ? a[i] : "(end)") +
         "\n  actual:   " + (i < b.size() ? b[i] : "(end)");
}

// "ok" when SQLite finds the file sound, or MariaDB every table (CHECK
// TABLE answers one row per table, its last column 'OK' when sound).
inline std::string IntegrityCheck(const TestDatabase& db) {
  if (db.backend == "mariadb") {
    std::string tables;
    for (const std::string& t : TableNames(db)) tables += (tables.empty() ? "" : ", ") + t;
    const TextResult r = QueryText(db, "CHECK TABLE " + tables);
    if (!r.error.empty()) return r.error;
    if (r.rows.empty()) return "CHECK TABLE answered no rows";
    std::string faults;
    for (const Cells& row : r.rows)
      if (row.size() < 4 || row.back().value_or("") != "OK")
        faults += (faults.empty() ? "" : "; ") + row.front().value_or("?") + ": " +
                  row.back().value_or("NULL");
    return faults.empty() ? "ok" : faults;
  }
  const TextResult r = QueryText(db, "PRAGMA integrity_check");
  if (!r.error.empty()) return r.error;
  std::string all;
  for (const Cells& row : r.rows) all += (all.empty() ? "" : "; ") + row[0].value_or("NULL");
  return all;
}

// A copy of a database to go back to: the file on SQLite, a template
// database on PostgreSQL (with the sequence positions, which a rolled-back
// transaction does not give back), on MariaDB a database holding a copy of
// every table (with the tables' AUTO_INCREMENT counters, which a rollback
// does not give back either); the original's rows are put back in place,
// so its own definitions stay.
class Snapshot {
 public:
  explicit Snapshot(const TestDatabase& db) : db_(db) {
    if (db_.backend == "mariadb") {
      copy_ = db_.database + "_snap";
      tables_ = TableNames(db_);
      std::vector<std::string> sqls = {"CREATE DATABASE " + copy_};
      for (const std::string& t : tables_) {
        sqls.push_back("CREATE TABLE " + copy_ + "." + t + " LIKE " + db_.database + "." + t);
        sqls.push_back("INSERT INTO " + copy_ + "." + t + " SELECT * FROM " + db_.database +
                       "." + t);
      }
      error_ = Admin(sqls);
      for (const auto& [table, next] : Counters()) counters_[table] = next;
      return;
    }
    if (db_.backend == "sqlite") {
      copy_ = db_.database + ".snapshot";
      std::filesystem::copy_file(db_.database, copy_,
                                 std::filesystem::copy_options::overwrite_existing);
      if (std::filesystem::exists(db_.database + "-wal"))
        std::filesystem::copy_file(db_.database + "-wal", copy_ + "-wal",
                                   std::filesystem::copy_options::overwrite_existing);
      return;
    }
    copy_ = db_.database + "_snap";
    Admin({"CREATE DATABASE " + copy_ + " TEMPLATE " + db_.database});
    const TextResult seq =
        QueryText(db_, "SELECT schemaname || '.' || sequencename, last_value FROM pg_sequences");
    std::string sql;
    for (const Cells& s : seq.rows)
      sql += std::string(sql.empty() ? "SELECT " : ", ") + "setval('" + s[0].value_or("") +
             "', " + (s[1] ? *s[1] + ", true)" : "1, false)");
    reset_sequences_ = sql;
  }
  ~Snapshot() {
    if (db_.backend == "sqlite") {
      for (const char* suffix : {"", "-wal"}) std::filesystem::remove(copy_ + suffix);
    } else {
      Admin({"DROP DATABASE IF EXISTS " + copy_ +
             (db_.backend == "postgres" ? " WITH (FORCE)" : "")});
    }
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Back to the copy; "" or what failed.
  std::string Restore() const {
    if (db_.backend == "mariadb") {
      if (!error_.empty()) return "the copy failed: " + error_;
      std::vector<std::string> sqls = {"SET FOREIGN_KEY_CHECKS = 0"};
      for (const std::string& t : tables_) {
        sqls.push_back("DELETE FROM " + t);
        sqls.push_back("INSERT INTO " + t + " SELECT * FROM " + copy_ + "." + t);
      }
      for (const std::string& sql : ResetSequences()) sqls.push_back(sql);
      std::string errors;
      for (const TextResult& r : QueryAll(db_, sqls))
        if (!r.error.empty()) errors += r.error + "\n";
      return errors;
    }
    if (db_.backend == "sqlite") {
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(db_.database + suffix);
      std::filesystem::copy_file(copy_, db_.database);
      if (std::filesystem::exists(copy_ + "-wal"))
        std::filesystem::copy_file(copy_ + "-wal", db_.database + "-wal");
      return "";
    }
    return Admin({"DROP DATABASE IF EXISTS " + db_.database + " WITH (FORCE)",
                  "CREATE DATABASE " + db_.database + " TEMPLATE " + copy_});
  }
  // The statements that set the sequences where the copy had them (none
  // on SQLite, whose counters a rollback restores; on MariaDB those of the
  // tables whose counter has moved since).
  std::vector<std::string> ResetSequences() const {
    if (db_.backend == "mariadb") {
      std::vector<std::string> sqls;
      for (const auto& [table, next] : Counters()) {
        const auto it = counters_.find(table);
        if (it != counters_.end() && it->second != next)
          sqls.push_back("ALTER TABLE " + table + " AUTO_INCREMENT = " + it->second);
      }
      return sqls;
    }
    if (reset_sequences_.empty()) return {};
    return {reset_sequences_};
  }

 private:
  std::string Admin(const std::vector<std::string>& sqls) const {
    TestDatabase admin = db_;
    admin.database = db_.backend == "mariadb" ? "mysql" : "postgres";
    for (const std::string& sql : sqls)
      if (std::string e = test::ExecuteSql(admin, sql); !e.empty()) return e;
    return "";
  }
  // MariaDB: each table's next AUTO_INCREMENT value, by table.
  std::vector<std::pair<std::string, std::string>> Counters() const {
    const TextResult r = QueryText(
        db_, "SELECT table_name, auto_increment FROM information_schema.tables WHERE "
             "table_schema = DATABASE() AND auto_increment IS NOT NULL");
    std::vector<std::pair<std::string, std::string>> out;
    for (const Cells& row : r.rows) out.emplace_back(row[0].value_or(""), row[1].value_or(""));
    return out;
  }
  TestDatabase db_;
  std::string copy_;
  std::string reset_sequences_;
  std::vector<std::string> tables_;
  std::map<std::string, std::string> counters_;
  std::string error_;
};

// How a child ended.
struct ChildEnd {
  bool killed = false;   // by SIGKILL (the crash hook, or the parent's limit)
  bool timed_out = false;
  int exit_code = -1;    // when it exited
  int signal = 0;        // when a signal ended it
};

// Runs body in a forked child with LYX_FAULT_AFTER_STATEMENTS=k (0: not
// set); the child's exit code is what body answers. The parent waits up to
// limit, then kills it. Only the calling thread lives on in the child, so
// body starts the component itself; nothing of the child's state comes
// back but the database and the exit code.
inline ChildEnd RunInChild(const std::function<int()>& body, int64_t k,
                           std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (k > 0)
      setenv(db::kFaultAfterStatementsVariable, std::to_string(k).c_str(), 1);
    else
      unsetenv(db::kFaultAfterStatementsVariable);
    const int code = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  ChildEnd end;
  if (pid < 0) return end;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (auto pause = std::chrono::microseconds(200);;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      end.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    end.killed = end.signal == SIGKILL;
  }
  return end;
}

// A number from the environment, or the fallback.
inline long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == '\0' && n > 0 ? n : fallback;
}

}  // namespace lyx::crash
