// The event record and its row operations on tblEvent: inserts and
// updates of all 24 columns, rows held, changed or deleted by another
// session, and the failure messages. Runs on SQLite and PostgreSQL.
#include "events/db_event.h"

#include <gtest/gtest.h>

#include "database/db_error.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/messages.h"
#include "tests/events/event_fixture.h"

namespace lyx {
namespace {

using evt::OnComponent;
using evt::StoredEvents;

// A work order with every field set, blanks included.
Z1_EVENT_TYPE FullEvent(const std::string& notes) {
  // EventKey is left unset, which makes SaveEventRecord insert the record. A test that wants an
  // edit sets the key itself.
  Z1_EVENT_TYPE e;
  e.CustomerKey = int32_t{1};
  e.CustomerID = "C1001";
  e.ServiceKey = int32_t{101};
  e.OriginalServiceKey = int32_t{100};
  e.SortingDate = evt::Day(2024, 3, 2);
  e.Status = "T";
  e.Type = "S";
  e.SubType = "P";
  e.AssignmentType = "U";
  e.Assignee = "prov";
  e.Priority = "3";
  e.EventClass = "SVCOPEN";
  e.TimeToComplete = int32_t{0};
  e.BillStatus = "N";
  e.ProcessStatus = "N";
  e.EntryDate = evt::Day(2024, 2, 28);
  e.EventDate = evt::Day(2024, 3, 1);
  e.DueDate = evt::Day(2024, 3, 2);
  e.CompletionDate = Null;
  e.EntryUserID = "tester";
  e.CompletionUserID = "";
  e.Notes = notes;
  e.Resolution = "";
  return e;
}

// Rows come in key order, so the current row after opening is the one with the lowest key. The
// default type allows changes; the failure cases pass a static type or fewer columns. A failed
// query is recorded here, but its result is still returned.
int16_t OpenEvents(db::QueryRecord& q, int16_t type = lyxrtExclusiveKeyset,
                   const std::string& columns = "*") {
  EXPECT_EQ(db::BuildQuery(0, q, "SELECT " + columns + " FROM tblEvent ORDER BY EventKey"), 0);
  const int16_t rs = db::Query(type, q);
  EXPECT_GT(rs, 0) << MessageText();
  return rs;
}

TEST(EventRecords, RecordsWithoutAKeyAreInsertedWholeWhateverTheCurrentRow) {
  OnComponent([] {
    evt::InsertEvent(55, "SVCMOD", "'2024-01-01'", "seed");
    db::QueryRecord q;
    const int16_t rs = OpenEvents(q);
    ASSERT_FALSE(db::IsEOF(rs));  // the seed row is the current row
    const Z1_EVENT_TYPE e = FullEvent("[Service]\r\nLogin=jdoe\r\n\r\n[Notes]\r\n two  lines\r\n");
    ASSERT_TRUE(SaveEventRecord(rs, e)) << MessageText();
    // The save does not hand the new key back, so the record still counts as new and saving it
    // again adds another row.
    EXPECT_TRUE(e.EventKey.IsNull());
    ASSERT_TRUE(SaveEventRecord(rs, e)) << MessageText();  // a second row, not an update
    db::CloseResultset(rs);

    const auto rows = StoredEvents();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Notes, "seed");
    EXPECT_NE(rows[1].EventKey, rows[2].EventKey);
    for (size_t i = 1; i < 3; ++i) {
      Z1_EVENT_TYPE expected = e;
      // The database assigns the key, so it is taken from the stored row before the whole records
      // are compared.
      expected.EventKey = rows[i].EventKey;
      evt::ExpectSameEvent(rows[i], expected);
    }

    // Read back through the record's own mapping, and through the
    // event-by-key query start-up prepared.
    const int16_t again = OpenEvents(q);
    // Steps from the seed row to the first inserted one, rows[1].
    db::MoveNext(again);
    Z1_EVENT_TYPE read;
    EXPECT_EQ(GetEventRecord(again, read), 0);
    evt::ExpectSameEvent(read, rows[1]);
    db::CloseResultset(again);
    db::QueryRecord* by_key = EventByKeyQuery();
    ASSERT_NE(by_key, nullptr);
    // The key of the second inserted row is used, so a query that ignored its parameter and gave
    // the first row would be noticed by the notes "seed".
    ASSERT_EQ(db::SetParameter(*by_key, "Event Key", rows[2].EventKey), 0);
    const int16_t one = db::Query(lyxrtStatic, *by_key);
    Variant notes;
    EXPECT_EQ(db::GetField(one, "Notes", lyxdtMemo, notes), 0);
    // The notes hold line breaks, an empty line, a leading blank and a double blank, all of which
    // must come back unchanged.
    EXPECT_EQ(notes, Variant(e.Notes));
    db::CloseResultset(one);
  });
}

TEST(EventRecords, AStoredRecordUpdatesTheCurrentRowOnly) {
  OnComponent([] {
    evt::InsertEvent(55, "SVCMOD", "'2024-01-01'", "first");
    evt::InsertEvent(56, "SVCOPEN", "'2024-01-02'", "second");
    // Taken before the edit, so that the row not being edited can be compared in full afterwards.
    const auto before = StoredEvents();
    db::QueryRecord q;
    const int16_t rs = OpenEvents(q);
    ASSERT_EQ(db::MoveNext(rs), 0);
    Z1_EVENT_TYPE e;
    // Reading fills in EventKey, and that makes the save below an edit of the current row instead
    // of an insert.
    ASSERT_EQ(GetEventRecord(rs, e), 0);
    EXPECT_EQ(e.Notes, "second");
    e.Notes = "rewritten";
    e.EventDate = evt::Day(2024, 5, 5);
    e.Assignee = "";
    ASSERT_TRUE(SaveEventRecord(rs, e)) << MessageText();
    db::CloseResultset(rs);

    const auto after = StoredEvents();
    ASSERT_EQ(after.size(), 2u);
    evt::ExpectSameEvent(after[0], before[0]);
    evt::ExpectSameEvent(after[1], e);
  });
}

TEST(EventRecords, ARowHeldByAnotherSessionReadsAsHeldWithItsFields) {
  OnComponent([] {
    evt::InsertEvent(55, "SVCOPEN", "'2024-01-01'", "held row");
    const Z1_EVENT_TYPE stored = StoredEvents().at(0);
    // The holder lives to the end of the block, so the row stays held while GetEventRecord reads
    // it.
    evt::HeldEvent holder(stored.EventKey.ToLong().value());
    ASSERT_TRUE(holder.held());
    ASSERT_EQ(db::BeginTrans(0), 0);
    db::QueryRecord q;
    const int16_t rs = OpenEvents(q);
    Z1_EVENT_TYPE e;
    // Held is a result of its own and not a failed read: the caller still gets every field and can
    // show the event.
    EXPECT_EQ(GetEventRecord(rs, e), kEventHeld);
    evt::ExpectSameEvent(e, stored);
    db::CloseResultset(rs);
    db::RollbackTrans(0);
  });
}

TEST(EventRecords, RowsDeletedOrChangedSinceTheQuery) {
  struct Case {
    const char* name;
    const char* statement;
    int16_t result;
    const char* notes;  // what the record holds afterwards
  } cases[] = {
      {"deleted", "DELETE FROM tblEvent", kEventGone, "untouched"},
      // The row lock reads the row afresh, so a change is no conflict.
      {"changed", "UPDATE tblEvent SET Notes = 'changed'", 0, "changed"},
  };
  for (const Case& c : cases) {
    OnComponent([&] {
      evt::InsertEvent(55, "SVCOPEN", "'2024-01-01'", "original");
      ASSERT_EQ(db::BeginTrans(0), 0);
      db::QueryRecord q;
      const int16_t rs = OpenEvents(q);
      // Runs after the query was opened, so the resultset still lists the row as it was at that
      // time.
      evt::Sql(c.statement);
      Z1_EVENT_TYPE e;
      // A marker that shows whether GetEventRecord wrote to the record. For the deleted row it
      // must survive, for the changed row it must give way to the new notes.
      e.Notes = "untouched";
      EXPECT_EQ(GetEventRecord(rs, e), c.result) << c.name;
      EXPECT_EQ(e.Notes, c.notes) << c.name;
      db::CloseResultset(rs);
      db::RollbackTrans(0);
    });
  }
}

TEST(EventRecords, FailuresAreReportedWithTheDatabaseDetail) {
  struct Case {
    const char* name;
    int16_t type;
    const char* columns;
    bool stored;  // the record carries an EventKey
    // The message names the step that failed. The static resultset refuses the add or the edit
    // itself, while the resultset with too few columns fails under the update message.
    const char* message;
  } cases[] = {
      {"add on a read-only resultset", lyxrtStatic, "*", false, "Unable to add new event."},
      {"edit on a read-only resultset", lyxrtStatic, "*", true, "Unable to edit event."},
      {"a column the resultset lacks", lyxrtExclusiveKeyset, "EventKey, Notes", false,
       "Unable to update event."},
  };
  for (const Case& c : cases) {
    OnComponent([&] {
      evt::InsertEvent(55, "SVCOPEN", "'2024-01-01'", "kept");
      db::QueryRecord q;
      const int16_t rs = OpenEvents(q, c.type, c.columns);
      Z1_EVENT_TYPE e = FullEvent("new");
      // A key that is not null is what sends the save down the edit path.
      if (c.stored) e.EventKey = int32_t{1};
      EXPECT_FALSE(SaveEventRecord(rs, e)) << c.name;
      // rfind with position 0 finds the text only at the very start, so this checks a prefix: the
      // message, a line break and the bracket that opens the database detail, whose wording may
      // differ between backends.
      EXPECT_EQ(MessageText().rfind(std::string(c.message) + "\r\n[", 0), 0u)
          << c.name << ": " << MessageText();
      db::CloseResultset(rs);
      const auto rows = StoredEvents();
      ASSERT_EQ(rows.size(), 1u) << c.name;
      // A failed save must leave the table as it was, with neither a new row nor changed notes.
      EXPECT_EQ(rows[0].Notes, "kept") << c.name;
    });
  }
  // A row that cannot be read whole: reported, and the edit given up.
  OnComponent([] {
    evt::InsertEvent(55, "SVCOPEN", "'2024-01-01'", "kept");
    db::QueryRecord q;
    // Only three of the record's columns are selected, so reading the record fails part way.
    const int16_t rs = OpenEvents(q, lyxrtExclusiveKeyset, "EventKey, CustomerKey, Notes");
    Z1_EVENT_TYPE e;
    EXPECT_EQ(GetEventRecord(rs, e), kEventUnreadable);
    EXPECT_EQ(MessageText().rfind("Unable to get event.\r\n[", 0), 0u) << MessageText();
    // Update reports that no edit is in progress, which shows that the failed read left none open
    // on the resultset.
    EXPECT_EQ(db::Update(rs), db::code::kNoEditInProgress);
    db::CloseResultset(rs);
  });
}

TEST(EventRecords, TheEventQueryNeedsTheDatabase) {
  // No database is opened on the new thread, so building the query fails, and EventByKeyQuery must
  // then give null instead of a query that cannot run.
  test::OnFreshThread([] {
    EXPECT_FALSE(InitEventQueries());
    EXPECT_EQ(MessageText().rfind("Unable to build query for event record.\r\n[", 0), 0u)
        << MessageText();
    EXPECT_EQ(EventByKeyQuery(), nullptr);
  });
}

}  // namespace
}  // namespace lyx
