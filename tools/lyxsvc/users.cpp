/*
 * Keeps the users of the HTTP service in a JSON file and checks their passwords and bearer tokens.
 * Changes go through UpdateUsers, which under a lock loads the whole file, lets a callback edit
 * the list in memory and saves it as a new file renamed over the old one. Loading refuses the
 * whole file if one entry is bad, so the rest of the code can count on valid, unique names.
 * Passwords and tokens are stored only as hashes, and both forms of Authenticate work on a list
 * already loaded.
 */
#include "tools/lyxsvc/users.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

namespace lyx::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The library sets itself up once per process; it fails only without a
// source of randomness, and then nothing here may go on.
void NeedSodium() {
  if (sodium_init() < 0) std::abort();
}

// Must be called before any other system call, close included, can overwrite errno.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The text of an open file descriptor; false on a read error.
bool ReadAll(int fd, std::string& text) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    // A signal that interrupts the read is no error; the same read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: if 4096 of
// 10000 bytes went out, the next call offers the remaining 5904. A result of 0 counts as failure,
// which rules out an endless loop.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A missing member and one that is not a string both give empty text; the caller decides whether
// that is allowed.
std::string TextMember(const Json& entry, const char* name) {
  const auto it = entry.find(name);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : "";
}

Json UserToJson(const User& u) {
  Json j = {{"name", u.name},          {"role", RoleName(u.role)},
            {"password_hash", u.password_hash}, {"created", u.created},
            {"disabled", u.disabled}};
  // Both token members are left out for a user without a token, so a revoked token leaves no trace
  // in the entry.
  if (!u.token_hash.empty()) {
    j["token_hash"] = u.token_hash;
    j["token_created"] = u.token_created;
  }
  return j;
}

// One entry of the file; the reason (never a hash) in error.
bool UserFromJson(const Json& entry, User& u, std::string& error) {
  if (!entry.is_object()) {
    error = "an entry is no object";
    return false;
  }
  u.name = TextMember(entry, "name");
  if (!ValidUserName(u.name, error)) return false;
  const auto disabled = entry.find("disabled");
  u.password_hash = TextMember(entry, "password_hash");
  u.created = TextMember(entry, "created");
  u.token_hash = TextMember(entry, "token_hash");
  u.token_created = TextMember(entry, "token_created");
  if (!ParseRole(TextMember(entry, "role"), u.role))
    error = "the user " + u.name + " has no role clerk or viewer";
  else if (u.password_hash.empty())
    error = "the user " + u.name + " has no password hash";
  else if (disabled == entry.end() || !disabled->is_boolean())
    error = "the user " + u.name + " has no disabled true or false";
  else
    u.disabled = disabled->get<bool>();
  // error doubles as the result, so it must be empty on entry; the same holds for LoadUsers.
  return error.empty();
}

bool ParseUsers(const std::string& text, UserStore& store, std::string& error) {
  // With exceptions switched off, bad JSON gives a discarded value, which the test below turns
  // into an error.
  const Json j = Json::parse(text, nullptr, false);
  const auto users = j.is_object() ? j.find("users") : j.end();
  if (j.is_discarded() || !j.is_object() || users == j.end() || !users->is_array()) {
    error = "it is no users file (an object with a \"users\" array)";
    return false;
  }
  std::set<std::string> names;
  for (const Json& entry : *users) {
    User u;
    if (!UserFromJson(entry, u, error)) return false;
    // FindUser returns the first match, so a second entry of the same name would never be found;
    // the file is refused instead.
    if (!names.insert(u.name).second) {
      error = "the user " + u.name + " is there twice";
      return false;
    }
    store.users.push_back(std::move(u));
  }
  return true;
}

// Flushes the folder, so that the rename in it survives a crash.
void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported: the new file is already in place by then.
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::string RoleName(Role role) { return role == Role::kClerk ? "clerk" : "viewer"; }

