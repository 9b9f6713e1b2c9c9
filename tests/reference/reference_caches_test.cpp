// Start-up of the component on a database and the reference caches it
// loads: the loading failures with their messages, the lookups, and the
// offer-code check and claim. Runs on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "database/db_connection.h"
#include "interface/main.h"
#include "interface/thread_state.h"
#include "reference/code_tables.h"
#include "reference/processing_schedules.h"
#include "reference/promotions.h"
#include "reference/service_catalogue.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;
using test::ComponentDbOptions;
using test::CreateComponentDb;
using test::DropComponentDb;
using test::InitializeOn;
using test::OnFreshThread;

// The least a catalogue needs for start-up to succeed.
std::vector<std::string> MinimalCatalogue() { return test::MinimalCatalogueRows(); }

// Builds a database holding only the given rows. The rows run in order: base, then the event
// classes, then extra, so extra can refer to or clash with the rows before it. Passing base
// replaces the minimal catalogue, which is how a test leaves a required table empty. The caller
// has to drop the database again.
ComponentDb MinimalDb(std::vector<std::string> extra = {}, std::vector<std::string> base = MinimalCatalogue()) {
  ComponentDbOptions o;
  o.sample_data = false;
  o.sql = std::move(base);
  for (auto& s : test::EventClassRows()) o.sql.push_back(std::move(s));
  for (auto& s : extra) o.sql.push_back(std::move(s));
  return CreateComponentDb(o);
}

// Initialize on a fresh thread; answers the result and the message.
std::pair<bool, std::string> StartOn(const ComponentDb& cdb) {
  std::pair<bool, std::string> out;
  // The caches belong to the thread and survive a second Initialize, so only a new thread really
  // loads from this database. The component lives inside the lambda, so its message is copied out
  // before it goes.
  OnFreshThread([&] {
    Main component;
    out.first = InitializeOn(component, cdb);
    out.second = component.Message();
  });
  return out;
}

TEST(Startup, SucceedsOnAMinimalCatalogueAndKeepsItsCachesOnASecondCall) {
  ComponentDb cdb = MinimalDb();
  OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(InitializeOn(component, cdb)) << component.Message();
    EXPECT_EQ(component.Message(), "");
    EXPECT_EQ(component.ActiveUser(), "tester");
    // Lookups ignore case and answer positions counted from 1; 0 means not found.
    EXPECT_EQ(FindServiceType("dial"), 1);
    // Make every cache table unreadable: a second Initialize on this thread
    // must not read them again, while a fresh thread fails on them.
    for (const char* t : {"tblServiceType", "tblAccount", "tblPromotion", "tblReseller"})
      ASSERT_EQ(test::ExecuteSql(cdb.db, std::string("DROP TABLE ") + t), "");
    // The second call still takes over the new active user, although it leaves the loaded caches
    // as they are.
    EXPECT_TRUE(InitializeOn(component, cdb, "second")) << component.Message();
    EXPECT_EQ(component.ActiveUser(), "second");
    EXPECT_TRUE(component.Terminate().AsBool());
  });
  auto fresh = StartOn(cdb);
  EXPECT_FALSE(fresh.first);
  // rfind with position 0 finds the text only at the very start, so this is a prefix test. The
  // rest of the message is the database's own error in brackets, which differs between SQLite and
  // PostgreSQL.
  EXPECT_EQ(fresh.second.rfind("Unable to query for accounts.\r\n[", 0), 0u) << fresh.second;
  DropComponentDb(cdb);
}

struct LoadFailure {
  const char* name;
  // Statements run on top of the minimal catalogue; together they make a single load fail.
  std::vector<std::string> extra;
  const char* message;  // the first entry of the message text
};

