// The time limits of the statements of one session, kept by the layer
// instead of the driver (see Dialect::HonoursQueryTimeout): a thread of the
// watchdog's own cancels a statement once its limit passes. Owns only that
// thread; the statements stay the session's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "database/client.h"

namespace lyx::db {

class QueryWatchdog {
 public:
  QueryWatchdog() = default;
  ~QueryWatchdog();  // stops and joins the thread
  QueryWatchdog(const QueryWatchdog&) = delete;
  QueryWatchdog& operator=(const QueryWatchdog&) = delete;

  // Watches the statement about to run for the given seconds (nothing
  // when seconds <= 0). The thread starts on the first watch.
  void Arm(client::Statement* stmt, int32_t seconds);
  // Ends the watch; answers whether the limit passed and the statement was
  // cancelled. The statement is never cancelled after this returns.
  bool Disarm();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  client::Statement* stmt_ = nullptr;  // the statement watched; nullptr when none
  std::chrono::steady_clock::time_point deadline_;
  // When the thread wakes by itself next; the far future while it waits
  // for a watch. A watch due later needs no wake-up: the thread finds it
  // when it wakes.
  std::chrono::steady_clock::time_point waiting_until_ =
      std::chrono::steady_clock::time_point::max();
  uint64_t watch_ = 0;  // counts arms and disarms, so that the thread sees each
  bool fired_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The status of a statement whose time limit passed.
client::Status TimeLimitExpired();

}  // namespace lyx::db
