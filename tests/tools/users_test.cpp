// The users of lyxsvc serve: names, roles and passwords checked; lyxsvc user
// adding, listing, changing and removing users in a private file that is
// refused when others may write it, with no password, hash or token in any
// output; signing in by password and by bearer token; and the sessions'
// expiry, idle time, CSRF check and sign-out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/lyxsvc_run.h"
#include "tests/tools/pseudo_terminal.h"
#include "tools/lyxsvc/sessions.h"
#include "tools/lyxsvc/users.h"

namespace lyx {
namespace {

namespace fs = std::filesystem;
using cli::Authenticate;
using cli::LoadUsers;
using cli::Role;
using cli::User;
using cli::UserStore;

// PasswordFile names its files after the first five characters, so the two passwords must differ
// there: "corre" and "batte" give two files. Both must also keep to the length limits the program
// checks, or every add in these tests would be refused.
constexpr const char* kPassword = "correct-horse-7";
constexpr const char* kOtherPassword = "battery-staple-9";

// The program's tests hash passwords and use no database: once, in the
// native SQLite variant.
bool OtherVariant() {
  // An unset variable gives a null pointer, so it is tested before a std::string is made from it.
  // Any backend but sqlite, or sqlite through odbc, counts as another variant.
  const char* client = std::getenv("LYX_TEST_CLIENT");
  return test::Backend() != "sqlite" || (client && std::string(client) == "odbc");
}

using test::EnvironmentScope;

// A folder of its own with a users file path and password files; every
// run's output is kept, to be searched for secrets at the end.
class UsersFolder {
 public:
  // The test's name keeps the folders of one process apart, and the process id those of test
  // programs running side by side. What an earlier run with the same id left behind is removed
  // first, since an old users.json would make the first add fail.
  explicit UsersFolder(const std::string& name)
      : dir_(test::ScratchDir() + "/users_" + name + "_" + std::to_string(getpid())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The file ends in a newline while the tests sign in with the bare password, so the program
    // has to drop the line end before it hashes.
    std::ofstream(PasswordFile(kPassword)) << kPassword << "\n";
    std::ofstream(PasswordFile(kOtherPassword)) << kOtherPassword << "\n";
  }
  ~UsersFolder() { fs::remove_all(dir_); }

  std::string File() const { return dir_ + "/users.json"; }
  std::string Dir() const { return dir_; }
  std::string PasswordFile(const std::string& password) const {
    return dir_ + "/pw_" + password.substr(0, 5);
  }

  // Wraps the arguments: {"list"} runs as "user list --users DIR/users.json". Output and errors
  // are both added to seen_, which is never cleared, so one search at the end of a test covers
  // every run made through this folder.
  test::ProgramRun Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "user");
    args.insert(args.end(), {"--users", File()});
    test::ProgramRun r = test::RunLyxsvc(args, input);
    seen_ += r.out + r.err;
    return r;
  }
  // Reads the file anew on each call; a store taken before a command does not show what that
  // command changed. A failed load is recorded without stopping the test, so callers use at(0),
  // which throws on an empty list.
  UserStore Load() const {
    UserStore store;
    std::string error;
    EXPECT_TRUE(LoadUsers(File(), store, error)) << error;
    return store;
  }
  const std::string& Seen() const { return seen_; }

 private:
  std::string dir_;
  std::string seen_;
};

// Writes the role only after a successful sign-in; on a refusal the caller's variable keeps its
// earlier value.
bool SignsIn(const UserStore& store, const std::string& name, const std::string& password,
             Role* role = nullptr) {
  User u;
  if (!Authenticate(store, name, password, u)) return false;
  EXPECT_EQ(u.name, name);
  if (role) *role = u.role;
  return true;
}

