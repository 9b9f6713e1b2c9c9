// Reading schema/tables.json into the plain description.
#include "tools/schema_gen/schema_model.h"

#include <nlohmann/json.hpp>

#include <set>
#include <utility>

namespace lyx::schema_gen {
namespace {

using nlohmann::json;

// Sets the reason and gives back false, so a check can report and leave in one return statement.
bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Matches the whole name, case included; on an unknown name type keeps its old value and the
// caller words the error.
bool TypeFromName(std::string_view name, ColumnType& type) {
  static const std::pair<std::string_view, ColumnType> kTypes[] = {
      {"key", ColumnType::kKey},         {"keyref", ColumnType::kKeyRef},
      {"long", ColumnType::kLong},       {"integer", ColumnType::kInteger},
      {"boolean", ColumnType::kBoolean}, {"double", ColumnType::kDouble},
      {"currency", ColumnType::kCurrency}, {"date", ColumnType::kDate},
      {"datetime", ColumnType::kDateTime}, {"string", ColumnType::kString},
      {"memo", ColumnType::kMemo}};
  for (const auto& [n, t] : kTypes)
    if (n == name) {
      type = t;
      return true;
    }
  return false;
}

// An element that is not a string makes get throw; ParseDescription catches that, so there is no
// error result here.
std::vector<std::string> Names(const json& list) {
  std::vector<std::string> names;
  for (const json& n : list) names.push_back(n.get<std::string>());
  return names;
}

// Required fields are read with at, which throws when they are missing; optional ones with value,
// which falls back to the default given here but still throws on a value of the wrong kind.
bool ReadColumn(const json& j, Column& c, std::string& error) {
  c.name = j.at("name").get<std::string>();
  if (!TypeFromName(j.at("type").get<std::string>(), c.type)) {
    error = "column " + c.name + ": unknown type " + j.at("type").get<std::string>();
    return false;
  }
  c.width = j.value("width", 0);
  // The two conditions must agree: a string of width 40 passes, a string without a width fails (0
  // is not above 0), and a long of width 10 fails too.
  if ((c.type == ColumnType::kString) != (c.width > 0)) {
    error = "column " + c.name + ": a width is given for strings and only for them";
    return false;
  }
  c.nullable = j.value("null", true);
  c.nocase = j.value("nocase", false);
  c.default_value = j.value("default", std::string());
  return true;
}

// Every column a key, unique set or index names must exist.
bool CheckNames(const Table& t, std::string& error) {
  // Starts from a copy of the key, so that the key, unique set and index columns all go through
  // the one lookup below.
  std::vector<std::string> named = t.key;
  for (const Unique& u : t.unique) named.insert(named.end(), u.columns.begin(), u.columns.end());
  for (const Index& x : t.indexes)
    for (const IndexColumn& c : x.columns) named.push_back(c.name);
  for (const std::string& n : named)
    if (!FindColumn(t, n)) {
      error = "table " + t.name + ": no column " + n;
      return false;
    }
  // insert reports false in second when the name is already in the set, which is how a repeated
  // column shows.
  std::set<std::string> seen;
  for (const Column& c : t.columns)
    if (!seen.insert(c.name).second) {
      error = "table " + t.name + ": column " + c.name + " twice";
      return false;
    }
  return true;
}

bool ReadTable(const json& j, Table& t, std::string& error) {
  t.name = j.at("table").get<std::string>();
  t.about = j.value("about", std::string());
  for (const json& c : j.at("columns")) {
    Column column;
    if (!ReadColumn(c, column, error)) {
      // Puts the table before the column's own reason, giving "table T: column C: unknown type X".
      error = "table " + t.name + ": " + error;
      return false;
    }
    t.columns.push_back(std::move(column));
  }
  if (j.contains("key")) t.key = Names(j.at("key"));
  for (const json& u : j.value("unique", json::array()))
    t.unique.push_back({u.at("name").get<std::string>(), Names(u.at("columns"))});
  for (const json& x : j.value("indexes", json::array())) {
    Index index{x.at("name").get<std::string>(), {}, x.value("unique", false)};
    for (const json& c : x.at("columns")) {
      // An index column is either a bare name, with null_as_empty false, or an object that may set
      // it.
      if (c.is_string())
        index.columns.push_back({c.get<std::string>(), false});
      else
        index.columns.push_back({c.at("name").get<std::string>(), c.value("null_as_empty", false)});
    }
    t.indexes.push_back(std::move(index));
  }
  // Must come after the columns, key, unique sets and indexes are all read, since it looks each
  // name up in the finished table.
  return CheckNames(t, error);
}

// A missing field gives an empty list. name_field is the JSON key to read ("column" or "index");
// either way the value lands in ColumnRef::name.
std::vector<ColumnRef> Refs(const json& j, const char* field, const char* name_field) {
  std::vector<ColumnRef> refs;
  for (const json& r : j.value(field, json::array()))
    refs.push_back({r.at("table").get<std::string>(), r.at(name_field).get<std::string>()});
  return refs;
}

// Needs every table already in d. What a step adds is looked up in the description's current
// tables, so taking a table, column or index out of them also means taking it out of the step that
// added it.
bool ReadUpgrade(const json& j, const Description& d, Upgrade& u, std::string& error) {
  u.version = j.at("version").get<int>();
  u.about = j.at("about").get<std::string>();
  u.component_needs = j.at("component_needs").get<bool>();
  if (j.contains("add_tables")) u.add_tables = Names(j.at("add_tables"));
  u.add_columns = Refs(j, "add_columns", "column");
  u.add_indexes = Refs(j, "add_indexes", "index");
  for (const auto& [folder, list] : j.value("statements", json::object()).items())
    u.statements.emplace_back(folder, Names(list));
  std::string step = "upgrade to " + std::to_string(u.version) + ": ";
  for (const std::string& t : u.add_tables)
    if (!FindTable(d, t)) return Fail(error, step + "no table " + t);
  for (const ColumnRef& r : u.add_columns) {
    const Table* t = FindTable(d, r.table);
    if (!t || !FindColumn(*t, r.name))
      return Fail(error, step + "no column " + r.table + "." + r.name);
  }
  for (const ColumnRef& r : u.add_indexes) {
    const Table* t = FindTable(d, r.table);
    bool found = false;
    // An unknown table counts as one without indexes, so it ends in the same "no index" error.
    for (const Index& x : t ? t->indexes : std::vector<Index>()) found |= x.name == r.name;
    if (!found) return Fail(error, step + "no index " + r.table + "." + r.name);
  }
  return true;
}

// The tables are read before the upgrades because ReadUpgrade looks names up in d.
bool ReadAll(const json& j, Description& d, std::string& error) {
  d.version = j.at("version").get<int>();
  d.version_table = j.at("version_table").get<std::string>();
  const json& forms = j.at("stored_forms");
  d.forms = {forms.at("date").get<std::string>(), forms.at("datetime").get<std::string>(),
             forms.at("currency").get<std::string>()};
  for (const json& t : j.at("tables")) {
    Table table;
    if (!ReadTable(t, table, error)) return false;
    // Tested before the push_back, as the table would otherwise find itself.
    if (FindTable(d, table.name)) return Fail(error, "table " + table.name + " twice");
    d.tables.push_back(std::move(table));
  }
  if (!FindTable(d, d.version_table)) return Fail(error, "no table " + d.version_table);
  // Version 1 has no step. For version 3 the steps must be 2 and 3, which leaves expected at 4,
  // and 4 - 1 matches; with no steps only version 1 passes.
  int expected = 2;
  for (const json& u : j.at("upgrades")) {
    Upgrade upgrade;
    if (!ReadUpgrade(u, d, upgrade, error)) return false;
    if (upgrade.version != expected++)
      return Fail(error, "upgrades must go from 2 up one version at a time");
    d.upgrades.push_back(std::move(upgrade));
  }
  if (expected - 1 != d.version)
    return Fail(error, "the last upgrade must lead to version " + std::to_string(d.version));
  return true;
}

}  // namespace

// On text that is not JSON, out is left as it was; on a later failure it holds whatever was read
// up to then, so use it only after true.
bool ParseDescription(std::string_view json_text, Description& out, std::string& error) {
  // The false turns off parse exceptions; bad text comes back as a discarded value instead.
  json j = json::parse(json_text, nullptr, false);
  if (j.is_discarded()) return Fail(error, "not valid JSON");
  out = Description{};
  try {
    return ReadAll(j, out, error);
  } catch (const json::exception& e) {
    // Catches what at, get and value throw anywhere in the readers above, which is why they do not
    // check for missing fields themselves.
    error = std::string("a field is missing or of the wrong kind: ") + e.what();
    return false;
  }
}

// The pointer leads into d.tables, so adding a table may invalidate it. Names are compared
// exactly, case included.
const Table* FindTable(const Description& d, std::string_view name) {
  for (const Table& t : d.tables)
    if (t.name == name) return &t;
  return nullptr;
}

const Column* FindColumn(const Table& t, std::string_view name) {
  for (const Column& c : t.columns)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace lyx::schema_gen
