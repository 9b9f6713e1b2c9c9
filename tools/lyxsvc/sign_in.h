// Who a request to lyxsvc serve acts as: the session routes (sign in, who
// am I, sign out), the credentials every other API route needs (session
// cookie with its CSRF token on writes, or a bearer token), and what a
// viewer may do. Owns the users store as last read and the sessions; knows
// no sockets, and never puts a password, token or cookie in an answer's message.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/lyxsvc/http_api.h"
#include "tools/lyxsvc/sessions.h"
#include "tools/lyxsvc/users.h"

namespace lyx::cli {

inline constexpr const char* kSessionCookie = "lyxsvc_session";
inline constexpr const char* kSessionPath = "/api/v1/session";

// What the request carried: the session cookie's value, the bearer token
// of its Authorization header and its X-CSRF-Token header ("" when absent).
struct Credentials {
  std::string session;
  std::string bearer;
  std::string csrf;
};

// The value of the session cookie in a Cookie header; "" when none.
std::string SessionCookieValue(const std::string& cookie_header);
// The token of "Bearer TOKEN"; "" for any other Authorization.
std::string BearerToken(const std::string& authorization);

// The session routes, for the description of the API.
const std::vector<Route>& SessionRoutes();

// Whether a viewer may make this request: the reads, a charges preview and
// the calls that store nothing.
bool ViewerMay(const std::string& method, const std::string& path);

struct SessionAnswer {
  ApiResponse response;
  std::string set_cookie;  // the Set-Cookie header to send; "" none
};

class SignIn {
 public:
  // The users as read from path at start; the file is read again when it
  // changes (its modification time or size), so that a disabled user or a
  // revoked token stops working without a restart.
  SignIn(std::string path, UserStore users, bool secure_cookie = false);

  // The requests to kSessionPath.
  SessionAnswer Session(const ApiRequest& request, const Credentials& c);
  // The acting user of any other API request in user, or false with the
  // 401 or 403 answer in refusal.
  bool Admit(const ApiRequest& request, const Credentials& c, std::string& user,
             ApiResponse& refusal);

 private:
  struct Who {
    User user;
    cli::Session session;
    bool by_session = false;
  };
  bool Identify(const Credentials& c, Who& who);
  // Shared, not copied: every request reads it, a change of the file swaps it.
  std::shared_ptr<const UserStore> Current();
  std::string Cookie(const std::string& token, bool clear) const;

  std::string path_;
  bool secure_;
  std::mutex mutex_;
  std::shared_ptr<const UserStore> users_;
  timespec mtime_{};
  off_t size_ = -1;
  SessionStore sessions_;
};

}  // namespace lyx::cli
