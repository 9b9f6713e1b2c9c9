/*
 * Charges all customers that have a service in status 'R', spread over several threads, and sums
 * up the journal rows this wrote. RunCharges reads the customers and the last journal key over a
 * SqlConnection, then starts workers that each own a component and take every n-th customer. They
 * share one RunState: all workers must report their start before any may charge, and afterwards
 * each result is entered under its mutex while RunCharges draws the progress. Once the threads are
 * joined, the journal is read from the remembered key on, and PrintChargeSummary writes the
 * outcome. The cell functions turn rows held as text into the component's types.
 */
#include "tools/lyxsvc/charge_run.h"

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "interface/main.h"

namespace lyx::cli {
namespace {

// Each thread starts a component of its own, so this also bounds the number of components alive at
// once.
constexpr int kMaxThreads = 64;

// Gives the SQLSTATE and text of the first diagnostic record only. It must be called before the
// handle is freed or used again, because the records belong to the handle's last call.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0};
  SQLCHAR text[1024] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
    return "unknown database error";
  std::string out = std::string(reinterpret_cast<char*>(state)) + " " +
                    reinterpret_cast<char*>(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// Used for both column labels and lookups, so the case in which a driver reports names does not
// matter.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Null both for a column the row does not have and for a NULL value, so callers treat the two
// alike. Otherwise the pointer leads into the row, is valid as long as the row is, and its
// optional holds a value.
const std::optional<std::string>* Cell(const SqlRow& row, const std::string& column) {
  auto it = row.find(Lower(column));
  if (it == row.end() || !it->second) return nullptr;
  return &it->second;
}

// The component's message on one line: its lines joined by " / ".
std::string OneLine(const std::string& message) {
  std::string out;
  std::string line;
  // Trailing blanks and carriage returns go first, and a line left empty is dropped:
  // "Locked\r\n\r\nRetry \n" becomes "Locked / Retry".
  auto flush = [&] {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    if (!out.empty()) out += " / ";
    out += line;
    line.clear();
  };
  for (char c : message) {
    if (c == '\n') flush();
    else line += c;
  }
  // The last line may have no line break; without this call it would be lost.
  flush();
  return out.empty() ? "(no message)" : out;
}

std::string Seconds(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", s);
  return buffer;
}

// Draws the progress of the run: a bar redrawn in place, or a plain line
// at every tenth of the customers.
class Progress {
 public:
  // The stream is not owned; a null one turns all output off.
  Progress(std::ostream* out, bool bar, int total) : out_(out), bar_(bar), total_(total) {}

  // RunCharges calls this with the shared mutex held, so a slow stream makes the workers wait when
  // they enter a result.
  void Show(int done, int refused) {
    if (!out_ || total_ == 0) return;
    if (bar_) {
      constexpr int kWidth = 30;
      // Rounded down, so the bar is full only at the end: 7 of 20 gives 7 * 30 / 20 = 10 marks and
      // 20 dashes.
      const int filled = done * kWidth / total_;
      *out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] "
            << done << "/" << total_ << " customers";
      // Both counts only grow, so a redrawn line is never shorter than the one it covers and
      // leaves no remains.
      if (refused > 0) *out_ << ", " << refused << " refused";
      *out_ << std::flush;
      return;
    }
    // Of 25 customers, 2 done gives tenth 0 and prints nothing; 3 done gives 30 / 25 = 1 and
    // prints. When several tenths pass between two calls, one line covers them.
    const int tenth = done * 10 / total_;
    if (tenth <= last_tenth_) return;
    last_tenth_ = tenth;
    *out_ << done << " of " << total_ << " customers done";
    if (refused > 0) *out_ << " (" << refused << " refused)";
    *out_ << "\n" << std::flush;
  }

  // Ends the line that the bar kept redrawing, so that later output starts on a new one.
  void Finish() {
    if (out_ && bar_ && total_ > 0) *out_ << "\n" << std::flush;
  }

 private:
  std::ostream* out_;
  bool bar_;
  int total_;
  int last_tenth_ = 0;
};

// What the threads share while the run goes.
struct RunState {
  // Guards all the other members while workers run; RunCharges reads them without it only after
  // the joins.
  std::mutex mutex;
  // Serves both directions: workers signal a start or a finished customer, RunCharges signals go
  // or stop. Hence notify_all and a condition on every wait without a timeout.
  std::condition_variable changed;
  int started = 0;            // threads whose start-up has ended
  std::string start_error;    // the first start-up failure
  bool go = false;            // every thread started: charge
  bool stop = false;          // a start-up failed: charge nothing
  // Counts refused customers as well as charged ones, so it reaches the total even when some fail.
  int done = 0;
  std::vector<RefusedCustomer> refused;
  // These customers were charged and stand in charged too.
  std::vector<RefusedCustomer> still_locked;
  // Gives the number charged and later picks their rows from the journal.
  std::set<int32_t> charged;
};

// The body of one worker thread. The customers are dealt out by position, so no two threads get
// the same one: with step 3, thread 1 takes positions 1, 4, 7 and so on.
void ChargeCustomers(const ChargeRunOptions& options, const std::string& password,
                     const std::vector<SqlRow>& customers, int first, int step, RunState& state) {
  const ConnectionOptions& o = options.connection;
  Main component;
  bool ok = false;
  std::string message;
  // An exception that left the thread function would end the whole program, so it becomes a
  // start-up error here.
  try {
    ok = component.Initialize(o.user, password, o.server, o.Driver(), o.DatabaseArgument(),
                              o.prefix, std::filesystem::absolute(o.ini_file).string(),
                              o.ActiveUser());
    if (!ok) message = OneLine(component.Message());
  } catch (const std::exception& e) {
    message = e.what();
  }
  {
    std::unique_lock lock(state.mutex);
    // Counted after a failed start too; RunCharges waits for every thread and would otherwise wait
    // forever.
    ++state.started;
    if (!ok && state.start_error.empty())
      state.start_error = "The component did not start: " + message;
    state.changed.notify_all();
    // No customer is charged until all components have started, so a failed start-up leaves the
    // database without a partial run.
    state.changed.wait(lock, [&] { return state.go || state.stop; });
    if (state.stop) {
      if (ok) component.Terminate();
      return;
    }
  }
  for (size_t i = static_cast<size_t>(first); i < customers.size(); i += step) {
    Z1_CUSTOMER_TYPE customer = CustomerFromRow(customers[i]);
    bool charged = false;
    std::string why;
    try {
      ServiceArray services;
      // Charges are posted only on services that loaded. Each failure takes its message at once,
      // before another call to the component.
      if (!component.LoadAllServices(services, customer))
        why = OneLine(component.Message());
      else if (component.PostNewServiceCharges(services, customer))
        charged = true;
      else
        why = OneLine(component.Message());
    } catch (const std::exception& e) {
      // The customer is entered as refused and the loop goes on with the next one.
      why = std::string("Unexpected failure: ") + e.what();
    }
    // The lock is taken after the component's work, so the threads charge side by side and wait
    // only to enter results.
    std::lock_guard lock(state.mutex);
    ++state.done;
    const int32_t key = customer.CustomerKey.ToLong().value_or(0);
    if (charged) state.charged.insert(key);
    else state.refused.push_back({key, customer.CustomerID, why});
    // The message is still the one of PostNewServiceCharges, as no other call was made since.
    if (charged && LeftCustomerLocked(component.Message()))
      state.still_locked.push_back({key, customer.CustomerID, OneLine(component.Message())});
    state.changed.notify_all();
  }
  component.Terminate();
}

}  // namespace

// ---- SqlConnection ----

SqlConnection::~SqlConnection() { Close(); }

// Closes an earlier connection first. After a failure both handles are freed and null again, so
// Close and the destructor have nothing left to do and Query answers "No database connection".
bool SqlConnection::Open(const std::string& connect_string, std::string& error) {
  Close();
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  // ODBC wants the version set before a connection handle is allocated from the environment.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  const SQLRETURN rc =
      SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect_string.c_str(), SQL_NTS, nullptr, 0,
                       nullptr, SQL_DRIVER_NOPROMPT);
  if (SQL_SUCCEEDED(rc)) return true;
  // Read before the handle is freed, because the diagnostic goes with it.
  error = "Cannot connect to the database: " + Diagnostic(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
  dbc_ = nullptr;
  env_ = nullptr;
  return false;
}

// The order is fixed by ODBC: disconnect, free the connection, then its environment. Nulling the
// handles makes a second call do nothing.
void SqlConnection::Close() {
  if (dbc_) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
  }
  if (env_) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = nullptr;
  }
}

