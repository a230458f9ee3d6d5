// selvane_killtest: kills selvane-cli in the middle of its edits and checks
// that every library it leaves behind is either the library before the
// command or the library after it, never something in between.
//
// Running it
//   The short form runs in the normal test run (ctest -L crash, 30 kills).
//   The long form is run by hand, for a few minutes:
//     cmake --build BUILD --target selvane-cli selvane_killtest
//     BUILD/tests/crash/selvane_killtest --cli BUILD/cli/selvane-cli
//         --kills 300 --keep-failures      (one command line)
//   Options: --kills N (default 300), --seed S (pictures and kill delays; a
//   failing run prints the seed to repeat it), --workdir DIR (default a new
//   folder under $TMPDIR), --keep-failures (keep the folder of each failed
//   kill, with killtest.txt describing it), --base-images N (images of the
//   libraries the edits start from), --verbose (one line per kill),
//   --no-pixels (compare no exported pictures: faster, weaker).
//
// One kill: the base library of a kind is copied into a scratch folder, the
// command is started there and SIGKILLed after a delay drawn uniformly from
// [0, the command's measured duration]. Then `verify` must pass, and the
// state read back (which passwords open it, `info --json`, `list --json` and
// the digests of every picture `export` writes) must equal the state before
// or the state after the command (obtained once per command from complete
// runs on other copies). Opening the library is what rolls an interrupted
// edit back, so after those reads the scratch folder must hold the library
// files and nothing else; temporary files of an interrupted rebuild are only
// counted.
//
// Every command runs with the scratch folder as its working directory and
// the library named without a folder, so that the listings of different
// copies name the same file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- clock

int64_t NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntilMicros(int64_t when) {
  timespec ts;
  ts.tv_sec = when / 1000000;
  ts.tv_nsec = (when % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// ---------------------------------------------------------------- files

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

void Put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 24-bit uncompressed BMP, rows bottom first, each padded to 4 bytes.
// Black margins of random widths give the trimming of .Data packages work;
// the inside always has red or green set, which is what counts as filled.
std::string MakeBmp(std::mt19937_64& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int w = pick(8, 64), h = pick(8, 64);
  const int left = pick(0, w / 4), right = pick(0, w / 4);
  const int top = pick(0, h / 4), bottom = pick(0, h / 4);
  const int pattern = pick(0, 2);
  const int r0 = pick(1, 255), g0 = pick(0, 255), b0 = pick(0, 255);
  const uint32_t row = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  const uint32_t bits = row * static_cast<uint32_t>(h);
  std::string b;
  b += "BM";
  Put32(b, 54 + bits);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);  // BI_RGB
  Put32(b, bits);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int y = h - 1; y >= 0; --y) {  // file rows run bottom first
    std::string line;
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= left && x < w - right && y >= top && y < h - bottom;
      uint8_t r = 0, g = 0, bl = 0;
      if (inside) {
        switch (pattern) {
          case 0:  // gradient
            r = static_cast<uint8_t>(r0 + x * 4);
            g = static_cast<uint8_t>(g0 + y * 4);
            bl = static_cast<uint8_t>(b0 + x * y);
            break;
          case 1:  // checker
            r = ((x / 4 + y / 4) & 1) ? static_cast<uint8_t>(r0) : 40;
            g = static_cast<uint8_t>(g0);
            bl = static_cast<uint8_t>(b0 ^ (x * 16));
            break;
          default:  // noise
            r = static_cast<uint8_t>(pick(0, 255));
            g = static_cast<uint8_t>(pick(0, 255));
            bl = static_cast<uint8_t>(pick(0, 255));
        }
        if (r == 0 && g == 0) r = 1;
      }
      line += static_cast<char>(bl);
      line += static_cast<char>(g);
      line += static_cast<char>(r);
    }
    line.resize(row, '\0');
    b += line;
  }
  return b;
}

// A folder of `count` pictures 0.bmp.. with placement files Placements/0.txt..
// (X offset, Y offset, picture kind 0), as the import command reads them.
void MakePictureFolder(const fs::path& dir, int count, uint64_t seed) {
  fs::create_directories(dir / "Placements");
  std::mt19937_64 rng(seed);
  for (int i = 0; i < count; ++i) {
    const std::string name = std::to_string(i);
    WriteFile(dir / (name + ".bmp"), MakeBmp(rng));
    const int x = std::uniform_int_distribution<int>(-120, 120)(rng);
    const int y = std::uniform_int_distribution<int>(-120, 120)(rng);
    WriteFile(dir / "Placements" / (name + ".txt"),
              std::to_string(x) + "\r\n" + std::to_string(y) + "\r\n0\r\n");
  }
}

