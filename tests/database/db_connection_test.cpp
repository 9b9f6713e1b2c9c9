// Environments, connections and transactions on the backend of the run.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <filesystem>

#include "database/db_connection.h"
#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_state.h"
#include "database/db_util.h"
#include "database/dialect.h"
#include "database/rollback_only.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "tests/database/db_test_util.h"

namespace lyx::db {
namespace {

using test::OnFreshThread;
using test::OpenLayer;
using test::Sql;
using test::SuiteDatabase;

// Rows of a table counted through the layer's default connection.
int32_t CountRows(const std::string& table) {
  QueryRecord q;
  // A failed build or open gives -1, which no real count can be, so a test expecting 0 rows cannot
  // pass because the query broke.
  if (BuildQuery(0, q, "SELECT COUNT(*) AS N FROM " + table) != 0) return -1;
  const int16_t h = Query(lyxrtStatic, q);
  if (h <= 0) return -1;
  Variant n;
  // The alias is written N and fetched as n. PostgreSQL folds unquoted names to lower case and
  // SQLite keeps them as written, so the lookup has to work whatever the case.
  GetField(h, "n", lyxdtLong, n);
  CloseResultset(h);
  return n.IsNull() ? -1 : n.AsLong();
}

// Builds on the default connection (handle 0) and runs the statement. A build error is returned
// without executing anything, so the result is the code of the first step that failed, or 0.
int16_t Exec(const std::string& sql) {
  QueryRecord q;
  const int16_t rc = BuildQuery(0, q, sql);
  return rc != 0 ? rc : Execute(q);
}

// Nothing is opened here; only the composed text is compared. An empty password still leaves its
// attribute in place, as "PWD=;".
TEST(ConnectString, PlainValuesGiveExactlyTheDefaultForm) {
  OnFreshThread([] {
    SetDefaultConnectParams("sa", "", "host1", "PostgreSQL Unicode", "lyx");
    EXPECT_EQ(Db().default_connection.connect_string,
              "DRIVER={PostgreSQL Unicode};SERVER=host1;UID=sa;PWD=;DATABASE=lyx;");
  });
}

TEST(ConnectString, ValuesThatCouldAddAttributesAreQuoted) {
  OnFreshThread([] {
    // The password holds both ';' and '}', so it goes in braces with its own closing brace
    // doubled: p;w}d becomes {p;w}}d}.
    SetDefaultConnectParams("u", "p;w}d", "h", "PostgreSQL Unicode", "d");
    EXPECT_EQ(Db().default_connection.connect_string,
              "DRIVER={PostgreSQL Unicode};SERVER=h;UID=u;PWD={p;w}}d};DATABASE=d;");
    // Reading the attribute back undoes the quoting, so callers get the value as it was given.
    EXPECT_EQ(ConnectAttribute(Db().default_connection.connect_string, "PWD"), "p;w}d");
    // The SQLite driver knows no quoting: the file goes as a URI, the
    // values it ignores lose what could end them.
    SetDefaultConnectParams("u", "x;DATABASE=/tmp/evil.db", "", "SQLite3", "/tmp/a;b.db");
    const std::string& s = Db().default_connection.connect_string;
    // The ';' is dropped from the password, which leaves "DATABASE=/tmp/evil.db" as plain text
    // inside PWD. In the file name the ';' has to survive, so it is written as %3B in the URI.
    EXPECT_EQ(s, "DRIVER={SQLite3};SERVER=;UID=u;PWD=xDATABASE=/tmp/evil.db;"
                 "DATABASE=file:/tmp/a%3Bb.db;");
    // MariaDB: a port of digits and a socket path become the driver's own
    // attributes; a host loses what no host name holds (the driver would
    // drop a quoted host with ';' or '=' and connect to localhost).
    struct Server {
      // The server argument as passed in; the other three fields are the attributes expected from
      // it, empty where it yields none.
      const char* given;
      const char* server;
      const char* port;
      const char* socket;
    } servers[] = {
        {"db.example", "db.example", "", ""},
        {"127.0.0.1:3307", "127.0.0.1", "3307", ""},
        {"/run/mysqld/mysqld.sock", "localhost", "", "/run/mysqld/mysqld.sock"},
        {"h:33;PORT=1", "h:33PORT1", "", ""},
        {"nosuch.invalid;SERVER=127.0.0.1:3307", "nosuch.invalidSERVER127.0.0.1", "3307", ""},
        {"h:3x", "h:3x", "", ""},
        {"::1:3306", "::1:3306", "", ""},
        {"/tmp/a;b}.sock", "localhost", "", "/tmp/a;b}.sock"},
    };
    for (const Server& c : servers) {
      SetDefaultConnectParams("u", "p", c.given, "MariaDB Unicode", "d");
      const std::string& m = Db().default_connection.connect_string;
      EXPECT_EQ(ConnectAttribute(m, "SERVER"), c.server) << m;
      EXPECT_EQ(ConnectAttribute(m, "PORT"), c.port) << m;
      EXPECT_EQ(ConnectAttribute(m, "SOCKET"), c.socket) << m;
      // Whatever the server text contains, it must not displace the database that was asked for.
      EXPECT_EQ(ConnectAttribute(m, "DATABASE"), "d") << m;
    }
  });
  // A server has no database file to look for, so the rest applies to SQLite alone.
  if (test::IsServer()) return;
  // And the connection really opens the file it was given.
  // Named for this process: the program runs on several clients at once.
  const std::string run = std::to_string(getpid());
  const std::string odd = test::ScratchDir() + "/odd;name-" + run + ".db";
  const std::string evil = test::ScratchDir() + "/evil-" + run + ".db";
  OnFreshThread([&] {
    SetDefaultConnectParams("", "x;DATABASE=" + evil, "", "SQLite3", odd);
    ASSERT_EQ(InitDatabase(true, ""), 0);
    QueryRecord q;
    // SQLite may put off creating a file until it is first used, so a table is written before the
    // file is looked for.
    ASSERT_EQ(BuildQuery(0, q, "CREATE TABLE t (x INTEGER)"), 0);
    EXPECT_EQ(Execute(q), 0);
  });
  // Checked once the thread and its layer are done. The second path appears only inside the
  // password, so its file would exist only if the password had been read as an attribute.
  EXPECT_TRUE(std::filesystem::exists(odd));
  EXPECT_FALSE(std::filesystem::exists(evil));
  // In WAL mode SQLite can keep two companion files beside the database. Removing a file that is
  // not there is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(odd + suffix);
}

TEST(Connection, DefaultConnectionOpensOnceAndHandleZeroResolves) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    EXPECT_TRUE(Db().default_connection_open);
    // Both checks take the handle by reference and replace 0 with the default handle, 1.
    // GetConnection below does no such replacing.
    int16_t con = 0, env = 0;
    EXPECT_TRUE(CheckConnection(con));
    EXPECT_TRUE(CheckEnvironment(env));
    EXPECT_EQ(con, 1);
    EXPECT_EQ(env, 1);
    EXPECT_NE(GetConnection(1), nullptr);
    EXPECT_EQ(GetConnection(0), nullptr);  // 0 is not the default here
    EXPECT_EQ(GetEnvironment(5), nullptr);
    if (!test::IsServer()) {  // readers never block a writer's commit
      QueryRecord mode;
      ASSERT_EQ(BuildQuery(0, mode, "PRAGMA journal_mode"), 0);
      const int16_t h = Query(lyxrtStatic, mode);
      Variant v;
      EXPECT_EQ(GetField(h, "journal_mode", lyxdtStringLcase, v), 0);
      EXPECT_EQ(v, Variant("wal"));
      CloseResultset(h);
    }
    // A second start keeps the first connection, whatever it is given.
    SetDefaultConnectParams("nobody", "wrong", "nowhere", "SQLite3", "/nonexistent/x.db");
    EXPECT_EQ(InitDatabase(true, ""), 0);
    // The argument lands after FROM, so a derived table with an alias gives exactly one row
    // without needing a real table.
    EXPECT_EQ(CountRows("(SELECT 1 AS x) t"), 1);
  });
}

