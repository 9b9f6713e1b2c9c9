/*
 * Opens, copies and closes database environments and connections, and runs the caller's
 * transactions on them. Environments and connections live in two fixed slot tables in the state
 * Db() returns, and a handle is a slot's number. SetDefaultConnectParams only stores records;
 * InitDatabase or OpenDefaultConnection turns them into an open environment and connection, and
 * from then on handle 0 resolves to these. Opening takes the lowest free slot, fills its entry
 * from a template record and marks it used only on success. Client failures go through Trap, which
 * records the error and answers a layer code.
 */
#include "database/db_connection.h"

#include <algorithm>

#include "database/db_client.h"
#include "database/db_cursor.h"
#include "database/db_error.h"
#include "database/db_session.h"
#include "database/db_state.h"
#include "database/dialect.h"
#include "database/fault_hook.h"
#include "database/odbc/odbc_connection.h"
#include "database/query_template.h"
#include "interface/messages.h"

namespace lyx::db {
namespace {

constexpr const char* kAccessMethod = "ODBC";  // the access method recorded in every entry

// The connect string of the default connection. Values that could add
// attributes are quoted the way the driver understands; plain values give
// exactly DRIVER={d};SERVER=s;UID=u;PWD=p;DATABASE=db;
std::string DefaultConnectString(std::string_view user, std::string_view password,
                                 std::string_view server, std::string_view driver,
                                 std::string_view database) {
  const Dialect* d = DialectForDriver(driver);
  // Without a known dialect for the driver, the value is put in braces, the general ODBC quoting.
  auto quote = [d](std::string_view key, std::string_view v) {
    return d ? d->QuoteConnectValue(key, v) : BraceQuote(v);
  };
  std::string drv(driver);
  // A closing brace inside a braced value is written twice, so a driver named a}b gives
  // DRIVER={a}}b}; a single one would end the value early.
  std::string braced;  // the driver name already sits in braces
  for (char c : drv) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return "DRIVER={" + braced + "};SERVER=" + quote("SERVER", server) +
         ";UID=" + quote("UID", user) + ";PWD=" + quote("PWD", password) +
         ";DATABASE=" + quote("DATABASE", database) + ";";
}

// Keeps a password (and its quoted form) out of every text the layer keeps.
void RememberSecret(std::string_view password) {
  // Both forms are kept because an error text may quote the connect string, where the password can
  // stand in braces. Empty strings and ones already listed are skipped, so opening repeatedly with
  // one password does not grow the list.
  DatabaseState& db = Db();
  for (std::string secret : {std::string(password), BraceQuote(password)})
    if (!secret.empty() && std::find(db.secrets.begin(), db.secrets.end(), secret) == db.secrets.end())
      db.secrets.push_back(std::move(secret));
}

// Takes the lowest slot without an object. The record may be another slot's entry, used as a
// template; that slot is in use, so it is never the one overwritten here.
int16_t AllocEnvironment(const EnvironmentEntry& record, void* caller_object) {
  DatabaseState& db = Db();
  int16_t slot = 0;
  for (int16_t h = 1; h <= kEnvironmentSlots && !slot; ++h)
    if (!EnvironmentSlot(h).object) slot = h;
  if (!slot) return code::kEnvironmentListFull;
  EnvironmentEntry& e = db.environments[slot - 1];
  e = record;
  // The copied object and ownership belong to the template. Left in place, they would make two
  // slots free the same environment, and a failed allocation below would leave this slot looking
  // used.
  e.object = nullptr;
  e.owned = false;
  if (caller_object) {
    // Ownership stays false, so CloseEnvironment forgets this object without freeing it.
    e.object = caller_object;
    return slot;
  }
  void* env = nullptr;
  client::Status st = odbc::AllocEnvironment(env);
  if (!st.ok) return Trap(st, nullptr, code::kCreateEnvironment);
  e.object = env;
  e.owned = true;
  return slot;
}

// Connects a new session on an environment; the session's dialect comes
// from the server the connection reaches.
int16_t ConnectSession(const EnvironmentEntry& env, const ConnectionEntry& record, Session& s) {
  std::string connect = record.connect_string;
  // A blank connect string falls back to the data source name: "sales" becomes "DSN=sales;".
  if (TrimSpaces(connect).empty())
    connect = record.data_source_name.empty() ? "" : "DSN=" + record.data_source_name + ";";
  // Before connecting, only the driver name can hint at the dialect. The guess supplies connect
  // options and classifies a failed open; it may be null, and then no options are added.
  const Dialect* guess = DialectForDriver(ConnectAttribute(connect, "DRIVER"));
  if (guess) connect += guess->ConnectOptions();
  client::Status st;
  // An environment the layer does not own is the caller's, which makes OpenClient use ODBC
  // whatever the driver is.
  s.conn = OpenClient(env.object, !env.owned, connect, record.read_only, st);
  if (!s.conn) return Trap(st, guess, code::kOpenConnection);
  s.owned = true;
  s.dialect = DialectForDbms(s.conn->DbmsName());
  if (!s.dialect) {
    Release(s);
    return Trap(PlainError("The database server is not supported by this component"),
                code::kOpenConnection);
  }
  // The set-up statements run in order, and the first failure gives the whole connection up, so no
  // session is handed out half prepared.
  for (const std::string& sql : s.dialect->SessionSetup()) {
    st = RunSql(s, sql, {});
    if (!st.ok) {
      const int16_t rc = Trap(st, s.dialect, code::kOpenConnection);
      Release(s);
      return rc;
    }
  }
  if (!s.dialect->ApplyConnectionOptions(*s.conn)) {
    Release(s);
    SetLastError(0, "Error setting Preserve Cursors option");
    return code::kOpenConnection;
  }
  return 0;
}

// The entry is filled before connecting, but its session is stored last. A failure on the way
// therefore leaves the slot free for the next call.
int16_t AllocConnection(int16_t environment, const ConnectionEntry& record, bool read_only,
                        void* caller_object) {
  // This also replaces 0 by the default handle, so the entry below stores a real environment
  // number.
  if (!CheckEnvironment(environment)) return code::kEnvironmentNotOpen;
  int16_t slot = 0;
  for (int16_t h = 1; h <= kConnectionSlots && !slot; ++h)
    if (!ConnectionSlot(h).session) slot = h;
  if (!slot) return code::kConnectionListFull;
  ConnectionEntry& c = ConnectionSlot(slot);
  c = record;
  // The copied record can share the template's session; kept, it would make this slot count as
  // open on the template's connection.
  c.session.reset();
  c.owned = false;
  c.environment = environment;
  c.read_only = read_only;
  auto session = std::make_shared<Session>();
  // A caller's connection is adopted as it stands: its dialect is looked up, but no session set-up
  // or connection options are applied, and the entry is not marked as owned.
  if (caller_object) {
    session->conn = odbc::Adopt(caller_object);
    session->dialect = DialectForDbms(session->conn->DbmsName());
    if (!session->dialect) {
      session->conn.reset();
      return Trap(PlainError("The database server is not supported by this component"),
                  code::kOpenConnection);
    }
  } else {
    const int16_t rc = ConnectSession(EnvironmentSlot(environment), c, *session);
    if (rc != 0) return rc;
    c.owned = true;
  }
  c.session = std::move(session);
  return slot;
}

// The connection a transaction operation acts on.
int16_t TransactionSession(int16_t& handle, Session*& s) {
  if (!CheckEnvironment(handle)) return code::kEnvironmentNotOpen;
  ConnectionEntry& c = ConnectionSlot(handle);
  s = c.session && IsOpen(*c.session) ? c.session.get() : nullptr;
  return 0;
}

}  // namespace

// Writes the resolved handle back to the caller's variable. While the default connection is not
// open, 0 stays 0 and fails the range test.
bool CheckEnvironment(int16_t& h) {
  const DatabaseState& db = Db();
  if (h == 0 && db.default_connection_open) h = db.default_environment_handle;
  return h >= 1 && h <= kEnvironmentSlots && EnvironmentSlot(h).object != nullptr;
}

// Tests only that the slot has a session; TransactionSession additionally asks IsOpen.
bool CheckConnection(int16_t& h) {
  const DatabaseState& db = Db();
  if (h == 0 && db.default_connection_open) h = db.default_connection_handle;
  return h >= 1 && h <= kConnectionSlots && ConnectionSlot(h).session != nullptr;
}

// Neither resolves 0 nor tests for a free slot, whose session is null, so CheckConnection must
// have succeeded on the same variable first.
Session& SessionOf(int16_t connection) { return *ConnectionSlot(connection).session; }

const std::string& TablePrefix() { return Db().table_prefix; }

bool DefaultConnectionOpen() { return Db().default_connection_open; }

// Opens nothing and leaves an open default connection as it is; the records are used by the next
// OpenDefaultConnection that really connects.
int16_t SetDefaultConnectParams(std::string_view user_name, std::string_view password,
                                std::string_view server, std::string_view driver,
                                std::string_view database, void* caller_environment,
                                void* caller_connection) {
  DatabaseState& db = Db();
  db.default_environment = EnvironmentEntry{};
  db.default_environment.access_method = kAccessMethod;
  db.default_connection = ConnectionEntry{};
  db.default_connection.access_method = kAccessMethod;
  db.default_connection.connect_string =
      DefaultConnectString(user_name, password, server, driver, database);
  db.caller_environment = caller_environment;
  db.caller_connection = caller_connection;
  RememberSecret(password);
  return 0;
}

int16_t OpenConnectionWith(std::string_view user_name, std::string_view password,
                           std::string_view server, std::string_view driver,
                           std::string_view database) {
  // Zero resolves only while the default connection is open, so that has to be opened first.
  int16_t environment = 0;
  if (!CheckEnvironment(environment)) return code::kEnvironmentNotOpen;
  ConnectionEntry record;
  record.access_method = kAccessMethod;
  record.connect_string = DefaultConnectString(user_name, password, server, driver, database);
  // Must come before connecting, so that an error trapped during the attempt already has the
  // password removed.
  RememberSecret(password);
  return AllocConnection(environment, record, false, nullptr);
}

// Once it has succeeded, further calls answer 0 and ignore their arguments, a different table
// prefix included. A failed open leaves the flag unset, so the next call clears the tables and
// tries again.
int16_t InitDatabase(bool open_now, std::string_view table_prefix) {
  DatabaseState& db = Db();
  if (db.initialized) return 0;
  ReadFaultHook();
  SetLastError(0, "");
  db.table_prefix = std::string(table_prefix);
  // Left over from an earlier attempt: what the layer opened itself is
  // released, what the caller supplied is only dropped.
  for (auto& r : db.resultsets) r = ResultsetEntry{};
  // Connections go before environments, since ODBC does not free an environment that still has
  // connections allocated.
  for (auto& c : db.connections) c = ConnectionEntry{};
  for (auto& e : db.environments) {
    if (e.owned) odbc::FreeEnvironment(e.object);
    e = EnvironmentEntry{};
  }
  if (open_now) {
    const int16_t rc = OpenDefaultConnection();
    if (rc != 0) return rc;
  }
  db.initialized = true;
  return 0;
}

int16_t OpenDefaultConnection() {
  DatabaseState& db = Db();
  if (db.default_connection_open) return 0;
  const int16_t env = AllocEnvironment(db.default_environment, db.caller_environment);
  if (env < 0) return env;
  const int16_t con = AllocConnection(env, db.default_connection, false, db.caller_connection);
  if (con < 0) {
    // Gives the environment slot back, so repeated failed attempts do not fill the table.
    CloseEnvironment(env);
    return con;
  }
  db.default_environment_handle = env;
  db.default_connection_handle = con;
  // Set last, because from here on 0 resolves to the two handles stored above.
  db.default_connection_open = true;
  return 0;
}

int16_t OpenEnvironment(int16_t template_environment) {
  if (!CheckEnvironment(template_environment)) return code::kEnvironmentNotOpen;
  // No caller object is passed on, so the copy gets an environment of its own even when the
  // template's came from the caller.
  return AllocEnvironment(EnvironmentSlot(template_environment), nullptr);
}

int16_t OpenConnection(int16_t template_connection, std::optional<int16_t> environment) {
  if (!CheckConnection(template_connection)) return code::kConnectionNotOpen;
  const ConnectionEntry record = ConnectionSlot(template_connection);
  // A missing environment and 0 differ: for a template connection in environment 2, a missing one
  // gives 2, while 0 gives the default environment.
  return AllocConnection(environment.value_or(record.environment), record, record.read_only,
                         nullptr);
}

int16_t CloseEnvironment(int16_t environment) {
  if (!CheckEnvironment(environment)) return 0;
  EnvironmentEntry& e = EnvironmentSlot(environment);
  if (e.owned) {
    client::Status st = odbc::FreeEnvironment(e.object);
    // On failure the entry stays as it was, so the handle remains valid and closing can be tried
    // again.
    if (!st.ok) return Trap(st, nullptr, code::kCloseEnvironment);
  }
  e.owned = false;
  e.object = nullptr;
  return 0;
}

int16_t CloseConnection(int16_t connection) {
  if (!CheckConnection(connection)) return 0;
  ConnectionEntry& c = ConnectionSlot(connection);
  // Moving the session out frees the slot even if the release fails. The local pointer keeps the
  // session alive until its dialect has been read for the error.
  std::shared_ptr<Session> session = std::move(c.session);
  c.owned = false;
  const client::Status st = Release(*session);
  if (!st.ok) return Trap(st, session->dialect, code::kCloseConnection);
  return 0;
}

void* GetEnvironment(int16_t environment) {
  if (environment < 1 || environment > kEnvironmentSlots) return nullptr;
  return EnvironmentSlot(environment).object;
}

void* GetConnection(int16_t connection) {
  if (connection < 1 || connection > kConnectionSlots) return nullptr;
  const ConnectionEntry& c = ConnectionSlot(connection);
  return c.session && c.session->conn ? c.session->conn->NativeHandle() : nullptr;
}

int16_t BeginTrans(int16_t handle) {
  Session* s = nullptr;
  if (int16_t rc = TransactionSession(handle, s)) return rc;
  if (!s) return Trap(PlainError("No connection is open with this number"), code::kBeginTrans);
  // Calls do not nest: after two begins, a single commit ends the transaction.
  if (s->user_transaction) return 0;  // already open: the same transaction goes on
  // The transaction of an exclusive edit is the edit's, not the caller's:
  // it gives its lock up, and the caller's begins afresh.
  ReleaseEditTransaction(*s);
  client::Status st = BeginTransaction(*s);
  if (!st.ok) return Trap(st, s->dialect, code::kBeginTrans);
  s->user_transaction = true;
  // Row locking in db_keyset.cpp may restart a transaction that has written nothing, so this must
  // start out false.
  s->transaction_wrote = false;
  return 0;
}

int16_t CommitTrans(int16_t handle) {
  Session* s = nullptr;
  if (int16_t rc = TransactionSession(handle, s)) return rc;
  if (!s) return Trap(PlainError("No connection is open with this number"), code::kCommitTrans);
  if (!s->user_transaction) return 0;  // nothing open: nothing to commit
  if (s->transaction_failed) {
    // The server has already abandoned this transaction; committing
    // would silently roll it back.
    EndTransaction(*s, false);
    // Cleared although an error is answered: the transaction is over, and the next BeginTrans
    // starts a new one.
    s->user_transaction = false;
    return Trap(PlainError("The transaction was rolled back after an earlier error"),
                code::kCommitTrans);
  }
  client::Status st = EndTransaction(*s, true);
  // After a failed commit the transaction still counts as open, so the caller can roll it back.
  if (!st.ok) return Trap(st, s->dialect, code::kCommitTrans);
  s->user_transaction = false;
  return 0;
}

int16_t RollbackTrans(int16_t handle) {
  Session* s = nullptr;
  if (int16_t rc = TransactionSession(handle, s)) return rc;
  // Runs before the session is looked at, so the resultsets are marked even when no connection or
  // transaction is open. The handle is already resolved here: a call with 0 compares against the
  // default environment's number.
  for (int16_t r = 1; r <= kResultsetSlots; ++r) {
    ResultsetEntry& e = ResultsetSlot(r);
    if (e.object && e.state == 1 && e.connection >= 1 && e.connection <= kConnectionSlots &&
        ConnectionSlot(e.connection).environment == handle)
      e.state = 2;
  }
  if (!s) return Trap(PlainError("No connection is open with this number"), code::kRollbackTrans);
  // Nothing of the caller's is open (an exclusive edit's own transaction
  // is left to the edit).
  if (!s->user_transaction) return 0;
  client::Status st = EndTransaction(*s, false);
  if (!st.ok) return Trap(st, s->dialect, code::kRollbackTrans);
  s->user_transaction = false;
  return 0;
}

}  // namespace lyx::db