TEST(UserNames, NamesPasswordsAndRolesAreChecked) {
  struct NameCase {
    std::string name;
    bool valid;
  };
  // Both ends of the length limit are here: 40 characters pass, 41 and none fail. The others each
  // hold one kind of character that must be refused: a space, a semicolon, a letter outside ASCII
  // (two bytes in UTF-8) and a slash.
  const std::vector<NameCase> names = {
      {"anna", true},           {"A.b_c-9", true},         {std::string(40, 'x'), true},
      {"", false},              {std::string(41, 'x'), false}, {"anna smith", false},
      {"anna;drop", false},     {"ann\xc3\xa4", false},    {"anna/../x", false},
  };
  for (const NameCase& c : names) {
    std::string error;
    EXPECT_EQ(cli::ValidUserName(c.name, error), c.valid) << c.name;
    // The reason must be set exactly when the name is refused, so a caller may show it without a
    // further check.
    EXPECT_EQ(error.empty(), c.valid) << c.name;
  }
  struct PasswordCase {
    std::string password;
    bool valid;
  };
  // 8 and 1024 characters are the inclusive limits. The last password has a valid length, so only
  // its line break can be the cause of the refusal.
  const std::vector<PasswordCase> passwords = {
      {"12345678", true}, {"1234567", false}, {std::string(1024, 'p'), true},
      {std::string(1025, 'p'), false}, {"long enough\nbut broken", false},
  };
  for (const PasswordCase& c : passwords) {
    std::string error;
    EXPECT_EQ(cli::ValidPassword(c.password, error), c.valid) << c.password.size();
    // The message may state the rule but not quote the password, as it ends up on a screen or in a
    // log.
    if (!c.valid) EXPECT_EQ(error.find(c.password), std::string::npos) << error;
  }
  // Starts as the viewer so that the clerk read below proves that ParseRole wrote its result. Role
  // names match in exact case, and only the clerk may write.
  Role role = Role::kViewer;
  EXPECT_TRUE(cli::ParseRole("clerk", role));
  EXPECT_EQ(role, Role::kClerk);
  EXPECT_TRUE(cli::MayWrite(role));
  EXPECT_TRUE(cli::ParseRole("viewer", role));
  EXPECT_FALSE(cli::MayWrite(role));
  EXPECT_FALSE(cli::ParseRole("Clerk", role));
  EXPECT_FALSE(cli::ParseRole("admin", role));
  EXPECT_EQ(cli::RoleName(Role::kClerk), "clerk");
  EXPECT_EQ(cli::RoleName(Role::kViewer), "viewer");
}

// A user name becomes the component's ActiveUser, stored in the lock mark
// and the work orders: every such column takes the longest name.
TEST(UserNames, TheLongestNameFitsEveryColumnThatStoresTheActingUser) {
  // The schemas are read as text, so all three are checked without a database server.
  for (const char* server : {"sqlite", "postgres", "mariadb"}) {
    SCOPED_TRACE(server);
    const std::string schema =
        test::WholeFile(std::string(LYX_SOURCE_DIR) + "/schema/" + server + "/schema.sql");
    // Group 1 is the column and group 2 its length: "LockUserID VARCHAR(64)" would give 64 to
    // compare with the longest name. The pattern wants exactly one space before the type; a schema
    // laid out otherwise would not match.
    const std::regex column("\\b(LockUserID|CreateUserID|EntryUserID|CompletionUserID) "
                            "VARCHAR\\(([0-9]+)\\)",
                            std::regex::icase);
    size_t columns = 0;
    for (auto it = std::sregex_iterator(schema.begin(), schema.end(), column);
         it != std::sregex_iterator(); ++it, ++columns)
      EXPECT_GE(std::stoul((*it)[2]), cli::kMaxUserNameLength) << (*it)[0];
    // Without this count, a pattern that matches nothing would let the test pass with no column
    // compared.
    EXPECT_GE(columns, 2u) << "the user columns were not found";
  }
}

