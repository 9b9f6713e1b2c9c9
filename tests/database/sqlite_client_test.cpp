// The native SQLite client against the SQLite ODBC driver: the sample
// schema and data read through both alike (columns, rows, keys), values
// stored alike from bound parameters, a text compiled once however often
// it runs, errors classified alike, and a running statement cancelled.
// Only SQLite has a native client to compare; other backends skip.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/client.h"
#include "database/db_error.h"
#include "database/dialect_sqlite.h"
#include "database/odbc/odbc_connection.h"
#include "database/sqlite/sqlite_connection.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using client::Param;
using client::Row;
using client::Status;
using client::Value;

const db::Dialect& Dialect() { return db::SqliteDialect(); }

// Both clients get the same string from here. The extra options go between the database and the
// dialect's own options, so a non-empty value must bring its own closing semicolon. With path
// "/tmp/a.db" and no extra the result starts
// "DRIVER={SQLite3};SERVER=;UID=;PWD=;DATABASE=/tmp/a.db;".
std::string ConnectString(const std::string& path, const std::string& extra = "") {
  return "DRIVER={SQLite3};SERVER=;UID=;PWD=;DATABASE=" + path + ";" + extra +
         Dialect().ConnectOptions();
}

// What one statement gave through a client.
struct Result {
  // The outcome of the execution, replaced by that of describing or fetching only if one of those
  // failed.
  Status status;
  std::vector<client::ColumnInfo> columns;
  std::vector<Row> rows;
};

// Each call uses a statement object of its own, so nothing but the connection's state carries over
// from one call to the next. Failures are returned in the status and never asserted here, because
// several tests expect them.
Result RunText(client::Connection& conn, const std::string& sql, const std::vector<Param>& params = {}) {
  Result r;
  std::unique_ptr<client::Statement> stmt;
  r.status = conn.NewStatement(stmt);
  if (!r.status.ok) return r;
  r.status = stmt->ExecuteDirect(sql, params);
  // Success with no_data, as from an UPDATE that matches no row, leaves columns and rows empty and
  // keeps the flag for the caller to test. A statement without columns, such as CREATE TABLE, is
  // described but not fetched.
  if (r.status.ok && !r.status.no_data) {
    Status st = stmt->DescribeColumns(true, r.columns);
    if (st.ok && !r.columns.empty()) st = stmt->FetchAll(r.columns, Dialect().FetchKinds(), r.rows);
    if (!st.ok) r.status = st;
  }
  // Reached after a failed execution or fetch too, so no open cursor is left to keep a lock that a
  // later statement would run into.
  stmt->CloseCursor();
  return r;
}

// The kind comes before the value so that a failure message tells int 12 from text '12'.
// std::to_string gives six decimals, so 0.1 + 0.2 and 0.3 both show as "real 0.300000" although
// they compare unequal.
std::string Show(const Value& v) {
  switch (v.kind) {
    case Value::kNull: return "NULL";
    case Value::kInt: return "int " + std::to_string(v.i);
    case Value::kReal: return "real " + std::to_string(v.d);
    case Value::kText: return "text '" + v.s + "'";
  }
  return "";
}

