// The native SQLite client: a connection through libsqlite3 that behaves
// towards the layer as the SQLite ODBC driver does (its connect string,
// settings, autocommit and results). Owns the sqlite3 handle it opened
// and nothing of the layer.
#pragma once

#include <memory>
#include <string>

#include "database/client.h"

namespace lyx::sqlite {

// Opens the database the connect string's DATABASE names (a path,
// ":memory:" or a file: URI), created when missing unless NoCreat=1, with
// the JournalMode, FKSupport and Timeout (busy wait in milliseconds) it
// gives. The connect string's password appears in no message.
std::unique_ptr<client::Connection> Connect(const std::string& connect_string, bool read_only,
                                            client::Status& st);

}  // namespace lyx::sqlite
