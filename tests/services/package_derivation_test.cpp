// The package derivation over a working list set up directly: levels, the
// parent check (missing parents and loops), the display order, the
// closable flags with the package minimums and the processing flags.
#include "services/package_derivation.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "interface/main.h"
#include "interface/messages.h"
#include "services/service_load.h"
#include "services/service_record.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

// PKG is package P1: group 1 (minimum 1) holds MAIL; group 2 (minimum 0)
// holds DNS (minimum 1) and WEB. DIAL asks USER (required) and NOTE.
std::vector<std::string> Catalogue() {
  // The two kinds of minimum are kept apart: group 1 has a minimum of 1 while its item has 0, and
  // group 2 has none while its item DNS has 1. The NULL quantities of group 2 and of WEB have to
  // count as no minimum.
  std::vector<std::string> sql = {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('1M', 1, 'M')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence, Description) "
      "VALUES ('NET', 1, 'Internet')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('NET', 1, 'DIAL')",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES ('USER', 1)",
      "INSERT INTO tblServiceInfo (ServiceInfoCode, RequiredFlag) VALUES ('NOTE', 0)",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES ('DIAL', 1, "
      "'USER')",
      "INSERT INTO tblServiceInfoMap (ServiceType, Sequence, ServiceInfoCode) VALUES ('DIAL', 2, "
      "'NOTE')",
      "INSERT INTO tblPackage (PackageID) VALUES ('P1')",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence, MinQuantity) "
      "VALUES (1, 'P1', 1, 1)",
      "INSERT INTO tblPackageItemGroup (PackageItemGroupKey, PackageID, Sequence, MinQuantity) "
      "VALUES (2, 'P1', 2, NULL)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, MinQuantity) "
      "VALUES (1, 1, 'MAIL', 0)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, MinQuantity) "
      "VALUES (2, 1, 'DNS', 1)",
      "INSERT INTO tblPackageItem (PackageItemGroupKey, Sequence, ServiceType, MinQuantity) "
      "VALUES (2, 2, 'WEB', NULL)",
  };
  // These types have no PackageID. PKG, added next, is the one type here that makes a service a
  // package.
  for (const char* t : {"DIAL", "MAIL", "DNS", "WEB", "FREE"})
    sql.push_back(std::string("INSERT INTO tblServiceType (ServiceType) VALUES ('") + t + "')");
  sql.push_back("INSERT INTO tblServiceType (ServiceType, PackageID) VALUES ('PKG', 'P1')");
  for (std::string& row : test::EventClassRows()) sql.push_back(std::move(row));
  return sql;
}

// A fully loaded record, active unless told otherwise and without answers. The key may be Null for
// a service that has not been stored yet.
WorkingService Svc(Variant key, Variant parent, const char* type, const char* id = "",
                   const char* status = "A") {
  WorkingService r;
  r.vntServiceKey = std::move(key);
  r.vntParentServiceKey = std::move(parent);
  r.strServiceType = type;
  r.strServiceID = id;
  r.strStatus = status;
  r.blnLoaded = true;
  r.info = BlankAnswers(0);
  return r;
}

// A Null parent key means top level. The same constant also stands in for the missing key of a new
// service.
const Variant kTop = Null;

class Derivation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ComponentDbOptions o;
    o.sample_data = false;
    o.sql = Catalogue();
    db_ = new ComponentDb(test::CreateComponentDb(o));
  }
  static void TearDownTestSuite() {
    test::DropComponentDb(*db_);
    delete db_;
  }
  static void Run(const std::function<void()>& body) {
    test::OnFreshThread([&] {
      Main component;
      ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
      body();
    });
  }
  // Sets the working list, runs the derivation; the result.
  static bool Derive(std::vector<WorkingService> records) {
    // Clears the lists and the message first, so that several derivations in one body do not see
    // each other's results. The records are moved into the working list, so callers collect what
    // they still need from them beforehand.
    ClearServiceLists();
    ClearMessage();
    Services().working = std::move(records);
    return PackageDerivation();
  }
  // The ordered list holds positions in the working list, counted from 1, not copies of the
  // records, which is why each entry goes through WorkingAt.
  static std::vector<std::string> OrderedIds() {
    std::vector<std::string> ids;
    for (int32_t w : Services().ordered) ids.push_back(WorkingAt(w).strServiceID);
    return ids;
  }
  static ComponentDb* db_;
};
ComponentDb* Derivation::db_ = nullptr;