// ---------------------------------------------------------------- processes

// The child a timed-out wait kills (from the SIGALRM handler).
volatile sig_atomic_t gWaitedChild = 0;

void KillWaitedChild(int) {
  if (gWaitedChild > 0) kill(static_cast<pid_t>(gWaitedChild), SIGKILL);
}

void InstallAlarmHandler() {
  struct sigaction sa {};
  sa.sa_handler = KillWaitedChild;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
}

struct Run {
  int exitCode = -1;    // when it exited
  bool killed = false;  // ended by our SIGKILL
  int signal = 0;       // any signal that ended it
  int64_t micros = 0;
  std::string out, err;

  bool Ok() const { return exitCode == 0; }
  std::string Describe() const {
    std::string s = killed   ? "killed"
                    : signal ? "signal " + std::to_string(signal)
                             : "exit " + std::to_string(exitCode);
    return s;
  }
};

class Cli {
 public:
  Cli(std::string path, fs::path logDir) : FPath(std::move(path)), FLogs(std::move(logDir)) {
    fs::create_directories(FLogs);
  }

  // Runs the tool in `cwd`. With killAfter >= 0 the process gets SIGKILL
  // that many microseconds after it was started (when it is still running).
  Run Start(const fs::path& cwd, const std::vector<std::string>& args, int64_t killAfter = -1,
            unsigned timeoutSeconds = 300) const {
    const std::string outName = (FLogs / "out").string(), errName = (FLogs / "err").string();
    std::vector<std::string> full{FPath};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string();

    Run r;
    std::fflush(stdout);
    std::fflush(stderr);
    const int64_t start = NowMicros();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (killAfter >= 0) {
      SleepUntilMicros(start + killAfter);
      kill(pid, SIGKILL);  // harmless when it has exited already: not yet reaped
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      // A blocking wait measures the duration exactly; the alarm keeps a hung
      // command from stopping the whole run.
      gWaitedChild = pid;
      alarm(timeoutSeconds);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      alarm(0);
      gWaitedChild = 0;
    }
    r.micros = NowMicros() - start;
    if (WIFEXITED(status)) {
      r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      r.signal = WTERMSIG(status);
      r.killed = killAfter >= 0 && r.signal == SIGKILL;
    }
    r.out = ReadFile(outName);
    r.err = ReadFile(errName);
    if (r.exitCode == 127 || r.exitCode == 126)
      throw std::runtime_error("cannot start " + FPath + " in " + dir);
    return r;
  }

 private:
  std::string FPath;
  fs::path FLogs;
};

// ---------------------------------------------------------------- what is tested

struct Kind {
  const char* name;                // as printed
  std::string lib;                 // library file name
  std::vector<std::string> files;  // every file of the library
  std::string password;            // of the base library ("" none)
};

const std::vector<Kind>& Kinds() {
  // The .pak base is protected, so edits of an encrypted package are covered
  // too; the .Data base is not.
  static const std::vector<Kind> kinds = {
      {"wzl", "lib.wzl", {"lib.wzl", "lib.wzx"}, ""},
      {"Data", "lib.Data", {"lib.Data"}, ""},
      {"pak", "lib.pak", {"lib.pak"}, "old-pw"},
  };
  return kinds;
}

enum class Cmd { Import, Delete, Offset, Passwd, Fit };
const char* const kCmdNames[] = {"import", "delete", "offset", "passwd", "fit"};
constexpr int kCmdCount = 5;

// One concrete command line: the combinations vary their options across
// kills, and each variant has its own after-state.
struct Variant {
  std::string key;
  std::vector<std::string> args;
  // Passwords a reader tries in turn; nullopt: none given.
  std::vector<std::optional<std::string>> passwords;
  // What a complete run does: a run that fails, or leaves unchanged what it
  // should change, would make every kill of it pass without testing anything.
  int exitCode = 0;
  bool changes = true;
};

std::vector<std::string> WithPassword(std::vector<std::string> args,
                                      const std::optional<std::string>& pw) {
  if (pw) {
    args.push_back("--password");
    args.push_back(*pw);
  }
  return args;
}

