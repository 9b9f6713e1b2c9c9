// The charge run of lyxsvc: PostNewServiceCharges for every customer that
// has ordered services (status "R"), spread over threads that each start
// the component for themselves (its state is per thread). Nothing here
// keeps state between runs.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "interface/records.h"
#include "interface/value.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"

namespace lyx::cli {

struct ChargeRunOptions {
  ConnectionOptions connection;
  int threads = 1;                      // components started, each on its own thread
  std::ostream* progress = nullptr;     // where progress goes (none when null)
  bool progress_bar = false;            // a redrawn bar (a terminal) instead of plain lines
};

struct RefusedCustomer {
  int32_t customer_key = 0;
  std::string customer_id;
  std::string message;  // the component's message, lines joined by " / "
};

struct ChargeRunResult {
  int customers = 0;                     // customers with services in status "R"
  int charged = 0;                       // PostNewServiceCharges answered True
  std::vector<RefusedCustomer> refused;  // by customer key
  // Charged, but the lock mark stays (the unlock failed), by customer key.
  std::vector<RefusedCustomer> still_locked;
  Currency journal_total;                // CreditAmount - DebitAmount of the rows written
  int journal_rows = 0;
  double seconds = 0;
};

// Runs the charge run. False (with a one-line reason) when the run could
// not start: bad options, the password, the database, the component's
// start-up; refusals of single customers are results, not failures.
bool RunCharges(const ChargeRunOptions& options, ChargeRunResult& result, std::string& error);

// The summary for people: charged, those charged but still locked and
// those refused with their messages, journal total and elapsed time.
void PrintChargeSummary(std::ostream& out, const ChargeRunResult& result);

}  // namespace lyx::cli
