// lyxsvc init, run as the built program: the database and settings file it
// makes on the test backend (SQLite file or an empty server database),
// that the component starts on them, and that refused or bad input leaves
// nothing behind. Every run also checks that the password never shows.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/main.h"
#include "tests/support/component_db.h"
#include "tests/support/test_db.h"
#include "tests/tools/lyxsvc_run.h"

namespace {

namespace fs = std::filesystem;
using lyx::test::ProgramRun;
using lyx::test::ScratchDir;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A unique name for this test run's files and databases.
std::string UniqueName(const std::string& hint) {
  static std::atomic<int> counter{0};
  return "init_" + hint + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// A target for lyxsvc init on the test backend: a SQLite file that does not
// exist yet, or a new empty database on the server; a settings file beside.
class InitTarget {
 public:
  explicit InitTarget(const std::string& hint) : name_(UniqueName(hint)) {
    dir_ = fs::path(ScratchDir()) / name_;
    fs::create_directories(dir_);
    ini_ = dir_ / "LyxService63S.ini";
    if (lyx::test::IsServer()) {
      db_ = lyx::test::CreateTestDatabase("init");
      password_ = db_.password;
    } else {
      db_.backend = "sqlite";
      db_.driver = "SQLite3";
      db_.database = (dir_ / "service.db").string();
      // The SQLite driver ignores a password, so one can be given to check
      // that it never shows.
      password_ = "s3cret-Pw;{x}";
    }
    password_file_ = dir_ / "password";
    WriteText(password_file_, password_ + "\n");
  }
  ~InitTarget() {
    if (IsServer()) lyx::test::DropTestDatabase(db_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The connection options of lyxsvc for this target.
  std::vector<std::string> ConnectionArgs(const std::string& password_file = "") const {
    std::vector<std::string> args;
    if (IsServer())
      args = {"--driver", db_.driver, "--server",   db_.server,
              "--database", db_.database, "--user", db_.user};
    else
      args = {"--db", db_.database};
    args.insert(args.end(), {"--password-file",
                             password_file.empty() ? password_file_.string() : password_file,
                             "--ini", ini_.string()});
    return args;
  }

  // lyxsvc init with the connection options and the extra arguments.
  ProgramRun Init(const std::vector<std::string>& extra, const std::string& password_file = "") const {
    std::vector<std::string> args = ConnectionArgs(password_file);
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args);
  }

  ProgramRun RunProgram(const std::vector<std::string>& args) const {
    std::vector<std::string> init = {"init"};
    init.insert(init.end(), args.begin(), args.end());
    const ProgramRun run = lyx::test::RunLyxsvc(init);
    EXPECT_EQ(run.out.find(password_), std::string::npos) << "password on stdout: " << run.out;
    EXPECT_EQ(run.err.find(password_), std::string::npos) << "password on stderr: " << run.err;
    return run;
  }

  // Main.Initialize on a fresh thread with the target and the prefix; then,
  // with the sample data, LoadAllServices of the first sample customer.
  void ExpectComponentStarts(const std::string& prefix, bool sample) const {
    lyx::test::OnFreshThread([&] {
      lyx::Main component;
      const bool ok = component.Initialize(db_.user, db_.password, db_.server, db_.driver,
                                           db_.database, prefix, ini_.string(), "tester");
      EXPECT_TRUE(ok) << component.Message();
      EXPECT_EQ(component.Message(), "");
      if (ok && sample) {
        lyx::ServiceArray services;
        lyx::Z1_CUSTOMER_TYPE customer;
        customer.CustomerKey = int32_t{1};
        customer.CustomerID = "C1001";
        EXPECT_TRUE(component.LoadAllServices(services, customer)) << component.Message();
      }
      component.Terminate();
    });
  }

  // Rows of a table, through a plain ODBC connection; -1 when the query
  // fails (for example when the table does not exist).
  long CountRows(const std::string& table) const {
    if (db_.backend == "sqlite" && !fs::exists(db_.database)) return -1;  // connecting creates it
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    long count = -1;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string connect = db_.ConnectString();
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr,
                                       0, nullptr, SQL_DRIVER_NOPROMPT))) {
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
      const std::string sql = "SELECT COUNT(*) FROM " + table;
      SQLINTEGER value = 0;
      SQLLEN indicator = 0;
      if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) &&
          SQL_SUCCEEDED(SQLFetch(stmt)) &&
          SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &indicator)))
        count = value;
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return count;
  }

  bool IsServer() const { return db_.backend != "sqlite"; }
  const std::string& backend() const { return db_.backend; }
  const std::string& driver() const { return db_.driver; }
  const fs::path& dir() const { return dir_; }
  const fs::path& ini() const { return ini_; }
  fs::path db_file() const { return db_.database; }

 private:
  std::string name_;
  fs::path dir_, ini_, password_file_;
  lyx::test::TestDatabase db_;
  std::string password_;
};

