#include "database/query_watchdog.h"

namespace lyx::db {

QueryWatchdog::~QueryWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void QueryWatchdog::Arm(client::Statement* stmt, int32_t seconds) {
  if (seconds <= 0 || !stmt) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stmt_ = stmt;
    ++watch_;
    fired_ = false;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    wake = deadline_ < waiting_until_;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  if (wake) wake_.notify_all();
}

bool QueryWatchdog::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stmt_ && !fired_) return false;
  stmt_ = nullptr;
  ++watch_;
  const bool fired = fired_;
  fired_ = false;
  return fired;
}

// Sleeps until a watch, then until its deadline (or a wake-up for an
// earlier one). A statement still watched at its deadline is cancelled
// under the lock, so that Disarm cannot return while the cancel is on its
// way.
void QueryWatchdog::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    const uint64_t watch = watch_;
    if (!stmt_) {
      waiting_until_ = std::chrono::steady_clock::time_point::max();
      wake_.wait(lock, [&] { return stop_ || watch_ != watch; });
      continue;
    }
    waiting_until_ = deadline_;
    if (wake_.wait_until(lock, waiting_until_, [&] { return stop_ || watch_ != watch; }))
      continue;
    fired_ = true;
    stmt_->Cancel();
    stmt_ = nullptr;
  }
}

client::Status TimeLimitExpired() {
  client::Status st;
  st.ok = false;
  st.records.push_back({"HYT00", 0, "The statement's time limit expired and it was cancelled"});
  return st;
}

}  // namespace lyx::db
