// Charging. PostNewServiceCharges of a customer with 50 ordered services,
// each priced with an opening and a monthly charge, a 10 percent service
// discount and a state sales tax, so that every journal record carries a
// revenue, a discount and a tax line; against the plain statements that
// store the same rows (the customer lock, the journal rows and items, the
// balance, the 50 service rows, their work orders, the customer row),
// prepared once and run in one transaction through plain ODBC in the same
// run. And GetServiceCharge calls per second on one ordered service, priced
// by the built-in rating component from tblRate. SQLite, and PostgreSQL
// when LYX_PG_SERVER names a server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "interface/main.h"

namespace {

using lyx::bench::Odbc;
using lyx::bench::Seconds;
using lyx::bench::Target;

// The same numbers are also written out in SQL text: 50 as TotalServiceCount in CatalogueRows, and
// 1 as the customer key in CatalogueRows, ServiceRows and ResetRows. Change them together.
constexpr int kServices = 50, kCustomer = 1;

// Adds the one customer and its zero balance to the shared catalogue. The customer's values repeat
// those of PostingCustomer, so that the record passed by the client matches the stored row.
std::vector<std::string> CatalogueRows() {
  std::vector<std::string> rows = lyx::bench::ChargingCatalogueRows();
  rows.insert(rows.end(), {
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Name, CurrencyCode, Status, "
      "TotalServiceCount, ActiveServiceCount, ProcessingScheduleID, StartDate, TaxCode, "
      "LockCount, ModifyCount) VALUES (1, 'C1', 'Bench customer', 'USD', 'A', 50, 0, 'MONTHLY', "
      "'2026-01-01', 'STATE', 0, 0)",
      "INSERT INTO tblCustomerBalance (CustomerKey, PreviousBalance, CurrentDebit, "
      "CurrentCredit, CollectionDebit, CollectionCredit, OpenBillAmount, OpenPaymentAmount) "
      "VALUES (1, '0', '0', '0', '0', '0', '0', '0')",
  });
  return rows;
}

// The 50 ordered services, starting on the first of a month with the
// service discount.
std::string ServiceRows() {
  // A single INSERT carries all the services. For k = 2 the loop appends ", (2, 1, 'S2', 2, 'WEB',
  // ...": the service key serves as its own original key, and status R means ordered. The 10 is
  // the discount rate, booked to account 4900.
  std::string sql =
      "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
      "ServiceType, ServicePeriod, PromotionID, AccountFlag, Status, StartDate, NextChargeDate, "
      "NextChargeDay, FreeOpenFlag, FreeCloseFlag, SwitchChargeFlag, DiscountRate, "
      "DiscountAccountCode, Login, Name, CreateUserID, CreateDateTime) VALUES ";
  for (int k = 1; k <= kServices; ++k) {
    const std::string key = std::to_string(k);
    sql += std::string(k > 1 ? ", " : "") + "(" + key + ", 1, 'S" + key + "', " + key +
           ", 'WEB', '1M', 'STD', 0, 'R', '2026-03-01', '2026-03-31', 31, 0, 0, 0, 10, '4900', "
           "'user" + key + "', 'Site " + key + "', 'bench', '2026-02-20 10:00:00')";
  }
  return sql;
}

// Puts the services back to ordered and removes what a posting wrote, so
// that every round posts the same charges into the same table sizes.
std::vector<std::string> ResetRows() {
  // Items go before the journal rows they point to, so that no item is ever left without its
  // journal row. The dates and the day given to tblService repeat those in ServiceRows; if one
  // changes, the other must follow, or later rounds would start from different services than the
  // first.
  return {
      "DELETE FROM tblJournalItem",
      "DELETE FROM tblJournal",
      "DELETE FROM tblEvent",
      "UPDATE tblService SET Status = 'R', PrepaidChargedThroughDate = NULL, "
      "PostpaidChargedThroughDate = NULL, UsageChargedThroughDate = NULL, "
      "NextChargeRunDate = NULL, NextChargeDate = '2026-03-31', NextChargeDay = 31 "
      "WHERE CustomerKey = 1",
      "UPDATE tblCustomer SET Status = 'A', ActiveServiceCount = 0, NextCollectionRunDate = NULL, "
      "NextBillRunDate = NULL, LockUserID = NULL, LockDateTime = NULL WHERE CustomerKey = 1",
      "UPDATE tblCustomerBalance SET CurrentDebit = '0', CurrentCredit = '0', "
      "OpenPaymentAmount = '0' WHERE CustomerKey = 1",
  };
}

// Creates the database, then loads the catalogue before the services that use its codes, and gives
// up at the first statement that fails. Its connection closes on return, before the component
// opens its own.
bool Prepare(const Target& t, const std::string& name, std::string& database) {
  if (!lyx::bench::CreateBenchDatabase(t, name, database)) return false;
  Odbc con(t.Connect(database));
  if (!con.ok) return false;
  std::vector<std::string> sql = CatalogueRows();
  sql.push_back(ServiceRows());
  for (const std::string& s : sql)
    if (!con.Exec(s)) return false;
  // Refreshes the planner's statistics after the load. The result is ignored because the data is
  // complete without it. VACUUM is refused inside a transaction, so this too needs autocommit.
  con.Exec(t.backend == "sqlite" ? "ANALYZE" : "VACUUM ANALYZE");
  return true;
}

// The connect options the component's own layer adds for the server, so
// that the plain statements run under the same driver settings.
std::string PlainConnect(const Target& t, const std::string& database) {
  // WAL is set through the connect string, so it applies as soon as the connection opens.
  if (t.backend == "sqlite") return t.Connect(database) + ";JournalMode=WAL";
  // UseServerSidePrepare lets the server keep the prepared statements, which is the point of
  // preparing them once; with UseDeclareFetch off, results are read without a cursor, and both
  // driver logs are off so that writing them does not enter the times.
  return t.Connect(database) +
         ";Protocol=7.4-0;UseServerSidePrepare=1;UseDeclareFetch=0;CommLog=0;Debug=0";
}

// One prepared statement whose parameters are bound afresh for each run.
// On PostgreSQL dates, date-times and amounts go with their SQL types; on
// SQLite everything goes as text, as the component's layer sends it.
class Statement {
 public:
  // Prepares once for many runs. A failed prepare is printed and kept in ok_, and each later Run
  // then answers false, so the constructor needs no check by the caller. The connection has to
  // outlive the object.
  Statement(Odbc& con, bool typed, const std::string& sql) : typed_(typed) {
    SQLAllocHandle(SQL_HANDLE_STMT, con.dbc, &st_);
    ok_ = SQL_SUCCEEDED(SQLPrepare(st_, (SQLCHAR*)sql.c_str(), SQL_NTS));
    if (!ok_) std::fprintf(stderr, "prepare failed: %s\n", sql.c_str());
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, st_); }
  // A copy would free the same handle twice, and the bound addresses would still point into the
  // first object's buffers.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Each of these setters binds the next question mark and returns the statement, so a chain has
  // to list its values in the order of the markers and end with Run.
  Statement& Text(const std::string& v) { return Bind(v, SQL_VARCHAR, 255, 0); }
  // The size is the length of the text, 10 for 2026-03-01; the 19 of Stamp is the length of
  // 2026-02-20 10:00:00.
  Statement& Day(const std::string& v) { return Bind(v, SQL_TYPE_DATE, 10, 0); }
  Statement& Stamp(const std::string& v) { return Bind(v, SQL_TYPE_TIMESTAMP, 19, 0); }
  // The amount stays text in memory and is declared as a number of 19 digits, 4 of them decimals,
  // so it never passes through a binary floating point value here.
  Statement& Amount(const std::string& v) { return Bind(v, SQL_NUMERIC, 19, 4); }
  // Integers are bound as integers whatever typed_ says. ODBC reads the value when the statement
  // executes, not here, so it is kept in ints_ until then.
  Statement& Int(int v) {
    ints_.push_back(v);
    SQLBindParameter(st_, ++n_, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ints_.back(),
                     0, nullptr);
    return *this;
  }
  // Binds NULL: the indicator alone says so and no data buffer is needed. The indicator too is
  // read at execution, hence its place in lens_.
  Statement& Nothing() {
    lens_.push_back(SQL_NULL_DATA);
    SQLBindParameter(st_, ++n_, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                     &lens_.back());
    return *this;
  }

