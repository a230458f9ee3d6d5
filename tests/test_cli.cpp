// selvane-cli run as a process on libraries built in the tests: exit codes,
// usage texts, JSON output, and every command end to end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <set>

#include "core/picfile.h"
#include "fixtures_wzl.h"
#include "ops/ops.h"
#include "ops_fixtures.h"

using namespace opsfix;

namespace {

// Outcome of one run of the tool: the exit code (the status, or 128 plus the signal number when
// the process was killed) and everything it wrote to standard output and standard error. The code
// starts at -1 so that a result that was never filled in cannot match any code a test expects.
struct CliRun {
  int code = -1;
  std::string out, err;
};

// Reads the whole file as bytes into a string. A file that is missing or unreadable gives an empty
// string rather than an error, so a run that wrote nothing still compares cleanly.
std::string Slurp(const std::string& path) {
  auto b = ReadBytes(path);
  return {b.begin(), b.end()};
}

// Runs selvane-cli with the arguments; standard input is empty.
CliRun Cli(const std::vector<std::string>& args) {
  // The process id together with a counter that rises on every call gives each run its own pair of
  // capture files. Consecutive runs in one test therefore never read each other's output, and
  // neither do test binaries running side by side.
  static int counter = 0;
  const std::string base = std::filesystem::temp_directory_path().string() + "/selvane-cli-" +
                           std::to_string(getpid()) + "-" + std::to_string(counter++);
  const std::string outPath = base + ".out", errPath = base + ".err";
  // execv wants writable char pointers, so the arguments are copied into local strings that
  // outlive the call. The list must end with a null pointer, and argv[0] is the tool's path built
  // in at compile time.
  std::vector<char*> argv;
  std::string exe = SELVANE_CLI;
  argv.push_back(exe.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child points standard input at /dev/null, so any read the tool makes from the terminal
  // sees end of file at once instead of blocking the test. Standard output and standard error go
  // to the two files, which are read back only after the child has ended.
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails. Exit code 127 then marks the tool as not started. _exit
    // leaves the process without running the test binary's exit handlers or static destructors a
    // second time in the child.
    _exit(127);
  }
  int status = 0;
  // Blocks until the child ends. The capture files are complete only after this point, so reading
  // them any earlier could miss output.
  waitpid(pid, &status, 0);
  CliRun r;
  // A crash shows up as 128 plus the signal number; a segmentation fault (signal 11), for example,
  // gives 139. No test expects that value, so any crash fails the test's exit-code check.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  // The capture files are removed after reading, so repeated runs leave nothing behind in the
  // system's temporary folder.
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

// Parses the captured standard output as JSON and records a test failure, printing the raw text,
// when it does not parse. It still returns the document's object, which is empty on failure, so
// later field checks fail on default values instead of crashing.
QJsonObject Json(const CliRun& r) {
  QJsonParseError e{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &e);
  EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out;
  return doc.object();
}

// Counts newline characters. A single line that ends in a newline counts as 1, and text that ends
// without a final newline counts one less than it shows.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The images of a library as the list command prints them, without the file.
QJsonArray Images(const std::string& lib, const std::string& pw = {}) {
  // An empty password adds no --password option at all, so the same helper lists both plain and
  // protected libraries.
  std::vector<std::string> args{"list", lib, "--json"};
  if (!pw.empty()) args.insert(args.end(), {"--password", pw});
  const CliRun r = Cli(args);
  EXPECT_EQ(r.code, 0) << r.err;
  return Json(r)["images"].toArray();
}

// Six images covering each case a library must keep: a 16-bit picture stored as gtPng with a
// negative offset, an empty image with an offset, an 8-bit picture, a mini entry (listed later
// with entry -1), a 24-bit picture, and an empty image at 0,0 (listed with entry 0).
const std::vector<ImageSpec> kSpecs = {
    Pic(16, 6, 4, -12, 7, 1, gtPng), EmptyImg(3, -4), Pic(8, 5, 3, 1, 2, 2), MiniImg(),
    Pic(24, 4, 4, 0, 0, 3),          EmptyImg(),
};

}  // namespace

TEST(Cli, HelpAndUsageErrors) {
  CliRun r = Cli({"--version"});
  EXPECT_EQ(r.code, 0);
  // rfind with a start position of 0 can match only at the very beginning, so comparing the result
  // with 0 is a starts-with check.
  EXPECT_EQ(r.out.rfind("selvane-cli ", 0), 0u) << r.out;
  r = Cli({"--help"});
  EXPECT_EQ(r.code, 0);
  // --help lists the commands; --help-all (the manual page's source) has each
  // command's own help, its usage line joined into one line.
  const CliRun all = Cli({"--help-all"});
  EXPECT_EQ(all.code, 0);
  // --help-all must begin with the --help text up to its options section, which is taken as
  // everything before "\nOptions:".
  EXPECT_EQ(all.out.rfind(r.out.substr(0, r.out.find("\nOptions:")), 0), 0u) << all.out;
  for (const char* cmd : {"info", "list", "export", "sheet", "anim", "import", "new", "delete",
                          "offset", "fit", "passwd", "verify", "convert"}) {
    EXPECT_NE(r.out.find(std::string("\n  ") + cmd + " "), std::string::npos) << cmd;
    const CliRun h = Cli({cmd, "--help"});
    EXPECT_EQ(h.code, 0) << cmd;
    EXPECT_EQ(h.out.rfind(std::string("Usage: selvane-cli ") + cmd, 0), 0u) << h.out;
    EXPECT_TRUE(h.err.empty()) << cmd;
    // Skips the 7 characters of "Usage: " and keeps the text up to the first blank line. The loop
    // then turns each newline, together with the indentation that follows it, into one space. For
    // example, "selvane-cli info FILE\n       [--json]" becomes "selvane-cli info FILE [--json]".
    const std::string usage = h.out.substr(7, h.out.find("\n\n") - 7);
    std::string oneLine;
    for (size_t i = 0; i < usage.size(); ++i) {
      if (usage[i] != '\n') {
        oneLine += usage[i];
        continue;
      }
      while (i + 1 < usage.size() && usage[i + 1] == ' ') ++i;
      oneLine += ' ';
    }
    // The joined usage text must appear as a whole line of --help-all, with a newline on each side
    // of it.
    EXPECT_NE(all.out.find("\n" + oneLine + "\n"), std::string::npos) << oneLine;
  }

  // Each bad command line must exit with 1, print the usage of the command it names (or the
  // general usage) on standard error, and print nothing on standard output.
  struct Case {
    std::vector<std::string> args;
    const char* usageOf;  // usage text expected on stderr
  } usage[] = {
      {{}, "Usage: selvane-cli COMMAND"},
      {{"frobnicate"}, "Usage: selvane-cli COMMAND"},
      {{"info"}, "Usage: selvane-cli info"},
      {{"info", "a.wzl", "--bogus"}, "Usage: selvane-cli info"},
      {{"list", "a.wzl", "--start"}, "Usage: selvane-cli list"},
      {{"list", "a.wzl", "--start", "x"}, "Usage: selvane-cli list"},
      {{"delete", "a.wzl", "1"}, "Usage: selvane-cli delete"},
      {{"delete", "a.wzl", "1", "2", "--how", "burn"}, "Usage: selvane-cli delete"},
      {{"offset", "a.wzl", "0", "1"}, "Usage: selvane-cli offset"},
      {{"offset", "a.wzl", "0", "1", "--set", "1,2", "--add", "1,1"}, "Usage: selvane-cli offset"},
      {{"offset", "a.wzl", "0", "1", "--set", "1;2"}, "Usage: selvane-cli offset"},
      {{"import", "a.wzl", "dir", "--mode", "sideways"}, "Usage: selvane-cli import"},
      {{"import", "a.wzl", "dir", "--every", "2"}, "Usage: selvane-cli import"},
      {{"passwd", "a.Data"}, "Usage: selvane-cli passwd"},
      {{"verify", "a.wzl", "--threads", "0"}, "Usage: selvane-cli verify"},
      {{"convert", "a.wzl", "b.wzl", "--threads", "two"}, "Usage: selvane-cli convert"},
  };
  for (const Case& c : usage) {
    r = Cli(c.args);
    EXPECT_EQ(r.code, 1) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_NE(r.err.find(c.usageOf), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Cli, FailuresAreOneLine) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"info", tmp / "missing.wzl"}, "file not found"},
      {{"info", tmp / "picture.bmp"}, "not a library file"},
      {{"new", tmp / "x.wil"}, "read only"},
      {{"new", tmp / "x.txt"}, "no library kind"},
      {{"new", tmp / "x.wzl", "--password", "p"}, "no password"},
      {{"list", tmp / "cut.wzl"}, "shorter than"},
  };
  // The case list is built before these two files exist, so missing.wzl stays missing. picture.bmp
  // holds one byte, and cut.wzl holds only three bytes, which is too short for a library header.
  WriteText(tmp / "picture.bmp", "x");
  WriteText(tmp / "cut.wzl", "WZL");
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    // Failures that concern a file exit with 2, which sets them apart from usage errors (1) and
    // password errors (3).
    EXPECT_EQ(r.code, 2) << c.args[1];
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The file is named once.
    const size_t at = r.err.find(c.args[1]);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.args[1], at + 1), std::string::npos) << r.err;
  }
  // A refused attempt to create a library of a read-only kind must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(tmp / "x.wil"));
  // An existing library is not replaced without --force.
  ASSERT_EQ(Cli({"new", tmp / "keep.wzl"}).code, 0);
  // Rebuilds keep.wzl with one image, so that a later --force visibly replaces it with an empty
  // library: the count drops from 1 to 0.
  BuildLibrary(tmp / "keep.wzl", {Pic(16, 2, 2, 0, 0, 1)});
  const auto before = ReadBytes(tmp / "keep.wzl");
  const CliRun r = Cli({"new", tmp / "keep.wzl"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--force"), std::string::npos);
  EXPECT_EQ(ReadBytes(tmp / "keep.wzl"), before);
  EXPECT_EQ(Cli({"new", tmp / "keep.wzl", "--force"}).code, 0);
  EXPECT_EQ(Json(Cli({"info", tmp / "keep.wzl", "--json"}))["count"].toInt(), 0);
}

TEST(Cli, NewAndInfoOfEveryKind) {
  TempDir tmp;
  struct Case {
    const char* name;
    const char* password;
    const char* kind;
    int version;
    bool isProtected;
    // Set to -1 for kinds whose info reports xversion as JSON null. For packages the value is 1
    // when a password was given and 0 when none was.
    int xversion;  // -1: null
  } cases[] = {
      {"a.wzl", nullptr, "wzl", 0, false, -1},   {"b.Data", nullptr, "data", 10, false, 0},
      {"c.Data", "secret", "data", 10, true, 1}, {"d.pak", nullptr, "pak", 10, false, 0},
      {"e.PAK", "秘密", "pak", 10, true, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"new", tmp / c.name};
    if (c.password) args.insert(args.end(), {"--password", c.password});
    const CliRun made = Cli(args);
    ASSERT_EQ(made.code, 0) << made.err;
    std::vector<std::string> info{"info", tmp / c.name, "--json"};
    if (c.password) info.insert(info.end(), {"--password", c.password});
    const CliRun r = Cli(info);
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject o = Json(r);
    EXPECT_EQ(o["file"].toString().toStdString(), tmp / c.name);
    EXPECT_EQ(o["kind"].toString().toStdString(), c.kind);
    EXPECT_EQ(o["count"].toInt(), 0);
    EXPECT_EQ(o["version"].toInt(), c.version);
    EXPECT_TRUE(o["editing"].toBool());
    EXPECT_TRUE(o["validated"].toBool());
    EXPECT_EQ(o["protected"].toBool(), c.isProtected);
    if (c.xversion < 0) {
      EXPECT_TRUE(o["xversion"].isNull());
    } else {
      EXPECT_EQ(o["xversion"].toInt(), c.xversion);
    }
    // Without --json and without a password, info on a protected package exits with 3, while an
    // unprotected library opens normally and exits with 0.
    EXPECT_EQ(Cli({"info", tmp / c.name}).code, c.isProtected ? 3 : 0);
  }
  // A file name that is not UTF-8 (GBK bytes from an unpacked archive) still
  // gives valid JSON.
  const struct {
    std::string name;
    QString shown;
  } names[] = {{"\xC4\xE3\xBA\xC3.wzl", QString(4, QChar(0xFFFD)) + ".wzl"},
               {"你好.wzl", QString::fromUtf8("你好.wzl")}};
  for (const auto& n : names) {
    ASSERT_EQ(Cli({"new", tmp / n.name}).code, 0);
    for (const char* cmd : {"info", "list"}) {
      const CliRun r = Cli({cmd, tmp / n.name, "--json"});
      ASSERT_EQ(r.code, 0) << r.err;
      const QJsonObject o = Json(r);
      EXPECT_EQ(o["kind"].toString(), "wzl") << cmd;
      // Only the end of the path is checked, because the temporary folder in front of it differs
      // from run to run.
      EXPECT_TRUE(o["file"].toString().endsWith("/" + n.shown))
          << o["file"].toString().toStdString();
    }
  }
}

// A package keeps 16 bytes of a password (code page 936); a longer one
// would open only with its first 16 bytes, so the tool refuses it.
TEST(Cli, PasswordsLongerThanAPackageKeepsAreRefused) {
  TempDir tmp;
  const std::string lib = tmp / "lib.Data";
  BuildLibrary(lib, {Pic(16, 2, 2, 0, 0, 1)});
  const auto before = ReadBytes(lib);
  // The tooLong string is one byte over the limit. Each refusal must exit with 2 on one error line
  // that mentions the limit, must create no file, and must leave the existing package byte for
  // byte as it was.
  const std::string tooLong = "0123456789abcdefX";   // 17 bytes
  const std::string chinese = "秘密秘密秘密秘密密";  // 18 bytes in code page 936
  const std::vector<std::vector<std::string>> refused = {
      {"new", tmp / "a.Data", "--password", tooLong},
      {"new", tmp / "b.pak", "--password", chinese},
      {"convert", lib, tmp / "c.pak", "--new-password", tooLong},
      {"passwd", lib, "--new", chinese},
  };
  for (const auto& args : refused) {
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 2) << args[0] << " " << args.back();
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("16 bytes"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "a.Data"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "b.pak"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "c.pak"));
  EXPECT_EQ(ReadBytes(lib), before);

  // 16 bytes are kept whole and open the package as typed.
  const std::string full = "秘密秘密秘密秘密";
  ASSERT_EQ(Cli({"new", tmp / "d.Data", "--password", full}).code, 0);
  EXPECT_EQ(Cli({"info", tmp / "d.Data", "--password", full}).code, 0);
}

