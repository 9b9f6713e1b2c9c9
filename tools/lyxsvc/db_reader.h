// The plain reading lyxsvc does beside the component: a connection of its
// own in the thread's database layer, rows as text by column label, a
// customer record as the client holds it, and finding a customer by key or
// ID. Nothing here keeps state between calls; a SqlConnection belongs to
// the thread that opened it and never touches the layer's default
// connection, which a Main on that thread may be using.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/client.h"
#include "interface/records.h"
#include "interface/value.h"
#include "tools/lyxsvc/connection.h"

namespace lyx::db {
struct Session;
}

namespace lyx::cli {

// One result row: column label (lower case) -> text, nullopt for NULL.
using SqlRow = std::map<std::string, std::optional<std::string>>;

// A connection of the tool, made in the calling thread's database layer as
// the component makes its own (the same connect values, client, dialect and
// error classification); statements run in autocommit unless in
// ExecuteInTransaction. Errors come back as one line in the layer's words,
// never holding the password or the connect string.
class SqlConnection {
 public:
  SqlConnection() = default;
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;
  ~SqlConnection();

  // Connects to the database the options name, with the password. When the
  // thread's layer has no default connection yet, it is first started with
  // these credentials and the options' prefix, as Main.Initialize starts
  // it, so that a Main started later on the thread finds it ready.
  bool Open(const ConnectionOptions& options, const std::string& password, std::string& error);
  bool IsOpen() const { return handle_ != 0; }
  void Close();
  // Runs a query; the text parameters replace the ? markers in order.
  bool Query(const std::string& sql, std::vector<SqlRow>& rows, std::string& error,
             const std::vector<std::string>& parameters = {});
  // The same with parameters of any kind (numbers bound as numbers).
  bool QueryWith(const std::string& sql, std::vector<SqlRow>& rows, std::string& error,
                 const std::vector<client::Param>& parameters);
  // Runs one statement that changes rows, waiting at most time_limit
  // seconds (0: the layer's 60) for rows that others hold; rows_changed
  // gets the number of rows it changed. On failure, layer_code gets the
  // layer's code of it (db_error.h: the time limit, a locked row ...).
  bool Execute(const std::string& sql, const std::vector<client::Param>& parameters,
               int32_t time_limit, int64_t& rows_changed, std::string& error,
               int16_t* layer_code = nullptr);
  // Runs the statements in one transaction; the first failure rolls all back.
  bool ExecuteInTransaction(const std::vector<std::string>& statements, std::string& error);
  // A transaction of the connection's own: Begin, statements, End.
  bool Begin(std::string& error);
  bool End(bool commit, std::string& error);
  // The layer's handle of the connection (0 when closed).
  int16_t handle() const { return handle_; }

 private:
  int16_t handle_ = 0;  // the layer's connection handle; 0 when closed
  // The thread whose layer holds it: the handle means nothing elsewhere.
  std::thread::id thread_;
  bool OnItsThread() const { return std::this_thread::get_id() == thread_; }
  // The layer's session of the open connection on its own thread; null,
  // with the reason in error, otherwise.
  db::Session* OpenSession(std::string& error) const;
};

// A text parameter / a whole number parameter.
client::Param TextParam(const std::string& value);
client::Param NumberParam(int64_t value);

// What every reading command does first: the checks of the options, the
// password, and the reader opened with them. False with a one-line reason.
bool OpenReader(const ConnectionOptions& options, SqlConnection& db, std::string& error);

// A table name with the prefix in place of "tbl" ("" keeps "tbl").
std::string TableName(const std::string& prefix, const std::string& base);

// Readers of SqlRow cells. Missing columns read as NULL.
std::string CellText(const SqlRow& row, const std::string& column);
Variant CellLong(const SqlRow& row, const std::string& column);     // Long or Null
Variant CellInteger(const SqlRow& row, const std::string& column);  // Integer or Null
Variant CellDouble(const SqlRow& row, const std::string& column);   // Double or Null
Variant CellDate(const SqlRow& row, const std::string& column);     // Date or Null
Currency CellCurrency(const SqlRow& row, const std::string& column);  // NULL reads 0

// The customer record as the client holds it, from a tblCustomer row
// (the 28 fields of Z1_CUSTOMER_TYPE, NULL texts as "", other NULLs as Null).
Z1_CUSTOMER_TYPE CustomerFromRow(const SqlRow& row);

// Finds a customer by key (all digits) or CustomerID: the key is tried
// first, then the ID. False with a one-line reason in error.
bool FindCustomer(SqlConnection& db, const std::string& prefix, const std::string& key_or_id,
                  SqlRow& row, std::string& error);

}  // namespace lyx::cli
