// lyxsvc: the command-line client of the service component. Each command
// lives in its own unit and adds itself to the application here.
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/lyxsvc/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"lyxsvc: the service component from the command line"};
  app.require_subcommand(1);
  int status = 0;
  lyx::cli::AddCommands(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return status;
}