// The suite shares one database, while each test gets fresh connections to it. Tables a test
// creates stay for the tests after it, so each test uses its own table names, and the tmp prefix
// keeps them out of the 'tbl%' list of sample tables.
class SqliteClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // On a server cdb_ stays null, which TearDownTestSuite checks before dropping anything.
    if (test::IsServer()) return;
    cdb_ = new test::ComponentDb(test::CreateComponentDb());
  }
  static void TearDownTestSuite() {
    if (cdb_) test::DropComponentDb(*cdb_);
    delete cdb_;
    cdb_ = nullptr;
  }

  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs, with both
    // connections and the environment null.
    if (test::IsServer()) GTEST_SKIP() << "the native SQLite client serves SQLite only";
    native_ = Open(false);
    ASSERT_TRUE(native_);
    ASSERT_TRUE(odbc::AllocEnvironment(env_).ok);
    Status st;
    odbc_ = odbc::Connect(env_, ConnectString(cdb_->db.database), false, st);
    ASSERT_TRUE(odbc_) << st.Message();
  }
  void TearDown() override {
    // ODBC refuses to free an environment that still has connections, so the connections are
    // closed first.
    native_.reset();
    odbc_.reset();
    if (env_) odbc::FreeEnvironment(env_);
  }

  // A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value. The caller then holds null.
  std::unique_ptr<client::Connection> Open(bool read_only) {
    Status st;
    auto c = sqlite::Connect(ConnectString(cdb_->db.database), read_only, st);
    EXPECT_TRUE(c) << st.Message();
    return c;
  }

  // Runs the text through both clients and compares what they answer.
  void ExpectAlike(const std::string& sql) {
    SCOPED_TRACE(sql);
    const Result n = RunText(*native_, sql), o = RunText(*odbc_, sql);
    ASSERT_TRUE(n.status.ok) << n.status.Message();
    ASSERT_TRUE(o.status.ok) << o.status.Message();
    // The loops below index both results with one counter, so unequal sizes must stop the
    // comparison here. ASSERT leaves only this helper; the calling test goes on with its next
    // text.
    ASSERT_EQ(n.columns.size(), o.columns.size());
    for (size_t c = 0; c < n.columns.size(); ++c) {
      SCOPED_TRACE(o.columns[c].label);
      EXPECT_EQ(n.columns[c].label, o.columns[c].label);
      EXPECT_EQ(n.columns[c].sql_type, o.columns[c].sql_type);
      EXPECT_EQ(n.columns[c].long_data, o.columns[c].long_data);
      EXPECT_EQ(n.columns[c].base_table, o.columns[c].base_table);
      EXPECT_EQ(n.columns[c].base_column, o.columns[c].base_column);
    }
    ASSERT_EQ(n.rows.size(), o.rows.size());
    for (size_t r = 0; r < n.rows.size(); ++r)
      for (size_t c = 0; c < n.columns.size(); ++c)
        EXPECT_TRUE(n.rows[r][c] == o.rows[r][c])
            << "row " << r << " " << o.columns[c].label << ": native " << Show(n.rows[r][c])
            << ", odbc " << Show(o.rows[r][c]);
  }

  static test::ComponentDb* cdb_;
  std::unique_ptr<client::Connection> native_, odbc_;
  odbc::Handle env_ = nullptr;
};

test::ComponentDb* SqliteClientTest::cdb_ = nullptr;

