// lyxsvc serve as a child process of a test, on a free loopback port of a
// fixture database, with a users file of its own (two clerks and a viewer):
// shared by the API tests and the browser tests. Owns the child and its
// files; sends no request itself.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "database/schema_setup.h"
#include "tests/support/component_db.h"
#include "tests/tools/lyxsvc_run.h"
#include "tests/tools/tool_options.h"
#include "tools/lyxsvc/users.h"

namespace lyx::test {

// The first column of the first row of sql (tbl names take the fixture's
// prefix), read on a connection of its own; "" when there is no row.
inline std::string QueryScalar(const ComponentDb& cdb, const std::string& sql) {
  cli::SqlConnection db;
  std::string error;
  std::vector<cli::SqlRow> rows;
  EXPECT_TRUE(OpenReader(db, cdb, error)) << error;
  EXPECT_TRUE(db.Query(schema::ApplyTablePrefix(sql, cdb.prefix), rows, error)) << error;
  return rows.empty() || rows[0].empty() ? "" : rows[0].begin()->second.value_or("NULL");
}

// The users of every test server: two clerks and a viewer, each with the
// password kServePassword; the clerk "clerk" also has a bearer token.
inline constexpr const char* kServePassword = "correct horse 7";
inline std::string WriteServeUsers(const std::string& path, std::string& token) {
  cli::UserStore store;
  std::string hash, error;
  EXPECT_TRUE(cli::HashPassword(kServePassword, hash, error)) << error;
  for (auto [name, role] : {std::pair{"clerk", cli::Role::kClerk},
                            std::pair{"berit", cli::Role::kClerk},
                            std::pair{"vera", cli::Role::kViewer}})
    store.users.push_back({name, role, hash, cli::NowUtc(), false, "", ""});
  EXPECT_TRUE(cli::IssueToken(store, "clerk", token));
  EXPECT_TRUE(cli::SaveUsers(path, store, error)) << error;
  return path;
}

// lyxsvc serve as a child process on a free loopback port.
class ServeProcess {
 public:
  explicit ServeProcess(const ComponentDb& cdb, std::vector<std::string> extra = {}) {
    err_file_ = test::ScratchDir() + "/serve_" + std::to_string(getpid()) + "_" +
                std::to_string(++count_) + ".err";
    users_file_ = WriteServeUsers(err_file_ + ".users.json", token_);
    std::vector<std::string> args = {LYXSVC_PROGRAM, "serve", "--listen", "127.0.0.1:0",
                                     "--users", users_file_};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const auto& a : test::ToolArguments(test::ToolOptions(cdb, "clerk"))) args.push_back(a);
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      freopen(err_file_.c_str(), "w", stderr);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    port_ = ReadPort(out[0]);
    close(out[0]);
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      Stop();
      Wait();
    }
    // Under the sanitizer builds of test.sh, the server's own reports.
    for (const char* report : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer"})
      EXPECT_EQ(Log().find(report), std::string::npos) << Log();
  }
  int port() const { return port_; }
  void Stop() const { kill(pid_, SIGTERM); }
  int Wait() {  // the exit status; -1 when it did not exit by itself
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = 0;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Log() const { return test::WholeFile(err_file_); }
  const std::string& token() const { return token_; }  // the clerk's bearer token
  const std::string& users_file() const { return users_file_; }

 private:
  // The port of the line "listening on 127.0.0.1:PORT ...", waiting at most a minute.
  static int ReadPort(int fd) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0 && read(fd, &c, 1) == 1)
      line += c;
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  }
  static inline int count_ = 0;
  pid_t pid_ = 0;
  int port_ = 0;
  std::string err_file_, users_file_, token_;
};

}  // namespace lyx::test
