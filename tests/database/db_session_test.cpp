// Which statements the session takes as giving row locks back: a single
// query or row write never does, whatever names it holds; anything else
// that names a transaction end or a savepoint does.
#include <gtest/gtest.h>

#include <string>

#include "database/db_session.h"

namespace lyx::db {
namespace {

TEST(Session, StatementsThatMayGiveRowLocksBack) {
  const struct {
    const char* sql;
    bool releases;
  } cases[] = {
      {"ROLLBACK TO SAVEPOINT lyx_row_lock", true},
      {"release savepoint lyx_row_lock", true},
      {"SAVEPOINT mine", true},
      {"COMMIT", true},
      {"  abort", true},
      {"CALL close_day(); COMMIT", true},
      {"UPDATE t SET n = 1; COMMIT", true},
      {"/* one */ ROLLBACK", true},
      {"SELECT CommitDate FROM tblSavepoint WHERE Note = 'ROLLBACK'", false},
      {"  (SELECT 1) UNION (SELECT 2)", false},
      {"insert into tblAbort (Text) values ('commit')", false},
      {"UPDATE tblService SET Name = ? WHERE ServiceKey = ?", false},
      {"DELETE FROM tblEvent WHERE Status = 'T'", false},
      {"WITH x AS (SELECT 1 AS commit_no) SELECT * FROM x", false},
      {"CREATE TABLE t (n INTEGER)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayReleaseLocks(c.sql), c.releases) << c.sql;
}

}  // namespace
}  // namespace lyx::db
