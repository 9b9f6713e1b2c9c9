// The PostgreSQL client's errors: a libpq result, or a connection that
// failed, turned into a client::Status with the SQLSTATE, number and
// message psqlODBC would give. Owns nothing; frees no result.
#pragma once

#include <libpq-fe.h>

#include "database/client.h"

namespace lyx::postgres {

using client::Status;

// The outcome of a statement (res may be null: the connection's own
// error), or of connecting when connecting is set (SQLSTATE 08001).
// Server errors carry the number 1 and "ERROR: <message>[\nDETAIL: ...];
// \nError while executing the query"; connection failures the number 101
// and libpq's message; a connection lost SQLSTATE 08S01 and number 35.
Status Check(PGconn* conn, const PGresult* res, bool connecting = false);

}  // namespace lyx::postgres
