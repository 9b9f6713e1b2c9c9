// The charge run of lyxsvc: PostNewServiceCharges for every customer that
// has ordered services (status "R"), spread over threads that each start
// the component for themselves (its state is per thread). Also the plain
// ODBC reading the tool does beside the component: the customers to charge,
// a customer record as the client holds it, and the journal rows a run
// wrote. Nothing here keeps state between calls; a SqlConnection belongs to
// one thread at a time.
#pragma once

#include <sql.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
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

struct ChargeRunOptions {
  ConnectionOptions connection;
  int threads = 1;                      // components started, each on its own thread
  std::ostream* progress = nullptr;     // where progress goes (none when null)
  bool progress_bar = false;            // a redrawn bar (a terminal) instead of plain lines
};

struct RefusedCustomer {
  int32_t customer_key = 0;
  std::string customer_id;
  std::string message;  // the component's message, lines joined by " / "
};

struct ChargeRunResult {
  int customers = 0;                     // customers with services in status "R"
  int charged = 0;                       // PostNewServiceCharges answered True
  std::vector<RefusedCustomer> refused;  // by customer key
  // Charged, but the lock mark stays (the unlock failed), by customer key.
  std::vector<RefusedCustomer> still_locked;
  Currency journal_total;                // CreditAmount - DebitAmount of the rows written
  int journal_rows = 0;
  double seconds = 0;
};

// Runs the charge run. False (with a one-line reason) when the run could
// not start: bad options, the password, the database, the component's
// start-up; refusals of single customers are results, not failures.
bool RunCharges(const ChargeRunOptions& options, ChargeRunResult& result, std::string& error);

// The summary for people: charged, those charged but still locked and
// those refused with their messages, journal total and elapsed time.
void PrintChargeSummary(std::ostream& out, const ChargeRunResult& result);

}  // namespace lyx::cli
