// The SQL Server dialect at the level of the SQL text and connect strings
// it produces and the errors it classifies; no server is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/db_connection.h"
#include "database/db_error.h"
#include "database/db_state.h"
#include "database/dialect.h"
#include "database/dialect_sqlserver.h"
#include "database/odbc/odbc_connection.h"
#include "tests/database/db_test_util.h"

namespace lyx::db {
namespace {

// The lookup tests at the end compare against the address of this object, so the dialect has to be
// one shared instance and not a copy made for each call.
const Dialect& D() { return SqlServerDialect(); }

// One row write with the two texts expected from it. The braces of row give, in order, the table,
// the columns to write, the condition and the columns to return. A null update_sql marks a row for
// which UpdateSql is not called at all.
struct WriteCase {
  const char* name;
  RowWrite row;
  const char* insert_sql;
  const char* update_sql;
};

TEST(SqlServerDialect, WritesReturnTheRowThroughOutput) {
  const std::vector<WriteCase> cases = {
      {"columns and returned",
       {"[tblT]", {"[A]", "[B]"}, "[K] = ?", {"[K]", "[A]", "[B]"}},
       "INSERT INTO [tblT] ([A], [B]) OUTPUT INSERTED.[K], INSERTED.[A], INSERTED.[B] "
       "VALUES (?, ?)",
       "UPDATE [tblT] SET [A] = ?, [B] = ? OUTPUT INSERTED.[K], INSERTED.[A], INSERTED.[B] "
       "WHERE [K] = ?"},
      {"columns, nothing returned",
       {"[tblT]", {"[A]"}, "[K] = ? AND [A] = ?", {}},
       "INSERT INTO [tblT] ([A]) VALUES (?)",
       "UPDATE [tblT] SET [A] = ? WHERE [K] = ? AND [A] = ?"},
      {"no columns, returned",
       {"[tblT]", {}, "", {"[K]"}},
       "INSERT INTO [tblT] OUTPUT INSERTED.[K] DEFAULT VALUES",
       nullptr},
      {"no columns, nothing returned",
       {"[tblT]", {}, "", {}},
       "INSERT INTO [tblT] DEFAULT VALUES",
       nullptr},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A result row is expected exactly when the write names columns to return. The first case
    // returns three, so both its texts carry OUTPUT and both flags are true; the second returns
    // none, so the clause and the flag are both absent.
    const bool returns = !c.row.returned.empty();
    const WriteSql insert = D().InsertSql(c.row);
    EXPECT_EQ(insert.sql, c.insert_sql);
    EXPECT_EQ(insert.returns_row, returns);
    if (!c.update_sql) continue;  // the layer writes no UPDATE without columns
    const WriteSql update = D().UpdateSql(c.row);
    EXPECT_EQ(update.sql, c.update_sql);
    EXPECT_EQ(update.returns_row, returns);
  }
  // The OUTPUT clause answers the row, so there is nothing to read back.
  EXPECT_EQ(D().InsertedRowQuery("[tblT]", "[K], [A]"), "");
}

TEST(SqlServerDialect, LocksTheRowInOneStatementThatFailsAtOnce) {
  // NOWAIT makes a row held by another session fail at once instead of waiting; the server then
  // reports error 1222, which the classification test below expects as kRecordLocked. UPDLOCK
  // keeps the lock until the transaction ends, so the row read here stays reserved for the write
  // that follows.
  const std::vector<std::string> sql =
      D().LockRowSql("[tblService]", "[ServiceKey], [Status]", "[ServiceKey]", "[ServiceKey] = ?");
  // An assertion that stops the test, because sql[0] is read next and an empty list has no such
  // element.
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0],
            "SELECT [ServiceKey], [Status] FROM [tblService] WITH (UPDLOCK, ROWLOCK, NOWAIT) "
            "WHERE [ServiceKey] = ?");
  // The index counts the statements of the list from zero. This one holds the placeholder of the
  // condition, so the key has to be bound to it.
  EXPECT_TRUE(D().LockStatementTakesKey(0));
  EXPECT_FALSE(D().LockStatementTakesWriteLock(0));
  EXPECT_FALSE(D().LockNeedsFreshTransaction());
  EXPECT_FALSE(D().ErrorsAbortTransaction());
}

