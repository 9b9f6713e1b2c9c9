// The answers of postings by their Idempotency-Key, so that a retried
// request answers the first result and posts nothing again. Kept in memory
// only, bounded (the oldest answers dropped first): they do not survive a
// restart of the server. Owns its map and lock; knows nothing of HTTP.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {

struct StoredAnswer {
  int status = 0;
  Json body;
};

enum class KeyState {
  kNew,        // first use: the caller runs the request, then Finish or Forget
  kRunning,    // a request with the key is still running
  kAnswered,   // answered before: the stored answer is handed back
  kOtherUse,   // the key was given with another request
};

class IdempotencyStore {
 public:
  explicit IdempotencyStore(size_t capacity) : capacity_(capacity) {}

  // Claims the key for the request (its method and path), or tells why not.
  KeyState Claim(const std::string& key, const std::string& request, StoredAnswer& answer);
  // Stores the answer of a claimed key.
  void Finish(const std::string& key, const StoredAnswer& answer);
  // Drops a claimed key whose request never ran, so that a retry runs it.
  void Forget(const std::string& key);

 private:
  struct Entry {
    std::string request;
    bool done = false;
    StoredAnswer answer;
  };
  size_t capacity_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> answered_;  // keys with answers, oldest first
};

}  // namespace lyx::cli
