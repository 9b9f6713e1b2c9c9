#include "events/event_credentials.h"

#include <algorithm>
#include <vector>

#include "interface/messages.h"
#include "services/service_record.h"

namespace lyx {
namespace {

// Longest first, so that a password that contains another is cut whole.
std::vector<std::string> Passwords() {
  std::vector<std::string> out;
  const ServiceState& s = Services();
  for (const auto* list : {&s.working, &s.snapshot})
    for (const WorkingService& r : *list)
      if (!r.strPassword.empty()) out.push_back(r.strPassword);
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) {
              return a.size() != b.size() ? a.size() > b.size() : a < b;
            });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::string WithoutServicePasswords(std::string text) {
  // Even a one-letter password is cut: a garbled error text is the
  // lesser harm.
  for (const std::string& password : Passwords())
    for (size_t pos = text.find(password); pos != std::string::npos;
         pos = text.find(password, pos + 3))
      text.replace(pos, password.size(), "***");
  return text;
}

void AddEventDbMessage(std::string_view text) {
  const std::string& last = LastErrorText();
  std::string clean = WithoutServicePasswords(last);
  if (clean != last) SetLastError(LastErrorNumber(), clean);
  AddDbMessage(text);
}

}  // namespace lyx