// Gives every value as text under its lower-case column name. Each ? in the statement takes one
// entry of parameters, in order. After a failure while fetching, rows may hold those read before
// it.
bool SqlConnection::Query(const std::string& sql, std::vector<SqlRow>& rows, std::string& error,
                          const std::vector<std::string>& parameters) {
  rows.clear();
  if (!dbc_) {
    error = "No database connection";
    return false;
  }
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
  // Reads the diagnostic before freeing the statement; error exits below must use it, or the
  // handle would leak.
  auto fail = [&](const char* what) {
    error = std::string(what) + ": " + Diagnostic(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return false;
  };
  // Sized once and never grown: the driver keeps the address of each element from SQLBindParameter
  // until SQLExecute reads it.
  std::vector<SQLLEN> lengths(parameters.size());
  SQLRETURN rc;
  if (parameters.empty()) {
    rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  } else {
    rc = SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) return fail("Query failed");
    for (size_t i = 0; i < parameters.size(); ++i) {
      lengths[i] = static_cast<SQLLEN>(parameters[i].size());
      // An empty text is declared with size 1 instead of 0, while its length still says 0. The
      // text is not copied, so parameters must stay unchanged until the statement has run.
      rc = SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                            SQL_VARCHAR, std::max<SQLULEN>(parameters[i].size(), 1), 0,
                            (SQLPOINTER)parameters[i].data(), lengths[i], &lengths[i]);
      if (!SQL_SUCCEEDED(rc)) return fail("Query failed");
    }
    rc = SQLExecute(stmt);
  }
  // SQL_NO_DATA is no error here: ODBC 3 answers it for an update or delete that matched no row.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return fail("Query failed");
  SQLSMALLINT count = 0;
  // Stays 0 for a statement without a result set, and the fetch loop is then skipped.
  SQLNumResultCols(stmt, &count);
  std::vector<std::string> labels;
  for (SQLSMALLINT c = 1; c <= count; ++c) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c), name, sizeof name, &length, &type, &size,
                   &digits, &nullable);
    labels.push_back(Lower(reinterpret_cast<char*>(name)));
  }
  while (count > 0) {
    rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return fail("Reading rows failed");
    SqlRow row;
    for (SQLSMALLINT c = 1; c <= count; ++c) {
      // Starts as an empty text and is reset only for NULL, so the row keeps the two apart.
      std::optional<std::string> value = std::string();
      char buffer[4096];
      // A long value comes in pieces. For 5000 bytes the first call fills 4095 and the second
      // brings the remaining 905 with SQL_SUCCESS, which ends the loop.
      for (;;) {
        SQLLEN indicator = 0;
        rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buffer, sizeof buffer,
                        &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return fail("Reading a column failed");
        if (indicator == SQL_NULL_DATA) {
          value.reset();
          break;
        }
        // The indicator tells the length still to come, not what fits: one byte of the buffer goes
        // to the terminating zero, so a cut piece has 4095 bytes.
        const size_t n = indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer)
                             ? sizeof buffer - 1
                             : static_cast<size_t>(indicator);
        value->append(buffer, n);
        if (rc == SQL_SUCCESS) break;
      }
      // When two columns share a label, the later one wins.
      row[labels[c - 1]] = std::move(value);
    }
    rows.push_back(std::move(row));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return true;
}

