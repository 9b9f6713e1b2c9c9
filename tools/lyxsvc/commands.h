// The commands of lyxsvc. Each Add...Command adds one subcommand to the
// application; when the subcommand runs it sets status to the program's
// exit status (0 success, 1 a refused or failed operation, 2 bad input).
#pragma once

#include <CLI/CLI.hpp>

namespace lyx::cli {

void AddInitCommand(CLI::App& app, int& status);
void AddCallCommand(CLI::App& app, int& status);
void AddPostChargesCommand(CLI::App& app, int& status);
void AddShowCommand(CLI::App& app, int& status);
void AddCustomersCommand(CLI::App& app, int& status);
void AddCustomerCommand(CLI::App& app, int& status);
void AddUnlockCommand(CLI::App& app, int& status);
void AddUpgradeCommand(CLI::App& app, int& status);
void AddUserCommand(CLI::App& app, int& status);
void AddServeCommand(CLI::App& app, int& status);

inline void AddCommands(CLI::App& app, int& status) {
  AddInitCommand(app, status);
  AddCallCommand(app, status);
  AddPostChargesCommand(app, status);
  AddShowCommand(app, status);
  AddCustomersCommand(app, status);
  AddCustomerCommand(app, status);
  AddUnlockCommand(app, status);
  AddUpgradeCommand(app, status);
  AddUserCommand(app, status);
  AddServeCommand(app, status);
}

}  // namespace lyx::cli