std::optional<std::string> PasswordOf(const Kind& k) {
  if (k.password.empty()) return std::nullopt;
  return k.password;
}

Variant MakeVariant(const Kind& k, Cmd cmd, int round, int baseImages, const std::string& pics) {
  Variant v;
  const auto pw = PasswordOf(k);
  v.passwords = {pw};
  const int n = baseImages;
  switch (cmd) {
    case Cmd::Import: v.args = WithPassword({"import", k.lib, pics}, pw); break;
    case Cmd::Delete: {
      static const char* const hows[] = {"remove", "blank", "mini"};
      const std::string how = hows[round % 3];
      v.args = WithPassword(
          {"delete", k.lib, std::to_string(n / 3), std::to_string(2 * n / 3), "--how", how}, pw);
      break;
    }
    case Cmd::Offset:
      v.args = WithPassword(
          {"offset", k.lib, "3", std::to_string(std::max(3, n - 4)), "--add", "7,-5"}, pw);
      break;
    case Cmd::Passwd: {
      // A protected package alternately gets a new password and loses it.
      std::string next = "kill-new";
      if (pw && round % 2 == 1) next.clear();
      v.args = WithPassword({"passwd", k.lib, "--new", next}, pw);
      v.passwords.push_back(next.empty() ? std::nullopt : std::optional<std::string>(next));
      if (std::string(k.name) == "wzl") {  // refused: .wzl libraries take no password
        v.exitCode = 2;
        v.changes = false;
      }
      break;
    }
    case Cmd::Fit:
      v.args = WithPassword({"fit", k.lib}, pw);
      v.changes = std::string(k.name) == "Data";  // only .Data packages trim
      break;
  }
  for (const auto& a : v.args) v.key += (v.key.empty() ? "" : " ") + (a.empty() ? "''" : a);
  return v;
}

// ---------------------------------------------------------------- reading a library

struct State {
  bool opened = false;
  std::optional<std::string> password;  // the one that opened it
  Run verify, info, list, exported;
  std::string text;  // what must match exactly
  std::string problem;
};

// One line per file under `dir` (sorted): its path, size and FNV-1a hash.
std::string DigestFolder(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string data = ReadFile(e.path());
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const unsigned char c : data) h = (h ^ c) * 0x100000001b3ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    lines.push_back(fs::relative(e.path(), dir).string() + " " + std::to_string(data.size()) + " " +
                    hex);
  }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Reads the state of the library in `dir`: which of the passwords open it
// (exit 3 refuses one and leaves the file alone), whether it verifies, its
// info and listing, and with `exportDir` the digests of all its pictures as
// exported there (the listing shows sizes and offsets, not pixels). Which
// passwords open it is part of the state: a changed password leaves the rest
// as it was.
State ReadState(const Cli& cli, const fs::path& dir, const Kind& k,
                const std::vector<std::optional<std::string>>& passwords,
                const fs::path& exportDir = {}) {
  State s;
  std::string opens = "opens with:";
  bool found = false;
  for (const auto& pw : passwords) {
    const Run r = cli.Start(dir, WithPassword({"info", k.lib, "--json"}, pw));
    if (r.exitCode == 3) continue;
    if (!r.Ok()) {
      s.info = r;
      s.problem = "info: " + r.Describe();
      return s;
    }
    opens += " " + (pw ? *pw : std::string("<none>"));
    if (!found) {  // the first that opens it reads the rest
      found = true;
      s.password = pw;
      s.info = r;
    }
  }
  if (!found) {
    s.problem = "no password opens it";
    return s;
  }
  s.verify = cli.Start(dir, WithPassword({"verify", k.lib}, s.password));
  if (!s.verify.Ok()) {
    s.problem = "verify: " + s.verify.Describe();
    return s;
  }
  s.list = cli.Start(dir, WithPassword({"list", k.lib, "--json"}, s.password));
  if (!s.list.Ok()) {
    s.problem = "list: " + s.list.Describe();
    return s;
  }
  std::string pixels;
  if (!exportDir.empty()) {
    fs::remove_all(exportDir);
    fs::create_directories(exportDir);
    s.exported = cli.Start(dir, WithPassword({"export", k.lib, exportDir.string()}, s.password));
    if (!s.exported.Ok()) {
      s.problem = "export: " + s.exported.Describe();
      return s;
    }
    pixels = "exported files:\n" + DigestFolder(exportDir);
    fs::remove_all(exportDir);
  }
  s.opened = true;
  s.text = opens + "\n" + s.info.out + s.list.out + pixels;
  return s;
}

