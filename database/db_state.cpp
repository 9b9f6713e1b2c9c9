#include "database/db_state.h"

#include <cctype>

#include "database/db_cursor.h"
#include "database/db_session.h"
#include "interface/thread_state.h"

namespace lyx::db {

namespace {

// ASCII case folding: column names are ASCII, and this runs for every
// field read, where the locale-aware tolower costs a call per character.
inline unsigned char FoldAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

size_t NoCaseHash::operator()(std::string_view s) const {
  size_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ FoldAscii(c)) * 1099511628211ull;
  return h;
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

ResultsetEntry::ResultsetEntry() = default;
ResultsetEntry::~ResultsetEntry() = default;
ResultsetEntry::ResultsetEntry(ResultsetEntry&&) noexcept = default;
ResultsetEntry& ResultsetEntry::operator=(ResultsetEntry&&) noexcept = default;

DatabaseState::DatabaseState() = default;

DatabaseState::~DatabaseState() {
  // Resultsets first (they refer to sessions), then connections (each
  // releases its statements and, when the layer opened it, disconnects),
  // then the environments the layer created.
  for (auto& r : resultsets) r = ResultsetEntry{};
  for (auto& c : connections) c.session.reset();
  for (auto& e : environments)
    if (e.owned) odbc::FreeEnvironment(e.object);
}

DatabaseState& Db() { return State().database; }

}  // namespace lyx::db
