// The selection lists of the service form through Main: the type list of a
// top-level service (promotions), of a new package child (stored child
// counts against the package maximums) and of an existing child (its own
// item groups), translated headings and descriptions, and the period list
// with its fallback. Runs on SQLite and PostgreSQL on the sample catalogue.
#include "reference/selection_lists.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "customers/working_customer.h"
#include "interface/components.h"
#include "interface/main.h"
#include "interface/thread_state.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;
using Strings = std::vector<std::string>;

// Two stored business bundles of customer 1. Bundle 500: the connection is
// taken (DSL), two mailboxes, three domains (active, suspended, ended: all
// count), a support plan cancelled before start (never counts). Bundle
// 600: six static addresses fill the extras group.
std::vector<std::tuple<int, int, const char*, const char*>> StoredServices() {
  // Each tuple is key, parent key, type and status. Parent 0 stands for a top-level service;
  // ServiceRow turns it into NULL. Parents come before their children in the list.
  std::vector<std::tuple<int, int, const char*, const char*>> rows = {
      {500, 0, "BIZPACK", "A"}, {501, 500, "DSL", "A"},    {502, 500, "EMAIL", "A"},
      {503, 500, "EMAIL", "C"}, {504, 500, "DOMAIN", "A"}, {505, 500, "DOMAIN", "S"},
      {506, 500, "DOMAIN", "U"}, {507, 500, "SUPPORT", "I"}, {600, 0, "BIZPACK", "A"}};
  // Keys 601 to 606 give six STATICIP children of 600. They fill the group by number alone, which
  // the full-group case of the new-child test depends on.
  for (int key = 601; key <= 606; ++key) rows.emplace_back(key, 600, "STATICIP", "A");
  return rows;
}

// Builds one INSERT for customer 1. The ServiceID is "S" plus the key, so key 504 becomes 'S504'
// and stays unique as long as the keys do. Period and start date are the same for each row,
// because the lists under test depend on type, status and parent.
std::string ServiceRow(int key, int parent, const char* type, const char* status) {
  return "INSERT INTO tblService (ServiceKey, CustomerKey, ServiceID, ParentServiceKey, "
         "ServiceType, ServicePeriod, Status, StartDate) VALUES (" +
         std::to_string(key) + ", 1, 'S" + std::to_string(key) + "', " +
         (parent ? std::to_string(parent) : std::string("NULL")) + ", '" + type + "', '1M', '" +
         status + "', '2025-01-01')";
}

// DSL-TRIAL and IP stand in groups next to DSL and STATICIP, codes that
// contain or end another code; promotion NARROW maps DSL-TRIAL and STATICIP.
std::vector<std::string> ExtraRows() {
  // These rows come on top of the sample catalogue. The two group rows put DSL-TRIAL and IP under
  // headings that STANDARD also uses, yet STANDARD must not offer them: being in a group is not
  // enough, a promotion has to map the type as well.
  std::vector<std::string> sql = {
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('INTERNET', 2, 'DSL-TRIAL')",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('ADDONS', 4, 'IP')",
      "INSERT INTO tblPromotionServiceTypeMap (PromotionServiceTypeMapKey, PromotionID, "
      "ServiceType, ServicePeriod) VALUES (90, 'NARROW', 'DSL-TRIAL', '1M')",
      "INSERT INTO tblPromotionServiceTypeMap (PromotionServiceTypeMapKey, PromotionID, "
      "ServiceType, ServicePeriod) VALUES (91, 'NARROW', 'STATICIP', NULL)",
  };
  for (auto [key, parent, type, status] : StoredServices())
    sql.push_back(ServiceRow(key, parent, type, status));
  return sql;
}

// Builds a service as a caller would hold it. A Null key means not yet saved and gives status "R";
// a real key gives "A", whatever status the stored row has. Fields not set here keep their
// defaults, which the test of the caller's services relies on.
Z1_SERVICE_TYPE Service(const Variant& key, const Variant& parent, std::string type) {
  Z1_SERVICE_TYPE s;
  s.vntServiceKey = key;
  s.vntParentServiceKey = parent;
  s.strServiceType = std::move(type);
  s.strServicePeriod = "1M";
  s.strStatus = key.IsNull() ? "R" : "A";
  return s;
}

ServiceArray Services(std::vector<Z1_SERVICE_TYPE> list) { return ClientArray(std::move(list)); }

