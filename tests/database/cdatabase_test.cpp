// The CDatabase class: query handles, failure reporting into the message
// text, and its value conversions.
#include <gtest/gtest.h>

#include "database/cdatabase.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "tests/database/db_test_util.h"

namespace lyx {
namespace {

using test::OnFreshThread;
using test::OpenLayer;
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

}  // namespace
}  // namespace lyx
