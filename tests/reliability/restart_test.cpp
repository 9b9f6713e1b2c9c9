// The PostgreSQL server restarted in immediate mode (as after a server
// crash) while a child process runs a loop of saves and postings. The
// restart is of a throwaway cluster of the test's own (tests/support/
// pg_cluster.sh with a folder and socket of its own), never of the cluster
// the other tests share, and that cluster is stopped and removed at the
// end whatever happens. Checks: every call either committed whole or left
// nothing (a save: its service row with its promotion row; a posting: the
// service charged with its journal rows); a call that answered True
// committed; every failure is reported with the database bracket line;
// the thread whose connection died fails its next call clearly (no hang,
// no crash) and ends cleanly; Initialize on a new thread works once the
// server is back and its calls succeed; the customer's lock mark is gone
// at the end.
// PostgreSQL only (on SQLite there is no server to restart; on MariaDB the
// test has no server of its own to restart, and skips).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interface/main.h"
#include "tests/charging/posting_fixture.h"
#include "tests/reliability/crash_fixture.h"

namespace lyx {
namespace {

using post::Blank;
using post::Ordered;
using post::Services;
using post::StoredCustomer;
using test::ComponentDb;
using namespace std::chrono_literals;

constexpr int kCustomer = 11;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A PostgreSQL cluster of the test's own, started with the suite's script.
class OwnCluster {
 public:
  OwnCluster() : dir_("/tmp/lyx-restart-pg-" + std::to_string(getpid())) {}
  ~OwnCluster() { Stop(); }

  // "" or what went wrong.
  std::string Start() {
    const int rc = Script("start");
    if (rc != 0) return "pg_cluster.sh start failed with " + std::to_string(rc);
    started_ = true;
    return "";
  }
  void Stop() {
    if (started_) Script("stop");
    started_ = false;
  }
  // pg_ctl restart -m immediate, as the cluster's owner; "" or the failure.
  std::string RestartImmediately() {
    const int rc = std::system((AsOwner() + "'" + PgBin() + "/pg_ctl' -D '" + dir_ + "/data' -l '" +
                                dir_ + "/server.log' -w -t 60 -m immediate restart >/dev/null 2>&1")
                                   .c_str());
    return rc == 0 ? "" : "pg_ctl restart failed with " + std::to_string(rc);
  }
  bool Running() {
    return std::system((AsOwner() + "'" + PgBin() + "/pg_ctl' -D '" + dir_ +
                        "/data' status >/dev/null 2>&1")
                           .c_str()) == 0;
  }
  std::string Socket() const { return dir_ + "/sock"; }
  std::string PasswordFile() const { return dir_ + "/pwfile"; }

 private:
  int Script(const char* what) {
    return std::system(("LYX_PG_DIR='" + dir_ + "' bash '" LYX_SOURCE_DIR
                        "/tests/support/pg_cluster.sh' " + what + " >/dev/null")
                           .c_str());
  }
  static std::string PgBin() {
    if (const std::string b = Env("PGBIN"); !b.empty()) return b;
    std::string best;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
      const std::string bin = e.path().string() + "/bin";
      if (std::filesystem::exists(bin + "/pg_ctl") && bin > best) best = bin;
    }
    return best;
  }
  static std::string AsOwner() { return geteuid() == 0 ? "runuser -u postgres -- " : ""; }
  std::string dir_;
  bool started_ = false;
};

// One call of the child as it reported it.
struct Call {
  int thread = 0;
  std::string kind;  // init, save, post, again (the next call after a failure), terminate
  std::string name;  // the service's name (save, post, again)
  bool ok = false;
  std::string message;
};

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = '~';
  return text;
}

Call ParseCall(const std::string& line) {
  Call c;
  std::istringstream in(line);
  std::string ok;
  std::getline(in, ok, '\t');
  c.thread = std::atoi(ok.c_str());
  std::getline(in, c.kind, '\t');
  std::getline(in, c.name, '\t');
  std::getline(in, ok, '\t');
  c.ok = ok == "1";
  std::getline(in, c.message);
  return c;
}