TEST_F(SqliteClientTest, EveryTableOfTheSampleReadsAsThroughTheDriver) {
  const Result tables =
      RunText(*native_, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'tbl%' ORDER BY name");
  ASSERT_TRUE(tables.status.ok);
  // Without this an empty list of tables would let the test pass with nothing compared.
  ASSERT_GT(tables.rows.size(), 20u);
  for (const Row& t : tables.rows) {
    const std::string& table = t[0].s;
    ExpectAlike("SELECT * FROM " + table);
    // Computed columns have no declared type in SQLite, so this covers an integer, a real, a null
    // and a text for which the clients cannot go by the table's definition.
    ExpectAlike("SELECT count(*), max(rowid) + 1, min(rowid) * 1.5, NULL, 'a.b' FROM " + table);
    // WHERE 0 gives no rows, so the columns must be described without a value to look at, the
    // rowid under its alias included.
    ExpectAlike("SELECT x.*, x.rowid AS key FROM " + table + " x WHERE 0");
    std::vector<std::string> native_key, odbc_key;
    // The name is tried as stored and with its prefix in capitals, "tblCustomer" and
    // "TBLCustomer", because SQLite ignores case in table names and the key lookup has to do the
    // same.
    for (const std::string& name : {table, std::string("TBL") + table.substr(3)}) {
      ASSERT_TRUE(native_->PrimaryKeys(name, native_key).ok);
      ASSERT_TRUE(odbc_->PrimaryKeys(name, odbc_key).ok);
      EXPECT_EQ(native_key, odbc_key) << name;
      // Two empty answers would be equal, so equality alone does not show that a key was found.
      EXPECT_FALSE(native_key.empty()) << name;
    }
  }
}

TEST_F(SqliteClientTest, BoundParametersAreStoredAsThroughTheDriver) {
  ASSERT_TRUE(RunText(*native_,
                  "CREATE TABLE IF NOT EXISTS tmpBound(k INTEGER, n, i INTEGER, s SMALLINT, r REAL, "
                  "v VARCHAR(20), d DATE, ts TIMESTAMP)")
                  .status.ok);
  // Each case is a value with the SQL type it is bound as. The same value goes into seven columns,
  // so the conversion by each column's type is compared as well as the binding.
  const std::vector<Param> cases = {
      {Value::Int(7), 0},
      {Value::Int(-3), client::kSqlInteger},
      {Value::Int(20020315), client::kSqlVarchar},
      {Value::Real(2.5), 0},
      {Value::Real(0.1 + 0.2), client::kSqlDouble},
      {Value::Real(1e20), client::kSqlNumeric},
      {Value::Text("12"), client::kSqlVarchar},
      {Value::Text("12.50"), client::kSqlNumeric},
      {Value::Text("abc"), client::kSqlVarchar},
      {Value::Text(""), client::kSqlVarchar},
      {Value::Text("2002-03-15"), client::kSqlTypeDate},
      {Value::Text("20020315"), client::kSqlVarchar},
      {Value::Text("2002-03-07 14:05:09"), client::kSqlTypeTimestamp},
      {Value::Text("14:05:09"), client::kSqlTypeTime},
      {Value::Null(), 0},
      {Value::Null(), client::kSqlInteger},
  };
  const std::string insert = "INSERT INTO tmpBound VALUES(?, ?, ?, ?, ?, ?, ?, ?)";
  for (size_t k = 0; k < cases.size(); ++k) {
    std::vector<Param> row(7, cases[k]);
    // Case k is stored twice, by the native client under key 2k and by the driver under 2k + 1.
    // Case 3 gets keys 6 and 7, and the integer division k / 2 in the query below gives 3 for
    // both. With the key in front the row fills the eight placeholders.
    row.insert(row.begin(), Param{Value::Int(static_cast<int64_t>(2 * k)), 0});
    ASSERT_TRUE(RunText(*native_, insert, row).status.ok);
    row[0].value = Value::Int(static_cast<int64_t>(2 * k + 1));
    ASSERT_TRUE(RunText(*odbc_, insert, row).status.ok);
  }
  // typeof shows the storage class, which a plain read could hide: an integer 7 put into the REAL
  // column reads "real 7.0". A stored null makes the whole expression null.
  const std::string read =
      "SELECT typeof(n) || ' ' || n, typeof(i) || ' ' || i, typeof(s) || ' ' || s, "
      "typeof(r) || ' ' || r, typeof(v) || ' ' || v, typeof(d) || ' ' || d, "
      "typeof(ts) || ' ' || ts FROM tmpBound WHERE k / 2 = ? ORDER BY k";
  for (size_t k = 0; k < cases.size(); ++k) {
    const Result r = RunText(*native_, read, {{Value::Int(static_cast<int64_t>(k)), 0}});
    // Ordered by k, row 0 is what the native client stored and row 1 what the driver stored.
    ASSERT_EQ(r.rows.size(), 2u);
    for (size_t c = 0; c < r.columns.size(); ++c)
      EXPECT_EQ(r.rows[0][c].s, r.rows[1][c].s) << "case " << k << " column " << c;
  }
  // The loop above read only through the native client; this reads the same rows through both.
  ExpectAlike("SELECT * FROM tmpBound ORDER BY k");
}

// The compiled statements the connection holds for one text, and how
// often they ran.
struct Compilations {
  int statements = 0;
  int runs = 0;
};

// Asks SQLite itself by walking the prepared statements of the connection. The handle is cast to
// sqlite3*, so only a native connection may be passed.
Compilations CompilationsOf(client::Connection& conn, const std::string& sql) {
  Compilations c;
  auto* db = static_cast<sqlite3*>(conn.NativeHandle());
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
    if (sql != sqlite3_sql(s)) continue;
    ++c.statements;
    // The last argument 0 reads the counter without resetting it, so counting again gives the same
    // runs.
    c.runs += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0);
  }
  return c;
}