TEST(Startup, LoadingFailuresStopStartUpWithTheirMessage) {
  // The rows that differ only in case are distinct to the tables but collide in the caches, where
  // keys ignore case, so the load fails and not the insert. The map row names DIAL, a type the
  // minimal catalogue has, so that its unknown question is the only thing wrong with it.
  const LoadFailure cases[] = {
      {"empty interval",
       {"INSERT INTO tblServicePeriod (ServicePeriod, ServiceIntervalUnit) VALUES ('X1', 'M')"},
       "Service period 'X1' has an empty service interval."},
      {"lower-case unit",
       {"INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
        "VALUES ('X2', 1, 'm')"},
       "Service period 'X2' has an invalid service interval unit."},
      {"answer without a question",
       {"INSERT INTO tblServiceInfoItem (ServiceInfoCode, Sequence, Description) "
        "VALUES ('NOPE', 1, 'Yes')"},
       "Service info item references missing service info code NOPE."},
      {"map row of a known type to an unknown question",
       {"INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
        "VALUES ('DIAL', 1, 'GHOST')"},
       "Service info map record references missing service info code GHOST."},
      {"two types differing in case",
       {"INSERT INTO tblServiceType (ServiceType, Description) VALUES ('dial', 'Again')"},
       "Unable to load service types."},
      {"two promotions differing in case",
       {"INSERT INTO tblPromotion (PromotionID) VALUES ('FREE')",
        "INSERT INTO tblPromotion (PromotionID) VALUES ('free')"},
       "Unable to load promotions."},
      {"two schedules with one ID",
       {"INSERT INTO tblProcessingSchedule (ProcessingScheduleKey, ProcessingScheduleID, "
        "Description) VALUES (1, 'M1', 'a')",
        "INSERT INTO tblProcessingSchedule (ProcessingScheduleKey, ProcessingScheduleID, "
        "Description) VALUES (2, 'm1', 'b')"},
       "Unable to load processing schedules."},
  };
  for (const LoadFailure& c : cases) {
    // Each case needs its own database, since the bad rows of one would stop start-up in all the
    // following ones.
    ComponentDb cdb = MinimalDb(c.extra);
    auto [ok, message] = StartOn(cdb);
    EXPECT_FALSE(ok) << c.name;
    // Only the first entry is compared. When the message has no line break, find answers npos and
    // substr keeps the whole text.
    EXPECT_EQ(message.substr(0, message.find("\r\n")), c.message) << c.name << ": " << message;
    DropComponentDb(cdb);
  }
}

TEST(Startup, EmptyTablesThatMustHaveRows) {
  // The first three statements of the minimal catalogue fill the periods, the groups and the group
  // maps, in that order, and each case leaves one of them out. The service types are missing in
  // all three cases as well, yet none of the messages mentions them.
  struct Case { const char* name; std::vector<std::string> base; const char* message; } cases[] = {
      {"no periods", {MinimalCatalogue()[1], MinimalCatalogue()[2]}, "No service periods defined."},
      {"no groups", {MinimalCatalogue()[0], MinimalCatalogue()[2]}, "No service type groups defined."},
      {"no group maps", {MinimalCatalogue()[0], MinimalCatalogue()[1]},
       "No service type group maps defined."},
  };
  for (const auto& c : cases) {
    ComponentDb cdb = MinimalDb({}, c.base);
    auto [ok, message] = StartOn(cdb);
    EXPECT_FALSE(ok) << c.name;
    // The whole message is compared here: the query itself worked, so no bracket line with a
    // database error follows.
    EXPECT_EQ(message, c.message) << c.name;
    DropComponentDb(cdb);
  }
  // An empty type table is no reason to stop.
  ComponentDb cdb = MinimalDb({}, {MinimalCatalogue()[0], MinimalCatalogue()[1], MinimalCatalogue()[2]});
  EXPECT_TRUE(StartOn(cdb).first);
  DropComponentDb(cdb);
}

