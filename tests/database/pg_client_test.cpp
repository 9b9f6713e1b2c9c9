// The native PostgreSQL client against psqlODBC: every table of the sample
// data reads back with the same columns and values through both, a
// prepared text is prepared on the server once, the errors the layer
// classifies come with the same SQLSTATE, a batch of writes counts and
// fails as runs one by one, and a statement cancelled by the layer's time
// limit leaves the connection usable. Runs on PostgreSQL only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/client.h"
#include "database/db_client.h"
#include "database/db_connection.h"
#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/dialect_postgres.h"
#include "database/odbc/odbc_connection.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using client::Param;
using client::Row;
using client::Status;
using client::Value;

// Both clients get their connect options, parameter types, fetch kinds and error classes from this
// one dialect, so a difference between their results comes from the client and not from the
// settings.
const db::Dialect& Pg() { return db::PostgresDialect(); }

// The sample data, loaded once for the whole program.
const test::ComponentDb& Sample() {
  // The member initialiser creates the database at the first call and the destructor drops it at
  // program exit. Initialisation of a local static is thread-safe, so the first call may also come
  // from a test body on a thread of its own.
  struct Holder {
    test::ComponentDb cdb = test::CreateComponentDb();
    ~Holder() { test::DropComponentDb(cdb); }
  };
  static Holder holder;
  return holder.cdb;
}

// The prefix before the driver name selects psqlODBC; with equal arguments it is the sole
// difference between the two strings. The password is brace-quoted because one test uses a
// password with a semicolon, which would otherwise end the attribute. Password and database are
// parameters so that the connect failure test can pass wrong ones.
std::string ConnectString(bool odbc, const std::string& password, const std::string& database) {
  const test::TestDatabase& db = Sample().db;
  const std::string driver(db::OdbcDriverName(db.driver));
  return "DRIVER={" + (odbc ? std::string(db::kOdbcDriverPrefix) : "") + driver +
         "};SERVER=" + db.server + ";UID=" + db.user + ";PWD=" + db::BraceQuote(password) +
         ";DATABASE=" + database + ";" + Pg().ConnectOptions();
}

// A connection through the native client (odbc false) or psqlODBC.
class Client {
 public:
  // A constructor cannot use the ASSERT macros, so a failed connect is recorded and leaves conn_
  // null; a test must check ok() before it calls anything else. The kind is checked as well, since
  // two clients of the same kind would agree with each other and prove nothing.
  explicit Client(bool odbc) {
    EXPECT_TRUE(odbc::AllocEnvironment(env_).ok);
    Status st;
    conn_ = db::OpenClient(env_, false,
                           ConnectString(odbc, Sample().db.password, Sample().db.database), false,
                           st);
    EXPECT_TRUE(st.ok) << st.Message();
    if (conn_) EXPECT_EQ(conn_->ClientKind(), odbc ? client::Kind::kOdbc : client::Kind::kPostgres);
  }
  // The connection must go before the environment it was opened in. Left to the member
  // destructors, conn_ would be destroyed after this body, when the environment is already freed.
  ~Client() {
    conn_.reset();
    odbc::FreeEnvironment(env_);
  }
  client::Connection& conn() { return *conn_; }
  bool ok() const { return conn_ != nullptr; }

  // The caller owns the statement. The tests declare it after its Client, so it is destroyed
  // before the connection it runs on.
  std::unique_ptr<client::Statement> NewStatement() {
    std::unique_ptr<client::Statement> stmt;
    EXPECT_TRUE(conn_->NewStatement(stmt).ok);
    return stmt;
  }
  // Runs the text (prepared first when asked) and reads its result whole.
  Status Run(const std::string& sql, const std::vector<Param>& params,
             std::vector<client::ColumnInfo>* columns = nullptr, std::vector<Row>* rows = nullptr,
             bool prepared = false) {
    auto stmt = NewStatement();
    Status st = prepared ? stmt->Prepare(sql) : Status{};
    if (st.ok) st = prepared ? stmt->ExecutePrepared(params) : stmt->ExecuteDirect(sql, params);
    // A write that matched nothing has no result to describe, and a caller that passes no columns
    // wants just the status. Whoever passes columns must pass rows too, because both are
    // dereferenced below.
    if (!st.ok || st.no_data || !columns) return st;
    Status read = stmt->DescribeColumns(true, *columns);
    if (read.ok) read = stmt->FetchAll(*columns, Pg().FetchKinds(), *rows);
    // An error while reading replaces the status of the execution, so a result that breaks off
    // halfway does not look like a success.
    return read.ok ? st : read;
  }
  int64_t Count(const std::string& sql) {
    std::vector<client::ColumnInfo> columns;
    std::vector<Row> rows;
    EXPECT_TRUE(Run(sql, {}, &columns, &rows).ok) << sql;
    // The answer is taken from the integer member, so the query must select an integer such as
    // COUNT(*). A result that is not exactly one row gives -1, which no count can equal.
    return rows.size() == 1 && !rows[0].empty() ? rows[0][0].i : -1;
  }

