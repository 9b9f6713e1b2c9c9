#include "tools/lyxsvc/sign_in.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iostream>

namespace lyx::cli {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool Write(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

ApiResponse Unauthorized() {
  return ErrorResponse(401, "sign in first (a session cookie or a bearer token)");
}

bool StatFile(const std::string& path, timespec& mtime, off_t& size) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  mtime = st.st_mtim;
  size = st.st_size;
  return true;
}

}  // namespace

std::string SessionCookieValue(const std::string& cookie_header) {
  const std::string want = std::string(kSessionCookie) + "=";
  size_t at = 0;
  while (at < cookie_header.size()) {
    const size_t end = std::min(cookie_header.find(';', at), cookie_header.size());
    const std::string pair = Trim(cookie_header.substr(at, end - at));
    if (pair.compare(0, want.size(), want) == 0) return pair.substr(want.size());
    at = end + 1;
  }
  return "";
}

std::string BearerToken(const std::string& authorization) {
  const std::string a = Trim(authorization);
  if (a.size() <= 7 || Lower(a.substr(0, 7)) != "bearer ") return "";
  return Trim(a.substr(7));
}

const std::vector<Route>& SessionRoutes() {
  static const std::vector<Route> routes = {
      {"GET", kSessionPath}, {"POST", kSessionPath}, {"DELETE", kSessionPath}};
  return routes;
}

bool ViewerMay(const std::string& method, const std::string& path) {
  if (method == "GET") return true;
  if (method != "POST") return false;
  const std::string customers = "/api/v1/customers/", preview = "/charges/preview";
  if (path.compare(0, customers.size(), customers) == 0 && path.size() > customers.size() +
      preview.size() && path.compare(path.size() - preview.size(), preview.size(), preview) == 0)
    return path.find('/', customers.size()) == path.size() - preview.size();
  const std::string call = "/api/v1/call/";
  if (path.compare(0, call.size(), call) != 0) return false;
  // The calls that store nothing: NewService only numbers the new record
  // in the caller's copy of the customer; the database is left alone.
  static const std::vector<std::string> reads = {
      "loadallservices", "loadservice", "getservicecharge", "newservice",
      "getservicetypecomboboxvalues", "getserviceperiodcomboboxvalues"};
  const std::string name = Lower(path.substr(call.size()));
  return std::find(reads.begin(), reads.end(), name) != reads.end();
}

SignIn::SignIn(std::string path, UserStore users, bool secure_cookie)
    : path_(std::move(path)),
      secure_(secure_cookie),
      users_(std::make_shared<const UserStore>(std::move(users))) {
  StatFile(path_, mtime_, size_);
}

// The users store, read again when the file changed; a file that cannot be
// read then keeps the store as it was until it changes again.
std::shared_ptr<const UserStore> SignIn::Current() {
  const std::lock_guard<std::mutex> hold(mutex_);
  timespec mtime{};
  off_t size = -1;
  if (!StatFile(path_, mtime, size)) size = -1;
  if (size != size_ || mtime.tv_sec != mtime_.tv_sec || mtime.tv_nsec != mtime_.tv_nsec) {
    UserStore fresh;
    std::string error;
    mtime_ = mtime;  // a bad file is reported once, not on every request
    size_ = size;
    if (LoadUsers(path_, fresh, error))
      users_ = std::make_shared<const UserStore>(std::move(fresh));
    else
      std::cerr << "the users file is not read again: " << error << "\n";
  }
  return users_;
}

bool SignIn::Identify(const Credentials& c, Who& who) {
  const std::shared_ptr<const UserStore> users = Current();
  if (!c.bearer.empty()) return Authenticate(*users, c.bearer, who.user);
  if (c.session.empty() || !sessions_.Find(c.session, who.session)) return false;
  const User* u = FindUser(*users, who.session.user);
  if (!u || u->disabled) {
    sessions_.Remove(c.session);
    return false;
  }
  who.user = *u;  // the role as the file has it now
  who.by_session = true;
  return true;
}

std::string SignIn::Cookie(const std::string& token, bool clear) const {
  std::string out = std::string(kSessionCookie) + "=" + token +
                    "; HttpOnly; SameSite=Strict; Path=/";
  if (clear) out += "; Max-Age=0";
  if (secure_) out += "; Secure";
  return out;
}

SessionAnswer SignIn::Session(const ApiRequest& r, const Credentials& c) {
  if (r.method == "POST") {
    Json body;
    try {
      body = ParseJson(r.body);
    } catch (const std::exception&) {
      return {ErrorResponse(400, "the body must be {\"name\": ..., \"password\": ...}"), ""};
    }
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
        !body.contains("password") || !body["password"].is_string())
      return {ErrorResponse(400, "the body must be {\"name\": ..., \"password\": ...}"), ""};
    User user;
    if (!Authenticate(*Current(), body["name"].get<std::string>(),
                      body["password"].get<std::string>(), user))
      return {ErrorResponse(401, "the name or the password is wrong"), ""};
    const NewSession made = sessions_.Create(user);
    Json out = {{"result", true}, {"user", user.name}, {"role", RoleName(user.role)},
                {"csrf", made.csrf}};
    return {{200, std::move(out)}, Cookie(made.token, false)};
  }
  if (r.method != "GET" && r.method != "DELETE")
    return {ErrorResponse(405, r.method + " is not allowed on " + r.path), ""};
  Who who;
  if (!Identify(c, who)) return {Unauthorized(), ""};
  if (r.method == "GET") {
    Json out = {{"result", true}, {"user", who.user.name}, {"role", RoleName(who.user.role)}};
    if (who.by_session) out["csrf"] = who.session.csrf;
    return {{200, std::move(out)}, ""};
  }
  if (!who.by_session) return {ErrorResponse(400, "a bearer token has no session to end"), ""};
  if (!CsrfMatches(who.session, c.csrf))
    return {ErrorResponse(403, "a write needs the session's X-CSRF-Token header"), ""};
  sessions_.Remove(c.session);
  return {{200, Json{{"result", true}}}, Cookie("", true)};
}

bool SignIn::Admit(const ApiRequest& r, const Credentials& c, std::string& user,
                   ApiResponse& refusal) {
  Who who;
  if (!Identify(c, who)) {
    refusal = Unauthorized();
    return false;
  }
  if (who.by_session && Write(r.method) && !CsrfMatches(who.session, c.csrf)) {
    refusal = ErrorResponse(403, "a write needs the session's X-CSRF-Token header");
    return false;
  }
  if (!MayWrite(who.user.role) && !ViewerMay(r.method, r.path)) {
    refusal = ErrorResponse(403, "a viewer may only read");
    return false;
  }
  user = who.user.name;
  return true;
}

}  // namespace lyx::cli