TEST(Startup, DatabaseFailuresCarryTheBracketLineAndNeverThePassword) {
  ComponentDb cdb = MinimalDb();
  OnFreshThread([&] {
    Main component;
    // The semicolon and braces are characters that a connection string may have to quote. A
    // message could then carry the password cut or rewritten, which a search for the whole text
    // would miss, so the part before the semicolon is looked for as well.
    const std::string secret = "S3cr3t;Pw{x}";
    EXPECT_FALSE(component.Initialize(cdb.db.user, secret, cdb.db.server, "NoSuchDriver",
                                      cdb.db.database, "", cdb.ini_path, "tester"));
    const std::string m = component.Message();
    EXPECT_EQ(m.rfind("Unable to initialize database.\r\n[", 0), 0u) << m;
    EXPECT_EQ(m.find(secret), std::string::npos);
    EXPECT_EQ(m.find("S3cr3t"), std::string::npos);
  });
  // SQLite has no login that could refuse a password, so this failure can only be brought about on
  // PostgreSQL.
  if (test::IsPostgres()) {
    OnFreshThread([&] {
      Main component;
      EXPECT_FALSE(component.Initialize(cdb.db.user, "wrong-password-123", cdb.db.server,
                                        cdb.db.driver, cdb.db.database, "", cdb.ini_path, "t"));
      EXPECT_EQ(component.Message().rfind("Unable to initialize database.", 0), 0u);
      EXPECT_EQ(component.Message().find("wrong-password-123"), std::string::npos);
    });
  }
  DropComponentDb(cdb);
}

// Start-up makes the language component before the rating component and stops at the first one
// that reports an error. A component that fails gives a message and a false result, but a name
// with no factory behind it throws.
TEST(Startup, ASiblingThatCannotStartStopsStartUp) {
  ComponentDb cdb = MinimalDb();
  OnFreshThread([&] {
    // A non-empty text from Initialize means failure. Start-up passes it on as its message and
    // closes it with a full stop.
    struct Failing : LanguageComponent {
      std::string Initialize(std::shared_ptr<CDatabase>, const std::string&,
                             const std::string&) override { return "No dictionary here"; }
      std::string SubstituteLanguageResource(std::string&, std::string&) override { return ""; }
      void Terminate() override {}
    };
    // Set by the rating factory, so that the test can tell that the factory was never called after
    // the language component failed.
    bool rating_made = false;
    RegisterLanguageComponent(kLanguageComponentName, [] { return std::make_unique<Failing>(); });
    RegisterRatingComponent(kRatingComponentName, [&]() -> std::unique_ptr<RatingComponent> {
      rating_made = true;
      return nullptr;
    });
    Main component;
    EXPECT_FALSE(InitializeOn(component, cdb));
    EXPECT_EQ(component.Message(), "No dictionary here.");
    EXPECT_FALSE(rating_made);
    // A name without a factory is raised to the client.
    RegisterLanguageComponent(kLanguageComponentName, nullptr);
    EXPECT_THROW(InitializeOn(component, cdb), ComponentCreationError);
  });
  DropComponentDb(cdb);
}

