// A statement of the ODBC client: one ODBC statement handle, its
// parameter binding, column description and fetching. Owns the handle;
// the connection it was made on stays the caller's.
#pragma once

#include <sql.h>

#include "database/client.h"

namespace lyx::odbc {

class OdbcStatement final : public client::Statement {
 public:
  explicit OdbcStatement(SQLHSTMT handle) : handle_(handle) {}
  ~OdbcStatement() override;
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;

  client::Status Prepare(const std::string& sql) override;
  client::Status SetQueryTimeout(int32_t seconds) override;
  client::Status ExecuteDirect(const std::string& sql,
                               const std::vector<client::Param>& params) override;
  client::Status ExecutePrepared(const std::vector<client::Param>& params) override;
  client::Status RowCount(int64_t& count) override;
  client::Status DescribeColumns(bool with_base_names,
                                 std::vector<client::ColumnInfo>& columns) override;
  client::Status FetchAll(const std::vector<client::ColumnInfo>& columns,
                          client::FetchKindFn fetch_kind, std::vector<client::Row>& rows) override;
  client::Status CloseCursor() override;
  void Cancel() override;

 private:
  SQLHSTMT handle_;
};

// The primary-key columns of a table through the catalog function.
client::Status PrimaryKeys(SQLHDBC dbc, const std::string& table,
                           std::vector<std::string>& columns);

}  // namespace lyx::odbc
