// Query records on the backend of the run: building, parameters, text and
// prepared kinds, the table prefix and the dialect markers.
#include <gtest/gtest.h>

#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "database/db_session.h"
#include "database/query_params.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "tests/database/db_test_util.h"

namespace lyx::db {
namespace {

using test::OnFreshThread;
using test::OpenLayer;
using test::Sql;
using test::SuiteDatabase;

// Runs query records against real tables that are created once for the suite, so the tests share
// the rows and must leave them as they found them; tests that insert use tables of their own. Each
// test opens its layer on a fresh thread, because a layer belongs to its thread. That way no
// resultset, prepared statement or table prefix carries over from one test to the next.
class QueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sql("CREATE TABLE tblQCustomer (CustomerKey INTEGER PRIMARY KEY, Name VARCHAR(40), "
        "Amount NUMERIC(19,4), StartDate " + test::DateTimeType() + ")");
    Sql("INSERT INTO tblQCustomer VALUES (41, 'Smith', 1.5, '2002-03-01')");
    // The date tests depend on this exact time: their comparison value lies one second later.
    Sql("INSERT INTO tblQCustomer VALUES (42, 'Jones', 2.25, '2002-03-07 14:05:09')");
    // A comparison with Null is not true in SQL, so row 43 drops out of the date conditions but
    // still matches conditions on the key.
    Sql("INSERT INTO tblQCustomer VALUES (43, NULL, NULL, NULL)");
    // With the prefix "xyz", a query on tblQCustomer must reach this table. Its single row differs
    // from the rows above, so a read of the wrong table shows.
    Sql("CREATE TABLE xyzQCustomer (CustomerKey INTEGER PRIMARY KEY, Name VARCHAR(40))");
    Sql("INSERT INTO xyzQCustomer VALUES (1, 'tenant two')");
  }
};

// The values of one column of every row of a query.
std::vector<Variant> Column(QueryRecord& q, const char* field, int16_t type) {
  std::vector<Variant> out;
  // One forward pass is enough here, so the cheapest cursor type will do.
  const int16_t h = Query(lyxrtReadOnlyForwardOnly, q);
  EXPECT_GT(h, 0);
  for (; !IsEOF(h); MoveNext(h)) {
    Variant v;
    EXPECT_EQ(GetField(h, field, type, v), 0);
    out.push_back(v);
  }
  // A layer holds at most 20 open resultsets, so a helper called repeatedly in one test has to
  // give its slot back.
  CloseResultset(h);
  return out;
}

TEST_F(QueryTest, TextQueryBindsItsParameters) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    // The array is read in threes: name, type, value. The name must equal the text between the
    // brackets, spaces included.
    ASSERT_EQ(BuildQuery(0, q, "SELECT * FROM tblQCustomer WHERE CustomerKey = [Customer Key]",
                         QueryParams({"Customer Key", TypeOf(lyxdtKey), Null})),
              0);
    // Connection 0 was asked for, but the record holds the number of the connection actually used,
    // which is 1.
    EXPECT_EQ(q.kind, 1);
    EXPECT_EQ(q.connection, 1);
    EXPECT_TRUE(Column(q, "Name", lyxdtString).empty());  // "= NULL" matches nothing
    ASSERT_EQ(SetParameter(q, "Customer Key", Variant(int32_t{42})), 0);
    EXPECT_EQ(Column(q, "Name", lyxdtString), std::vector<Variant>{Variant("Jones")});
    ASSERT_EQ(SetParameter(q, Variant(int32_t{1}), Variant("41")), 0);  // by index, as text
    EXPECT_EQ(Column(q, "name", lyxdtString), std::vector<Variant>{Variant("Smith")});
    Variant v;
    EXPECT_EQ(GetParameter(q, "Customer Key", v), 0);
    // The record keeps the value as it was set, here the text "41", although the parameter's type
    // is a key.
    EXPECT_EQ(v, Variant("41"));
    // Parameter names are matched with their case, unlike field names: "name" found the column
    // Name above. Indexes start at 1, so with one parameter index 2 is out of range.
    EXPECT_EQ(SetParameter(q, "customer key", Variant(1)), code::kParameterNotFound);
    EXPECT_EQ(GetParameter(q, Variant(int32_t{2}), v), code::kSubscriptOutOfRange);
  });
}