// One database serves several lookups. The package rows are inserted out of order on purpose: the
// group with Sequence 2 comes first, and so does its item WEB, so a cache that kept the insertion
// order would list WEB before DIAL.
TEST(Caches, LookupsSortingAndTheCurrentCurrency) {
  ComponentDb cdb = MinimalDb({
      "INSERT INTO tblEventClass (EventClass, Description) VALUES ('E1', 'b')",
      "INSERT INTO tblEventClass (EventClass, Description) VALUES ('E2', 'A')",
      "INSERT INTO tblEventClass (EventClass, Description) VALUES ('E3', 'a')",
      "INSERT INTO tblEventClass (EventClass, Description) VALUES ('E4', 'A')",
      "INSERT INTO tblCurrency (CurrencyCode, DecimalPlaces, DisplayFormat) VALUES ('JPY', 0, '#,##0')",
      "INSERT INTO tblReseller (ResellerKey, ResellerID, Description) VALUES (7, 'R7', 'Seven')",
      "INSERT INTO tblPackage (PackageID, Description) VALUES ('PK', 'Package')",
      "INSERT INTO tblPackage (PackageID, Description) VALUES ('EMPTY', 'No items')",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence) VALUES (2, 'PK', 2)",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence, MaxQuantity) "
      "VALUES (1, 'PK', 1, NULL)",
      "INSERT INTO tblPackageItem (PackageItemKey, PackageItemGroupKey, Sequence, ServiceType) "
      "VALUES (1, 2, 1, 'WEB')",
      "INSERT INTO tblPackageItem (PackageItemKey, PackageItemGroupKey, Sequence, ServiceType) "
      "VALUES (2, 1, 2, 'MAIL')",
      "INSERT INTO tblPackageItem (PackageItemKey, PackageItemGroupKey, Sequence, ServiceType) "
      "VALUES (3, 1, 1, 'DIAL')",
  });
  OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(InitializeOn(component, cdb)) << component.Message();
    // "A" before "a" before "b" (and before "Work order ..."), ties in query order.
    const auto& classes = Codes().event_classes;
    // Four classes from this test and five that MinimalDb adds. Capitals sort before small
    // letters, so the five that begin with "Work order" fill positions 2 to 6, between the two "A"
    // rows and "a".
    ASSERT_EQ(classes.size(), 9u);
    EXPECT_EQ(classes[0].event_class, "E2");
    EXPECT_EQ(classes[1].event_class, "E4");
    EXPECT_EQ(classes[7].event_class, "E3");
    EXPECT_EQ(classes[8].event_class, "E1");
    // The key is trimmed and matched without regard to case. The answer 8 is the entry at index 7,
    // since positions count from 1.
    EXPECT_EQ(FindEventClass("  e3 "), 8);
    EXPECT_EQ(GetResellerID(int32_t{7}), "R7");
    EXPECT_EQ(GetResellerID(Null), "");
    SetCurrency("jpy");
    EXPECT_EQ(CurrentCurrencyFormat().decimal_places, 0);
    EXPECT_EQ(CurrentCurrencyFormat().display_format, "#,##0");
    // An empty code goes back to the default of two decimal places and no display format, so
    // nothing of JPY stays behind.
    SetCurrency("");
    EXPECT_EQ(CurrentCurrencyFormat().decimal_places, 2);
    // Unlike the package ID, the service type has to match in case here. A type that is not in the
    // package answers 20000, far above the real positions, and so does a package with no items.
    EXPECT_EQ(CurrentCurrencyFormat().display_format, "");
    // Package types follow the item groups, then the items, by Sequence.
    EXPECT_EQ(PackageAt(FindPackage("pk")).types, (std::vector<std::string>{"DIAL", "MAIL", "WEB"}));
    EXPECT_EQ(GetPackageTypePosition("PK", "MAIL"), 2);
    EXPECT_EQ(GetPackageTypePosition("PK", "mail"), 20000);
    EXPECT_EQ(GetPackageTypePosition("EMPTY", "DIAL"), 20000);
    // A NULL MaxQuantity is read as 9999999, so an absent limit does not turn into a limit of 0.
    EXPECT_EQ(Catalogue().item_groups[0].max_quantity.ToLong(), 9999999);
    EXPECT_EQ(FindAccount("anything"), 0);
  });
  DropComponentDb(cdb);
}

