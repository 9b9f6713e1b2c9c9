// The built-in language and rating components on a real database, and
// components loaded from a shared library.
#include "interface/builtin_components.h"

#include <gtest/gtest.h>

#include "database/cdatabase.h"
#include "interface/components.h"
#include "tests/support/component_db.h"

namespace lyx {
namespace {

using test::ComponentDb;

// Prices and texts expected below come from these rows: one WEB rate for 1M at 30 with an opening
// charge of 10.5, the same rate under promotion HALF at 15, a currency CLP with no decimal places,
// and one FR translation. Changing an amount or a description here changes the record strings the
// tests compare.
ComponentDb RatedDb() {
  test::ComponentDbOptions o;
  o.sample_data = false;
  o.sql = {
      "INSERT INTO tblServicePeriod (ServicePeriod, ServiceInterval, ServiceIntervalUnit) "
      "VALUES ('1M', 1, 'M')",
      "INSERT INTO tblServiceTypeGroup (ServiceTypeGroup, Sequence) VALUES ('G', 1)",
      "INSERT INTO tblCurrency (CurrencyCode, DecimalPlaces) VALUES ('CLP', 0)",
      "INSERT INTO tblServiceTypeGroupMap (ServiceTypeGroup, Sequence, ServiceType) "
      "VALUES ('G', 1, 'WEB')",
      "INSERT INTO tblRate (ServiceType, ServicePeriod, PromotionID, AccountCode, Description, "
      "Amount, OpeningAmount, OpeningDescription) VALUES ('WEB', '1M', '', '4100', "
      "'Web hosting', '30', '10.5', 'Set-up fee')",
      "INSERT INTO tblRate (ServiceType, ServicePeriod, PromotionID, AccountCode, Description, "
      "Amount) VALUES ('WEB', '1M', 'HALF', '4100', 'Web hosting, half price', '15')",
      "INSERT INTO tblTranslation (LanguageCode, SourceText, TranslatedText) "
      "VALUES ('FR', 'Web hosting', 'Hébergement web')",
  };
  for (auto& row : test::EventClassRows()) o.sql.push_back(row);
  return test::CreateComponentDb(o);
}

// The defaults describe one whole period, 1 to 31 March 2002 with 31 full days, under code "3". A
// test changes just the field it is about, so any difference in the result comes from that field.
struct RateCall {
  std::string promotion, code = "3", currency = "USD";
  Date start = Date::FromYmd(2002, 3, 1), end = Date::FromYmd(2002, 3, 31);
  int16_t full_days = 31;
};

// Calls RatePeriod for service S-1 with named locals in place of literals. The type is passed as
// "web" while the rate row holds "WEB", so a price coming back also shows that case does not
// matter in the lookup. New records go behind those already in out, which is why the caller's
// indexes keep growing.
std::string Rate(RatingComponent& r, const RateCall& c, Array<std::string>& out) {
  Variant customer = int32_t{1}, key = int32_t{5}, start = c.start, end_date = Null, day = int16_t{31};
  std::string currency = c.currency, id = "S-1", type = "web", period = "1M", parent, promo = c.promotion;
  Date from = c.start, cs = c.start, ce = c.end;
  int16_t full = c.full_days;
  return r.RatePeriod(customer, currency, key, id, type, period, parent, promo, start, end_date,
                      from, day, cs, ce, full, c.code, true, true, 0, out);
}

TEST(BuiltinRating, PricesPeriodsAsRatedRecordStrings) {
  ComponentDb cdb = RatedDb();
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    BuiltinRating rating;
    ASSERT_EQ(rating.Initialize(std::make_shared<CDatabase>(), "", "t"), "");
    // Starts as an empty array with lower bound 1. Each priced call adds two records, the period
    // first and its charge second, so the charges of successive calls stand at 2, 4, 6 and 8.
    Array<std::string> out(1, 0);
    ASSERT_EQ(Rate(rating, {}, out), "");
    ASSERT_EQ(out.UBound(), 2);
    // Fields are separated by three tabs, and dates and amounts are in their shortest text form:
    // 30, not 30.00.
    EXPECT_EQ(out(1), "2002-03-01\t\t\t2002-03-01\t\t\t2002-03-31\t\t\t31\t\t\t31\t\t\t3\t\t\t"
                      "Recurring\t\t\tWeb hosting\t\t\t30\t\t\t30\t\t\t1");
    EXPECT_EQ(out(2), "2002-03-01\t\t\t4100\t\t\tWeb hosting\t\t\t30");
    // Ten days of a thirty-one-day period, to the cent of the currency
    // (9.677...), or to the whole peso.
    RateCall part;
    // Only the end moves and full_days stays 31, so the share is 10/31 of 30, counting both the
    // first and the last day.
    part.end = Date::FromYmd(2002, 3, 10);
    ASSERT_EQ(Rate(rating, part, out), "");
    EXPECT_EQ(out(4), "2002-03-01\t\t\t4100\t\t\tWeb hosting\t\t\t9.68");
    {
      // A separate array keeps the peso records out of the running count, so the promotion's
      // charge below still lands at out(6). With no decimal places, 9.677... becomes 10.
      Array<std::string> pesos(1, 0);
      part.currency = "clp";
      ASSERT_EQ(Rate(rating, part, pesos), "");
      EXPECT_EQ(pesos(2), "2002-03-01\t\t\t4100\t\t\tWeb hosting\t\t\t10");
    }
    // The promotion's own rate, the opening charge, and nothing for "1".
    RateCall promo;
    // Lower case again finds the stored code HALF, and the promotion's row replaces the ordinary
    // price of 30 instead of being added to it.
    promo.promotion = "half";
    ASSERT_EQ(Rate(rating, promo, out), "");
    EXPECT_EQ(out(6), "2002-03-01\t\t\t4100\t\t\tWeb hosting, half price\t\t\t15");
    RateCall opening;
    // Code "2" takes both text and amount from the opening columns of the ordinary rate row:
    // "Set-up fee" and 10.5.
    opening.code = "2";
    ASSERT_EQ(Rate(rating, opening, out), "");
    EXPECT_EQ(out(8), "2002-03-01\t\t\t4100\t\t\tSet-up fee\t\t\t10.5");
    RateCall nothing;
    nothing.code = "1";
    ASSERT_EQ(Rate(rating, nothing, out), "");
    // Code "1" succeeds with an empty error text yet adds no record, so the upper bound is still
    // the 8 left by the previous call.
    EXPECT_EQ(out.UBound(), 8);
    // A type without a rate is an error text, and nothing is added.
    Variant k = Null, s = Null, e = Null, d = Null;
    // MAIL has no row in tblRate. The failure comes back as the return value, not as an exception,
    // and names the type, period and service exactly as passed in.
    std::string cur, id = "S-9", type = "MAIL", period = "1M", parent, pr;
    Date f, cs = Date::FromYmd(2002, 3, 1), ce = Date::FromYmd(2002, 3, 31);
    int16_t full = 31;
    EXPECT_EQ(rating.RatePeriod(k, cur, k, id, type, period, parent, pr, s, e, f, d, cs, ce, full,
                                "3", true, true, 0, out),
              "No rate for service type MAIL and period 1M of service S-9");
    EXPECT_EQ(out.UBound(), 8);
  });
  // Stands outside the lambda on purpose: a failed ASSERT inside returns from the lambda only, so
  // the database is still dropped.
  test::DropComponentDb(cdb);
}

