// The plain clients of the performance report: one small statement
// interface over the sqlite3 C API, libpq and plain ODBC, so that each
// floor (the statements an operation needs, written by hand) is written
// once and run through all three. Statements are prepared once per
// connection and kept; parameters are typed (a key, a text, a date, a
// date-time, an amount, a null) and sent the way each client sends them.
// Every value of every row read is copied out as text. Benchmarks only.
// MariaDB has no native client here (its C API's headers are not part of
// the build): its floors go through plain ODBC.
#pragma once

#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lyx::bench {

struct Param {
  enum Kind { kInt, kText, kDay, kStamp, kAmount, kNull } kind;
  std::string value;
};
inline Param I(long long v) { return {Param::kInt, std::to_string(v)}; }
inline Param T(std::string v) { return {Param::kText, std::move(v)}; }
inline Param D(std::string v) { return {Param::kDay, std::move(v)}; }
inline Param S(std::string v) { return {Param::kStamp, std::move(v)}; }
inline Param A(std::string v) { return {Param::kAmount, std::move(v)}; }
inline Param N() { return {Param::kNull, ""}; }

// What a statement gave: the rows read (every value copied), the first
// value of the first row (a key read back) and the first value of every
// row (the keys a multi-row INSERT ... RETURNING gave).
struct Result {
  long rows = 0;
  std::string first;
  std::vector<std::string> keys;
};

class PlainSql {
 public:
  virtual ~PlainSql() = default;
  virtual bool ok() const = 0;
  // Runs the statement (prepared on first use); false on an error.
  bool Run(const std::string& sql, const std::vector<Param>& params = {},
           Result* out = nullptr) {
    ++statements;
    Result scratch;
    return Execute(sql, params, out ? *out : scratch);
  }
  virtual bool Begin(bool write) = 0;
  virtual bool Commit() = 0;
  virtual bool Rollback() = 0;
  // The key the last INSERT gave, for the clients without RETURNING.
  virtual bool LastKey(std::string&) { return false; }
  long statements = 0;  // statements and ends of transactions sent

 protected:
  virtual bool Execute(const std::string& sql, const std::vector<Param>& params, Result& out) = 0;
};

// ---- sqlite3 C API ----

