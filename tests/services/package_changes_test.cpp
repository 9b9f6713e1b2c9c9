// Package steps of a save and the parent look-ups: the choice of a child's
// period, the initial children of a new package service (nested packages
// included), a changed parent handed down to its stored children, and the
// counts and package IDs read from tblService. Runs on SQLite and
// PostgreSQL; the working lists are set up directly.
#include "services/package_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "customers/working_customer.h"
#include "interface/main.h"
#include "interface/messages.h"
#include "services/service_new.h"
#include "services/service_record.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

// ServiceRow writes this customer key as the literal 41, so the two have to change together.
constexpr int32_t kCustomer = 41;

// BUNDLE (package PKG) holds, by group sequence: two MAILBOX, then WEB
// (period 1Y), SUB (itself package SUBPKG with one LEAF) and no STATIC.
// LOOP is a package that holds LOOP.
std::vector<std::string> Catalogue() {
  // Group key 10 has sequence 2 and group key 20 has sequence 1, so a list sorted by key instead
  // of by sequence would put WEB before the mailboxes. STATIC has an initial quantity of 0 and
  // must not produce a child. The MAILBOX item leaves its period NULL while SUB stores an empty
  // one; in both cases the child falls back to the period of its parent.
  std::vector<std::string> sql = {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType) VALUES ('1M', 1, 'M', 0)",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType) VALUES ('3M', 3, 'M', 0)",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType) VALUES ('1Y', 12, 'M', 1)",
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit, "
      "ServicePeriodType) VALUES ('1W', 1, 'W', 0)",
      "INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod) VALUES ('MAILBOX', '3M')",
      "INSERT INTO tblServicePeriodMap (ServiceType, ServicePeriod) VALUES ('MAILBOX', '1Y')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('NET', 1, 'Internet')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('NET', 1, 'BUNDLE')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID) VALUES ('BUNDLE', 0, "
      "'PKG')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID) VALUES ('MAILBOX', 1, '')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('WEB', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID) "
      "VALUES ('SUB', 0, 'SUBPKG')",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('LEAF', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag) VALUES ('STATIC', 0)",
      "INSERT INTO tblServiceType (ServiceType, AccountFlag, PackageID) "
      "VALUES ('LOOP', 0, 'LOOPPKG')",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, Description) VALUES ('BOX', 'Box name')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) "
      "VALUES ('MAILBOX', 1, 'BOX')",
      "INSERT INTO tblPackage (PackageID) VALUES ('PKG')",
      "INSERT INTO tblPackage (PackageID) VALUES ('SUBPKG')",
      "INSERT INTO tblPackage (PackageID) VALUES ('LOOPPKG')",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence) "
      "VALUES (10, 'PKG', 2)",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence) "
      "VALUES (20, 'PKG', 1)",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence) "
      "VALUES (30, 'SUBPKG', 1)",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence) "
      "VALUES (40, 'LOOPPKG', 1)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, ServicePeriod, "
      "InitialQuantity) VALUES (10, 1, 'WEB', '1Y', 1)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, ServicePeriod, "
      "InitialQuantity) VALUES (10, 2, 'SUB', '', 1)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, ServicePeriod, "
      "InitialQuantity) VALUES (10, 3, 'STATIC', '', 0)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, InitialQuantity) "
      "VALUES (20, 1, 'MAILBOX', 2)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, InitialQuantity) "
      "VALUES (30, 1, 'LEAF', 1)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, InitialQuantity) "
      "VALUES (40, 1, 'LOOP', 1)",
  };
  for (const char* c : {"SVCOPEN", "SVCMOD", "SVCCLOSE", "SVCSUSP", "SVCUNSUSP"})
    sql.push_back(std::string("INSERT INTO tblEventClass (EventClass) VALUES ('") + c + "')");
  return sql;
}