// The comparison is exact, so "Clerk" is unknown; role keeps its old value when false is returned.
bool ParseRole(std::string_view text, Role& role) {
  if (text == "clerk") role = Role::kClerk;
  else if (text == "viewer") role = Role::kViewer;
  else return false;
  return true;
}

bool MayWrite(Role role) { return role == Role::kClerk; }

bool ValidUserName(std::string_view name, std::string& error) {
  // Plain ranges instead of isalnum, so the locale has no say: "a.b-1" passes, while a space or an
  // accented letter does not.
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
  };
  if (name.empty() || name.size() > kMaxUserNameLength) {
    error = "A user name has 1 to " + std::to_string(kMaxUserNameLength) + " characters";
    return false;
  }
  for (char c : name) {
    if (allowed(c)) continue;
    error = "The user name " + std::string(name) +
            " has a character other than letters, digits, '.', '_' and '-'";
    return false;
  }
  return true;
}

// Length is counted in bytes, so a UTF-8 letter such as é counts as two. The reasons never contain
// the password.
bool ValidPassword(std::string_view password, std::string& error) {
  if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
    error = "A password has " + std::to_string(kMinPasswordLength) + " to " +
            std::to_string(kMaxPasswordLength) + " characters";
    return false;
  }
  // Files and the terminal supply one line only, so a password with a line break, possible through
  // the environment, could not be entered there again.
  if (password.find_first_of("\r\n") != std::string_view::npos) {
    error = "A password has no line break";
    return false;
  }
  return true;
}

// The pointer leads into store.users and is valid only until the list grows, shrinks or is
// cleared.
const User* FindUser(const UserStore& store, std::string_view name) {
  for (const User& u : store.users)
    if (u.name == name) return &u;
  return nullptr;
}

User* FindUser(UserStore& store, std::string_view name) {
  // Casting const away is allowed because the store passed in is not const itself.
  return const_cast<User*>(FindUser(static_cast<const UserStore&>(store), name));
}

void AddUsersOption(CLI::App& command, std::string& users_file) {
  command
      .add_option("--users", users_file,
                  std::string("the users file (default ") + kUsersFileName +
                      " in the folder of --ini)")
      ->envname(kUsersVariable);
}

std::string UsersFilePath(const std::string& users_file, const std::string& ini_file) {
  if (!users_file.empty()) return users_file;
  // A relative ini_file is taken from the current folder: conf/a.ini, used in /srv, puts the users
  // file in /srv/conf. The settings file need not exist for this.
  return (fs::absolute(ini_file).parent_path() / kUsersFileName).string();
}

bool LoadUsers(const std::string& path, UserStore& store, std::string& error) {
  store.users.clear();
  // The checks below use the opened descriptor, not the path, so the file examined is the very
  // file read, even if the path is replaced meanwhile. A symbolic link as the last part of the
  // path is not followed.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // No file yet means no users, which lets the first "user add" create it.
  if (fd < 0 && errno == ENOENT) return true;
  if (fd < 0) {
    error = SystemError("Cannot open the users file", path);
    return false;
  }
  struct stat st {};
  std::string text;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "The users file " + path + " is no regular file";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = "The users file " + path +
            " may be written by others than its owner; refused (chmod 600 it)";
  } else if (st.st_uid != geteuid() && st.st_uid != 0) {
    error = "The users file " + path + " belongs to another user, who may write it; refused";
  } else if (!ReadAll(fd, text)) {
    error = SystemError("Cannot read the users file", path);
  } else if (!ParseUsers(text, store, error)) {
    error = "The users file " + path + " is refused: " + error;
    // ParseUsers may have added entries before it met the bad one; none of them may be used.
    store.users.clear();
  }
  close(fd);
  return error.empty();
}

bool SaveUsers(const std::string& path, const UserStore& store, std::string& error) {
  Json users = Json::array();
  for (const User& u : store.users) users.push_back(UserToJson(u));
  const std::string text = Json{{"users", users}}.dump(2) + "\n";
  // The temporary file lies in the same folder, hence on the same file system, which rename needs
  // to replace the old file in one step.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());  // mode 0600
  if (fd < 0) {
    error = SystemError("Cannot create a file beside the users file", path);
    return false;
  }
  // The content must reach the disk before the rename; otherwise a crash could leave the new name
  // on an empty or partial file.
  const bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  // close comes first so that it runs in every case; the rename happens only if everything before
  // it worked.
  if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    error = SystemError("Cannot write the users file", path);
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(fs::absolute(path).parent_path());
  return true;
}

