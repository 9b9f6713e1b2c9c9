// The CDatabase class: query handles, failure reporting into the message
// text, its value conversions, and an exclusive edit outside a
// transaction as a sibling component meets it.
#include <gtest/gtest.h>

#include "database/cdatabase.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "tests/database/db_test_util.h"

namespace lyx {
namespace {

using test::OnFreshThread;
using test::OpenLayer;
using test::Sql;
using test::SuiteDatabase;

// A text as a message entry.
std::string Entry(std::string text) {
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

TEST(CDatabase, QueryHandlesAreReusedAfterClose) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    CDatabase d;
    EXPECT_EQ(d.BuildQuery(0, "SELECT 1 AS One"), 1);
    EXPECT_EQ(d.BuildQuery(0, "SELECT [A] + 1 AS Two",
                           {"A", Variant(int16_t{lyxdtLong}), Variant(int32_t{1})}),
              2);
    d.CloseQuery(1);
    EXPECT_EQ(d.BuildQuery(0, "SELECT 3 AS Three"), 1);
    const int16_t h = d.Query(lyxrtStatic, 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(d.GetField(h, "Two", lyxdtLong), Variant(int32_t{2}));
    d.SetParameter(2, "A", Variant(int32_t{41}));
    EXPECT_EQ(d.GetParameter(2, "A"), Variant(int32_t{41}));
    EXPECT_EQ(d.GetRowCount(h), 1);
    EXPECT_FALSE(d.IsEOF(h));
    d.MoveNext(h);
    EXPECT_TRUE(d.IsEOF(h));
    d.CloseResultset(h);
    EXPECT_EQ(MessageText(), "");
  });
}

TEST(CDatabase, FailuresBecomeMessageEntries) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    CDatabase d;
    EXPECT_EQ(d.BuildQuery(0, "SELECT 1 AS x", {"A", Variant(int16_t{lyxdtLong})}), 0);
    EXPECT_EQ(MessageText(), "Invalid parameter list.");
    ClearMessage();
    EXPECT_EQ(d.Query(lyxrtStatic, 0), 0);
    EXPECT_EQ(d.Query(lyxrtStatic, 5), 0);
    EXPECT_EQ(MessageText(), "Subscript out of range.\r\n\r\nSubscript out of range.");
    ClearMessage();
    d.MoveNext(3, false);
    EXPECT_EQ(MessageText(), "");
    d.MoveNext(3);
    EXPECT_EQ(MessageText(), "Resultset not open.");
    ClearMessage();
    EXPECT_TRUE(d.IsBOF(3));
    EXPECT_TRUE(d.IsEOF(0));
    EXPECT_TRUE(d.StringToVB(Variant("abc"), lyxdtLong).IsNull());
    EXPECT_EQ(d.StringToVB(Variant(" 12 "), lyxdtLong), Variant(int32_t{12}));
    EXPECT_TRUE(d.GetParameter(9, "x").IsNull());
    d.CloseQuery(9, false);
    EXPECT_EQ(MessageText(), "Subscript out of range.");
    ClearMessage();
    // Once a client error has been trapped, its text is what is reported.
    const int16_t q = d.BuildQuery(0, "SELECT NoSuchColumn FROM NoSuchTable");
    ASSERT_EQ(q, 1);
    EXPECT_EQ(d.Query(lyxrtStatic, q), 0);
    ASSERT_NE(LastErrorNumber(), 0);
    EXPECT_EQ(MessageText(), Entry(LastErrorText()));
    ClearMessage();
    d.MoveNext(3);
    EXPECT_EQ(MessageText(), Entry(LastErrorText()));
  });
}

TEST(CDatabase, ConnectionsEnvironmentsAndConversions) {
  OnFreshThread([] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    CDatabase d;
    const int16_t env = d.OpenEnvironment();
    EXPECT_EQ(env, 2);
    const int16_t con = d.OpenConnection(env);
    EXPECT_EQ(con, 2);
    EXPECT_NE(d.GetConnection(con), nullptr);
    EXPECT_NE(d.GetEnvironment(env), nullptr);
    d.BeginTrans(0);
    d.CommitTrans(0);
    d.CloseConnection(con);
    d.CloseEnvironment(env);
    EXPECT_EQ(d.GetConnection(con), nullptr);
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(d.VBToQuery(Variant("O'Neil"), lyxdtString), "'ONeil'");
    EXPECT_EQ(d.VBToDB(Variant(true), lyxdtBoolean), Variant(int16_t{1}));
    EXPECT_EQ(d.DBToVB(Variant(Null), lyxdtString), Variant(""));
    EXPECT_EQ(d.VBToString(Variant(true), lyxdtBoolean), "True");
  });
}

// One value of a query run on a connection of its own.
Variant Scalar(const std::string& sql, int16_t type) {
  Variant v;
  OnFreshThread([&] {
    ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
    CDatabase d;
    const int16_t h = d.Query(lyxrtStatic, d.BuildQuery(0, sql));
    v = d.GetField(h, "V", type);
    d.CloseResultset(h);
  });
  return v;
}

