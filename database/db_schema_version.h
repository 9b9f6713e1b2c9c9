// The version of the component's tables in an open database, read through
// the layer: the largest Version of the (prefixed) tblSchemaVersion, or 1
// for a database made before that table existed. Reads only; owns no state.
#pragma once

#include <cstdint>
#include <string>

namespace lyx::db {

// 0 with the version of the tables on the connection (0: the default), or
// a negative layer status with the error trapped as the last one; an empty
// version table is such an error.
int16_t ReadSchemaVersion(int16_t connection, int32_t& version);

// Why tables of that version do not suit a component that knows versions up
// to `known` and needs at least `oldest`; "" when they suit it.
std::string SchemaVersionProblem(int32_t version, int32_t known, int32_t oldest);

}  // namespace lyx::db
