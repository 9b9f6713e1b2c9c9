/*
 * Supplies the parts shared by the database clients: lookups in a status's diagnostic records,
 * connect string parsing and a default batch run. ExecuteBatch is built on the virtual
 * ExecutePrepared, RowCount and CloseCursor, so it needs a prepared statement.
 */
#include "database/client.h"

#include "interface/text_util.h"

namespace lyx::client {

std::string Status::Message() const { return records.empty() ? "" : records.front().message; }

bool Status::HasState(std::string_view state) const {
  for (const DiagRecord& r : records)
    if (r.sqlstate == state) return true;
  return false;
}

bool Status::Mentions(std::string_view text) const {
  for (const DiagRecord& r : records)
    if (r.message.find(text) != std::string::npos) return true;
  return false;
}

Status Failure(std::string message) {
  Status st;
  st.ok = false;
  st.records.push_back({"HY000", 0, std::move(message)});
  return st;
}

// Walks the name=value pairs from the left and returns the first match. For "A={x;}}y};B=2", key
// "a" gives "x;}y" and key "B" gives "2".
std::string ConnectAttribute(std::string_view connect_string, std::string_view key) {
  size_t pos = 0;
  while (pos < connect_string.size()) {
    const size_t eq = connect_string.find('=', pos);
    if (eq == std::string_view::npos) break;
    const std::string_view name = TrimSpaces(connect_string.substr(pos, eq - pos));
    size_t end = eq + 1;
    std::string value;
    if (end < connect_string.size() && connect_string[end] == '{') {
      ++end;
      while (end < connect_string.size()) {
        if (connect_string[end] == '}') {
          // A doubled brace stands for one literal brace; a single one ends the value.
          if (end + 1 < connect_string.size() && connect_string[end + 1] == '}') {
            value += '}';
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        value += connect_string[end++];
      }
      // Searching starts after the closing brace, so semicolons inside the braces don't split the
      // pair.
      end = connect_string.find(';', end);
    } else {
      const size_t semi = connect_string.find(';', end);
      value = std::string(connect_string.substr(end, semi == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : semi - end));
      end = semi;
    }
    if (EqualNoCase(name, key)) return value;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return "";
}

Status Statement::ExecuteBatch(const std::vector<std::vector<Param>>& runs,
                               std::vector<int64_t>& counts) {
  counts.assign(runs.size(), 0);
  for (size_t i = 0; i < runs.size(); ++i) {
    Status st = ExecutePrepared(runs[i]);
    // A run that matched no row keeps its count of 0. A failing RowCount replaces the status and
    // ends the batch too.
    if (st.ok && !st.no_data) st = RowCount(counts[i]);
    // Closed before the status is tested, so a failed run leaves no open result either.
    CloseCursor();
    if (!st.ok) return st;
  }
  return {};
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kOdbc: return "odbc";
    case Kind::kSqlite: return "sqlite";
    case Kind::kPostgres: return "postgres";
  }
  return "";
}

}  // namespace lyx::client