TEST(Connection, TablesFillUpAndFreeSlotsAreReused) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    // Opening the layer took slot 1 in both tables. Handles 2 to 4 therefore fill the four
    // environments, and 2 to 10 the ten connections; the next request gets the "list full" code.
    for (int16_t expected = 2; expected <= 4; ++expected) EXPECT_EQ(OpenEnvironment(0), expected);
    EXPECT_EQ(OpenEnvironment(0), code::kEnvironmentListFull);
    for (int16_t expected = 2; expected <= 10; ++expected) EXPECT_EQ(OpenConnection(0), expected);
    EXPECT_EQ(OpenConnection(0), code::kConnectionListFull);
    EXPECT_EQ(CloseConnection(3), 0);
    EXPECT_EQ(GetConnection(3), nullptr);
    EXPECT_EQ(CloseConnection(3), 0);  // already closed: nothing to do
    // Slot 3 is the only free one, so it must be handed out again, this time tied to environment 2
    // instead of the default.
    EXPECT_EQ(OpenConnection(0, 2), 3);
    EXPECT_EQ(ConnectionSlot(3).environment, 2);
    // Both tables are full again at this point, yet these calls report the bad handle and not a
    // full list: the handles are checked before a slot is looked for.
    EXPECT_EQ(OpenConnection(12), code::kConnectionNotOpen);
    EXPECT_EQ(OpenConnection(0, 7), code::kEnvironmentNotOpen);
    EXPECT_EQ(OpenEnvironment(9), code::kEnvironmentNotOpen);
  });
}