TEST(LyxsvcUser, AddListPasswdDisableEnableRemoveThroughTheProgram) {
  if (OtherVariant()) GTEST_SKIP() << "no database: runs in the native SQLite variant";
  // A password variable inherited from the caller's environment must not reach these runs, where
  // the password has to come from the named file.
  const EnvironmentScope no_password("LYXSVC_USER_PASSWORD", std::nullopt);
  UsersFolder f("life");
  test::ProgramRun r =
      f.Run({"add", "anna", "--role", "clerk", "--password-file", f.PasswordFile(kPassword)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added the user anna (clerk).\n");
  // The second add asks for another role. Besides the exit status 1, the role check further down
  // shows that the refused add left anna a clerk.
  r = f.Run({"add", "anna", "--role", "viewer", "--password-file", f.PasswordFile(kPassword)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  {
    // The block limits the variable to bob's add, which names no password file and so has to take
    // the password from the environment.
    const EnvironmentScope password("LYXSVC_USER_PASSWORD", kOtherPassword);
    ASSERT_EQ(f.Run({"add", "bob", "--role", "viewer"}).status, 0);
  }
  UserStore store = f.Load();
  ASSERT_EQ(store.users.size(), 2u);
  Role role = Role::kViewer;
  EXPECT_TRUE(SignsIn(store, "anna", kPassword, &role));
  EXPECT_EQ(role, Role::kClerk);
  EXPECT_TRUE(SignsIn(store, "bob", kOtherPassword, &role));
  EXPECT_EQ(role, Role::kViewer);
  // The other user's valid password, an unknown name and an empty password are each refused.
  EXPECT_FALSE(SignsIn(store, "anna", kOtherPassword));
  EXPECT_FALSE(SignsIn(store, "nobody", kPassword));
  EXPECT_FALSE(SignsIn(store, "anna", ""));

  ASSERT_EQ(f.Run({"passwd", "anna", "--password-file", f.PasswordFile(kOtherPassword)}).status, 0);
  ASSERT_EQ(f.Run({"disable", "anna"}).status, 0);
  r = f.Run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The columns are name, role and disabled. Matching one or more spaces between them keeps the
  // test independent of the column widths.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("anna +clerk +yes")) &&
              std::regex_search(r.out, std::regex("bob +viewer +no")))
      << r.out;
  // The new password is the right one by now, so only the disabled mark can be the reason for this
  // refusal. The file must be loaded again, as the earlier store predates both commands.
  store = f.Load();
  EXPECT_FALSE(SignsIn(store, "anna", kOtherPassword)) << "a disabled user signed in";
  ASSERT_EQ(f.Run({"enable", "anna"}).status, 0);
  store = f.Load();
  EXPECT_TRUE(SignsIn(store, "anna", kOtherPassword));
  EXPECT_FALSE(SignsIn(store, "anna", kPassword)) << "the old password still works";

  ASSERT_EQ(f.Run({"remove", "bob"}).status, 0);
  // A name that is not in the file gives status 2, unlike the status 1 of an add that meets an
  // existing name.
  EXPECT_EQ(f.Run({"remove", "bob"}).status, 2);
  EXPECT_EQ(f.Run({"disable", "bob"}).status, 2);
  EXPECT_EQ(f.Run({"passwd", "bob", "--password-file", f.PasswordFile(kPassword)}).status, 2);
  r = f.Run({"list"});
  EXPECT_EQ(r.out.find("bob"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("anna"), std::string::npos) << r.out;

  // The hash is the one anna has at the end. The "$argon2" prefix also catches hashes that are no
  // longer in the file, such as bob's or the one from before the password change.
  for (const std::string& secret : {std::string(kPassword), std::string(kOtherPassword),
                                    f.Load().users.at(0).password_hash, std::string("$argon2")})
    EXPECT_EQ(f.Seen().find(secret), std::string::npos) << "a secret was printed";
}

TEST(LyxsvcUser, BadInputIsRefusedWithOneLineAndNoFile) {
  if (OtherVariant()) GTEST_SKIP() << "no database: runs in the native SQLite variant";
  const EnvironmentScope no_password("LYXSVC_USER_PASSWORD", std::nullopt);
  UsersFolder f("bad");
  // Five characters, below the minimum of eight; the file itself is readable, so the length check
  // is what refuses it.
  std::ofstream(f.Dir() + "/short") << "short\n";
  struct BadCase {
    std::vector<std::string> args;
    const char* err;
  };
  // Each case pairs the arguments with a piece of the expected message. A password on the command
  // line is tried in both spellings, as a separate argument and after an equals sign. The last
  // passwd and token cases name a user while no users file exists, and must not create one.
  const std::vector<BadCase> cases = {
      {{"add", "anna smith", "--role", "clerk", "--password-file", f.PasswordFile(kPassword)},
       "has a character other than"},
      {{"add", std::string(41, 'a'), "--role", "clerk", "--password-file",
        f.PasswordFile(kPassword)},
       "1 to 40 characters"},
      {{"add", "anna", "--role", "admin", "--password-file", f.PasswordFile(kPassword)},
       "admin not in"},
      {{"add", "anna", "--password-file", f.PasswordFile(kPassword)}, "--role is required"},
      {{"add", "anna", "--role", "clerk", "--password-file", f.Dir() + "/short"}, "8 to 1024"},
      {{"add", "anna", "--role", "clerk"}, "No password given"},
      {{"add", "anna", "--role", "clerk", "--password", kPassword},
       "never taken from the command line"},
      {{"passwd", "anna", std::string("--password=") + kPassword},
       "never taken from the command line"},
      {{"add", "anna", "--role", "clerk", "--password-file", f.Dir() + "/none"},
       "Cannot read the password file"},
      {{"passwd", "anna", "--password-file", f.PasswordFile(kPassword)}, "No user anna"},
      {{"token", "anna"}, "No user anna"},
  };
  for (const BadCase& c : cases) {
    // Uses the first two arguments, so a new case needs at least two.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const test::ProgramRun r = f.Run(c.args);
    EXPECT_EQ(r.status, 2);
    // Exactly one newline means a one-line message. As no case may leave a file behind, each one
    // starts from the same empty state.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(f.File()));
  }
  EXPECT_EQ(f.Seen().find(kPassword), std::string::npos);
}

TEST(LyxsvcUser, TheFileIsPrivateWholeAndRefusedWhenOthersMayWriteIt) {
  if (OtherVariant()) GTEST_SKIP() << "no database: runs in the native SQLite variant";
  UsersFolder f("file");
  ASSERT_EQ(f.Run({"add", "anna", "--role", "clerk", "--password-file",
                   f.PasswordFile(kPassword)}).status, 0);
  // The mask drops special bits such as set-user-ID; what remains must be 0600, read and write for
  // the owner alone.
  EXPECT_EQ(fs::status(f.File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& entry : fs::directory_iterator(f.Dir())) {  // no temporary file left
    const std::string name = entry.path().filename().string();
    // rfind with position 0 is a test for a prefix. The lock file may stay; any other name that
    // starts with users.json would be a leftover of the save.
    if (name.rfind("users.json", 0) == 0)
      EXPECT_TRUE(name == "users.json" || name == "users.json.lock") << name;
  }
  const std::string hash = f.Load().users.at(0).password_hash;
  // libsodium answers 0 only when the string is a valid hash with these very limits; other limits
  // and malformed strings both give a nonzero answer.
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE), 0)
      << "not Argon2id at the interactive limits";

  // The modes are 0702 and 0620, so write permission for others and for the group is tried
  // separately. A reading and a changing command must both refuse the file.
  for (const fs::perms mode : {fs::perms::owner_all | fs::perms::others_write,
                               fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_write}) {
    fs::permissions(f.File(), mode);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"disable", "anna"}}) {
      const test::ProgramRun r = f.Run(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_NE(r.err.find("may be written by others"), std::string::npos) << r.err;
      UserStore store;
      std::string error;
      EXPECT_FALSE(LoadUsers(f.File(), store, error));
      EXPECT_TRUE(store.users.empty());
    }
  }
  // The file must be private again before Load accepts it. That anna is not disabled proves that
  // the refused disable runs wrote nothing.
  fs::permissions(f.File(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(f.Load().users.at(0).disabled) << "a refused file was changed";
  // A group of -1 leaves the group as it is. Where the process may not give files away, chown
  // fails and the block is skipped.
  if (chown(f.File().c_str(), 4242, static_cast<gid_t>(-1)) == 0) {  // root only
    UserStore store;
    std::string error;
    EXPECT_FALSE(LoadUsers(f.File(), store, error));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    // The owner is put back because the link below points to this file, and the link alone should
    // be the reason for that refusal.
    ASSERT_EQ(chown(f.File().c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
  }

  // The link's target is a file that loads by its own name, and other.json is private but holds
  // JSON of another shape. So one is refused for being a link and the other for its content.
  const std::string link = f.Dir() + "/link.json";
  fs::create_symlink(f.File(), link);
  std::ofstream(f.Dir() + "/other.json") << R"({"people": []})";
  fs::permissions(f.Dir() + "/other.json", fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string& path : {link, f.Dir() + "/other.json"}) {
    UserStore store;
    std::string error;
    EXPECT_FALSE(LoadUsers(path, store, error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  EXPECT_EQ(f.Seen().find(hash), std::string::npos);
}

TEST(LyxsvcUser, OnATerminalThePasswordIsAskedTwiceAndMustMatch) {
  if (OtherVariant()) GTEST_SKIP() << "no database: runs in the native SQLite variant";
  const EnvironmentScope no_password("LYXSVC_USER_PASSWORD", std::nullopt);
  UsersFolder f("terminal");
  struct TypedCase {
    std::string typed;
    int status;
  };
  // The differing pair comes first: had that run stored anna in spite of its status 2, the
  // matching pair would meet an existing user and not end with 0.
  for (const TypedCase& c : {TypedCase{std::string(kOtherPassword) + "\n" + kPassword + "\n", 2},
                             TypedCase{std::string(kPassword) + "\n" + kPassword + "\n", 0}}) {
    // A new terminal for each case keeps unread input of one run from reaching the next.
    const test::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    ASSERT_TRUE(terminal.Type(c.typed));
    const test::ProgramRun r = f.Run({"add", "anna", "--role", "viewer"}, terminal.name());
    EXPECT_EQ(r.status, c.status) << r.err;
  }
  EXPECT_NE(f.Seen().find("The two passwords differ"), std::string::npos) << f.Seen();
  EXPECT_TRUE(SignsIn(f.Load(), "anna", kPassword));
  EXPECT_EQ(f.Seen().find(kPassword), std::string::npos);
}

TEST(LyxsvcUser, ABearerTokenSignsInUntilRevokedOrReplacedAndIsKeptOnlyAsAHash) {
  if (OtherVariant()) GTEST_SKIP() << "no database: runs in the native SQLite variant";
  UsersFolder f("token");
  ASSERT_EQ(f.Run({"add", "anna", "--role", "clerk", "--password-file",
                   f.PasswordFile(kPassword)}).status, 0);
  ASSERT_EQ(f.Run({"add", "bob", "--role", "viewer", "--password-file",
                   f.PasswordFile(kPassword)}).status, 0);
  // Issues a token and returns it without its newline. The checks do not stop the lambda: on empty
  // output the length wraps to the largest value, and substr still answers an empty string.
  const auto issue = [&](const std::string& name) {
    const test::ProgramRun r = f.Run({"token", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("[A-Za-z0-9_-]{43}\n"))) << "no token line";
    return r.out.substr(0, r.out.size() - 1);
  };
  const std::string first = issue("anna"), bobs = issue("bob");
  // Loads the file for every attempt, so each answer reflects the last command that was run.
  const auto signs_in = [&](const std::string& token) {
    User u;
    return Authenticate(f.Load(), token, u) ? u.name : std::string("(refused)");
  };
  EXPECT_EQ(signs_in(first), "anna");
  EXPECT_EQ(signs_in(bobs), "bob");
  EXPECT_EQ(signs_in(""), "(refused)");
  // Keeps 42 characters and swaps the last: an A becomes B, anything else becomes A. The result
  // has the right length and form and differs in one character.
  EXPECT_EQ(signs_in(first.substr(0, 42) + (first.back() == 'A' ? "B" : "A")), "(refused)");
  EXPECT_EQ(test::WholeFile(f.File()).find(first), std::string::npos) << "the token is stored";
  const test::ProgramRun list = f.Run({"list"});
  // The fourth column says whether the user has a token.
  EXPECT_TRUE(std::regex_search(list.out, std::regex("anna +clerk +no +yes"))) << list.out;

  // A user holds one token at a time, so issuing a second one ends the first.
  const std::string second = issue("anna");
  EXPECT_EQ(signs_in(first), "(refused)") << "a replaced token still signs in";
  EXPECT_EQ(signs_in(second), "anna");
  ASSERT_EQ(f.Run({"disable", "anna"}).status, 0);
  EXPECT_EQ(signs_in(second), "(refused)") << "a disabled user's token signs in";
  // Enabling anna before the revoke matters: otherwise the refusal that follows could still come
  // from the disabled mark.
  ASSERT_EQ(f.Run({"enable", "anna"}).status, 0);
  ASSERT_EQ(f.Run({"revoke", "anna"}).status, 0);
  EXPECT_EQ(signs_in(second), "(refused)") << "a revoked token signs in";
  EXPECT_EQ(signs_in(bobs), "bob");
  EXPECT_EQ(f.Run({"revoke", "carl"}).status, 2);

  // Only the token command prints a token, and only its own.
  std::string seen = f.Seen();
  // Takes out the one permitted print of each token; whatever the next loop finds is a second
  // print. Had a token not been printed at all, find would answer npos and erase would throw,
  // which fails the test too.
  for (const std::string& token : {first, bobs, second})
    seen.erase(seen.find(token + "\n"), token.size() + 1);
  for (const std::string& token : {first, bobs, second})
    EXPECT_EQ(seen.find(token), std::string::npos) << "a token was printed twice";
}

TEST(UserStore, AnUnknownNameCostsTheSameHashAsAKnownOne) {
  // Verifying against such a string costs what the limits written in it say. An answer of 0 means
  // that the constant carries the same interactive limits as a real user's hash.
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(cli::kUnknownUserHash,
                                           crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE), 0);
}

// Sessions, on a clock the test moves.
class Sessions : public testing::Test {
 protected:
  // A lifetime of eight hours and an idle time of 30 minutes. The member must stay above store,
  // which is built from it.
  const cli::SessionLimits limits{std::chrono::hours(8), std::chrono::minutes(30)};
  // Every time in these tests is an offset from this point, so hours pass without any waiting.
  const cli::SessionClock::time_point t0 = cli::SessionClock::now();
  const User anna{"anna", Role::kClerk, "", "", false, "", ""};
  cli::SessionStore store{limits};

  // Asking is itself a use: a successful Find restarts the idle time, so the order and spacing of
  // these calls decide later answers.
  bool Alive(const std::string& token, std::chrono::seconds at) {
    cli::Session s;
    return store.Find(token, s, t0 + at);
  }
};

TEST_F(Sessions, ASessionIsFoundUntilItIdlesOutOrOutlivesItsLifetime) {
  using std::chrono::minutes;
  const cli::NewSession a = store.Create(anna, t0);
  const std::regex token("[A-Za-z0-9_-]{43}");
  EXPECT_TRUE(std::regex_match(a.token, token) && std::regex_match(a.csrf, token));
  EXPECT_NE(a.token, a.csrf);
  cli::Session s;
  ASSERT_TRUE(store.Find(a.token, s, t0));
  EXPECT_EQ(s.user, "anna");
  EXPECT_EQ(s.role, Role::kClerk);
  EXPECT_EQ(s.csrf, a.csrf);
  // The CSRF token does not open the session, although it has the same form as the session's
  // token.
  EXPECT_FALSE(store.Find(a.csrf, s, t0));
  EXPECT_FALSE(store.Find("", s, t0));

  // Used every 29 minutes it lives; 30 idle minutes end it.
  EXPECT_TRUE(Alive(a.token, minutes(29)));
  EXPECT_TRUE(Alive(a.token, minutes(58)));
  // The last use was at minute 58, so at 88 exactly 30 idle minutes have passed, and reaching the
  // limit is enough. The lookup at 89 would succeed if the failed one had counted as a use.
  EXPECT_FALSE(Alive(a.token, minutes(88)));
  EXPECT_FALSE(Alive(a.token, minutes(89))) << "an ended session came back";

  // However busy, it ends after its lifetime.
  const cli::NewSession b = store.Create(anna, t0);
  // The last use is at minute 460. At 480 only 20 idle minutes have passed, so the lifetime alone
  // can end the session.
  for (int m = 20; m < 8 * 60; m += 20) ASSERT_TRUE(Alive(b.token, minutes(m))) << m;
  EXPECT_FALSE(Alive(b.token, minutes(8 * 60)));
  EXPECT_EQ(store.Size(), 0u);

  // Ended sessions that no one asks for again are dropped as new ones come.
  store.Create(anna, t0);
  // The first session has been idle for 31 minutes when the second is created, so one remains
  // without a lookup of the first.
  store.Create(anna, t0 + minutes(31));
  EXPECT_EQ(store.Size(), 1u);
}

TEST_F(Sessions, TheCsrfTokenMustBeTheSessionsOwn) {
  const cli::NewSession a = store.Create(anna, t0), b = store.Create(anna, t0);
  cli::Session s;
  ASSERT_TRUE(store.Find(a.token, s, t0));
  std::string changed = a.csrf;
  changed.back() = changed.back() == 'A' ? 'B' : 'A';
  EXPECT_TRUE(cli::CsrfMatches(s, a.csrf));
  // The wrong values are another live session's token, one with a changed last character, one too
  // short, one too long, none, and the session's own sign-in token.
  for (const std::string& sent : {b.csrf, changed, a.csrf.substr(0, 42), a.csrf + "A",
                                  std::string(), a.token})
    EXPECT_FALSE(cli::CsrfMatches(s, sent)) << sent.size();
  // Both sides are empty and therefore equal; a plain comparison would accept them.
  EXPECT_FALSE(cli::CsrfMatches(cli::Session{}, "")) << "a session without a CSRF token matched";
}

TEST_F(Sessions, SignOutEndsOneSessionOrEveryOneOfAUser) {
  const User bob{"bob", Role::kViewer, "", "", false, "", ""};
  const cli::NewSession a1 = store.Create(anna, t0), a2 = store.Create(anna, t0);
  const cli::NewSession b = store.Create(bob, t0);
  EXPECT_TRUE(store.Remove(a1.token));
  EXPECT_FALSE(store.Remove(a1.token));
  EXPECT_FALSE(Alive(a1.token, {}));
  EXPECT_TRUE(Alive(a2.token, {}));
  // Only a2 is left to count, as a1 was removed above. The answer is the number of sessions ended,
  // and bob's stays.
  EXPECT_EQ(store.RemoveUser("anna"), 1u);
  EXPECT_FALSE(Alive(a2.token, {}));
  EXPECT_TRUE(Alive(b.token, {}));
}

TEST_F(Sessions, ManyThreadsCreateAndFindAtOnce) {
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  std::vector<int> found(kThreads, 0);
  // The lambda takes t by value because the loop goes on changing it. Each thread writes only its
  // own element of found, so the vector needs no lock.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        cli::Session s;
        found[t] += store.Find(store.Create(anna, t0).token, s, t0) ? 1 : 0;
      }
    });
  for (std::thread& t : threads) t.join();
  // 8 threads with 200 sessions each make 1600. A lost insertion or a repeated token would leave
  // fewer; none can expire, as all use t0.
  EXPECT_EQ(store.Size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(found[t], kEach) << t;
}

}  // namespace
}  // namespace lyx
