// Passwords never leave the component in a message: a child process runs
// the component with a marked database password (on a server a login of
// its own; SQLite ignores the password but it still passes through) and
// marked service passwords, through successful calls and through every
// kind of failure (wrong password, unreachable server, a missing database,
// validation, failing saves, work orders and postings whose server errors
// echo the failing row). No Message, no line the child printed on stdout
// or stderr and no file it left in its working or temporary folder (or a
// driver log in /tmp) holds a marker. Runs on SQLite, PostgreSQL and
// MariaDB.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/customers/receivable_rows.h"
#include "tests/reliability/input_fixture.h"
#include "tests/support/triggers.h"

namespace lyx::input {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failure raised by the server when the condition holds for a new or
// changed row of the table. On PostgreSQL a check constraint, whose error
// text repeats the whole failing row; elsewhere a trigger.
test::Refusal FaultTrigger(const std::string& table, const std::string& column,
                           const std::string& value) {
  return {"lyx_fault_" + table, table, "INSERT OR UPDATE", "NEW." + column + " = " + value,
          "injected fault"};
}

void AddFault(const ComponentDb& cdb, const std::string& table, const std::string& column,
              const std::string& value) {
  if (test::IsPostgres()) {
    const std::string when = column + " = " + value;
    Sql(cdb, "ALTER TABLE " + table + " ADD CONSTRAINT lyx_fault_" + table + " CHECK (NOT (" +
                 when + ")) NOT VALID");
    return;
  }
  for (const std::string& sql : test::CreateRefusalSql(FaultTrigger(table, column, value)))
    Sql(cdb, sql);
}

void DropFault(const ComponentDb& cdb, const std::string& table) {
  if (test::IsPostgres()) {
    Sql(cdb, "ALTER TABLE " + table + " DROP CONSTRAINT lyx_fault_" + table);
    return;
  }
  for (const std::string& sql : test::DropRefusalSql(FaultTrigger(table, "", "")))
    Sql(cdb, sql);
}

class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    cdb_ = test::CreateComponentDb({.sample_data = true});
    const std::string id = std::to_string(getpid());
    db_marker_ = "Pw-MARKER-7f3a-" + id;
    svc_marker_ = "Svc-MARKER-c41e-" + id;
    user_ = cdb_.db.user;
    if (test::IsServer()) {
      user_ = "lyx_marker_" + id;
      CreateLogin(cdb_, user_, db_marker_);
    }
    dir_ = test::ScratchDir() + "/secrets-" + id;
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/cwd");
    fs::create_directories(dir_ + "/tmp");
  }
  void TearDown() override {
    if (test::IsServer()) DropLogin(cdb_, user_);
    test::DropComponentDb(cdb_);
    fs::remove_all(dir_);
  }

  bool Start(Main& m, const std::string& password, const std::string& server,
             const std::string& database) {
    return m.Initialize(user_, password, server, cdb_.db.driver, database, cdb_.prefix,
                        cdb_.ini_path, "tester");
  }

  // One line per step: name, result, message.
  void Record(const std::string& step, bool ok, std::string message) {
    for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at))
      message.replace(at, 1, " / ");
    std::ofstream(dir_ + "/messages.txt", std::ios::app)
        << step << "|" << (ok ? "ok" : "failed") << "|" << message << "\n";
  }

  void Step(const std::string& step, Main& m, const std::function<bool()>& call) {
    const bool ok = call();
    Record(step, ok, m.Message());
  }

  // A DSL service on order, with the marked password and answers that its
  // work orders carry.
  Z1_SERVICE_TYPE OrderedService(Main& m, Z1_CUSTOMER_TYPE& c, const std::string& login,
                                 const char* status = "R") {
    Z1_SERVICE_TYPE s;
    s.strServiceType = "DSL";
    m.NewService(s, c);
    s.strServicePeriod = "1M";
    s.strPromotionID = "STANDARD";
    s.strStatus = status;
    s.vntStartDate = test::Day("2026-12-20");
    s.strLogin = login;
    s.strPassword = svc_marker_ + "-" + login;
    s.strName = "Line of " + login;
    for (long a = 1; a <= s.intNumInfo; ++a) s.info(a).strResponse = "answer " + std::to_string(a);
    return s;
  }

  // The calls of the child process; every message goes to the record.
  void RunSteps() {
    const test::TestDatabase& d = cdb_.db;
    test::OnFreshThread([&] {
      Main m;
      const bool started = Start(m, db_marker_, d.server, d.database);
      Record("start", started, m.Message());
      if (!started) return;
      Z1_CUSTOMER_TYPE c = SampleCustomer();
      Services old = Blank(), fresh = Of({OrderedService(m, c, "first")});
      Services active = Of({OrderedService(m, c, "active", "A")});
      Step("save active", m, [&] { return m.UpdateServices(old, active, c); });
      old = Blank();
      Step("save", m, [&] { return m.UpdateServices(old, fresh, c); });
      Services all;
      Step("load all", m, [&] { return m.LoadAllServices(all, c); });
      Z1_SERVICE_TYPE one;
      Step("load one", m, [&] { return m.LoadService(one, fresh(1).vntServiceKey, c); });
      Currency charge;
      Step("charge", m, [&] { return m.GetServiceCharge(one, c, charge); });
      // A changed password raises a modify work order with the new one.
      Services before = Of({one}), edited = Of({one});
      edited(1).strPassword = svc_marker_ + "-changed";
      Step("save changed", m, [&] { return m.UpdateServices(before, edited, c); });

      const int64_t orders = Count(cdb_, "SELECT COUNT(*) FROM tblEvent WHERE CustomerKey = 3");
      Record("work orders written", orders > 0, std::to_string(orders));

      // Validation.
      Z1_SERVICE_TYPE bad = OrderedService(m, c, "second");
      bad.strServicePeriod = "";
      old = Blank(), fresh = Of({bad});
      Step("validation", m, [&] { return m.UpdateServices(old, fresh, c); });

      // The server refuses the service row, the work order, the posting.
      struct Fault {
        const char* step;
        const char* table;
        const char* column;
        const char* value;
      };
      for (const Fault& f : {Fault{"failing save", "tblService", "Name", "'Line of boom'"},
                             Fault{"failing work order", "tblEvent", "CustomerKey", "3"}}) {
        AddFault(cdb_, f.table, f.column, f.value);
        Z1_CUSTOMER_TYPE cc = c;  // the counter goes on: a service ID of its own
        old = Blank(), fresh = Of({OrderedService(m, cc, "boom", "A")});
        Step(f.step, m, [&] { return m.UpdateServices(old, fresh, cc); });
        DropFault(cdb_, f.table);
      }
      Z1_CUSTOMER_TYPE cp = c;
      old = Blank(), fresh = Of({OrderedService(m, cp, "third")});
      Step("save for posting", m, [&] { return m.UpdateServices(old, fresh, cp); });
      AddFault(cdb_, "tblJournal", "SourceCustomerKey", "3");
      Step("failing posting", m, [&] { return m.PostNewServiceCharges(fresh, cp); });
      DropFault(cdb_, "tblJournal");
      Step("posting", m, [&] { return m.PostNewServiceCharges(fresh, cp); });
    });
    // Connections that fail, each with a marked password.
    struct Refused {
      const char* step;
      std::string password, server, database;
    };
    // Port 1 of the loopback host: nothing listens there.
    const std::string unreachable = test::IsMariaDb() ? "127.0.0.1:1" : "/nonexistent-lyx-socket";
    const std::vector<Refused> refused =
        test::IsServer()
            ? std::vector<Refused>{{"wrong password", db_marker_ + "-wrong", d.server, d.database},
                                   {"unreachable server", db_marker_, unreachable, d.database},
                                   {"missing database", db_marker_, d.server, "lyx_no_such_db"}}
            : std::vector<Refused>{{"missing database", db_marker_, d.server,
                                    dir_ + "/no-such-dir/x.db"},
                                   {"odd password", db_marker_ + ";{x}", d.server,
                                    dir_ + "/no-such-dir/y.db"}};
    for (const Refused& r : refused)
      test::OnFreshThread([&] {
        Main m;
        Step(r.step, m, [&] { return Start(m, r.password, r.server, r.database); });
      });
  }

  ComponentDb cdb_;
  std::string db_marker_, svc_marker_, user_, dir_;
};