  // Executes; a result's rows are read through, and the first column of
  // the first row kept (a key read back). The parameters are released.
  bool Run() {
    const SQLRETURN rc = SQLExecute(st_);
    // A failed prepare counts as failure whatever the execution answers, and a statement that
    // touched no row counts as success, as in Odbc::Exec.
    bool ok = ok_ && (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA);
    // Cleared on each run, so an empty First() means there was no row, a NULL or empty value, or a
    // failure.
    first_.clear();
    SQLSMALLINT cols = 0;
    // An INSERT or UPDATE without a result has no columns, and fetching from it would be an error.
    if (ok && SQL_SUCCEEDED(SQLNumResultCols(st_, &cols)) && cols > 0) {
      // The remaining rows are fetched although nothing is kept from them, so that the time
      // includes bringing the whole result over, as a client that reads it would.
      for (bool first = true; SQL_SUCCEEDED(SQLFetch(st_)); first = false) {
        if (!first) continue;
        // The first column of a statement run here has to be shorter than 64 characters, as keys
        // and counts are.
        char buf[64];
        SQLLEN len = 0;
        // For NULL the length comes back as a negative indicator, so this test leaves first_ empty
        // for NULL as well as for an empty text.
        if (SQL_SUCCEEDED(SQLGetData(st_, 1, SQL_C_CHAR, buf, sizeof buf, &len)) && len > 0)
          first_.assign(buf, static_cast<size_t>(len));
      }
    }
    // Closes the cursor but keeps the prepared statement; with a cursor still open the next
    // execution would be refused.
    SQLFreeStmt(st_, SQL_CLOSE);
    // The bindings hold addresses inside the deques, so they are dropped before the deques are
    // emptied.
    SQLFreeStmt(st_, SQL_RESET_PARAMS);
    texts_.clear();
    ints_.clear();
    lens_.clear();
    // The next chain starts again at the first question mark.
    n_ = 0;
    return ok;
  }
  // Valid until the next Run, which clears the text; take a copy if it is needed longer.
  const std::string& First() const { return first_; }

