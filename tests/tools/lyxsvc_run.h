// Test support of the lyxsvc tests: the real program run through the shell
// with its arguments quoted, standard input from a file (or nothing), and
// its exit status and output captured; so is any other program of the
// build. Needs LYXSVC_PROGRAM.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_db.h"

namespace lyx::test {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out, err;
};

inline std::string WholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shell word for the text, whatever it holds.
inline std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Sets (or, for nullopt, unsets) environment variables for one scope, as the
// programs a test runs read them, and puts back what was there.
class EnvironmentScope {
 public:
  using Values = std::map<std::string, std::optional<std::string>>;
  explicit EnvironmentScope(const Values& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  }
  explicit EnvironmentScope(const std::map<std::string, std::string>& values)
      : EnvironmentScope(Values(values.begin(), values.end())) {}
  EnvironmentScope(const std::string& name, std::optional<std::string> value)
      : EnvironmentScope(Values{{name, std::move(value)}}) {}
  ~EnvironmentScope() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs the program with the arguments, reading input_file ("" for none).
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& input_file = "") {
  static std::atomic<int> counter{0};
  const std::string base = ScratchDir() + "/lyxsvc_run_" + std::to_string(getpid()) + "_" +
                           std::to_string(++counter);
  std::string command = ShellQuoted(program);
  for (const std::string& a : args) command += " " + ShellQuoted(a);
  command += " <" + (input_file.empty() ? std::string("/dev/null") : ShellQuoted(input_file)) +
             " >" + ShellQuoted(base + ".out") + " 2>" + ShellQuoted(base + ".err");
  ProgramRun r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = WholeFile(base + ".out");
  r.err = WholeFile(base + ".err");
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return r;
}

// Runs lyxsvc with the arguments, reading input_file ("" for none).
inline ProgramRun RunLyxsvc(const std::vector<std::string>& args,
                            const std::string& input_file = "") {
  return RunProgram(LYXSVC_PROGRAM, args, input_file);
}

}  // namespace lyx::test
