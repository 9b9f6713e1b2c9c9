// A statement of the native SQLite client, and the connection's cache of
// compiled statements it runs from (keyed by the SQL text, least recently
// used dropped first). Owns the compiled statements; the sqlite3 handle
// is the connection's, shared so that it closes after its last statement.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/client.h"

namespace lyx::sqlite {

// One SQL text compiled: its statements in order (a text may hold
// several), each compiled when the text first runs up to it.
struct Compiled {
  std::string sql;
  std::vector<sqlite3_stmt*> parts;
  size_t tail = 0;        // where the text not yet compiled begins
  bool complete = false;  // every statement of the text is compiled
  bool in_use = false;    // a statement runs from it now
  bool cached = false;    // kept in the connection's cache

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled();
};

// What a connection shares with its statements: the handle, the
// transaction mode and the cache of compiled texts.
struct Link {
  sqlite3* db = nullptr;
  bool autocommit = true;
  size_t capacity = 256;  // compiled texts kept
  std::list<std::shared_ptr<Compiled>> recent;  // most recently used first
  std::unordered_map<std::string, std::list<std::shared_ptr<Compiled>>::iterator> index;

  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();  // drops the cache and closes the handle
  // The compiled form of a text: the cached one, or a new entry (a
  // private one while the cached one is running).
  std::shared_ptr<Compiled> Lookup(const std::string& sql);
  // Begins a transaction when autocommit is off and none is open.
  client::Status BeginIfManual();
  // Runs a text without parameters or result (BEGIN, COMMIT, a PRAGMA).
  client::Status RunText(const std::string& sql);
  void Close();
};

class SqliteStatement final : public client::Statement {
 public:
  explicit SqliteStatement(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  ~SqliteStatement() override;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  client::Status Prepare(const std::string& sql) override;
  client::Status SetQueryTimeout(int32_t seconds) override;
  client::Status ExecuteDirect(const std::string& sql,
                               const std::vector<client::Param>& params) override;
  client::Status ExecutePrepared(const std::vector<client::Param>& params) override;
  client::Status RowCount(int64_t& count) override;
  client::Status DescribeColumns(bool with_base_names,
                                 std::vector<client::ColumnInfo>& columns) override;
  client::Status FetchAll(const std::vector<client::ColumnInfo>& columns,
                          client::FetchKindFn fetch_kind, std::vector<client::Row>& rows) override;
  client::Status CloseCursor() override;
  void Cancel() override;

 private:
  client::Status Execute(const std::shared_ptr<Compiled>& c,
                         const std::vector<client::Param>& params);
  sqlite3_stmt* Current() const;

  std::shared_ptr<Link> link_;
  std::shared_ptr<Compiled> prepared_;  // of Prepare
  std::shared_ptr<Compiled> running_;   // whose last statement holds the result
  bool has_row_ = false;                // a result row waits to be fetched
  int64_t changes_ = 0;
};

// The primary-key columns of a table, in key order (the name matched
// without regard to case).
client::Status PrimaryKeys(Link& link, const std::string& table,
                           std::vector<std::string>& columns);

}  // namespace lyx::sqlite