// Builds one stored service of customer 41. A parent of 0 is written as NULL, which makes the
// service top level. The arguments go into the statement unescaped, so a type or status must not
// contain a quote. The fixed period 1M, promotion P1 and note 'from the row' are what a test sees
// when a record has really been read from the table.
std::string ServiceRow(int key, int parent, const char* type, const char* status) {
  return "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, ParentServiceKey, "
         "ServiceType, ServicePeriod, PromotionID, Status, StartDate, Notes) VALUES (" +
         std::to_string(key) + ", 41, 'S" + std::to_string(key) + "', " +
         (parent ? std::to_string(parent) : std::string("NULL")) + ", '" + type +
         "', '1M', 'P1', '" + status + "', '2024-01-01', 'from the row')";
}

// One database serves the whole suite, while each call of Run starts its own component on a fresh
// thread. Changes to the tables therefore outlive the test that makes them: a test has to put back
// what later tests read, such as the type of service 200 or the name of tblService.
class PackageChanges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ComponentDbOptions o;
    o.sample_data = false;
    o.sql = Catalogue();
    // One entry has to name std::tuple, because a nested brace list alone gives the compiler no
    // element type to deduce. The rows below 100 differ in status and in the case of the type, and
    // 106 hangs under 110 so that a count for 100 must pass it over. Parent 10 of service 11 has
    // no row; that service is there to be read in full by its own key. 202 has a type the
    // catalogue does not know.
    for (auto [key, parent, type, status] : {std::tuple{11, 10, "MAILBOX", "A"},
                                             {100, 0, "BUNDLE", "A"},
                                             {101, 100, "MAILBOX", "R"},
                                             {102, 100, "MAILBOX", "C"},
                                             {103, 100, "WEB", "I"},
                                             {104, 100, "WEB", "A"},
                                             {105, 100, "mailbox", "N"},
                                             {106, 110, "MAILBOX", "A"},
                                             {200, 0, "BUNDLE", "A"},
                                             {201, 0, "WEB", "A"},
                                             {202, 0, "GONE", "A"}})
      o.sql.push_back(ServiceRow(key, parent, type, status));
    db_ = new ComponentDb(test::CreateComponentDb(o));
  }
  static void TearDownTestSuite() {
    test::DropComponentDb(*db_);
    delete db_;
  }
  // Runs the body with customer C9 as the working customer. The count of 4 makes the next
  // generated service ID C9-005, and reseller 77 is the value new children have to take over. If
  // the component does not start, the ASSERT leaves the lambda, so the body is skipped and the
  // test fails.
  static void Run(const std::function<void()>& body) {
    test::OnFreshThread([&] {
      Main component;
      ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
      Z1_CUSTOMER_TYPE c;
      c.CustomerKey = kCustomer;
      c.CustomerID = "C9";
      c.TotalServiceCount = int32_t{4};
      c.ResellerKey = int32_t{77};
      c.PeriodEndDay = Null;
      c.NextChargeDate = Null;
      TakeCustomer(c);
      body();
    });
  }
  static ComponentDb* db_;
};
ComponentDb* PackageChanges::db_ = nullptr;

// A record as it looks after a full load: active, on promotion P1, with no offer code and no
// purchase order. Tests change single terms after this and compare the others with these starting
// values.
WorkingService Stored(int32_t key, Variant parent, const char* type, const char* period) {
  WorkingService r;
  r.vntServiceKey = key;
  r.vntParentServiceKey = std::move(parent);
  r.strServiceType = type;
  r.strServicePeriod = period;
  r.strPromotionID = "P1";
  r.vntPurchaseOrderKey = Null;
  r.strStatus = "A";
  r.blnLoaded = true;
  r.info = BlankAnswers(0);
  return r;
}

