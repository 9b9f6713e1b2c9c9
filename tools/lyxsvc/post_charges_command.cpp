// lyxsvc post-charges: the charge run an operator schedules. Charges every
// customer with ordered services, shows progress on stderr (a bar on a
// terminal, plain lines otherwise) and prints the summary on stdout.
// Exit status: 0 every customer charged and unlocked, 1 some refused or
// charged but still locked, 2 the run could not start (nothing charged).
#include <unistd.h>

#include <iostream>
#include <memory>

#include "tools/lyxsvc/charge_run.h"
#include "tools/lyxsvc/commands.h"

namespace lyx::cli {

void AddPostChargesCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<ChargeRunOptions>();
  CLI::App* command = app.add_subcommand(
      "post-charges", "Post the new charges of every customer with ordered services");
  AddConnectionOptions(*command, options->connection);
  command->add_option("--threads", options->threads,
                      "components charging at the same time, each on its own thread")
      ->capture_default_str();
  command->callback([options, &status] {
    options->progress = &std::cerr;
    options->progress_bar = isatty(STDERR_FILENO) != 0;
    ChargeRunResult result;
    std::string error;
    if (!RunCharges(*options, result, error)) {
      std::cerr << "lyxsvc post-charges: " << error << "\n";
      status = 2;
      return;
    }
    PrintChargeSummary(std::cout, result);
    status = result.refused.empty() && result.still_locked.empty() ? 0 : 1;
  });
}

}  // namespace lyx::cli
