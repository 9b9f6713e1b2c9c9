/*
 * Implements the client connection on libpq, along with the functions that run statements for it.
 * The connection passes one shared Link to its statements; it holds the libpq connection, the
 * autocommit flag, cached table names and the prepared names waiting to be deallocated. Submit
 * first flushes those names, then decides whether a BEGIN is due, and picks a simple query, a
 * single call or a pipeline. RunOwn skips these steps for the client's own catalog queries.
 * Disconnect sets the connection in the Link to null, which Submit and RunOwn test before using
 * it.
 */
#include "database/postgres/pg_connection.h"

#include <cstdlib>

#include "database/postgres/pg_error.h"
#include "database/postgres/pg_statement.h"

namespace lyx::postgres {
namespace {

using client::Status;

// Server notices (a DROP ... IF EXISTS that found nothing, a RAISE NOTICE)
// are not errors and nothing may reach stderr.
void DropNotice(void*, const char*) {}

Status Exec(Link& link, const char* sql) {
  Result res(PQexec(link.conn, sql));
  return Check(link.conn, res.get());
}

// Prepared statements given up by their statements are deallocated a few
// at a time, outside any transaction (an aborted one would refuse them).
void FlushUnused(Link& link) {
  // Waiting for eight names spares a round trip for each one; they go out together as one text of
  // DEALLOCATE commands.
  constexpr size_t kFlushAt = 8;
  if (link.unused_names.size() < kFlushAt || PQtransactionStatus(link.conn) != PQTRANS_IDLE)
    return;
  std::string sql;
  for (const std::string& name : link.unused_names) sql += "DEALLOCATE " + name + ";";
  // The list is emptied whatever the server answers, so a refused name is not tried again.
  link.unused_names.clear();
  Exec(link, sql.c_str());
}

// A text without parameters may hold several statements: the first
// result is kept, unless a later statement fails.
Status RunSimple(Link& link, const char* sql, Result& out) {
  // Nothing was sent, so there is no result and the error can only come from the connection.
  if (!PQsendQuery(link.conn, sql)) return Check(link.conn, nullptr);
  Status st;
  // Has to run until PQgetResult returns null, even after an error, or the connection would not
  // accept the next command.
  while (PGresult* raw = PQgetResult(link.conn)) {
    Result res(raw);
    Status one = Check(link.conn, res.get());
    // For "SELECT 1; SELECT 1/0" the first result is kept, then replaced by the failed one, so
    // that out matches the returned status.
    if (!one.ok && st.ok) {
      st = one;
      out = std::move(res);
    } else if (!out) {
      out = std::move(res);
    }
  }
  return st;
}

// Makes one blocking call. A named statement takes no types here because they were fixed when it
// was prepared; the final 0 asks for results as text.
Status RunOne(Link& link, const Request& r, Result& out) {
  if (r.name)
    out.reset(PQexecPrepared(link.conn, r.name, r.count, r.values, nullptr, nullptr, 0));
  else
    out.reset(PQexecParams(link.conn, r.sql, r.count, r.types, r.values, nullptr, nullptr, 0));
  return Check(link.conn, out.get());
}

bool SendMain(Link& link, const Request& r, const char* const* values) {
  if (r.name)
    return PQsendQueryPrepared(link.conn, r.name, r.count, values, nullptr, nullptr, 0);
  return PQsendQueryParams(link.conn, r.sql, r.count, r.types, values, nullptr, nullptr, 0);
}

// Reads the results of a pipeline up to its sync: one per command, in the
// order sent (BEGIN and PREPARE first, then the runs). The first failure
// is the outcome; the last run's result is kept, of a batch the counts.
Status ReadPipeline(Link& link, int commands, int runs, Request& r, Result& out) {
  Status st;
  int seen = 0, nulls = 0;
  // With BEGIN, PREPARE and three runs, commands is 5 and first_run is 2: index 0 is BEGIN, 1 is
  // PREPARE, and 2 to 4 are the runs.
  const int first_run = commands - runs;
  for (;;) {
    PGresult* raw = PQgetResult(link.conn);
    if (!raw) {
      // In a pipeline a single null only separates the results of two commands. Two in a row mean
      // that nothing more is coming, and a lost connection would never deliver the sync.
      if (++nulls > 1 || PQstatus(link.conn) != CONNECTION_OK) break;
      continue;
    }
    nulls = 0;
    Result res(raw);
    const ExecStatusType status = PQresultStatus(raw);
    if (status == PGRES_PIPELINE_SYNC) break;
    const int index = seen++;
    // The server skips commands after a failure, which st already holds. They are still counted in
    // seen, so that the indexes keep matching the order sent.
    if (status == PGRES_PIPELINE_ABORTED) continue;
    Status one = Check(link.conn, raw);
    // PREPARE is sent directly before the first run, hence the index. The flag records whether the
    // server accepted the name.
    if (r.prepare_sql && index == first_run - 1) r.prepared = one.ok;
    if (!one.ok && st.ok) st = one;
    if (index < first_run || index >= commands) continue;
    // PQcmdTuples returns text, empty for a command without a row count, which atoll turns into 0.
    if (r.counts) (*r.counts)[index - first_run] = std::atoll(PQcmdTuples(raw));
    if (index == commands - 1) out = std::move(res);
  }
  // Fewer results than commands without any reported error means that the exchange broke off, so
  // the connection is asked for the reason.
  if (st.ok && seen < commands) st = Check(link.conn, nullptr);
  return st;
}

// BEGIN, PREPARE and the runs in one round trip.
Status RunPipelined(Link& link, bool begin, Request& r, Result& out) {
  if (!PQenterPipelineMode(link.conn)) return Check(link.conn, nullptr);
  std::vector<const char* const*> runs = r.batch;
  // Without a batch, the request's own values form the only run.
  if (runs.empty()) runs.push_back(r.values);
  // Sized beforehand because ReadPipeline writes by index; runs that the server skips keep 0.
  if (r.counts) r.counts->assign(runs.size(), 0);
  int commands = 0;
  bool sent = true;
  if (begin) {
    sent = PQsendQueryParams(link.conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
    ++commands;
  }
  if (sent && r.prepare_sql) {
    sent = PQsendPrepare(link.conn, r.name, r.prepare_sql, r.count, r.types);
    ++commands;
  }
  // The runs are queued without waiting for the answer to PREPARE. If it is refused, the server
  // skips them up to the sync.
  for (size_t i = 0; sent && i < runs.size(); ++i) {
    sent = SendMain(link, r, runs[i]);
    ++commands;
  }
  Status st;
  if (!sent) st = Check(link.conn, nullptr);
  // The sync is sent even when a send failed, since commands already queued still have results to
  // read. Passing zero commands and runs makes ReadPipeline drain them without storing anything,
  // and the send error remains the outcome.
  if (PQpipelineSync(link.conn)) {
    const int sent_runs = sent ? static_cast<int>(runs.size()) : 0;
    Status read = ReadPipeline(link, sent ? commands : 0, sent_runs, r, out);
    if (st.ok) st = read;
  }
  // libpq leaves pipeline mode only once all results have been read, so this has to follow
  // ReadPipeline.
  PQexitPipelineMode(link.conn);
  return st;
}

class PgConnection final : public client::Connection {
 public:
  explicit PgConnection(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  ~PgConnection() override { Disconnect(); }

  client::Kind ClientKind() const override { return client::Kind::kPostgres; }
  std::string DbmsName() override { return "PostgreSQL"; }
  void* NativeHandle() override { return link_->conn; }
  bool TimesQueries() const override { return false; }

  Status NewStatement(std::unique_ptr<client::Statement>& out) override {
    if (!link_->conn) return client::Failure("The connection is closed.");
    out = std::make_unique<PgStatement>(link_);
    return {};
  }

  // Turning autocommit on commits an open transaction, as ODBC does.
  Status SetAutocommit(bool on) override {
    if (!link_->conn) return client::Failure("The connection is closed.");
    Status st;
    if (on && !link_->autocommit && PQtransactionStatus(link_->conn) != PQTRANS_IDLE)
      st = Exec(*link_, "COMMIT");
    // Turning autocommit off sends nothing; the next Submit on an idle connection issues the
    // BEGIN. The flag changes even if the COMMIT failed.
    link_->autocommit = on;
    return st;
  }

  Status EndTransaction(bool commit) override {
    if (!link_->conn) return client::Failure("The connection is closed.");
    // With no transaction open there is nothing to end. A failed transaction is not idle, so its
    // ROLLBACK is still sent.
    if (PQtransactionStatus(link_->conn) == PQTRANS_IDLE) return {};
    return Exec(*link_, commit ? "COMMIT" : "ROLLBACK");
  }

  Status PrimaryKeys(const std::string& table, std::vector<std::string>& columns) override;

  Status SetConnectOption(int32_t, intptr_t) override {
    return client::Failure("The PostgreSQL client takes no ODBC connection options.");
  }

  // Can be called repeatedly, as the destructor does after an explicit call, because both pointers
  // are set to null. The server drops prepared statements with the session, so the waiting names
  // are simply forgotten.
  Status Disconnect() override {
    if (link_->cancel) PQfreeCancel(link_->cancel);
    if (link_->conn) PQfinish(link_->conn);
    link_->cancel = nullptr;
    link_->conn = nullptr;
    link_->tables.clear();
    link_->unused_names.clear();
    return {};
  }

 private:
  std::shared_ptr<Link> link_;
};

// The primary key of a table visible on the search path, in key order;
// none for a table that does not exist (as the catalog function answers).
Status PgConnection::PrimaryKeys(const std::string& table, std::vector<std::string>& columns) {
  columns.clear();
  if (!link_->conn) return client::Failure("The connection is closed.");
  // indkey lists column numbers in key order and WITH ORDINALITY numbers them, so a key on (b, a)
  // yields b, a whatever their order in the table.
  static const char* const kSql =
      "SELECT a.attname FROM pg_catalog.pg_index i "
      "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
      "CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, n) "
      "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
      "WHERE i.indisprimary AND c.relname = $1 AND pg_catalog.pg_table_is_visible(c.oid) "
      "ORDER BY k.n";
  Result res;
  // Type 0 lets the server infer the type of $1 from the comparison.
  Status st = RunOwn(*link_, kSql, 0, table, res);
  if (!st.ok) return st;
  for (int row = 0; row < PQntuples(res.get()); ++row)
    columns.push_back(PQgetvalue(res.get(), row, 0));
  return st;
}

}  // namespace

Status Submit(Link& link, Request& r, Result& out) {
  out.reset();
  r.prepared = false;
  if (!link.conn) return client::Failure("The connection is closed.");
  // Comes before any BEGIN, because the flush requires an idle connection.
  FlushUnused(link);
  // With autocommit off, a transaction opens only when its first statement arrives; inside an open
  // or failed one no BEGIN is added.
  const bool begin = !link.autocommit && PQtransactionStatus(link.conn) == PQTRANS_IDLE;
  if (!r.name && !r.with_params) {
    if (begin) {
      // Sent separately, since a BEGIN at the front of the text would be the first result, the one
      // that RunSimple keeps.
      Status st = Exec(link, "BEGIN");
      if (!st.ok) return st;
    }
    return RunSimple(link, r.sql, out);
  }
  // A lone command takes one round trip anyway, so a pipeline would gain nothing.
  if (!begin && !r.prepare_sql && r.batch.empty()) return RunOne(link, r, out);
  return RunPipelined(link, begin, r, out);
}

Status RunOwn(Link& link, const char* sql, Oid type, const std::string& value, Result& out) {
  if (!link.conn) return client::Failure("The connection is closed.");
  const char* values[] = {value.c_str()};
  out.reset(PQexecParams(link.conn, sql, 1, &type, values, nullptr, nullptr, 0));
  return Check(link.conn, out.get());
}

// Returns a pointer into the cache of the Link, which Disconnect clears, so it must not be kept
// beyond that. A failed or empty lookup gives null and is not cached; the next call asks again.
const TableNames* NamesOf(Link& link, Oid table) {
  if (const auto it = link.tables.find(table); it != link.tables.end()) return &it->second;
  static const char* const kSql =
      "SELECT c.relname, a.attnum, a.attname FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
      "WHERE c.oid = $1 AND a.attnum > 0 AND NOT a.attisdropped";
  constexpr Oid kOidType = 26;
  Result res;
  if (!RunOwn(link, kSql, kOidType, std::to_string(table), res).ok || PQntuples(res.get()) == 0)
    return nullptr;
  TableNames names;
  names.table = PQgetvalue(res.get(), 0, 0);
  // Keyed by column number rather than row, because dropped columns leave gaps: after dropping
  // column 2 of three, the keys are 1 and 3.
  for (int row = 0; row < PQntuples(res.get()); ++row)
    names.columns[std::atoi(PQgetvalue(res.get(), row, 1))] = PQgetvalue(res.get(), row, 2);
  return &link.tables.emplace(table, std::move(names)).first->second;
}

std::unique_ptr<client::Connection> Connect(const std::string& connect_string, bool /*read_only*/,
                                            Status& st) {
  // The second spelling is tried only when the first is missing or empty.
  auto attribute = [&](const char* key, const char* other) {
    std::string v = client::ConnectAttribute(connect_string, key);
    return v.empty() && other ? client::ConnectAttribute(connect_string, other) : v;
  };
  // Keywords and values, never one conninfo text: a value cannot add keywords.
  const std::string values[] = {attribute("SERVER", "SERVERNAME"), attribute("PORT", nullptr),
                                attribute("UID", "USERNAME"), attribute("PWD", "PASSWORD"),
                                attribute("DATABASE", nullptr), "UTF8"};
  const char* const names[] = {"host", "port", "user", "password", "dbname", "client_encoding"};
  // These hold pointers into values, which must therefore outlive the connect call.
  std::vector<const char*> keys, vals;
  for (size_t i = 0; i < std::size(names); ++i) {
    // An empty setting is left out, so that libpq applies its own default for it.
    if (values[i].empty()) continue;
    keys.push_back(names[i]);
    vals.push_back(values[i].c_str());
  }
  keys.push_back(nullptr);
  vals.push_back(nullptr);
  // The final 0 keeps libpq from expanding a database name that itself looks like a connection
  // string.
  PGconn* conn = PQconnectdbParams(keys.data(), vals.data(), 0);
  st = Check(conn, nullptr, true);
  if (!st.ok) {
    // libpq usually returns an object even for a failed attempt. It has to be released, but only
    // after Check has read its message.
    if (conn) PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, &DropNotice, nullptr);
  auto link = std::make_shared<Link>();
  link->conn = conn;
  // Taken now because a cancel object can be used from another thread while conn is busy with a
  // query.
  link->cancel = PQgetCancel(conn);
  return std::make_unique<PgConnection>(std::move(link));
}

}  // namespace lyx::postgres
