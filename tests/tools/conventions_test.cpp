// lyxsvc's conventions, through the real program: usage errors end with 2
// and one line on stderr, the version and the usage line name lyxsvc, the
// connection checks every command makes (no file created, the file named,
// the password in no line), connection options from LYXSVC_ variables with
// the command line winning, and call on a terminal without --input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/component_db.h"
#include "tests/tools/lyxsvc_run.h"
#include "tests/tools/pseudo_terminal.h"
#include "tools/lyxsvc/users.h"

namespace lyx {
namespace {

namespace fs = std::filesystem;

// Put in LYXSVC_PASSWORD for the connection checks and then searched for in the stderr of each
// case. The odd spelling keeps ordinary message text from matching it by chance.
constexpr const char* kSecret = "s3cret-Pa55word";

using test::EnvironmentScope;

// Counts newline characters, so a last line without its newline is not counted: "a\nb" gives 1,
// and an empty text gives 0.
size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// One run of the program. Both texts are compared as prefixes, so a case can stop before wording
// that comes from the option parser or that changes, such as the version number.
struct UsageCase {
  std::vector<std::string> args;
  int status;
  // Empty is a strict demand here: the run must then leave stderr empty.
  const char* err;  // in the one line on stderr ("" = stderr empty)
  // Empty matches whatever stdout holds, since each text starts with the empty string. The error
  // cases therefore check nothing about stdout.
  const char* out;  // at the start of stdout
};

TEST(LyxsvcConventions, UsageErrorsEndWithTwoAndOneLineTheVersionAndUsageNameTheProgram) {
  const std::vector<UsageCase> cases = {
      {{}, 2, "lyxsvc: no command given", ""},
      {{"frob"}, 2, "lyxsvc: unknown command frob", ""},
      {{"call", "--bogus"}, 2, "lyxsvc call: The following argument was not expected: --bogus", ""},
      {{"post-charges", "--threads", "many"}, 2, "lyxsvc post-charges: Could not convert", ""},
      {{"show"}, 2, "lyxsvc show: customer is required", ""},
      {{"customer"}, 2, "lyxsvc customer: customer is required", ""},
      {{"unlock"}, 2, "lyxsvc unlock: customer is required", ""},
      {{"unlock", "C1001", "--older-than", "soon"}, 2, "lyxsvc unlock: Could not convert", ""},
      {{"customers", "--limit", "all"}, 2, "lyxsvc customers: Could not convert", ""},
      {{"init", "--sample", "extra"}, 2, "lyxsvc init: ", ""},
      {{"--version"}, 0, "", "lyxsvc "},
      {{"--help"}, 0, "", "lyxsvc: the service component"},
  };
  for (const UsageCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const test::ProgramRun r = test::RunLyxsvc(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.err) {
      EXPECT_EQ(Lines(r.err), 1u) << r.err;
      // With 0 as the start, rfind can match only at position 0, which makes this a prefix test:
      // "lyxsvc: unknown command frob" must open the line, not merely occur in it.
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
  }
  // regex_match has to cover the whole output, the final newline included: "lyxsvc 1.2\n" and
  // "lyxsvc 1.2.3\n" pass, while "lyxsvc 1\n" or a second line fails.
  EXPECT_TRUE(std::regex_match(test::RunLyxsvc({"--version"}).out,
                               std::regex("lyxsvc [0-9]+\\.[0-9]+(\\.[0-9]+)*\n")));
  for (const char* command :
       {"call", "show", "post-charges", "init", "customers", "customer", "unlock"}) {
    // The space after the command name matters: without it the usage line of customers would also
    // satisfy the check for customer.
    const std::string help = test::RunLyxsvc({command, "--help"}).out;
    EXPECT_NE(help.find(std::string("Usage: lyxsvc ") + command + " "), std::string::npos) << help;
  }
}

// Like UsageCase, but the expected text may stand anywhere in the line. It is a std::string
// because many cases build it from paths made at run time, and a const char* into such a temporary
// would dangle.
struct CheckCase {
  const char* what;
  std::vector<std::string> args;
  std::string err;  // in the one line on stderr
};

TEST(LyxsvcConventions, EveryCommandChecksItsConnectionBeforeItConnects) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const std::string dir = test::ScratchDir() + "/conventions_" + std::to_string(getpid());
  fs::create_directories(dir);
  const std::string db = dir + "/service.db", ini = dir + "/settings.ini";
  const std::string no_db = dir + "/missing.db", no_ini = dir + "/missing.ini";
  // An empty file passes the check that the database exists, yet holds no tables. The temporary
  // stream closes at the end of the statement, so the file is on disk before a child process looks
  // for it.
  std::ofstream(db) << "";
  std::ofstream(ini) << "[General]\n";
  const std::string input = dir + "/customer.json";
  std::ofstream(input) << R"({"udtCustomer": {}})";
  const std::string locked = dir + "/locked.ini";
  std::ofstream(locked) << "";
  fs::permissions(locked, fs::perms::none);
  // Tries the file rather than asking for the user id: if it opens despite having no permission
  // bits, the unreadable case cannot be produced and is left out below.
  const bool can_lock = !std::ifstream(locked);  // not when run as root
  // Users files for serve: none, one without users, one with a clerk, one others may write.
  const std::string no_users = dir + "/no-users.json", one_user = dir + "/one-user.json",
                    open_users = dir + "/open-users.json";
  // One store is saved three times, so the order counts: the first save must come before ann is
  // added, or no_users would hold a user and the two listen cases that need an empty file would
  // test nothing.
  cli::UserStore store;
  std::string hash, why;
  ASSERT_TRUE(cli::SaveUsers(no_users, store, why)) << why;
  ASSERT_TRUE(cli::HashPassword("password 123", hash, why)) << why;
  store.users.push_back({"ann", cli::Role::kClerk, hash, cli::NowUtc(), false, "", ""});
  ASSERT_TRUE(cli::SaveUsers(one_user, store, why)) << why;
  ASSERT_TRUE(cli::SaveUsers(open_users, store, why)) << why;
  // The add option keeps the bits already set. Without it the mode would become group write alone,
  // and the owner could no longer read the file, which is a different failure.
  fs::permissions(open_users, fs::perms::group_write, fs::perm_options::add);
  const std::vector<std::string> empty_db = {"--db", db, "--ini", ini};
  const EnvironmentScope env(std::map<std::string, std::string>{{"LYXSVC_PASSWORD", kSecret}});
  const std::vector<std::string> missing_db = {"--db", no_db, "--ini", ini};
  // Takes the command by value and appends the connection options, so the command name stays first
  // and the shared option lists are not changed.
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<CheckCase> cases = {
      {"show", with({"show", "C1001"}, missing_db), no_db + " does not exist"},
      {"post-charges", with({"post-charges"}, missing_db), no_db + " does not exist"},
      {"customers", with({"customers"}, missing_db), no_db + " does not exist"},
      {"customer", with({"customer", "C1001", "--json"}, missing_db), no_db + " does not exist"},
      {"unlock", with({"unlock", "C1001", "--force"}, missing_db), no_db + " does not exist"},
      {"upgrade", with({"upgrade"}, missing_db), no_db + " does not exist"},
      {"serve", with({"serve", "--listen", "127.0.0.1:0"}, missing_db),
       no_db + " does not exist"},
      {"serve without its users file", with({"serve", "--listen", "127.0.0.1:0"}, empty_db),
       "/lyxsvc-users.json does not exist"},
      {"serve with a users file others may write",
       with({"serve", "--users", open_users}, empty_db), "may be written by others"},
      {"serve on every address, no user",
       with({"serve", "--listen", "0.0.0.0:0", "--users", no_users}, empty_db),
       "--listen: a non-loopback address needs a users file with a user"},
      {"serve on a host's address, no user",
       with({"serve", "--listen", "192.168.1.7:8080", "--users", no_users}, empty_db),
       "--listen: a non-loopback address needs a users file with a user"},

      {"upgrade, server without database", {"upgrade", "--server", "/tmp", "--ini", ini},
       "--server needs --database"},
      {"call", with({"call", "LoadAllServices", "--input", input}, missing_db),
       no_db + " does not exist"},
      {"call Initialize", with({"call", "Initialize", "--input", "/dev/null"}, missing_db),
       no_db + " does not exist"},
      {"missing ini", {"show", "C1001", "--db", db, "--ini", no_ini},
       no_ini + " does not exist"},
      {"server without database", {"post-charges", "--server", "/tmp", "--ini", ini},
       "--server needs --database"},
      {"init, server without database", {"init", "--server", "/tmp", "--ini", no_ini},
       "--server needs --database"},
      {"unknown driver", {"show", "C1001", "--driver", "Acme ODBC", "--ini", ini},
       "The driver Acme ODBC is of no database"},
  };
  if (can_lock)
    cases.push_back({"unreadable ini", {"call", "LoadAllServices", "--input", input, "--db", db,
                                        "--ini", locked},
                     locked + " cannot be read"});
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ProgramRun r = test::RunLyxsvc(c.args);
    EXPECT_EQ(r.status, 2) << r.err << r.out;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // SQLite by default creates a missing database when it opens one, so a command that connected
    // before checking would leave this file behind. Testing after each case shows which command
    // did it.
    EXPECT_FALSE(fs::exists(no_db));
    EXPECT_FALSE(fs::exists(no_ini));
  }
  // With a user, another address passes the listen check (and serve stops later, on the
  // empty database).
  const test::ProgramRun wide =
      test::RunLyxsvc(with({"serve", "--listen", "0.0.0.0:0", "--users", one_user}, empty_db));
  // The status is 2 here as well, so it cannot tell a refused address from a failed start. The two
  // checks on the message do that.
  EXPECT_EQ(wide.status, 2);
  EXPECT_EQ(wide.err.find("--listen"), std::string::npos) << wide.err;
  EXPECT_NE(wide.err.find("cannot start the component"), std::string::npos) << wide.err;
  fs::remove_all(dir);
}

// The connection of the test database as LYXSVC_ variables or as options.
std::map<std::string, std::string> Connection(const test::ComponentDb& cdb) {
  // The upper-case keys serve twice: the caller puts LYXSVC_ before them for variables and lowers
  // them for options, DRIVER giving LYXSVC_DRIVER and --driver. The password is not in the map;
  // the caller passes it by variable only.
  std::map<std::string, std::string> c = {{"DRIVER", cdb.db.driver}, {"INI", cdb.ini_path}};
  if (test::IsServer()) {
    c.insert({{"SERVER", cdb.db.server}, {"DATABASE", cdb.db.database}, {"USER", cdb.db.user}});
  } else {
    c["DB"] = cdb.db.database;
  }
  return c;
}

TEST(LyxsvcConventions, ConnectionOptionsComeFromTheEnvironmentAndTheCommandLineWins) {
  const test::ComponentDb cdb = test::CreateComponentDb({});
  const std::map<std::string, std::string> connection = Connection(cdb);
  std::map<std::string, std::string> from_env = {{"LYXSVC_PASSWORD", cdb.db.password}};
  std::vector<std::string> options = {"show", "C1001", "--as", "viewer"};
  // Copied while it holds just the password, so the password stays right and the other settings
  // are the ones that go wrong.
  std::map<std::string, std::string> wrong = from_env;
  const std::string nowhere = test::ScratchDir() + "/nowhere_" + std::to_string(getpid());
  // Each setting goes three ways. DB, for example, becomes LYXSVC_DB with the real path, the
  // option --db with the same path, and in wrong a LYXSVC_DB that points to a path ending in
  // ".DB".
  for (const auto& [name, value] : connection) {
    from_env["LYXSVC_" + name] = value;
    std::string option = "--" + name;
    // Only the name is lowered; the value is appended untouched, since paths and driver names may
    // depend on case.
    std::transform(option.begin(), option.end(), option.begin(), ::tolower);
    options.insert(options.end(), {option, value});
    wrong["LYXSVC_" + name] = name == "DRIVER" ? "Acme ODBC" : nowhere + "." + name;
  }
  {
    const EnvironmentScope env(from_env);
    const test::ProgramRun r = test::RunLyxsvc({"show", "C1001", "--as", "viewer"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("C1001"), std::string::npos) << r.out;
  }
  {
    const EnvironmentScope env(wrong);
    const test::ProgramRun r = test::RunLyxsvc(options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("C1001"), std::string::npos) << r.out;
    // The control for the run above: the same variables without the options must fail on the
    // driver. This proves that the variables are read, and so that the options overrode them.
    const test::ProgramRun alone = test::RunLyxsvc({"show", "C1001"});
    EXPECT_EQ(alone.status, 2) << alone.err;
    EXPECT_NE(alone.err.find("Acme ODBC"), std::string::npos) << alone.err;
  }
  test::DropComponentDb(cdb);
}

TEST(LyxsvcConventions, CallOnATerminalWithoutInputSaysHowToGiveIt) {
  const test::PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  // An end of input waits on the terminal, so that a program that reads it
  // ends rather than hangs.
  ASSERT_TRUE(terminal.Type("\x04"));
  // No connection option is passed, yet the message must be about the input.
  const test::ProgramRun r = test::RunLyxsvc({"call", "Terminate"}, terminal.name());
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("--input FILE"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace lyx
