// Shared helpers of the database layer tests: one fresh database per test
// program on the backend of the run, and a fresh thread (so a fresh layer
// state) for each test body.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "database/db_connection.h"
#include "interface/value.h"
#include "tests/support/test_db.h"

namespace lyx {

// Readable test failures for values.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kinds[] = {"Empty", "Null",     "Boolean", "Integer", "Long",
                                      "Double", "Currency", "Date",    "String"};
  *os << kinds[static_cast<int>(v.kind())];
  if (!v.IsEmpty() && !v.IsNull()) *os << " " << v.ToText().value_or("");
}

}  // namespace lyx

namespace lyx::test {

// The database of this test program, created on first use, dropped at exit.
inline const TestDatabase& SuiteDatabase() {
  struct Holder {
    TestDatabase db = CreateTestDatabase("dblayer");
    ~Holder() { DropTestDatabase(db); }
  };
  static Holder holder;
  return holder.db;
}

// Runs the body on a new thread: a layer of its own, closed at its end.
inline void OnFreshThread(const std::function<void()>& body) {
  std::thread t(body);
  t.join();
}

// Opens the calling thread's default connection on the database.
inline int16_t OpenLayer(const TestDatabase& db, const std::string& prefix = "") {
  db::SetDefaultConnectParams(db.user, db.password, db.server, db.driver, db.database);
  return db::InitDatabase(true, prefix);
}

// Runs SQL on a connection of its own; fails the test on an error.
inline void Sql(const std::string& sql) {
  const std::string error = ExecuteSql(SuiteDatabase(), sql);
  ASSERT_EQ(error, "") << sql;
}

// Column types that differ between the backends.
inline std::string KeyColumnType() {
  if (IsMariaDb()) return "INTEGER AUTO_INCREMENT PRIMARY KEY";
  return IsPostgres() ? "SERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
}
inline std::string DateTimeType() {
  if (IsMariaDb()) return "DATETIME";
  return IsPostgres() ? "TIMESTAMP" : "TEXT";
}

}  // namespace lyx::test