// Makes an array that starts at lbound. Codes({"STANDARD", "TRIAL14"}, 0) runs from 0 to 1, with
// TRIAL14 at index 1. Codes({""}, 0) is the 0..0 array with one blank element that stands for no
// promotions. The size is cast to long before the subtraction, so the bounds are worked out in
// signed numbers.
Array<std::string> Codes(Strings codes, long lbound = 1) {
  Array<std::string> a(lbound, lbound + static_cast<long>(codes.size()) - 1);
  for (size_t i = 0; i < codes.size(); ++i) a(lbound + static_cast<long>(i)) = codes[i];
  return a;
}

// The rows as "heading|type|description"; checks the 1..n / 0..0 form.
Strings Rows(const Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE>& rows) {
  Strings out;
  // A lower bound of 0 marks an empty list, which still holds one element. The three texts of that
  // element are joined before the comparison, so one stray text in any of them fails the check.
  if (rows.LBound() == 0) {
    EXPECT_EQ(rows.UBound(), 0);
    EXPECT_EQ(rows(0).strServiceType + rows(0).strServiceTypeGroupDescription +
                  rows(0).strServiceTypeDescription, "");
    return out;
  }
  EXPECT_EQ(rows.LBound(), 1);
  for (const auto& r : rows)
    out.push_back(r.strServiceTypeGroupDescription + "|" + r.strServiceType + "|" +
                  r.strServiceTypeDescription);
  return out;
}

// The same check for periods: 0..0 with one blank element is read as an empty list, and a filled
// list must start at 1.
Strings Periods(const Array<std::string>& periods) {
  if (periods.LBound() == 0) {
    EXPECT_EQ(periods.UBound(), 0);
    EXPECT_EQ(periods(0), "");
    return {};
  }
  EXPECT_EQ(periods.LBound(), 1);
  return Strings(periods.begin(), periods.end());
}

class SelectionLists : public ::testing::Test {
 protected:
  // One database serves the whole suite, since creating it per test would repeat the same
  // catalogue. A test that wrote to it would change what the others see, so tests here should only
  // read.
  static void SetUpTestSuite() {
    test::ComponentDbOptions o;
    o.sql = ExtraRows();
    db_ = new ComponentDb(test::CreateComponentDb(o));
  }
  static void TearDownTestSuite() {
    // The database is dropped while its description still exists; deleting db_ first would leave
    // nothing to drop it by.
    test::DropComponentDb(*db_);
    delete db_;
  }
  // Runs body on a fresh thread with the component started.
  static void Run(const std::function<void(Main&)>& body) {
    // The working customer and the language component live in thread state, not in the Main
    // object. A new thread keeps what one test leaves there, such as a Spanish customer, from
    // changing the texts in the next. The body captures locals by reference, so it has to finish
    // before Run returns.
    test::OnFreshThread([&] {
      Main component;
      // A failed ASSERT leaves only this lambda. The body is then skipped, so no test code runs on
      // a component that did not start, and the test still counts as failed.
      ASSERT_TRUE(test::InitializeOn(component, *db_)) << component.Message();
      body(component);
    });
  }
  // Services are taken by value and promotions are copied, because the call wants arrays it may
  // modify. A case table can therefore be const, and one case cannot affect the next. Use this
  // helper only where success without a message is expected; the language error test calls the
  // component directly for that reason.
  static Strings TypeRows(Main& component, ServiceArray services, int32_t index,
                          const Array<std::string>& promotions) {
    Array<std::string> p = promotions;
    Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> rows;
    EXPECT_TRUE(component.GetServiceTypeComboBoxValues(services, index, p, rows))
        << component.Message();
    EXPECT_EQ(component.Message(), "");
    return Rows(rows);
  }
  static ComponentDb* db_;
};
// Null until SetUpTestSuite has run, so db_ must not be used while static objects are being set
// up.
ComponentDb* SelectionLists::db_ = nullptr;

