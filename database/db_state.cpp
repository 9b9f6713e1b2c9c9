#include "database/db_state.h"
#include "database/odbc/odbc_connection.h"

#include "database/db_cursor.h"
#include "database/db_session.h"
#include "interface/text_util.h"
#include "interface/thread_state.h"

namespace lyx::db {

size_t NoCaseHash::operator()(std::string_view s) const {
  size_t h = 1469598103934665603ull;
  // ASCII folding: column names are ASCII, and this runs for every field read.
  for (char c : s) h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
  return h;
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
  return EqualNoCase(a, b);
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