TEST(Cli, ProtectedPackageNeedsItsPassword) {
  TempDir tmp;
  const std::string lib = tmp / "locked.Data";
  BuildLibrary(lib, kSpecs, "secret");
  const auto before = ReadBytes(lib);
  const std::string out = tmp.Sub("out");
  const std::vector<std::vector<std::string>> commands = {
      {"info", lib},
      {"list", lib},
      {"verify", lib},
      {"export", lib, out},
      {"delete", lib, "0", "1"},
      {"offset", lib, "0", "1", "--set", "1,1"},
      {"fit", lib},
      {"passwd", lib, "--new", ""},
      {"import", lib, "--content", "empty", "--start", "0", "--end", "2"},
      {"convert", lib, tmp / "copy.pak"},
  };
  // Every command is run twice, once with no --password and once with a wrong one. Each run must
  // exit with 3 and print the matching one-line message, and none may write anything.
  for (const auto& base : commands) {
    for (const char* pw : {"", "wrong"}) {
      std::vector<std::string> args = base;
      // *pw is false for the empty string, so the first run of each command adds no option at all.
      if (*pw) args.insert(args.end(), {"--password", pw});
      const CliRun r = Cli(args);
      EXPECT_EQ(r.code, 3) << base[0] << " " << pw;
      EXPECT_NE(r.err.find(*pw ? "wrong password" : "protected by a password"), std::string::npos)
          << r.err;
      EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
  }
  EXPECT_EQ(ReadBytes(lib), before);
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_FALSE(std::filesystem::exists(tmp / "copy.pak"));
  // With the right password the unchanged package still lists all six images, which shows the
  // refused commands neither damaged nor emptied it.
  EXPECT_EQ(Images(lib, "secret").size(), kSpecs.size());
}

TEST(Cli, ListMatchesTheLibrary) {
  TempDir tmp;
  const std::string path = tmp / "lib.pak";
  BuildLibrary(path, kSpecs);
  const CliRun r = Cli({"list", path, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const QJsonObject o = Json(r);
  EXPECT_EQ(o["kind"].toString(), "pak");
  EXPECT_EQ(o["count"].toInt(), 6);
  const QJsonArray images = o["images"].toArray();
  ASSERT_EQ(images.size(), 6);
  // The JSON listing is checked field by field against the library as the library code itself
  // opens and reports it.
  auto lib = OpenLibrary(path, {});
  for (int i = 0; i < 6; ++i) {
    const QJsonObject im = images[i].toObject();
    const ImageFacts f = Facts(*lib, i);
    EXPECT_EQ(im["index"].toInt(), i);
    EXPECT_EQ(im["entry"].toInt(), lib->IndexList()[i]);
    EXPECT_EQ(im["width"].toInt(), f.w);
    EXPECT_EQ(im["height"].toInt(), f.h);
    EXPECT_EQ(im["px"].toInt(), f.px);
    EXPECT_EQ(im["py"].toInt(), f.py);
    EXPECT_EQ(im["type"].toString().toStdString(), GraphicTypeName(f.kind));
  }
  // A pak library keeps the picture kind, so image 0 is still listed as gtPng.
  EXPECT_EQ(images[0].toObject()["type"].toString(), "gtPng");
  EXPECT_EQ(images[3].toObject()["entry"].toInt(), -1);
  EXPECT_EQ(images[5].toObject()["entry"].toInt(), 0);

  const CliRun part = Cli({"list", path, "--start", "2", "--end", "3"});
  ASSERT_EQ(part.code, 0);
  // --start and --end are both inclusive, so 2..3 prints two image lines below the heading: 3
  // lines in all.
  EXPECT_EQ(Lines(part.out), 3);  // heading and two images
  EXPECT_EQ(part.out.substr(part.out.find('\n') + 1, 2), "2\t");

  // A library without its index file has no index entries: they are null.
  const std::string shortIdx = tmp / "short.wzl";
  fixtures::WzlOptions shortOpt;
  shortOpt.writeIndex = false;
  fixtures::WriteWzl(shortIdx,
                     {fixtures::Picture(16, 2, 2, 0, 0, 1), fixtures::Picture(16, 2, 2, 0, 0, 2)},
                     shortOpt);
  const QJsonArray s = Images(shortIdx);
  ASSERT_EQ(s.size(), 2);
  EXPECT_TRUE(s[1].toObject()["entry"].isNull());
  EXPECT_EQ(s[1].toObject()["width"].toInt(), 0);
}

// Export of each kind, import into a new library of each writable kind, and
// the two listings agree.
TEST(Cli, ExportImportRoundTrip) {
  TempDir tmp;
  std::vector<std::string> sources;
  for (const char* name : {"hero.wzl", "hero2.Data", "hero3.pak"}) {
    BuildLibrary(tmp / name, kSpecs);
    sources.push_back(tmp / name);
  }
  // A read-only palette-kind source is added to the three writable kinds, so export is also
  // checked on a kind that can never be a target.
  fixtures::WilOptions w16;
  w16.bits = 16;
  fixtures::WriteWil(tmp / "pal.wil", {fixtures::Picture(16, 6, 3, 1, 2, 3)}, w16);
  sources.push_back(tmp / "pal.wil");
  int n = 0;
  for (const std::string& src : sources) {
    const std::string out = tmp.Sub("out" + std::to_string(n));
    const CliRun e = Cli({"export", src, out});
    ASSERT_EQ(e.code, 0) << e.err;
    // The name up to the first dot picks the export subfolder; "hero2.Data", for example, becomes
    // "hero2".
    const std::string base = ExtractFileName(src).substr(0, ExtractFileName(src).find('.'));
    EXPECT_NE(e.out.find(out + "/" + base + "/"), std::string::npos) << e.out;
    const QJsonArray want = Images(src);
    // Each source is imported into a new library of every writable kind. n rises once per target,
    // so the first source writes to out0 and to dst0.wzl, dst1.Data and dst2.pak, and the second
    // source uses out3 and dst3 through dst5.
    for (const char* ext : {".wzl", ".Data", ".pak"}) {
      const std::string dst = tmp / ("dst" + std::to_string(n++) + ext);
      ASSERT_EQ(Cli({"new", dst}).code, 0);
      const CliRun i = Cli({"import", dst, out + "/" + base});
      ASSERT_EQ(i.code, 0) << i.err;
      const QJsonArray got = Images(dst);
      ASSERT_EQ(got.size(), want.size()) << src << " -> " << dst;
      for (int k = 0; k < want.size(); ++k) {
        QJsonObject a = want[k].toObject(), b = got[k].toObject();
        // Entry numbers depend on how each kind lays out its file, so only the size, offset and
        // kind are compared.
        a.remove("entry");
        b.remove("entry");
        // A compressed library keeps no picture kinds.
        if (!KindOfFile(dst)->StoresPngKind) a["type"] = "gtDIB";
        EXPECT_EQ(a, b) << src << " -> " << dst << " image " << k;
      }
    }
  }
  // Export of a part, skipping empty images.
  const std::string part = tmp.Sub("part");
  // Images 1 to 4 are an empty image, the 8-bit picture, the mini entry and the 24-bit picture.
  // With --skip-empty, only 00002 and 00004 are written, next to the Placements folder.
  const CliRun r = Cli({"export", sources[0], part, "--start", "1", "--end", "4", "--skip-empty"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(part + "/hero"))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"00002.BMP", "00004.BMP", "Placements"}));
  // Index 6 is one past the last of the six images, so the range is refused. Exporting into a
  // folder that does not exist is refused as well.
  EXPECT_EQ(Cli({"export", sources[0], part, "--end", "6"}).code, 2);
  EXPECT_EQ(Cli({"export", sources[0], tmp / "nowhere"}).code, 2);

  // Files that cannot be written: listed with the report, one line of error.
  const std::string blocked = tmp.Sub("blocked");
  // A folder already occupies the name of one picture file, so exactly that file cannot be
  // written. The run still exits with 2, gives one summary line on standard error and lists the
  // failed path on standard output.
  std::filesystem::create_directories(blocked + "/hero/00002.BMP");
  const CliRun b = Cli({"export", sources[0], blocked});
  EXPECT_EQ(b.code, 2);
  EXPECT_EQ(Lines(b.err), 1) << b.err;
  EXPECT_NE(b.err.find("1 files could not be written"), std::string::npos) << b.err;
  EXPECT_NE(b.out.find(blocked + "/hero/00002.BMP"), std::string::npos) << b.out;
}

TEST(Cli, ImportOptions) {
  TempDir tmp;
  const std::string pics = tmp.Sub("pics");
  // Five 3x2 pictures, one 1x1 PNG, and a placement text for 1.bmp, imported into a library that
  // already holds three 9x9 pictures.
  for (int i = 1; i <= 5; ++i)
    PatternImage(3, 2, static_cast<unsigned>(i))
        .save(QString::fromStdString(pics + "/" + std::to_string(i) + ".bmp"), "BMP");
  PatternImage(1, 1, 9).save(QString::fromStdString(pics + "/6.png"), "PNG");
  WriteText(pics + "/Placements/1.bmp.txt", "12\r\n-34\r\n1\r\n");
  const std::string lib = tmp / "lib.Data";
  BuildLibrary(lib, {Pic(16, 9, 9, 0, 0, 1), Pic(16, 9, 9, 0, 0, 2), Pic(16, 9, 9, 0, 0, 3)});

  // --every 2 --empties 1 with --offset and --empty-1x1: p p e p p e p e.
  CliRun r = Cli(
      {"import", lib, pics, "--offset", "5,-5", "--every", "2", "--empties", "1", "--empty-1x1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The 3 existing pictures, then the 6 files with an empty image after every second one: two
  // after the first four files and one after the last. The 1x1 PNG also becomes empty because of
  // --empty-1x1, which gives 12 images.
  QJsonArray im = Images(lib);
  ASSERT_EQ(im.size(), 3 + 6 + 3);
  const std::string pattern = "pppppeppepee";
  for (int k = 0; k < 12; ++k)
    EXPECT_EQ(im[k].toObject()["width"].toInt() > 0, pattern[k] == 'p') << k;
  // --offset overrides the placement text, so the picture from 1.bmp has the given offset instead
  // of 12 and -34.
  EXPECT_EQ(im[3].toObject()["px"].toInt(), 5);  // the first imported picture
  EXPECT_EQ(im[3].toObject()["py"].toInt(), -5);
  EXPECT_EQ(im[3].toObject()["type"].toString(), "gtDIB");  // placement file not read
  EXPECT_EQ(im[10].toObject()["px"].toInt(), 5);            // the 1x1 PNG as an empty image

  // Replace from image 10: the count is clamped to the library.
  r = Cli({"import", lib, pics, "--mode", "replace", "--start", "10"});
  ASSERT_EQ(r.code, 0) << r.err;
  im = Images(lib);
  EXPECT_EQ(im.size(), 12);
  // Without --offset, the placement text of 1.bmp sets this image's offset and kind.
  EXPECT_EQ(im[10].toObject()["px"].toInt(), 12);
  EXPECT_EQ(im[10].toObject()["type"].toString(), "gtPng");
  EXPECT_EQ(im[11].toObject()["width"].toInt(), 3);

  // Empty images, no folder.
  r = Cli({"import", lib, "--content", "empty", "--mode", "insert", "--start", "0", "--end", "1",
           "--offset", "7,8"});
  ASSERT_EQ(r.code, 0) << r.err;
  im = Images(lib);
  ASSERT_EQ(im.size(), 14);
  EXPECT_EQ(im[0].toObject()["px"].toInt(), 7);
  EXPECT_EQ(im[2].toObject()["width"].toInt(), 9);

  // A missing source folder exits with 2. Importing into a read-only kind is refused with a
  // message that says so.
  EXPECT_EQ(Cli({"import", lib, tmp / "nowhere"}).code, 2);
  fixtures::WriteWil(tmp / "ro.wil", {fixtures::Picture(8, 4, 2, 0, 0, 1)});
  r = Cli({"import", tmp / "ro.wil", pics});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("read only"), std::string::npos) << r.err;
}

// The X,Y forms the tool accepts for --offset all reach the images as given.
TEST(Cli, ImportOffsetForms) {
  TempDir tmp;
  const std::string pics = tmp.Sub("pics");
  PatternImage(3, 2, 1).save(QString::fromStdString(pics + "/1.bmp"), "BMP");
  const struct {
    const char* text;
    int x, y;
  } forms[] = {{"5,-6", 5, -6}, {"5, -6", 5, -6}, {" 5 ,-6 ", 5, -6}, {"$10,0x20", 16, 32}};
  for (const auto& f : forms) {
    const std::string lib = tmp / "forms.wzl";
    // The same path is rebuilt as an empty library on every pass, so each form is checked on a
    // single fresh image.
    BuildLibrary(lib, {});
    const CliRun r = Cli({"import", lib, pics, "--offset", f.text});
    ASSERT_EQ(r.code, 0) << f.text << ": " << r.err;
    const QJsonArray im = Images(lib);
    ASSERT_EQ(im.size(), 1) << f.text;
    EXPECT_EQ(im[0].toObject()["px"].toInt(), f.x) << f.text;
    EXPECT_EQ(im[0].toObject()["py"].toInt(), f.y) << f.text;
  }
}

TEST(Cli, DeleteOffsetFitPasswd) {
  TempDir tmp;
  std::vector<ImageSpec> ten;
  // Image k (counting from 0) is k+11 pixels wide, with px k+1 and py -(k+1), so the width shows
  // which original image ends up where.
  for (int i = 1; i <= 10; ++i) ten.push_back(Pic(16, i + 10, 12, i, -i, static_cast<unsigned>(i)));
  const std::string lib = tmp / "ten.Data";
  BuildLibrary(lib, ten);

  CliRun r = Cli({"delete", lib, "2", "4"});
  ASSERT_EQ(r.code, 0) << r.err;
  QJsonArray im = Images(lib);
  ASSERT_EQ(im.size(), 7);
  // Deleting 2 through 4 removes three images. Original image 5, 16 pixels wide, moves to index 2.
  EXPECT_EQ(im[2].toObject()["width"].toInt(), 16);  // formerly image 5
  // A negative start is accepted here and the range reaches down to image 0. An end of 99 is cut
  // back to the last image, 6, so images 5 and 6 become mini entries (entry -1) and the count
  // stays at 7.
  r = Cli({"delete", lib, "-5", "0", "--how", "blank"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Cli({"delete", lib, "5", "99", "--how", "mini"});
  ASSERT_EQ(r.code, 0) << r.err;
  im = Images(lib);
  ASSERT_EQ(im.size(), 7);
  EXPECT_EQ(im[0].toObject()["entry"].toInt(), 0);
  EXPECT_EQ(im[5].toObject()["entry"].toInt(), -1);
  EXPECT_EQ(im[6].toObject()["entry"].toInt(), -1);
  // A range that names no image of the library, or runs backwards, changes
  // nothing (the dialog would act on the last or on the end image).
  {
    const auto kept = ReadBytes(lib);
    // Each range is refused with exit 2: 50..60 lies past the end, 7..7 is one past the last image
    // (6), 6..3 runs backwards, and -5..-1 names no image at all.
    for (const auto& range :
         {std::pair("50", "60"), std::pair("7", "7"), std::pair("6", "3"), std::pair("-5", "-1")}) {
      r = Cli({"delete", lib, range.first, range.second});
      EXPECT_EQ(r.code, 2) << range.first << ".." << range.second;
      EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
    EXPECT_EQ(ReadBytes(lib), kept);
  }

  r = Cli({"offset", lib, "1", "2", "--add", "-3,5"});
  ASSERT_EQ(r.code, 0) << r.err;
  im = Images(lib);
  // Image 1 started at px 2 and py -2, so adding -3 and 5 gives -1 and 3.
  EXPECT_EQ(im[1].toObject()["px"].toInt(), 2 - 3);
  EXPECT_EQ(im[1].toObject()["py"].toInt(), -2 + 5);
  r = Cli({"offset", lib, "1", "1", "--set", "40000,-7"});
  ASSERT_EQ(r.code, 0) << r.err;
  // An offset is kept in 16 signed bits, so 40000 comes back as 40000 - 65536 = -25536.
  EXPECT_EQ(Images(lib)[1].toObject()["px"].toInt(), -25536);
  const auto before = ReadBytes(lib);
  // The range reaches past the last image, so the whole edit is refused and not even images 5 and
  // 6 change.
  EXPECT_EQ(Cli({"offset", lib, "5", "7", "--set", "1,1"}).code, 2);  // past the last image
  EXPECT_EQ(ReadBytes(lib), before);

  r = Cli({"fit", lib});
  ASSERT_EQ(r.code, 0) << r.err;
  // fit reports the time it took. --index 7 names no image of the seven and exits with 2.
  EXPECT_NE(r.out.find("用时: "), std::string::npos) << r.out;
  EXPECT_EQ(Cli({"fit", lib, "--index", "2"}).code, 0);
  EXPECT_EQ(Cli({"fit", lib, "--index", "7"}).code, 2);

  r = Cli({"passwd", lib, "--new", "secret"});
  ASSERT_EQ(r.code, 0) << r.err;
  // After passwd the package needs its password, so plain info exits with 3. An empty --new
  // removes the password again and keeps all seven images.
  EXPECT_EQ(Cli({"info", lib}).code, 3);
  EXPECT_TRUE(Json(Cli({"info", lib, "--json", "--password", "secret"}))["protected"].toBool());
  EXPECT_EQ(Cli({"passwd", lib, "--password", "secret", "--new", ""}).code, 0);
  EXPECT_FALSE(Json(Cli({"info", lib, "--json"}))["protected"].toBool());
  EXPECT_EQ(Images(lib).size(), 7);
  BuildLibrary(tmp / "plain.wzl", {Pic(16, 2, 2, 0, 0, 1)});
  // A wzl library cannot hold a password, so passwd on it exits with 2.
  EXPECT_EQ(Cli({"passwd", tmp / "plain.wzl", "--new", "x"}).code, 2);
}

TEST(Cli, VerifyAndConvert) {
  TempDir tmp;
  using fixtures::Picture;
  using fixtures::Store;
  const std::string bad = tmp / "bad.wzl";
  fixtures::WriteWzl(bad,
                     {Picture(16, 4, 4, 0, 0, 1), Picture(16, 4, 4, 0, 0, 2, Store::DamagedStream),
                      Picture(16, 4, 4, 0, 0, 3)});
  // verify exits with 4 when any image is damaged, and prints one line per damaged range, starting
  // with the index: here only image 1.
  CliRun r = Cli({"verify", bad});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out.rfind("1\t", 0), 0u) << r.out;
  EXPECT_EQ(Lines(r.out), 1);

  const std::string good = tmp / "good.Data";
  BuildLibrary(good, kSpecs);
  r = Cli({"verify", good});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Convert keeps the listing (entries included: -1 markers survive) and
  // protects the copy when asked to.
  for (const char* ext : {".wzl", ".pak", ".Data"}) {
    const std::string dst = tmp / ("copy" + std::string(ext));
    std::vector<std::string> args{"convert", good, dst};
    // Only package kinds can take --new-password, so the wzl copy is made without one and listed
    // without one.
    const bool pkg = std::string(ext) != ".wzl";
    if (pkg) args.insert(args.end(), {"--new-password", "pw"});
    r = Cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray a = Images(good), b = Images(dst, pkg ? "pw" : "");
    ASSERT_EQ(a.size(), b.size());
    for (int k = 0; k < a.size(); ++k) {
      QJsonObject x = a[k].toObject(), y = b[k].toObject();
      // Entry numbers differ between kinds, but which images are mini entries (entry -1) must stay
      // the same.
      EXPECT_EQ(x["entry"].toInt() == -1, y["entry"].toInt() == -1) << ext << " " << k;
      x.remove("entry");
      y.remove("entry");
      if (!KindOfFile(dst)->StoresPngKind) x["type"] = "gtDIB";
      EXPECT_EQ(x, y) << ext << " " << k;
    }
    if (pkg) {
      EXPECT_EQ(Cli({"info", dst}).code, 3);
    }
  }
  // The number of threads changes neither the files nor the report.
  const std::string one = tmp / "one.wzl", three = tmp / "three.wzl", env = tmp / "env.wzl";
  ASSERT_EQ(Cli({"convert", good, one, "--threads", "1"}).code, 0);
  ASSERT_EQ(Cli({"convert", good, three, "--threads", "3"}).code, 0);
  setenv("SELVANE_THREADS", "2", 1);
  ASSERT_EQ(Cli({"convert", good, env}).code, 0);
  const CliRun verified = Cli({"verify", bad});
  unsetenv("SELVANE_THREADS");
  EXPECT_TRUE(ReadBytes(one) == ReadBytes(three));
  EXPECT_TRUE(ReadBytes(one) == ReadBytes(env));
  // The companion index file of each wzl copy must also be identical whatever the number of
  // threads.
  EXPECT_TRUE(ReadBytes(tmp / "one.wzx") == ReadBytes(tmp / "three.wzx"));
  const CliRun single = Cli({"verify", bad, "--threads", "1"});
  EXPECT_EQ(single.code, 4);
  EXPECT_EQ(single.out, verified.out);

  // copy.wzl was made by the loop above, so without --force it is refused. A copy onto its own
  // source is refused even with --force, and a read-only target kind leaves no file behind.
  EXPECT_EQ(Cli({"convert", good, tmp / "copy.wzl"}).code, 2);  // exists
  EXPECT_EQ(Cli({"convert", good, good, "--force"}).code, 2);   // same file
  EXPECT_EQ(Cli({"convert", good, tmp / "x.wil"}).code, 2);
  EXPECT_FALSE(std::filesystem::exists(tmp / "x.wil"));
}

// ---------------------------------------------------------------- damaged inputs

// Inputs found by fuzzing, under tests/data/crashers.
class CliCrashers : public ::testing::Test {
 protected:
  // Copies a stored input into the test's folder and gives the owner read and write permission, so
  // commands that edit the copy are not stopped by the permissions of the stored file.
  std::string Copy(const std::string& name) {
    const std::string to = tmp / name;
    std::filesystem::copy_file(SELVANE_TESTDATA_DIR "/crashers/" + name, to);
    std::filesystem::permissions(
        to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
  }
  TempDir tmp;
};

TEST_F(CliCrashers, AnEntryPastTheEndNeverLetsAnEditWriteIntoNewData) {
  const std::string lib = Copy("dangling-entry.wzl");
  Copy("dangling-entry.wzx");
  std::filesystem::create_directory(tmp / "pics");
  std::filesystem::copy_file(SELVANE_TESTDATA_DIR "/crashers/dangling-entry-import.bmp",
                             tmp / "pics/0.bmp");
  // The dangling entry is the only damage and fills one line of the report.
  CliRun r = Cli({"verify", lib});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(Lines(r.out), 1) << r.out;
  // The new picture lands at the end of the file, where image 3's entry
  // points: the edit first drops that entry (it read as empty and still
  // does), so nothing can reach into the new record through it.
  ASSERT_EQ(Cli({"import", lib, tmp / "pics"}).code, 0);
  const QJsonArray before = Images(lib);
  ASSERT_EQ(before.size(), 15);
  // After the import, image 3's entry reads as 0. Changing its offset must leave the new image 14
  // exactly as it was, and verify then finds no damage.
  EXPECT_EQ(before[3].toObject()["entry"].toInt(), 0);
  r = Cli({"offset", lib, "3", "3", "--set", "7,-9"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const QJsonArray after = Images(lib);
  EXPECT_EQ(after[14], before[14]);
  r = Cli({"verify", lib});
  EXPECT_EQ(r.code, 0) << r.out;
}

// A record that does not lie whole inside the file is never written through.
TEST_F(CliCrashers, AnEditThroughACutRecordIsRefused) {
  const std::string lib = Copy("blank-records.wzl");
  Copy("blank-records.wzx");
  const auto kept = ReadBytes(lib);
  // The range 0..2 covers the damaged records, so the edit exits with 4, names the damage and
  // writes nothing.
  const CliRun r = Cli({"offset", lib, "0", "2", "--set", "7,-9"});
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  // The range is one edit: the damaged images stay, the file's bytes too.
  const auto now = ReadBytes(lib);
  // The comparison starts at byte 64, so only the first 64 bytes are allowed to differ, and every
  // record from there on must be unchanged.
  EXPECT_TRUE(std::equal(kept.begin() + 64, kept.end(), now.begin() + 64));
}

TEST_F(CliCrashers, HugeClaimsCostNothing) {
  struct Case {
    const char* file;
    const char* companion;
    const char* firstLine;  // how verify starts its list
  };
  // The count-16m files claim 16777216 images (indices 0 to 16777215). verify must still report
  // them as one range on its first line and exit with 4 rather than try to read them all. A null
  // firstLine skips that check.
  const Case cases[] = {
      {"count-16m.Data", nullptr, "0-16777215\t"},
      {"count-16m.wzl", "count-16m.wzx", "0-16777215\t"},
      {"blank-records.wzl", "blank-records.wzx", "0\t"},
      {"fit-blank-record.Data", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string lib = Copy(c.file);
    if (c.companion) Copy(c.companion);
    const CliRun r = Cli({"verify", lib});
    EXPECT_EQ(r.code, 4) << r.err;
    if (c.firstLine) {
      EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << r.out.substr(0, 200);
    }
    // Records that claim pictures with no data behind them: every one is
    // listed, none is exported.
    if (std::string(c.file).find("blank") != std::string::npos) {
      // Every image of a blank-records file is damaged, so verify prints one line per image, as
      // many as list prints once its heading is left out.
      EXPECT_EQ(Lines(r.out), Lines(Cli({"list", lib}).out) - 1);  // list has a heading
      std::filesystem::create_directory(tmp / "out");
      const CliRun e = Cli({"export", lib, tmp / "out"});
      EXPECT_NE(e.code, 0);
      size_t pictures = 0;
      // Each true comparison adds 1, so the sum counts the non-empty BMP files that were written,
      // and it must stay 0 even though the export reported failure.
      for (const auto& f : std::filesystem::recursive_directory_iterator(tmp / "out"))
        pictures += f.is_regular_file() && f.path().extension() == ".BMP" &&
                    std::filesystem::file_size(f.path()) > 0;
      EXPECT_EQ(pictures, 0u);
      std::filesystem::remove_all(tmp / "out");
    }
  }
  // Trimming passes the damaged record by and leaves it as it was.
  const std::string fit = tmp / "fit-blank-record.Data";
  // The verify report before and after fit must match exactly, which shows the damaged record was
  // passed over and left as it was.
  const std::string damaged = Cli({"verify", fit}).out;
  EXPECT_EQ(Cli({"fit", fit}).code, 0);
  EXPECT_EQ(Cli({"verify", fit}).out, damaged);
}

TEST_F(CliCrashers, PasswordsWithoutAGbkFormAreRefused) {
  const std::string pkg = Copy("unencodable-password.Data");
  const std::string unencodable = "k\xF0\x9F\x94\x91y";  // a key emoji has no GBK form
  const auto kept = ReadBytes(pkg);
  // Each command that would store the new password refuses it with a message naming GBK. The
  // package keeps its bytes, and neither new file is created.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"passwd", pkg, "--password", "?????", "--new", unencodable},
           {"new", tmp / "n.Data", "--password", unencodable},
           {"convert", pkg, tmp / "c.pak", "--password", "?????", "--new-password", unencodable}}) {
    const CliRun r = Cli(args);
    EXPECT_NE(r.code, 0) << args[0];
    EXPECT_NE(r.err.find("GBK"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadBytes(pkg), kept);
  EXPECT_FALSE(std::filesystem::exists(tmp / "n.Data"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "c.pak"));
}

TEST_F(CliCrashers, PicturesAreNeverMadeOfStaleMemory) {
  const std::string lib = tmp / "new.Data";
  ASSERT_EQ(Cli({"new", lib}).code, 0);
  std::filesystem::create_directory(tmp / "pics");
  const std::string data = SELVANE_TESTDATA_DIR "/crashers/";
  // The marker picture is imported first, so any pixel of the next picture left over from memory
  // would show as non-black. The truncated file is stored as an empty image, and its name appears
  // in the messages.
  std::filesystem::copy_file(data + "marker32x16.bmp", tmp / "pics/0.bmp");
  std::filesystem::copy_file(data + "rle8-32x16-all-rows-skipped.bmp", tmp / "pics/1.bmp");
  std::filesystem::copy_file(data + "truncated-100x100.bmp", tmp / "pics/2.bmp");
  const CliRun r = Cli({"import", lib, tmp / "pics"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("2.bmp"), std::string::npos) << r.err;  // named, stored empty
  EXPECT_EQ(r.err.find("1.bmp"), std::string::npos) << r.err;
  const QJsonArray im = Images(lib);
  ASSERT_EQ(im.size(), 3);
  EXPECT_EQ(im[2].toObject()["width"].toInt(), 0);
  // Every pixel the run-length file leaves unset is black.
  std::filesystem::create_directory(tmp / "out");
  ASSERT_EQ(Cli({"export", lib, tmp / "out"}).code, 0);
  TGraphicType kind = gtDIB;
  // Image 1 is exported as 00001.BMP and read back through the library's own loader. Each pixel is
  // masked to its colour bits, which must all be zero.
  auto pic = LoadDIBFromFile(tmp / "out/new/00001.BMP", kind);
  ASSERT_NE(pic, nullptr);
  const QImage img = pic->ToQImage();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      ASSERT_EQ(img.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
}