// The cases follow the order of the choice. An item period found in tblServicePeriod wins, even
// 1W, which is not mapped to MAILBOX. Otherwise a type with map rows takes the parent period only
// if it is mapped in exactly that spelling, so 3m fails where 3M passes. A type without map rows
// takes a known parent period of type 0. When nothing fits the result is 1M, which need not be in
// the map either.
TEST_F(PackageChanges, ChildPeriods) {
  struct Case {
    const char* name;
    const char* type;
    const char* parent_period;
    const char* item_period;
    const char* expected;
  } cases[] = {
      {"a known item period wins", "MAILBOX", "3M", "1W", "1W"},
      {"an unknown item period is ignored", "WEB", "3M", "ZZ", "3M"},
      {"mapped type takes a mapped parent period", "MAILBOX", "3M", "", "3M"},
      {"mapped type, parent period not mapped", "MAILBOX", "1W", "", "1M"},
      {"mapped type, parent period in another case", "MAILBOX", "3m", "", "1M"},
      {"unmapped type takes a parent period of type 0", "WEB", "1W", "", "1W"},
      {"unmapped type, parent period of type 1", "WEB", "1Y", "", "1M"},
      {"unmapped type, unknown parent period", "WEB", "", "", "1M"},
  };
  Run([&] {
    for (const Case& k : cases)
      EXPECT_EQ(ChooseChildPeriod(k.type, k.parent_period, k.item_period), k.expected) << k.name;
  });
}

// Record 1 is a new BUNDLE without a key. AddPackageChildren appends its children behind it and
// then goes down into SUB, so the list grows from one record to six and the children sit at
// positions 2 to 6.
TEST_F(PackageChanges, ANewPackageServiceGetsItsInitialChildren) {
  Run([] {
    Services().working.emplace_back();
    NewServiceDefaults(1, "BUNDLE");
    // This reference is used only before AddPackageChildren. That call appends to the same vector,
    // which may move its records, so the code below fetches record 1 again through WorkingAt.
    WorkingService& p = WorkingAt(1);
    p.strServicePeriod = "3M";
    p.strOfferCode = "OFF";
    p.strPromotionID = "P1";
    p.vntPurchaseOrderKey = int32_t{12};
    AddPackageChildren(1);

    // The mailboxes have no item period and take 3M from the parent because it is mapped to their
    // type. WEB gets 1Y from its item. SUB and LEAF have no map rows, and 3M is of type 0, so it
    // passes from BUNDLE to SUB and on to LEAF. The parent of LEAF is position 5, the SUB record,
    // not position 1.
    struct Child {
      const char* type;
      int32_t parent_index;
      const char* period;
      const char* id;
    } expected[] = {{"MAILBOX", 1, "3M", "C9-005"},
                    {"MAILBOX", 1, "3M", "C9-006"},
                    {"WEB", 1, "1Y", "C9-007"},
                    {"SUB", 1, "3M", "C9-008"},
                    {"LEAF", 5, "3M", "C9-009"}};
    ASSERT_EQ(WorkingCount(), 6);
    const Date today = Date::Today();
    for (int32_t i = 2; i <= 6; ++i) {
      const WorkingService& c = WorkingAt(i);
      const Child& e = expected[i - 2];
      EXPECT_EQ(c.strServiceType, e.type) << i;
      EXPECT_EQ(c.intParentIndex, e.parent_index) << i;
      EXPECT_EQ(c.strServicePeriod, e.period) << i;
      EXPECT_EQ(c.strServiceID, e.id) << i;
      EXPECT_EQ(c.strStatus, "R") << i;
      // Neither the children nor their parent have a key yet, so until they are stored the link
      // between them is intParentIndex alone.
      EXPECT_TRUE(c.vntServiceKey.IsNull()) << i;
      EXPECT_TRUE(c.vntParentServiceKey.IsNull()) << i;
      EXPECT_EQ(c.strOfferCode, "OFF") << i;
      EXPECT_EQ(c.strPromotionID, "P1") << i;
      EXPECT_EQ(c.vntPurchaseOrderKey, Variant(int32_t{12})) << i;
      EXPECT_EQ(c.vntResellerKey, Variant(int32_t{77})) << i;
      EXPECT_TRUE(c.vntNextChargeRunDate.IsNull()) << i;
      EXPECT_EQ(c.vntStartDate, Variant(today)) << i;
      ASSERT_TRUE(c.vntNextChargeDate.IsDate()) << i;
    }
    // Five children raise the count from 4 to 9, in step with the IDs C9-005 to C9-009. The
    // package service itself took no number here.
    EXPECT_EQ(WorkingCustomer().TotalServiceCount, Variant(int32_t{9}));
    // Each child is charged by its own period.
    const auto days = [&](int32_t i) {
      return WorkingAt(i).vntNextChargeDate.AsDate().serial_day() - today.serial_day();
    };
    // The exact date depends on the day of the run, so the bounds are wide. They still tell the
    // periods apart: a period of one month spans at most 31 days, and the yearly WEB has to lie
    // far beyond the 92 days allowed for the mailbox.
    EXPECT_GE(days(2), 58);
    EXPECT_LE(days(2), 92);
    EXPECT_GE(days(4), 333);
    // The period 1Y is stored as 12 intervals of unit M, so the unit copied to the child is M.
    EXPECT_EQ(WorkingAt(4).strPeriodUnit, "M");
    // The account flag and the number of questions come from the catalogue row of the child's own
    // type: MAILBOX has the flag set and one mapped question, WEB has the flag at 0.
    EXPECT_TRUE(WorkingAt(2).blnAccountFlag);
    EXPECT_EQ(WorkingAt(2).intNumInfo, 1);
    EXPECT_FALSE(WorkingAt(4).blnAccountFlag);

    // A stored record gets no children; a package that holds itself is
    // expanded once.
    WorkingAt(1).vntServiceKey = int32_t{500};
    AddPackageChildren(1);
    EXPECT_EQ(WorkingCount(), 6);
    Services().working.emplace_back();
    NewServiceDefaults(7, "LOOP");
    AddPackageChildren(7);
    // Record 7 gets one LOOP child at position 8, and that child is not expanded again. Without
    // this stop the package would go on adding itself.
    ASSERT_EQ(WorkingCount(), 8);
    EXPECT_EQ(WorkingAt(8).strServiceType, "LOOP");
    EXPECT_EQ(WorkingAt(8).intParentIndex, 7);
  });
}

