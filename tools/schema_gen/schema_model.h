// The description of the component's tables (schema/tables.json) read into
// plain data: tables with their columns, keys and indexes, the SQLite check
// of each stored form, and the ordered upgrade steps. Reads text only; never
// writes files and knows nothing of any server's SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lyx::schema_gen {

// The layer's data types as the description names them.
enum class ColumnType {
  kKey, kKeyRef, kLong, kInteger, kBoolean, kDouble, kCurrency, kDate, kDateTime, kString,
  kMemo
};

struct Column {
  std::string name;
  ColumnType type = ColumnType::kString;
  int width = 0;               // strings only
  bool nullable = true;
  bool nocase = false;         // compared without regard to case
  std::string default_value;   // SQL literal; empty: no default
};

struct IndexColumn {
  std::string name;
  bool null_as_empty = false;  // NULL indexed as '' (a NULL matches an empty value)
};

struct Index {
  std::string name;
  std::vector<IndexColumn> columns;
  bool unique = false;
};

// A set of columns whose values are unique where they are all given.
struct Unique {
  std::string name;  // the index name where a server needs an index for it
  std::vector<std::string> columns;
};

struct Table {
  std::string name;
  std::string about;
  std::vector<Column> columns;
  std::vector<std::string> key;  // empty when a column of type key is the key
  std::vector<Unique> unique;
  std::vector<Index> indexes;
};

struct ColumnRef {
  std::string table, name;
};

// One upgrade step: what it adds, in this order, and statements of its own
// per server folder for anything else.
struct Upgrade {
  int version = 0;
  std::string about;
  bool component_needs = false;  // the component reads or writes what the step adds
  std::vector<std::string> add_tables;
  std::vector<ColumnRef> add_columns;
  std::vector<ColumnRef> add_indexes;  // name: the index
  std::vector<std::pair<std::string, std::vector<std::string>>> statements;  // folder, SQL
};

// The SQLite CHECK of each stored form, with {c} standing for the column.
struct StoredForms {
  std::string date, datetime, currency;
};

struct Description {
  int version = 0;
  std::string version_table;
  StoredForms forms;
  std::vector<Table> tables;
  std::vector<Upgrade> upgrades;  // ordered by version, 2 up to version
};

// Reads the description; false with a reason naming the table or step when
// the text is not a valid description.
bool ParseDescription(std::string_view json_text, Description& out, std::string& error);

const Table* FindTable(const Description& d, std::string_view name);
const Column* FindColumn(const Table& t, std::string_view name);

}  // namespace lyx::schema_gen
