// The time limit of one statement on a driver that does not honour the
// query timeout attribute: a second thread cancels the statement once the
// limit passes. Owns only its thread; the statement stays the caller's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "database/odbc_client.h"

namespace lyx::db {

class QueryWatchdog {
 public:
  // Watches the statement for the given seconds (none when seconds <= 0).
  QueryWatchdog(odbc::Handle stmt, int32_t seconds);
  // Stops watching; the statement is never cancelled after this returns.
  ~QueryWatchdog();
  QueryWatchdog(const QueryWatchdog&) = delete;
  QueryWatchdog& operator=(const QueryWatchdog&) = delete;

  // Stops watching and answers whether the limit passed (the statement
  // was cancelled, whatever it answered).
  bool Finish();

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// The status of a statement whose time limit passed.
odbc::Status TimeLimitExpired();

}  // namespace lyx::db
