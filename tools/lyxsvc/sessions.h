// The signed-in sessions of the HTTP service, in memory: a random token per
// session with its CSRF token, found again until it expires or idles out,
// safe to use from every worker thread. Knows nothing of HTTP or of the
// users file (users.h signs users in); never prints or logs a token.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tools/lyxsvc/users.h"

namespace lyx::cli {

using SessionClock = std::chrono::steady_clock;

struct SessionLimits {
  // A session ends this long after it was made, however busy it is.
  std::chrono::seconds lifetime = std::chrono::hours(8);
  // A session ends when it is not used for this long.
  std::chrono::seconds idle = std::chrono::minutes(30);
};

struct Session {
  std::string user;  // the user's name: the component's ActiveUser
  Role role = Role::kViewer;
  std::string csrf;  // sent back with every write
  SessionClock::time_point created, last_used;
};

// What Create hands out; the session token goes in the cookie, the CSRF
// token to the page.
struct NewSession {
  std::string token;
  std::string csrf;
};

// Sessions keyed by the hash of their token, so that a lookup compares no
// secret byte by byte. Every member may be called from any thread.
class SessionStore {
 public:
  explicit SessionStore(SessionLimits limits = {}) : limits_(limits) {}

  // A new session for the user (both tokens 32 random bytes, base64url);
  // expired sessions are dropped on the way.
  NewSession Create(const User& user, SessionClock::time_point now = SessionClock::now());
  // The session of the token, if it has neither expired nor idled out; its
  // idle time starts again. An ended session is forgotten.
  bool Find(const std::string& token, Session& session,
            SessionClock::time_point now = SessionClock::now());
  // Signs the token's session out; false when there was none.
  bool Remove(const std::string& token);
  // Signs out every session of the user (disabled, password changed).
  size_t RemoveUser(std::string_view name);
  size_t Size() const;

 private:
  bool Ended(const Session& s, SessionClock::time_point now) const;

  SessionLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Session> sessions_;  // by TokenHash
};

// The CSRF token sent with a write is the session's, compared in constant
// time; an empty one never matches.
bool CsrfMatches(const Session& session, std::string_view sent);

}  // namespace lyx::cli