// Runs without a database by filling the schedule cache by hand. The fresh thread starts with an
// empty cache and keeps these entries away from the other tests.
TEST(Schedules, NextChargeDatesFollowTheSchedule) {
  OnFreshThread([] {
    ScheduleCache& c = State().reference.schedules;
    // Adds one schedule to the list and to the index. Both have to grow together, because the
    // index leads from the ID to a position in the list.
    auto add = [&](const char* id, int16_t interval, const char* unit, int16_t prebill,
                   int16_t offset, int16_t charge_count = 1) {
      ProcessingScheduleEntry e;
      e.schedule_id = id;
      e.interval = interval;
      e.interval_unit = unit;
      e.charge_interval_count = charge_count;
      e.prebill_interval_count = prebill;
      e.charge_offset = offset;
      c.schedules.push_back(e);
      // Taken after push_back, so the size is the position of the new entry counted from 1, as the
      // other caches count.
      c.index.Add(id, static_cast<int32_t>(c.schedules.size()));
    };
    add("MONTHLY", 1, "M", 0, 3);
    add("PREBILL", 1, "M", 1, 0);
    add("BROKEN", 0, "M", 0, 0);
    // 200 x 200 and 200 x -200 intervals do not fit in 16 bits.
    add("HUGE", 200, "D", 200, 0, 200);
    add("HUGEBACK", -200, "D", 0, 0, 200);
    const Variant none(Null);
    // The next period opens the day after the last charge date, or on the start date when there is
    // none. A last date of 31 January with day 31 therefore opens on 1 February and ends on 28
    // February. An unknown schedule counts as one month. The error for BROKEN is the text from the
    // interval functions with the name of the date put in front.
    struct Case { const char* id; Variant start, last, day; const char* expected; } cases[] = {
        {"MONTHLY", none, Date::FromYmd(2002, 1, 31), int16_t{31}, "2002-02-28"},
        {"MONTHLY", Date::FromYmd(2002, 3, 10), none, int16_t{15}, "2002-03-15"},
        {"MONTHLY", Date::FromYmd(2002, 3, 20), none, int16_t{15}, "2002-04-15"},
        {"UNKNOWN", Date::FromYmd(2002, 3, 20), none, int16_t{15}, "2002-04-15"},
        {"BROKEN", Date::FromYmd(2002, 3, 20), none, int16_t{15},
         "Customer charge period end date interval length is invalid"},
        {"MONTHLY", none, none, int16_t{15}, "Customer start date is missing"},
        {"HUGE", Date::FromYmd(2002, 3, 20), none, int16_t{15},
         "Unable to calculate next charge date"},
        {"HUGEBACK", Date::FromYmd(2002, 3, 20), none, int16_t{15},
         "Unable to calculate next charge date"},
    };
    for (const auto& k : cases) {
      Variant next;
      std::string error;
      const bool ok = CalculateNextChargeDate(k.id, k.start, k.last, k.day, next, error);
      // The expected column holds a date or an error text, so next is read only when the call
      // succeeded; after a failure it need not hold a date.
      EXPECT_EQ(ok ? next.AsDate().ToIsoDate() : error, k.expected) << k.id;
    }
    // The run date is the last charge date moved back by the prebilled intervals, but never before
    // the start date. PREBILL goes one month back from 31 January to 31 December, and a customer
    // who started on 5 January gets 5 January instead. With no last date it is the start date. A
    // missing start is an error here even when the last date is known, unlike in the calculation
    // above.
    struct RunCase { const char* id; Variant start, last; const char* expected; } runs[] = {
        {"MONTHLY", Date::FromYmd(2001, 6, 1), Date::FromYmd(2002, 1, 31), "2002-01-31"},
        {"PREBILL", Date::FromYmd(2001, 6, 1), Date::FromYmd(2002, 1, 31), "2001-12-31"},
        {"PREBILL", Date::FromYmd(2002, 1, 5), Date::FromYmd(2002, 1, 31), "2002-01-05"},
        {"MONTHLY", Date::FromYmd(2002, 1, 5), none, "2002-01-05"},
        {"MONTHLY", none, Date::FromYmd(2002, 1, 31), "Customer start date is missing"},
        {"HUGE", Date::FromYmd(2001, 6, 1), Date::FromYmd(2002, 1, 31),
         "Unable to calculate next charge run date"},
    };
    for (const auto& k : runs) {
      Variant run;
      std::string error;
      const bool ok = CalculateNextChargeRunDate(k.id, k.start, k.last, int16_t{31}, run, error);
      EXPECT_EQ(ok ? run.AsDate().ToIsoDate() : error, k.expected) << k.id;
    }
    const Date next = Date::FromYmd(2002, 5, 10);
    // With "N" the date passed in second is kept, whatever the next charge date is.
    EXPECT_EQ(NextChargeRunDateRule("N", Date::FromYmd(2002, 5, 1), next, "MONTHLY"),
              Variant(Date::FromYmd(2002, 5, 1)));
    // "A" adds the charge offset of the schedule, 3 days for MONTHLY, so 10 May becomes 13 May. An
    // unknown schedule, as in the line after, adds nothing.
    EXPECT_EQ(NextChargeRunDateRule("A", none, next, "MONTHLY"), Variant(next.AddDays(3)));
    EXPECT_EQ(NextChargeRunDateRule("S", none, next, "NONE"), Variant(next));
    // Without a next charge date there is nothing to add the offset to, and "R" gives Null even
    // when there is one.
    EXPECT_TRUE(NextChargeRunDateRule("A", none, none, "MONTHLY").IsNull());
    EXPECT_TRUE(NextChargeRunDateRule("R", none, next, "MONTHLY").IsNull());
  });
}

