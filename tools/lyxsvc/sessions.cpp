/*
 * Keeps the sessions in one map under one mutex. Create stores an entry under the token's hash and
 * hands out the plain token, which Find and Remove hash again to reach it, before they take the
 * lock.
 */
#include "tools/lyxsvc/sessions.h"

#include <sodium.h>

namespace lyx::cli {

bool SessionStore::Ended(const Session& s, SessionClock::time_point now) const {
  // Reaching a limit already ends the session: with an idle limit of 30 minutes, one last used
  // exactly 30 minutes ago is out.
  return now - s.created >= limits_.lifetime || now - s.last_used >= limits_.idle;
}

NewSession SessionStore::Create(const User& user, SessionClock::time_point now) {
  NewSession made{RandomToken(), RandomToken()};
  Session s{user.name, user.role, made.csrf, now, now};
  const std::string key = TokenHash(made.token);
  const std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = Ended(it->second, now) ? sessions_.erase(it) : std::next(it);
  sessions_[key] = std::move(s);
  return made;
}

bool SessionStore::Find(const std::string& token, Session& session,
                        SessionClock::time_point now) {
  if (token.empty()) return false;
  const std::string key = TokenHash(token);
  const std::lock_guard<std::mutex> hold(mutex_);
  const auto it = sessions_.find(key);
  if (it == sessions_.end()) return false;
  if (Ended(it->second, now)) {
    sessions_.erase(it);
    return false;
  }
  it->second.last_used = now;
  // Copied while the lock is held, since another thread may erase the entry right after.
  session = it->second;
  return true;
}

bool SessionStore::Remove(const std::string& token) {
  const std::string key = TokenHash(token);
  const std::lock_guard<std::mutex> hold(mutex_);
  return sessions_.erase(key) > 0;
}

size_t SessionStore::RemoveUser(std::string_view name) {
  const std::lock_guard<std::mutex> hold(mutex_);
  return std::erase_if(sessions_, [&](const auto& entry) { return entry.second.user == name; });
}

size_t SessionStore::Size() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return sessions_.size();
}

bool CsrfMatches(const Session& session, std::string_view sent) {
  // sodium_memcmp reads the same number of bytes from both sides, so the sizes must match first.
  if (session.csrf.empty() || sent.size() != session.csrf.size()) return false;
  return sodium_memcmp(session.csrf.data(), sent.data(), sent.size()) == 0;
}

}  // namespace lyx::cli