// Runs all the statements or leaves none in effect: the first failure stops the loop and rolls
// back. Autocommit is on again afterwards either way, as later calls on the connection expect.
bool SqlConnection::ExecuteInTransaction(const std::vector<std::string>& statements,
                                         std::string& error) {
  if (!dbc_) {
    error = "No database connection";
    return false;
  }
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  bool ok = true;
  for (const std::string& sql : statements) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      // Only the first 80 characters of the statement go into the message, to keep it short.
      error = "Statement failed: " + Diagnostic(SQL_HANDLE_STMT, stmt) + ": " + sql.substr(0, 80);
      ok = false;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (!ok) break;
  }
  if (ok && !SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) {
    error = "Commit failed: " + Diagnostic(SQL_HANDLE_DBC, dbc_);
    ok = false;
  }
  // Reached after a failed commit too, so that no transaction stays open when autocommit is
  // switched back on.
  if (!ok) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  return ok;
}

// ---- Cells and records ----

std::string TableName(const std::string& prefix, const std::string& base) {
  // An empty prefix means "tbl": Customer becomes tblCustomer, and with the prefix "x_" it becomes
  // x_Customer.
  return (prefix.empty() ? std::string("tbl") : prefix) + base;
}

std::string CellText(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  return v ? **v : std::string();
}