TEST_F(SelectionLists, ATopLevelServiceTakesTheTypesOfItsPromotions) {
  struct Case {
    const char* name;
    Array<std::string> promotions;
    Strings rows;
  };
  // Rows are ordered by heading and then by place within the heading, and the comparison includes
  // that order. EMAIL belongs to two groups and so is expected twice, once under each heading.
  const Strings standard = {
      "Internet access|DSL|DSL internet access",   "Email and hosting|EMAIL|Email mailbox",
      "Email and hosting|WEBHOST|Web hosting",     "Email and hosting|DOMAIN|Domain name",
      "Add-ons|STATICIP|Static IP address",        "Add-ons|SUPPORT|Support plan",
      "Add-ons|EMAIL|Email mailbox"};
  // TRIAL14 alone gives DSL, and TWOWEEKS gives DSL and WEBHOST; joined with FREEMONTH, DSL must
  // still come once. In the case from index 0, STANDARD sits at 0 and is skipped, so just the DSL
  // of TRIAL14 remains. NARROW allows DSL-TRIAL and STATICIP: a plain substring search for allowed
  // codes would also find DSL and IP, which must not appear.
  const std::vector<Case> cases = {
      {"one promotion, a type in two groups", Codes({"STANDARD"}), standard},
      {"promotions sharing types list each once per group",
       Codes({"FREEMONTH", "TRIAL14", "TWOWEEKS"}),
       {"Internet access|DSL|DSL internet access", "Email and hosting|EMAIL|Email mailbox",
        "Email and hosting|WEBHOST|Web hosting", "Add-ons|EMAIL|Email mailbox"}},
      {"the element at index 0 is not used", Codes({"STANDARD", "TRIAL14"}, 0),
       {"Internet access|DSL|DSL internet access"}},
      {"codes inside or at the end of allowed codes are not offered", Codes({"NARROW"}),
       {"Internet access|DSL-TRIAL|DSL internet access, free trial",
        "Add-ons|STATICIP|Static IP address"}},
      {"package headings are not shown", Codes({"BIZ"}),
       {"Business bundles|BIZPACK|Business bundle"}},
      {"promotion IDs compare exactly", Codes({"standard"}), {}},
      {"an unknown promotion", Codes({"NOSUCH"}), {}},
      {"no promotion IDs", Codes({""}, 0), {}},
  };
  Run([&](Main& component) {
    // The same component answers each case in turn, so rows left over from a longer list would
    // show up in the shorter or empty ones that follow.
    for (const Case& c : cases)
      EXPECT_EQ(TypeRows(component, Services({Service(Null, Null, "")}), 1, c.promotions),
                c.rows)
          << c.name;
  });
}

TEST_F(SelectionLists, ANewChildTakesThePackageTypesThatStillHaveRoom) {
  Run([&](Main& component) {
    // An unsaved SUPPORT child in the list does not use up the support plan.
    ServiceArray bundle500 = Services({Service(500, Null, "BIZPACK"), Service(504, 500, "DOMAIN"),
                                       Service(Null, 500, "SUPPORT"), Service(Null, 500, "")});
    // The list names one DOMAIN, but the stored rows 504 to 506 make three and use up that type;
    // DSL is used up by 501. EMAIL still has room after two mailboxes. STANDARD also maps WEBHOST,
    // which is missing here because the package, not the promotion, decides what a child may be.
    EXPECT_EQ(TypeRows(component, bundle500, 4, Codes({"STANDARD"})),
              (Strings{"Bundle items|EMAIL|Email mailbox",
                       "Bundle items|STATICIP|Static IP address",
                       "Bundle items|SUPPORT|Support plan"}));
    // A full group offers none of its types, though DOMAIN has room itself.
    ServiceArray bundle600 = Services({Service(Null, 600, ""), Service(600, Null, "BIZPACK")});
    // The child stands before its parent in this list, so the parent has to be found by key and
    // not by position. The six addresses fill the group shared by DOMAIN, STATICIP and SUPPORT,
    // and these three drop out together; DSL and EMAIL belong to other groups.
    EXPECT_EQ(TypeRows(component, bundle600, 1, Codes({"STANDARD"})),
              (Strings{"Bundle items|DSL|DSL internet access",
                       "Bundle items|EMAIL|Email mailbox"}));
  });
}

TEST_F(SelectionLists, AnExistingChildSwitchesWithinItsOwnItemGroups) {
  struct Case {
    int32_t index;
    Strings rows;
  };
  // Maximums play no part here. Index 2 is still offered DOMAIN although three are stored, and
  // index 3 keeps DSL although the connection is taken; otherwise a service could not keep its own
  // type. Index 5 has no key but does have a type, and it gets an empty list instead of the types
  // with room: the type already set, not the key, separates it from a new child.
  const std::vector<Case> cases = {
      {2, {"Bundle items|DOMAIN|Domain name", "Bundle items|STATICIP|Static IP address",
           "Bundle items|SUPPORT|Support plan"}},
      {3, {"Bundle items|DSL|DSL internet access"}},
      {4, {"Bundle items|EMAIL|Email mailbox"}},
      {5, {}},  // a type in no item group of the package
  };
  Run([&](Main& component) {
    ServiceArray list = Services({Service(500, Null, "BIZPACK"), Service(504, 500, "DOMAIN"),
                                  Service(501, 500, "DSL"), Service(502, 500, "EMAIL"),
                                  Service(Null, 500, "WEBHOST")});
    // No promotions are passed, since a child's types come from its package.
    for (const Case& c : cases)
      EXPECT_EQ(TypeRows(component, list, c.index, Codes({""}, 0)), c.rows) << c.index;
  });
}