// Files of `dir` that are not the library's. Temporary files of a replaced
// library file (NAME.XXXXXX.tmp) go to `temps`, anything else to `others`.
void Leftovers(const fs::path& dir, const Kind& k, std::vector<std::string>& temps,
               std::vector<std::string>& others) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(k.files.begin(), k.files.end(), name) != k.files.end()) continue;
    bool temp = false;
    for (const auto& f : k.files) {
      const std::string pre = f + ".";
      if (name.size() == pre.size() + 6 + 4 && name.compare(0, pre.size(), pre) == 0 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0)
        temp = true;
    }
    (temp ? temps : others).push_back(name);
  }
}

std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += " " + n;
  return s;
}

// Where two texts first differ, as "line N: expected ... / got ...".
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "identical";
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(line) + ": expected " + (ha ? la : "<end>") +
             "\n        got      " + (hb ? lb : "<end>");
  }
}

std::string Indented(const std::string& label, const std::string& text, size_t limit = 2000) {
  std::string t = text.size() > limit ? text.substr(0, limit) + "...\n" : text;
  if (t.empty()) return "";
  std::string s = "    " + label + ":\n";
  std::istringstream in(t);
  std::string line;
  while (std::getline(in, line)) s += "      " + line + "\n";
  return s;
}

void CopyLibrary(const fs::path& from, const fs::path& to, const Kind& k) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to);
  for (const auto& f : k.files) fs::copy_file(from / f, to / f);
}

// ---------------------------------------------------------------- the run

struct Options {
  std::string cli;
  int kills = 300;
  uint64_t seed = 0;
  bool seedGiven = false;
  std::string workdir;
  bool keepFailures = false;
  int baseImages = 2000;
  bool verbose = false;
  bool pixels = true;
};

struct Reference {
  std::string before;  // the state of the base, read as the variant reads it
  std::string text;    // the state after a complete run
  int exitCode = 0;    // of the complete run
  int64_t micros = 0;  // its duration (the median of the runs)
};

struct Tally {
  int kills = 0, before = 0, after = 0, early = 0, failures = 0, temps = 0;
  bool changes = false;  // some variant's after-state differs from its before-state
  int64_t maxMicros = 0;
};

constexpr const char* kUsage =
    "Usage: selvane_killtest --cli PATH/selvane-cli [--kills N] [--seed S]\n"
    "                        [--workdir DIR] [--keep-failures] [--base-images N]\n"
    "                        [--verbose] [--no-pixels]\n"
    "Kills selvane-cli during its edits and checks the libraries it leaves\n"
    "(see the top of tests/crash/killtest.cpp).\n";

[[noreturn]] void UsageExit(const std::string& msg) {
  std::fprintf(stderr, "selvane_killtest: %s\n%s", msg.c_str(), kUsage);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
#ifdef SELVANE_CLI_PATH
  o.cli = SELVANE_CLI_PATH;
#endif
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) UsageExit(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  auto number = [&](int& i, long long lo) -> long long {
    const std::string name = argv[i];
    const std::string v = value(i);
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end || errno || n < lo)
      UsageExit(name + " needs a whole number >= " + std::to_string(lo));
    return n;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--cli") {
      o.cli = value(i);
    } else if (a == "--kills") {
      o.kills = static_cast<int>(number(i, 0));
    } else if (a == "--seed") {
      o.seed = static_cast<uint64_t>(number(i, 0));
      o.seedGiven = true;
    } else if (a == "--workdir") {
      o.workdir = value(i);
    } else if (a == "--keep-failures") {
      o.keepFailures = true;
    } else if (a == "--base-images") {
      o.baseImages = static_cast<int>(number(i, 10));
    } else if (a == "--verbose" || a == "-v") {
      o.verbose = true;
    } else if (a == "--no-pixels") {
      o.pixels = false;
    } else {
      UsageExit("unknown argument " + a);
    }
  }
  if (o.cli.empty()) UsageExit("--cli PATH is required");
  if (access(o.cli.c_str(), X_OK) != 0) UsageExit(o.cli + " is not an executable file");
  o.cli = fs::absolute(o.cli).string();
  if (!o.seedGiven) o.seed = std::random_device{}() % 1000000;
  return o;
}

