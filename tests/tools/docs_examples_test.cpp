// The examples of README.md and docs/*.md run as printed. Each page's
// ```console blocks are read as "$ command" lines (continued by "> " lines)
// and the output shown after them; a fenced block after a line
// <!-- file: NAME --> is a file the page's commands read. The steps of one
// page run in page order in bash, in a fresh folder of the page, with the
// built lyxsvc first on PATH, and every command must exit with 0 and print
// what the page shows ("..." in the shown output stands for any text, and a
// line of its own "..." for any number of lines). The convention for
// writers of pages is at the top of docs/README.md. The examples use
// lyxsvc's own SQLite file, so they run once, in the SQLite variant.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/lyxsvc_run.h"

namespace lyx {
namespace {

namespace fs = std::filesystem;

// One thing a page does, in page order: write a file or run a command.
struct Step {
  int line = 0;                       // page line of the command or of the file's fence
  std::string file;                   // the file written ("" for a command)
  std::string text;                   // the command (continuations joined) or the contents
  std::vector<std::string> expected;  // the output the page shows after the command
};

struct Page {
  std::string name;  // as the reports name it, e.g. docs/json.md
  std::vector<Step> steps;
  int console_blocks = 0;
  int file_blocks = 0;
  std::vector<std::string> errors;  // malformed runnable blocks, with their lines
};

std::string RightTrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(RightTrimmed(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The commands of a console block and the output shown after each.
void ReadConsoleBlock(const std::vector<std::string>& body, int first_line, Page& page) {
  for (size_t i = 0; i < body.size(); ++i) {
    const std::string& line = body[i];
    const int at = first_line + static_cast<int>(i);
    if (line == "$" || line.rfind("$ ", 0) == 0) {
      page.steps.push_back(Step{at, "", line.size() > 2 ? line.substr(2) : "", {}});
    } else if (page.steps.empty() || page.steps.back().line < first_line) {
      page.errors.push_back(page.name + ":" + std::to_string(at) + ": output before any command");
      return;
    } else if ((line == ">" || line.rfind("> ", 0) == 0) && page.steps.back().expected.empty()) {
      page.steps.back().text += "\n" + (line.size() > 2 ? line.substr(2) : "");
    } else {
      page.steps.back().expected.push_back(line);
    }
  }
  for (Step& step : page.steps)
    while (step.line >= first_line && !step.expected.empty() && step.expected.back().empty())
      step.expected.pop_back();
}

// The runnable blocks of a page in Markdown: console blocks and file blocks.
Page ReadPage(const std::string& name, const std::string& markdown) {
  static const std::regex fence(R"(^(```+|~~~+)\s*([A-Za-z0-9_+-]*)\s*$)");
  static const std::regex file_mark(R"(^<!--\s*file:\s*(\S+)\s*-->$)");
  static const std::regex plain_name(R"([A-Za-z0-9][A-Za-z0-9._-]*)");
  Page page{name, {}, 0, 0, {}};
  const std::vector<std::string> lines = Lines(markdown);
  std::string file;  // named by the last non-blank line before a fence
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, file_mark)) {
      file = m[1];
      continue;
    }
    if (!std::regex_match(lines[i], m, fence)) {
      if (!lines[i].empty()) file.clear();
      continue;
    }
    const std::string close = m[1], info = m[2];
    const int open_line = static_cast<int>(i) + 1;
    std::vector<std::string> body;
    for (++i; i < lines.size() && RightTrimmed(lines[i]) != close; ++i) body.push_back(lines[i]);
    if (i == lines.size() && (!file.empty() || info == "console"))
      page.errors.push_back(name + ":" + std::to_string(open_line) + ": block never closed");
    if (!file.empty()) {
      if (!std::regex_match(file, plain_name))
        page.errors.push_back(name + ":" + std::to_string(open_line - 1) +
                              ": a file name without folders is needed, not " + file);
      std::string contents;
      for (const std::string& line : body) contents += line + "\n";
      page.steps.push_back(Step{open_line, file, contents, {}});
      ++page.file_blocks;
    } else if (info == "console") {
      ReadConsoleBlock(body, open_line + 1, page);
      ++page.console_blocks;
    }
    file.clear();
  }
  return page;
}

// One shown line against one printed line; "..." stands for any text.
bool LineMatches(const std::string& shown, const std::string& printed) {
  const std::string marker = "...";
  size_t from = 0, at = 0;
  bool first = true;
  while (true) {
    const size_t next = shown.find(marker, from);
    const std::string piece = shown.substr(from, next == std::string::npos ? next : next - from);
    if (next == std::string::npos) {
      if (first) return piece == printed;
      return printed.size() >= at + piece.size() &&
             printed.compare(printed.size() - piece.size(), piece.size(), piece) == 0;
    }
    if (first ? printed.compare(0, piece.size(), piece) != 0
              : (at = printed.find(piece, at)) == std::string::npos)
      return false;
    at += piece.size();
    first = false;
    from = next + marker.size();
  }
}

// The shown output against the printed one; a line "..." stands for any
// number of lines, none included.
bool OutputMatches(const std::vector<std::string>& shown, const std::vector<std::string>& printed) {
  // can[i][j]: shown lines from i on match printed lines from j on.
  std::vector<std::vector<char>> can(shown.size() + 1, std::vector<char>(printed.size() + 1, 0));
  can[shown.size()][printed.size()] = 1;
  for (size_t i = shown.size(); i-- > 0;)
    for (size_t j = printed.size() + 1; j-- > 0;)
      can[i][j] = shown[i] == "..." ? can[i + 1][j] || (j < printed.size() && can[i][j + 1])
                                    : j < printed.size() && LineMatches(shown[i], printed[j]) &&
                                          can[i + 1][j + 1];
  return can[0][0] != 0;
}

// The shown lines against the printed ones, aligned so that as many shown
// lines as can match do; a "..." line takes any printed lines between them.
struct Alignment {
  enum Kind { kMatch, kElision, kElided, kShownOnly, kPrintedOnly } kind;
  std::string text;
};
std::vector<Alignment> Align(const std::vector<std::string>& shown,
                             const std::vector<std::string>& printed) {
  const size_t n = shown.size(), m = printed.size();
  // best[i][j]: most shown lines matched from shown line i and printed line j on.
  std::vector<std::vector<size_t>> best(n + 1, std::vector<size_t>(m + 2, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m + 1; j-- > 0;) {
      best[i][j] = std::max(best[i + 1][j], j < m ? best[i][j + 1] : 0);
      if (j < m && shown[i] != "..." && LineMatches(shown[i], printed[j]))
        best[i][j] = std::max(best[i][j], 1 + best[i + 1][j + 1]);
    }
  std::vector<Alignment> steps;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    const bool wild = i < n && shown[i] == "...";
    if (i < n && j < m && !wild && LineMatches(shown[i], printed[j]) &&
        best[i][j] == 1 + best[i + 1][j + 1])
      steps.push_back({Alignment::kMatch, printed[j++]}), ++i;
    else if (j < m && (i == n || best[i][j] == best[i][j + 1]))
      steps.push_back({wild ? Alignment::kElided : Alignment::kPrintedOnly, printed[j++]});
    else
      steps.push_back({wild ? Alignment::kElision : Alignment::kShownOnly, shown[i++]});
  }
  return steps;
}

// A line diff of shown (-) against printed (+) output, matching lines kept
// as context. Between two matching lines, a difference shows every printed
// line there, also those a "..." would stand for; elsewhere "..." stays.
std::string Diff(const std::vector<std::string>& shown, const std::vector<std::string>& printed) {
  std::string out, minus, plus, elisions;
  bool differs = false;
  const auto flush = [&] {
    out += differs ? minus + plus : elisions;
    minus.clear(), plus.clear(), elisions.clear();
    differs = false;
  };
  for (const Alignment& a : Align(shown, printed)) {
    switch (a.kind) {
      case Alignment::kMatch: flush(), out += "  " + a.text + "\n"; break;
      case Alignment::kElision: elisions += "  ...\n"; break;
      case Alignment::kElided: plus += "+ " + a.text + "\n"; break;
      case Alignment::kShownOnly: minus += "- " + a.text + "\n", differs = true; break;
      case Alignment::kPrintedOnly: plus += "+ " + a.text + "\n", differs = true; break;
    }
  }
  flush();
  return out;
}

struct CommandRun {
  int status = -1;
  std::string output;  // standard output and standard error as one stream
};

// Runs one command of a page in bash, in the page's folder; the variables
// it exports are kept in env_file for the page's next command.
CommandRun RunCommand(const fs::path& folder, const fs::path& env_file, const std::string& command,
                      const std::string& program_dir) {
  const fs::path script = folder.string() + ".sh", output = folder.string() + ".out";
  std::ofstream(script) << "unset ${!LYXSVC_@}\n"
                        << "export PATH=" << test::ShellQuoted(program_dir) << ":\"$PATH\"\n"
                        << "export USER=clerk7\n"
                        << "[ -f " << test::ShellQuoted(env_file) << " ] && . "
                        << test::ShellQuoted(env_file) << " 2>/dev/null\n"
                        << "cd " << test::ShellQuoted(folder) << " || exit 125\n"
                        << "set -o pipefail\n{\n"
                        << command << "\n}\n"
                        << "lyxdoc_status=$?\nexport -p > " << test::ShellQuoted(env_file)
                        << "\nexit $lyxdoc_status\n";
  const std::string line = "bash " + test::ShellQuoted(script) + " </dev/null >" +
                           test::ShellQuoted(output) + " 2>&1";
  const int raw = std::system(line.c_str());
  CommandRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::WholeFile(output)};
  fs::remove(script);
  fs::remove(output);
  return run;
}