 private:
  Statement& Bind(const std::string& v, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
    // The text is copied because callers pass temporaries that are gone before Run executes the
    // statement.
    texts_.push_back(v);
    lens_.push_back(static_cast<SQLLEN>(v.size()));
    // Without typing each value becomes a text of up to 255 characters, whatever type the setter
    // asked for.
    if (!typed_) type = SQL_VARCHAR, size = 255, digits = 0;
    // The buffer length of 0 does no harm for an input parameter: the length is taken from lens_.
    SQLBindParameter(st_, ++n_, SQL_PARAM_INPUT, SQL_C_CHAR, type, size, digits,
                     texts_.back().data(), 0, &lens_.back());
    return *this;
  }

  SQLHSTMT st_ = nullptr;
  bool typed_, ok_ = false;
  SQLUSMALLINT n_ = 0;
  // Deques, not vectors: push_back leaves earlier elements where they are, so the addresses
  // already given to the driver stay valid while further parameters are added.
  std::deque<std::string> texts_;
  std::deque<SQLINTEGER> ints_;
  std::deque<SQLLEN> lens_;
  std::string first_;
};

// How many rows one posting writes, counted after the component's first
// posting; the plain statements write as many.
struct PostingShape {
  // The first three are totals over whole tables; charged is the number of services with status A,
  // by which RunPosting checks that the posting reached every service.
  int journals = 0, items = 0, events = 0, charged = 0;
};

int CountOf(Odbc& con, const std::string& sql) {
  // The statement has no parameters, so typed makes no difference. A failure gives -1, which no
  // real count can be, and RunPosting refuses it for journals and charged.
  Statement s(con, false, sql);
  return s.Run() ? std::atoi(s.First().c_str()) : -1;
}

PostingShape CountPosting(Odbc& con) {
  // Counting whole tables gives the rows of one posting only because Reset emptied the journal,
  // item and event tables just before, and because the database holds a single customer.
  PostingShape p;
  p.journals = CountOf(con, "SELECT COUNT(*) FROM tblJournal");
  p.items = CountOf(con, "SELECT COUNT(*) FROM tblJournalItem");
  p.events = CountOf(con, "SELECT COUNT(*) FROM tblEvent");
  p.charged = CountOf(con, "SELECT COUNT(*) FROM tblService WHERE Status = 'A'");
  return p;
}

