// The users of the HTTP service: their file (name, role, password hash,
// hashed bearer token, created, disabled), read only when no one else may
// write it and written atomically with mode 0600, and signing in by password
// or bearer token. Holds no sessions (sessions.h) and never prints, logs or
// returns in a message a password, a hash or a token.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/lyxsvc/connection.h"  // NowUtc, the form of User::created

namespace lyx::cli {

// The variable that names the users file when --users is not given.
inline constexpr const char* kUsersVariable = "LYXSVC_USERS";
// The users file's name beside the settings file when neither names it.
inline constexpr const char* kUsersFileName = "lyxsvc-users.json";

// The signed-in user becomes the component's ActiveUser, which is stored in
// tblCustomer.LockUserID and the work orders' user columns (VARCHAR(40)).
inline constexpr size_t kMaxUserNameLength = 40;
inline constexpr size_t kMinPasswordLength = 8;
inline constexpr size_t kMaxPasswordLength = 1024;

// What Authenticate verifies an unknown name against, so that it costs what
// a known one does: the hash, at the same limits as HashPassword's, of
// random bytes that were thrown away. No answer depends on it matching.
inline constexpr const char* kUnknownUserHash =
    "$argon2id$v=19$m=65536,t=2,p=1$4AFGk8mlooVd8bLtlZ3kUQ$"
    "94Br3cRz3gYAiHjLobW0b2td25/AiKKbdolEvJIq9to";

enum class Role { kClerk, kViewer };

// "clerk" or "viewer".
std::string RoleName(Role role);
// False for any other text.
bool ParseRole(std::string_view text, Role& role);
// Clerks change customers; viewers only read.
bool MayWrite(Role role);

struct User {
  std::string name;
  Role role = Role::kViewer;
  std::string password_hash;   // crypto_pwhash_str (Argon2id)
  std::string created;         // UTC, 2027-01-04T12:10:22Z
  bool disabled = false;
  std::string token_hash;      // hex crypto_generichash of the bearer token; "" none
  std::string token_created;   // UTC as created; "" without a token
};

struct UserStore {
  std::vector<User> users;  // in the order they were added
};

// Letters, digits, '.', '_' and '-', 1 to kMaxUserNameLength characters.
// False with the reason (which names the name) in error.
bool ValidUserName(std::string_view name, std::string& error);
// kMinPasswordLength to kMaxPasswordLength bytes, no line break. False with
// the reason (never the password) in error.
bool ValidPassword(std::string_view password, std::string& error);

// Null when no user has the name.
const User* FindUser(const UserStore& store, std::string_view name);
User* FindUser(UserStore& store, std::string_view name);

// The file: --users, else LYXSVC_USERS, else lyxsvc-users.json in the
// folder of the settings file.
void AddUsersOption(CLI::App& command, std::string& users_file);
std::string UsersFilePath(const std::string& users_file, const std::string& ini_file);

// Reads the file into store; a missing file is an empty store. Refused
// (false, the reason naming the file in error) when the file is no regular
// file, when its group or others may write it, when it belongs to another
// user than this process's (or root), or when it is not a users file.
bool LoadUsers(const std::string& path, UserStore& store, std::string& error);
// Writes store to a new file beside path (mode 0600), flushes it to disk and
// renames it over path, so a reader sees the old file or the new one whole.
bool SaveUsers(const std::string& path, const UserStore& store, std::string& error);
// Load, change and save under an exclusive lock on path.lock, so that two
// commands changing users at once lose neither change. change returns 0 to
// save, or the command's status (the reason in error) to leave the file
// alone; UpdateUsers returns that status, or 2 when the file cannot be read
// or written.
int UpdateUsers(const std::string& path, const std::function<int(UserStore&, std::string&)>& change,
                std::string& error);

// The Argon2id hash of the password at the interactive limits. False only
// when the hash cannot be made (memory); the reason in error.
bool HashPassword(std::string_view password, std::string& hash, std::string& error);

// The user with the name and password, not disabled, in out. An unknown
// name costs the same hash as a known one, so the answer's time tells
// nothing about which names exist.
bool Authenticate(const UserStore& store, const std::string& name, const std::string& password,
                  User& out);
// The user whose bearer token this is, not disabled, in out.
bool Authenticate(const UserStore& store, const std::string& bearer_token, User& out);

// A new bearer token for the user (32 random bytes, base64url), replacing
// any other: its hash is kept in the store, the token itself only returned.
// False when no user has the name.
bool IssueToken(UserStore& store, std::string_view name, std::string& token);
// Forgets the user's token; false when no user has the name.
bool RevokeToken(UserStore& store, std::string_view name);

// 32 random bytes as base64url without padding (43 characters).
std::string RandomToken();
// The hex BLAKE2b (crypto_generichash, 32 bytes) of the token.
std::string TokenHash(std::string_view token);

}  // namespace lyx::cli
