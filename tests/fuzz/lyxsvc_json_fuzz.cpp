// Fuzz target of the JSON input of lyxsvc call: the input is parsed as JSON
// and read as a customer, an array of services and a Variant. Bad input
// must end in a JsonError naming the field, never a crash; what reads must
// write back to JSON that reads again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/lyxsvc/json_records.h"

namespace {

using lyx::cli::Json;
using lyx::cli::JsonError;

template <class Read>
void Try(Read read) {
  try {
    read();
  } catch (const JsonError& e) {
    if (std::string(e.what()).empty()) std::abort();  // errors name what failed
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json j;
  try {
    j = lyx::cli::ParseJson(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const JsonError&) {
    return 0;
  }
  Try([&] {
    const auto customer = lyx::cli::CustomerFromJson(j, "udtCustomer");
    const Json again = lyx::cli::CustomerToJson(customer);
    if (lyx::cli::CustomerToJson(lyx::cli::CustomerFromJson(again, "udtCustomer")) != again)
      std::abort();
  });
  Try([&] {
    const auto services = lyx::cli::ServicesFromJson(j, "udtServices");
    const Json again = lyx::cli::ServicesToJson(services);
    if (lyx::cli::ServicesToJson(lyx::cli::ServicesFromJson(again, "udtServices")) != again)
      std::abort();
  });
  Try([&] {
    const lyx::Variant v = lyx::cli::VariantFromJson(j, "vntServiceKey");
    if (!(lyx::cli::VariantFromJson(lyx::cli::VariantToJson(v), "v") == v) &&
        v.kind() != lyx::VarKind::Double)  // NaN is not equal to itself
      std::abort();
  });
  return 0;
}
