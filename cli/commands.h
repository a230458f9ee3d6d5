#pragma once
// The commands of selvane-cli. One table holds each command's name, options,
// handler, usage line and help text: the dispatch and every usage text are
// read from it, so a command cannot be listed without its help or the
// reverse.
#include <set>
#include <string>
#include <vector>

#include "cli/args.h"

namespace cli {

struct Command {
  const char* name;
  const char* summary;           // one line for the tool's list of commands
  std::set<std::string> valued;  // options that take a value
  std::set<std::string> flags;   // options that take none
  int (*run)(const Args&);
  const char* synopsis;  // the usage line, after "selvane-cli "
  const char* text;      // the help below it
};

// Every command, in the order the tool's usage lists them.
const std::vector<Command>& Commands();
// Null for a name that is no command.
const Command* FindCommand(const std::string& name);

// The usage of the tool (--help; with every command's help below it for
// --help-all) and of one command (COMMAND --help).
std::string ToolUsage(bool withCommands = false);
std::string CommandUsage(const Command& c);

// cmd_read.cpp
int CmdInfo(const Args& a);
int CmdList(const Args& a);
int CmdExport(const Args& a);
int CmdVerify(const Args& a);
int CmdSheet(const Args& a);
int CmdAnim(const Args& a);
// cmd_edit.cpp
int CmdImport(const Args& a);
int CmdDelete(const Args& a);
int CmdOffset(const Args& a);
int CmdFit(const Args& a);
// cmd_file.cpp
int CmdNew(const Args& a);
int CmdPasswd(const Args& a);
int CmdConvert(const Args& a);

}  // namespace cli
