/*
 * Opens, wraps and closes ODBC connections behind the client::Connection interface. An environment
 * is allocated first and marked as ODBC 3, then Connect allocates a connection handle in it and
 * hands that to an OdbcConnection, which logs in through DriverConnect. Adopt wraps a handle that
 * is already open. The owned flag separates the two: without it, neither Disconnect nor the
 * destructor touches the handle. Return codes become a Status through Check and CheckDbc.
 */
#include "database/odbc/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "database/odbc/odbc_error.h"
#include "database/odbc/odbc_statement.h"

namespace lyx::odbc {
namespace {

using client::Status;

SQLCHAR* Chars(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

class OdbcConnection final : public client::Connection {
 public:
  OdbcConnection(SQLHDBC dbc, bool owned) : dbc_(dbc), owned_(owned) {}
  ~OdbcConnection() override {
    if (owned_ && dbc_) {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
  }

  client::Kind ClientKind() const override { return client::Kind::kOdbc; }
  void* NativeHandle() override { return dbc_; }
  bool TimesQueries() const override { return true; }

  std::string DbmsName() override {
    char name[128] = {0};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &len))) return "";
    return name;
  }

  Status NewStatement(std::unique_ptr<client::Statement>& out) override {
    SQLHSTMT h = nullptr;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h);
    // No statement handle exists after a failed allocation, so the diagnostics are read from its
    // parent, the connection.
    if (!SQL_SUCCEEDED(rc)) return CheckDbc(rc, dbc_);
    out = std::make_unique<OdbcStatement>(h);
    return {};
  }

  Status SetAutocommit(bool on) override {
    // ODBC takes integer attributes in the pointer argument itself, so the value is cast, not its
    // address passed.
    const SQLULEN v = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return CheckDbc(
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(v), 0), dbc_);
  }

  Status EndTransaction(bool commit) override {
    return CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), dbc_);
  }

  Status PrimaryKeys(const std::string& table, std::vector<std::string>& columns) override {
    return odbc::PrimaryKeys(dbc_, table, columns);
  }

  Status SetConnectOption(int32_t option, intptr_t value) override {
    return CheckDbc(SQLSetConnectAttr(dbc_, option, reinterpret_cast<SQLPOINTER>(value), 0),
                    dbc_);
  }

  Status Disconnect() override {
    if (!owned_ || !connected_) return {};
    // Cleared before the call, so that neither a second Disconnect nor the destructor disconnects
    // again.
    connected_ = false;
    return CheckDbc(SQLDisconnect(dbc_), dbc_);
  }

  Status DriverConnect(const std::string& connect_string, bool read_only) {
    if (read_only)
      SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE,
                        reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    SQLCHAR out[1024];
    SQLSMALLINT out_len = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, Chars(connect_string), SQL_NTS, out,
                                          sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
    std::memset(out, 0, sizeof out);  // the completed string holds the password
    Status st = CheckDbc(rc, dbc_);
    // Tells the destructor whether a disconnect must come before the handle is freed; after a
    // failed login it only frees.
    connected_ = st.ok;
    return st;
  }

 private:
  SQLHDBC dbc_;
  bool owned_;
  bool connected_ = false;
};

}  // namespace

Status AllocEnvironment(Handle& env) {
  env = nullptr;
  SQLHENV h = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
    return client::Failure("Unable to allocate a database environment");
  // The version must be declared before a connection handle can be allocated in this environment;
  // the driver manager refuses the allocation otherwise.
  const SQLRETURN rc =
      SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  Status st = Check(rc, SQL_HANDLE_ENV, h);
  if (!st.ok) {
    SQLFreeHandle(SQL_HANDLE_ENV, h);
    return st;
  }
  env = h;
  return st;
}

Status FreeEnvironment(Handle env) {
  if (!env) return {};
  return Check(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env);
}

std::unique_ptr<client::Connection> Connect(Handle env, const std::string& connect_string,
                                            bool read_only, Status& st) {
  SQLHDBC h = nullptr;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &h);
  if (!SQL_SUCCEEDED(rc)) {
    st = Check(rc, SQL_HANDLE_ENV, env);
    return nullptr;
  }
  // The object owns the handle from here on, so the early return after a failed login frees it.
  // The diagnostics were copied into st before that.
  auto c = std::make_unique<OdbcConnection>(h, true);
  st = c->DriverConnect(connect_string, read_only);
  if (!st.ok) return nullptr;
  return c;
}

std::unique_ptr<client::Connection> Adopt(Handle dbc) {
  return std::make_unique<OdbcConnection>(static_cast<SQLHDBC>(dbc), false);
}

}  // namespace lyx::odbc
