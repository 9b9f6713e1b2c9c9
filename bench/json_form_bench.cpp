// Benchmarks of the JSON form that lyxsvc call and serve read and write
// (tools/lyxsvc/json_records.h), on the arguments of a small save: two
// loaded services and their customer, the body of UpdateServices.
#include <benchmark/benchmark.h>

#include "tools/lyxsvc/json_records.h"

namespace {

using namespace lyx;
using lyx::cli::Json;

// Builds one record from fixed values, so every run converts the same data. Only the key and the
// type differ between records: key 5001 gives the ID "G1001-5001". The customer key 1001 has to
// stay the one that Customer() uses.
Z1_SERVICE_TYPE LoadedService(int32_t key, const char* type) {
  Z1_SERVICE_TYPE s;
  s.vntServiceKey = key;
  s.strServiceID = "G1001-" + std::to_string(key);
  s.vntCustomerKey = int32_t{1001};
  s.vntParentServiceKey = Variant(Null);
  s.strServiceType = type;
  s.strServicePeriod = "MONTHLY";
  s.strStatus = "O";
  s.vntPurchaseOrderKey = Variant(Null);
  s.vntResellerKey = Variant(Null);
  s.vntStartDate = Date::FromYmd(2026, 3, 1);
  // The list holds pointers because a list of Variant values would copy the fields, and the Nulls
  // would then go to the copies.
  for (Variant* v : {&s.vntEndDate, &s.vntCancelDate, &s.vntPrepaidChargedThroughDate,
                     &s.vntPostpaidChargedThroughDate, &s.vntUsageChargedThroughDate,
                     &s.vntLastChargeDate, &s.vntLastChargeDay, &s.vntLastChargeRunDate,
                     &s.vntOriginalServiceKey})
    *v = Variant(Null);
  s.vntNextChargeDate = Date::FromYmd(2026, 4, 1);
  s.vntNextChargeDay = int16_t{1};
  s.vntNextChargeRunDate = Date::FromYmd(2026, 4, 1);
  s.vntDiscountRate = 0.0;
  s.strName = "Generated service #12";
  s.strCreateUserID = "bench";
  s.vntCreateDateTime = Date::FromYmdHms(2026, 3, 1, 8, 30, 0);
  s.vntModifyCount = int32_t{3};
  s.info.ReDim(0, 0);
  s.strPackageLevel = "S";
  s.curTotalCharges = Currency::FromTicks(129500);
  s.blnIsClosable = true;
  s.blnLoaded = true;
  return s;
}

// The customer that owns the two records of Services(): its key is their vntCustomerKey, and both
// service counts are 2. Change them together to keep the sample consistent.
Z1_CUSTOMER_TYPE Customer() {
  Z1_CUSTOMER_TYPE c;
  c.CustomerKey = int32_t{1001};
  c.CustomerID = "G1001";
  c.CustomerType = "R";
  c.CompanyKey = int32_t{1};
  c.ResellerKey = Variant(Null);
  c.LanguageCode = "EN";
  c.CurrencyCode = "USD";
  c.Status = "A";
  c.ParentCustomerKey = Variant(Null);
  c.TotalServiceCount = int32_t{2};
  c.ActiveServiceCount = int32_t{2};
  c.ProcessingScheduleID = "MONTHLY";
  c.StartDate = Date::FromYmd(2025, 1, 15);
  for (Variant* v : {&c.LastChargeDate, &c.NextChargeDate, &c.NextChargeRunDate,
                     &c.NextCollectionRunDate, &c.LastCollectionRunDate, &c.NextBillRunDate,
                     &c.LastBillRunDate})
    *v = Date::FromYmd(2026, 4, 1);
  c.PeriodEndDay = int16_t{31};
  c.DiscountRate = 0.0;
  c.TaxCode = "STD";
  c.LockDateTime = Variant(Null);
  c.LockCount = int32_t{0};
  c.ModifyCount = int32_t{7};
  return c;
}

// The bounds are inclusive and start at 1, so ReDim(1, 2) makes room for exactly the two records
// assigned below.
Array<Z1_SERVICE_TYPE> Services() {
  Array<Z1_SERVICE_TYPE> a;
  a.ReDim(1, 2);
  a(1) = LoadedService(5001, "DSL");
  a(2) = LoadedService(5002, "WEBHOST");
  return a;
}

// The save's arguments as records, written in the call's form.
Json SaveArguments() {
  // One array serves as both the old and the new services, so the two lists are equal and the body
  // describes no change. That is enough here, since only the conversion is timed and no save is
  // run.
  const Array<Z1_SERVICE_TYPE> services = Services();
  Json j = Json::object();
  j["udtOldServices"] = cli::ServicesToJson(services);
  j["udtNewServices"] = cli::ServicesToJson(services);
  j["udtCustomer"] = cli::CustomerToJson(Customer());
  return j;
}

void BM_SaveBodyParse(benchmark::State& state) {
  // The text is made before the loop, so the time covers parsing alone.
  const std::string body = SaveArguments().dump();
  for (auto _ : state) benchmark::DoNotOptimize(cli::ParseJson(body));
  // Set after the loop, when the iteration count is final, to get a bytes per second figure: 1000
  // iterations over a 3000-byte body count as 3,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SaveBodyParse);

void BM_SaveArgumentsRead(benchmark::State& state) {
  // The object is const, so the lookups below cannot add a member: each name must be one that
  // SaveArguments() wrote.
  const Json j = SaveArguments();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cli::ServicesFromJson(j["udtOldServices"], "udtOldServices"));
    benchmark::DoNotOptimize(cli::ServicesFromJson(j["udtNewServices"], "udtNewServices"));
    benchmark::DoNotOptimize(cli::CustomerFromJson(j["udtCustomer"], "udtCustomer"));
  }
}
BENCHMARK(BM_SaveArgumentsRead);

// Repeats the steps of SaveArguments() instead of calling it, because that function also builds
// the records, which would then be timed too.
void BM_SaveArgumentsWrite(benchmark::State& state) {
  const Array<Z1_SERVICE_TYPE> services = Services();
  const Z1_CUSTOMER_TYPE customer = Customer();
  for (auto _ : state) {
    // A new object for each iteration, so its allocation and its release at the end of the loop
    // body are part of the time.
    Json j = Json::object();
    j["udtOldServices"] = cli::ServicesToJson(services);
    j["udtNewServices"] = cli::ServicesToJson(services);
    j["udtCustomer"] = cli::CustomerToJson(customer);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_SaveArgumentsWrite);

void BM_SaveAnswerDump(benchmark::State& state) {
  const Json j = SaveArguments();
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character,
  // where the plain dump() used for the parse body would throw. The indent of -1 keeps the text on
  // one line.
  for (auto _ : state)
    benchmark::DoNotOptimize(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}
BENCHMARK(BM_SaveAnswerDump);

}  // namespace