 private:
  void* env_ = nullptr;
  std::unique_ptr<client::Connection> conn_;
};

class PgClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so on other backends the sample database
    // is not even created.
    if (!test::IsPostgres()) GTEST_SKIP() << "the native PostgreSQL client";
  }
};

// The prefix keeps the kind visible in the comparison: the integer 1 shows as i:1 and the text 1
// as t:1, and a null differs from the text NULL, which shows as t:NULL. Reals are compared to the
// six decimals that to_string writes.
std::string Shown(const Value& v) {
  switch (v.kind) {
    case Value::kNull: return "NULL";
    case Value::kInt: return "i:" + std::to_string(v.i);
    case Value::kReal: return "r:" + std::to_string(v.d);
    case Value::kText: return "t:" + v.s;
  }
  return "";
}

std::vector<std::string> Rendered(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& row : rows) {
    std::string line;
    for (const Value& v : row) line += Shown(v) + "|";
    out.push_back(line);
  }
  // The queries over whole tables have no ORDER BY, so the server may return the rows in a
  // different order each time. Sorting removes that difference, while duplicates stay and a
  // missing or repeated row still shows.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> SampleTables(Client& c) {
  std::vector<client::ColumnInfo> columns;
  std::vector<Row> rows;
  EXPECT_TRUE(c.Run("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                    "current_schema() AND table_type = 'BASE TABLE' ORDER BY 1",
                    {}, &columns, &rows)
                  .ok);
  std::vector<std::string> tables;
  for (const Row& r : rows) tables.push_back(r[0].s);
  return tables;
}

struct ReadCase {
  std::string sql;
  std::vector<Param> params;
};

