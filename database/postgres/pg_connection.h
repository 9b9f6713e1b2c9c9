// The PostgreSQL client over libpq: connecting, the transaction a statement
// opens, and sending statements (with BEGIN and PREPARE in one round trip).
// Owns the PGconn and its cancel object; knows nothing of the layer.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/client.h"

namespace lyx::postgres {

// The name of a table and of its columns by number, as the catalogue has them.
struct TableNames {
  std::string table;
  std::unordered_map<int, std::string> columns;
};

// What a connection shares with its statements. A statement may outlive
// the connection's PGconn: conn is then null.
struct Link {
  PGconn* conn = nullptr;
  PGcancel* cancel = nullptr;  // made once; PQcancel may use it from any thread
  bool autocommit = true;
  uint64_t statements_named = 0;
  std::vector<std::string> unused_names;  // prepared statements no longer wanted
  std::unordered_map<Oid, TableNames> tables;
};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One statement to send: direct text (several statements allowed when it
// has no parameters), text with $n parameters, or a prepared statement by
// name, prepared first from prepare_sql when that is given.
struct Request {
  const char* sql = nullptr;
  const char* name = nullptr;
  const char* prepare_sql = nullptr;
  bool with_params = false;
  int count = 0;
  const Oid* types = nullptr;
  const char* const* values = nullptr;
  bool prepared = false;  // out: prepare_sql was prepared under name
  // A batch: the prepared statement run once for each of these values,
  // all in one round trip; counts gets the rows each run changed.
  std::vector<const char* const*> batch;
  std::vector<int64_t>* counts = nullptr;
};

// Sends the request and reads its result whole (of a batch: the row
// counts); opens the transaction first when autocommit is off and none is
// open.
client::Status Submit(Link& link, Request& request, Result& out);
// Runs a statement of the client's own (catalogue look-ups): never opens
// a transaction.
client::Status RunOwn(Link& link, const char* sql, Oid type, const std::string& value,
                      Result& out);
// The table and column names of a table, read once per connection;
// nullptr when the table cannot be read.
const TableNames* NamesOf(Link& link, Oid table);

std::unique_ptr<client::Connection> Connect(const std::string& connect_string, bool read_only,
                                            client::Status& st);

}  // namespace lyx::postgres