TEST_F(SqliteClientTest, ATextRunManyTimesIsCompiledOnce) {
  const std::string sql = "SELECT CustomerID FROM tblCustomer WHERE CustomerKey = ?";
  std::unique_ptr<client::Statement> direct, prepared;
  ASSERT_TRUE(native_->NewStatement(direct).ok);
  ASSERT_TRUE(native_->NewStatement(prepared).ok);
  ASSERT_TRUE(prepared->Prepare(sql).ok);
  for (int64_t k = 0; k < 50; ++k) {
    ASSERT_TRUE(direct->ExecuteDirect(sql, {{Value::Int(k), 0}}).ok);
    // Both statement objects share one compiled statement, which can be stepped through only one
    // run at a time, so each cursor is closed before the other object executes.
    direct->CloseCursor();
    ASSERT_TRUE(prepared->ExecutePrepared({{Value::Int(k), 0}}).ok);
    prepared->CloseCursor();
  }
  const Compilations c = CompilationsOf(*native_, sql);
  EXPECT_EQ(c.statements, 1);
  // 50 rounds with one direct and one prepared run each.
  EXPECT_EQ(c.runs, 100);

  // Many other texts later the cache stays bounded: the oldest go first.
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(RunText(*native_, "SELECT " + std::to_string(k)).status.ok);
  int held = 0;
  auto* db = static_cast<sqlite3*>(native_->NativeHandle());
  // Counts every compiled statement on the connection, whatever its text, so statements left
  // behind by the client would show up too.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++held;
  EXPECT_LT(held, 500);
  EXPECT_EQ(CompilationsOf(*native_, "SELECT 0").statements, 0);
  EXPECT_EQ(CompilationsOf(*native_, "SELECT 999").statements, 1);
  // The text a statement still holds prepared stays compiled and runs.
  EXPECT_EQ(CompilationsOf(*native_, sql).statements, 1);
  ASSERT_TRUE(prepared->ExecutePrepared({{Value::Int(1), 0}}).ok);
}

// The parameters are handed out across the statements in order, 2 to the first INSERT and 5 to the
// second. The result is that of the last statement, 2 + 5 = 7.
TEST_F(SqliteClientTest, ATextOfSeveralStatementsRunsThemInOrder) {
  const Result r = RunText(*native_,
                       "CREATE TABLE tmpSeveral(a INTEGER); INSERT INTO tmpSeveral VALUES(?);"
                       " INSERT INTO tmpSeveral VALUES(?); SELECT sum(a) FROM tmpSeveral",
                       {{Value::Int(2), 0}, {Value::Int(5), 0}});
  ASSERT_TRUE(r.status.ok) << r.status.Message();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0].i, 7);
}

