// selvane-cli: the editor's commands from the command line. The exit codes
// are listed in cli/output.h, the commands in cli/commands.cpp.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "ops/workers.h"

#ifndef SELVANE_VERSION
#define SELVANE_VERSION "unknown"  // set by the build
#endif
namespace {

using namespace cli;

int Run(int argc, char** argv) {
  if (argc < 2) Usage({}, "no command given");
  const std::string cmd = argv[1];
  if (cmd == "--version" || cmd == "-v") {
    std::printf("selvane-cli %s\n", SELVANE_VERSION);
    return 0;
  }
  if (cmd == "--help-all") {
    std::fputs(ToolUsage(true).c_str(), stdout);
    return 0;
  }
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    if (cmd == "help" && argc > 2) {
      if (const Command* h = FindCommand(argv[2])) {
        std::fputs(CommandUsage(*h).c_str(), stdout);
        return 0;
      }
      Usage({}, std::string("unknown command ") + argv[2]);
    }
    std::fputs(ToolUsage().c_str(), stdout);
    return 0;
  }
  const Command* command = FindCommand(cmd);
  if (!command) Usage({}, "unknown command " + cmd);
  Args a = ParseArgs(cmd, argc, argv, 2, command->valued, command->flags);
  if (a.Has("--help")) {
    std::fputs(CommandUsage(*command).c_str(), stdout);
    return 0;
  }
  if (a.Has("--threads")) {
    unsigned n = 0;
    if (!ParseWorkerCount(a.Get("--threads").c_str(), n))
      Usage(cmd, "--threads takes a whole number from 1 to 256");
    SetWorkerCount(n);
  }
  return command->run(a);
}

// The usage shown after a usage error: that of the command it names, or
// that of the tool.
std::string UsageFor(const std::string& command) {
  const Command* c = command.empty() ? nullptr : FindCommand(command);
  return c ? CommandUsage(*c) : ToolUsage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const cli::CliError& e) {
    return cli::ReportFailure(e, e.code == cli::kExitUsage ? UsageFor(e.command) : std::string());
  } catch (const std::exception& e) {
    return cli::ReportFailure(e);
  }
}