// Runs the steps of a page in a fresh folder (removed afterwards unless a
// step failed); answers one text per failed step, naming the page and
// line, with the diff of the output.
std::vector<std::string> RunPage(const Page& page, const fs::path& folder,
                                 const std::string& program_dir) {
  std::vector<std::string> failures = page.errors;
  const fs::path env_file = folder.string() + ".env";
  fs::remove_all(folder);
  fs::remove(env_file);
  fs::create_directories(folder);
  for (const Step& step : page.steps) {
    const std::string where = page.name + ":" + std::to_string(step.line);
    if (!step.file.empty()) {
      std::ofstream(folder / step.file) << step.text;
      continue;
    }
    const CommandRun run = RunCommand(folder, env_file, step.text, program_dir);
    const std::vector<std::string> printed = Lines(run.output);
    if (run.status != 0)
      failures.push_back(where + ": $ " + step.text + "\nexited with " +
                         std::to_string(run.status) + ", printing:\n" + run.output);
    else if (!OutputMatches(step.expected, printed))
      failures.push_back(where + ": $ " + step.text +
                         "\nprinted other output than the page shows (- page, + printed):\n" +
                         Diff(step.expected, printed));
  }
  fs::remove(env_file);
  if (failures.empty()) fs::remove_all(folder);  // kept for a look when a step failed
  return failures;
}