TEST_F(SelectionLists, TextsComeInTheWorkingCustomersLanguage) {
  Run([&](Main& component) {
    Z1_CUSTOMER_TYPE spanish;
    spanish.CustomerKey = int32_t{3};
    spanish.LanguageCode = "ES";
    spanish.CurrencyCode = "CLP";
    TakeCustomer(spanish);  // the lists take no customer: an earlier call left it
    // BIZPACK keeps its English description under a Spanish heading. TypeRows also requires a
    // blank message, so a text that comes back untranslated is not an error in itself.
    EXPECT_EQ(TypeRows(component, Services({Service(Null, Null, "")}), 1,
                       Codes({"STANDARD", "BIZ"})),
              (Strings{"Acceso a internet|DSL|Acceso a internet DSL",
                       "Correo y alojamiento web|EMAIL|Cuenta de correo",
                       "Correo y alojamiento web|WEBHOST|Alojamiento web",
                       "Correo y alojamiento web|DOMAIN|Nombre de dominio",
                       "Complementos|STATICIP|IP fija", "Complementos|SUPPORT|Plan de soporte",
                       "Complementos|EMAIL|Cuenta de correo",
                       "Paquetes para empresas|BIZPACK|Business bundle"}));
  });
}

// Fails on two headings; the first it still changes.
struct PickyLanguage : LanguageComponent {
  std::string Initialize(std::shared_ptr<CDatabase>, const std::string&,
                         const std::string&) override {
    return "";
  }
  // An empty return means success; other text is the error to report. The text parameter is both
  // input and output, so a call can change it and still fail, as "Add-ons" does.
  std::string SubstituteLanguageResource(std::string& code, std::string& text) override {
    // Recorded before any change, so asked holds the text as it was passed in, in the order of the
    // calls.
    asked.push_back(code + ":" + text);
    if (text == "Add-ons") {
      text = "Extras";
      return "Add-ons is only partly translated";
    }
    return text == "Business bundles" ? "No text for Business bundles" : "";
  }
  void Terminate() override {}
  Strings asked;
};

TEST_F(SelectionLists, ALanguageErrorIsReportedAndTheListCarriesOn) {
  Run([&](Main& component) {
    auto language = std::make_unique<PickyLanguage>();
    // Ownership moves to the thread state on the next line. The plain pointer stays valid while
    // the component is held there, so asked has to be read inside this body.
    PickyLanguage* picky = language.get();
    // Must follow the start of the component, which Run has already done, so that this language
    // component is the one the call uses.
    State().components.language = std::move(language);
    Z1_CUSTOMER_TYPE customer;
    customer.LanguageCode = "FR";
    TakeCustomer(customer);
    ServiceArray list = Services({Service(Null, Null, "")});
    Array<std::string> promotions = Codes({"TWOWEEKS"});
    Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> rows;
    EXPECT_TRUE(component.GetServiceTypeComboBoxValues(list, 1, promotions, rows));
    // Both errors are reported although the call answers True. Each gets a full stop, and a blank
    // line separates them, in the order the headings were asked for.
    EXPECT_EQ(component.Message(),
              "Add-ons is only partly translated.\r\n\r\nNo text for Business bundles.");
    EXPECT_EQ(Rows(rows), (Strings{"Internet access|DSL|DSL internet access",
                                   "Email and hosting|WEBHOST|Web hosting"}));
    // Every shown heading is translated, also those without rows.
    EXPECT_EQ(picky->asked, (Strings{"FR:Internet access", "FR:DSL internet access",
                                     "FR:Email and hosting", "FR:Web hosting", "FR:Add-ons",
                                     "FR:Business bundles"}));
  });
}

TEST_F(SelectionLists, PeriodsFollowTheMapOrElseEveryPeriodOfTypeZero) {
  const Strings every_plain = {"30D", "1M", "3M", "12M", "1W"};
  // TERM12 appears for DSL but not in every_plain, so the map can offer a period that the fallback
  // leaves out. SUPPORT shows the reverse: its map narrows the five plain periods to three.
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"DSL", {"1M", "3M", "TERM12", "12M"}},
      {"SUPPORT", {"30D", "1M", "1W"}},
      {"STATICIP", every_plain},
      {"dsl", every_plain},  // the map compares codes exactly
  };
  Run([&](Main& component) {
    // BIZPACK at index 1 is there to be ignored; a call that always read the first element would
    // give each case the same list.
    for (const auto& [type, expected] : cases) {
      // The list is for the caller's element at the index.
      ServiceArray list = Services({Service(Null, Null, "BIZPACK"), Service(Null, Null, type)});
      Array<std::string> periods;
      EXPECT_TRUE(component.GetServicePeriodComboBoxValues(list, 2, periods));
      EXPECT_EQ(Periods(periods), expected) << type;
    }
  });
}