class KillTest {
 public:
  explicit KillTest(const Options& o) : O(o), FRng(o.seed ^ 0x6b696c6cULL) {}

  int Main() {
    SetUpWorkdir();
    Cli cli(O.cli, FWork / "logs");
    FCli = &cli;
    const int64_t t0 = NowMicros();
    std::printf("seed %llu, %d kills, work folder %s\n", static_cast<unsigned long long>(O.seed),
                O.kills, FWork.c_str());
    MakeInputs();
    std::printf("setup: %.1f s\n", (NowMicros() - t0) / 1e6);

    const int combos = static_cast<int>(Kinds().size()) * kCmdCount;
    std::vector<int> rounds(static_cast<size_t>(combos), 0);
    for (int i = 0; i < O.kills; ++i) {
      const int c = i % combos;
      const Kind& k = Kinds()[static_cast<size_t>(c / kCmdCount)];
      const Cmd cmd = static_cast<Cmd>(c % kCmdCount);
      KillOnce(i, c, k, cmd, rounds[static_cast<size_t>(c)]++);
      if (!O.verbose && (i + 1) % 50 == 0)
        std::printf("[%d/%d] %d failures so far\n", i + 1, O.kills, FFailures);
    }
    const double secs = (NowMicros() - t0) / 1e6;
    PrintSummary(secs);
    CleanUp();
    return FFailures ? 1 : 0;
  }

 private:
  fs::path ExportDir() const { return O.pixels ? FWork / "export" : fs::path(); }

  void SetUpWorkdir() {
    if (O.workdir.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/selvane-killtest-XXXXXX";
      if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a work folder");
      FWork = tmpl;
      FOwnWork = true;
    } else {
      FWork = fs::absolute(O.workdir);
      fs::create_directories(FWork);
    }
    for (const char* d : {"pics", "base-pics", "base", "ref", "scratch", "logs", "export"})
      fs::remove_all(FWork / d);
  }

  void MakeInputs() {
    MakePictureFolder(FWork / "pics", 300, O.seed);
    MakePictureFolder(FWork / "base-pics", O.baseImages, O.seed + 1);
    fs::create_directories(FWork / "base");
    for (const Kind& k : Kinds()) {
      const auto pw = PasswordOf(k);
      MustSucceed(FWork / "base", WithPassword({"new", k.lib}, pw));
      MustSucceed(FWork / "base",
                  WithPassword({"import", k.lib, (FWork / "base-pics").string()}, pw));
    }
  }

  void MustSucceed(const fs::path& dir, const std::vector<std::string>& args) {
    const Run r = FCli->Start(dir, args);
    if (!r.Ok())
      throw std::runtime_error("selvane-cli " + args[0] + " " + args[1] + ": " + r.Describe() +
                               "\n" + r.err);
  }

  // The state of the base library of `k`, read with the passwords of `v`.
  const std::string& BeforeState(const Kind& k, const Variant& v) {
    std::string key = k.name;
    for (const auto& pw : v.passwords) key.append("|").append(pw ? *pw : std::string("<none>"));
    auto it = FBefore.find(key);
    if (it != FBefore.end()) return it->second;
    CopyLibrary(FWork / "base", FWork / "ref", k);
    const State base = ReadState(*FCli, FWork / "ref", k, v.passwords, ExportDir());
    if (!base.opened) throw std::runtime_error(std::string("base ") + k.name + ": " + base.problem);
    return FBefore.emplace(key, base.text).first->second;
  }

