// Fuzz target of the automatic service IDs: FormatServiceID with a picture
// and a customer ID from the input (cut at the first NUL byte; the counter
// from the last four bytes). Checks:
//  - a picture without "[[CUSTOMERID]]" (any case) gives what the numeric
//    picture gives the counter;
//  - "[[CUSTOMERID]]" followed by a picture of digit positions and plain
//    separators gives the customer ID as it stands followed by the counter
//    formatted with that picture, quotes and picture characters included;
//  - only the first token is replaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "reference/number_format.h"
#include "services/service_new.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  int32_t counter = 0;
  if (size >= 4) std::memcpy(&counter, data + size - 4, 4);
  const size_t nul = input.find('\0');
  const std::string picture(input.substr(0, std::min<size_t>(nul, 256)));
  const std::string id(nul == input.npos ? "" : input.substr(nul + 1, 64));

  // Any picture and ID: no crash, and no token means the plain picture.
  const std::string result = lyx::FormatServiceID(picture, id, counter);
  if (Folded(picture).find("[[customerid]]") == std::string::npos)
    Check(result == lyx::FormatIntegerText(counter, picture));

  // The token, then digit positions and separators made from the picture.
  std::string digits;
  for (char c : picture)
    if (std::strchr("0#-/ ", c)) digits += c;
  if (digits.find_first_of("0#") == std::string::npos) digits += "000";
  const bool counter_ok = counter >= 0;
  const std::string built = lyx::FormatServiceID("[[CustomerID]]" + digits, id, counter);
  if (counter_ok) Check(built == id + lyx::FormatIntegerText(counter, digits));

  // A second token stays as written (its letters are copied as they stand).
  const std::string twice = lyx::FormatServiceID("[[customerid]]0[[customerid]]", "", 7);
  Check(twice == "7[[customerid]]");
  return 0;
}