// The plain statements of one posting, prepared once.
class PlainPosting {
 public:
  // A new journal key is learned in two ways: PostgreSQL returns it from the INSERT through
  // RETURNING, while SQLite is asked for last_insert_rowid() in a second statement. That function
  // answers for its own connection, so both statements have to share con.
  PlainPosting(Odbc& con, const Target& t, const PostingShape& shape)
      : con_(con),
        sqlite_(t.backend == "sqlite"),
        shape_(shape),
        lock_(con, !sqlite_, "SELECT * FROM tblCustomer WHERE CustomerKey = ?"),
        mark_(con, !sqlite_,
              "UPDATE tblCustomer SET LockUserID = ?, LockDateTime = ?, LockCount = ? "
              "WHERE CustomerKey = ?"),
        journal_(con, !sqlite_,
                 std::string("INSERT INTO tblJournal (PostDate, StartDate, EndDate, "
                             "SourceCustomerKey, BillingCustomerKey, ServiceKey, "
                             "LinkedJournalKey, LinkOperation, Type, SubType, Description, "
                             "DebitAmount, CreditAmount, TaxStatus, BillStatus, BillKey, "
                             "ExportBatch, CreateUserID, CreateDateTime) VALUES (?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") +
                     (sqlite_ ? "" : " RETURNING JournalKey")),
        journal_key_(con, false, "SELECT last_insert_rowid()"),
        item_(con, !sqlite_,
              "INSERT INTO tblJournalItem (JournalKey, Sequence, ItemDate, AccountCode, "
              "Description, DebitAmount, CreditAmount, TaxStatus) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        balance_(con, !sqlite_, "SELECT * FROM tblCustomerBalance WHERE CustomerKey = ?"),
        save_balance_(con, !sqlite_,
                      "UPDATE tblCustomerBalance SET PreviousBalance = ?, CurrentDebit = ?, "
                      "CurrentCredit = ?, OpenBillAmount = ?, OpenPaymentAmount = ? "
                      "WHERE CustomerKey = ?"),
        service_(con, !sqlite_,
                 "UPDATE tblService SET Status = ?, PrepaidChargedThroughDate = ?, "
                 "NextChargeRunDate = ? WHERE ServiceKey = ?"),
        open_events_(con, !sqlite_,
                     "SELECT * FROM tblEvent WHERE CustomerKey = ? AND Type = 'S' AND "
                     "Status = 'T'"),
        event_(con, !sqlite_,
               "INSERT INTO tblEvent (CustomerKey, CustomerID, ServiceKey, OriginalServiceKey, "
               "SortingDate, Status, Type, SubType, AssignmentType, Assignee, Priority, "
               "EventClass, BillStatus, EntryDate, EventDate, DueDate, EntryUserID, Notes) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        customer_(con, !sqlite_,
                  "UPDATE tblCustomer SET Status = ?, ActiveServiceCount = ?, "
                  "NextCollectionRunDate = ?, NextBillRunDate = ?, LockDateTime = ?, "
                  "LockCount = ?, ModifyCount = ? WHERE CustomerKey = ?"),
        unlock_(con, !sqlite_,
                "UPDATE tblCustomer SET LockUserID = NULL, LockDateTime = NULL "
                "WHERE CustomerKey = ? AND LockUserID = ? AND LockCount = ?") {
    // From here on the statements on this connection collect in one transaction until SQLEndTran
    // ends it. It comes after the prepares in the initialiser list, which still ran in autocommit
    // mode.
    SQLSetConnectAttr(con.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  }

  // Writes one posting: lock the customer, store journal rows with their items, then balance,
  // services, events and customer, and commit. Each step runs only if ok still holds, so the first
  // failure skips the rest and leads to the rollback. The round number goes into the lock count,
  // and so differs from round to round.
  bool Run(int round) {
    const std::string now = "2026-02-20 10:00:00", today = "2026-02-20";
    bool ok = lock_.Int(kCustomer).Run();
    ok = ok && mark_.Text("bench").Stamp(now).Int(round).Int(kCustomer).Run();
    // Spreads the counted rows evenly: 50 journal rows and 150 items would make one journal row
    // for each service and three items for each row. The division drops a remainder, so the totals
    // agree when every service gets the same number of rows.
    const int per_service = shape_.journals / kServices;
    const int per_journal = shape_.journals > 0 ? shape_.items / shape_.journals : 0;
    for (int s = 1; ok && s <= kServices; ++s)
      for (int j = 0; ok && j < per_service; ++j) {
        // Nineteen values in the order of the column list. The calls of Nothing() fill
        // LinkedJournalKey, BillKey and ExportBatch, and count as markers like any other.
        ok = journal_.Day("2026-03-01").Day("2026-03-01").Day("2026-03-31").Int(kCustomer)
                 .Int(kCustomer).Int(s).Nothing().Text("N").Text("S").Text("Recurring")
                 .Text("Web hosting, monthly").Amount("1.5").Amount("15.98").Text("1")
                 .Text("1").Nothing().Nothing().Text("bench").Stamp(now).Run();
        // On PostgreSQL this is the returned key. On SQLite the INSERT has no result, so the text
        // is empty and the next line replaces it, treating a key that is still empty as a failure.
        std::string key = journal_.First();
        if (ok && sqlite_) ok = journal_key_.Run() && !(key = journal_key_.First()).empty();
        // The second item is the debit of 1.5, the others are credits of 14.95. The amounts only
        // have to be plausible, since it is the number and kind of rows that is compared.
        for (int i = 1; ok && i <= per_journal; ++i)
          ok = item_.Int(std::atoi(key.c_str())).Int(i).Day("2026-03-01").Text("4200")
                   .Text("Web hosting, monthly").Amount(i == 2 ? "1.5" : "0")
                   .Amount(i == 2 ? "0" : "14.95").Text(i == 2 ? "2" : "1").Run();
      }
    // The row is read before it is updated, so the cost of both statements counts.
    ok = ok && balance_.Int(kCustomer).Run();
    // The debit grows with the round, 1000 and then 2000, so no round writes the same value as the
    // one before.
    ok = ok && save_balance_.Amount("0").Amount(std::to_string(round * 1000)).Amount("75")
                   .Amount("0").Amount("0").Int(kCustomer).Run();
    // One UPDATE for each service, 50 executions in all, and not a single one over the customer.
    for (int s = 1; ok && s <= kServices; ++s)
      ok = service_.Text("A").Day("2026-03-31").Day("2026-03-31").Int(s).Run();
    ok = ok && open_events_.Int(kCustomer).Run();
    const int events = shape_.events;
    // The counter also serves as service key and in the note, so event 7 belongs to service 7.
    // This expects no more events than there are services.
    for (int e = 1; ok && e <= events; ++e)
      ok = event_.Int(kCustomer).Text("C1").Int(e).Int(e).Day(today).Text("T").Text("S")
               .Text("O").Text("A").Nothing().Text("1").Text("SVCOPEN").Text("N").Day(today)
               .Day(today).Day(today).Text("bench").Text("Open service S" + std::to_string(e))
               .Run();
    ok = ok && customer_.Text("A").Int(kServices).Day(today).Day(today).Stamp(now).Int(round)
                   .Int(0).Int(kCustomer).Run();
    ok = ok && SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, con_.dbc, SQL_COMMIT));
    // Ends the failed transaction, so that its row locks do not block the Reset that runs on
    // another connection.
    if (!ok) SQLEndTran(SQL_HANDLE_DBC, con_.dbc, SQL_ROLLBACK);
    // The unlock comes after the commit, in a transaction of its own. It matches on the user and
    // the lock count that mark_ wrote, so in round 3 it looks for bench and 3. If no row matched,
    // Run would still answer true.
    ok = ok && unlock_.Int(kCustomer).Text("bench").Int(round).Run();
    // Runs even after a failure, so that no transaction stays open between rounds.
    SQLEndTran(SQL_HANDLE_DBC, con_.dbc, SQL_COMMIT);
    return ok;
  }