// Null for a missing column, a NULL and a text that is no whole number alike; the callers cannot
// tell these cases apart.
Variant CellLong(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto n = Variant(**v).ToLong()) return *n;
  return Null;
}

Variant CellInteger(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto n = Variant(**v).ToInteger()) return *n;
  return Null;
}

Variant CellDouble(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto n = ParseNumber(**v)) return *n;
  return Null;
}

Variant CellDate(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Null;
  if (auto d = Date::Parse(**v)) return *d;
  return Null;
}

// Unlike the other conversions it never gives Null: a missing or unreadable amount becomes a
// default Currency, so sums need no test.
Currency CellCurrency(const SqlRow& row, const std::string& column) {
  const auto* v = Cell(row, column);
  if (!v) return Currency();
  return Currency::Parse(**v).value_or(Currency());
}

// A column the row lacks gives an empty text or Null and no error, so a misspelled name here would
// go unnoticed.
Z1_CUSTOMER_TYPE CustomerFromRow(const SqlRow& r) {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = CellLong(r, "CustomerKey");
  c.CustomerID = CellText(r, "CustomerID");
  c.CustomerType = CellText(r, "CustomerType");
  c.CompanyKey = CellLong(r, "CompanyKey");
  c.ResellerKey = CellLong(r, "ResellerKey");
  c.LanguageCode = CellText(r, "LanguageCode");
  c.CurrencyCode = CellText(r, "CurrencyCode");
  c.Status = CellText(r, "Status");
  c.ParentCustomerKey = CellLong(r, "ParentCustomerKey");
  c.TotalServiceCount = CellLong(r, "TotalServiceCount");
  c.ActiveServiceCount = CellLong(r, "ActiveServiceCount");
  c.ProcessingScheduleID = CellText(r, "ProcessingScheduleID");
  c.StartDate = CellDate(r, "StartDate");
  c.LastChargeDate = CellDate(r, "LastChargeDate");
  c.NextChargeDate = CellDate(r, "NextChargeDate");
  c.NextChargeRunDate = CellDate(r, "NextChargeRunDate");
  c.NextCollectionRunDate = CellDate(r, "NextCollectionRunDate");
  c.LastCollectionRunDate = CellDate(r, "LastCollectionRunDate");
  c.NextBillRunDate = CellDate(r, "NextBillRunDate");
  c.LastBillRunDate = CellDate(r, "LastBillRunDate");
  c.PeriodEndDay = CellInteger(r, "PeriodEndDay");
  c.DiscountRate = CellDouble(r, "DiscountRate");
  c.DiscountAccountCode = CellText(r, "DiscountAccountCode");
  c.TaxCode = CellText(r, "TaxCode");
  c.LockUserID = CellText(r, "LockUserID");
  c.LockDateTime = CellDate(r, "LockDateTime");
  c.LockCount = CellLong(r, "LockCount");
  c.ModifyCount = CellLong(r, "ModifyCount");
  return c;
}

