#pragma once
// The arguments of one command: positional words and options, checked
// before any library is opened.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli {

// A usage error of `cmd` (none: of the tool): exit code 1, then the usage of
// that command.
[[noreturn]] void Usage(const std::string& cmd, const std::string& msg);

struct Args {
  std::string cmd;
  std::vector<std::string> pos;
  std::map<std::string, std::string> opt;  // "--name" -> value ("" for flags)

  bool Has(const std::string& k) const { return opt.count(k) > 0; }
  std::string Get(const std::string& k, const std::string& def = {}) const {
    auto it = opt.find(k);
    return it == opt.end() ? def : it->second;
  }
  // The option as a whole number, `def` when it is not given; anything else
  // is a usage error.
  int32_t Int(const std::string& k, int32_t def) const;
};

// Parses the arguments after the command name. `valued` options take a
// value ("--x V" or "--x=V"), `flags` take none.
Args ParseArgs(const std::string& cmd, int argc, char** argv, int first,
               const std::set<std::string>& valued, const std::set<std::string>& flags);

// "X,Y" as two whole numbers.
bool ParsePair(const std::string& text, int32_t& x, int32_t& y);

// Checks the whole-number options before anything is opened.
void CheckInts(const Args& a, std::initializer_list<const char*> names);

// Positional argument i as a whole number; `what` names it in the usage error.
int32_t PosInt(const Args& a, size_t i, const char* what);

}  // namespace cli