TEST(Connection, AFailedOpenReportsWithoutThePassword) {
  OnFreshThread([] {
    const test::TestDatabase& db = SuiteDatabase();
    const std::string secret = "Secret-pw-4711";
    // Each backend needs its own way to fail: a server refuses the wrong password, while SQLite
    // cannot open a file in a directory that does not exist.
    if (test::IsServer()) {
      SetDefaultConnectParams(db.user, secret, db.server, db.driver, db.database);
    } else {
      SetDefaultConnectParams("", secret, "", db.driver, "/nonexistent/dir/x.db");
    }
    const int16_t rc = InitDatabase(true, "");
    EXPECT_LT(rc, 0);
    if (test::IsServer()) EXPECT_EQ(rc, code::kInvalidLogin);
    // This flag must stay false after a failure. Once it is set, a further InitDatabase returns 0
    // without using the new parameters, and the retry below would prove nothing.
    EXPECT_FALSE(Db().initialized);
    EXPECT_NE(LastErrorText(), "");
    AddDbMessage("Unable to initialize database");
    EXPECT_EQ(MessageText().find(secret), std::string::npos) << MessageText();
    EXPECT_EQ(LastErrorText().find(secret), std::string::npos);
    // The layer is not initialized: a later start tries again.
    SetDefaultConnectParams(db.user, db.password, db.server, db.driver, db.database);
    EXPECT_EQ(InitDatabase(true, ""), 0);
  });
}

TEST(Connection, AConnectionOfItsOwnIsMadeAsTheDefaultAndLeavesItAlone) {
  OnFreshThread([] {
    const test::TestDatabase& db = SuiteDatabase();
    // Before the layer has a default environment there is none to open it in.
    EXPECT_EQ(OpenConnectionWith(db.user, db.password, db.server, db.driver, db.database),
              code::kEnvironmentNotOpen);
    ASSERT_EQ(OpenLayer(db), 0);
    const int16_t h = OpenConnectionWith(db.user, db.password, db.server, db.driver, db.database);
    ASSERT_EQ(h, 2);
    // Equal strings show that this path composes its parameters the same way as the default
    // connection does.
    EXPECT_EQ(ConnectionSlot(h).connect_string, ConnectionSlot(1).connect_string);
    EXPECT_EQ(ConnectionSlot(h).environment, 1);
    EXPECT_NE(GetConnection(h), GetConnection(1));
    // Other credentials: a failure without the password; the default stays.
    const std::string secret = "Secret-pw-0815";
    const int16_t bad = test::IsServer()
                            ? OpenConnectionWith(db.user, secret, db.server, db.driver, db.database)
                            : OpenConnectionWith("", secret, "", db.driver, "/nonexistent/dir/x.db");
    EXPECT_LT(bad, 0);
    EXPECT_EQ(LastErrorText().find(secret), std::string::npos) << LastErrorText();
    // Slot 3 would have been the next one; a failed open must not leave it occupied.
    EXPECT_EQ(GetConnection(3), nullptr);
    EXPECT_EQ(CloseConnection(h), 0);
    EXPECT_EQ(CountRows("(SELECT 1 AS x) t"), 1);
    EXPECT_TRUE(DefaultConnectionOpen());
  });
}

