// A statement of the PostgreSQL client: "?" turned into $n, a named prepared
// statement per parameter types, results described and read as psqlODBC
// gives them. Owns its result; the connection stays the connection's.
#pragma once

#include <string>
#include <vector>

#include "database/client.h"
#include "database/postgres/pg_connection.h"

namespace lyx::postgres {

// The statement with each "?" outside quoted literals, quoted identifiers,
// dollar-quoted texts and comments replaced by $1, $2, ...; count is set
// to the number of placeholders.
std::string NumberedPlaceholders(const std::string& sql, int& count);
// The ODBC SQL type psqlODBC reports for a column type (and its type
// modifier, which holds a varchar's length).
int16_t SqlTypeOf(Oid type, int modifier);

class PgStatement final : public client::Statement {
 public:
  explicit PgStatement(std::shared_ptr<Link> link) : link_(std::move(link)) {}
  ~PgStatement() override;
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;

  client::Status Prepare(const std::string& sql) override;
  client::Status SetQueryTimeout(int32_t) override { return {}; }  // the layer's watchdog
  client::Status ExecuteDirect(const std::string& sql,
                               const std::vector<client::Param>& params) override;
  client::Status ExecutePrepared(const std::vector<client::Param>& params) override;
  // The runs in one pipeline: one round trip, with the BEGIN and PREPARE.
  client::Status ExecuteBatch(const std::vector<std::vector<client::Param>>& runs,
                              std::vector<int64_t>& counts) override;
  client::Status RowCount(int64_t& count) override;
  client::Status DescribeColumns(bool with_base_names,
                                 std::vector<client::ColumnInfo>& columns) override;
  client::Status FetchAll(const std::vector<client::ColumnInfo>& columns,
                          client::FetchKindFn fetch_kind, std::vector<client::Row>& rows) override;
  client::Status CloseCursor() override;
  void Cancel() override;

 private:
  client::Status Finish(client::Status st);
  void GiveUpName();
  // Names a new server statement when the types differ from those it was
  // prepared with; true when it must be prepared first.
  bool NeedsPrepare(const std::vector<Oid>& types);

  std::shared_ptr<Link> link_;
  std::string sql_;                   // the prepared text with $n placeholders
  int count_ = 0;                     // its placeholders
  std::string name_;                  // its name on the server; "" until prepared there
  std::vector<Oid> types_;            // the parameter types it was prepared with
  Result result_;
};

}  // namespace lyx::postgres