class NativeSqlite : public PlainSql {
 public:
  explicit NativeSqlite(const std::string& file) {
    ok_ = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // The settings the component's connection has: WAL, foreign keys,
    // synchronous NORMAL (the driver's default), the same busy wait.
    ok_ = ok_ && Plain("PRAGMA journal_mode=WAL") && Plain("PRAGMA foreign_keys=ON") &&
          Plain("PRAGMA synchronous=NORMAL");
    if (ok_) sqlite3_busy_timeout(db_, 200);
  }
  ~NativeSqlite() override {
    for (auto& [sql, st] : prepared_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  bool ok() const override { return ok_; }
  bool Begin(bool write) override {
    ++statements;
    return Plain(write ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  bool Commit() override {
    ++statements;
    return Plain("COMMIT");
  }
  bool Rollback() override { return Plain("ROLLBACK"); }
  bool LastKey(std::string& key) override {
    key = std::to_string(sqlite3_last_insert_rowid(db_));
    return true;
  }

 protected:
  bool Execute(const std::string& sql, const std::vector<Param>& params, Result& out) override {
    sqlite3_stmt*& st = prepared_[sql];
    if (!st && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return Fail(sql);
    for (size_t i = 0; i < params.size(); ++i) {
      const int n = static_cast<int>(i + 1);
      const Param& p = params[i];
      if (p.kind == Param::kNull)
        sqlite3_bind_null(st, n);
      else if (p.kind == Param::kInt)
        sqlite3_bind_int64(st, n, std::atoll(p.value.c_str()));
      else
        sqlite3_bind_text(st, n, p.value.data(), static_cast<int>(p.value.size()),
                          SQLITE_TRANSIENT);
    }
    out = {};
    int rc;
    const int cols = sqlite3_column_count(st);
    std::vector<std::string> row(static_cast<size_t>(cols));
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (int c = 0; c < cols; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        row[c].assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st, c)));
      }
      if (out.rows++ == 0 && cols > 0) out.first = row[0];
      if (cols > 0) out.keys.push_back(row[0]);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE || Fail(sql);
  }

 private:
  bool Plain(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Fail(const std::string& sql) {
    std::fprintf(stderr, "sqlite3: %s: %s\n", sqlite3_errmsg(db_), sql.c_str());
    return false;
  }
  sqlite3* db_ = nullptr;
  bool ok_ = false;
  std::map<std::string, sqlite3_stmt*> prepared_;
};

// ---- libpq ----

class NativePostgres : public PlainSql {
 public:
  NativePostgres(const std::string& socket_dir, const std::string& database,
                 const std::string& user, const std::string& password) {
    const char* keys[] = {"host", "dbname", "user", "password", nullptr};
    const char* values[] = {socket_dir.c_str(), database.c_str(), user.c_str(), password.c_str(),
                            nullptr};
    pg_ = PQconnectdbParams(keys, values, 0);
    ok_ = PQstatus(pg_) == CONNECTION_OK;
    if (!ok_) std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pg_));
  }
  ~NativePostgres() override { PQfinish(pg_); }
  bool ok() const override { return ok_; }
  bool Begin(bool) override {
    ++statements;
    return Plain("BEGIN");
  }
  bool Commit() override {
    ++statements;
    return Plain("COMMIT");
  }
  bool Rollback() override { return Plain("ROLLBACK"); }

 protected:
  bool Execute(const std::string& sql, const std::vector<Param>& params, Result& out) override {
    auto it = names_.find(sql);
    if (it == names_.end()) {
      // ? placeholders become $n.
      std::string text;
      int n = 0;
      for (char c : sql) text += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
      const std::string name = "p" + std::to_string(names_.size());
      PGresult* r = PQprepare(pg_, name.c_str(), text.c_str(), 0, nullptr);
      const bool prepared = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!prepared) return Fail(sql);
      it = names_.emplace(sql, name).first;
    }
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i)
      values[i] = params[i].kind == Param::kNull ? nullptr : params[i].value.c_str();
    PGresult* r = PQexecPrepared(pg_, it->second.c_str(), static_cast<int>(values.size()),
                                 values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    out = {};
    if (status == PGRES_TUPLES_OK) {
      const int rows = PQntuples(r), cols = PQnfields(r);
      std::vector<std::string> row(static_cast<size_t>(cols));
      for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < cols; ++c)
          row[c].assign(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c)));
        if (cols > 0) out.keys.push_back(row[0]);
      }
      out.rows = rows;
      if (rows > 0 && cols > 0) out.first = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK || Fail(sql);
  }

 private:
  bool Plain(const char* sql) {
    PGresult* r = PQexec(pg_, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  bool Fail(const std::string& sql) {
    std::fprintf(stderr, "libpq: %s: %s\n", PQerrorMessage(pg_), sql.c_str());
    return false;
  }
  PGconn* pg_ = nullptr;
  bool ok_ = false;
  std::map<std::string, std::string> names_;
};

// ---- plain ODBC ----

class PlainOdbc : public PlainSql {
 public:
  // typed: dates, date-times and amounts go with their SQL types (the
  // servers); otherwise everything but keys goes as text (SQLite).
  // last_key: the query that gives the key the last INSERT made.
  PlainOdbc(const std::string& connect, bool typed,
            std::string last_key = "SELECT last_insert_rowid()")
      : typed_(typed), last_key_(std::move(last_key)) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    ok_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS,
                                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  }
  ~PlainOdbc() override {
    for (auto& [sql, st] : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  bool ok() const override { return ok_; }
  bool Begin(bool) override {
    return SQL_SUCCEEDED(
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0));
  }
  bool Commit() override { return End(SQL_COMMIT); }
  bool Rollback() override { return End(SQL_ROLLBACK); }
  bool LastKey(std::string& key) override {
    Result r;
    const bool ok = Execute(last_key_, {}, r);
    key = r.first;
    return ok;
  }
  SQLHDBC dbc() const { return dbc_; }

 protected:
  bool Execute(const std::string& sql, const std::vector<Param>& params, Result& out) override {
    SQLHSTMT& st = prepared_[sql];
    if (!st) {
      SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
      if (!SQL_SUCCEEDED(SQLPrepare(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) return Fail(st, sql);
    }
    std::deque<SQLINTEGER> ints;
    std::vector<SQLLEN> lens(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      const auto n = static_cast<SQLUSMALLINT>(i + 1);
      if (p.kind == Param::kInt) {
        ints.push_back(std::atoi(p.value.c_str()));
        SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ints.back(), 0,
                         nullptr);
        continue;
      }
      SQLSMALLINT type = SQL_VARCHAR, digits = 0;
      SQLULEN size = 255;
      if (typed_ && p.kind == Param::kDay) type = SQL_TYPE_DATE, size = 10;
      if (typed_ && p.kind == Param::kStamp) type = SQL_TYPE_TIMESTAMP, size = 19;
      if (typed_ && p.kind == Param::kAmount) type = SQL_NUMERIC, size = 19, digits = 4;
      lens[i] = p.kind == Param::kNull ? SQL_NULL_DATA : static_cast<SQLLEN>(p.value.size());
      SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, type, size, digits,
                       const_cast<char*>(p.value.data()), 0, &lens[i]);
    }
    const SQLRETURN rc = SQLExecute(st);
    out = {};
    bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    SQLSMALLINT cols = 0;
    if (ok && SQL_SUCCEEDED(SQLNumResultCols(st, &cols)) && cols > 0) {
      std::vector<std::string> row(static_cast<size_t>(cols));
      char buf[2048];
      while (SQL_SUCCEEDED(SQLFetch(st))) {
        for (SQLSMALLINT c = 1; c <= cols; ++c) {
          SQLLEN len = 0;
          SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &len);
          row[c - 1].assign(buf, len > 0 ? static_cast<size_t>(len) : 0);
        }
        if (out.rows++ == 0) out.first = row[0];
        out.keys.push_back(row[0]);
      }
    }
    if (!ok) Fail(st, sql);
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    return ok;
  }

 private:
  bool End(SQLSMALLINT how) {
    ++statements;
    const bool ok = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, how));
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    return ok;
  }
  bool Fail(SQLHSTMT st, const std::string& sql) {
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, text, sizeof text, &len);
    std::fprintf(stderr, "odbc: %s %s: %s\n", state, text, sql.c_str());
    return false;
  }
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool ok_ = false, typed_;
  std::string last_key_;
  std::map<std::string, SQLHSTMT> prepared_;
};

}  // namespace lyx::bench