TEST(Connection, TrappedTextsNeverShowThePassword) {
  OnFreshThread([] {
    // The text to mask comes from the default connection's parameters; no connection is opened.
    SetDefaultConnectParams("u", "pw;with}brace", "h", "PostgreSQL Unicode", "d");
    // The password occurs once in its quoted form, {pw;with}}brace}, and once plain. Both must be
    // replaced whole, or a piece such as "}brace}" would remain. Trap hands back the code it was
    // given.
    EXPECT_EQ(Trap(PlainError("bad PWD={pw;with}}brace} and pw;with}brace"), -121), -121);
    EXPECT_EQ(LastErrorText(), "bad PWD=*** and ***");
    EXPECT_EQ(LastErrorNumber(), 0);
  });
}

TEST(Connection, CallerObjectsAreUsedAndNeverFreed) {
  const test::TestDatabase& db = SuiteDatabase();
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  // ODBC requires the version to be set on the environment before a connection handle is allocated
  // in it. The number travels in the pointer argument itself.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  const std::string cs = db.ConnectString();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)));
  OnFreshThread([&] {  // the caller's connection (and environment)
    // The connection parameters are empty because the open handle passed last takes their place.
    SetDefaultConnectParams("", "", "", "", "", env, dbc);
    ASSERT_EQ(InitDatabase(true, ""), 0);
    EXPECT_EQ(GetConnection(1), dbc);
    EXPECT_EQ(GetEnvironment(1), env);
    EXPECT_EQ(CountRows("(SELECT 1 AS x) t"), 1);
    // Closing reports success, but the handle belongs to the caller and must stay connected; the
    // statement run on it at the end depends on that.
    EXPECT_EQ(CloseConnection(0), 0);
  });
  OnFreshThread([&] {  // only the caller's environment: the layer connects in it
    SetDefaultConnectParams(db.user, db.password, db.server, db.driver, db.database, env, nullptr);
    ASSERT_EQ(InitDatabase(true, ""), 0);
    EXPECT_EQ(GetEnvironment(1), env);
    EXPECT_NE(GetConnection(1), dbc);
    EXPECT_EQ(CountRows("(SELECT 1 AS x) t"), 1);
  });
  // Both handles still work after the layers are gone.
  SQLHSTMT stmt = nullptr;
  // A statement needs a live connection, so this fails if either layer disconnected or freed the
  // caller's handle.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
  EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS)));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  // ODBC wants this order: statement, disconnect, connection, environment. An environment cannot
  // be freed while it still has connections, so the last check also shows that the second layer
  // released the one it made there.
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  EXPECT_TRUE(SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_ENV, env)));
}