// Values are bound and never become part of the SQL text, so quotes and non-ASCII letters must
// come back byte for byte.
TEST_F(QueryTest, TextValuesRoundTripUnchanged) {
  Sql("CREATE TABLE q_names (NameKey INTEGER PRIMARY KEY, Name VARCHAR(60))");
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord ins, sel;
    ASSERT_EQ(BuildQuery(0, ins, "INSERT INTO q_names (NameKey, Name) VALUES ([Key], [Name])",
                         QueryParams({"Key", TypeOf(lyxdtLong), 1, "Name", TypeOf(lyxdtString),
                                      "O'Brien"})),
              0);
    ASSERT_EQ(Execute(ins), 0);
    SetParameter(ins, "Key", 2);
    // Pasted into the statement, this value would end the literal and start a second statement.
    // The bytes c3 bc are a u with umlaut in UTF-8.
    SetParameter(ins, "Name", "M\xc3\xbcller'); DROP TABLE q_names; --");
    ASSERT_EQ(Execute(ins), 0);
    ASSERT_EQ(BuildQuery(0, sel, "SELECT Name FROM q_names WHERE Name = [Name] ORDER BY NameKey",
                         QueryParams({"Name", TypeOf(lyxdtString), "O'Brien"})),
              0);
    EXPECT_EQ(Column(sel, "Name", lyxdtString), std::vector<Variant>{Variant("O'Brien")});
    // The value is used as a search condition and also read back, which checks both directions at
    // once.
    SetParameter(sel, "Name", "M\xc3\xbcller'); DROP TABLE q_names; --");
    EXPECT_EQ(Column(sel, "Name", lyxdtString),
              std::vector<Variant>{Variant("M\xc3\xbcller'); DROP TABLE q_names; --")});
  });
}

// A value the column cannot hold fails the statement and writes nothing
// (the MariaDB driver reports that refusal as a success with a warning).
TEST_F(QueryTest, AValueTheServerWouldCutIsAFailureNotAWarning) {
  if (!test::IsServer()) GTEST_SKIP() << "SQLite stores any text in any column";
  Sql("CREATE TABLE q_amounts (AmountKey INTEGER PRIMARY KEY, Amount DECIMAL(19,4))");
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord ins, count;
    // The amount is declared as a string so that the decimal comma reaches the server unconverted
    // and the server itself has to refuse it.
    ASSERT_EQ(BuildQuery(0, ins, "INSERT INTO q_amounts (AmountKey, Amount) VALUES ([Key], [A])",
                         QueryParams({"Key", TypeOf(lyxdtLong), 1, "A", TypeOf(lyxdtString),
                                      "12,5"})),
              0);
    EXPECT_LT(Execute(ins), 0);
    SetParameter(ins, "A", "12.5");
    // The second insert uses key 1 again, so it would also fail if the refused one had left a row
    // behind. The count of 1 below confirms this.
    EXPECT_EQ(Execute(ins), 0);
    ASSERT_EQ(BuildQuery(0, count, "SELECT COUNT(*) AS N FROM q_amounts"), 0);
    EXPECT_EQ(Column(count, "N", lyxdtLong), std::vector<Variant>{Variant(int32_t{1})});
  });
}

TEST_F(QueryTest, NonFieldFragmentsAndMarkersInLiteralsStayText) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    // A parameter of type lyxdtNonField is inserted as SQL text, so [Filter] becomes a condition.
    // [Order] stands inside a quoted literal and must stay as it is, even though a parameter of
    // that name exists.
    ASSERT_EQ(BuildQuery(0, q,
                         "SELECT CustomerKey, '[Order]' AS Lit FROM tblQCustomer WHERE [Filter] "
                         "ORDER BY CustomerKey",
                         QueryParams({"Filter", TypeOf(lyxdtNonField), "CustomerKey >= 42",
                                      "Order", TypeOf(lyxdtString), "x"})),
              0);
    EXPECT_EQ(Column(q, "CustomerKey", lyxdtLong),
              (std::vector<Variant>{Variant(int32_t{42}), Variant(int32_t{43})}));
    EXPECT_EQ(Column(q, "Lit", lyxdtString).front(), Variant("[Order]"));
  });
}

