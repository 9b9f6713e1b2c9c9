// The charge run of lyxsvc: PostNewServiceCharges for every customer of the
// shard that has ordered services (status "R"), spread over threads that
// each start the component for themselves (its state is per thread). A dry
// run does the same with the database layer rolling every change back.
// Nothing here keeps state between runs; output is charge_report.h's, the
// log charge_log.h's.
#pragma once

#include <ostream>
#include <string>

#include "tools/lyxsvc/charge_log.h"
#include "tools/lyxsvc/charge_result.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"

namespace lyx::cli {

inline constexpr int kMaxThreads = 64;
// SQLite lets one connection write at a time and a posting writes from its
// customer lock to its commit. Through the native client a second thread
// reads and prices while the first writes (a few percent faster), more
// only wait; through ODBC even a second thread is no faster (measured with
// bench/post_charges_run.sh). The run never starts more than these.
inline constexpr int kSqliteThreads = 2;
inline constexpr int kSqliteOdbcThreads = 1;

// The most threads worth starting on the options' database.
int ThreadLimit(const ConnectionOptions& options);

struct ChargeRunOptions {
  ConnectionOptions connection;
  int threads = 1;                   // components started, each on its own thread
  Shard shard;                       // the customers of this run (default: all)
  // Post every charge as a run would, then roll it back: nothing is
  // written, no lock mark stays; the result holds what a run would post.
  bool dry_run = false;
  std::ostream* progress = nullptr;  // where progress and notes go (none when null)
  bool progress_bar = false;         // a redrawn bar (a terminal) instead of plain lines
  ChargeLog* log = nullptr;          // the run log (none when null)
};

// One customer's posting (the customer's row, as FindCustomer reads it) on
// the component started on the calling thread: its services loaded, then
// posted as Main.PostNewServiceCharges posts them (a fresh Message first),
// with the journal records it wrote. With db::SetRollbackOnly on, a dry run
// of it. password is masked in the message.
CustomerCharge ChargeCustomer(Main& component, const SqlRow& row, const std::string& password);

// Runs the charge run. False (with a one-line reason) when the run could
// not start: bad options, the password, the database, the component's
// start-up; refusals of single customers are results, not failures. The
// charges come back by customer key.
bool RunCharges(const ChargeRunOptions& options, ChargeRunResult& result, std::string& error);

}  // namespace lyx::cli