TEST(Transaction, RollbackLeavesNoRowAndCommitKeepsIt) {
  Sql("CREATE TABLE tx_rows (RowKey " + test::KeyColumnType() + ", Name VARCHAR(20))");
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    ASSERT_EQ(BeginTrans(0), 0);
    ASSERT_EQ(Exec("INSERT INTO tx_rows (Name) VALUES ('gone')"), 0);
    // The transaction sees its own uncommitted row, which shows that the rollback below has
    // something to undo.
    EXPECT_EQ(CountRows("tx_rows"), 1);
    ASSERT_EQ(RollbackTrans(0), 0);
    EXPECT_EQ(CountRows("tx_rows"), 0);

    ASSERT_EQ(BeginTrans(0), 0);
    ASSERT_EQ(Exec("INSERT INTO tx_rows (Name) VALUES ('kept')"), 0);
    ASSERT_EQ(CommitTrans(0), 0);
    EXPECT_EQ(CountRows("tx_rows"), 1);
    // BeginTrans takes an environment handle, and only environment 1 is open here.
    EXPECT_EQ(BeginTrans(4), code::kEnvironmentNotOpen);
  });
  // Seen from another connection too.
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    EXPECT_EQ(CountRows("tx_rows"), 1);
  });
}

TEST(Transaction, ResultsetsSurviveCommitAndRollbackAndRequeryBeforeAddNew) {
  Sql("CREATE TABLE tx_keep (RowKey " + test::KeyColumnType() + ", Name VARCHAR(20))");
  Sql("INSERT INTO tx_keep (Name) VALUES ('a')");
  Sql("INSERT INTO tx_keep (Name) VALUES ('b')");
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    ASSERT_EQ(BuildQuery(0, q, "SELECT RowKey, Name FROM tx_keep ORDER BY RowKey"), 0);
    // The keyset is opened while the table holds a and b. The row c, committed afterwards, is not
    // in it until it is queried again.
    const int16_t h = Query(lyxrtSharedKeyset, q);
    ASSERT_GT(h, 0);
    ASSERT_EQ(BeginTrans(0), 0);
    ASSERT_EQ(Exec("INSERT INTO tx_keep (Name) VALUES ('c')"), 0);
    ASSERT_EQ(CommitTrans(0), 0);
    Variant name;
    EXPECT_EQ(GetField(h, "Name", lyxdtString, name), 0);  // still readable after commit
    EXPECT_EQ(name, Variant("a"));

    ASSERT_EQ(BeginTrans(0), 0);
    ASSERT_EQ(RollbackTrans(0), 0);
    // State 2 marks a resultset that has outlived the end of a transaction: still readable, but
    // queried again before AddNew, which brings it back to state 1.
    EXPECT_EQ(ResultsetSlot(h).state, 2);
    EXPECT_EQ(MoveNext(h), 0);  // still readable after rollback
    EXPECT_EQ(GetField(h, "Name", lyxdtString, name), 0);
    EXPECT_EQ(name, Variant("b"));
    int32_t count = 0;
    EXPECT_EQ(GetRowCount(h, count), 0);
    // Still the two rows of the first query, although the table already holds three.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(AddNew(h), 0);  // requeries first: the committed row shows
    EXPECT_EQ(ResultsetSlot(h).state, 1);
    EXPECT_EQ(GetRowCount(h, count), 0);
    // The count is a, b and c; the new row being added is not included.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(CancelUpdate(h), 0);
    CloseResultset(h);
  });
}

TEST(Transaction, CommitAfterAFailedStatementRollsBackWhereTheServerAbandonedIt) {
  Sql("CREATE TABLE tx_fail (RowKey INTEGER PRIMARY KEY, Name VARCHAR(20))");
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    ASSERT_EQ(BeginTrans(0), 0);
    ASSERT_EQ(Exec("INSERT INTO tx_fail (RowKey, Name) VALUES (1, 'x')"), 0);
    // The same key again, so this insert fails inside the open transaction. What happens to the
    // first insert now depends on the backend.
    EXPECT_EQ(Exec("INSERT INTO tx_fail (RowKey, Name) VALUES (1, 'dup')"), code::kDuplicateKey);
    const int16_t rc = CommitTrans(0);
    // SQLite and MariaDB keep the transaction; PostgreSQL has abandoned it, and the
    // commit says so instead of pretending.
    if (test::IsPostgres()) {
      EXPECT_EQ(rc, code::kCommitTrans);
      EXPECT_EQ(CountRows("tx_fail"), 0);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(CountRows("tx_fail"), 1);
    }
  });
}