// Digits are tried as a key first and as an ID only when no such key exists, so a customer whose
// ID equals another's key is not found by that ID. row is set only on success.
bool FindCustomer(SqlConnection& db, const std::string& prefix, const std::string& key_or_id,
                  SqlRow& row, std::string& error) {
  const std::string table = TableName(prefix, "Customer");
  std::vector<SqlRow> rows;
  // Nine digits at most, so the value fits a 32-bit key and std::stol cannot overflow.
  const bool digits = !key_or_id.empty() && key_or_id.size() <= 9 &&
                      std::all_of(key_or_id.begin(), key_or_id.end(),
                                  [](unsigned char c) { return std::isdigit(c); });
  if (digits) {
    if (!db.Query("SELECT * FROM " + table + " WHERE CustomerKey = " +
                      std::to_string(std::stol(key_or_id)),
                  rows, error))
      return false;
  }
  // The ID can be any text, so it is bound as a parameter; the key above is pasted in only as a
  // number made from digits.
  if (rows.empty() &&
      !db.Query("SELECT * FROM " + table + " WHERE CustomerID = ?", rows, error, {key_or_id}))
    return false;
  if (rows.empty()) {
    error = "No customer with the key or ID '" + key_or_id + "'";
    return false;
  }
  row = rows.front();
  return true;
}

// ---- The run ----