TEST(SqlServerDialect, QuotesIdentifiersInBracketsWithClosingBracketDoubled) {
  // A closing bracket is the one character that could end the name early, so it is doubled: a]b
  // becomes [a]]b], and a lone ] becomes an opening bracket, two closing ones for the character
  // and one that ends the name. Opening brackets and double quotes pass through unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tblService", "[tblService]"},
      {"a]b", "[a]]b]"},
      {"]", "[]]]"},
      {"x] ; DROP TABLE t --", "[x]] ; DROP TABLE t --]"},
      {"say \"hi\" [there", "[say \"hi\" [there]"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(D().QuoteIdentifier(name), quoted) << name;
}

TEST(SqlServerDialect, ConnectValuesCannotAddAttributes) {
  // The default connection belongs to the layer state of the calling thread, so the login values
  // set here end with this thread and do not reach other tests.
  test::OnFreshThread([] {
    SetDefaultConnectParams("sa", "secret", "db1", "ODBC Driver 18 for SQL Server", "lyx");
    EXPECT_EQ(Db().default_connection.connect_string,
              "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1;UID=sa;PWD=secret;DATABASE=lyx;");
    // Each password holds characters with a meaning in a connect string: a semicolon ends an
    // attribute and braces enclose a value. Reading back must give the same password and leave its
    // neighbours alone. With x;DATABASE=master the whole text has to stay inside PWD while
    // DATABASE still reads lyx.
    for (const std::string password :
         {"p;w", "{open", "close}", "}}", "x;DATABASE=master", "{a};UID=admin;{", "}{;"}) {
      SetDefaultConnectParams("sa", password, "db1", "FreeTDS", "lyx");
      const std::string& s = Db().default_connection.connect_string;
      EXPECT_EQ(ConnectAttribute(s, "PWD"), password) << s;
      EXPECT_EQ(ConnectAttribute(s, "UID"), "sa") << s;
      EXPECT_EQ(ConnectAttribute(s, "DATABASE"), "lyx") << s;
    }
  });
}

TEST(SqlServerDialect, ApplyConnectionOptionsReportsARefusal) {
  // A connection around a null handle has no server to take the options, so the call must return
  // false for the caller to notice.
  const auto unconnected = odbc::Adopt(nullptr);
  EXPECT_FALSE(D().ApplyConnectionOptions(*unconnected));
}

TEST(SqlServerDialect, FetchesIntegersAsNumbersAndTheRestAsText) {
  const client::FetchKindFn kind = D().FetchKinds();
  // In ODBC's numbering these are INTEGER, SMALLINT, TINYINT, BIGINT and BIT. Decimals belong to
  // the text group below, which keeps their digits exact.
  for (int16_t t : {4, 5, -6, -5, -7}) EXPECT_EQ(kind(t), client::Value::kInt) << t;
  // DECIMAL NUMERIC FLOAT DATE TIMESTAMP VARCHAR WVARCHAR WLONGVARCHAR
  for (int16_t t : {3, 2, 6, 91, 93, 12, -9, -10}) EXPECT_EQ(kind(t), client::Value::kText) << t;
}

TEST(SqlServerDialect, AnnouncesTypedParameters) {
  EXPECT_EQ(D().ParamType(ParamKind::kDecimal), client::kSqlNumeric);
  EXPECT_EQ(D().ParamType(ParamKind::kDate), client::kSqlTypeDate);
  EXPECT_EQ(D().ParamType(ParamKind::kDateTime), client::kSqlTypeTimestamp);
  EXPECT_EQ(D().ParamType(ParamKind::kTime), client::kSqlTypeTime);
  EXPECT_EQ(D().ParamType(ParamKind::kText), client::kSqlVarchar);
}

// One diagnostic record and the layer code it must lead to; 0 stands for an error that gets no
// code from the dialect.
struct ErrorCase {
  const char* state;
  int32_t native;
  const char* message;
  int16_t expected;
};

TEST(SqlServerDialect, ClassifiesServerErrors) {
  // The SQLSTATE alone does not settle the code. 23000 comes with 2627 and 2601 for a duplicate
  // key but also with 547 for a CHECK conflict, which must stay 0, and 42000 covers both a missing
  // database and a syntax error. The two cancellation rows have no native number, so there the
  // state has to decide.
  const std::vector<ErrorCase> cases = {
      {"23000", 2627, "Violation of PRIMARY KEY constraint", code::kDuplicateKey},
      {"23000", 2601, "Cannot insert duplicate key row", code::kDuplicateKey},
      {"HY000", 1222, "Lock request time out period exceeded", code::kRecordLocked},
      {"40001", 1205, "chosen as the deadlock victim", code::kRecordLocked},
      {"22001", 8152, "String or binary data would be truncated", code::kDataTooLong},
      {"22001", 2628, "String or binary data would be truncated in table", code::kDataTooLong},
      {"28000", 18456, "Login failed for user 'sa'", code::kInvalidLogin},
      {"42000", 4060, "Cannot open database \"lyx\" requested by the login",
       code::kDatabaseNotFound},
      {"HY008", 0, "Operation canceled", code::kOperationCancelled},
      {"HYT00", 0, "Query timeout expired", code::kOperationCancelled},
      {"23000", 547, "The INSERT statement conflicted with the CHECK constraint", 0},
      {"42S02", 208, "Invalid object name 'tblNothing'", 0},
      {"42000", 102, "Incorrect syntax near 'FROM'", 0},
      {"08001", 0, "Unable to connect: Adaptive Server is unavailable", 0},
  };
  for (const ErrorCase& c : cases) {
    const client::Status error{false, false, {{c.state, c.native, c.message}}};
    EXPECT_EQ(D().Classify(error), c.expected) << c.state << " " << c.native;
  }
  // A cancelled statement is recognised by any of its records.
  const client::Status cancelled{false, false, {{"01000", 0, "info"}, {"HY008", 0, "cancelled"}}};
  EXPECT_EQ(D().Classify(cancelled), code::kOperationCancelled);
}

TEST(SqlServerDialect, IsFoundForItsDriversAndServerOnly) {
  // A driver may be given by its registered name or by the path of its library, and both forms
  // must lead here.
  for (const char* driver : {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server",
                             "SQL Server Native Client 11.0", "SQL Server", "FreeTDS",
                             "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"})
    EXPECT_EQ(DialectForDriver(driver), &D()) << driver;
  EXPECT_EQ(DialectForDbms("Microsoft SQL Server"), &D());
  EXPECT_EQ(DialectForSchemaFolder("sqlserver"), &D());
  // These need only lead to something other than this dialect; which one they get is not checked
  // here.
  for (const char* other : {"PostgreSQL Unicode", "SQLite3", "MariaDB Unicode"})
    EXPECT_NE(DialectForDriver(other), &D()) << other;
  for (const char* other : {"PostgreSQL", "SQLite", "MariaDB"})
    EXPECT_NE(DialectForDbms(other), &D()) << other;
}

}  // namespace
}  // namespace lyx::db