// The child: threads one after another, each starts the component (again
// and again while the server is away) and saves and posts a new service
// per round until told to stop. After a failed call the thread makes one
// more call, then terminates and gives way to a new thread.
int LoopOfCalls(const ComponentDb& cdb, int out, int stop) {
  const auto report = [&](int thread, const char* kind, const std::string& name, bool ok,
                          const std::string& message) {
    const std::string line = std::to_string(thread) + "\t" + kind + "\t" + name + "\t" +
                             (ok ? "1" : "0") + "\t" + OneLine(message) + "\n";
    return write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  const auto stopped = [&] {
    pollfd p{stop, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  };
  int round = 0;
  for (int thread = 1; thread <= 50 && !stopped(); ++thread) {
    std::thread([&] {
      Main m;
      bool up = false;
      for (int attempt = 0; attempt < 150 && !up && !stopped(); ++attempt) {
        up = test::InitializeOn(m, cdb);
        report(thread, "init", "", up, m.Message());
        if (!up) std::this_thread::sleep_for(200ms);
      }
      if (!up) return;
      Z1_CUSTOMER_TYPE c = StoredCustomer(cdb, kCustomer);
      while (!stopped() && round < 400) {
        const std::string name = "svc-" + std::to_string(++round);
        Services old = Blank(), fresh = Blank();
        fresh = Services(1, 1);
        fresh(1) = Ordered(m, c, "STATICIP", "2026-11-01",
                           [&](Z1_SERVICE_TYPE& s) { s.strName = name; });
        bool ok = m.UpdateServices(old, fresh, c);
        report(thread, "save", name, ok, m.Message());
        if (ok) {
          ok = m.PostNewServiceCharges(fresh, c);
          report(thread, "post", name, ok, m.Message());
        }
        if (!ok) {
          const std::string again = "svc-" + std::to_string(++round);
          Services old2 = Blank(), fresh2(1, 1);
          fresh2(1) = Ordered(m, c, "STATICIP", "2026-11-01",
                              [&](Z1_SERVICE_TYPE& s) { s.strName = again; });
          const bool ok2 = m.UpdateServices(old2, fresh2, c);
          report(thread, "again", again, ok2, m.Message());
          const Variant t = m.Terminate();
          report(thread, "terminate", "", true, t.ToText().value_or(""));
          return;
        }
      }
    }).join();
  }
  return 0;
}

class ServerRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::IsMariaDb())
      GTEST_SKIP() << "the restart is of a PostgreSQL cluster of the test's own; there is no "
                      "MariaDB server of the test's own to restart";
    if (!test::IsPostgres())
      GTEST_SKIP() << "SQLite has no server to restart; this test runs on PostgreSQL only";
    unsetenv(db::kFaultAfterStatementsVariable);
    const std::string error = cluster_.Start();
    ASSERT_EQ(error, "");
    for (const char* v : {"LYX_PG_SERVER", "LYX_PG_PASSWORD_FILE", "LYX_PG_USER"})
      saved_.emplace(v, Env(v));
    setenv("LYX_PG_SERVER", cluster_.Socket().c_str(), 1);
    setenv("LYX_PG_PASSWORD_FILE", cluster_.PasswordFile().c_str(), 1);
    setenv("LYX_PG_USER", "lyx", 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    cluster_.Stop();
  }
  OwnCluster cluster_;
  std::map<std::string, std::string> saved_;
};

// Reads the child's lines until the predicate holds, the child ends or the
// time runs out; false when no line came for `quiet` (a hang).
bool ReadUntil(int fd, std::string& pending, std::vector<Call>& calls,
               const std::function<bool()>& done, std::chrono::seconds quiet) {
  auto last = std::chrono::steady_clock::now();
  while (!done()) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 100);
    if (r > 0) {
      char buf[4096];
      const ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) return true;  // the child has ended
      pending.append(buf, static_cast<size_t>(got));
      for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
        calls.push_back(ParseCall(pending.substr(0, at)));
        pending.erase(0, at + 1);
      }
      last = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last > quiet) {
      return false;
    }
  }
  return true;
}

