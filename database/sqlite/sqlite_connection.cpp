/*
 * Opens an SQLite database from a connect string and serves it to the layer as a
 * client::Connection. Connect opens the handle into a Link, and Configure then applies the
 * settings; statements hold the same Link, so they notice when Disconnect closes it. Manual commit
 * is a flag on the Link: the statement code sends BEGIN when it is off and no transaction is open,
 * while this class sends the COMMIT or ROLLBACK.
 */
#include "database/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <cctype>

#include "database/sqlite/sqlite_error.h"
#include "database/sqlite/sqlite_statement.h"
#include "interface/text_util.h"

namespace lyx::sqlite {
namespace {

using client::Status;

// The driver's busy wait when the connect string names none.
constexpr int kDefaultBusyTimeoutMs = 100000;

bool IsWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsOn(const std::string& s) {
  return s == "1" || EqualNoCase(s, "yes") || EqualNoCase(s, "true") || EqualNoCase(s, "on");
}

class SqliteConnection final : public client::Connection {
 public:
  explicit SqliteConnection(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  client::Kind ClientKind() const override { return client::Kind::kSqlite; }
  std::string DbmsName() override { return "SQLite"; }
  void* NativeHandle() override { return link_->db; }
  bool TimesQueries() const override { return false; }

  Status NewStatement(std::unique_ptr<client::Statement>& out) override {
    if (!link_->db) return client::Failure("The connection is closed.");
    out = std::make_unique<SqliteStatement>(link_);
    return {};
  }

  // Turning autocommit on commits what is open, as ODBC does.
  Status SetAutocommit(bool on) override {
    Status st;
    // The link's flag is the mode asked for; sqlite3_get_autocommit answers 0 while a transaction
    // is really open. A COMMIT that fails leaves the flag as it was, so the caller can still end
    // the transaction.
    if (on && !link_->autocommit && link_->db && !sqlite3_get_autocommit(link_->db))
      st = link_->RunText("COMMIT");
    if (st.ok) link_->autocommit = on;
    return st;
  }

  Status EndTransaction(bool commit) override {
    // With no transaction open this succeeds without sending anything, where SQLite would answer
    // COMMIT with an error.
    if (link_->autocommit || !link_->db || sqlite3_get_autocommit(link_->db)) return {};
    return link_->RunText(commit ? "COMMIT" : "ROLLBACK");
  }

  Status PrimaryKeys(const std::string& table, std::vector<std::string>& columns) override {
    return sqlite::PrimaryKeys(*link_, table, columns);
  }

  Status SetConnectOption(int32_t, intptr_t) override {
    return client::Failure("The SQLite client takes no connection options.");
  }

  Status Disconnect() override {
    link_->Close();
    return {};
  }

  // The driver's settings of a new connection; like the driver, a setting
  // the database refuses (a journal mode on a read-only file) is skipped.
  void Configure(const std::string& connect_string) {
    const std::string timeout = client::ConnectAttribute(connect_string, "Timeout");
    int ms = kDefaultBusyTimeoutMs;
    if (!timeout.empty() && IsWord(timeout) && std::isdigit(static_cast<unsigned char>(timeout[0])))
      ms = std::stoi(timeout);
    sqlite3_busy_timeout(link_->db, ms);
    const std::string journal = client::ConnectAttribute(connect_string, "JournalMode");
    if (IsWord(journal)) link_->RunText("PRAGMA journal_mode = " + journal);
    link_->RunText("PRAGMA synchronous = NORMAL");
    const bool fk = IsOn(client::ConnectAttribute(connect_string, "FKSupport"));
    // Sent for off as well, because the library's default depends on how it was built.
    link_->RunText(fk ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  }

 private:
  std::shared_ptr<Link> link_;
};

}  // namespace

std::unique_ptr<client::Connection> Connect(const std::string& connect_string, bool read_only,
                                            Status& st) {
  const std::string path = client::ConnectAttribute(connect_string, "DATABASE");
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (read_only) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE;
    if (!IsOn(client::ConnectAttribute(connect_string, "NoCreat"))) flags |= SQLITE_OPEN_CREATE;
  }
  auto link = std::make_shared<Link>();
  const int rc = sqlite3_open_v2(path.c_str(), &link->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    st = StatusOf(link->db, rc);
    return nullptr;  // the link closes the handle
  }
  // From here on calls answer extended codes, such as 517 for a busy snapshot, whose low byte is
  // the plain SQLITE_BUSY, 5.
  sqlite3_extended_result_codes(link->db, 1);
  auto c = std::make_unique<SqliteConnection>(std::move(link));
  c->Configure(connect_string);
  st = {};
  return c;
}

}  // namespace lyx::sqlite
