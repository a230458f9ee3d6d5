// Reading the command line of selvane-cli.
#include "cli/args.h"

#include "cli/output.h"
#include "ops/common.h"

namespace cli {

// It never returns. The thrown error carries kExitUsage, the message and the command whose usage
// follows.
void Usage(const std::string& cmd, const std::string& msg) { throw CliError{kExitUsage, msg, cmd}; }

// An absent option yields `def`. A present one must pass TryStrToInt, so a flag stored with "" is
// a usage error here.
int32_t Args::Int(const std::string& k, int32_t def) const {
  auto it = opt.find(k);
  if (it == opt.end()) return def;
  int32_t v;
  if (!TryStrToInt(it->second, v))
    Usage(cmd, k + " needs a whole number, not '" + it->second + "'");
  return v;
}

Args ParseArgs(const std::string& cmd, int argc, char** argv, int first,
               const std::set<std::string>& valued, const std::set<std::string>& flags) {
  Args a;
  a.cmd = cmd;
  bool onlyPositional = false;
  for (int i = first; i < argc; ++i) {
    std::string s = argv[i];
    // A word is positional after "--", when it is shorter than 2 characters ("-" itself), or when
    // it has a single dash and is not "-h" (such as -5 or -x).
    if (onlyPositional || s.size() < 2 || s[0] != '-' || (s[1] != '-' && s != "-h")) {
      a.pos.push_back(s);  // also negative numbers such as -5
      continue;
    }
    if (s == "--") {
      onlyPositional = true;
      continue;
    }
    if (s == "-h") s = "--help";
    std::string value;
    bool hasValue = false;
    // The split is at the first '=', so "--offset=1,2" gives the name "--offset" and the value
    // "1,2". "--x=" gives an empty value.
    if (auto eq = s.find('='); eq != std::string::npos) {
      value = s.substr(eq + 1);
      s = s.substr(0, eq);
      hasValue = true;
    }
    if (valued.count(s)) {
      if (!hasValue) {
        if (i + 1 >= argc) Usage(cmd, s + " needs a value");
        // The next word is taken as the value even if it begins with "--".
        value = argv[++i];
      }
      // A repeated valued option is refused, while a repeated flag simply sets "" again.
      if (a.opt.count(s)) Usage(cmd, s + " given twice");
      a.opt[s] = value;
    } else if (flags.count(s) || s == "--help") {
      if (hasValue) Usage(cmd, s + " takes no value");
      a.opt[s] = "";
    } else {
      Usage(cmd, "unknown option " + s);
    }
  }
  return a;
}

bool ParsePair(const std::string& text, int32_t& x, int32_t& y) {
  // Only the first comma splits the text, and each half is trimmed, so "5, 6" gives 5 and 6 and
  // "5" gives false.
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  return TryStrToInt(TrimText(text.substr(0, comma)), x) &&
         TryStrToInt(TrimText(text.substr(comma + 1)), y);
}

void CheckInts(const Args& a, std::initializer_list<const char*> names) {
  // The results are discarded. The point is that a bad value raises a usage error before any
  // library is opened.
  for (const char* n : names) a.Int(n, 0);
}

// `i` must be below a.pos.size(), which is not checked here.
int32_t PosInt(const Args& a, size_t i, const char* what) {
  int32_t v;
  if (!TryStrToInt(a.pos[i], v))
    Usage(a.cmd, std::string(what) + " must be a whole number, not '" + a.pos[i] + "'");
  return v;
}

}  // namespace cli
