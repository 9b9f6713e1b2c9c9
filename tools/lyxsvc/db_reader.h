// The plain reading lyxsvc does beside the component: a connection of its
// own, rows as text by column label, a customer record as the client holds
// it, and finding a customer by key or ID. Nothing here keeps state between
// calls; a SqlConnection belongs to one thread at a time.
#pragma once

#include <sql.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interface/records.h"
#include "interface/value.h"
#include "tools/lyxsvc/connection.h"

namespace lyx::cli {

// One result row: column label (lower case) -> text, nullopt for NULL.
using SqlRow = std::map<std::string, std::optional<std::string>>;

// A plain ODBC connection of the tool (autocommit on). Errors come back as
// the driver's first diagnostic (SQLSTATE and text), never the connect string.
class SqlConnection {
 public:
  SqlConnection() = default;
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;
  ~SqlConnection();

  // Connects to the database the options name, with the password.
  bool Open(const ConnectionOptions& options, const std::string& password, std::string& error);
  bool Open(const std::string& connect_string, std::string& error);
  bool IsOpen() const { return dbc_ != nullptr; }
  void Close();
  // Runs a query; the text parameters replace the ? markers in order.
  bool Query(const std::string& sql, std::vector<SqlRow>& rows, std::string& error,
             const std::vector<std::string>& parameters = {});
  // Runs the statements in one transaction; the first failure rolls all back.
  bool ExecuteInTransaction(const std::vector<std::string>& statements, std::string& error);

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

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