TEST_F(PgClientTest, EveryTableAndTypeReadsAsThroughOdbc) {
  Client native(false), odbc(true);
  ASSERT_TRUE(native.ok() && odbc.ok());
  std::vector<ReadCase> cases;
  const std::vector<std::string> tables = SampleTables(native);
  // A lower bound on the tables found, because with an empty list the loop below would compare no
  // table and still pass.
  ASSERT_GE(tables.size(), 30u);
  for (const std::string& t : tables) cases.push_back({"SELECT * FROM " + t, {}});
  // Computed columns, literals, other types and bound parameters of each kind.
  cases.push_back({"SELECT 1 AS one, 'a' AS lit, CAST(1.5 AS numeric(9,2)) AS d, true AS flag, "
                   "CAST(2.5 AS real) AS r, CAST(0.1 AS float8) AS f, CAST('x' AS char(3)) AS c, "
                   "CAST('y' AS varchar(300)) AS long_v, CAST('z' AS text) AS t, "
                   "CAST('2002-03-07 14:05:09.5' AS timestamp) AS ts, "
                   "CAST('14:05:09' AS time) AS tm, CAST(NULL AS integer) AS n, "
                   "CAST(7 AS bigint) AS big, CAST(3 AS smallint) AS small",
                   {}});
  // The alias k differs from the column ServiceKey behind it, and the join draws on two tables, so
  // a client that mixes up label, base column and base table is caught here.
  cases.push_back({"SELECT s.ServiceKey AS k, s.ServiceID, c.Name FROM tblService s "
                   "JOIN tblCustomer c ON c.CustomerKey = s.CustomerKey WHERE s.CustomerKey = ?",
                   {{Value::Int(1), 0}}});
  // Parameters of each kind, compared with columns of their types.
  cases.push_back({"SELECT ServiceKey, StartDate, CreateDateTime FROM tblService "
                   "WHERE ServiceID <> ? AND StartDate >= ? AND CreateDateTime < ? "
                   "AND ServiceKey > ? AND CustomerKey IN (SELECT CustomerKey "
                   "FROM tblCustomerBalance WHERE COALESCE(PreviousBalance, 0) < ?) "
                   "AND ServiceKey < ?",
                   {{Value::Text("none"), Pg().ParamType(db::ParamKind::kText)},
                    {Value::Text("1990-01-01"), Pg().ParamType(db::ParamKind::kDate)},
                    {Value::Text("2999-03-07 14:05:09"), Pg().ParamType(db::ParamKind::kDateTime)},
                    {Value::Int(0), 0},
                    {Value::Text("1000000.5000"), Pg().ParamType(db::ParamKind::kDecimal)},
                    {Value::Real(1e9), 0}}});
  // Each text runs directly and prepared, since the two take different calls in the client and
  // must describe and return the same.
  for (const ReadCase& rc : cases) for (bool prepared : {false, true}) {
    SCOPED_TRACE(rc.sql + (prepared ? " (prepared)" : ""));
    std::vector<client::ColumnInfo> nc, oc;
    std::vector<Row> nr, orows;
    ASSERT_TRUE(native.Run(rc.sql, rc.params, &nc, &nr, prepared).ok);
    ASSERT_TRUE(odbc.Run(rc.sql, rc.params, &oc, &orows, prepared).ok);
    // Stops on a different number of columns, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(nc.size(), oc.size());
    for (size_t i = 0; i < nc.size(); ++i) {
      SCOPED_TRACE(oc[i].label);
      EXPECT_EQ(nc[i].label, oc[i].label);
      EXPECT_EQ(nc[i].sql_type, oc[i].sql_type);
      EXPECT_EQ(nc[i].long_data, oc[i].long_data);
      EXPECT_EQ(nc[i].base_table, oc[i].base_table);
      EXPECT_EQ(nc[i].base_column, oc[i].base_column);
    }
    EXPECT_EQ(Rendered(nr), Rendered(orows));
  }
}

TEST_F(PgClientTest, WritesAnswerNoDataAndRowCountsAsThroughOdbc) {
  for (bool odbc : {false, true}) {
    SCOPED_TRACE(odbc ? "odbc" : "native");
    Client c(odbc);
    ASSERT_TRUE(c.ok());
    auto stmt = c.NewStatement();
    Status st = stmt->ExecuteDirect("UPDATE tblCurrency SET Description = Description "
                                    "WHERE CurrencyCode = ?", {{Value::Text("nowhere"), 0}});
    // A write that matches no row is a success with no_data set, the way ODBC reports it, and not
    // an error.
    EXPECT_TRUE(st.ok && st.no_data);
    st = stmt->ExecuteDirect("DELETE FROM tblCurrency WHERE CurrencyCode = 'nowhere'", {});
    EXPECT_TRUE(st.ok && st.no_data);
    // Setting the column to itself matches every row without changing the data, so the row count
    // must equal the size of the table and later tests still find the sample intact.
    st = stmt->ExecuteDirect("UPDATE tblCurrency SET Description = Description", {});
    ASSERT_TRUE(st.ok);
    EXPECT_FALSE(st.no_data);
    int64_t count = 0;
    ASSERT_TRUE(stmt->RowCount(count).ok);
    EXPECT_EQ(count, c.Count("SELECT COUNT(*) FROM tblCurrency"));
  }
}