TEST_F(ServerRestart, CallsDuringAnImmediateRestartCommitWholeOrNotAtAllAndANewThreadGoesOn) {
  ComponentDb cdb = post::PostingDb();
  int out[2], stop[2];
  // Close-on-exec: the restarted server must not keep the stop pipe open.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    close(stop[1]);
    _exit(LoopOfCalls(cdb, out[1], stop[0]));
  }
  close(out[1]);
  close(stop[0]);

  std::vector<Call> calls;
  std::string pending;
  const auto posted = [&](size_t from) {
    int n = 0;
    for (size_t i = from; i < calls.size(); ++i) n += calls[i].kind == "post" && calls[i].ok;
    return n;
  };
  // Rounds, a restart, rounds on a new thread; again for each restart.
  const long restarts = crash::EnvNumber("LYX_RESTART_COUNT", 3);
  std::vector<int> restarted_threads;
  for (long r = 0; r < restarts; ++r) {
    SCOPED_TRACE("restart " + std::to_string(r + 1));
    const size_t from = calls.size();
    const int thread_before = calls.empty() ? 1 : calls.back().thread;
    // Two more rounds on a thread whose connection works.
    const auto running = [&] {
      int n = 0;
      for (size_t i = from; i < calls.size(); ++i)
        n += calls[i].kind == "post" && calls[i].ok && calls[i].thread >= thread_before;
      return n >= 2;
    };
    bool alive = ReadUntil(out[0], pending, calls, running, 60s);
    EXPECT_TRUE(alive) << "no progress before the restart";
    const size_t at_restart = calls.size();
    const int restarted_thread = calls.empty() ? 1 : calls.back().thread;
    restarted_threads.push_back(restarted_thread);
    EXPECT_EQ(cluster_.RestartImmediately(), "");
    EXPECT_TRUE(cluster_.Running());
    // Three postings on a later thread.
    const auto recovered = [&] {
      int later = 0;
      for (size_t i = at_restart; i < calls.size(); ++i)
        later += calls[i].thread > restarted_thread && calls[i].kind == "post" && calls[i].ok;
      return later >= 3;
    };
    alive = ReadUntil(out[0], pending, calls, recovered, 60s);
    EXPECT_TRUE(alive) << "the child made no progress for 60 seconds after the restart (a "
                          "hang); last call: "
                       << (calls.empty() ? "" : calls.back().kind + " " + calls.back().message);
    if (!alive) break;
  }
  close(stop[1]);
  ReadUntil(out[0], pending, calls, [] { return false; }, 60s);
  const crash::ChildEnd end = [&] {
    crash::ChildEnd e;
    int status = 0;
    for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(100ms);
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      e.timed_out = true;
    }
    if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    return e;
  }();
  close(out[0]);
  EXPECT_FALSE(end.timed_out) << "the child did not end after it was told to stop";
  EXPECT_EQ(end.signal, 0) << "the child crashed";
  EXPECT_EQ(end.exit_code, 0);

  // What the calls reported.
  const std::regex bracket_line(R"(~~\[-?[0-9]+: [^\]]*\])");
  int failures = 0, inits_refused = 0;
  std::string again_message;
  for (const Call& c : calls) {
    if (c.kind == "terminate" || c.ok) continue;
    ++failures;
    inits_refused += c.kind == "init";
    EXPECT_TRUE(std::regex_search(c.message, bracket_line)) << c.kind << ": " << c.message;
  }
  // Each thread alive at a restart failed a call, failed the next one
  // too, and terminated.
  for (int t : restarted_threads) {
    SCOPED_TRACE("thread " + std::to_string(t));
    std::vector<std::string> kinds;
    for (const Call& c : calls)
      if (c.thread == t && !c.ok) kinds.push_back(c.kind);
    ASSERT_FALSE(kinds.empty()) << "no call of the thread alive at the restart failed";
    EXPECT_TRUE(std::find(kinds.begin(), kinds.end(), "again") != kinds.end());
    int terminated = 0;
    for (const Call& c : calls) {
      terminated += c.thread == t && c.kind == "terminate";
      if (c.thread == t && c.kind == "again") again_message = c.message;
    }
    EXPECT_EQ(terminated, 1);
  }
  std::printf("[ restart  ] %zu restarts, %zu calls, %d failed (%d start-ups refused); a dead "
              "thread's next call said: %s\n",
              restarted_threads.size(), calls.size(), failures, inits_refused,
              again_message.c_str());

  // What the database holds: for every service of the loop, all or nothing.
  const crash::TextResult services = crash::QueryText(
      cdb.db,
      "SELECT s.Name, s.Status, (SELECT COUNT(*) FROM tblServicePromotion p WHERE p.ServiceKey "
      "= s.ServiceKey), (SELECT COUNT(*) FROM tblJournal j WHERE j.ServiceKey = s.ServiceKey), "
      "(SELECT COUNT(*) FROM tblEvent e WHERE e.ServiceKey = s.ServiceKey) FROM tblService s "
      "WHERE s.Name LIKE 'svc-%'");
  ASSERT_EQ(services.error, "");
  std::map<std::string, std::vector<std::string>> stored;  // name -> status, promotions, journal
  for (const crash::Cells& r : services.rows) {
    const std::string name = r[0].value_or("");
    EXPECT_EQ(stored.count(name), 0u) << name << " stored twice";
    stored[name] = {r[1].value_or("NULL"), r[2].value_or(""), r[3].value_or(""),
                    r[4].value_or("")};
  }
  for (const auto& [name, row] : stored) {
    SCOPED_TRACE(name);
    EXPECT_EQ(row[1], "1");  // the promotion row came with the service
    if (row[0] == "A") {
      EXPECT_NE(row[2], "0");  // charged: the journal came with it
      EXPECT_NE(row[3], "0");  // and the work order
    } else {
      EXPECT_EQ(row[0], "R");
      EXPECT_EQ(row[2], "0");
      EXPECT_EQ(row[3], "0");
    }
  }
  for (const Call& c : calls) {
    if (!c.ok || c.name.empty()) continue;
    SCOPED_TRACE(c.kind + " " + c.name);
    ASSERT_EQ(stored.count(c.name), 1u) << "answered True but not stored";
    if (c.kind == "post") EXPECT_EQ(stored[c.name][0], "A");
  }
  const crash::TextResult lock = crash::QueryText(
      cdb.db, "SELECT LockUserID FROM tblCustomer WHERE CustomerKey = " + std::to_string(kCustomer));
  ASSERT_EQ(lock.error, "");
  ASSERT_EQ(lock.rows.size(), 1u);
  EXPECT_FALSE(lock.rows[0][0].has_value()) << "lock mark left: " << lock.rows[0][0].value_or("");
  test::DropComponentDb(cdb);
}

}  // namespace
}  // namespace lyx