// A missing translation is not an error: the call returns "" and leaves the text alone, both for a
// language without rows (EN) and for a text without a row.
TEST(BuiltinLanguage, TranslatesKnownTextsOnly) {
  ComponentDb cdb = RatedDb();
  test::OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(test::InitializeOn(component, cdb)) << component.Message();
    BuiltinLanguage language;
    ASSERT_EQ(language.Initialize(std::make_shared<CDatabase>(), "", "t"), "");
    // The stored language code is FR, so "fr" also checks that the lookup ignores case.
    std::string fr = "fr", en = "EN", text = "Web hosting";
    EXPECT_EQ(language.SubstituteLanguageResource(fr, text), "");
    EXPECT_EQ(text, "Hébergement web");
    // The text is replaced in place, so it has to be set back to the source text before the next
    // call.
    text = "Web hosting";
    EXPECT_EQ(language.SubstituteLanguageResource(en, text), "");
    EXPECT_EQ(text, "Web hosting");
    text = "Unknown text";
    EXPECT_EQ(language.SubstituteLanguageResource(fr, text), "");
    EXPECT_EQ(text, "Unknown text");
  });
  test::DropComponentDb(cdb);
}

TEST(ComponentLibrary, RegistersTheComponentsOfASharedLibrary) {
  test::OnFreshThread([] {
    // Loading reports failure through a non-empty text and success through an empty one; nothing
    // is thrown for a missing file.
    EXPECT_NE(LoadComponentLibrary("/nonexistent/libnothing.so"), "");
    ASSERT_EQ(LoadComponentLibrary(LYX_TEST_COMPONENT_LIBRARY), "");
    auto language = CreateLanguageComponent("Test.Language");
    // The library's component ignores the language code and upper-cases any text, so "HELLO" can
    // only come from the loaded code, not from a translation row.
    std::string code = "xx", text = "hello";
    EXPECT_EQ(language->SubstituteLanguageResource(code, text), "");
    EXPECT_EQ(text, "HELLO");
    // The built-in names are still there beside it.
    EXPECT_NO_THROW(CreateRatingComponent(kRatingComponentName));
    // Unlike a failed load, an unregistered component name is reported by an exception.
    EXPECT_THROW(CreateRatingComponent("Test.Nothing"), ComponentCreationError);
  });
}

}  // namespace
}  // namespace lyx