TEST_F(PackageChanges, AChangedParentIsHandedDownToItsStoredChildren) {
  Run([] {
    ServiceState& s = Services();
    WorkingService header = Stored(11, int32_t{10}, "MAILBOX", "1M");
    header.blnLoaded = false;  // read in full from its row on the way
    // By position: 1 is the package, 2 its mailbox, 3 the nested SUB, 4 the LEAF below SUB, 5 an
    // unrelated top-level service and 6 a WEB child. The new mailbox appended further down becomes
    // 7.
    s.working = {Stored(10, Null, "BUNDLE", "1M"),     header,
                 Stored(12, int32_t{10}, "SUB", "1M"), Stored(13, int32_t{12}, "LEAF", "1M"),
                 Stored(14, Null, "WEB", "1M"),        Stored(15, int32_t{10}, "WEB", "1M")};
    // The copy has to be taken before the edits below, because a changed parent is recognised by
    // its difference from the snapshot.
    s.snapshot = s.working;
    WorkingService added = Stored(0, int32_t{10}, "MAILBOX", "1M");
    added.vntServiceKey = Null;
    s.working.push_back(added);  // beyond the snapshot: left alone
    // Comes after the last push_back so that the key index covers the whole list set up by hand.
    RebuildKeyIndex();
    WorkingService& p = WorkingAt(1);
    p.strServicePeriod = "3M";
    p.strOfferCode = "NEW";
    p.strPromotionID = "P2";
    p.vntPurchaseOrderKey = int32_t{99};
    PropagatePackageChange(1);

    // Position 6 ends on 1Y instead of 3M, because the package item for WEB names its own period
    // and that wins over the parent's. It still takes the new promotion. Position 4 is reached
    // through SUB, so the change travels more than one level down.
    struct Expect {
      int32_t index;
      const char* period;
      const char* promotion;
    } expected[] = {{2, "3M", "P2"}, {3, "3M", "P2"}, {4, "3M", "P2"},
                    {5, "1M", "P1"}, {6, "1Y", "P2"}, {7, "1M", "P1"}};
    for (const Expect& e : expected) {
      const WorkingService& c = WorkingAt(e.index);
      EXPECT_EQ(c.strServicePeriod, e.period) << e.index;
      EXPECT_EQ(c.strPromotionID, e.promotion) << e.index;
      // P2 marks the records that were reached. The others must still have the empty offer code
      // and the Null purchase order they got from Stored.
      const bool handed = std::string(e.promotion) == "P2";
      EXPECT_EQ(c.strOfferCode, handed ? "NEW" : "") << e.index;
      EXPECT_EQ(c.vntPurchaseOrderKey, handed ? Variant(int32_t{99}) : Variant(Null)) << e.index;
    }
    // The stored row of service 11 has period 1M and promotion P1. The full read therefore has to
    // come before the new terms are set; in the other order the row would overwrite them. The note
    // shows that the row was read.
    EXPECT_TRUE(WorkingAt(2).blnLoaded);
    EXPECT_EQ(WorkingAt(2).strNotes, "from the row");
    // The hand-down writes to the working list and leaves the snapshot alone, so the child still
    // shows up as changed against it. The vector index 2 is service 12.
    EXPECT_EQ(s.snapshot[2].strPromotionID, "P1");
  });
}

