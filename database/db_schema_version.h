// The version of the component's tables in an open database, through the
// layer: reading it (the largest Version of the prefixed tblSchemaVersion,
// or 1 for a database made before that table existed), judging it, and
// running the statements of one upgrade step. Owns no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lyx::db {

// 0 with the version of the tables on the connection (0: the default), or
// a negative layer status with the error trapped as the last one; an empty
// version table is such an error.
int16_t ReadSchemaVersion(int16_t connection, int32_t& version);

// Whether the database of the connection has the table ("tbl" replaced by
// the layer's table prefix): 0, or a negative layer status.
int16_t TableExists(int16_t connection, std::string_view table, bool& exists);

// Why tables of that version do not suit a component that knows versions up
// to `known` and needs at least `oldest`; "" when they suit it.
std::string SchemaVersionProblem(int32_t version, int32_t known, int32_t oldest);

// What one upgrade step did.
struct UpgradeStepResult {
  int16_t status = 0;   // 0, or the negative layer status of the failure (error trapped)
  size_t ran = 0;       // statements that succeeded
  bool undone = true;   // after a failure: nothing of the step remains
};

// Runs the statements of one upgrade step, with "tbl" replaced by the
// layer's table prefix, in one transaction on the connection; on failure
// the transaction is rolled back. Where CREATE TABLE commits by itself
// (MariaDB) the tables the step created are dropped again; a step whose
// other DDL ran before the failure is then not undone (undone false).
// Refused while the caller holds a transaction of its own.
UpgradeStepResult RunUpgradeStep(int16_t connection, const std::vector<std::string>& statements);

}  // namespace lyx::db
