#include "database/query_watchdog.h"

#include <sql.h>

#include <chrono>

namespace lyx::db {

QueryWatchdog::QueryWatchdog(odbc::Handle stmt, int32_t seconds) {
  if (seconds <= 0 || !stmt) {
    done_ = true;
    return;
  }
  thread_ = std::thread([this, stmt, seconds] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
    fired_ = true;
    SQLCancel(static_cast<SQLHSTMT>(stmt));
  });
}

QueryWatchdog::~QueryWatchdog() { Finish(); }

bool QueryWatchdog::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  return fired_;
}

odbc::Status TimeLimitExpired() {
  odbc::Status st;
  st.ok = false;
  st.records.push_back({"HYT00", 0, "The statement's time limit expired and it was cancelled"});
  return st;
}

}  // namespace lyx::db
