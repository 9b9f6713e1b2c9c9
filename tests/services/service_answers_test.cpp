// The side tables of a save: answers inserted, rewritten and deleted with
// their quantity rows, the promotion history written once per change, the
// deletions of a service's history, the failure messages, and that every
// write stays inside the caller's transaction. Runs on SQLite and
// PostgreSQL; the working lists are set up directly.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "customers/working_customer.h"
#include "database/db_connection.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "interface/records.h"
#include "events/lifecycle.h"
#include "services/service_answers.h"
#include "services/service_load.h"
#include "services/service_record.h"
#include "services/service_save.h"
#include "tests/support/component_db.h"
#include "tests/support/triggers.h"

namespace lyx {
namespace {

using test::ComponentDb;

// The last test writes this key as the literal 9 into tblCustomer and tblService, so they change
// together.
constexpr int32_t kCustomer = 9;
// A quote, a name in square brackets and letters outside ASCII: the text has to be stored and read
// back unchanged, not cut short, replaced or taken as part of a statement.
const char* const kOddText = "O'Brien [Service Key] \xC3\x9Cn\xC3\xAF 日本";

// A catalogue whose one type DIAL asks SPEED, SEATS (a quantity) and NOTE.
ComponentDb AnswersDb(std::vector<std::string> extra = {}) {
  // The sequence of the questions is the position of the answer in a record: info(1) is SPEED,
  // info(2) SEATS and info(3) NOTE. Extra rows go in last, so they can build on the catalogue. The
  // caller drops the database at its end.
  test::ComponentDbOptions o;
  o.sample_data = false;
  o.sql = test::MinimalCatalogueRows();
  o.sql.insert(o.sql.end(), {
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description, QuantityFlag) "
      "VALUES ('SPEED', 'Speed', 0)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description, QuantityFlag) "
      "VALUES ('SEATS', 'Seats', 1)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description, QuantityFlag) "
      "VALUES ('NOTE', 'Note', 0)",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('DIAL', 1, 'SPEED')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('DIAL', 2, 'SEATS')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('DIAL', 3, 'NOTE')",
  });
  for (auto& s : test::EventClassRows()) o.sql.push_back(std::move(s));
  for (auto& s : extra) o.sql.push_back(std::move(s));
  return test::CreateComponentDb(o);
}

// Starts the component on a fresh thread and runs the body there.
void WithComponent(const ComponentDb& cdb, const std::function<void()>& body) {
  // Sets only the key of the working customer, which the history rows take as their CustomerKey.
  // If the component does not start, the body is skipped and the test fails.
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    WorkingCustomer().CustomerKey = kCustomer;
    body();
  });
}

Date Day(int y, int m, int d) { return Date::FromYmd(y, m, d); }
// A Null key means the answer has no row yet, and a missing date is filled with today when the
// text is written.
InfoAnswer Answer(Variant key, Variant date, std::string text) {
  return {std::move(key), std::move(date), std::move(text)};
}
InfoAnswer Blank() { return Answer(Null, Null, ""); }

// A record always gets three answer slots, filled from the first question on and blank behind
// that, so at most three answers may be passed. With loaded set to false it stands for a service
// read only as a header.
WorkingService Service(int32_t key, std::vector<InfoAnswer> answers, bool loaded = true) {
  WorkingService r;
  r.vntServiceKey = key;
  r.strServiceType = "DIAL";
  r.blnLoaded = loaded;
  r.intNumInfo = 3;
  r.info = BlankAnswers(3);
  for (size_t j = 0; j < answers.size(); ++j) r.info(static_cast<long>(j + 1)) = answers[j];
  return r;
}

// The snapshot is the stored state and the working list the edited one. The same position in both
// is the same service, and a record beyond the end of the snapshot is new. The key index is
// rebuilt because the save has to find the service of a stored answer by its key.
void SetLists(std::vector<WorkingService> snapshot, std::vector<WorkingService> working) {
  Services().snapshot = std::move(snapshot);
  Services().working = std::move(working);
  RebuildKeyIndex();
}

std::string Text(const Variant& v) {
  if (v.IsNull()) return "NULL";
  if (v.IsDate()) return v.AsDate().ToText();
  return v.ToText().value_or("?");
}