// Returns what change returned, or 2 if locking, loading or saving failed; the file is written
// only when change returns 0. change must not call UpdateUsers for the same path: the second lock
// would wait for the first for ever.
int UpdateUsers(const std::string& path, const std::function<int(UserStore&, std::string&)>& change,
                std::string& error) {
  // The lock is on a file of its own, because each save replaces the users file, and a lock on the
  // replaced one would not stop a process that opens the new one.
  const std::string lock_path = path + ".lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    error = SystemError("Cannot lock the users file", lock_path);
    if (lock >= 0) close(lock);
    return 2;
  }
  UserStore store;
  int status = LoadUsers(path, store, error) ? change(store, error) : 2;
  if (status == 0 && !SaveUsers(path, store, error)) status = 2;
  // Closing the descriptor releases the lock, after the save is done. The lock file itself stays.
  close(lock);
  return status;
}

// The resulting text carries its own random salt and cost settings, so the same password hashes
// differently each time and must be checked with crypto_pwhash_str_verify, not by comparing texts.
bool HashPassword(std::string_view password, std::string& hash, std::string& error) {
  NeedSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    error = "Cannot hash the password (out of memory)";
    return false;
  }
  hash = out;
  return true;
}

bool Authenticate(const UserStore& store, const std::string& name, const std::string& password,
                  User& out) {
  NeedSodium();
  const User* u = FindUser(store, name);
  // An unknown name is verified against a fixed hash, so that it too goes through a verification
  // instead of being turned down at once.
  const char* hash = u ? u->password_hash.c_str() : kUnknownUserHash;
  const bool matches = crypto_pwhash_str_verify(hash, password.data(), password.size()) == 0;
  // The disabled mark counts only after the verification, and out is written only on success.
  if (!u || !matches || u->disabled) return false;
  out = *u;
  return true;
}

bool Authenticate(const UserStore& store, const std::string& bearer_token, User& out) {
  if (bearer_token.empty()) return false;
  const std::string hash = TokenHash(bearer_token);
  const User* found = nullptr;
  for (const User& u : store.users)  // every entry, so that the time tells nothing
    if (u.token_hash.size() == hash.size() &&
        sodium_memcmp(u.token_hash.data(), hash.data(), hash.size()) == 0)
      found = &u;
  if (!found || found->disabled) return false;
  out = *found;
  return true;
}

// Overwrites the previous hash, so the old token stops matching once the store is saved and loaded
// again. The token itself goes only to the caller.
bool IssueToken(UserStore& store, std::string_view name, std::string& token) {
  User* u = FindUser(store, name);
  if (!u) return false;
  token = RandomToken();
  u->token_hash = TokenHash(token);
  u->token_created = NowUtc();
  return true;
}

bool RevokeToken(UserStore& store, std::string_view name) {
  User* u = FindUser(store, name);
  if (!u) return false;
  u->token_hash.clear();
  u->token_created.clear();
  return true;
}

std::string RandomToken() {
  NeedSodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // 32 bytes are 256 bits, at 6 bits a character 43 characters without padding, plus the closing
  // zero.
  char text[sodium_base64_ENCODED_LEN(sizeof bytes, kVariant)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, kVariant);
  sodium_memzero(bytes, sizeof bytes);
  return text;
}

// Uses no salt or key, so the same token gives the same text each time and can be looked up by its
// hash. A fast hash is enough because tokens are 32 random bytes, unlike passwords.
std::string TokenHash(std::string_view token) {
  NeedSodium();
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  // Two hex digits for each byte and one closing zero: a digest of 32 bytes needs 65 characters.
  char hex[crypto_generichash_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace lyx::cli
