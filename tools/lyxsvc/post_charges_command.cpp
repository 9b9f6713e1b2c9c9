// lyxsvc post-charges: the charge run an operator schedules. Charges every
// customer (of a shard) with ordered services, or with --dry-run shows what
// it would post and writes nothing; shows progress on stderr (a bar on a
// terminal, plain lines otherwise) and prints the summary, or JSON Lines,
// on stdout; appends to a run log on request.
// Exit status: 0 every customer charged (or nothing to charge) and
// unlocked, 1 some refused or charged but still locked, 2 the run could
// not start (nothing charged).
#include <unistd.h>

#include <iostream>
#include <memory>

#include "tools/lyxsvc/charge_log.h"
#include "tools/lyxsvc/charge_report.h"
#include "tools/lyxsvc/charge_run.h"
#include "tools/lyxsvc/commands.h"

namespace lyx::cli {
namespace {

struct PostChargesOptions {
  ChargeRunOptions run;
  bool json = false;
  std::string shard;
  std::string log_file;
};

void RunCommand(PostChargesOptions& options, int& status) {
  ChargeRunOptions& run = options.run;
  std::string error;
  if (!options.shard.empty()) ParseShard(options.shard, run.shard, error);  // checked on parse
  ChargeLog log;
  if (!options.log_file.empty()) {
    if (!log.Open(options.log_file, error)) {
      std::cerr << "lyxsvc post-charges: " << error << "\n";
      status = 2;
      return;
    }
    run.log = &log;
  }
  run.progress = &std::cerr;
  run.progress_bar = isatty(STDERR_FILENO) != 0;
  ChargeRunResult result;
  if (!RunCharges(run, result, error)) {
    std::cerr << "lyxsvc post-charges: " << error << "\n";
    status = 2;
    return;
  }
  if (options.json) {
    WriteChargeJsonLines(std::cout, result);
  } else {
    if (result.dry_run) PrintDryRunLines(std::cout, result);
    PrintChargeSummary(std::cout, result);
  }
  const bool all_done = CountOutcome(result, ChargeOutcome::kRefused) == 0 &&
                        CountOutcome(result, ChargeOutcome::kStillLocked) == 0;
  status = all_done ? 0 : 1;
}

}  // namespace

void AddPostChargesCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<PostChargesOptions>();
  CLI::App* command = app.add_subcommand(
      "post-charges", "Post the new charges of every customer with ordered services");
  AddConnectionOptions(*command, options->run.connection);
  command->add_option("--threads", options->run.threads,
                      "components charging at the same time, each on its own thread (SQLite "
                      "lets one connection write at a time: at most " +
                          std::to_string(kSqliteThreads) + " there, " +
                          std::to_string(kSqliteOdbcThreads) + " through ODBC)")
      ->capture_default_str();
  command->add_flag("--dry-run", options->run.dry_run,
                    "price and post every charge as a run would, then roll it all back: "
                    "prints the journal lines a run would post, writes nothing, leaves no "
                    "lock mark");
  command->add_flag("--json", options->json,
                    "JSON Lines on stdout: one object per customer in key order with its "
                    "outcome and journal rows, then one with the summary");
  command->add_option("--shard", options->shard,
                      "K/N: only the customers whose key mod N is K - 1, so that N processes "
                      "share one run")
      ->type_name("K/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            Shard shard;
            std::string error;
            return ParseShard(text, shard, error) ? std::string() : error;
          },
          ""));
  command->add_option("--log", options->log_file,
                      "append a run log to FILE: a start line, a line per customer, an end line "
                      "with the summary (never a password)")
      ->type_name("FILE");
  command->callback([options, &status] { RunCommand(*options, status); });
}

}  // namespace lyx::cli