// The rows of a query through the component's own connection, one line per
// row with the fields joined by "|".
std::vector<std::string> Rows(const std::string& sql,
                              std::vector<std::pair<const char*, DataType>> fields) {
  // Reading on the component's own connection also shows writes of a transaction that is still
  // open. The separator is left out while the line is empty, so the first field must not be empty
  // text; the queries with several fields begin with a key for that reason. A failed query is
  // reported by the EXPECT and skips the loop.
  std::vector<std::string> rows;
  db::QueryRecord q;
  EXPECT_EQ(db::BuildQuery(0, q, sql), 0) << sql;
  const int16_t rs = db::Query(lyxrtStatic, q);
  EXPECT_GT(rs, 0) << sql << "\n" << LastErrorText();
  while (rs > 0 && !db::IsEOF(rs)) {
    std::string line;
    for (const auto& [name, type] : fields) {
      Variant v;
      EXPECT_EQ(db::GetField(rs, name, type, v), 0) << name;
      line += (line.empty() ? "" : "|") + Text(v);
    }
    rows.push_back(line);
    db::MoveNext(rs);
  }
  db::CloseResultset(rs);
  return rows;
}

std::vector<std::string> AnswerRows() {
  // Sorted by code within a service, so expected lists run NOTE, SEATS, SPEED and not in the order
  // of the questions.
  return Rows("SELECT * FROM tblServiceInfoResponse ORDER BY ServiceKey, ServiceInfoCode",
              {{"ServiceKey", lyxdtKeyRef}, {"ServiceInfoCode", lyxdtString},
               {"ResponseDate", lyxdtDate}, {"Response", lyxdtString}});
}
std::vector<std::string> QuantityRows() {
  // Sorted by the row's own key, so that the rows come in the order in which they were written;
  // the expected lists rely on that.
  return Rows("SELECT * FROM tblServiceQuantity ORDER BY ServiceQuantityKey",
              {{"ServiceKey", lyxdtKeyRef}, {"Quantity", lyxdtLong}});
}
std::vector<std::string> PromotionRows() {
  return Rows("SELECT * FROM tblServicePromotion ORDER BY ServicePromotionKey",
              {{"ServiceKey", lyxdtKeyRef}, {"PromotionID", lyxdtString},
               {"OfferCode", lyxdtString}});
}
// Returns the number of rows in brackets unless exactly one matches, so "(0 rows)" proves a
// deletion. A Null key gives a comparison with NULL, which matches nothing.
std::string ResponseOfKey(const Variant& key) {
  auto rows = Rows("SELECT Response FROM tblServiceInfoResponse WHERE ServiceInfoResponseKey = " +
                       Text(key),
                   {{"Response", lyxdtString}});
  return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
}

std::string AnswerRow(int key, int service, const char* code, const char* date, const char* text) {
  return "INSERT INTO tblServiceInfoResponse (ServiceInfoResponseKey, ServiceKey, "
         "ServiceInfoCode, ResponseDate, Response) VALUES (" +
         std::to_string(key) + ", " + (service ? std::to_string(service) : "NULL") + ", '" +
         code + "', '" + date + "', '" + text + "')";
}

// Every creation field of both history tables: customer, today, user, now.
void ExpectCreationFields(const char* table, const Date& before, const Date& after) {
  // The time of creation cannot be known exactly, so each line is split at its last separator:
  // customer, start date and user are compared as text, and the time only has to lie between the
  // two moments given.
  const std::string today = Date::Today().ToIsoDate();
  for (const std::string& row :
       Rows(std::string("SELECT * FROM ") + table,
            {{"CustomerKey", lyxdtKeyRef}, {"StartDate", lyxdtDate},
             {"CreateUserID", lyxdtString}, {"CreateDateTime", lyxdtDateTime}})) {
    EXPECT_EQ(row.substr(0, row.rfind('|')), std::to_string(kCustomer) + "|" + today + "|tester")
        << table;
    const auto at = Date::Parse(row.substr(row.rfind('|') + 1));
    ASSERT_TRUE(at.has_value()) << row;
    EXPECT_TRUE(before <= *at && *at <= after) << table << ": " << row;
  }
}