TEST_F(SelectionLists, TheCallersServicesAreLeftAsTheyWere) {
  Run([&](Main& component) {
    ServiceArray list = Services({Service(500, Null, "BIZPACK"), Service(Null, 500, "")});
    Array<std::string> promotions = Codes({"STANDARD"});
    Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> rows;
    Array<std::string> periods;
    ASSERT_TRUE(component.GetServiceTypeComboBoxValues(list, 2, promotions, rows));
    ASSERT_TRUE(component.GetServicePeriodComboBoxValues(list, 1, periods));
    ASSERT_EQ(list.UBound(), 2);
    // Service leaves these three fields unset. Values in them after the calls would mean that the
    // lists had prepared the caller's own array instead of a copy.
    for (const Z1_SERVICE_TYPE& s : list) {
      EXPECT_EQ(s.strPackageLevel, "");
      EXPECT_FALSE(s.blnIsOKForProcessing);
      EXPECT_TRUE(s.vntCustomerKey.IsEmpty());
    }
    EXPECT_EQ(list(2).strServiceType, "");
    EXPECT_EQ(promotions(1), "STANDARD");
  });
}

TEST_F(SelectionLists, AnInvalidParentKeyFailsBothListsAndKeepsTheirArrays) {
  Run([&](Main& component) {
    // Key 999 is neither in the list nor among the stored services, so the parent cannot be found
    // in either place.
    ServiceArray list = Services({Service(Null, 999, "EMAIL")});
    Array<std::string> promotions = Codes({"STANDARD"});
    // Both output arrays start with a recognisable value. A call that cleared or resized its
    // output before checking the parent would lose "before".
    Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> rows(1, 1);
    rows(1).strServiceType = "before";
    Array<std::string> periods = Codes({"before"});
    EXPECT_FALSE(component.GetServiceTypeComboBoxValues(list, 1, promotions, rows));
    EXPECT_EQ(component.Message(), "Service has an invalid parent service key.");
    EXPECT_FALSE(component.GetServicePeriodComboBoxValues(list, 1, periods));
    // The text appears once, not twice, so the second call replaces the message of the first
    // instead of adding to it.
    EXPECT_EQ(component.Message(), "Service has an invalid parent service key.");
    EXPECT_EQ(rows(1).strServiceType, "before");
    EXPECT_EQ(periods(1), "before");
  });
}

TEST_F(SelectionLists, AnIndexOutsideTheArrayIsACallerError) {
  Run([&](Main& component) {
    ServiceArray list = Services({Service(Null, Null, "DSL"), Service(Null, Null, "EMAIL")});
    Array<std::string> promotions = Codes({"STANDARD"});
    Array<std::string> no_elements;
    Array<Z1_SERVICE_TYPE_COMBO_BOX_TYPE> rows;
    Array<std::string> periods;
    // The array runs from 1 to 2, so 0 and 3 lie just outside its ends. A bad index throws, unlike
    // a bad parent key, which answers False with a message.
    for (int32_t index : {0, 3, -1}) {
      EXPECT_THROW(component.GetServiceTypeComboBoxValues(list, index, promotions, rows),
                   std::out_of_range);
      EXPECT_THROW(component.GetServicePeriodComboBoxValues(list, index, periods),
                   std::out_of_range);
    }
    // An array without elements differs from the 0..0 form: it throws, while Codes({""}, 0) simply
    // means no promotions.
    EXPECT_THROW(component.GetServiceTypeComboBoxValues(list, 1, no_elements, rows),
                 std::out_of_range);
    // Element 0 of an array from index 0 is inside it, but is no service.
    ServiceArray from_zero(0, 1);
    from_zero(0) = Service(Null, Null, "SUPPORT");
    from_zero(1) = Service(Null, Null, "DSL");
    // Index 0 gives an empty type list and no error, although STANDARD would offer types to a
    // top-level service at index 1.
    EXPECT_EQ(TypeRows(component, from_zero, 0, promotions), Strings{});
    ASSERT_TRUE(component.GetServicePeriodComboBoxValues(from_zero, 0, periods));
    // The period list does read element 0: these are the periods of SUPPORT, not those of the DSL
    // service at index 1.
    EXPECT_EQ(Periods(periods), (Strings{"30D", "1M", "1W"}));
  });
}

}  // namespace
}  // namespace lyx
