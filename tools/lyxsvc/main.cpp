// lyxsvc: the command-line client of the service component. Each command
// lives in its own unit and adds itself to the application here; a usage
// error of any command ends the program with 2 and one line on stderr.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <sqlite3.h>

#include "tools/lyxsvc/commands.h"

namespace {

// The command named first on the line; null when the first argument is an
// option or names no command.
const CLI::App* NamedCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return nullptr;
  for (const CLI::App* command : app.get_subcommands({}))
    if (command->check_name(argv[1])) return command;
  return nullptr;
}

// The parser's complaint as one line, after the name of the command.
int UsageError(const CLI::App& app, int argc, char** argv, const std::string& what) {
  const CLI::App* command = NamedCommand(app, argc, argv);
  std::string line = what;
  for (char& c : line)
    if (c == '\n') c = ' ';
  std::cerr << "lyxsvc" << (command ? " " + command->get_name() : "") << ": " << line
            << " (lyxsvc" << (command ? " " + command->get_name() : "") << " --help)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // SQLite's memory statistics take one process-wide mutex on every
  // allocation, for which the threads of serve and post-charges queue
  // (nothing here reads them). Set before SQLite starts, so first.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  CLI::App app{"lyxsvc: the service component from the command line", "lyxsvc"};
  app.set_version_flag("--version", "lyxsvc " LYX_VERSION, "print the version and exit");
  app.require_subcommand(1);
  int status = 0;
  lyx::cli::AddCommands(app, status);
  if (argc < 2) return UsageError(app, argc, argv, "no command given");
  if (argv[1][0] != '-' && !NamedCommand(app, argc, argv))
    return UsageError(app, argc, argv, std::string("unknown command ") + argv[1]);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(app, argc, argv, e.what());
  }
  return status;
}
