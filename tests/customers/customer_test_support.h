// Shared fixtures of the customer tests: a database with the least a
// start-up needs plus the test's own rows, the component started as a
// given user on a thread of its own, and rows read back on a connection
// of their own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "database/db_connection.h"
#include "database/db_query.h"
#include "database/db_resultset.h"
#include "interface/main.h"
#include "interface/records.h"
#include "interface/value.h"
#include "tests/support/component_db.h"

namespace lyx {

inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kinds[] = {"Empty", "Null",     "Boolean", "Integer", "Long",
                                      "Double", "Currency", "Date",    "String"};
  *os << kinds[static_cast<int>(v.kind())];
  if (!v.IsEmpty() && !v.IsNull()) *os << " " << v.ToText().value_or("");
}

}  // namespace lyx

namespace lyx::test {

// The settings start-up needs, with the given OverrideCustomerLock.
inline std::string FixtureIni(int override_lock) {
  return "[Event]\nServiceOpen=SVCOPEN\nServiceModify=SVCMOD\nServiceClose=SVCCLOSE\n"
         "ServiceSuspend=SVCSUSP\nServiceUnsuspend=SVCUNSUSP\n"
         "[ServiceObject]\nOverrideCustomerLock=" +
         std::to_string(override_lock) + "\n";
}

// The catalogue start-up cannot do without, then the test's rows.
inline ComponentDb CustomerDb(const std::vector<std::string>& rows) {
  ComponentDbOptions o;
  o.sample_data = false;
  o.ini_text = FixtureIni(0);
  o.sql = test::EventClassRows();
  for (auto& row : test::MinimalCatalogueRows()) o.sql.push_back(row);
  o.sql.insert(o.sql.end(), rows.begin(), rows.end());
  return CreateComponentDb(o);
}

// A customer row with the given key, ID, mark and lock count ("NULL"
// allowed); Status 'A', no services counted.
inline std::string CustomerRow(int key, const std::string& id, const std::string& lock_user,
                               const std::string& lock_count) {
  return "INSERT INTO tblCustomer (CustomerKey, CustomerID, Status, TotalServiceCount, "
         "LockUserID, LockCount, ModifyCount) VALUES (" +
         std::to_string(key) + ", '" + id + "', 'A', 0, " + lock_user + ", " + lock_count +
         ", 3)";
}

inline void SetOverride(const ComponentDb& cdb, int value) {
  std::ofstream(cdb.ini_path) << FixtureIni(value);
}

// Runs body on a fresh thread with the component started as user.
inline void Started(const ComponentDb& cdb, const std::function<void(Main&)>& body,
                    const std::string& user = "tester") {
  OnFreshThread([&] {
    Main m;
    ASSERT_TRUE(InitializeOn(m, cdb, user)) << m.Message();
    body(m);
  });
}

// The same for a body that needs no component handle.
template <class Body>
void AsUser(const ComponentDb& cdb, const std::string& user, Body body) {
  OnFreshThread([&] {
    Main component;
    ASSERT_TRUE(InitializeOn(component, cdb, user)) << component.Message();
    body();
  });
}

using Columns = std::vector<std::pair<std::string, DataType>>;

// Runs sql on a fresh connection of its own; calls row(rs) for each row.
inline void EachRow(const ComponentDb& cdb, const std::string& sql,
                    const std::function<void(int16_t)>& row) {
  OnFreshThread([&] {
    const TestDatabase& d = cdb.db;
    db::SetDefaultConnectParams(d.user, d.password, d.server, d.driver, d.database);
    ASSERT_EQ(db::InitDatabase(true, cdb.prefix), 0);
    db::QueryRecord q;
    ASSERT_EQ(db::BuildQuery(0, q, sql), 0) << sql;
    const int16_t rs = db::Query(lyxrtStatic, q);
    ASSERT_GT(rs, 0) << sql;
    for (; !db::IsEOF(rs); db::MoveNext(rs)) row(rs);
    db::CloseResultset(rs);
  });
}

// The named columns of the first row of a query, read on a fresh
// connection; Empty for every column when there is no row.
inline std::map<std::string, Variant> ReadRow(const ComponentDb& cdb, const std::string& sql,
                                              const Columns& columns) {
  std::map<std::string, Variant> out;
  bool first = true;
  EachRow(cdb, sql, [&](int16_t r) {
    if (!first) return;
    first = false;
    for (const auto& [name, type] : columns) db::GetField(r, name, type, out[name]);
  });
  return out;
}

// The number of resultset slots open on the calling thread.
inline int OpenResultsets() {
  int n = 0;
  for (int16_t h = 1; h <= 20; ++h) n += db::GetResultset(h) != nullptr;
  return n;
}

// Runs one statement on the calling thread's own connection (so that it
// never waits for a lock this thread holds).
inline int16_t RunOnOwnConnection(const std::string& sql) {
  db::QueryRecord q;
  const int16_t rc = db::BuildQuery(0, q, sql);
  return rc != 0 ? rc : db::Execute(q);
}

}  // namespace lyx::test