// One line on stderr, nothing on stdout.
void ExpectOneLineError(const ProgramRun& run) {
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

struct CreateCase {
  const char* name;
  bool sample;
  const char* prefix;
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class InitCreates : public testing::TestWithParam<CreateCase> {};

TEST_P(InitCreates, DatabaseAndSettingsTheComponentStartsOn) {
  const CreateCase& c = GetParam();
  InitTarget target(c.name);
  std::vector<std::string> args;
  if (c.sample) args.push_back("--sample");
  if (*c.prefix) args.insert(args.end(), {"--prefix", c.prefix});
  const ProgramRun run = target.Init(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Created"), std::string::npos) << run.out;

  const std::string ini = ReadText(target.ini());
  if (c.sample)
    EXPECT_EQ(ini, ReadText(lyx::test::SchemaDir() + "/sample/LyxService63S.ini"));
  else
    EXPECT_NE(ini.find("ServiceUnsuspend=SVCUNSUSP"), std::string::npos) << ini;

  const std::string tbl = *c.prefix ? c.prefix : "tbl";
  EXPECT_EQ(target.CountRows(tbl + "Customer"), c.sample ? 3 : 0);
  EXPECT_EQ(target.CountRows(tbl + "EventClass"), c.sample ? 6 : 5);
  if (*c.prefix) EXPECT_EQ(target.CountRows("tblCustomer"), -1) << "tables without the prefix";
  if (!target.IsServer()) {
    // Only the database file and the settings file are left in the folder
    // (beside the test's password file).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target.dir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LyxService63S.ini", "password", "service.db"}));
  }
  target.ExpectComponentStarts(c.prefix, c.sample);
}

INSTANTIATE_TEST_SUITE_P(Init, InitCreates,
                         testing::Values(CreateCase{"starter", false, ""},
                                         CreateCase{"sample", true, ""},
                                         CreateCase{"sample_prefixed", true, "acme"},
                                         CreateCase{"starter_prefixed", false, "z9_"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitCommand, RefusesToOverwriteWithoutForce) {
  InitTarget target("overwrite");
  // An existing settings file: refused, and the database not touched.
  WriteText(target.ini(), "[Mine]\n");
  ProgramRun run = target.Init({});
  EXPECT_EQ(run.status, 1);
  ExpectOneLineError(run);
  EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(target.ini()), "[Mine]\n");
  EXPECT_EQ(target.CountRows("tblCustomer"), -1) << "no tables after a refused init";

  if (!target.IsServer()) {
    // An existing database file: refused, the file and the settings untouched.
    fs::remove(target.ini());
    WriteText(target.db_file(), "not a database");
    run = target.Init({"--sample"});
    EXPECT_EQ(run.status, 1);
    ExpectOneLineError(run);
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(target.db_file()), "not a database");
    EXPECT_FALSE(fs::exists(target.ini()));
    WriteText(target.ini(), "[Mine]\n");
  }

  // --force replaces both.
  run = target.Init({"--sample", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(target.CountRows("tblCustomer"), 3);
  EXPECT_NE(ReadText(target.ini()), "[Mine]\n");
  target.ExpectComponentStarts("", true);

  // Over tables that exist (a server), or a second time without --force
  // (SQLite): refused, the database and the settings file as they were.
  WriteText(target.ini(), "[Mine]\n");
  run = target.Init(target.IsServer() ? std::vector<std::string>{"--force"}
                                        : std::vector<std::string>{});
  EXPECT_EQ(run.status, 1);
  ExpectOneLineError(run);
  EXPECT_EQ(ReadText(target.ini()), "[Mine]\n");
  EXPECT_EQ(target.CountRows("tblCustomer"), 3);
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // after the connection options
  int status;
  const char* error;          // part of the one-line error
  std::string password_file;  // "" = the target's
};

// The SQLite file holds the service passwords: it, and the -wal and -shm
// files that the component's connections add beside it, are readable by
// their owner only, whatever the umask; also a file replaced with --force.
TEST(InitCommand, TheSqliteFileIsReadableByItsOwnerOnly) {
  const auto mode = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  struct NoUmask {
    mode_t before = ::umask(0);
    ~NoUmask() { ::umask(before); }
  } no_umask;
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced with --force" : "a new file");
    const fs::path dir = fs::path(ScratchDir()) / UniqueName("mode");
    fs::create_directories(dir);
    const fs::path db = dir / "service.db";
    const fs::path ini = dir / "LyxService63S.ini";
    if (replace) {
      WriteText(db, "an older file");
      ASSERT_EQ(mode(db), 0666);
    }
    std::vector<std::string> args = {"init", "--sample", "--db", db.string(), "--ini", ini.string()};
    if (replace) args.push_back("--force");
    const ProgramRun run = lyx::test::RunLyxsvc(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(mode(db), 0600);
    lyx::test::OnFreshThread([&] {
      lyx::Main component;
      ASSERT_TRUE(component.Initialize("", "", "", "SQLite3", db.string(), "", ini.string(),
                                       "tester"))
          << component.Message();
      EXPECT_EQ(mode(db.string() + "-wal"), 0600);
      EXPECT_EQ(mode(db.string() + "-shm"), 0600);
      component.Terminate();
    });
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

TEST(InitCommand, BadInputWritesNothing) {
  InitTarget target("bad");
  const std::string& backend = target.backend();
  // A schema folder without the backend's schema, and one with the schema
  // but without the sample data.
  const fs::path empty_schema = target.dir() / "empty-schema";
  const fs::path no_sample = target.dir() / "no-sample";
  fs::create_directories(empty_schema / "sample");
  fs::create_directories(no_sample / backend);
  fs::copy_file(lyx::test::SchemaDir() + "/" + backend + "/schema.sql",
                no_sample / backend / "schema.sql");
  const fs::path missing = target.dir() / "missing";
  // One with sample data that fails after the schema has run through.
  const fs::path bad_sample = target.dir() / "bad-sample";
  fs::create_directories(bad_sample / "sample");
  fs::copy(no_sample, bad_sample, fs::copy_options::recursive);
  WriteText(bad_sample / "sample" / "sample.sql", "INSERT INTO tblNoSuchTable (x) VALUES (1);\n");
  fs::copy_file(lyx::test::SchemaDir() + "/sample/LyxService63S.ini",
                bad_sample / "sample" / "LyxService63S.ini");

  const std::vector<BadCase> cases = {
      {"missing schema folder", {"--schema", missing.string()}, 2, "does not exist"},
      {"schema folder without the schema", {"--schema", empty_schema.string()}, 2,
       "schema.sql"},
      {"schema folder without the sample data",
       {"--schema", no_sample.string(), "--sample"}, 2, "sample.sql"},
      {"sample data that fails", {"--schema", bad_sample.string(), "--sample"}, 1,
       "Cannot load the sample data"},
      {"bad table prefix", {"--prefix", "9lives"}, 2, "prefix"},
      {"too long a table prefix", {"--prefix", std::string(21, 'a')}, 2, "prefix"},
      {"unreadable password file", {}, 2, "password file", missing.string()},
      {"unknown option", {"--colour"}, 0, "colour"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = target.Init(c.args, c.password_file);
    if (c.status)
      EXPECT_EQ(run.status, c.status);
    else
      EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    if (c.status) ExpectOneLineError(run);
    EXPECT_FALSE(fs::exists(target.ini()));
    if (!target.IsServer()) EXPECT_FALSE(fs::exists(target.db_file()));
    EXPECT_EQ(target.CountRows("tblCustomer"), -1) << "tables left behind";
  }

  // An unreachable database.
  std::vector<std::string> unreachable =
      target.IsServer()
          ? std::vector<std::string>{"--driver", target.driver(), "--server", missing.string(),
                                     "--database", "nowhere"}
          : std::vector<std::string>{"--db", (missing / "service.db").string()};
  unreachable.insert(unreachable.end(), {"--ini", target.ini().string()});
  const ProgramRun run = target.RunProgram(unreachable);
  EXPECT_EQ(run.status, 1);
  ExpectOneLineError(run);
  EXPECT_FALSE(fs::exists(target.ini()));
  for (const auto& entry : fs::directory_iterator(target.dir()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();

  // Nothing was created: the whole init still runs on the target.
  EXPECT_EQ(target.CountRows("tblCustomer"), -1);
  const ProgramRun good = target.Init({});
  EXPECT_EQ(good.status, 0) << good.err;
  target.ExpectComponentStarts("", false);
}

}  // namespace