// Positions 5, 6 and 7 share key 30, and the last two also name 30 as their parent. A walk that
// looks for the children of 6 finds 6 and 7 again, so it has to stop at records it has already
// handled.
TEST_F(PackageChanges, OnlyAPackageParentWithChangedTermsHandsDown) {
  Run([] {
    ServiceState& s = Services();
    // Only the name of a package parent changed; a plain parent changed its
    // promotion; a record repeating its parent's key under a changed parent.
    s.working = {Stored(10, Null, "BUNDLE", "1M"),       Stored(12, int32_t{10}, "SUB", "1M"),
                 Stored(20, Null, "WEB", "1M"),          Stored(21, int32_t{20}, "LEAF", "1M"),
                 Stored(30, Null, "BUNDLE", "1M"),       Stored(30, int32_t{30}, "BUNDLE", "1M"),
                 Stored(30, int32_t{30}, "BUNDLE", "1M")};
    s.snapshot = s.working;
    RebuildKeyIndex();
    WorkingAt(1).strName = "renamed";
    WorkingAt(3).strPromotionID = "P2";
    WorkingAt(5).strPromotionID = "P3";
    for (int32_t i : {1, 3, 5}) PropagatePackageChange(i);
    EXPECT_EQ(WorkingAt(2).strPromotionID, "P1");
    // WEB has no package in tblServiceType, so its new promotion P2 stays with record 3 and its
    // child keeps P1.
    EXPECT_EQ(WorkingAt(4).strPromotionID, "P1");
    EXPECT_EQ(WorkingAt(6).strPromotionID, "P3");  // and the walk ended
    EXPECT_EQ(WorkingAt(7).strPromotionID, "P3");
  });
}