// The children of service 20 follow the package: MAIL from group 1, then DNS and WEB by item
// sequence in group 2, then DIAL, which the package does not list. Within MAIL the IDs decide, and
// M2 brings its own child along directly behind it. The two services called m1 keep their working
// order, 5 before 10.
TEST_F(Derivation, LevelsAndTheDepthFirstOrder) {
  Run([] {
    ASSERT_TRUE(Derive({
        Svc(10, kTop, "DIAL", "top-b"), Svc(20, kTop, "PKG", "top-a"), Svc(21, 20, "WEB", "web"),
        Svc(22, 20, "DIAL", "a-dial"),  // not in the package: after the listed types
        Svc(23, 20, "MAIL", "m1"), Svc(24, 20, "MAIL", "M2"),  // binary order: "M2" before "m1"
        Svc(30, 24, "FREE", "grandchild"), Svc(kTop, kTop, "FREE", "new"),  // no key yet
        Svc(25, 20, "DNS", "dns"), Svc(26, 20, "MAIL", "m1"),  // same ID: working order
    })) << MessageText();
    EXPECT_EQ(OrderedIds(), (std::vector<std::string>{"top-b", "top-a", "M2", "grandchild", "m1",
                                                      "m1", "dns", "web", "a-dial", "new"}));
    const ServiceState& s = Services();
    const int32_t work_index[] = {1, 2, 6, 7, 5, 10, 9, 3, 4, 8};
    // X is a top-level service without children, as top-b and new. A top-level service with
    // children is level 1, so top-a has 1, its children 2 and the grandchild below M2 has 3.
    const char* levels[] = {"X", "1", "2", "3", "2", "2", "2", "2", "2", "X"};
    ASSERT_EQ(s.ordered.size(), std::size(work_index));
    for (size_t i = 0; i < s.ordered.size(); ++i) {
      EXPECT_EQ(s.ordered[i], work_index[i]) << i;
      EXPECT_EQ(WorkingAt(s.ordered[i]).intWorkIndex, work_index[i]) << i;
      // The vector counts from 0 while work_index counts from 1, hence the subtraction.
      EXPECT_EQ(s.working[static_cast<size_t>(work_index[i] - 1)].strPackageLevel, levels[i]);
    }
    // The look-up by key returns the working position 9, not the seventh place this service has in
    // the display order.
    EXPECT_EQ(FindServiceIndex(int32_t{25}), 9);
  });
}

// The list runs from key 3000 down to key 1, so each child stands before its parent and no level
// can be taken from a record already passed. Key 3000 at the front gets level 3000, the root at
// the back level 1, and the display order turns the list round.
TEST_F(Derivation, ALongChainGetsItsLevels) {
  Run([] {
    std::vector<WorkingService> chain;
    const int32_t n = 3000;
    for (int32_t k = n; k >= 1; --k)  // children before their parents
      chain.push_back(Svc(k, k == 1 ? kTop : Variant(k - 1), "FREE", ""));
    ASSERT_TRUE(Derive(std::move(chain)));
    const ServiceState& s = Services();
    EXPECT_EQ(s.working.front().strPackageLevel, std::to_string(n));
    EXPECT_EQ(s.working.back().strPackageLevel, "1");
    ASSERT_EQ(s.ordered.size(), static_cast<size_t>(n));
    EXPECT_EQ(WorkingAt(s.ordered.back()).vntServiceKey, Variant(n));
  });
}