// Covers the ways an answer can go through one save: rewritten, deleted, inserted, or left alone.
// The quantity rows are checked along with it, because the answers to SEATS also write the
// quantity history.
TEST(ServiceAnswers, ChangedAnswersAreRewrittenDeletedOrInsertedWithTheirQuantities) {
  ComponentDb cdb = AnswersDb({
      AnswerRow(101, 5, "SPEED", "2001-01-01", "fast"),
      AnswerRow(102, 5, "SEATS", "2001-01-01", "3"),
      AnswerRow(103, 5, "NOTE", "2001-01-01", "keep"),
      AnswerRow(104, 6, "SEATS", "2001-01-02", "7"),
      AnswerRow(106, 8, "NOTE", "2001-01-03", "header"),
  });
  WithComponent(cdb, [&] {
    const Date d1 = Day(2001, 1, 1), before = Date::Now();
    const std::string today = Date::Today().ToText();
    // The snapshot holds services 5, 6 and 8 at the same positions as the working list; 7 stands
    // behind them and so counts as new. Service 8 is not loaded in both lists.
    SetLists(
        {Service(5, {Answer(101, d1, "fast"), Answer(102, d1, "3"), Answer(103, d1, "keep")}),
         Service(6, {Blank(), Answer(104, Day(2001, 1, 2), "7")}),
         Service(8, {Blank(), Blank(), Answer(106, Day(2001, 1, 3), "header")}, false)},
        {// A new text without a date, a changed quantity, a changed date alone.
         Service(5, {Answer(101, Null, "faster"), Answer(102, d1, "12"),
                     Answer(103, Day(2002, 2, 2), "keep")}),
         // A new answer, and a quantity answer cleared by the caller.
         Service(6, {Answer(Null, Null, kOddText), Answer(104, Day(2001, 1, 2), "")}),
         // Read as a header only: its stored answer is not rewritten, a new one is stored.
         Service(8, {Answer(Null, Null, "fresh"), Blank(), Answer(106, d1, "changed")}, false),
         // A new service (beyond the snapshot), its dates given or not.
         Service(7, {Answer(Null, Day(2003, 3, 3), "late"), Answer(Variant(), Variant(), "4")})});
    ASSERT_TRUE(SaveInfoResponses()) << MessageText();
    EXPECT_EQ(MessageText(), "");
    // The new text for SPEED came without a date and gets today's, while the changed date of NOTE
    // alone does not rewrite its row. The answers of service 8 show the rule for headers: row 106
    // keeps its old text and date although the working copy differs, but the answer without a key
    // is inserted.
    EXPECT_EQ(AnswerRows(), (std::vector<std::string>{
                                "5|NOTE|2001-01-01|keep", "5|SEATS|2001-01-01|12",
                                "5|SPEED|" + today + "|faster",
                                "6|SPEED|" + today + "|" + kOddText,
                                "7|SEATS|" + today + "|4", "7|SPEED|2003-03-03|late",
                                "8|NOTE|2001-01-03|header", "8|SPEED|" + today + "|fresh"}));
    // Changing SEATS from 3 to 12 records 12, clearing the answer of service 6 records 0, and the
    // new service records 4.
    EXPECT_EQ(QuantityRows(), (std::vector<std::string>{"5|12", "6|0", "7|4"}));
    ExpectCreationFields("tblServiceQuantity", before, Date::Now());
    // Keys and dates handed back through the working list.
    const auto& w = Services().working;
    // The caller goes on working with these records, so the save writes the new keys and dates
    // into them and sets the key of a deleted answer to Null. A stale key would make the next save
    // look for a row that is gone.
    EXPECT_EQ(w[0].info(1).vntResponseDate, Variant(Date::Today()));
    EXPECT_TRUE(w[1].info(2).vntServiceInfoResponseKey.IsNull());
    EXPECT_EQ(ResponseOfKey(w[1].info(1).vntServiceInfoResponseKey), kOddText);
    EXPECT_EQ(ResponseOfKey(w[2].info(1).vntServiceInfoResponseKey), "fresh");
    EXPECT_EQ(ResponseOfKey(w[3].info(2).vntServiceInfoResponseKey), "4");
    EXPECT_EQ(Text(w[2].info(3).vntServiceInfoResponseKey), "106");

    // The stored state saved again writes nothing; a changed quantity writes again.
    const std::vector<std::string> stored = AnswerRows();
    // SetLists takes its lists by value, so both arguments are copies made before it replaces the
    // list that w refers to.
    SetLists(w, w);
    ASSERT_TRUE(SaveInfoResponses()) << MessageText();
    EXPECT_EQ(AnswerRows(), stored);
    EXPECT_EQ(QuantityRows().size(), 3u);
    // A changed quantity adds a row instead of replacing the old one: 5|12 stays and 5|13 follows,
    // so the table is a history.
    Services().working[0].info(2).strResponse = "13";
    ASSERT_TRUE(SaveInfoResponses()) << MessageText();
    EXPECT_EQ(QuantityRows(), (std::vector<std::string>{"5|12", "6|0", "7|4", "5|13"}));
    // Clearing the one changed answer deletes the only row the save reads.
    SetLists(Services().working, Services().working);
    Services().working[0].info(3).strResponse = "";
    ASSERT_TRUE(SaveInfoResponses()) << MessageText();
    EXPECT_TRUE(Services().working[0].info(3).vntServiceInfoResponseKey.IsNull());
    EXPECT_EQ(ResponseOfKey(103), "(0 rows)");
  });
  test::DropComponentDb(cdb);
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Spaces around the
// number, a sign and an exponent are accepted; trailing words and a thousands comma are not.
// 99999999999 is a number but lies beyond a 32-bit long, so it writes no quantity.
TEST(ServiceAnswers, OnlyNumbersThatRoundToALongWriteAQuantity) {
  struct Case { const char* text; const char* quantity; } cases[] = {
      {"12", "12"}, {" -3 ", "-3"}, {"+7", "7"}, {"2.5", "2"}, {"3.5", "4"}, {"-2.5", "-2"},
      {"1e3", "1000"}, {"0.4", "0"}, {"abc", nullptr}, {"12 apples", nullptr},
      {"1,000", nullptr}, {"99999999999", nullptr}, {".", nullptr},
  };
  ComponentDb cdb = AnswersDb();
  WithComponent(cdb, [&] {
    std::vector<WorkingService> working;
    // Each case is a service of its own, with key 100 plus its place in the table, so its quantity
    // row can be found again. The text goes into the second slot, SEATS, the one question with the
    // quantity flag.
    for (size_t i = 0; i < std::size(cases); ++i)
      working.push_back(Service(static_cast<int32_t>(100 + i), {Blank(), Answer(Null, Null, cases[i].text)}));
    SetLists({}, working);
    ASSERT_TRUE(SaveInfoResponses()) << MessageText();
    // Maps each service key to its quantity; a case without a row reads as none.
    std::map<std::string, std::string> written;
    for (const std::string& row : QuantityRows())
      written[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto it = written.find(std::to_string(100 + i));
      EXPECT_EQ(it == written.end() ? "none" : it->second,
                cases[i].quantity ? cases[i].quantity : "none")
          << "'" << cases[i].text << "'";
    }
    EXPECT_EQ(AnswerRows().size(), std::size(cases));  // every answer is stored
  });
  test::DropComponentDb(cdb);
}

TEST(ServiceHistory, PromotionsAreWrittenOncePerChangeAndDeletionsTakeOnlyTheService) {
  ComponentDb cdb = AnswersDb();
  WithComponent(cdb, [&] {
    const Date before = Date::Now();
    WorkingService stored = Service(5, {});
    stored.strPromotionID = "P1";
    stored.strOfferCode = "OLD";
    WorkingService changed = stored;
    changed.strOfferCode = "N'1 [Offer Code] \xC3\xA9";
    // Service 5 is at position 1 with an offer code that differs from the snapshot, and service 7
    // at position 2 is new. AddServicePromotion takes such a position, while the delete functions
    // below take the service key.
    SetLists({stored}, {changed, Service(7, {})});
    // A new service gets its row even with no promotion and no offer code.
    ASSERT_TRUE(AddServicePromotion(2)) << MessageText();
    // The second pass of a save over the same change writes nothing more.
    ASSERT_TRUE(AddServicePromotion(1)) << MessageText();
    ASSERT_TRUE(AddServicePromotion(1)) << MessageText();
    Services().working[0].strPromotionID = "P2";
    ASSERT_TRUE(AddServicePromotion(1)) << MessageText();
    EXPECT_EQ(PromotionRows(),
              (std::vector<std::string>{"7||", std::string("5|P1|") + changed.strOfferCode,
                                        std::string("5|P2|") + changed.strOfferCode}));
    // The record remembers the offer code and promotion last written, joined by a tab. The second
    // call finds the same pair and writes nothing; the change to P2 makes the pair differ, so a
    // row follows. Compared with the snapshot alone, each pass would write the change again.
    EXPECT_EQ(Services().working[0].strPostedPromotion, changed.strOfferCode + "\tP2");
    ExpectCreationFields("tblServicePromotion", before, Date::Now());

    ASSERT_TRUE(AddServiceQuantity(5, "2") && AddServiceQuantity(7, "3")) << MessageText();
    ASSERT_TRUE(DeleteServicePromotions(5)) << MessageText();
    ASSERT_TRUE(DeleteServiceQuantities(5)) << MessageText();
    ASSERT_TRUE(DeleteServicePromotions(42)) << MessageText();  // nothing to delete
    // Only the rows of service 5 are gone. A key without rows, like 42, is not an error.
    EXPECT_EQ(PromotionRows(), (std::vector<std::string>{"7||"}));
    EXPECT_EQ(QuantityRows(), (std::vector<std::string>{"7|3"}));
    EXPECT_EQ(MessageText(), "");
  });
  test::DropComponentDb(cdb);
}

// The statements that make every write of the kind to the table fail
// (only rows whose Response is 'boom' when only_boom), and that undo it.
test::Refusal Block(const char* event, const char* table, bool only_boom = false) {
  // The name is the same for all blocks, so a table carries one at a time. Without only_boom the
  // condition is empty and every row is refused.
  return {"lyx_block", table, event, only_boom ? "NEW.Response = 'boom'" : "", "blocked by test"};
}
std::vector<std::string> BlockWrites(const char* event, const char* table, bool only_boom = false) {
  return test::CreateRefusalSql(Block(event, table, only_boom));
}
std::vector<std::string> Unblock(const char* table) {
  // Passes INSERT whatever event was blocked, so the removal has to work from the name and the
  // table alone.
  return test::DropRefusalSql(Block("INSERT", table));
}

// Runs a statement on the component's own connection, so that its view of
// the schema follows at once.
bool RunHere(const std::string& sql) {
  db::QueryRecord q;
  return db::BuildQuery(0, q, sql) == 0 && db::Execute(q) == 0;
}

// The rows every failure case starts from: service 5 answers SPEED and
// SEATS and has one history row in each table.
void ResetRows() {
  // The deletes come first, because the answers are put back under the fixed keys 101 and 102. An
  // ASSERT here leaves this function only; the caller goes on.
  for (const std::string& sql :
       {std::string("DELETE FROM tblServiceInfoResponse"), std::string("DELETE FROM tblServicePromotion"),
        std::string("DELETE FROM tblServiceQuantity"), AnswerRow(101, 5, "SPEED", "2001-01-01", "fast"),
        AnswerRow(102, 5, "SEATS", "2001-01-01", "3"),
        std::string("INSERT INTO tblServicePromotion (ServiceKey, PromotionID) VALUES (5, 'P')"),
        std::string("INSERT INTO tblServiceQuantity (ServiceKey, Quantity) VALUES (5, 3)")})
    ASSERT_TRUE(RunHere(sql)) << sql;
}

WorkingService StoredFive() {
  // Matches the two answer rows written by ResetRows. The third slot is blank and has no key, so
  // any text put there becomes an insert.
  return Service(5, {Answer(101, Day(2001, 1, 1), "fast"), Answer(102, Day(2001, 1, 1), "3")});
}

// One way for a step to fail: setup breaks something in the database, edit changes the working
// copy if it is given, action is the call that has to return false, and teardown repairs the
// database for the next case.
struct FailureCase {
  const char* name;
  std::vector<std::string> setup, teardown;
  std::function<void(WorkingService&)> edit;  // the working copy of service 5
  std::function<bool()> action;
  const char* message;  // the first entry, without its period
  bool database;        // followed by the bracket line of the database error
};

TEST(ServiceAnswers, FailuresStopWithTheirMessage) {
  const auto save = [] { return SaveInfoResponses(); };
  // Returns an edit that puts a text into answer j, counted from 1. The choice of slot and text
  // decides which write the save tries: a changed text updates, an empty one deletes, slot 3
  // inserts, and slot 2 also writes a quantity.
  const auto text = [](int j, const char* t) {
    return [j, t](WorkingService& r) { r.info(j).strResponse = t; };
  };
  // The two cases that change the ServiceKey of row 101 need no teardown, since ResetRows writes
  // the rows anew. Moving the row to service 99 leaves it with an owner outside the working list.
  // The last case has no edit: the save opens its query even when no answer has changed, so the
  // missing table stops it all the same.
  const FailureCase cases[] = {
      {"quantity insert", BlockWrites("INSERT", "tblServiceQuantity"),
       Unblock("tblServiceQuantity"), text(2, "12"), save, "Unable to add service quantity", true},
      {"answer update", BlockWrites("UPDATE", "tblServiceInfoResponse"),
       Unblock("tblServiceInfoResponse"), text(1, "faster"), save,
       "Unable to save service info record", true},
      {"answer delete", BlockWrites("DELETE", "tblServiceInfoResponse"),
       Unblock("tblServiceInfoResponse"), text(1, ""), save,
       "Unable to delete service info record", true},
      {"answer insert", BlockWrites("INSERT", "tblServiceInfoResponse"),
       Unblock("tblServiceInfoResponse"), text(3, "new"), save,
       "Unable to save service info record", true},
      {"promotion insert", BlockWrites("INSERT", "tblServicePromotion"),
       Unblock("tblServicePromotion"), nullptr, [] { return AddServicePromotion(1); },
       "Unable to add service promotion", true},
      {"promotion delete", BlockWrites("DELETE", "tblServicePromotion"),
       Unblock("tblServicePromotion"), nullptr, [] { return DeleteServicePromotions(5); },
       "Unable to delete service promotion", true},
      {"quantity delete", BlockWrites("DELETE", "tblServiceQuantity"),
       Unblock("tblServiceQuantity"), nullptr, [] { return DeleteServiceQuantities(5); },
       "Unable to delete service quantity", true},
      {"answer of a service not in the list",
       {"UPDATE tblServiceInfoResponse SET ServiceKey = 99 WHERE ServiceInfoResponseKey = 101"}, {},
       text(1, "faster"), save, "Service key is not defined", false},
      {"answer without a service",
       {"UPDATE tblServiceInfoResponse SET ServiceKey = NULL WHERE ServiceInfoResponseKey = 101"},
       {}, text(1, "faster"), save, "Service key is null", false},
      {"a column that cannot be written",
       {"ALTER TABLE tblServiceInfoResponse RENAME COLUMN Response TO Answer"},
       {"ALTER TABLE tblServiceInfoResponse RENAME COLUMN Answer TO Response"}, text(1, "faster"),
       save, "Unable to update service info record", true},
      {"a key column that cannot be read",
       {"ALTER TABLE tblServiceInfoResponse RENAME COLUMN ServiceKey TO Owner"},
       {"ALTER TABLE tblServiceInfoResponse RENAME COLUMN Owner TO ServiceKey"}, text(1, "faster"),
       save, "Unable to get service info key", true},
      {"no answers table", {"ALTER TABLE tblServiceInfoResponse RENAME TO tblAnswersAway"},
       {"ALTER TABLE tblAnswersAway RENAME TO tblServiceInfoResponse"}, nullptr, save,
       "Unable to perform query to update service info records", true},
  };
  ComponentDb cdb = AnswersDb();
  WithComponent(cdb, [&] {
    for (const FailureCase& c : cases) {
      // The rows are reset before the setup runs, because a block on inserts or deletes would
      // refuse these statements too.
      ResetRows();
      WorkingService changed = StoredFive();
      if (c.edit) c.edit(changed);
      // Gives AddServicePromotion a change against the snapshot; with equal terms it would have
      // nothing to write and could not fail. The saves of answers are not affected by it.
      changed.strOfferCode = "X";
      SetLists({StoredFive()}, {changed});
      for (const std::string& sql : c.setup) ASSERT_TRUE(RunHere(sql)) << sql;
      ClearMessage();
      // The checks are EXPECTs so that the teardown below still runs after a failed one; a block
      // or a renamed column left behind would spoil the cases that follow.
      EXPECT_FALSE(c.action()) << c.name;
      // Where the database error follows, only the text up to its opening bracket is compared,
      // since the rest differs between SQLite and PostgreSQL. The other messages are compared
      // whole.
      const std::string expected = std::string(c.message) + (c.database ? ".\r\n[" : ".");
      if (c.database)
        EXPECT_EQ(MessageText().substr(0, expected.size()), expected) << c.name;
      else
        EXPECT_EQ(MessageText(), expected) << c.name;
      for (const std::string& sql : c.teardown) ASSERT_TRUE(RunHere(sql)) << sql;
    }
  });
  test::DropComponentDb(cdb);
}

TEST(ServiceAnswers, EveryWriteIsUndoneWithTheCallersTransaction) {
  ComponentDb cdb = AnswersDb();
  WithComponent(cdb, [&] {
    ResetRows();
    const auto tables = [] {
      return std::vector<std::vector<std::string>>{AnswerRows(), QuantityRows(), PromotionRows()};
    };
    const auto before = tables();
    // Refuses only rows whose text is boom, so the other inserts before it go through and there is
    // something to undo. The block stays in place for both rounds.
    for (const std::string& sql : BlockWrites("INSERT", "tblServiceInfoResponse", true))
      ASSERT_TRUE(RunHere(sql)) << sql;
    for (const char* last : {"boom", "fine"}) {
      // A rewritten answer with its quantity, a deleted one, new answers
      // and a promotion row; the last new answer fails in the first round.
      WorkingService five = StoredFive();
      // In service 5 the first answer is deleted, the second rewritten with a new quantity and the
      // third inserted. Service 7 is new and its last answer carries the text that decides whether
      // the round fails.
      five.info(1).strResponse = "";
      five.info(2).strResponse = "12";
      five.info(3).strResponse = "new";
      SetLists({StoredFive()}, {five, Service(7, {Answer(Null, Null, "a"), Blank(),
                                                  Answer(Null, Null, last)})});
      ClearMessage();
      ASSERT_EQ(db::BeginTrans(0), 0);
      // Position 2 is the new service 7. The promotion row is written before the answers, so in
      // the first round it is already there when the save fails.
      EXPECT_TRUE(AddServicePromotion(2)) << MessageText();
      EXPECT_EQ(SaveInfoResponses(), std::string(last) == "fine") << MessageText();
      if (std::string(last) == "boom") {
        // 38 is the length of the expected text with its line break and bracket: 35 characters for
        // the sentence and 3 for the rest.
        EXPECT_EQ(MessageText().substr(0, 38), "Unable to save service info record.\r\n[");
      } else {
        // Four rows: SEATS and the new NOTE of service 5, whose SPEED was deleted, and two answers
        // of service 7. This is read only in the round that succeeds, because on PostgreSQL a
        // failed statement blocks further queries until the rollback.
        EXPECT_EQ(AnswerRows().size(), 4u);  // the writes were made ...
      }
      // The rollback belongs to the caller. The save must neither commit nor end the transaction
      // itself, even when it fails; otherwise part of its writes would remain.
      ASSERT_EQ(db::RollbackTrans(0), 0);
      EXPECT_EQ(tables(), before) << last;  // ... and nothing of them is left
    }
  });
  test::DropComponentDb(cdb);
}

// An answer beyond the questions of its type would be stored without a
// question code, where no load reads it back. Every save that writes
// answers refuses it before writing any, also one that changes nothing but
// answers and one whose records validation does not look at.
TEST(ServiceAnswers, AnAnswerBeyondTheQuestionsIsRefusedByEverySave) {
  // These cases go through the public load and save calls, so the customer and the service need
  // real rows, unlike the tests above that fill the lists by hand.
  ComponentDb cdb = AnswersDb({
      "INSERT INTO tblCustomer (CustomerKey, CustomerID, Status, LockCount, ModifyCount) "
      "VALUES (9, 'C9', 'A', 0, 0)",
      "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, OriginalServiceKey, "
      "ServiceType, ServicePeriod, Status, StartDate, AccountFlag, Login) VALUES (5, 9, 'C9-5', 5, "
      "'DIAL', '1M', 'A', '2001-01-01', 0, 'five')",
      AnswerRow(101, 5, "SPEED", "2001-01-01", "fast"),
  });
  using Array1 = Array<Z1_SERVICE_TYPE>;
  using Save = std::function<bool(Array1& old, Array1& edited, Z1_CUSTOMER_TYPE& c)>;
  const Save update = [](Array1& old, Array1& edited, Z1_CUSTOMER_TYPE& c) {
    return UpdateServices(old, edited, c);
  };
  const struct {
    const char* name;
    std::function<void(Z1_SERVICE_TYPE&)> read;  // the stored service as the caller holds it
    bool append_closed;  // the extra answer is on a new closed service instead
    Save save;
  } cases[] = {
      {"read in full, only its answers changed", [](Z1_SERVICE_TYPE&) {}, false, update},
      {"read as a header", [](Z1_SERVICE_TYPE& r) { r.blnLoaded = false; }, false, update},
      {"a new closed service", [](Z1_SERVICE_TYPE&) {}, true, update},
      {"a suspension, whose copy stores the answers again", [](Z1_SERVICE_TYPE&) {}, false,
       [](Array1&, Array1& edited, Z1_CUSTOMER_TYPE& c) {
         // A suspension works on the edited list alone and names the service by its position, here
         // 1.
         return SuspendService(edited, 1, Date::FromYmd(2027, 1, 10), c);
       }},
  };
  WithComponent(cdb, [&] {
    const auto tables = [] {
      // The services are compared with their status as well as the answers, so a suspension or a
      // new service that was stored in spite of the refusal would show.
      return std::vector<std::vector<std::string>>{
          AnswerRows(), Rows("SELECT * FROM tblService ORDER BY ServiceKey",
                             {{"ServiceKey", lyxdtKey}, {"Status", lyxdtString}})};
    };
    const auto before = tables();
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      Z1_CUSTOMER_TYPE c;
      c.CustomerKey = kCustomer;
      Z1_SERVICE_TYPE stored;
      // Both lists start from what the load returns, so the extra answer is the one difference in
      // the cases that change the stored service.
      ASSERT_TRUE(LoadService(stored, int32_t{5}, c)) << MessageText();
      k.read(stored);
      Z1_SERVICE_TYPE extra = stored;
      if (k.append_closed) {
        // Without keys the copy is a new service. Its answers lose their keys too, or they would
        // still point to the rows of service 5.
        extra.vntServiceKey = Null;
        extra.vntOriginalServiceKey = Null;
        extra.strServiceID = "C9-6";
        extra.strStatus = "C";
        for (long j = 1; j <= extra.info.UBound(); ++j)
          extra.info(j).vntServiceInfoResponseKey = Null;
      }
      // DIAL has three questions, so slot 4 belongs to none. The count and the array bound are
      // raised together, and ReDimPreserve keeps the first three answers.
      extra.intNumInfo = 4;
      extra.info.ReDimPreserve(4);
      extra.info(4).strResponse = "beyond";
      Array1 old(1, 1), edited(1, k.append_closed ? 2 : 1);
      old(1) = stored;
      // For the new closed service the stored one is passed on unchanged at position 1 and the
      // copy with the extra answer follows at 2; otherwise the extra answer is on the stored
      // service itself.
      edited(1) = k.append_closed ? stored : extra;
      if (k.append_closed) edited(2) = extra;
      ClearMessage();
      EXPECT_FALSE(k.save(old, edited, c));
      EXPECT_EQ(MessageText(),
                "Service has more information responses than its service type has questions.");
      EXPECT_EQ(tables(), before);
    }
    // The same save without text beyond the questions goes through.
    Z1_CUSTOMER_TYPE c;
    c.CustomerKey = kCustomer;
    Z1_SERVICE_TYPE stored;
    ASSERT_TRUE(LoadService(stored, int32_t{5}, c)) << MessageText();
    Array1 old(1, 1), edited(1, 1);
    old(1) = edited(1) = stored;
    // A fourth slot without text is accepted: what is refused is text that has no question, not
    // the size of the array. Nothing else differs between the two lists, so the tables stay as
    // they were.
    edited(1).intNumInfo = 4;
    edited(1).info.ReDimPreserve(4);
    ClearMessage();
    EXPECT_TRUE(UpdateServices(old, edited, c)) << MessageText();
    EXPECT_EQ(tables(), before);
  });
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
