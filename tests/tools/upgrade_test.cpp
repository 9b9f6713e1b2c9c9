// lyxsvc upgrade, run as the built program on the test backend: a database
// made with the first version's schema file and loaded with the sample data
// comes out with every row kept and with the same tables, columns, keys,
// indexes, collations and checks as a database made with today's schema
// file (compared in the server's catalogue); a second run has nothing to
// do; a failing step is rolled back; newer tables are refused.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "database/schema_setup.h"
#include "database/schema_version.h"
#include "interface/main.h"
#include "tests/support/component_db.h"
#include "tests/support/test_db.h"
#include "tests/tools/lyxsvc_run.h"

namespace lyx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "upg";

// A plain ODBC connection of the test, reading every value as text.
class Plain {
 public:
  explicit Plain(const test::TestDatabase& db) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    const std::string connect = db.ConnectString();
    ok_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS,
                                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  }
  ~Plain() {
    if (ok_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  SQLHDBC dbc() const { return dbc_; }
  bool ok() const { return ok_; }

  // The names of the result columns of a query.
  std::vector<std::string> ColumnNames(const std::string& sql) const {
    std::vector<std::string> names;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt, &columns);
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &digits, &nullable);
        names.push_back(reinterpret_cast<char*>(name));
      }
    } else {
      ADD_FAILURE() << sql;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return names;
  }

  // Each row as its values joined by "|" (NULL as "<null>"); the rows
  // sorted, so that the order a server returns them in plays no part.
  std::vector<std::string> Rows(const std::string& sql) const {
    std::vector<std::string> rows;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      SQLCHAR state[6] = {}, message[512] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
      ADD_FAILURE() << sql << ": " << message;
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      return rows;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::string row;
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        char buffer[4096];
        SQLLEN indicator = 0;
        SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        row += (c > 1 ? "|" : "") + (indicator == SQL_NULL_DATA ? "<null>" : std::string(buffer));
      }
      rows.push_back(row);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool ok_ = false;
};

// A CREATE TABLE text as its sorted parts (columns and constraints, spaces
// made single), so that a column added by ALTER TABLE compares equal.
std::string TableParts(const std::string& sql) {
  const size_t open = sql.find('('), close = sql.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return sql;
  std::vector<std::string> parts(1);
  int depth = 0;
  for (size_t i = open + 1; i < close; ++i) {
    const char c = sql[i];
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == ',' && depth == 0) {
      parts.emplace_back();
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (!parts.back().empty() && parts.back().back() != ' ') parts.back() += ' ';
    } else {
      parts.back() += c;
    }
  }
  for (std::string& p : parts)
    while (!p.empty() && p.back() == ' ') p.pop_back();
  std::sort(parts.begin(), parts.end());
  std::string out = sql.substr(0, open) + "(";
  for (const std::string& p : parts) out += p + ";";
  return out;
}

// What the server's catalogue says of the tables: per kind of fact, rows.
std::map<std::string, std::vector<std::string>> Catalogue(const Plain& con) {
  std::map<std::string, std::vector<std::string>> c;
  if (test::Backend() == "sqlite") {
    for (std::string row : con.Rows("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                    "WHERE name NOT LIKE 'sqlite_%'")) {
      if (row.rfind("table|", 0) == 0) row = TableParts(row);
      c["objects"].push_back(row);
    }
    c["columns"] = con.Rows(
        "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_master m, "
        "pragma_table_info(m.name) p WHERE m.type = 'table'");
  } else if (test::IsPostgres()) {
    c["columns"] = con.Rows(
        "SELECT table_name, column_name, data_type, character_maximum_length, numeric_precision, "
        "numeric_scale, datetime_precision, is_nullable, column_default, is_identity, "
        "identity_generation, collation_name FROM information_schema.columns "
        "WHERE table_schema = current_schema()");
    c["indexes"] = con.Rows(
        "SELECT tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = "
        "current_schema()");
    c["constraints"] = con.Rows(
        "SELECT conrelid::regclass::text, conname, contype, pg_get_constraintdef(oid) "
        "FROM pg_constraint WHERE connamespace = current_schema()::regnamespace");
    c["triggers"] = con.Rows("SELECT tgname FROM pg_trigger WHERE NOT tgisinternal");
  } else {
    c["columns"] = con.Rows(
        "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, "
        "COLLATION_NAME, COLUMN_KEY, EXTRA, GENERATION_EXPRESSION FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()");
    c["indexes"] = con.Rows(
        "SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME, COLLATION "
        "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()");
    c["tables"] = con.Rows(
        "SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
        "WHERE TABLE_SCHEMA = DATABASE()");
    c["checks"] = con.Rows(
        "SELECT TABLE_NAME, CONSTRAINT_NAME, CHECK_CLAUSE FROM "
        "information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()");
    c["triggers"] = con.Rows(
        "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()");
  }
  return c;
}

// The prefixed tables of the database, from the catalogue.
std::vector<std::string> Tables(const Plain& con) {
  std::vector<std::string> tables;
  const std::string sql =
      test::Backend() == "sqlite"
          ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
          : "SELECT table_name FROM information_schema.tables WHERE table_schema = " +
                std::string(test::IsPostgres() ? "current_schema()" : "DATABASE()");
  for (const std::string& t : con.Rows(sql)) tables.push_back(t);
  return tables;
}

// The rows of every table, as the query that reads them and its rows.
std::map<std::string, std::vector<std::string>> AllRows(const Plain& con) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& t : Tables(con)) {
    std::string list;
    for (const std::string& c : con.ColumnNames("SELECT * FROM " + t + " WHERE 1 = 0"))
      list += (list.empty() ? "" : ", ") + (test::IsMariaDb() ? "`" + c + "`" : '"' + c + '"');
    const std::string sql = "SELECT " + list + " FROM " + t;
    rows[sql] = con.Rows(sql);
  }
  return rows;
}