bool RunCharges(const ChargeRunOptions& options, ChargeRunResult& result, std::string& error) {
  result = ChargeRunResult();
  const auto start = std::chrono::steady_clock::now();
  const ConnectionOptions& o = options.connection;
  if (options.threads < 1 || options.threads > kMaxThreads) {
    error = "--threads must be between 1 and " + std::to_string(kMaxThreads);
    return false;
  }
  if (!CheckConnection(o, false, error)) return false;
  std::string password;
  if (!ReadPassword(o, password, error)) return false;

  // The customers to charge and where the journal stands, read before the run.
  std::vector<SqlRow> customers;
  // Stays "0" when the journal is empty, since MAX then gives NULL; every key above 0 is new in
  // that case.
  std::string last_journal_key = "0";
  {
    // The block ends the connection before the workers open theirs.
    SqlConnection db;
    if (!db.Open(ConnectString(o, password), error)) return false;
    // EXISTS gives each customer once, however many services match. A join would repeat the
    // customer and the run would charge it again.
    const std::string sql = "SELECT c.* FROM " + TableName(o.prefix, "Customer") +
                            " c WHERE EXISTS (SELECT 1 FROM " + TableName(o.prefix, "Service") +
                            " s WHERE s.CustomerKey = c.CustomerKey AND s.Status = 'R') "
                            "ORDER BY c.CustomerKey";
    if (!db.Query(sql, customers, error)) return false;
    std::vector<SqlRow> rows;
    if (!db.Query("SELECT MAX(JournalKey) AS lastkey FROM " + TableName(o.prefix, "Journal"), rows,
                  error))
      return false;
    if (!rows.empty() && CellLong(rows[0], "lastkey").ToLong())
      last_journal_key = std::to_string(*CellLong(rows[0], "lastkey").ToLong());
  }
  result.customers = static_cast<int>(customers.size());

  // No more threads than customers: 8 allowed and 3 customers give 3. Without customers one thread
  // still starts, so a start-up failure is reported even then.
  const int threads = std::max(1, std::min<int>(options.threads, result.customers));
  RunState state;
  std::vector<std::thread> workers;
  // std::thread copies its arguments, so the shared ones are passed as references. The locals
  // behind them must live until the joins below.
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(ChargeCustomers, std::cref(options), std::cref(password),
                         std::cref(customers), t, threads, std::ref(state));
  Progress progress(options.progress, options.progress_bar, result.customers);
  {
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return state.started == threads; });
    if (state.start_error.empty()) state.go = true;
    else state.stop = true;
    state.changed.notify_all();
    // Waiting releases the mutex, which lets the workers enter results. The limit of 200 ms only
    // bounds the time between redraws; the condition alone ends the loop.
    while (state.go && state.done < result.customers) {
      progress.Show(state.done, static_cast<int>(state.refused.size()));
      state.changed.wait_for(lock, std::chrono::milliseconds(200));
    }
    // The loop ends without showing the last count, so the full bar or the last tenth is drawn
    // here.
    if (state.go) progress.Show(state.done, static_cast<int>(state.refused.size()));
  }
  // From here on state is read without the lock, which needs every worker to have ended.
  for (auto& w : workers) w.join();
  if (state.stop) {
    error = state.start_error;
    return false;
  }
  progress.Finish();
  result.charged = static_cast<int>(state.charged.size());
  result.refused = std::move(state.refused);
  result.still_locked = std::move(state.still_locked);
  // The entries came in the order the threads finished; sorting by key makes the report the same
  // from run to run.
  for (auto* list : {&result.refused, &result.still_locked})
    std::sort(list->begin(), list->end(),
              [](const auto& a, const auto& b) { return a.customer_key < b.customer_key; });

  // The journal rows the run wrote: after the last key, by this user, for
  // the customers charged.
  SqlConnection db;
  std::vector<SqlRow> rows;
  if (!db.Open(ConnectString(o, password), error) ||
      !db.Query("SELECT SourceCustomerKey, DebitAmount, CreditAmount FROM " +
                    TableName(o.prefix, "Journal") + " WHERE JournalKey > " + last_journal_key +
                    " AND CreateUserID = ?",
                rows, error, {o.ActiveUser()})) {
    // The charges are already made at this point: false means only that the totals are missing,
    // and result still holds the counts and the lists.
    error = "The run ended but its journal could not be read: " + error;
    return false;
  }
  for (const SqlRow& row : rows) {
    const auto key = CellLong(row, "SourceCustomerKey").ToLong();
    // Leaves out rows the same user wrote meanwhile for other customers, and those without a
    // customer key.
    if (!key || !state.charged.count(*key)) continue;
    // Credits count up and debits down: a row with credit 20 and another with debit 5 make 15.
    result.journal_total += CellCurrency(row, "CreditAmount") - CellCurrency(row, "DebitAmount");
    ++result.journal_rows;
  }
  // Covers the whole call, with start-up and the reading of the journal.
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

// Customers still locked are also part of the charged count, so the figures of the sections do not
// add up to the total. Their section is left out when empty, while the refused count is printed
// even when it is 0.
void PrintChargeSummary(std::ostream& out, const ChargeRunResult& r) {
  const auto list = [&](const std::vector<RefusedCustomer>& customers) {
    for (const RefusedCustomer& c : customers)
      out << "  " << (c.customer_id.empty() ? "(no ID)" : c.customer_id) << " (key "
          << c.customer_key << "): " << c.message << "\n";
  };
  out << "Customers charged: " << r.charged << " of " << r.customers << "\n";
  if (!r.still_locked.empty()) {
    out << "Charged, still locked: " << r.still_locked.size()
        << " (the lock mark stays: clear it by hand, see docs/operators.md)\n";
    list(r.still_locked);
  }
  out << "Customers refused: " << r.refused.size() << "\n";
  list(r.refused);
  out << "Journal total:     " << r.journal_total.ToText() << " (" << r.journal_rows
      << " journal rows)\n";
  out << "Elapsed:           " << Seconds(r.seconds) << "\n";
}

}  // namespace lyx::cli