  // The state after a complete run of `v`, from fresh copies of the base.
  // Three runs: a check that the result does not depend on the run, and the
  // median duration (a loaded machine makes single runs vary a lot; a long
  // one would waste kills on a command that has finished).
  const Reference& ReferenceFor(const Kind& k, const Variant& v) {
    auto it = FRefs.find(v.key);
    if (it != FRefs.end()) return it->second;
    Reference ref;
    ref.before = BeforeState(k, v);
    std::vector<int64_t> times;
    for (int run = 0; run < 3; ++run) {
      const fs::path dir = FWork / "ref";
      CopyLibrary(FWork / "base", dir, k);
      const Run r = FCli->Start(dir, v.args);
      times.push_back(r.micros);
      const State s = ReadState(*FCli, dir, k, v.passwords, ExportDir());
      std::vector<std::string> temps, others;
      Leftovers(dir, k, temps, others);
      std::string problem;
      if (r.signal)
        problem = "the complete run ended by " + r.Describe();
      else if (!s.opened)
        problem = "after a complete run: " + s.problem;
      else if (run > 0 && s.text != ref.text)
        problem = "two complete runs differ: " + FirstDifference(ref.text, s.text);
      else if (run > 0 && r.exitCode != ref.exitCode)
        problem = "two complete runs differ in exit code";
      else if (!temps.empty() || !others.empty())
        problem = "a complete run left files beside the library:" + Joined(temps) + Joined(others);
      else if (r.exitCode != v.exitCode)
        problem = "a complete run exits " + std::to_string(r.exitCode) + ", not " +
                  std::to_string(v.exitCode);
      else if ((s.text != ref.before) != v.changes)
        problem = v.changes ? "a complete run leaves the library unchanged"
                            : "a complete run changes the library";
      if (!problem.empty()) {
        ++FFailures;
        std::printf("FAIL setup of %s (%s): %s\n%s%s%s", k.name, v.key.c_str(), problem.c_str(),
                    Indented("command stdout", r.out).c_str(),
                    Indented("command stderr", r.err).c_str(),
                    Indented("verify", s.verify.out + s.verify.err).c_str());
      }
      if (run == 0) {
        ref.text = s.text;
        ref.exitCode = r.exitCode;
      }
    }
    std::sort(times.begin(), times.end());
    ref.micros = times[1];
    if (O.verbose)
      std::printf("reference %s %s: exit %d, %.1f ms\n", k.name, v.key.c_str(), ref.exitCode,
                  ref.micros / 1000.0);
    return FRefs.emplace(v.key, ref).first->second;
  }

  void KillOnce(int iteration, int combo, const Kind& k, Cmd cmd, int round) {
    const Variant v = MakeVariant(k, cmd, round, O.baseImages, (FWork / "pics").string());
    const Reference& ref = ReferenceFor(k, v);
    const std::string& before = ref.before;
    Tally& t = FTally[static_cast<size_t>(combo)];
    t.changes = t.changes || before != ref.text;
    t.maxMicros = std::max(t.maxMicros, ref.micros);

    const int64_t delay = std::uniform_int_distribution<int64_t>(0, ref.micros)(FRng);
    const fs::path dir = FWork / "scratch";
    CopyLibrary(FWork / "base", dir, k);
    const Run killed = FCli->Start(dir, v.args, delay);
    const State s = ReadState(*FCli, dir, k, v.passwords, ExportDir());
    std::vector<std::string> temps, others;
    Leftovers(dir, k, temps, others);

    ++t.kills;
    std::string outcome, problem;
    if (killed.signal && !killed.killed) {
      problem = "the command ended by " + killed.Describe() + ", not by the kill";
    } else if (!s.opened) {
      problem = s.problem;
    } else if (!killed.killed) {
      outcome = "finished early";
      if (killed.exitCode != ref.exitCode)
        problem = "finished early with exit " + std::to_string(killed.exitCode) +
                  ", a complete run exits " + std::to_string(ref.exitCode);
      else if (s.text != ref.text)
        problem = "finished early but the library is not the after-state";
    } else if (s.text == before) {
      outcome = "before";
    } else if (s.text == ref.text) {
      outcome = "after";
    } else {
      problem = "the library is neither the before- nor the after-state";
    }
    if (problem.empty() && !others.empty()) problem = "files left beside the library";

    if (!temps.empty()) {
      t.temps += static_cast<int>(temps.size());
      std::printf("warning: kill %d (%s %s, %lld us): temporary files left:%s\n", iteration, k.name,
                  kCmdNames[static_cast<int>(cmd)], static_cast<long long>(delay),
                  Joined(temps).c_str());
    }
    if (problem.empty()) {
      if (outcome == "before")
        ++t.before;
      else if (outcome == "after")
        ++t.after;
      else
        ++t.early;
      if (O.verbose)
        std::printf("kill %d: %s %s after %lld of %lld us: %s\n", iteration, k.name, v.key.c_str(),
                    static_cast<long long>(delay), static_cast<long long>(ref.micros),
                    outcome.c_str());
      return;
    }

    ++t.failures;
    ++FFailures;
    std::string report = "FAIL kill " + std::to_string(iteration) + ": " + k.name + " " +
                         kCmdNames[static_cast<int>(cmd)] + "\n";
    report += "    command:  selvane-cli " + v.key + "\n";
    report += "    delay:    " + std::to_string(delay) + " us of " + std::to_string(ref.micros) +
              " us measured; the command " +
              (killed.killed ? "was killed" : "ended with " + killed.Describe()) + "\n";
    report += "    problem:  " + problem + "\n";
    if (!others.empty()) report += "    leftover:" + Joined(others) + "\n";
    report += Indented("command stdout", killed.out) + Indented("command stderr", killed.err);
    report += "    verify:   " + (s.verify.micros ? s.verify.Describe() : "not run") + "\n" +
              Indented("verify stdout", s.verify.out) + Indented("verify stderr", s.verify.err);
    if (s.opened) {
      report += "    vs before: " + FirstDifference(before, s.text) + "\n";
      report += "    vs after:  " + FirstDifference(ref.text, s.text) + "\n";
    } else {
      report += Indented("info/list/export stderr", s.info.err + s.list.err + s.exported.err);
    }
    if (O.keepFailures) {
      char name[96];
      std::snprintf(name, sizeof name, "fail-%04d-%s-%s", iteration, k.name,
                    kCmdNames[static_cast<int>(cmd)]);
      const fs::path kept = FWork / name;
      fs::remove_all(kept);
      fs::rename(dir, kept);
      WriteFile(kept / "killtest.txt", report + "\n---- state before\n" + before +
                                           "\n---- state after\n" + ref.text +
                                           "\n---- state found\n" + s.text);
      report += "    kept in:  " + kept.string() + "\n";
      FKept = true;
    }
    std::fputs(report.c_str(), stdout);
  }