TEST_F(Secrets, NoMarkedPasswordInMessagesOutputOrLogFiles) {
  const std::time_t started = std::time(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen((dir_ + "/stdout.txt").c_str(), "w", stdout);
    std::freopen((dir_ + "/stderr.txt").c_str(), "w", stderr);
    if (chdir((dir_ + "/cwd").c_str()) != 0) _exit(3);
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    RunSteps();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child process crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir_ + "/stdout.txt");

  // Every step ran as expected, failures with a message.
  std::vector<std::string> failed, leaked;
  std::string summary;
  std::ifstream in(dir_ + "/messages.txt");
  int steps = 0;
  for (std::string line; std::getline(in, line); ++steps) {
    const std::string step = line.substr(0, line.find('|'));
    const std::string rest = line.substr(step.size() + 1);
    const bool ok = rest.starts_with("ok|");
    const std::string message = rest.substr(rest.find('|') + 1);
    const bool should_fail = step.starts_with("failing") || step == "validation" ||
                             step == "wrong password" || step == "unreachable server" ||
                             step.starts_with("missing") || step == "odd password";
    EXPECT_EQ(ok, !should_fail) << step << ": " << message;
    if (should_fail) EXPECT_NE(message, "") << step;
    summary += "  " + step + (ok ? " ok" : " refused: " + message.substr(0, 160)) + "\n";
  }
  EXPECT_EQ(steps, test::IsServer() ? 17 : 16);

  // No marker in the messages, the output, or a file written meanwhile.
  std::vector<fs::path> files = {dir_ + "/messages.txt", dir_ + "/stdout.txt",
                                 dir_ + "/stderr.txt"};
  for (const auto& folder : {dir_ + "/cwd", dir_ + "/tmp"})
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
  for (const auto& e : fs::directory_iterator("/tmp")) {
    // Driver logs by any case of their name (MariaDB's is MAODBC.LOG).
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct stat st {};
    if (!e.is_regular_file() || stat(e.path().c_str(), &st) != 0 || st.st_mtime < started)
      continue;
    if (name.starts_with("mylog_") || name.starts_with("psqlodbc") || name == "sql.log" ||
        name.find("odbc") != std::string::npos)
      files.push_back(e.path());
  }
  for (const fs::path& f : files) {
    const std::string text = ReadFile(f);
    for (const std::string& marker : {db_marker_, svc_marker_})
      if (text.find(marker) != std::string::npos) {
        const size_t at = text.find(marker);
        const size_t from = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const size_t end = std::min(text.find('\n', at), text.size());
        leaked.push_back(f.filename().string() + ": " + text.substr(from, std::min<size_t>(400, end - from)));
      }
  }
  std::printf("[ secrets ] %d steps, %zu files scanned\n%s", steps, files.size(), summary.c_str());
  std::string all;
  for (const std::string& l : leaked) all += l.substr(0, 300) + "\n";
  EXPECT_EQ(all, "") << "marked passwords found";
}

}  // namespace
}  // namespace lyx::input