 private:
  // Only a reference: the connection must outlive this object, whose statements are freed on it.
  Odbc& con_;
  // Has to stay declared before the statements. Members are initialised in the order of
  // declaration, and each statement's initialiser reads sqlite_ or con_.
  bool sqlite_;
  PostingShape shape_;
  Statement lock_, mark_, journal_, journal_key_, item_, balance_, save_balance_, service_,
      open_events_, event_, customer_, unlock_;
};

// Stops at the first statement that fails and prints it. It is meant for a connection in
// autocommit mode, so the rows are back for the other connections as soon as it returns.
bool Reset(Odbc& con) {
  for (const std::string& sql : ResetRows())
    if (!con.Exec(sql)) {
      std::fprintf(stderr, "reset failed: %s\n", sql.c_str());
      return false;
    }
  return true;
}

// The client's array: the customer's services as LoadAllServices gives them.
bool LoadOrdered(lyx::Main& component, lyx::ServiceArray& services,
                 lyx::Z1_CUSTOMER_TYPE& customer) {
  // The customer is built anew each time, so nothing a previous posting may have changed in the
  // record is carried over. The array has to end at index 50; its elements are read from index 1.
  customer = lyx::bench::PostingCustomer(kServices);
  if (!component.LoadAllServices(services, customer) || services.UBound() != kServices) {
    std::fprintf(stderr, "LoadAllServices: %s\n", component.Message().c_str());
    return false;
  }
  return true;
}