  void PrintSummary(double secs) {
    std::printf("\n%-16s %6s %7s %6s %6s %6s %5s %9s\n", "combination", "kills", "before", "after",
                "early", "FAIL", "tmp", "run ms");
    Tally total;
    for (size_t c = 0; c < FTally.size(); ++c) {
      const Tally& t = FTally[c];
      if (!t.kills) continue;
      const std::string name = std::string(Kinds()[c / kCmdCount].name) + " " +
                               kCmdNames[c % kCmdCount] + (t.changes ? "" : "*");
      std::printf("%-16s %6d %7d %6d %6d %6d %5d %9.1f\n", name.c_str(), t.kills, t.before, t.after,
                  t.early, t.failures, t.temps, t.maxMicros / 1000.0);
      total.kills += t.kills;
      total.before += t.before;
      total.after += t.after;
      total.early += t.early;
      total.failures += t.failures;
      total.temps += t.temps;
    }
    std::printf("%-16s %6d %7d %6d %6d %6d %5d\n", "total", total.kills, total.before, total.after,
                total.early, total.failures, total.temps);
    std::printf("* the command leaves the library as it was: kills count as before\n");
    if (FFailures > total.failures)
      std::printf("%d failures of complete runs (see FAIL setup lines)\n",
                  FFailures - total.failures);
    std::printf("%s: %d failures in %d kills, %.1f s, seed %llu\n", FFailures ? "FAILED" : "passed",
                FFailures, total.kills, secs, static_cast<unsigned long long>(O.seed));
  }

  void CleanUp() {
    std::error_code ec;
    if (FKept) {
      for (const char* d : {"pics", "base-pics", "ref", "scratch", "logs", "export"})
        fs::remove_all(FWork / d, ec);
      std::printf("failed kills kept in %s (base libraries in base/)\n", FWork.c_str());
    } else if (FOwnWork) {
      fs::remove_all(FWork, ec);
    } else {
      for (const char* d : {"pics", "base-pics", "base", "ref", "scratch", "logs", "export"})
        fs::remove_all(FWork / d, ec);
    }
  }

  const Options O;
  std::mt19937_64 FRng;
  fs::path FWork;
  bool FOwnWork = false;
  bool FKept = false;
  const Cli* FCli = nullptr;
  std::map<std::string, std::string> FBefore;  // kind and passwords -> state of the base
  std::map<std::string, Reference> FRefs;      // variant -> after-state
  std::vector<Tally> FTally = std::vector<Tally>(Kinds().size() * kCmdCount);
  int FFailures = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  InstallAlarmHandler();
  try {
    KillTest test(o);
    return test.Main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "selvane_killtest: %s\n", e.what());
    return 2;
  }
}
