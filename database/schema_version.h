// The version of the component's tables and the oldest version it starts on.
// Written by tools/schema_gen from schema/tables.json: edit that file, not this one.
#pragma once

namespace lyx::db {

// The version the schema files create and lyxsvc upgrade leads to.
inline constexpr int kSchemaVersion = 2;
// The oldest version whose tables hold everything the component reads and writes.
inline constexpr int kOldestUsableSchemaVersion = 1;

}  // namespace lyx::db