// Errors through both clients land on the same layer codes.
TEST_F(SqliteClientTest, ErrorsAreClassifiedAsThroughTheDriver) {
  ASSERT_TRUE(RunText(*native_, "CREATE TABLE IF NOT EXISTS tmpErr(k INTEGER PRIMARY KEY, "
                            "p INTEGER REFERENCES tblCustomer(CustomerKey), v TEXT NOT NULL)")
                  .status.ok);
  // Key 1 must exist for the duplicate key case and for the UPDATE against the lock further down.
  ASSERT_TRUE(RunText(*native_, "INSERT OR REPLACE INTO tmpErr VALUES(1, NULL, 'x')").status.ok);
  struct Case {
    const char* name;
    const char* sql;
    // What Classify is expected to return; 0 stands for errors that get no specific layer code.
    int16_t code;
  } cases[] = {
      {"duplicate key", "INSERT INTO tmpErr VALUES(1, NULL, 'y')", db::code::kDuplicateKey},
      {"not null", "INSERT INTO tmpErr VALUES(2, NULL, NULL)", 0},
      {"foreign key", "INSERT INTO tmpErr VALUES(3, -99, 'z')", 0},
      {"unknown column", "SELECT nope FROM tmpErr", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result n = RunText(*native_, c.sql), o = RunText(*odbc_, c.sql);
    ASSERT_FALSE(n.status.ok);
    ASSERT_FALSE(o.status.ok);
    EXPECT_EQ(n.status.SqlState(), "HY000");
    // SQLite keeps the primary result code in the low byte of an extended one. A primary key
    // violation is 1555 and 1555 & 0xff is 19, the plain constraint code, so the clients may
    // differ in how much detail they report.
    EXPECT_EQ(n.status.Native() & 0xff, o.status.Native() & 0xff);
    EXPECT_EQ(Dialect().Classify(n.status), c.code);
    EXPECT_EQ(Dialect().Classify(o.status), c.code);
  }

  // Another connection holds the write lock: busy, after the short wait.
  auto holder = Open(false);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first write.
  ASSERT_TRUE(RunText(*holder, "BEGIN IMMEDIATE").status.ok);
  for (client::Connection* conn : {native_.get(), odbc_.get()}) {
    const Result r = RunText(*conn, "UPDATE tmpErr SET v = 'w' WHERE k = 1");
    ASSERT_FALSE(r.status.ok);
    EXPECT_TRUE(Dialect().DatabaseBusy(r.status));
    EXPECT_EQ(Dialect().Classify(r.status), db::code::kDatabaseLocked);
  }
  ASSERT_TRUE(RunText(*holder, "ROLLBACK").status.ok);

  // A missing file that may not be created; the password appears nowhere.
  const std::string missing = test::ScratchDir() + "/no_such_folder/none.db";
  Status st;
  const std::string secret = "Secr3tPw";
  auto none = sqlite::Connect(
      "DRIVER={SQLite3};SERVER=;UID=u;PWD=" + secret + ";DATABASE=" + missing + ";NoCreat=1;",
      false, st);
  EXPECT_FALSE(none);
  EXPECT_EQ(Dialect().Classify(st), db::code::kDatabaseNotFound);
  EXPECT_FALSE(st.Mentions(secret));
}

TEST_F(SqliteClientTest, ManualCommitBeginsATransactionAtTheNextStatement) {
  ASSERT_TRUE(RunText(*native_, "CREATE TABLE IF NOT EXISTS tmpTx(a INTEGER)").status.ok);
  // Counts through the other connection, which sees only what the native one has committed.
  auto count = [&] { return RunText(*odbc_, "SELECT count(*) FROM tmpTx").rows.at(0).at(0).i; };
  ASSERT_TRUE(native_->SetAutocommit(false).ok);
  // The rollback comes first, so the count is 0 after it and 1 after the commit.
  for (bool commit : {false, true}) {
    ASSERT_TRUE(RunText(*native_, "INSERT INTO tmpTx VALUES(1)").status.ok);
    EXPECT_EQ(count(), 0);  // not yet committed
    ASSERT_TRUE(native_->EndTransaction(commit).ok);
    EXPECT_EQ(count(), commit ? 1 : 0);
  }
  ASSERT_TRUE(native_->EndTransaction(true).ok);  // nothing open: nothing to do
  ASSERT_TRUE(native_->SetAutocommit(true).ok);
  // With autocommit back on, the row is visible to the other connection without EndTransaction,
  // making 2.
  ASSERT_TRUE(RunText(*native_, "INSERT INTO tmpTx VALUES(2)").status.ok);
  EXPECT_EQ(count(), 2);
  const Result none = RunText(*native_, "UPDATE tmpTx SET a = 3 WHERE a = 99");
  EXPECT_TRUE(none.status.ok);
  EXPECT_TRUE(none.status.no_data);
}

// The recursive query has no end of its own, so the statement can finish only by being cancelled.
TEST_F(SqliteClientTest, CancelStopsALongStatement) {
  std::unique_ptr<client::Statement> stmt;
  ASSERT_TRUE(native_->NewStatement(stmt).ok);
  std::atomic<bool> done{false};
  Status st;
  std::thread worker([&] {
    st = stmt->ExecuteDirect(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
        "SELECT count(*) FROM n",
        {});
    done = true;
  });
  // Cancelled again until it ends, in case the first came before it ran.
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stmt->Cancel();
  }
  // st is a plain variable written by the worker; joining first makes it valid to read here.
  worker.join();
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(st.Native(), SQLITE_INTERRUPT);
  stmt->CloseCursor();
  // The interrupt must not outlast the statement it stopped: the connection has to run the next
  // one normally.
  const Result after = RunText(*native_, "SELECT 1");
  ASSERT_TRUE(after.status.ok);
  EXPECT_EQ(after.rows.size(), 1u);
}

}  // namespace
}  // namespace lyx