// Status 0 is a code that can be used again, 2 one that a single service may claim. OLD and LATER
// are reusable, so their dates are the only reason to refuse them.
std::vector<std::string> OfferCodeRows() {
  return {
      "INSERT INTO tblPromotion (PromotionID, Description) VALUES ('TRIAL', 'Free month')",
      "INSERT INTO tblOfferCode (OfferCode, StartDate, Status, PromotionID) "
      "VALUES ('REUSE', '2001-01-01', 0, 'TRIAL')",
      "INSERT INTO tblOfferCode (OfferCode, StartDate, Status, PromotionID) "
      "VALUES ('ONCE', '2001-01-01', 2, 'TRIAL')",
      "INSERT INTO tblOfferCode (OfferCode, StartDate, EndDate, Status, PromotionID) "
      "VALUES ('OLD', '2001-01-01', '2001-12-31', 0, 'TRIAL')",
      "INSERT INTO tblOfferCode (OfferCode, StartDate, Status, PromotionID) "
      "VALUES ('LATER', '2999-01-01', 0, 'TRIAL')",
  };
}

// The check only answers whether a code is usable and which promotion it brings, and a refusal
// leaves no message. The claim ties a single-use code to a service, and its refusal does leave a
// message.
TEST(OfferCodes, CheckAndClaim) {
  ComponentDb cdb = MinimalDb(OfferCodeRows());
  OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(InitializeOn(component, cdb)) << component.Message();
    // Filled beforehand to show that a blank code, which passes, clears the promotion instead of
    // leaving the old text.
    std::string promotion = "x";
    EXPECT_TRUE(CheckOfferCode("   ", Null, promotion));
    EXPECT_EQ(promotion, "");
    EXPECT_TRUE(CheckOfferCode(" reuse ", Null, promotion));
    EXPECT_EQ(promotion, "TRIAL");
    EXPECT_FALSE(CheckOfferCode("OLD", Null, promotion));
    EXPECT_FALSE(CheckOfferCode("LATER", Null, promotion));
    EXPECT_EQ(component.Message(), "");
    // A single-use code goes to the first service and stays its own.
    EXPECT_TRUE(ClaimOfferCode("once", int32_t{11}));
    // Claiming again for the same service has to succeed, so a repeated claim does no harm; only
    // service 12 is turned away.
    EXPECT_TRUE(ClaimOfferCode("ONCE", int32_t{11}));
    EXPECT_FALSE(ClaimOfferCode("ONCE", int32_t{12}));
    EXPECT_EQ(component.Message(), "The offer code is invalid.");
    // The remembered reusable code answers without reading the table.
    ASSERT_EQ(test::ExecuteSql(cdb.db, "DELETE FROM tblOfferCode WHERE OfferCode = 'REUSE'"), "");
    EXPECT_TRUE(ClaimOfferCode("REUSE", int32_t{12}));
  });
  DropComponentDb(cdb);
}

