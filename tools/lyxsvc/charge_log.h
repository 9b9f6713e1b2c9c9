// The run log of lyxsvc post-charges: lines appended to a file the
// operator names, for a run the operator does not watch. A start line
// (the options, never a password), one line per customer as it is done,
// and an end line with the summary (or why the run could not start). Each
// line begins with the UTC time and is written whole, so that the threads
// of one run and several runs appending to one file do not mix their
// lines. Owns the file only; knows nothing of the database.
#pragma once

#include <mutex>
#include <string>

#include "tools/lyxsvc/charge_result.h"
#include "tools/lyxsvc/connection.h"

namespace lyx::cli {

class ChargeLog {
 public:
  ChargeLog() = default;
  ChargeLog(const ChargeLog&) = delete;
  ChargeLog& operator=(const ChargeLog&) = delete;
  ~ChargeLog();

  // Opens the file for appending (creating it). False with a one-line
  // reason naming the file when it cannot be written.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }

  void Start(const ConnectionOptions& options, const Shard& shard, int threads, bool dry_run);
  void Customer(const CustomerCharge& charge);
  void End(const ChargeRunResult& result);
  void Failed(const std::string& reason);

 private:
  void Line(const std::string& text);

  std::mutex mutex_;
  int fd_ = -1;
};

// The connection options as they may be shown: the database, server,
// user, driver, prefix, settings file and active user; the password file's
// name but never a password.
std::string DescribeConnection(const ConnectionOptions& options);

}  // namespace lyx::cli