// A database on the test backend with the tables of one schema folder.
struct Target {
  test::TestDatabase db;
  std::string password_file;

  explicit Target(const std::string& schema_dir, bool sample) {
    db = test::CreateTestDatabase("upg");
    password_file = test::ScratchDir() + "/upgrade_pw_" + std::to_string(::getpid());
    std::ofstream(password_file) << db.password << "\n";
    Plain con(db);
    const schema::SetupOptions so{schema_dir, db.backend, kPrefix};
    schema::SetupResult r = schema::CreateSchema(con.dbc(), so);
    EXPECT_EQ(r.status, schema::kOk) << r.error;
    if (sample) {
      r = schema::LoadDataFile(con.dbc(), so,
                               schema::DataFilePath(test::SchemaDir(), db.backend, "sample.sql"));
      EXPECT_EQ(r.status, schema::kOk) << r.error;
    }
  }
  ~Target() {
    test::DropTestDatabase(db);
    fs::remove(password_file);
  }

  test::ProgramRun Upgrade(const std::vector<std::string>& extra = {},
                           const std::string& prefix = kPrefix) const {
    std::vector<std::string> args = {"upgrade", "--prefix", prefix, "--password-file",
                                     password_file};
    if (test::IsServer())
      args.insert(args.end(), {"--driver", db.driver, "--server", db.server, "--database",
                               db.database, "--user", db.user});
    else
      args.insert(args.end(), {"--db", db.database});
    args.insert(args.end(), extra.begin(), extra.end());
    test::ProgramRun run = test::RunLyxsvc(args);
    if (!db.password.empty()) {
      EXPECT_EQ(run.out.find(db.password), std::string::npos);
      EXPECT_EQ(run.err.find(db.password), std::string::npos);
    }
    return run;
  }
};

std::string FirstVersion() { return test::SchemaDir() + "/versions/1"; }

TEST(UpgradeCommand, TheFirstVersionComesUpWithItsRowsAndTheTablesOfANewDatabase) {
  Target old_db(FirstVersion(), true);
  std::map<std::string, std::vector<std::string>> before;
  {
    Plain con(old_db.db);
    ASSERT_TRUE(con.ok());
    before = AllRows(con);
  }
  ASSERT_GE(before.size(), 37u);
  const test::ProgramRun run = old_db.Upgrade();
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("from version 1 to 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("now version " + std::to_string(db::kSchemaVersion)), std::string::npos)
      << run.out;

  Target new_db(test::SchemaDir(), true);
  Plain upgraded(old_db.db), fresh(new_db.db);
  // Every row of every table, in the columns it had, is still there.
  for (const auto& [query, rows] : before) {
    SCOPED_TRACE(query);
    EXPECT_EQ(upgraded.Rows(query), rows);
  }
  const auto want = Catalogue(fresh), got = Catalogue(upgraded);
  for (const auto& [kind, rows] : want) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(got.at(kind), rows);
  }
  // The version row of each step rather than the one a new database writes.
  std::vector<std::string> versions;
  for (int v = 2; v <= db::kSchemaVersion; ++v) versions.push_back(std::to_string(v));
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(upgraded.Rows(std::string("SELECT Version FROM ") + kPrefix + "SchemaVersion"),
            versions);

  const test::ProgramRun again = old_db.Upgrade();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("version " + std::to_string(db::kSchemaVersion) +
                           ", the current one: nothing to do"),
            std::string::npos)
      << again.out;
}