// The rollback-only mode: every statement runs and sees what the thread
// wrote while its transaction lasts, yet no row stays: not one written in
// a committed transaction, nor one written outside any transaction; once
// the mode is off, writes stay again.
TEST(Transaction, RollbackOnlyRunsEveryStatementAndKeepsNothing) {
  Sql("CREATE TABLE tx_rehearsal (RowKey INTEGER PRIMARY KEY, Name VARCHAR(20))");
  Sql("INSERT INTO tx_rehearsal (RowKey, Name) VALUES (1, 'old')");
  // Reads through the calling thread's default connection, so it may be called only on a thread
  // whose layer is open.
  const auto name_of_row_1 = [] {
    QueryRecord q;
    EXPECT_EQ(BuildQuery(0, q, "SELECT Name FROM tx_rehearsal WHERE RowKey = 1"), 0);
    const int16_t h = Query(lyxrtStatic, q);
    Variant name;
    EXPECT_EQ(GetField(h, "Name", lyxdtString, name), 0);
    CloseResultset(h);
    return name.ToText().value_or("");
  };
  OnFreshThread([&] {
    SetRollbackOnly(true);
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    ASSERT_EQ(BeginTrans(0), 0);
    ASSERT_EQ(Exec("INSERT INTO tx_rehearsal (RowKey, Name) VALUES (2, 'new')"), 0);
    ASSERT_EQ(Exec("UPDATE tx_rehearsal SET Name = 'changed' WHERE RowKey = 1"), 0);
    // Inside the transaction both writes show: two rows, and row 1 renamed.
    EXPECT_EQ(CountRows("tx_rehearsal"), 2);
    EXPECT_EQ(name_of_row_1(), "changed");
    // The commit answers success although the rows are rolled back, so code that checks the result
    // runs on as usual.
    EXPECT_EQ(CommitTrans(0), 0);
    EXPECT_EQ(CountRows("tx_rehearsal"), 1);
    EXPECT_EQ(name_of_row_1(), "old");

    // Outside a transaction: the write reports the rows it changed.
    QueryRecord update;
    ASSERT_EQ(BuildQuery(0, update, "UPDATE tx_rehearsal SET Name = 'changed' WHERE RowKey = 1"),
              0);
    // Starting at -1 tells a count that was never filled in from one of 0 rows.
    int32_t changed = -1;
    ASSERT_EQ(Execute(update, 0, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Exec("INSERT INTO tx_rehearsal (RowKey, Name) VALUES (3, 'new')"), 0);
    // Without a transaction each write is undone by itself, so row 1 has its old name and row 3 is
    // gone by the next query.
    EXPECT_EQ(name_of_row_1(), "old");
    EXPECT_EQ(CountRows("tx_rehearsal"), 1);

    SetRollbackOnly(false);
    ASSERT_EQ(Exec("INSERT INTO tx_rehearsal (RowKey, Name) VALUES (4, 'kept')"), 0);
  });
  // Seen from another connection: the row of the last write only.
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    // Row 1 from the setup and row 4, written after the mode was switched off; rows 2 and 3 left
    // nothing behind.
    EXPECT_EQ(CountRows("tx_rehearsal"), 2);
  });
}

TEST(Connection, QueryOnAClosedConnectionLeavesTheLastErrorAlone) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    const int16_t con = OpenConnection(0);
    ASSERT_EQ(con, 2);
    QueryRecord q;
    // The query is built while connection 2 is open and keeps that handle, so it later names a
    // connection that has been closed.
    ASSERT_EQ(BuildQuery(con, q, "SELECT 1 AS x"), 0);
    // Planted before the close, so neither CloseConnection nor the refused Query may overwrite it.
    SetLastError(77, "earlier");
    ASSERT_EQ(CloseConnection(con), 0);
    EXPECT_EQ(Query(lyxrtStatic, q), code::kConnectionNotOpen);
    EXPECT_EQ(LastErrorNumber(), 77);
    EXPECT_EQ(LastErrorText(), "earlier");
  });
}

}  // namespace
}  // namespace lyx::db