// A scratch folder of this process: the test variants run at the same time.
fs::path ScratchFolder(const std::string& name) {
  return fs::path(test::ScratchDir()) / (name + "-" + std::to_string(getpid()));
}

TEST(DocsExamples, ShownOutputElidesTextAndLinesAndComparesTheRest) {
  const struct {
    std::vector<std::string> shown, printed;
    bool matches;
  } cases[] = {
      {{"Customers charged: 1 of 1"}, {"Customers charged: 1 of 1"}, true},
      {{"Customers charged: 1 of 1"}, {"Customers charged: 0 of 1"}, false},
      {{"Elapsed: ..."}, {"Elapsed: 0.12 s"}, true},
      {{"... s"}, {"0.12 s"}, true},
      {{"... s"}, {"0.12 ms"}, false},
      {{"Created ...lyxservice.db with ..."}, {"Created /tmp/x/lyxservice.db with 88"}, true},
      {{"Created ...lyxservice.db with ..."}, {"Created /tmp/x/other.db with 88"}, false},
      {{"a...b...a"}, {"ab"}, false},  // the pieces may not overlap
      {{"a...b...a"}, {"abxa"}, true},
      {{"{", "...", "}"}, {"{", "  \"x\": 1,", "  \"y\": 2", "}"}, true},
      {{"{", "...", "}"}, {"{", "}"}, true},
      {{"{", "...", "  \"y\": 2", "...", "}"}, {"{", "  \"x\": 1", "}"}, false},
      {{"one"}, {"one", "two"}, false},  // nothing extra after the shown lines
      {{}, {}, true},
      {{}, {"unexpected"}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& s : c.shown) shown += s + "|";
    EXPECT_EQ(OutputMatches(c.shown, c.printed), c.matches) << shown;
  }
}

TEST(DocsExamples, ADiffMarksTheLinesThatDifferAndKeepsTheElisionsElsewhere) {
  EXPECT_EQ(Diff({"{", "...", "  \"b\": 2", "}"}, {"{", "  \"a\": 1", "  \"b\": 3", "}"}),
            "  {\n-   \"b\": 2\n+   \"a\": 1\n+   \"b\": 3\n  }\n");
  EXPECT_EQ(Diff({"Elapsed: ...", "done"}, {"Elapsed: 0.1 s"}), "  Elapsed: 0.1 s\n- done\n");
  EXPECT_EQ(Diff({}, {"extra"}), "+ extra\n");
}

// A page of each kind of block: a file, commands with output and a
// continuation line, blocks that are not run, and a heredoc in a command.
constexpr const char* kFixturePage = R"md(# A page

<!-- file: input.json -->
```json
{"a": 1}
```

```console
$ cat input.json
{"a": 1}
$ printf '%s\n' one \
> two
one
two
$ true
```

```sh
echo "not run"
```

```json
{"not": "a file"}
```

```console
$ echo "shown wrongly"
shown rightly
$ exit 3
```
)md";

