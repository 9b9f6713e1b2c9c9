// lyxsvc user add|list|remove|passwd|disable|enable|token|revoke: the users
// of the HTTP service in their file (users.h). A password comes from
// --password-file, LYXSVC_USER_PASSWORD or the terminal (asked twice),
// never from the command line; list shows no hash and no token, and token
// prints the new token once, alone on stdout. Exit status 0, 1 when the
// user already exists, 2 for bad input, an unknown user or a file that
// cannot be read or written.
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "tools/lyxsvc/commands.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/show.h"
#include "tools/lyxsvc/users.h"

namespace lyx::cli {
namespace {

// Shared by the refusal of --password, the error for a missing password and the help text, so all
// of them name the same variable.
constexpr const char* kUserPasswordVariable = "LYXSVC_USER_PASSWORD";

// Each subcommand gets its own object, filled while the command line is parsed and read when the
// subcommand runs. A field whose option a subcommand does not offer keeps its default, such as the
// empty name under list.
struct UserOptions {
  std::string users_file;
  std::string ini_file = "LyxService63S.ini";
  std::string name;
  std::string role;
  std::string password_file;
  bool password_on_command_line = false;  // refused; the value is never kept

  // Worked out on each call, because both fields are final only after parsing; a users_file that
  // is not empty wins over the folder of ini_file.
  std::string Path() const { return UsersFilePath(users_file, ini_file); }
};

// Overwrites the text before it is freed.
void Forget(std::string& secret) {
  // sodium_memzero is not optimized away, as a plain memset on memory about to be freed may be;
  // clear() alone would leave the characters in the buffer.
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

// One line from the terminal on standard input with echo off.
std::string AskQuietly(const char* prompt) {
  // The prompt goes to standard error, which keeps standard output for results.
  std::cerr << prompt << std::flush;
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  // Only ECHO is switched off, so line editing and Ctrl-C go on working while the password is
  // typed.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string line;
  std::getline(std::cin, line);
  // The terminal keeps its settings after the program ends, so without this the user's shell would
  // go on hiding what is typed.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::cerr << "\n";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A password given with --password is refused before anything is read.
bool PasswordOnCommandLine(const UserOptions& o, std::string& error) {
  // True means refused, with the reason in error, so callers stop on true here but on false from
  // the other checks.
  if (!o.password_on_command_line) return false;
  error = std::string("A password is never taken from the command line: --password-file FILE, ") +
          kUserPasswordVariable + " or the terminal";
  return true;
}

// The new password: the first line of --password-file, else
// LYXSVC_USER_PASSWORD, else asked twice on the terminal.
bool ReadNewPassword(const UserOptions& o, std::string& password, std::string& error) {
  if (!o.password_file.empty()) {
    if (!ReadFirstLine(o.password_file, password, error)) return false;
  } else if (const char* value = std::getenv(kUserPasswordVariable)) {
    // A variable that is set but empty counts as given too: the terminal is not asked, and
    // ValidPassword judges the empty text.
    password = value;
  } else if (isatty(STDIN_FILENO)) {
    password = AskQuietly("New password: ");
    std::string again = AskQuietly("The same password again: ");
    const bool same = again == password;
    // The second entry has served its purpose once compared, so it is wiped on both outcomes; the
    // first is wiped below only if they differ.
    Forget(again);
    if (!same) {
      Forget(password);
      error = "The two passwords differ; nothing was changed";
      return false;
    }
  } else {
    error = std::string("No password given: --password-file FILE, ") + kUserPasswordVariable +
            " or a terminal";
    return false;
  }
  // All sources meet here, so the same length and line break rules hold for a password from a
  // file, the environment or the terminal.
  if (ValidPassword(password, error)) return true;
  Forget(password);
  return false;
}

// Keeps the plain password inside this one function: it is read, hashed and wiped whether or not
// the hashing worked, and only the hash goes back to the caller.
bool HashNewPassword(const UserOptions& o, std::string& hash, std::string& error) {
  std::string password;
  if (!ReadNewPassword(o, password, error)) return false;
  const bool hashed = HashPassword(password, hash, error);
  Forget(password);
  return hashed;
}

// Changes the named user under the file's lock.
int ChangeUser(const UserOptions& o, const std::function<void(User&)>& change,
               std::string& error) {
  // UpdateUsers reads the file afresh under the lock, so change works on the current entry. An
  // unknown name returns 2, and a status other than 0 keeps UpdateUsers from writing the file.
  return UpdateUsers(o.Path(), [&](UserStore& store, std::string& why) {
    User* u = FindUser(store, o.name);
    if (!u) {
      why = "No user " + o.name + " in " + o.Path();
      return 2;
    }
    change(*u);
    return 0;
  }, error);
}

// Looks for the name twice: first without the lock, so that nobody types a password for a name
// already taken, then again under the lock, because another process may have added it in the
// meantime. The prompt and the slow hashing stay outside the lock, so they hold up no other
// command.
int AddUser(const UserOptions& o, std::string& error) {
  UserStore store;
  if (PasswordOnCommandLine(o, error) || !ValidUserName(o.name, error) ||
      !LoadUsers(o.Path(), store, error))
    return 2;
  const auto exists = [&](const UserStore& s) {
    if (!FindUser(s, o.name)) return false;
    error = "The user " + o.name + " already exists (lyxsvc user passwd changes the password)";
    return true;
  };
  if (exists(store)) return 1;
  User u{o.name, Role::kViewer, "", NowUtc(), false, "", ""};
  // The result can be ignored because the --role option accepts only clerk and viewer, both of
  // which ParseRole knows.
  ParseRole(o.role, u.role);
  if (!HashNewPassword(o, u.password_hash, error)) return 2;
  const int status = UpdateUsers(o.Path(), [&](UserStore& s, std::string&) {
    // Returning 1 leaves the file as it was; exists has already put the reason in error.
    if (exists(s)) return 1;
    s.users.push_back(u);
    return 0;
  }, error);
  if (status == 0) std::cout << "Added the user " << o.name << " (" << o.role << ").\n";
  return status;
}

// Reads without the lock: SaveUsers replaces the file by a rename, so a reader gets either the old
// list or the new one, never half of one. A missing file loads as an empty list and ends with
// status 0.
int ListUsers(const UserOptions& o, std::string& error) {
  UserStore store;
  if (!LoadUsers(o.Path(), store, error)) return 2;
  if (store.users.empty()) {
    std::cout << "No users in " << o.Path() << " (lyxsvc user add NAME --role ROLE).\n";
    return 0;
  }
  Table t{{"Name", "Role", "Disabled", "Token", "Created"}, {}, {}};
  for (const User& u : store.users)
    t.rows.push_back({u.name, RoleName(u.role), u.disabled ? "yes" : "no",
                      u.token_hash.empty() ? "no" : "yes", u.created});
  PrintTable(std::cout, t, "");
  return 0;
}

int RemoveUser(const UserOptions& o, std::string& error) {
  const int status = UpdateUsers(o.Path(), [&](UserStore& store, std::string& why) {
    const User* u = FindUser(store, o.name);
    if (!u) {
      why = "No user " + o.name + " in " + o.Path();
      return 2;
    }
    // The distance from the start of the array is the entry's index: for the third user u - data()
    // is 2, so begin() + 2 is erased. The pointer u must not be used after this.
    store.users.erase(store.users.begin() + (u - store.users.data()));
    return 0;
  }, error);
  if (status == 0) std::cout << "Removed the user " << o.name << ".\n";
  return status;
}

// Checks that the user exists before asking for a password, then changes the entry through
// ChangeUser, which looks the name up again under the lock and returns 2 if the user was removed
// meanwhile. Role, disabled mark and bearer token stay as they are.
int ChangePassword(const UserOptions& o, std::string& error) {
  UserStore store;
  if (PasswordOnCommandLine(o, error) || !LoadUsers(o.Path(), store, error)) return 2;
  if (!FindUser(store, o.name)) {
    error = "No user " + o.name + " in " + o.Path();
    return 2;
  }
  std::string hash;
  if (!HashNewPassword(o, hash, error)) return 2;
  const int status = ChangeUser(o, [&](User& u) { u.password_hash = hash; }, error);
  if (status == 0) std::cout << "Changed the password of " << o.name << ".\n";
  return status;
}

// The token is printed only after UpdateUsers has saved its hash, so a failed save shows no token
// that would not work. Nothing but the hash is stored, so a lost token cannot be shown again, only
// replaced.
int IssueUserToken(const UserOptions& o, std::string& error) {
  std::string token;
  const int status = UpdateUsers(o.Path(), [&](UserStore& store, std::string& why) {
    if (IssueToken(store, o.name, token)) return 0;
    why = "No user " + o.name + " in " + o.Path();
    return 2;
  }, error);
  if (status == 0) std::cout << token << "\n";
  Forget(token);
  return status;
}

// Also succeeds for a user who has no token; only an unknown name is refused.
int RevokeUserToken(const UserOptions& o, std::string& error) {
  const int status = UpdateUsers(o.Path(), [&](UserStore& store, std::string& why) {
    if (RevokeToken(store, o.name)) return 0;
    why = "No user " + o.name + " in " + o.Path();
    return 2;
  }, error);
  if (status == 0) std::cout << "Revoked the bearer token of " << o.name << ".\n";
  return status;
}

// Sets only the flag: password hash and token hash stay in the file, so enable brings both back
// into use without issuing anything new.
int DisableUser(const UserOptions& o, std::string& error) {
  const int status = ChangeUser(o, [](User& u) { u.disabled = true; }, error);
  if (status == 0) std::cout << "Disabled the user " << o.name << ".\n";
  return status;
}

int EnableUser(const UserOptions& o, std::string& error) {
  const int status = ChangeUser(o, [](User& u) { u.disabled = false; }, error);
  if (status == 0) std::cout << "Enabled the user " << o.name << ".\n";
  return status;
}

// Points options at a fresh object before binding the parser to its fields. The parser keeps
// references to those fields, so the object must outlive this call; the copy of the pointer held
// by the callback in WhenRun sees to that. With named false, as for list, no name argument is
// asked for.
CLI::App* AddUserSubcommand(CLI::App& user, const char* name, const char* what,
                            std::shared_ptr<UserOptions>& options, bool named = true) {
  options = std::make_shared<UserOptions>();
  CLI::App* command = user.add_subcommand(name, what);
  if (named) command->add_option("name", options->name, "the user's name")->required();
  AddUsersOption(*command, options->users_file);
  command->add_option("--ini", options->ini_file, "settings file, beside which the users file is")
      ->capture_default_str()
      ->envname("LYXSVC_INI");
  return command;
}

// --password-file, and a hidden --password that is refused without the
// value being kept or printed (as a parse error would print it).
void AddPasswordOptions(CLI::App& command, const std::shared_ptr<UserOptions>& options) {
  command.add_option("--password-file", options->password_file,
                     std::string("file whose first line is the password (else ") +
                         kUserPasswordVariable + " or the terminal)");
  // The empty group hides the option from the help. Its handler drops the value and only sets the
  // flag, which PasswordOnCommandLine later turns into the refusal.
  command
      .add_option_function<std::string>(
          "--password", [options](const std::string&) { options->password_on_command_line = true; })
      ->group("");
}

// Runs the subcommand and prints its reason, if any, as one line.
void WhenRun(CLI::App* command, const std::shared_ptr<UserOptions>& options, int& status,
             int (*run)(const UserOptions&, std::string&)) {
  const std::string name = command->get_name();
  // The pointer is captured by value, because the caller's variable moves on to the next
  // subcommand's options; status is captured by reference and must live until parsing is over.
  command->callback([options, &status, run, name] {
    std::string error;
    status = run(*options, error);
    if (status != 0) std::cerr << "lyxsvc user " << name << ": " << error << "\n";
  });
}

}  // namespace

void AddUserCommand(CLI::App& app, int& status) {
  CLI::App* user = app.add_subcommand("user", "Manage the users of lyxsvc serve");
  // Exactly one subcommand must be given, so a bare "lyxsvc user" is a usage error.
  user->require_subcommand(1);
  std::shared_ptr<UserOptions> o;

  CLI::App* add = AddUserSubcommand(*user, "add", "Add a user with a password", o);
  add->add_option("--role", o->role, "clerk (may change customers) or viewer (reads only)")
      ->required()
      ->check(CLI::IsMember({"clerk", "viewer"}));
  AddPasswordOptions(*add, o);
  WhenRun(add, o, status, AddUser);

  // WhenRun takes o by reference and copies it in its body, after AddUserSubcommand has replaced
  // it. Taken by value, o could be copied before that call, as the order of arguments is not
  // fixed, and the callback would hold the previous subcommand's options.
  WhenRun(AddUserSubcommand(*user, "list", "List the users (no hashes, no tokens)", o, false), o,
          status, ListUsers);
  WhenRun(AddUserSubcommand(*user, "remove", "Remove a user", o), o, status, RemoveUser);

  CLI::App* passwd = AddUserSubcommand(*user, "passwd", "Set a user's password", o);
  AddPasswordOptions(*passwd, o);
  WhenRun(passwd, o, status, ChangePassword);

  WhenRun(AddUserSubcommand(*user, "disable", "Refuse a user's sign-in and token", o), o, status,
          DisableUser);
  WhenRun(AddUserSubcommand(*user, "enable", "Let a disabled user sign in again", o), o, status,
          EnableUser);
  WhenRun(AddUserSubcommand(*user, "token",
                            "Issue a bearer token for scripts (printed once; replaces the last)",
                            o),
          o, status, IssueUserToken);
  WhenRun(AddUserSubcommand(*user, "revoke", "Revoke a user's bearer token", o), o, status,
          RevokeUserToken);
}

}  // namespace lyx::cli