TEST_F(PgClientTest, APreparedTextIsPreparedOnTheServerOnce) {
  Client c(false);
  ASSERT_TRUE(c.ok());
  auto stmt = c.NewStatement();
  // Only the first question mark is a parameter. The two inside quotes are literals and must reach
  // the server unchanged, which the text looked up below confirms.
  ASSERT_TRUE(stmt->Prepare("SELECT CurrencyCode FROM tblCurrency WHERE DecimalPlaces = ? "
                            "AND '?' = '?'").ok);
  for (int run = 0; run < 5; ++run) {
    ASSERT_TRUE(stmt->ExecutePrepared({{Value::Int(2), 0}}).ok);
    // The result of each run is closed unread, so the next run starts with no open cursor on the
    // statement.
    ASSERT_TRUE(stmt->CloseCursor().ok);
  }
  // pg_prepared_statements lists the statements of the current session, so the count has to go
  // through the same connection. The text is the one the server received, with $1 for the
  // parameter, and its quotes are doubled because it stands inside a literal.
  const std::string counted = "SELECT COUNT(*) FROM pg_prepared_statements WHERE statement = "
                              "'SELECT CurrencyCode FROM tblCurrency WHERE DecimalPlaces = $1 "
                              "AND ''?'' = ''?'''";
  EXPECT_EQ(c.Count(counted), 1);
  // Other parameter types: prepared again, for text the server types itself.
  ASSERT_TRUE(stmt->ExecutePrepared({{Value::Text("2"), client::kSqlVarchar}}).ok);
  // Two entries with the same text must now exist. The five runs with an integer left the one for
  // bigint; for the text value the server derives smallint from the comparison with DecimalPlaces.
  EXPECT_EQ(c.Count(counted + " AND parameter_types[1] = 'bigint'::regtype"), 1);
  EXPECT_EQ(c.Count(counted + " AND parameter_types[1] = 'smallint'::regtype"), 1);
}

TEST_F(PgClientTest, ABatchOfWritesCountsAndFailsAsRunOneByOne) {
  const std::string count = "SELECT COUNT(*) FROM tblCurrency WHERE CurrencyCode LIKE 'BT%'";
  for (bool odbc : {false, true}) {
    SCOPED_TRACE(odbc ? "odbc" : "native");
    Client c(odbc), other(odbc);
    // The second connection sees nothing but committed rows, so its count shows whether the
    // autocommit batch was really written.
    ASSERT_TRUE(c.ok() && other.ok());
    // A batch is a list of parameter lists, one for each run; this builds the list of a run with a
    // single text parameter.
    auto code = [](const char* v) { return std::vector<Param>{{Value::Text(v), 0}}; };
    auto insert = c.NewStatement(), update = c.NewStatement();
    ASSERT_TRUE(insert->Prepare("INSERT INTO tblCurrency (CurrencyCode) VALUES (?)").ok);
    ASSERT_TRUE(update->Prepare("UPDATE tblCurrency SET Description = 'b' "
                                "WHERE CurrencyCode LIKE ?").ok);
    std::vector<int64_t> counts;
    // Autocommit: the batch is written.
    ASSERT_TRUE(insert->ExecuteBatch({code("BT1"), code("BT2")}, counts).ok);
    EXPECT_EQ(counts, (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(other.Count(count), 2);
    // In a transaction: counts per run, none for a run that matched nothing.
    ASSERT_TRUE(c.conn().SetAutocommit(false).ok);
    ASSERT_TRUE(insert->ExecuteBatch({code("BT3")}, counts).ok);
    ASSERT_TRUE(update->ExecuteBatch({code("BT%"), code("nowhere"), code("BT1")}, counts).ok);
    // BT1 and BT2 are committed and BT3 was added in this transaction, so BT% matches three rows,
    // nowhere none and BT1 one. The counts replace those of the batch before.
    EXPECT_EQ(counts, (std::vector<int64_t>{3, 0, 1}));
    // A failing run: its error, and nothing after it is applied.
    Status st = insert->ExecuteBatch({code("BT4"), code("BT1"), code("BT5")}, counts);
    EXPECT_EQ(Pg().Classify(st), db::code::kDuplicateKey) << st.Message();
    ASSERT_TRUE(c.conn().EndTransaction(false).ok);
    ASSERT_TRUE(c.conn().SetAutocommit(true).ok);
    // The rollback took BT3 and BT4 with it, which leaves the two rows written under autocommit.
    EXPECT_EQ(c.Count(count), 2);
    // Without this, the second pass of the loop would fail at once on the duplicate BT1.
    ASSERT_TRUE(c.Run("DELETE FROM tblCurrency WHERE CurrencyCode LIKE 'BT%'", {}).ok);
  }
}

TEST_F(PgClientTest, ATransactionBeginsWithTheFirstStatementAfterEachEnd) {
  Client c(false), other(false);
  ASSERT_TRUE(c.ok() && other.ok());
  const std::string insert = "INSERT INTO tblCurrency (CurrencyCode) VALUES (?)";
  const std::string count = "SELECT COUNT(*) FROM tblCurrency WHERE CurrencyCode LIKE 'TX%'";
  EXPECT_TRUE(c.conn().EndTransaction(true).ok);  // none open: nothing to do
  ASSERT_TRUE(c.conn().SetAutocommit(false).ok);
  ASSERT_TRUE(c.Run(insert, {{Value::Text("TX1"), 0}}).ok);
  ASSERT_TRUE(c.conn().EndTransaction(false).ok);
  // No call opens this transaction; the insert itself has to begin it after the rollback. If it
  // ran outside one, TX2 would be committed at once and the other connection would already count 1
  // on the next line.
  ASSERT_TRUE(c.Run(insert, {{Value::Text("TX2"), 0}}).ok);
  EXPECT_EQ(other.Count(count), 0);  // not committed yet
  ASSERT_TRUE(c.conn().EndTransaction(true).ok);
  EXPECT_EQ(other.Count(count), 1);
  // A failed statement aborts the transaction on the server.
  ASSERT_TRUE(c.Run(insert, {{Value::Text("TX3"), 0}}).ok);
  // TX2 was committed above, so this is a duplicate key.
  EXPECT_FALSE(c.Run(insert, {{Value::Text("TX2"), 0}}).ok);
  // PostgreSQL refuses even a harmless query with 25P02 until the failed transaction is ended,
  // hence the rollback that follows.
  EXPECT_EQ(c.Run("SELECT 1", {}).SqlState(), "25P02");
  ASSERT_TRUE(c.conn().EndTransaction(false).ok);
  ASSERT_TRUE(c.conn().SetAutocommit(true).ok);
  // TX3 was inserted before the failure in the same transaction and is gone with it, so TX2 alone
  // remains.
  EXPECT_EQ(other.Count(count), 1);
  ASSERT_TRUE(c.Run("DELETE FROM tblCurrency WHERE CurrencyCode LIKE 'TX%'", {}).ok);
}

// Cancels the statement until it has come back.
Status RunCancelled(Client& c, const std::string& sql) {
  auto stmt = c.NewStatement();
  std::atomic<bool> done{false};
  // One cancel would not be enough: sent before the server has started the statement it has no
  // effect, and the statement would then run to its end. So it is repeated every 50 milliseconds
  // while the main thread is blocked in ExecuteDirect.
  std::thread canceller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stmt->Cancel();
    }
  });
  Status st = stmt->ExecuteDirect(sql, {});
  done = true;
  // The thread uses stmt and done by reference, so it must end before they go out of scope.
  // Joining here also means that no further Cancel call is made once the caller runs its next
  // statement.
  canceller.join();
  return st;
}