TEST_F(Derivation, ParentsThatNameNothingOrLoopFail) {
  struct Case {
    const char* name;
    std::vector<WorkingService> records;
  };
  // The loop of three runs 2 to 3 to 5 and back to 2; service 4 hangs below it and never reaches a
  // top-level service. In the last case the parent key is empty text, which is not Null: it must
  // neither pass as top level nor match the record that has no key.
  std::vector<Case> cases;
  cases.push_back({"parent not in the list", {Svc(1, kTop, "FREE", "a"), Svc(2, 99, "FREE", "b")}});
  cases.push_back({"its own parent", {Svc(1, kTop, "FREE", "a"), Svc(2, 2, "FREE", "b")}});
  cases.push_back({"two naming each other", {Svc(1, 2, "FREE", "a"), Svc(2, 1, "FREE", "b")}});
  cases.push_back({"a tree below a loop of three",
                   {Svc(1, kTop, "FREE", "a"), Svc(4, 2, "FREE", "d"), Svc(2, 3, "FREE", "b"),
                    Svc(3, 5, "FREE", "c"), Svc(5, 2, "FREE", "e")}});
  cases.push_back(
      {"an empty text as parent key", {Svc(kTop, kTop, "FREE", "a"), Svc(2, "", "FREE", "b")}});
  Run([&] {
    for (Case& c : cases) {
      // The IDs are collected before Derive takes the records away. After a failure the ordered
      // list is still filled, in plain working order, so the caller has every record to show.
      std::vector<std::string> ids;
      for (const WorkingService& r : c.records) ids.push_back(r.strServiceID);
      EXPECT_FALSE(Derive(std::move(c.records))) << c.name;
      EXPECT_EQ(MessageText(), "Service has an invalid parent service key.") << c.name;
      EXPECT_EQ(OrderedIds(), ids) << c.name << ": the working order";
    }
  });
}

TEST_F(Derivation, ClosableByStatus) {
  const Date today = Date::Today();
  struct Case {
    const char* status;
    Variant end;
    bool closable;
  } cases[] = {
      {"R", Null, true},   {"N", Null, true},
      {"O", Null, true},   {"A", today, true},
      {"S", Null, true},   {"C", today.AddDays(1), true},
      {"C", today, false}, {"C", today.AddDays(-1), false},
      {"C", Null, false},  {"I", today.AddDays(9), false},
      {"U", Null, false},  {"a", Null, false},
      {"", Null, false},
  };
  Run([&] {
    std::vector<WorkingService> records;
    for (const Case& c : cases) {
      // All records are top-level services of one type, which keep their working order although
      // their IDs are not sorted. Position i of the ordered list is therefore case i.
      records.push_back(
          Svc(static_cast<int32_t>(records.size() + 1), kTop, "FREE", c.status, c.status));
      records.back().vntEndDate = c.end;
    }
    ASSERT_TRUE(Derive(std::move(records)));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(WorkingAt(Services().ordered[i]).blnIsClosable, cases[i].closable)
          << i << " " << cases[i].status;
      EXPECT_EQ(Services().working[i].blnIsClosable, cases[i].closable) << i;
    }
  });
}

// A child can be closed only if enough siblings remain for the minimum. With one MAIL and a group
// minimum of 1 none would remain, so it must stay; with two, one remains and either may go. A
// closed sibling still counts towards the number. The minimums of P1 matter only below a parent of
// type PKG.
TEST_F(Derivation, PackageMinimumsKeepChildrenOpen) {
  // An end date 30 days back makes the child with status C not closable by its own status, so its
  // flag says nothing about the minimum. The active, open and new children are not affected by it.
  const Date past = Date::Today().AddDays(-30);
  struct Child {
    const char* type;
    const char* status;
    bool closable;
  };
  struct Case {
    const char* name;
    const char* parent_type;
    std::vector<Child> children;
  } cases[] = {
      {"the only child of a group with minimum 1", "PKG", {{"MAIL", "A", false}}},
      {"two children of that group", "PKG", {{"MAIL", "A", true}, {"MAIL", "O", true}}},
      {"a closed child counts", "PKG", {{"MAIL", "A", true}, {"MAIL", "C", false}}},
      {"the only child of an item with minimum 1", "PKG", {{"DNS", "A", false}}},
      {"two of that item", "PKG", {{"DNS", "A", true}, {"DNS", "N", true}}},
      {"an item and a group without minimum", "PKG", {{"WEB", "A", true}}},
      {"a type outside the package", "PKG", {{"DIAL", "A", true}}},
      {"a parent that is no package", "DIAL", {{"MAIL", "A", true}}},
  };
  Run([&] {
    for (const Case& c : cases) {
      std::vector<WorkingService> records{Svc(1, kTop, c.parent_type, "parent")};
      for (const Child& k : c.children) {
        // The parent has key 1, so the children get the keys from 2 on. In the working vector
        // child i stands at i + 1.
        records.push_back(Svc(static_cast<int32_t>(records.size() + 1), 1, k.type, "", k.status));
        records.back().vntEndDate = past;
      }
      ASSERT_TRUE(Derive(std::move(records))) << c.name;
      const ServiceState& s = Services();
      // The minimums bind the children, not the package service itself, which comes first in the
      // order and stays closable.
      EXPECT_TRUE(WorkingAt(s.ordered[0]).blnIsClosable) << c.name;
      for (size_t i = 0; i < c.children.size(); ++i)
        EXPECT_EQ(s.working[i + 1].blnIsClosable, c.children[i].closable) << c.name << " " << i;
    }
  });
}

