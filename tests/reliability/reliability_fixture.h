// Shared support of the reliability tests: the run size, worker processes
// started by fork() (each with a component of its own), a log of the calls
// each worker made, and a plain ODBC session of the test that holds rows in
// an open transaction.
//
// Size: the CI size by default; LYX_RELIABILITY_SCALE=full (or any number
// above 1, the factor) runs the larger size.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "customers/db_customer.h"
#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/records.h"
#include "tests/support/component_db.h"

namespace lyx::test::rel {

// True when LYX_RELIABILITY_SCALE asks for the larger size.
inline bool FullScale() {
  const char* s = std::getenv("LYX_RELIABILITY_SCALE");
  if (!s || !*s) return false;
  const std::string v = s;
  return v == "full" || std::atoi(s) > 1;
}

// ci at the CI size, full at the larger size.
inline int Scaled(int ci, int full) { return FullScale() ? full : ci; }

// ---- Worker processes ----

// Runs body(i) for i = 0..count-1, each in a child process of its own, on a
// fresh thread there (so that it starts its own component). The parent
// must not have started a component on any live thread, and the children
// never touch the parent's connections. A child that runs longer than
// limit_seconds is killed by its alarm. Answers each child's exit status
// (the value body returned, or 128 + signal).
inline std::vector<int> RunInProcesses(int count, const std::function<int(int)>& body,
                                       unsigned limit_seconds = 600) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(limit_seconds);
      int rc = 1;
      std::thread([&] { rc = body(i); }).join();
      _exit(rc);
    }
    pids.push_back(pid);
  }
  std::vector<int> out;
  for (pid_t pid : pids) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
      out.push_back(-1);
    } else {
      out.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
  }
  return out;
}

// ---- Call logs ----

// One call a worker made: what it did, what it answered, the Message, and
// whatever the check needs to find its rows (keys, IDs).
struct CallRecord {
  int worker = 0;
  std::string op;
  bool ok = false;
  std::string message;
  std::string detail;
};

inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

inline std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The log file of one worker of a run on cdb.
inline std::string LogPath(const ComponentDb& cdb, const std::string& run, int worker) {
  std::string base = cdb.db.database;
  const size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  return ScratchDir() + "/" + base + "-" + run + "-" + std::to_string(worker) + ".log";
}

// Appends one record to a worker's log, at once (a worker that dies
// leaves what it did so far).
class CallLog {
 public:
  CallLog(const std::string& path, int worker) : out_(path, std::ios::trunc), worker_(worker) {}
  void Add(const std::string& op, bool ok, const std::string& message,
           const std::string& detail = "") {
    out_ << op << '\t' << (ok ? 1 : 0) << '\t' << Escape(message) << '\t' << Escape(detail)
         << '\n';
    out_.flush();
  }
  int worker() const { return worker_; }

 private:
  std::ofstream out_;
  int worker_;
};

inline std::vector<CallRecord> ReadLog(const std::string& path, int worker) {
  std::vector<CallRecord> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    size_t from = 0;
    for (size_t at; (at = line.find('\t', from)) != std::string::npos; from = at + 1)
      f.push_back(line.substr(from, at - from));
    f.push_back(line.substr(from));
    if (f.size() != 4) continue;
    out.push_back({worker, f[0], f[1] == "1", Unescape(f[2]), Unescape(f[3])});
  }
  return out;
}

// A refusal with the service ID it names written "*": a new service that
// takes a ServiceID in use, or a service changed by another user since its
// caller loaded it. Any other message as it is.
inline std::string WithoutServiceID(const std::string& message) {
  static const std::pair<std::string, std::string> kNamed[] = {
      {"ServiceID ", " is already used by another service of the customer."},
      {"Service ", " has been changed by another user since it was loaded."}};
  for (const auto& [head, tail] : kNamed)
    if (message.size() > head.size() + tail.size() && message.starts_with(head) &&
        message.ends_with(tail))
      return head + "*" + tail;
  return message;
}

// ---- A session of the test that holds rows ----

// A plain ODBC connection in manual-commit mode: the rows its statements
// change stay held (on SQLite: the whole database's write lock) until
// Rollback or Commit.
class HoldingSession {
 public:
  explicit HoldingSession(const TestDatabase& db) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    const std::string connect = db.ConnectString();
    connected_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(),
                                                SQL_NTS, nullptr, 0, nullptr,
                                                SQL_DRIVER_NOPROMPT));
    if (connected_)
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  }
  ~HoldingSession() {
    if (connected_) {
      SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      SQLDisconnect(dbc_);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  HoldingSession(const HoldingSession&) = delete;
  HoldingSession& operator=(const HoldingSession&) = delete;

  bool connected() const { return connected_; }

  // Runs one statement in the open transaction; "" on success, else the
  // driver's error text.
  std::string Execute(const std::string& sql) {
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string error;
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      SQLCHAR state[6] = {0}, text[512] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT len = 0;
      SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, text, sizeof text, &len);
      error = std::string(reinterpret_cast<char*>(state)) + ": " +
              reinterpret_cast<char*>(text);
      if (error == ": ") error = "statement failed";
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return error;
  }
  bool Rollback() { return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK)); }
  bool Commit() { return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT)); }

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool connected_ = false;
};

// The customer row as a client holds it, read on a connection of its own
// (no test assertions: also used in the workers).
inline Z1_CUSTOMER_TYPE StoredCustomer(const ComponentDb& cdb, int key) {
  Z1_CUSTOMER_TYPE c;
  bool read = false;
  // Under many writers a read may find the database busy; it is tried
  // again, so that no caller goes on with an empty customer record.
  for (int attempt = 0; attempt < 100 && !read; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::OnFreshThread([&] {
      const test::TestDatabase& d = cdb.db;
      db::SetDefaultConnectParams(d.user, d.password, d.server, d.driver, d.database);
      if (db::InitDatabase(true, cdb.prefix) != 0) return;
      db::QueryRecord q;
      if (db::BuildQuery(0, q, "SELECT * FROM tblCustomer WHERE CustomerKey = " +
                                   std::to_string(key)) != 0)
        return;
      const int16_t rs = db::Query(lyxrtStatic, q);
      if (rs <= 0) return;
      if (!db::IsEOF(rs) && ReadCustomer(rs) == 0) {
        c = WorkingCustomer();
        read = true;
      }
      db::CloseResultset(rs);
    });
  }
  return c;
}

}  // namespace lyx::test::rel