TEST_F(PgClientTest, ErrorsCarryTheSqlStateMessageAndCodeOfOdbc) {
  struct Case {
    const char* name;
    int16_t code;
    std::function<Status(Client& c, Client& holder)> run;
  };
  const std::vector<Case> cases = {
      {"duplicate key", db::code::kDuplicateKey,
       [](Client& c, Client&) {
         return c.Run("INSERT INTO tblCurrency (CurrencyCode) VALUES ('USD')", {});
       }},
      {"lock not available", db::code::kRecordLocked,
       [](Client& c, Client& holder) {
         // With autocommit off the row lock outlives the SELECT that took it. The second client
         // must ask with NOWAIT: both run on this one thread, so a waiting request would block the
         // very code that releases the lock.
         EXPECT_TRUE(holder.conn().SetAutocommit(false).ok);
         EXPECT_TRUE(holder.Run("SELECT * FROM tblCurrency WHERE CurrencyCode = 'USD' FOR UPDATE",
                                {}).ok);
         Status st = c.Run("SELECT * FROM tblCurrency WHERE CurrencyCode = 'USD' "
                           "FOR UPDATE NOWAIT", {});
         holder.conn().EndTransaction(false);
         holder.conn().SetAutocommit(true);
         return st;
       }},
      {"cancelled", db::code::kOperationCancelled,
       [](Client& c, Client&) {
         Status st = RunCancelled(c, "SELECT pg_sleep(30)");
         // Runs on the connection whose statement was just cancelled, before the status of the
         // cancelled one is returned.
         EXPECT_TRUE(c.Run("SELECT 1", {}).ok);  // the connection goes on
         return st;
       }},
      {"too long", db::code::kDataTooLong,
       [](Client& c, Client&) {
         return c.Run("INSERT INTO tblCurrency (CurrencyCode) VALUES (?)",
                      {{Value::Text(std::string(30, 'x')), 0}});
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Indexed by the loop's bool: 0 holds the native client's status and 1 that of psqlODBC, for
    // the comparison after both have run.
    Status results[2];
    for (bool odbc : {false, true}) {
      // New connections for each run, so a transaction or an error left by one case cannot
      // influence the next.
      Client c(odbc), holder(odbc);
      ASSERT_TRUE(c.ok() && holder.ok());
      results[odbc] = k.run(c, holder);
      EXPECT_FALSE(results[odbc].ok);
      EXPECT_EQ(Pg().Classify(results[odbc]), k.code) << results[odbc].Message();
    }
    EXPECT_EQ(results[0].SqlState(), results[1].SqlState());
    EXPECT_EQ(results[0].Native(), results[1].Native());
    EXPECT_EQ(results[0].Message(), results[1].Message());
  }
}

TEST_F(PgClientTest, ConnectFailuresAreClassifiedWithoutThePassword) {
  // The semicolon and braces make this password need quoting, so the test also covers a quoted
  // value on its way through both clients.
  const std::string wrong = "Wr0ng;Pa{ss}";
  struct Case {
    std::string password, database;
    int16_t code;
  } cases[] = {{wrong, Sample().db.database, db::code::kInvalidLogin},
               {Sample().db.password, "lyx_no_such_database", db::code::kDatabaseNotFound}};
  for (const Case& k : cases) {
    Status results[2];
    for (bool odbc : {false, true}) {
      // Client expects its connect to succeed, so this test opens the environment and the
      // connection itself. A failed open returns null, which leaves no connection to close before
      // the environment is freed.
      void* env = nullptr;
      ASSERT_TRUE(odbc::AllocEnvironment(env).ok);
      Status& st = results[odbc];
      EXPECT_EQ(db::OpenClient(env, false, ConnectString(odbc, k.password, k.database), false, st),
                nullptr);
      odbc::FreeEnvironment(env);
      // Both failures carry the same SQLSTATE, so Classify has to tell a wrong login from a
      // missing database by something else in the status.
      EXPECT_EQ(st.SqlState(), "08001");
      EXPECT_EQ(Pg().Classify(st), k.code) << st.Message();
      EXPECT_FALSE(st.Mentions(k.password));
    }
    EXPECT_EQ(results[0].Native(), results[1].Native());
  }
}

TEST_F(PgClientTest, ATimeLimitInATransactionCancelsAndTheNextTransactionRuns) {
  test::OnFreshThread([] {
    const test::TestDatabase& db = Sample().db;
    db::SetDefaultConnectParams(db.user, db.password, db.server, db.driver, db.database);
    ASSERT_EQ(db::InitDatabase(true, ""), 0);
    ASSERT_EQ(db::BeginTrans(0), 0);
    db::QueryRecord q;
    ASSERT_EQ(db::BuildQuery(0, q, "SELECT pg_sleep(10) AS x"), 0);
    // The limit of 1 expires long before the ten seconds of sleep are over, so the layer has to
    // cancel the running statement.
    EXPECT_EQ(db::Query(lyxrtStatic, q, 1), db::code::kOperationCancelled);
    // The cancelled statement has left the transaction aborted on the server; without the rollback
    // the statements after it would be refused.
    EXPECT_EQ(db::RollbackTrans(0), 0);
    ASSERT_EQ(db::BeginTrans(0), 0);
    ASSERT_EQ(db::BuildQuery(0, q, "SELECT CurrencyCode FROM tblCurrency"), 0);
    // Query returns either a handle or an error code in the same number, and a usable handle is
    // above zero. The query record is the one from the cancelled run, built anew with another
    // text.
    const int16_t h = db::Query(lyxrtStatic, q);
    EXPECT_GT(h, 0);
    db::CloseResultset(h);
    EXPECT_EQ(db::CommitTrans(0), 0);
  });
}

}  // namespace
}  // namespace lyx
