// The JSON form of values and records read and written by lyxsvc call.
#include "tools/lyxsvc/json_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace lyx::cli {
namespace {

// Parses with Json::parse rather than ParseJson, so the tests of the readers get their input
// without going through the text functions that have tests of their own further down.
Json J(const char* text) { return Json::parse(text); }

// Every field of each record, in order; used to fill distinct values and to
// compare field by field.
#define LYX_INFO_FIELDS(X) \
  X(vntServiceInfoResponseKey) X(vntServiceKey) X(strServiceInfoCode) X(vntResponseDate) \
  X(strResponse)
// The order matters: the round-trip test compares this list with the keys in the order
// ServiceToJson writes them. A field added to the writer must be added here at the same place, or
// that test fails.
#define LYX_SERVICE_FIELDS(X)                                                                     \
  X(vntServiceKey) X(strServiceID) X(vntCustomerKey) X(vntParentServiceKey) X(strServiceType)     \
  X(strServicePeriod) X(strOfferCode) X(strPromotionID) X(vntPurchaseOrderKey) X(blnAccountFlag) \
  X(strStatus) X(strCancelReasonCode) X(vntResellerKey) X(vntStartDate) X(vntEndDate)            \
  X(vntCancelDate) X(vntPrepaidChargedThroughDate) X(vntPostpaidChargedThroughDate)              \
  X(vntUsageChargedThroughDate) X(vntLastChargeDate) X(vntLastChargeDay) X(vntNextChargeDate)    \
  X(vntNextChargeDay) X(vntNextChargeRunDate) X(vntLastChargeRunDate) X(blnFreeOpenFlag)         \
  X(blnFreeCloseFlag) X(strSwitchOperation) X(strSwitchServiceType) X(strSwitchServicePeriod)    \
  X(strSwitchPromotionID) X(blnSwitchChargeFlag) X(vntOriginalServiceKey) X(vntDiscountRate)     \
  X(strDiscountAccountCode) X(strLogin) X(strPassword) X(strName) X(strNotes) X(strCreateUserID) \
  X(vntCreateDateTime) X(vntModifyCount) X(intNumInfo) X(info) X(strPackageLevel)               \
  X(curTotalCharges) X(blnIsClosable) X(blnIsOKForProcessing) X(blnLoaded)
// Kept in the order in which CustomerToJson writes the keys, as for the service fields.
#define LYX_CUSTOMER_FIELDS(X)                                                                   \
  X(CustomerKey) X(CustomerID) X(CustomerType) X(CompanyKey) X(ResellerKey) X(LanguageCode)      \
  X(CurrencyCode) X(Status) X(ParentCustomerKey) X(TotalServiceCount) X(ActiveServiceCount)      \
  X(ProcessingScheduleID) X(StartDate) X(LastChargeDate) X(NextChargeDate) X(NextChargeRunDate)  \
  X(NextCollectionRunDate) X(LastCollectionRunDate) X(NextBillRunDate) X(LastBillRunDate)        \
  X(PeriodEndDay) X(DiscountRate) X(DiscountAccountCode) X(TaxCode) X(LockUserID)               \
  X(LockDateTime) X(LockCount) X(ModifyCount)
// Turns a field into its quoted name with a trailing comma, so a whole list expands into the
// initializer of a vector of strings.
#define LYX_NAME(f) #f,

// Distinct values, one per field: the n-th variant field gets a value of a
// kind that cycles through all kinds, strings their own text, Booleans
// alternate.
struct Filler {
  // Shared by all the Set overloads, so it counts fields of whatever type, not just the variants.
  // A variant's kind therefore depends on its place in the record: inserting a field shifts the
  // kinds of the variants after it.
  int n = 0;
  void Set(Variant& v) {
    ++n;
    // In a service, vntServiceKey is field 1 and becomes Null, vntCustomerKey is field 3 and
    // becomes Integer -3, and vntPurchaseOrderKey is field 9, so 9 % 9 = 0 leaves it Empty.
    switch (n % 9) {
      case 0: v = Variant(); break;
      case 1: v = Variant(Null); break;
      case 2: v = Variant(n % 2 == 0); break;
      case 3: v = Variant(static_cast<int16_t>(-n)); break;
      case 4: v = Variant(int32_t{100000 + n}); break;
      case 5: v = Variant(n + 0.1); break;
      case 6: v = Variant(Currency::FromTicks(-123456789012LL - n)); break;
      // n % 28 + 1 stays within 1 to 28 and n % 60 within 0 to 59, so the date is valid for any
      // count. Field 15, for example, gives 2026-03-16 08:15:59.
      case 7: v = Variant(Date::FromYmdHms(2026, 3, n % 28 + 1, 8, n % 60, 59)); break;
      default: v = Variant("text " + std::to_string(n)); break;
    }
  }
  // The quotes and the tab have to be escaped in JSON and the é is not ASCII, so each string field
  // also tests the escaping on the way out and back.
  void Set(std::string& s) { s = "s" + std::to_string(++n) + " \"é\"\t"; }
  void Set(bool& b) { b = (++n % 2) == 0; }
  void Set(int16_t& i) { i = static_cast<int16_t>(++n); }
  // Ticks are ten-thousandths, so the factor 10001 puts digits on both sides of the decimal point:
  // a count of 55 gives 550055 ticks, or 55.0055.
  void Set(Currency& c) { c = Currency::FromTicks(++n * 10001); }
  // Gives the array two elements, numbered from 1 as the reader numbers them, and fills their
  // fields with the same running count. The two answers thus differ from each other, and a mix-up
  // between elements would show.
  void Set(Array<Z1_SERVICE_INFO_RESPONSE_TYPE>& a) {
    a.ReDim(1, 2);
    for (auto& r : a) {
#define LYX_FILL(f) Set(r.f);
      LYX_INFO_FIELDS(LYX_FILL)
    }
  }
};

// Chosen over the template below when the field is the info array, because a non-template function
// wins an equally good match. It compares answer by answer, so a failure names the field.
void ExpectSame(const Array<Z1_SERVICE_INFO_RESPONSE_TYPE>& a,
                const Array<Z1_SERVICE_INFO_RESPONSE_TYPE>& b) {
  // The bounds are asserted first, since the loop indexes b with the bounds of a. ASSERT_EQ leaves
  // only this helper; the calling test goes on with its next field.
  ASSERT_EQ(a.LBound(), b.LBound());
  ASSERT_EQ(a.UBound(), b.UBound());
  for (long i = a.LBound(); i <= a.UBound(); ++i) {
#define LYX_SAME(f) EXPECT_EQ(a(i).f, b(i).f) << #f;
    LYX_INFO_FIELDS(LYX_SAME)
  }
}
template <class T>
void ExpectSame(const T& a, const T& b) { EXPECT_EQ(a, b); }

TEST(JsonVariant, EveryKindRoundTripsExactly) {
  struct Case {
    Variant value;
    const char* json;
  };
  // The texts are compared exactly, which fixes details a number comparison would miss: 5.0 keeps
  // its decimal, so it stays a Double. Currency is a string with four decimals, so even the
  // extreme amounts lose no digit, and infinity is a string because JSON has no number for it.
  const Case cases[] = {
      {Variant(), R"({"Empty":null})"},
      {Variant(Null), R"({"Null":null})"},
      {Variant(true), R"({"Boolean":true})"},
      {Variant(false), R"({"Boolean":false})"},
      {Variant(int16_t{-32768}), R"({"Integer":-32768})"},
      {Variant(int16_t{32767}), R"({"Integer":32767})"},
      {Variant(int32_t{INT32_MIN}), R"({"Long":-2147483648})"},
      {Variant(int32_t{5}), R"({"Long":5})"},
      {Variant(0.1), R"({"Double":0.1})"},
      {Variant(-1.0e300), R"({"Double":-1e+300})"},
      {Variant(5.0), R"({"Double":5.0})"},
      {Variant(std::numeric_limits<double>::infinity()), R"({"Double":"Infinity"})"},
      {Variant(Currency::FromTicks(123400)), R"({"Currency":"12.3400"})"},
      {Variant(Currency::FromTicks(-1)), R"({"Currency":"-0.0001"})"},
      {Variant(Currency::FromTicks(INT64_MAX)), R"({"Currency":"922337203685477.5807"})"},
      {Variant(Currency::FromTicks(INT64_MIN)), R"({"Currency":"-922337203685477.5808"})"},
      {Variant(Date::FromYmd(2026, 3, 10)), R"({"Date":"2026-03-10"})"},
      {Variant(Date::FromYmdHms(2026, 3, 10, 8, 0, 1)), R"({"Date":"2026-03-10 08:00:01"})"},
      {Variant(Date::FromYmd(1899, 12, 30)), R"({"Date":"1899-12-30"})"},
      {Variant(""), R"({"String":""})"},
      {Variant("12"), R"({"String":"12"})"},
      {Variant("Hébergement \"web\"\n"), R"({"String":"Hébergement \"web\"\n"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(VariantToJson(c.value).dump(), c.json);
    EXPECT_EQ(VariantFromJson(J(c.json), "v"), c.value);
    // Through the text form the tool prints.
    EXPECT_EQ(VariantFromJson(ParseJson(DumpJson(VariantToJson(c.value))), "v"), c.value);
  }
  // NaN is unequal to itself, so it would fail the equality checks of the table and is tested with
  // isnan instead.
  EXPECT_TRUE(std::isnan(VariantFromJson(VariantToJson(Variant(std::nan(""))), "v").AsDouble()));
}

TEST(JsonVariant, BadValuesAreRefusedNamingTheField) {
  // Each text is well-formed JSON, so the refusal must come from VariantFromJson and not from the
  // parser. Several sit just past a limit: 32768 is one above the largest Integer, 2147483648 one
  // above the largest Long, and 1.23456 has one decimal more than Currency holds.
  const char* cases[] = {
      R"(5)",
      R"("x")",
      R"(null)",
      R"({})",
      R"({"Long":1,"Null":null})",
      R"({"Lng":1})",
      R"({"Null":0})",
      R"({"Empty":""})",
      R"({"Boolean":1})",
      R"({"Integer":32768})",
      R"({"Integer":1.0})",
      R"({"Long":2147483648})",
      R"({"Long":"5"})",
      R"({"Double":"1.5"})",
      R"({"Currency":12.34})",
      R"({"Currency":"1.23456"})",
      R"({"Currency":"1e3"})",
      R"({"Currency":"99999999999999999.0"})",
      R"({"Currency":"12."})",
      R"({"Currency":"-"})",
      R"({"Currency":".5"})",
      R"({"Currency":"+1"})",
      R"({"Currency":" 12"})",
      R"({"Currency":""})",
      R"({"Date":"2026-02-30"})",
      R"({"Date":"2026-03-10T08:00:00"})",
      R"({"Date":"3/10/2026"})",
      R"({"Date":"2026-03-10 25:00:00"})",
      R"({"Date":"2026-03-1"})",
      R"({"Date":"2026-03-10 08:00"})",
      R"({"Date":"2026-03-10 08:00:00 "})",
      R"({"Date":"2026/03/10"})",
      R"({"String":3})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      VariantFromJson(J(text), "udtCustomer.CustomerKey");
      ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the field name.
      EXPECT_EQ(std::string(e.what()).rfind("udtCustomer.CustomerKey", 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(JsonRecords, EveryServiceFieldRoundTripsUnderItsOwnName) {
  Z1_SERVICE_TYPE s;
  Filler fill;
// Expands to one Set call per listed field. The overload picked by the field's type supplies the
// value, so the list needs no type information.
#define LYX_FILL_S(f) fill.Set(s.f);
  LYX_SERVICE_FIELDS(LYX_FILL_S)
  s.strPassword.clear();  // a password is never written; see below

  const Json j = ServiceToJson(s);
  std::vector<std::string> names;
  for (const auto& [key, value] : j.items()) names.push_back(key);
  const std::vector<std::string> expected = {LYX_SERVICE_FIELDS(LYX_NAME)};
  // Comparing the whole vectors catches a missing, extra, renamed or reordered key at once.
  EXPECT_EQ(names, expected);
  std::vector<std::string> info_names;
  // Index 0 of the JSON array is element 1 of the info array.
  for (const auto& [key, value] : j["info"][0].items()) info_names.push_back(key);
  EXPECT_EQ(info_names, (std::vector<std::string>{LYX_INFO_FIELDS(LYX_NAME)}));

  // Goes through the printed text, so DumpJson and ParseJson are covered as well. intNumInfo comes
  // back as the filler's 43 although info holds two answers: the count is carried as given, not
  // worked out from the array.
  const Z1_SERVICE_TYPE back = ServiceFromJson(ParseJson(DumpJson(j)), "udtService");
#define LYX_SAME_S(f) ExpectSame(back.f, s.f);
  LYX_SERVICE_FIELDS(LYX_SAME_S)
}

TEST(JsonRecords, CustomerAndComboRowRoundTripUnderTheirOwnNames) {
  Z1_CUSTOMER_TYPE c;
  Filler fill;
#define LYX_FILL_C(f) fill.Set(c.f);
  LYX_CUSTOMER_FIELDS(LYX_FILL_C)
  const Json j = CustomerToJson(c);
  std::vector<std::string> names;
  for (const auto& [key, value] : j.items()) names.push_back(key);
  EXPECT_EQ(names, (std::vector<std::string>{LYX_CUSTOMER_FIELDS(LYX_NAME)}));
  const Z1_CUSTOMER_TYPE back = CustomerFromJson(ParseJson(DumpJson(j)), "udtCustomer");
#define LYX_SAME_C(f) EXPECT_EQ(back.f, c.f) << #f;
  LYX_CUSTOMER_FIELDS(LYX_SAME_C)

  const Z1_SERVICE_TYPE_COMBO_BOX_TYPE row{"Email and hosting", "EMAIL", "Email mailbox"};
  const Json rj = ComboRowToJson(row);
  EXPECT_EQ(rj.dump(), R"({"strServiceTypeGroupDescription":"Email and hosting",)"
                       R"("strServiceType":"EMAIL","strServiceTypeDescription":"Email mailbox"})");
  const auto rb = ComboRowFromJson(rj, "row");
  EXPECT_EQ(rb.strServiceTypeGroupDescription, row.strServiceTypeGroupDescription);
  EXPECT_EQ(rb.strServiceType, row.strServiceType);
  EXPECT_EQ(rb.strServiceTypeDescription, row.strServiceTypeDescription);
}

TEST(JsonRecords, ArraysAreElementsOneToNAndTheEmptyFormIsAnEmptyArray) {
  // ClientArray numbers its elements from 1, the form the reader must produce again below.
  Array<std::string> periods = ClientArray<std::string>({"1M", "12M"});
  EXPECT_EQ(StringsToJson(periods).dump(), R"(["1M","12M"])");
  Array<std::string> back = StringsFromJson(J(R"(["1M","12M"])"), "strServicePeriod");
  EXPECT_EQ(back.LBound(), 1);
  EXPECT_EQ(back.UBound(), 2);
  EXPECT_EQ(back(2), "12M");

  // The empty form: 0 to 0 with one blank element, both ways.
  EXPECT_EQ(StringsToJson(ClientArray<std::string>({})).dump(), "[]");
  EXPECT_EQ(ServicesToJson(Array<Z1_SERVICE_TYPE>()).dump(), "[]");
  const auto none = ServicesFromJson(J("[]"), "udtServices");
  // With an upper bound of 0, a loop from 1 to UBound does nothing, while element 0 still exists
  // and can be read.
  EXPECT_EQ(none.LBound(), 0);
  EXPECT_EQ(none.UBound(), 0);
  EXPECT_TRUE(none(0).strServiceID.empty());

  // Element 0 of an array from the client is never written.
  Array<std::string> with_zero(0, 1);
  with_zero(0) = "ignored";
  with_zero(1) = "kept";
  EXPECT_EQ(StringsToJson(with_zero).dump(), R"(["kept"])");

  // A service without answers reads in the empty form, as the component hands it back.
  const auto s = ServiceFromJson(J(R"({"strServiceID":"C1001-001"})"), "udtService");
  EXPECT_EQ(s.info.LBound(), 0);
  EXPECT_EQ(s.info.UBound(), 0);
  EXPECT_EQ(ServiceToJson(s)["info"].dump(), "[]");
  const auto rows = ComboRowsFromJson(J(R"([{"strServiceType":"DSL"},{}])"), "rows");
  // An empty object still counts as an element, with its fields at their defaults. It is element 2
  // here and index 1 in the JSON written back.
  EXPECT_EQ(rows.UBound(), 2);
  EXPECT_EQ(rows(1).strServiceType, "DSL");
  EXPECT_EQ(ComboRowsToJson(rows)[1]["strServiceType"], "");
}

TEST(JsonRecords, MissingFieldsKeepTheDefaults) {
  const auto s = ServiceFromJson(J(R"({"strStatus":"R","blnLoaded":true})"), "udtService");
  EXPECT_EQ(s.strStatus, "R");
  EXPECT_TRUE(s.blnLoaded);
  // A variant left out stays Empty, which is distinct from a Null given explicitly as
  // {"Null":null}.
  EXPECT_TRUE(s.vntServiceKey.IsEmpty());
  EXPECT_FALSE(s.blnAccountFlag);
  EXPECT_EQ(s.intNumInfo, 0);
  EXPECT_EQ(s.curTotalCharges, Currency());
  const auto c = CustomerFromJson(J(R"({"CustomerID":"C1001"})"), "udtCustomer");
  EXPECT_EQ(c.CustomerID, "C1001");
  EXPECT_TRUE(c.CustomerKey.IsEmpty());
}

TEST(JsonRecords, WrongFieldsAreRefusedWithTheirPath) {
  struct Case {
    const char* json;
    const char* field;
  };
  // Paths number elements from 1, also inside info, where the faultless first answer shows that
  // the index moves on to 2. Plain fields such as intNumInfo take a bare JSON value, whereas a vnt
  // field needs the object naming its kind, so a bare date string is refused.
  const Case cases[] = {
      {R"([{"strColour":"red"}])", "udtNewServices(1).strColour: unknown field"},
      {R"([{}, {"strName":5}])", "udtNewServices(2).strName: expected a string"},
      {R"([{"blnLoaded":"true"}])", "udtNewServices(1).blnLoaded: expected true or false"},
      {R"([{"intNumInfo":70000}])", "udtNewServices(1).intNumInfo: an Integer out of range"},
      {R"([{"vntStartDate":"2026-03-10"}])", "udtNewServices(1).vntStartDate: expected a value"},
      {R"([{"curTotalCharges":4.95}])", "udtNewServices(1).curTotalCharges: expected an amount"},
      {R"([{"info":[{"strResponse":"2"},{"vntOops":{"Null":null}}]}])",
       "udtNewServices(1).info(2).vntOops: unknown field"},
      {R"([{"info":{}}])", "udtNewServices(1).info: expected an array"},
      {R"([{"strPassword":{"Hidden":false}}])", "udtNewServices(1).strPassword: expected a string"},
      {R"([5])", "udtNewServices(1): expected an object"},
      {R"({"strName":"x"})", "udtNewServices: expected an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      ServicesFromJson(J(c.json), "udtNewServices");
      ADD_FAILURE() << "accepted";
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.field, 0), 0u) << e.what();
    }
  }
}

TEST(JsonRecords, PasswordsAreWrittenHiddenAndTheMarkerIsReported) {
  Z1_SERVICE_TYPE s;
  s.strPassword = "a-secret";
  const std::string text = DumpJson(ServiceToJson(s));
  EXPECT_EQ(text.find("a-secret"), std::string::npos);
  EXPECT_EQ(ServiceToJson(s)["strPassword"].dump(), R"({"Hidden":true})");
  s.strPassword.clear();
  // An empty password is written as an empty string, not as the marker, so the output still shows
  // whether a password is set.
  EXPECT_EQ(ServiceToJson(s)["strPassword"].dump(), R"("")");

  // A password given as text is taken as it is.
  EXPECT_EQ(ServiceFromJson(J(R"({"strPassword":"new one"})"), "udtService").strPassword,
            "new one");
  // Receives one entry per marker read. The password itself comes back blank, so this list is the
  // only way for the caller to tell a hidden password from an empty one.
  std::vector<HiddenPassword> hidden;
  const auto a = ServicesFromJson(
      J(R"([{"strPassword":"x"},{"strPassword":{"Hidden":true}}])"), "udtNewServices", &hidden);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].field, "udtNewServices(2).strPassword");
  // The index is the element number in the array returned, counted from 1, so it can be used
  // directly as a(2).
  EXPECT_EQ(hidden[0].index, 2);
  EXPECT_EQ(a(1).strPassword, "x");
  EXPECT_EQ(a(2).strPassword, "");
}

TEST(JsonText, MalformedTextIsOneLineError) {
  // Text that does not parse, and a number too large for a double.
  for (const char* text : {"{\"udtCustomer\": {\n", "{\"vntDiscountRate\": 3E720366}"}) {
    try {
      ParseJson(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("malformed JSON", 0), 0u) << e.what();
      // The first text contains a line break, which must not find its way into the message.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
  // The printed form keeps a value with its kind on one line and reads back.
  const Json j = J(R"({"a":{"Long":5},"b":[],"c":[{"Null":null}],"d":{}})");
  // An object holding just a kind and its value stays on one line, even inside an array. Other
  // non-empty objects and arrays are broken up with an indent of two spaces per level, and empty
  // ones stay [] or {}.
  EXPECT_EQ(DumpJson(j), "{\n  \"a\": {\"Long\": 5},\n  \"b\": [],\n  \"c\": [\n    "
                         "{\"Null\": null}\n  ],\n  \"d\": {}\n}");
  EXPECT_EQ(ParseJson(DumpJson(j)), j);
}

}  // namespace
}  // namespace lyx::cli