// An exclusive edit outside a transaction locks its row in a transaction
// of its own. A statement that runs on the connection while the edit is
// open is not part of it: whatever ends the edit, and a BeginTrans or
// RollbackTrans of the caller, leaves what the statement did in place.
TEST(CDatabase, AStatementDuringAnExclusiveEditIsNeverUndoneWithIt) {
  Sql("CREATE TABLE cd_edit (RowKey INTEGER PRIMARY KEY, Name VARCHAR(20))");
  Sql("INSERT INTO cd_edit VALUES (1, 'start')");
  Sql("INSERT INTO cd_edit VALUES (2, 'other')");
  Sql("CREATE TABLE cd_edit_log (LogKey " + test::KeyColumnType() + ", Text VARCHAR(30))");
  struct Case {
    const char* name;
    void (*end)(CDatabase& d, int16_t h);
    const char* message;  // what ending the edit reports
  };
  const Case cases[] = {
      {"CancelUpdate", [](CDatabase& d, int16_t h) { d.CancelUpdate(h); }, ""},
      {"a failed Update",
       [](CDatabase& d, int16_t h) {
         d.SetField(h, "RowKey", lyxdtLong, Variant(int32_t{2}));  // a key in use
         d.Update(h);
       },
       "fails"},
      {"a move", [](CDatabase& d, int16_t h) { d.MoveNext(h); }, ""},
      {"a close", [](CDatabase& d, int16_t h) { d.CloseResultset(h); }, ""},
      {"BeginTrans and RollbackTrans",
       [](CDatabase& d, int16_t h) {
         d.BeginTrans(0);
         d.RollbackTrans(0);
         d.CancelUpdate(h);
       },
       ""},
      {"RollbackTrans alone",
       [](CDatabase& d, int16_t h) {
         d.RollbackTrans(0);
         d.CancelUpdate(h);
       },
       ""},
  };
  for (const Case& k : cases) {
    OnFreshThread([&] {
      ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
      CDatabase d;
      const int16_t h =
          d.Query(lyxrtExclusiveKeyset, d.BuildQuery(0, "SELECT * FROM cd_edit ORDER BY RowKey"));
      ASSERT_GT(h, 0) << MessageText();
      d.Edit(h, -1);
      d.SetField(h, "Name", lyxdtString, Variant("edited"));
      d.Execute(d.BuildQuery(0, "INSERT INTO cd_edit_log (Text) VALUES ([Text])",
                             {"Text", Variant(int16_t{lyxdtString}), Variant(k.name)}));
      EXPECT_EQ(MessageText(), "") << k.name;
      k.end(d, h);
      EXPECT_EQ(MessageText().empty(), *k.message == 0) << k.name << ": " << MessageText();
      d.CloseResultset(h);
    });
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) AS V FROM cd_edit_log WHERE Text = '") +
                         k.name + "'",
                     lyxdtLong),
              Variant(int32_t{1}))
        << k.name << ": the insert that answered success is kept";
    EXPECT_EQ(Scalar("SELECT Name AS V FROM cd_edit WHERE RowKey = 1", lyxdtString),
              Variant("start"))
        << k.name << ": the edit wrote nothing";
  }
}

// Once another statement has run, or its Update failed, the edit no
// longer holds its row: its (next) Update writes the row only while it
// still holds the values it was read with, and refuses a row another user
// changed meanwhile.
TEST(CDatabase, AnExclusiveEditThatGaveUpItsLockWritesOnlyAnUnchangedRow) {
  Sql("CREATE TABLE cd_gone (RowKey INTEGER PRIMARY KEY, Name VARCHAR(20), Code VARCHAR(5) "
      "UNIQUE)");
  Sql("INSERT INTO cd_gone VALUES (9, 'taken', 'X')");
  struct Case {
    const char* name;
    int32_t key;
    bool failed_update;  // else another statement gives the lock up
    bool changed_meanwhile;
  };
  const Case cases[] = {
      {"another statement, row unchanged", 1, false, false},
      {"another statement, row changed by another user", 2, false, true},
      {"a failed Update, row unchanged", 3, true, false},
      {"a failed Update, row changed by another user", 4, true, true},
  };
  for (const Case& k : cases) {
    const std::string key = std::to_string(k.key);
    Sql("INSERT INTO cd_gone VALUES (" + key + ", 'start', NULL)");
    OnFreshThread([&] {
      ASSERT_EQ(OpenLayer(SuiteDatabase()), 0);
      CDatabase d;
      const std::string sql = "SELECT * FROM cd_gone WHERE RowKey = " + key;
      const int16_t h = d.Query(lyxrtExclusiveKeyset, d.BuildQuery(0, sql));
      d.Edit(h, -1);
      d.SetField(h, "Name", lyxdtString, Variant("mine"));
      if (k.failed_update) {
        d.SetField(h, "Code", lyxdtString, Variant("X"));  // taken
        d.Update(h);
        ASSERT_NE(MessageText(), "") << k.name;
        ClearMessage();
        d.SetField(h, "Code", lyxdtString, Variant(Null));
      } else {
        d.CloseResultset(d.Query(lyxrtStatic, d.BuildQuery(0, "SELECT 1 AS One")));
      }
      if (k.changed_meanwhile) Sql("UPDATE cd_gone SET Name = 'theirs' WHERE RowKey = " + key);
      ASSERT_EQ(MessageText(), "") << k.name;
      d.Update(h);
      EXPECT_EQ(MessageText(),
                k.changed_meanwhile ? "Operation stopped since data has changed." : "")
          << k.name;
      d.CloseResultset(h);
    });
    EXPECT_EQ(Scalar("SELECT Name AS V FROM cd_gone WHERE RowKey = " + key, lyxdtString),
              Variant(k.changed_meanwhile ? "theirs" : "mine"))
        << k.name;
  }
}

}  // namespace
}  // namespace lyx