// A date parameter is bound as the day alone, whatever time its value
// holds, so that "column >= [day]" counts the whole day; a date-time
// parameter keeps its time.
TEST_F(QueryTest, DatesCompareAsDatesOnEveryBackend) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    struct Case {
      const char* name;
      const char* condition;
      int16_t type;
      Date value;
      std::vector<Variant> keys;
    };
    // One second after the time stored in row 42, so keeping or dropping the time changes which
    // rows match.
    const Date afternoon = Date::FromYmdHms(2002, 3, 7, 14, 5, 10);
    const auto keys = [](std::initializer_list<int32_t> k) {
      std::vector<Variant> out;
      for (int32_t key : k) out.push_back(Variant(key));
      return out;
    };
    // As a date, the afternoon value shrinks to 2002-03-07. Row 42 at 14:05:09 is then not before
    // it, so ">=" finds 42 and "<" finds only 41. As a date-time, the value keeps 14:05:10, so
    // ">=" finds nothing and "<=" finds 41 and 42.
    const Case cases[] = {
        {"a day from another day", ">=", lyxdtDate, Date::FromYmd(2002, 3, 2), keys({42})},
        {"on its day, later than the row's time", ">=", lyxdtDate, afternoon, keys({42})},
        {"before its day, the time dropped", "<", lyxdtDate, afternoon, keys({41})},
        {"a date-time keeps its time", ">=", lyxdtDateTime, afternoon, keys({})},
        {"a date-time to the second", "<=", lyxdtDateTime, afternoon, keys({41, 42})},
    };
    for (const Case& k : cases) {
      QueryRecord q;
      ASSERT_EQ(BuildQuery(0, q,
                           std::string("SELECT CustomerKey FROM tblQCustomer WHERE StartDate ") +
                               k.condition + " [From] ORDER BY CustomerKey",
                           QueryParams({"From", Variant(k.type), k.value})),
                0);
      EXPECT_EQ(Column(q, "CustomerKey", lyxdtLong), k.keys) << k.name;
    }
    QueryRecord d;
    ASSERT_EQ(BuildQuery(0, d, "SELECT StartDate FROM tblQCustomer ORDER BY CustomerKey"), 0);
    // A stored day without a time reads back as midnight, and Null stays Null.
    EXPECT_EQ(Column(d, "StartDate", lyxdtDateTime),
              (std::vector<Variant>{Variant(Date::FromYmd(2002, 3, 1)),
                                    Variant(Date::FromYmdHms(2002, 3, 7, 14, 5, 9)),
                                    Variant(Null)}));
  });
}

TEST_F(QueryTest, DatesAreStoredInTheCanonicalTextForm) {
  if (test::IsServer()) GTEST_SKIP() << "the servers store dates as dates";
  // SQLite gives a column declared DATE numeric affinity, so text that looks like a plain number,
  // such as 20020315, would be stored as an integer. The form with hyphens stays text and sorts in
  // date order.
  Sql("CREATE TABLE q_dates (DateKey INTEGER PRIMARY KEY, D DATE, T TEXT)");
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord ins;
    ASSERT_EQ(BuildQuery(0, ins, "INSERT INTO q_dates VALUES ([K], [D], [T])",
                         QueryParams({"K", TypeOf(lyxdtLong), 1, "D", TypeOf(lyxdtDate),
                                      Date::FromYmd(2002, 3, 15), "T", TypeOf(lyxdtDateTime),
                                      Date::FromYmdHms(2002, 3, 7, 14, 5, 9)})),
              0);
    ASSERT_EQ(Execute(ins), 0);
    QueryRecord sel;
    // typeof reports how SQLite really stored the value, which a converted read through the layer
    // would not reveal.
    ASSERT_EQ(BuildQuery(0, sel, "SELECT typeof(D) || ' ' || D || ' ' || T AS V FROM q_dates"), 0);
    EXPECT_EQ(Column(sel, "V", lyxdtString),
              std::vector<Variant>{Variant("text 2002-03-15 2002-03-07 14:05:09")});
  });
}

