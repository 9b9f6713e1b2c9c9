/*
 * A key is claimed when its request starts and then either answered or dropped; one mutex makes
 * each step atomic, so two equal requests cannot both get kNew.
 */
#include "tools/lyxsvc/idempotency.h"

namespace lyx::cli {

KeyState IdempotencyStore::Claim(const std::string& key, const std::string& request,
                                 StoredAnswer& answer) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    entries_[key].request = request;
    return KeyState::kNew;
  }
  if (found->second.request != request) return KeyState::kOtherUse;
  if (!found->second.done) return KeyState::kRunning;
  answer = found->second.answer;
  return KeyState::kAnswered;
}

void IdempotencyStore::Finish(const std::string& key, const StoredAnswer& answer) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  // A key enters answered_ here once at most, which keeps the queue and the done entries in step.
  if (found == entries_.end() || found->second.done) return;
  found->second.done = true;
  found->second.answer = answer;
  answered_.push_back(key);
  // Running keys are not in the queue, so eviction cannot drop one.
  while (answered_.size() > capacity_) {
    entries_.erase(answered_.front());
    answered_.pop_front();
  }
}

void IdempotencyStore::Forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found != entries_.end() && !found->second.done) entries_.erase(found);
}

}  // namespace lyx::cli
