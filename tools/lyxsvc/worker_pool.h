// A fixed pool of worker threads for lyxsvc serve, each holding its own
// component (Main, started on that thread: all its state is per thread) and
// a reader of its own on the same database. Owns the threads and their
// queue; knows nothing of HTTP or JSON.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/main.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"

namespace lyx::cli {

// What a job sees: its worker's component and reader, with the options and
// password they were opened with.
struct Worker {
  Main component;
  SqlConnection reader;
  const ConnectionOptions* options = nullptr;
  const std::string* password = nullptr;
};

enum class JobOutcome {
  kDone,      // the job ran to its end within the time limit
  kBusy,      // it did not start within the time limit (every worker busy)
  kTimedOut,  // it started but had not ended within the time limit; it runs on
  kStopping,  // the pool is stopping and takes no more jobs
};

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { Stop(); }

  // Starts the threads, one at a time (a driver may set process-wide state
  // while it connects); each starts its component and opens its reader.
  // False with the first failure in error, every thread started so far
  // stopped again.
  bool Start(const ConnectionOptions& options, const std::string& password, int threads,
             std::string& error);

  // Hands the job to the next free worker and waits at most limit for it.
  // A job whose wait ends keeps what it captured alive itself (shared
  // state), since it may still run.
  JobOutcome Run(std::function<void(Worker&)> job, std::chrono::milliseconds limit);

  // Takes no more jobs, lets the queued and running ones end, terminates
  // every component on its own thread and joins the threads.
  void Stop();

 private:
  struct Job;
  void Loop(Worker& worker);

  ConnectionOptions options_;
  std::string password_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lyx::cli