TEST_F(QueryTest, TablePrefixAndDialectMarkers) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase(), "xyz"), 0);
    QueryRecord q;
    // The prefix replaces "tbl" in the table name but not inside the quoted literal. Both
    // bracketed markers must vanish without leaving text, whichever backend the run uses.
    ASSERT_EQ(BuildQuery(0, q,
                         "SELECT Name[??:S::_x], 'tbl' AS Lit FROM tblQCustomer[??:O:_wrong]"),
              0);
    EXPECT_EQ(q.sql, "SELECT Name, 'tbl' AS Lit FROM xyzQCustomer");
    EXPECT_EQ(Column(q, "Name", lyxdtString), std::vector<Variant>{Variant("tenant two")});
    EXPECT_EQ(Column(q, "Lit", lyxdtString), std::vector<Variant>{Variant("tbl")});
  });
}

TEST_F(QueryTest, ParameterArraysOfTheWrongShape) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    // Two elements do not make a full name, type and value group, so the list is refused. A list
    // with a single element counts as no parameters at all and passes.
    EXPECT_EQ(BuildQuery(0, q, "SELECT 1 AS x", QueryParams({"A", TypeOf(lyxdtLong)})),
              code::kInvalidParameterList);
    EXPECT_EQ(BuildQuery(0, q, "SELECT 1 AS x", QueryParams({"only one"})), 0);
    EXPECT_EQ(q.parameter_count, 0);
    // The second element of a group has to be a type number.
    EXPECT_EQ(BuildQuery(0, q, "SELECT 1 AS x", QueryParams({"A", "not a type", 1})),
              code::kInvalidParameterList);
    EXPECT_EQ(BuildQuery(5, q, "SELECT 1 AS x"), code::kConnectionNotOpen);
    // The kind tag has no closing bracket, so the definition cannot be read.
    EXPECT_EQ(BuildQuery(0, q, "<STORED x SELECT 1"), code::kInvalidQueryDefinition);
    // An unknown kind is accepted when the record is built and refused only when it is run, so a
    // result of 0 from BuildQuery does not mean that the query can run.
    EXPECT_EQ(BuildQuery(0, q, "<OTHER> SELECT 1"), 0);
    EXPECT_EQ(Query(lyxrtStatic, q), code::kInvalidQueryType);
    EXPECT_EQ(Execute(q), code::kInvalidQueryType);
    CloseQuery(q);
    // Closing puts the record in state 2. Running it then gives the same code as an unknown kind
    // or a record that was never built.
    EXPECT_EQ(q.state, 2);
    EXPECT_EQ(Query(lyxrtStatic, q), code::kInvalidQueryType);
    QueryRecord never;
    EXPECT_EQ(Execute(never), code::kInvalidQueryType);
  });
}