// Frames a benchmark: prepare the database, start a component, call body(component, database),
// then remove the settings file and the database. The body runs the state loop itself and reports
// its own errors through state.
template <class Body>
void WithDatabase(benchmark::State& state, const Target& t, const std::string& name, Body body) {
  std::string database;
  if (!Prepare(t, name, database)) {
    state.SkipWithError("cannot prepare the benchmark database");
    // After SkipWithError the loop makes no iterations.
    for (auto _ : state) {
    }
    return;
  }
  const std::string ini = lyx::bench::WriteBenchIni(name);
  // The component is created, used and destroyed on this thread. The join makes the captured
  // references valid throughout, and since the caller only waits, state is used by one thread at a
  // time.
  std::thread([&] {
    lyx::Main component;
    if (!component.Initialize(t.user, t.password, t.server, t.driver, database, "", ini,
                              "bench")) {
      std::fprintf(stderr, "%s\n", component.Message().c_str());
      state.SkipWithError("Initialize failed");
      return;
    }
    body(component, database);
    component.Terminate();
  }).join();
  // By now the component and the connections opened by the body are gone, so neither file nor
  // database is in use by them when it is removed.
  std::filesystem::remove(ini);
  lyx::bench::DropBenchDatabase(t, database);
}

// ---- PostNewServiceCharges against the plain statements ----

void RunPosting(benchmark::State& state, const Target& t) {
  // Declared outside the body because the counters are computed after WithDatabase returns. If the
  // database or the component cannot be set up, runs stays 0.
  double posting_s = 0, plain_s = 0;
  int runs = 0;
  PostingShape shape;
  WithDatabase(state, t, "posting", [&](lyx::Main& component, const std::string& database) {
    // Two connections with different tasks: admin resets and counts in autocommit mode, while
    // plain carries the component's driver settings and is switched to manual commit by
    // PlainPosting.
    Odbc admin(t.Connect(database));
    Odbc plain(PlainConnect(t, database));
    lyx::ServiceArray services;
    lyx::Z1_CUSTOMER_TYPE customer;
    // One posting before the timed rounds tells how many rows a posting
    // writes; the plain statements write as many.
    bool ok = Reset(admin) && LoadOrdered(component, services, customer);
    if (ok && !component.PostNewServiceCharges(services, customer)) {
      std::fprintf(stderr, "PostNewServiceCharges: %s\n", component.Message().c_str());
      ok = false;
    }
    if (ok) shape = CountPosting(admin);
    // A posting that left services out, or a count that failed and gave -1, would make the plain
    // statements write a different amount of work, so the comparison is not started.
    if (!ok || shape.charged != kServices || shape.journals <= 0) {
      std::fprintf(stderr, "posting charged %d services, %d journal rows\n", shape.charged,
                   shape.journals);
      state.SkipWithError("the posting did not charge every service");
      return;
    }
    // Built once, before the loop, so the time for preparing the statements is in neither clock.
    // Being declared after plain, it is destroyed first and frees its statements on a live
    // connection.
    PlainPosting floor(plain, t, shape);
    int round = 0;
    for (auto _ : state) {
      // Untimed: the plain statements (on their own clock), then the
      // services put back to ordered and loaded as the client would.
      state.PauseTiming();
      ++round;
      // Clears what the component wrote last, in the trial posting or the previous round. The
      // second Reset below clears what the plain statements wrote, so both sides start from the
      // same ordered services.
      ok = Reset(admin);
      auto t0 = std::chrono::steady_clock::now();
      ok = ok && floor.Run(round);
      plain_s += Seconds(t0);
      // The services are loaded again because the array was already used in a posting, while the
      // rows have just gone back to ordered.
      ok = ok && Reset(admin) && LoadOrdered(component, services, customer);
      if (!ok) {
        state.SkipWithError("could not prepare the round");
        break;
      }
      state.ResumeTiming();
      // Started after ResumeTiming, so the library's own bookkeeping stays out of posting_s. The
      // library's time and this clock then cover the same call.
      t0 = std::chrono::steady_clock::now();
      ok = component.PostNewServiceCharges(services, customer);
      posting_s += Seconds(t0);
      if (!ok) {
        std::fprintf(stderr, "PostNewServiceCharges: %s\n", component.Message().c_str());
        state.SkipWithError("PostNewServiceCharges failed");
        break;
      }
      // Reached only by complete rounds, so a failed one does not enter the averages as a run.
      ++runs;
    }
  });
  // Without a complete round there is nothing to divide by, and the counters are left out.
  if (runs > 0) {
    // Seconds over all rounds become milliseconds for one: 0.5 s in 20 rounds gives 25 ms.
    state.counters["post_ms"] = posting_s / runs * 1000;
    state.counters["plain_statements_ms"] = plain_s / runs * 1000;
    // Needs no division by runs, as both sums cover the same rounds: 0.5 s against 0.2 s gives
    // 2.5.
    state.counters["ratio_to_plain"] = posting_s / plain_s;
    state.counters["journal_rows"] = shape.journals;
    state.counters["item_rows"] = shape.items;
    state.counters["event_rows"] = shape.events;
  }
}