TEST_F(PackageChanges, CountsOfStoredChildrenByType) {
  Run([] {
    int32_t n = -1;
    // The first argument asks for a fresh read of the parent's children; with false the counts of
    // the last read are used. Starting n at -1 shows whether the call sets it.
    ASSERT_TRUE(CountChildServicesOfType(true, int32_t{100}, "MAILBOX", n));
    EXPECT_EQ(n, 2);  // R and C; the "I" child never counts
    const std::pair<const char*, int32_t> cached[] = {
        {"WEB", 1}, {"mailbox", 1}, {"LEAF", 0}, {"MAILBOX", 2}};
    for (const auto& [type, expected] : cached) {
      ASSERT_TRUE(CountChildServicesOfType(false, int32_t{100}, type, n));
      EXPECT_EQ(n, expected) << type;
    }
    // This row is added behind the cache, and status S counts. It stays in the shared database, so
    // later counts of mailboxes under 100 include it.
    ASSERT_EQ(test::ExecuteSql(PackageChanges::db_->db, ServiceRow(107, 100, "MAILBOX", "S")), "");
    ASSERT_TRUE(CountChildServicesOfType(false, int32_t{100}, "MAILBOX", n));
    EXPECT_EQ(n, 2);  // the cache of the last reload
    ASSERT_TRUE(CountChildServicesOfType(true, int32_t{100}, "MAILBOX", n));
    EXPECT_EQ(n, 3);
    // A Null parent is no error: the call succeeds with 0 and leaves no message.
    ASSERT_TRUE(CountChildServicesOfType(true, Null, "MAILBOX", n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(MessageText(), "");
  });
}

TEST_F(PackageChanges, PackageOfAStoredParent) {
  Run([] {
    struct Case {
      Variant key;
      bool ok;
      const char* package;
      const char* message;
    } cases[] = {
        {Null, true, "", ""},
        {int32_t{200}, true, "PKG", ""},
        {int32_t{201}, true, "", ""},
        {int32_t{999}, false, "", "Service references missing parent service key 999."},
        {int32_t{202}, false, "", "Service references missing service type GONE."},
    };
    for (const Case& k : cases) {
      ClearMessage();
      // A leftover value shows whether the package is emptied when there is none and also when the
      // look-up fails.
      std::string package = "stale";
      EXPECT_EQ(GetParentPackageID(k.key, package), k.ok) << k.message;
      EXPECT_EQ(package, k.package) << k.message;
      EXPECT_EQ(MessageText(), k.message);
    }
    // The last answer is kept until another key is asked for.
    std::string package;
    // The answer PKG for key 200 survives the change of the row. Asking for 201 replaces the kept
    // answer, so the next question about 200 reads the table again and finds WEB, which has no
    // package.
    ASSERT_TRUE(GetParentPackageID(int32_t{200}, package));
    ASSERT_EQ(test::ExecuteSql(PackageChanges::db_->db,
                               "UPDATE tblService SET ServiceType = 'WEB' WHERE ServiceKey = 200"),
              "");
    ASSERT_TRUE(GetParentPackageID(int32_t{200}, package));
    EXPECT_EQ(package, "PKG");
    ASSERT_TRUE(GetParentPackageID(int32_t{201}, package));
    ASSERT_TRUE(GetParentPackageID(int32_t{200}, package));
    EXPECT_EQ(package, "");
    // Service 200 gets its type back because the suite shares the database.
    ASSERT_EQ(
        test::ExecuteSql(PackageChanges::db_->db,
                         "UPDATE tblService SET ServiceType = 'BUNDLE' WHERE ServiceKey = 200"),
        "");
  });
}

TEST_F(PackageChanges, DatabaseFailuresOfTheLookUps) {
  Run([] {
    int32_t n = 0;
    std::string package;
    ASSERT_TRUE(CountChildServicesOfType(true, int32_t{100}, "MAILBOX", n));  // queries built
    const auto& db = PackageChanges::db_->db;
    // With the table renamed both look-ups fail in the database. The checks up to the second
    // rename are EXPECTs, so a failed one does not end the test before the table has its name
    // back.
    ASSERT_EQ(test::ExecuteSql(db, "ALTER TABLE tblService RENAME TO tblServiceAway"), "");
    EXPECT_FALSE(CountChildServicesOfType(true, int32_t{100}, "MAILBOX", n));
    // Only the start of the message is compared; the text after the bracket comes from the
    // database and differs between SQLite and PostgreSQL.
    EXPECT_EQ(MessageText().rfind("Unable to query for services by parent service key.\r\n[", 0),
              0u)
        << MessageText();
    ClearMessage();
    EXPECT_FALSE(GetParentPackageID(int32_t{201}, package));
    EXPECT_EQ(MessageText().rfind("Unable to query for parent service type.\r\n[", 0), 0u)
        << MessageText();
    ASSERT_EQ(test::ExecuteSql(db, "ALTER TABLE tblServiceAway RENAME TO tblService"), "");
    ClearMessage();
    // The same key is asked for again, so a failed look-up that had been kept as its answer would
    // show here.
    EXPECT_TRUE(GetParentPackageID(int32_t{201}, package));  // the slot is used again
    EXPECT_EQ(MessageText(), "");
  });
}

}  // namespace
}  // namespace lyx