TEST_F(QueryTest, StoredStatementsArePreparedOnceAndFoundByName) {
  Sql("CREATE TABLE q_pairs (PairKey INTEGER PRIMARY KEY, A INTEGER, B INTEGER)");
  Sql("INSERT INTO q_pairs VALUES (1, 1, 2)");
  Sql("INSERT INTO q_pairs VALUES (2, 1, 3)");
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    const char* tmpl = "<STORED GetOne>SELECT PairKey FROM q_pairs WHERE A = [A] AND B = [B]";
    // With A = 1 and B = 3 only row 2 matches. Rows 1 and 2 differ in B alone, so swapped or lost
    // parameters would show.
    const auto parms = QueryParams({"A", TypeOf(lyxdtLong), 1, "B", TypeOf(lyxdtLong), 3});
    QueryRecord q, again, found;
    ASSERT_EQ(BuildQuery(0, q, tmpl, parms), 0);
    EXPECT_EQ(q.kind, 2);
    EXPECT_EQ(q.statement_name, "GetOne");
    // Parameters are counted from 1 in the record, but their ordinals in the prepared statement
    // start at 0.
    EXPECT_EQ(q.parameters(1).ordinal, 0);
    EXPECT_EQ(q.parameters(2).ordinal, 1);
    ASSERT_NE(q.statement, nullptr);
    // The prepared text contains question marks in place of the names, so binding depends on the
    // ordinals.
    EXPECT_EQ(q.statement->sql, "SELECT PairKey FROM q_pairs WHERE A = ? AND B = ?");
    EXPECT_EQ(Column(q, "PairKey", lyxdtLong), std::vector<Variant>{Variant(int32_t{2})});
    ASSERT_EQ(BuildQuery(0, again, tmpl, parms), 0);
    EXPECT_EQ(again.statement, q.statement);  // found, not prepared again
    // The name is found without regard to case, and the statement stored under it is what runs:
    // the table y in this text does not exist. The parameters come in the other order and must
    // still be matched by name, so that A = 1 and B = 2 give row 1.
    ASSERT_EQ(BuildQuery(0, found, "<PREDEFINED getone>SELECT x FROM y WHERE A = [A] AND B = [B]",
                         QueryParams({"B", TypeOf(lyxdtLong), 2, "A", TypeOf(lyxdtLong), 1})),
              0);
    EXPECT_EQ(found.kind, 3);
    EXPECT_EQ(Column(found, "PairKey", lyxdtLong), std::vector<Variant>{Variant(int32_t{1})});
    QueryRecord missing;
    EXPECT_EQ(BuildQuery(0, missing, "<PREDEFINED NoSuch>SELECT 1"), code::kItemNotFound);
    // [Z] has no parameter in the list. For a prepared statement this is found while building,
    // before anything runs.
    EXPECT_EQ(BuildQuery(0, missing, "<STORED>SELECT PairKey FROM q_pairs WHERE A = [Z]",
                         QueryParams({"A", TypeOf(lyxdtLong), 1})),
              code::kParameterNotFound);
  });
}

TEST_F(QueryTest, EveryOccurrenceOfAPreparedParameterIsBound) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    // One parameter fills two placeholders. With K = 41 the second condition asks for 42, so both
    // keys come back only if both places were bound.
    ASSERT_EQ(BuildQuery(0, q,
                         "<STORED>SELECT CustomerKey FROM tblQCustomer WHERE CustomerKey = [K] "
                         "OR CustomerKey = [K] + 1 ORDER BY CustomerKey",
                         QueryParams({"K", TypeOf(lyxdtLong), 41})),
              0);
    EXPECT_EQ(Column(q, "CustomerKey", lyxdtLong),
              (std::vector<Variant>{Variant(int32_t{41}), Variant(int32_t{42})}));
  });
}

TEST_F(QueryTest, RequeryNewParmRunsThePreparedStatementAgain) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    ASSERT_EQ(BuildQuery(0, q, "<STORED>SELECT Name FROM tblQCustomer WHERE CustomerKey = [K]",
                         QueryParams({"K", TypeOf(lyxdtLong), 41})),
              0);
    const int16_t h = Query(lyxrtStatic, q, -5);
    ASSERT_GT(h, 0);
    Variant name;
    GetField(h, "Name", lyxdtString, name);
    EXPECT_EQ(name, Variant("Smith"));
    // The new value has no effect on the open resultset until RequeryNewParm runs the statement
    // again. The handle stays the same and stands on the first row of the new result.
    SetParameter(q, "K", 42);
    ASSERT_EQ(RequeryNewParm(h, q), 0);
    GetField(h, "Name", lyxdtString, name);
    EXPECT_EQ(name, Variant("Jones"));
    // A handle that is not open gives an error code, and h stays usable for the calls that follow.
    EXPECT_EQ(RequeryNewParm(h + 1, q), code::kResultsetNotOpen);

    QueryRecord text;
    ASSERT_EQ(BuildQuery(0, text, "SELECT Name FROM tblQCustomer WHERE CustomerKey = [K]",
                         QueryParams({"K", TypeOf(lyxdtLong), 41})),
              0);
    // A text query with parameters cannot be run again this way and returns kRequery; the
    // resultset has to be opened anew.
    EXPECT_EQ(RequeryNewParm(h, text), code::kRequery);
    QueryRecord plain;
    ASSERT_EQ(BuildQuery(0, plain, "SELECT 1 AS x"), 0);
    EXPECT_EQ(RequeryNewParm(h, plain), 0);  // simply requeried
    CloseResultset(h);
  });
}