TEST(DocsExamples, PagesAreReadIntoFilesCommandsAndTheirOutput) {
  const Page page = ReadPage("fixture.md", kFixturePage);
  EXPECT_TRUE(page.errors.empty()) << page.errors.front();
  EXPECT_EQ(page.console_blocks, 2);
  EXPECT_EQ(page.file_blocks, 1);
  ASSERT_EQ(page.steps.size(), 6u);
  EXPECT_EQ(page.steps[0].file, "input.json");
  EXPECT_EQ(page.steps[0].text, "{\"a\": 1}\n");
  EXPECT_EQ(page.steps[1].line, 9);
  EXPECT_EQ(page.steps[1].text, "cat input.json");
  EXPECT_EQ(page.steps[1].expected, std::vector<std::string>{"{\"a\": 1}"});
  EXPECT_EQ(page.steps[2].text, "printf '%s\\n' one \\\ntwo");
  EXPECT_EQ(page.steps[2].expected, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(page.steps[3].expected.empty());
  EXPECT_EQ(page.steps[4].line, 27);

  const Page broken = ReadPage("broken.md", "```console\nno command\n```\n\n```console\n$ x\n");
  ASSERT_EQ(broken.errors.size(), 2u);
  EXPECT_EQ(broken.errors[0], "broken.md:2: output before any command");
  EXPECT_EQ(broken.errors[1], "broken.md:5: block never closed");
}

TEST(DocsExamples, ARunReportsEachWrongOutputAndFailedCommandByLine) {
  const Page page = ReadPage("fixture.md", kFixturePage);
  const std::vector<std::string> failures =
      RunPage(page, ScratchFolder("docs_examples_fixture"), "/nonexistent");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].find("fixture.md:27: $ echo \"shown wrongly\""), std::string::npos)
      << failures[0];
  EXPECT_NE(failures[0].find("- shown rightly\n+ shown wrongly\n"), std::string::npos)
      << failures[0];
  EXPECT_NE(failures[1].find("fixture.md:29: $ exit 3\nexited with 3"), std::string::npos)
      << failures[1];
}

TEST(DocsExamples, ExportedVariablesCarryToTheNextCommandOfThePage) {
  const Page page = ReadPage("vars.md",
                             "```console\n$ export LYXSVC_DB=a.db GREETING=hi\n$ "
                             "echo \"$GREETING $LYXSVC_DB $LYXSVC_PASSWORD\"\nhi a.db\n```\n");
  setenv("LYXSVC_PASSWORD", "not-for-the-pages", 1);
  const std::vector<std::string> failures =
      RunPage(page, ScratchFolder("docs_examples_vars"), "/nonexistent");
  unsetenv("LYXSVC_PASSWORD");
  EXPECT_TRUE(failures.empty()) << failures.front();
}

// The pages with runnable examples must have at least these many blocks,
// so that an extractor that finds nothing cannot pass.
struct Minimum {
  const char* page;
  int console_blocks, file_blocks;
};
constexpr Minimum kMinimumBlocks[] = {
    {"README.md", 1, 0}, {"docs/json.md", 10, 1}, {"docs/operators.md", 12, 0}};

TEST(DocsExamples, EveryRunnableExampleOfThePagesRunsAsPrinted) {
  if (test::Backend() != "sqlite")
    GTEST_SKIP() << "the examples run lyxsvc on its own SQLite file: run in the SQLite variant";
  if (const char* client = std::getenv("LYX_TEST_CLIENT"); client && std::string(client) == "odbc")
    GTEST_SKIP() << "the examples choose lyxsvc's client themselves: run in the native variant";
  const fs::path source = LYX_SOURCE_DIR;
  std::vector<fs::path> files = {source / "README.md"};
  for (const auto& entry : fs::directory_iterator(source / "docs"))
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const std::string program_dir = fs::path(LYXSVC_PROGRAM).parent_path().string();
  int commands = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, source).string();
    const Page page = ReadPage(name, test::WholeFile(file.string()));
    for (const Minimum& min : kMinimumBlocks)
      if (name == min.page) {
        EXPECT_GE(page.console_blocks, min.console_blocks) << name;
        EXPECT_GE(page.file_blocks, min.file_blocks) << name;
      }
    std::string folder = "docs_examples_" + name;
    std::replace(folder.begin(), folder.end(), '/', '_');
    for (const std::string& failure :
         RunPage(page, ScratchFolder(folder), program_dir))
      ADD_FAILURE() << failure;
    commands += static_cast<int>(std::count_if(page.steps.begin(), page.steps.end(),
                                               [](const Step& s) { return s.file.empty(); }));
  }
  EXPECT_GT(commands, 0);
}

}  // namespace
}  // namespace lyx
