#include "tools/lyxsvc/worker_pool.h"

#include <future>

namespace lyx::cli {

struct WorkerPool::Job {
  std::function<void(Worker&)> run;
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, ended = false, abandoned = false;
};

bool WorkerPool::Start(const ConnectionOptions& options, const std::string& password,
                       int threads, std::string& error) {
  options_ = options;
  password_ = password;
  stopping_ = false;
  for (int i = 0; i < threads; ++i) {
    // Shared, since the thread may still be inside set_value when get returns.
    auto started = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = started->get_future();
    threads_.emplace_back([this, started] {
      Worker worker;
      worker.options = &options_;
      worker.password = &password_;
      std::string failure;
      if (!StartComponent(worker.component, options_, password_, failure) ||
          !worker.reader.Open(options_, password_, failure)) {
        started->set_value(failure.empty() ? "the component did not start" : failure);
        return;
      }
      started->set_value("");
      Loop(worker);
      worker.reader.Close();
      worker.component.Terminate();
    });
    error = result.get();
    if (!error.empty()) {
      threads_.back().join();
      threads_.pop_back();
      Stop();
      return false;
    }
  }
  return true;
}

void WorkerPool::Loop(Worker& worker) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and every queued job has run
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    std::function<void(Worker&)> run;
    {
      std::lock_guard lock(job->mutex);
      if (job->abandoned) continue;  // its caller gave up before it started
      job->started = true;
      run = std::move(job->run);
    }
    run(worker);
    {
      std::lock_guard lock(job->mutex);
      job->ended = true;
      job->changed.notify_all();
    }
    // What the job captured (a request's parsed body) is freed here, after
    // its caller has been told, and not on the caller's way to its answer.
    run = nullptr;
  }
}

JobOutcome WorkerPool::Run(std::function<void(Worker&)> run, std::chrono::milliseconds limit) {
  auto job = std::make_shared<Job>();
  job->run = std::move(run);
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || threads_.empty()) return JobOutcome::kStopping;
    queue_.push_back(job);
  }
  wake_.notify_one();
  std::unique_lock lock(job->mutex);
  if (job->changed.wait_for(lock, limit, [&] { return job->ended; })) return JobOutcome::kDone;
  if (job->started) return JobOutcome::kTimedOut;
  job->abandoned = true;
  return JobOutcome::kBusy;
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace lyx::cli