TEST_F(QueryTest, TheTimeLimitCancelsALongQuery) {
  if (!test::IsServer()) GTEST_SKIP() << "the SQLite driver does not time queries";
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    // On the servers the layer keeps the limit itself (the MariaDB driver
    // ignores it; PostgreSQL's would spend two statements on it).
    ASSERT_EQ(BuildQuery(0, q, test::IsMariaDb() ? "SELECT SLEEP(5) AS x" : "SELECT pg_sleep(5) AS x"),
              0);
    // The limit is 1 second and the statement sleeps for 5, so the query cannot finish in time.
    EXPECT_EQ(Query(lyxrtStatic, q, 1), code::kOperationCancelled);
    ASSERT_EQ(BuildQuery(0, q, "SELECT 1 AS x"), 0);
    EXPECT_GT(Query(lyxrtStatic, q), 0);  // the connection goes on
  });
}

TEST_F(QueryTest, TheTwentyFirstResultsetIsRefused) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    ASSERT_EQ(BuildQuery(0, q, "SELECT Name FROM tblQCustomer"), 0);
    // On a fresh layer the handles are given out in order from 1, so the loop fills all 20 places.
    for (int16_t expected = 1; expected <= 20; ++expected) EXPECT_EQ(Query(lyxrtStatic, q), expected);
    EXPECT_EQ(Query(lyxrtStatic, q), code::kResultsetListFull);
    EXPECT_EQ(CloseResultset(7), 0);
    // A closed handle's number is given out again. Code that keeps a handle after closing it could
    // therefore reach another query's rows.
    EXPECT_EQ(Query(lyxrtStatic, q), 7);
  });
}

TEST_F(QueryTest, DriverErrorsAreTrappedWithTheDefaultCode) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    QueryRecord q;
    ASSERT_EQ(BuildQuery(0, q, "SELECT NoSuchColumn FROM tblQCustomer"), 0);
    // The code tells which operation failed, kOpenResultset for Query and kExecuteQuery for
    // Execute, while the details go to LastErrorText.
    EXPECT_EQ(Query(lyxrtStatic, q), code::kOpenResultset);
    EXPECT_NE(LastErrorText(), "");
    ASSERT_EQ(BuildQuery(0, q, "UPDATE NoSuchTable SET x = 1"), 0);
    EXPECT_EQ(Execute(q), code::kExecuteQuery);
    ASSERT_EQ(BuildQuery(0, q, "UPDATE tblQCustomer SET Name = Name WHERE CustomerKey >= [K]",
                         QueryParams({"K", TypeOf(lyxdtLong), 99})),
              0);
    // The start value of -1 lets the 0 below prove that Execute wrote the count.
    int32_t changed = -1;
    EXPECT_EQ(Execute(q, 0, &changed), 0);  // matching nothing is no error
    EXPECT_EQ(changed, 0);
    SetParameter(q, "K", 42);
    EXPECT_EQ(Execute(q, 0, &changed), 0);
    // With K = 42 the rows 42 and 43 match. Setting Name to itself alters no value, so the count
    // has to be of matched rows, not of rows whose contents changed.
    EXPECT_EQ(changed, 2);
    QueryRecord bad;
    // On PostgreSQL the faulty text still builds, so a result of 0 there does not prove that the
    // statement is valid. The other backends refuse it while preparing.
    EXPECT_EQ(BuildQuery(0, bad, "<STORED>SELECT FROM WHERE"), test::IsPostgres() ? 0 : -130);
  });
}

}  // namespace
}  // namespace lyx::db