TEST_F(Derivation, ProcessingNeedsAFullRecordOfAKnownTypeWithItsRequiredAnswers) {
  auto dial = [](int32_t key, bool loaded, std::vector<const char*> answers) {
    WorkingService r = Svc(key, kTop, "DIAL", "");
    r.blnLoaded = loaded;
    r.info = BlankAnswers(static_cast<int32_t>(answers.size()));
    // Bounds 0 to 0 leave no answer at position 1, so a required answer has to count as missing
    // instead of being read past the end of the array.
    if (answers.empty()) r.info = Array<InfoAnswer>(0, 0);
    // Answers are numbered from 1 in the order of the type's questions: 1 is the required USER, 2
    // the optional NOTE. A record with one answer can therefore still be complete.
    for (size_t i = 0; i < answers.size(); ++i)
      r.info(static_cast<long>(i + 1)).strResponse = answers[i];
    return r;
  };
  struct Case {
    const char* name;
    WorkingService record;
    bool ok;
  } cases[] = {
      {"required answer given", dial(1, true, {"user", ""}), true},
      {"only the required answer", dial(2, true, {"user"}), true},
      {"required answer empty", dial(3, true, {"", "note"}), false},
      {"no answers at all", dial(4, true, {}), false},
      {"header only", dial(5, false, {"user", "note"}), false},
      {"a type without questions", Svc(6, kTop, "FREE"), true},
      {"an unknown type", Svc(7, kTop, "GONE"), false},
  };
  Run([&] {
    std::vector<WorkingService> records;
    for (const Case& c : cases) records.push_back(c.record);
    // An unknown type, a header or a missing answer does not fail the derivation; it only clears
    // the flag of that one record.
    ASSERT_TRUE(Derive(std::move(records)));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(WorkingAt(Services().ordered[i]).blnIsOKForProcessing, cases[i].ok)
          << cases[i].name;
      EXPECT_EQ(Services().working[i].blnIsOKForProcessing, cases[i].ok) << cases[i].name;
    }
  });
}

// ReturnServices hands the ordered list back; after a failed derivation it
// still fills the array, from the working records in working order.
TEST_F(Derivation, HandBackOfEmptyAndFailedLists) {
  Run([] {
    // The array starts with bounds 1 to 3 so that the change to 0 to 0 for an empty list can be
    // seen.
    ServiceArray services(1, 3);
    EXPECT_TRUE(Derive({}));
    EXPECT_TRUE(ReturnServices(services, int32_t{8}));
    EXPECT_EQ(services.LBound(), 0);
    EXPECT_EQ(services.UBound(), 0);

    // The list is set without Derive, so the failure below comes from the derivation that
    // ReturnServices runs itself. Service 3 is its own parent. Taken depth first, b would come
    // before its child a; after the failure a stays first.
    Services().working = {Svc(1, 2, "FREE", "a"), Svc(2, kTop, "FREE", "b"),
                          Svc(3, 3, "FREE", "c")};
    ClearMessage();
    EXPECT_FALSE(ReturnServices(services, int32_t{8}));
    EXPECT_EQ(MessageText(), "Service has an invalid parent service key.");
    ASSERT_EQ(services.UBound(), 3);
    EXPECT_EQ(services(1).strServiceID, "a");
    EXPECT_EQ(services(3).strServiceID, "c");
    // The records were built without a customer key; the one passed to ReturnServices is put into
    // what it hands back.
    EXPECT_EQ(services(3).vntCustomerKey, Variant(int32_t{8}));
  });
}

}  // namespace
}  // namespace lyx
