#pragma once
// What selvane-cli writes: exit codes, the one-line failures, the progress
// bar on standard error and JSON text.
#include <chrono>
#include <exception>
#include <string>

#include "ops/common.h"

namespace cli {

// Exit codes: 0 done; 1 usage error (usage text on stderr); 2 any other
// failure (one line on stderr); 3 a protected package opened without its
// password or with a wrong one (the file is not touched); 4 verify found
// damaged images.
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailure = 2;
inline constexpr int kExitPassword = 3;
inline constexpr int kExitDamaged = 4;

// A failure that ends the command with an exit code and one line.
struct CliError {
  int code;
  std::string message;
  std::string command;  // for usage errors: whose usage to show
};

[[noreturn]] void Fail(const std::string& msg);

// An error of the library about `path`: named once, whether or not the
// library's own message names the file already.
[[noreturn]] void FailOn(const std::string& path, const std::string& what);

// Writes the failure to stderr, after what the command had written to
// stdout; a usage error is followed by `usage`. Returns the exit code.
int ReportFailure(const CliError& e, const std::string& usage);
int ReportFailure(const std::exception& e);

// The warning about a library whose last edit was interrupted and could not
// be rolled back, on stderr.
void WarnInterruptedEdit(const std::string& path);

// A bar on standard error, only when it is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(const char* label);
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  TProgressFn Fn() {
    return [this](int done, int total) {
      Draw(done, total);
      return true;
    };
  }
  void Draw(int done, int total);
  void Finish();

 private:
  const char* FLabel;
  bool FOn;
  bool FDrawn = false;
  std::chrono::steady_clock::time_point FLast{};
};

// A JSON string; bytes that are not UTF-8 (file names in another code page)
// become U+FFFD so that the document stays valid.
std::string JsonString(const std::string& s);
const char* JsonBool(bool b);

}  // namespace cli
