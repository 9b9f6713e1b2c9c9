// Benchmarks of the value conversions that every row read and write uses.
#include <benchmark/benchmark.h>

#include "interface/value.h"

static void BM_CurrencyParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lyx::Currency::Parse("123456.7891"));
}
BENCHMARK(BM_CurrencyParse);

static void BM_DateParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lyx::Date::Parse("2002-03-07 14:05:09"));
}
BENCHMARK(BM_DateParse);

static void BM_VariantToLong(benchmark::State& state) {
  const lyx::Variant v(std::string("12345"));
  for (auto _ : state) benchmark::DoNotOptimize(v.ToLong());
}
BENCHMARK(BM_VariantToLong);