// The oldest version the component starts on is the truth about the first
// version's tables: on them it starts and reads a customer's services, or
// it refuses them naming lyxsvc upgrade.
TEST(UpgradeCommand, TheComponentStartsOnTheFirstVersionExactlyWhenItSaysItCan) {
  Target old_db(FirstVersion(), true);
  const bool usable = db::kOldestUsableSchemaVersion <= 1;
  test::OnFreshThread([&] {
    Main component;
    const bool ok = component.Initialize(old_db.db.user, old_db.db.password, old_db.db.server,
                                         old_db.db.driver, old_db.db.database, kPrefix,
                                         test::SchemaDir() + "/sample/LyxService63S.ini",
                                         "tester");
    EXPECT_EQ(ok, usable) << component.Message();
    if (!usable) {
      EXPECT_NE(component.Message().find("lyxsvc upgrade"), std::string::npos);
      return;
    }
    ServiceArray services;
    Z1_CUSTOMER_TYPE customer;
    customer.CustomerKey = int32_t{1};
    customer.CustomerID = "C1001";
    EXPECT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
    EXPECT_GT(services.Count(), 0);
    component.Terminate();
  });
}

// A copy of the schema folder whose step to version 2 ends in a statement
// that fails.
std::string BrokenSchemaFolder(const std::string& backend) {
  const fs::path dir =
      fs::path(test::ScratchDir()) / ("upgrade_broken_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / backend);
  fs::copy(test::SchemaDir() + "/" + backend + "/upgrade", dir / backend / "upgrade");
  std::ofstream(dir / backend / "upgrade" / "002.sql", std::ios::binary | std::ios::app)
      << "\nINSERT INTO tblNoSuchTable (A) VALUES (1);\n";
  return dir.string();
}

TEST(UpgradeCommand, AFailingStepIsRolledBackAndNewerTablesAreRefused) {
  Target old_db(FirstVersion(), false);
  const std::string broken = BrokenSchemaFolder(old_db.db.backend);
  const test::ProgramRun failed = old_db.Upgrade({"--schema", broken});
  EXPECT_EQ(failed.status, 1) << failed.err << failed.out;
  EXPECT_NE(failed.err.find("The step to version 2 failed at statement 3 of 3"),
            std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("rolled back, the tables stay at version 1"), std::string::npos)
      << failed.err;
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
  {
    // Servers may list the names in lower case.
    Plain con(old_db.db);
    std::vector<std::string> tables = Tables(con);
    for (std::string& t : tables)
      for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto has = [&](const char* t) {
      return std::find(tables.begin(), tables.end(), t) != tables.end();
    };
    EXPECT_FALSE(has("upgschemaversion"));
    EXPECT_TRUE(has("upgservice"));
  }
  fs::remove_all(broken);

  // Another prefix names no tables of the component: nothing is made for it.
  test::ProgramRun other = old_db.Upgrade({}, "other");
  EXPECT_EQ(other.status, 1) << other.err << other.out;
  EXPECT_NE(other.err.find("no tables of the component with the prefix other"),
            std::string::npos)
      << other.err;
  {
    Plain con(old_db.db);
    for (const std::string& t : Tables(con)) EXPECT_NE(t.rfind("other", 0), 0u) << t;
  }

  ASSERT_EQ(old_db.Upgrade().status, 0);
  const std::string newer = std::to_string(db::kSchemaVersion + 1);
  ASSERT_EQ(test::ExecuteSql(old_db.db, std::string("INSERT INTO ") + kPrefix +
                                            "SchemaVersion (Version) VALUES (" + newer + ")"),
            "");
  const test::ProgramRun refused = old_db.Upgrade();
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("version " + newer + ", newer than version " +
                             std::to_string(db::kSchemaVersion)),
            std::string::npos)
      << refused.err;

  const test::ProgramRun no_step = old_db.Upgrade({"--schema", "/nonexistent/schema"});
  EXPECT_EQ(no_step.status, 2) << no_step.err;
}

}  // namespace
}  // namespace lyx