void BM_ChargingPostSqlite(benchmark::State& state) {
  RunPosting(state, lyx::bench::SqliteTarget());
}
// The count is fixed because each round also does untimed work, which the library would not
// consider if it chose the number itself. Real time includes waiting for the disk, which processor
// time would leave out.
BENCHMARK(BM_ChargingPostSqlite)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ChargingPostPostgres(benchmark::State& state) {
  const auto target = lyx::bench::PostgresTarget();
  if (!target) {
    state.SkipWithError("LYX_PG_SERVER not set");
    for (auto _ : state) {
    }
    return;
  }
  RunPosting(state, *target);
}
// Real time matters more here, since much of the work happens in the server process and would not
// show in this one's processor time.
BENCHMARK(BM_ChargingPostPostgres)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- GetServiceCharge calls per second ----

void RunServiceCharge(benchmark::State& state, const Target& t) {
  WithDatabase(state, t, "charge", [&](lyx::Main& component, const std::string&) {
    lyx::ServiceArray services;
    lyx::Z1_CUSTOMER_TYPE customer;
    // Loading once is enough: nothing is posted here, so the services stay ordered for the whole
    // loop.
    if (!LoadOrdered(component, services, customer)) {
      state.SkipWithError("LoadAllServices failed");
      return;
    }
    // A copy of the first service, as the array starts at 1. Each iteration prices this same
    // record.
    lyx::Z1_SERVICE_TYPE service = services(1);
    lyx::Currency charge;
    for (auto _ : state) {
      // The price comes back through charge; the return value only tells whether the call
      // succeeded.
      if (!component.GetServiceCharge(service, customer, charge)) {
        std::fprintf(stderr, "GetServiceCharge: %s\n", component.Message().c_str());
        state.SkipWithError("GetServiceCharge failed");
        break;
      }
      // Makes the compiler treat the result as used, so the work behind it cannot be dropped.
      benchmark::DoNotOptimize(charge);
    }
    // One item is one call, so the library's items per second is the number of calls per second.
    state.SetItemsProcessed(state.iterations());
    // The price of the first month with its opening charge, discount and
    // tax, to show what was computed.
    state.counters["charge"] = std::stod(charge.ToText());
  });
}

void BM_ChargingGetServiceChargeSqlite(benchmark::State& state) {
  RunServiceCharge(state, lyx::bench::SqliteTarget());
}
// Both backends make the same 20,000 calls, which keeps their rates comparable.
BENCHMARK(BM_ChargingGetServiceChargeSqlite)->Iterations(20000)->UseRealTime();

void BM_ChargingGetServiceChargePostgres(benchmark::State& state) {
  const auto target = lyx::bench::PostgresTarget();
  if (!target) {
    state.SkipWithError("LYX_PG_SERVER not set");
    for (auto _ : state) {
    }
    return;
  }
  RunServiceCharge(state, *target);
}
BENCHMARK(BM_ChargingGetServiceChargePostgres)->Iterations(20000)->UseRealTime();

}  // namespace