// A code is valid from its StartDate through its EndDate, whole days: the
// check runs with the current date and time, and a code still passes on
// the last day of its EndDate, not the day after.
TEST(OfferCodes, ValidFromItsStartDateThroughItsEndDate) {
  struct Case {
    const char* name;
    const char* code;
    int start;  // days from today
    // Without a value the code has no last day, and NULL is written to the table.
    std::optional<int> end;
    bool valid;
  };
  const Case cases[] = {
      {"on its StartDate", "FIRSTDAY", 0, std::nullopt, true},
      {"on its EndDate", "LASTDAY", -30, 0, true},
      {"a one-day code on its day", "ONEDAY", 0, 0, true},
      {"the day after its EndDate", "ENDED", -30, -1, false},
      {"the day before its StartDate", "TOMORROW", 1, 30, false},
  };
  // Read once, so that the dates of all rows are counted from the same day.
  const Date today = Date::Today();
  const auto day = [&](int offset) { return "'" + today.AddDays(offset).ToIsoDate() + "'"; };
  std::vector<std::string> rows = {
      "INSERT INTO tblPromotion (PromotionID, Description) VALUES ('TRIAL', 'Free month')"};
  // The test on k.end asks whether there is a value, not whether it is zero. An offset of 0 means
  // today and still writes a date, as the rows for the last day need.
  for (const Case& k : cases)
    rows.push_back(
        "INSERT INTO tblOfferCode (OfferCode, StartDate, EndDate, Status, PromotionID) VALUES ('" +
        std::string(k.code) + "', " + day(k.start) + ", " + (k.end ? day(*k.end) : "NULL") +
        ", 2, 'TRIAL')");
  ComponentDb cdb = MinimalDb(rows);
  OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(InitializeOn(component, cdb)) << component.Message();
    for (const Case& k : cases) {
      std::string promotion;
      EXPECT_EQ(CheckOfferCode(k.code, Null, promotion), k.valid) << k.name;
      // A refused code must leave the promotion empty, so a caller cannot pick up the promotion of
      // an expired code.
      EXPECT_EQ(promotion, k.valid ? "TRIAL" : "") << k.name;
    }
    EXPECT_EQ(component.Message(), "");
  });
  DropComponentDb(cdb);
}

// Two threads, each with its own component, claim one code. The first holds its claim in an open
// transaction while the second tries, and the second has to lose once the first commits.
TEST(OfferCodes, ASingleUseCodeClaimedMeanwhileByAnotherServiceFails) {
  ComponentDb cdb = MinimalDb(OfferCodeRows());
  // Steps both threads through the race: 1 means that the first has claimed but not committed, 2
  // that the second is about to claim.
  std::atomic<int> stage{0};
  // Starts as true, the wrong answer, so a second thread that stops before its claim makes the
  // test fail. The main thread reads this and the message only after join.
  bool second_result = true;
  std::string second_message;
  std::thread first([&] {
    Main component;
    ASSERT_TRUE(InitializeOn(component, cdb, "first")) << component.Message();
    // Keeps the claim uncommitted until CommitTrans below, which is what makes the two claims
    // overlap.
    ASSERT_EQ(db::BeginTrans(0), 0);
    EXPECT_TRUE(ClaimOfferCode("ONCE", int32_t{21})) << component.Message();
    stage = 1;
    while (stage < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Long enough for the second claim to reach its update, well inside
    // the database's own wait for a held write lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(db::CommitTrans(0), 0);
  });
  std::thread second([&] {
    Main component;
    // Start-up comes before the wait, so that its loading time does not use up the 100
    // milliseconds meant for the claim.
    ASSERT_TRUE(InitializeOn(component, cdb, "second")) << component.Message();
    while (stage < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stage = 2;
    // The code already belongs to service 21 by the time this claim can finish, so it must report
    // failure even though it began before the commit.
    second_result = ClaimOfferCode("ONCE", int32_t{22});
    second_message = component.Message();
  });
  first.join();
  second.join();
  EXPECT_FALSE(second_result);
  // Searched for instead of compared, since the message may hold further entries besides this one.
  EXPECT_NE(second_message.find("The offer code is invalid."), std::string::npos) << second_message;
  DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx
