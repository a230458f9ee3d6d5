// selvane-cli: the editor's commands from the command line.
//
// Exit codes: 0 done; 1 usage error (usage text on stderr); 2 any other
// failure (one line on stderr); 3 a protected package opened without its
// password or with a wrong one (the file is not touched); 4 verify found
// damaged images.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "core/types.h"
#include "ops/ops.h"

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitFailure = 2;
constexpr int kExitPassword = 3;
constexpr int kExitDamaged = 4;
constexpr const char* kInterruptedEditText =
    "warning: an edit of this library was interrupted and could not be rolled back, because "
    "the file or its folder is read-only; some images may be half written. Open it again "
    "where it can be written to restore it.";

// A failure that ends the command with an exit code and one line.
struct CliError {
  int code;
  std::string message;
  std::string command;  // for usage errors: whose usage to show
};

[[noreturn]] void Fail(const std::string& msg) { throw CliError{kExitFailure, msg, {}}; }

// An error of the library about `path`: named once, whether or not the
// library's own message names the file already.
[[noreturn]] void FailOn(const std::string& path, const std::string& what) {
  Fail(what.find(path) != std::string::npos ? what : path + ": " + what);
}

// ---------------------------------------------------------------- usage texts

struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* text;
};

const CommandHelp kCommands[] = {
    {"info", "info LIB [--password P] [--json]",
     "Shows the kind, the image count and the header facts of a library.\n"},
    {"list", "list LIB [--password P] [--json] [--start N] [--end M]",
     "One line per image: index, index entry, width, height, px, py, picture kind.\n"},
    {"export", "export LIB DIR [--start N] [--end M] [--skip-empty] [--password P]",
     "Writes images START..END (default: all) into DIR/<library name>/ as\n"
     "NNNNN.BMP or NNNNN.PNG, each with its placement file in Placements/.\n"
     "Empty images become 0-byte .BMP files unless --skip-empty is given.\n"},
    {"import",
     "import LIB DIR [--content picture+offset|picture|offset|empty]\n"
     "                  [--mode add|insert|replace] [--start N] [--end M]\n"
     "                  [--offset X,Y] [--empty-1x1] [--every N --empties M]\n"
     "                  [--password P]",
     "Imports the .bmp and .png files of DIR in the order of their numbers.\n"
     "  --content   picture+offset (default): pictures with the offsets of their\n"
     "              placement files; picture: pictures only; offset: empty images\n"
     "              with the placement offsets; empty: empty images START..END\n"
     "              (DIR may then be left out)\n"
     "  --mode      add (default) at the end; insert or replace from START\n"
     "  --start, --end   default 0 and the last image\n"
     "  --offset X,Y     one offset for every image instead of placement files\n"
     "  --empty-1x1      1x1 pictures are imported as empty images\n"
     "  --every N --empties M   in add mode, M empty images after every N pictures\n"},
    {"new", "new LIB [--password P] [--force]",
     "Creates an empty library of the kind the extension names (.wzl, .Data,\n"
     ".pak); packages may take a password. An existing file is replaced only\n"
     "with --force.\n"},
    {"delete", "delete LIB START END [--how remove|blank|mini] [--password P]",
     "remove (default) takes the images out; blank makes them empty images;\n"
     "mini marks them as empty images to be downloaded on demand.\n"
     "START below 0 counts from 0, END past the last image stops at the last;\n"
     "a START past the last image or past END is refused.\n"},
    {"offset", "offset LIB START END (--set X,Y | --add DX,DY) [--password P]",
     "Sets the drawing offsets of images START..END, or adds to them.\n"},
    {"fit", "fit LIB [--index N] [--password P]",
     "Trims the empty margins of one image, or of every image (.Data packages).\n"},
    {"passwd", "passwd LIB --new NEW [--password OLD]",
     "Sets, changes or (with an empty NEW) removes the password of a package.\n"
     "A package password holds at most 16 bytes (code page 936).\n"},
    {"verify", "verify LIB [--password P]",
     "Decodes every image and lists the ones that fail (exit code 4).\n"},
    {"convert", "convert SRC DST [--password P] [--new-password Q] [--force]",
     "Copies every image of SRC (any kind) into a new library DST of the kind\n"
     "its extension names, keeping order, offsets, kinds and empty images.\n"},
};

const CommandHelp* FindCommand(const std::string& name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string ToolUsage() {
  std::string s =
      "Usage: selvane-cli COMMAND ARGS...\n"
      "Edits the image libraries of the game client (.wil/.wis read only, .wzl,\n"
      ".Data, .pak).\n\nCommands:\n";
  for (const auto& c : kCommands) s += std::string("  selvane-cli ") + c.synopsis + "\n";
  s += "\nselvane-cli COMMAND --help shows the help of one command.\n"
       "Exit codes: 0 done, 1 usage error, 2 failure, 3 password missing or wrong,\n"
       "4 damaged images found.\n";
  return s;
}

std::string CommandUsage(const CommandHelp& c) {
  return std::string("Usage: selvane-cli ") + c.synopsis + "\n\n" + c.text;
}

[[noreturn]] void Usage(const std::string& cmd, const std::string& msg) {
  throw CliError{kExitUsage, msg, cmd};
}

// ---------------------------------------------------------------- arguments

struct Args {
  std::string cmd;
  std::vector<std::string> pos;
  std::map<std::string, std::string> opt;  // "--name" -> value ("" for flags)

  bool Has(const std::string& k) const { return opt.count(k) > 0; }
  std::string Get(const std::string& k, const std::string& def = {}) const {
    auto it = opt.find(k);
    return it == opt.end() ? def : it->second;
  }
  int32_t Int(const std::string& k, int32_t def) const {
    auto it = opt.find(k);
    if (it == opt.end()) return def;
    int32_t v;
    if (!TryStrToInt(it->second, v)) Usage(cmd, k + " needs a whole number, not '" + it->second + "'");
    return v;
  }
};

// Parses the arguments after the command name. `valued` options take a
// value ("--x V" or "--x=V"), `flags` take none.
Args ParseArgs(const std::string& cmd, int argc, char** argv, int first,
               const std::set<std::string>& valued, const std::set<std::string>& flags) {
  Args a;
  a.cmd = cmd;
  bool onlyPositional = false;
  for (int i = first; i < argc; ++i) {
    std::string s = argv[i];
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
    if (auto eq = s.find('='); eq != std::string::npos) {
      value = s.substr(eq + 1);
      s = s.substr(0, eq);
      hasValue = true;
    }
    if (valued.count(s)) {
      if (!hasValue) {
        if (i + 1 >= argc) Usage(cmd, s + " needs a value");
        value = argv[++i];
      }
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

// "X,Y" as two whole numbers.
bool ParsePair(const std::string& text, int32_t& x, int32_t& y) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  return TryStrToInt(TrimText(text.substr(0, comma)), x) &&
         TryStrToInt(TrimText(text.substr(comma + 1)), y);
}

// Checks the whole-number options before anything is opened.
void CheckInts(const Args& a, std::initializer_list<const char*> names) {
  for (const char* n : names) a.Int(n, 0);
}

int32_t PosInt(const Args& a, size_t i, const char* what) {
  int32_t v;
  if (!TryStrToInt(a.pos[i], v)) Usage(a.cmd, std::string(what) + " must be a whole number, not '" + a.pos[i] + "'");
  return v;
}

// ---------------------------------------------------------------- progress bar

// A bar on standard error, only when it is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(const char* label) : FLabel(label), FOn(isatty(STDERR_FILENO) == 1) {}
  ~ProgressBar() { Finish(); }
  TProgressFn Fn() {
    return [this](int done, int total) {
      Draw(done, total);
      return true;
    };
  }
  void Draw(int done, int total) {
    if (!FOn || total <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (done < total && FDrawn && now - FLast < std::chrono::milliseconds(100)) return;
    FLast = now;
    FDrawn = true;
    const int width = 30;
    const int fill = static_cast<int>(int64_t{done} * width / total);
    std::string bar(static_cast<size_t>(fill), '#');
    bar.append(static_cast<size_t>(width - fill), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%% %d/%d", FLabel, bar.c_str(),
                 static_cast<int>(int64_t{done} * 100 / total), done, total);
    std::fflush(stderr);
  }
  void Finish() {
    if (FOn && FDrawn) std::fputc('\n', stderr);
    FDrawn = false;
  }

 private:
  const char* FLabel;
  bool FOn;
  bool FDrawn = false;
  std::chrono::steady_clock::time_point FLast{};
};

// ---------------------------------------------------------------- JSON

// Length of the well-formed UTF-8 sequence at s[i], 0 when it is not one.
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  const auto b = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

// A JSON string; bytes that are not UTF-8 (file names in another code page)
// become U+FFFD so that the document stays valid.
std::string JsonString(const std::string& s) {
  std::string o = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t len = Utf8SequenceAt(s, i);
      if (len == 0) {
        o += "\\ufffd";
      } else {
        o.append(s, i, len);
        i += len - 1;
      }
      continue;
    }
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  return o + "\"";
}

const char* JsonBool(bool b) { return b ? "true" : "false"; }

// ---------------------------------------------------------------- opening

std::unique_ptr<TWMImages> Open(const Args& a, const std::string& path,
                                const std::string& passwordOption = "--password") {
  if (!KindOfFile(path))
    Fail(path + ": not a library file (" + KindExtensionsText(false) + ")");
  if (!FileExists(path)) Fail(path + ": file not found");
  const bool given = a.Has(passwordOption);
  bool asked = false;
  std::unique_ptr<TWMImages> lib;
  try {
    lib = OpenLibrary(path, a.Get(passwordOption), &asked);
  } catch (const std::exception& ex) {
    FailOn(path, ex.what());
  }
  if (!lib) Fail(path + ": cannot be opened");
  if (lib->InterruptedEdit())
    std::fprintf(stderr, "%s: %s\n", path.c_str(), kInterruptedEditText);
  if (!lib->Validated()) {
    if (!given)
      throw CliError{kExitPassword,
                     path + ": the package is protected by a password; give it with " +
                         passwordOption,
                     {}};
    throw CliError{kExitPassword, path + ": wrong password for the protected package", {}};
  }
  return lib;
}

// A package stores at most 16 bytes of a password (code page 936) and then
// opens only with those 16 typed alone: a longer one would lock the user out.
void CheckPackagePassword(const std::string& pw, const std::string& option) {
  std::string gbk;
  if (!Utf8ToGbkExact(pw, gbk))
    Fail(option + ": a package keeps its password in code page 936 (GBK), which has no form "
         "for some of its characters");
  if (gbk.size() > 16)
    Fail(option + ": a package keeps at most 16 bytes of a password (code page 936); "
         "a longer one would open only with its first 16");
}

// The kind a new library file gets, refused when it cannot be written or
// cannot keep the password given.
const TKindInfo& WritableKindOf(const std::string& path, const std::string& password) {
  const TKindInfo* kind = KindOfFile(path);
  if (!kind)
    Fail(path + ": the extension names no library kind (" + KindExtensionsText(true) + ")");
  if (!kind->Writable)
    Fail(path + ": a " + kind->DisplayName + " is read only and cannot be written");
  if (!kind->Password && !password.empty())
    Fail(path + ": a " + kind->DisplayName + " takes no password");
  return *kind;
}

void NeedWritable(TWMImages& lib) {
  if (!lib.Editing())
    Fail(lib.FileName() + ": this kind of library is read only (palette libraries cannot be edited)");
}

// ---------------------------------------------------------------- commands

int CmdInfo(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "info takes one library");
  auto lib = Open(a, a.pos[0]);
  const TPackageFacts pf = PackageFacts(*lib);
  const std::string kind = LibraryKindName(lib->FileName());
  if (a.Has("--json")) {
    std::printf(
        "{\"file\": %s, \"kind\": %s, \"count\": %d, \"version\": %d, \"bitFormat\": %d, "
        "\"editing\": %s, \"validated\": %s, \"protected\": %s, \"xversion\": %s}\n",
        JsonString(lib->FileName()).c_str(), JsonString(kind).c_str(), lib->ImageCount(),
        lib->Version(), static_cast<int>(lib->BitFormat()), JsonBool(lib->Editing()),
        JsonBool(lib->Validated()), JsonBool(pf.Protected),
        pf.Package ? std::to_string(pf.XVersion).c_str() : "null");
  } else {
    std::printf("file:      %s\n", lib->FileName().c_str());
    std::printf("kind:      %s\n", kind.c_str());
    std::printf("count:     %d\n", lib->ImageCount());
    std::printf("version:   %d\n", lib->Version());
    std::printf("bitFormat: %d\n", static_cast<int>(lib->BitFormat()));
    std::printf("editing:   %s\n", lib->Editing() ? "yes" : "no (read only)");
    std::printf("validated: %s\n", lib->Validated() ? "yes" : "no");
    if (pf.Package) {
      std::printf("protected: %s\n", pf.Protected ? "yes" : "no");
      std::printf("xversion:  %d\n", pf.XVersion);
    }
  }
  return 0;
}

int CmdList(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "list takes one library");
  CheckInts(a, {"--start", "--end"});
  auto lib = Open(a, a.pos[0]);
  const int32_t n = lib->ImageCount();
  int32_t s = std::max(a.Int("--start", 0), 0);
  int32_t e = std::min(a.Int("--end", n - 1), n - 1);
  const std::vector<int32_t>& index = lib->IndexList();
  const bool json = a.Has("--json");
  if (json) {
    std::printf("{\"file\": %s, \"kind\": %s, \"count\": %d, \"images\": [",
                JsonString(lib->FileName()).c_str(),
                JsonString(LibraryKindName(lib->FileName())).c_str(), n);
  } else {
    std::printf("index\tentry\twidth\theight\tpx\tpy\ttype\n");
  }
  bool first = true;
  for (int32_t i = s; i <= e; ++i) {
    int32_t w = 0, h = 0, px = 0, py = 0;
    TGraphicType kind = gtDIB;
    lib->GetImgSize(i, w, h, px, py, kind);
    const bool hasEntry = static_cast<size_t>(i) < index.size();
    const std::string entry = hasEntry ? std::to_string(index[i]) : (json ? "null" : "-");
    if (json) {
      std::printf("%s\n  {\"index\": %d, \"entry\": %s, \"width\": %d, \"height\": %d, "
                  "\"px\": %d, \"py\": %d, \"type\": \"%s\"}",
                  first ? "" : ",", i, entry.c_str(), w, h, px, py, GraphicTypeName(kind));
    } else {
      std::printf("%d\t%s\t%d\t%d\t%d\t%d\t%s\n", i, entry.c_str(), w, h, px, py,
                  GraphicTypeName(kind));
    }
    first = false;
  }
  if (json) std::printf("%s]}\n", first ? "" : "\n");
  return 0;
}

int CmdExport(const Args& a) {
  if (a.pos.size() != 2) Usage(a.cmd, "export takes a library and a folder");
  CheckInts(a, {"--start", "--end"});
  auto lib = Open(a, a.pos[0]);
  const int32_t n = lib->ImageCount();
  TExportOptions o;
  o.Folder = a.pos[1];
  o.StartIndex = a.Int("--start", 0);
  o.EndIndex = a.Int("--end", n - 1);
  o.SkipEmpty = a.Has("--skip-empty");
  if (TrimText(o.Folder).empty()) Fail("export: no folder given");
  if (!std::filesystem::is_directory(TrimText(o.Folder)))
    Fail("export: folder " + o.Folder + " does not exist");
  if (n == 0 && !a.Has("--start") && !a.Has("--end")) {
    std::printf("%s holds no images; nothing exported\n", lib->FileName().c_str());
    return 0;
  }
  TExportResult r;
  {
    ProgressBar bar("export");
    r = ExportImages(*lib, o, bar.Fn());
  }
  if (r.Refused) Fail("export: cannot create the export folder " + ExportFolderFor(o.Folder, lib->FileName()));
  if (r.RangeInvalid)
    Fail("export: range " + std::to_string(o.StartIndex) + ".." + std::to_string(o.EndIndex) +
         " is not within the library's images 0.." + std::to_string(n - 1));
  std::printf("exported %d pictures and %d empty images to %s", r.Pictures, r.Empties,
              r.ExportDir.c_str());
  if (r.Skipped) std::printf(" (%d skipped)", r.Skipped);
  std::printf("\n");
  if (r.Failed) {
    for (const auto& f : r.FailedFiles) std::printf("not written: %s\n", f.c_str());
    Fail("export: " + std::to_string(r.Failed) + " files could not be written");
  }
  return 0;
}

int CmdImport(const Args& a) {
  TImportOptions o;
  const std::string content = a.Get("--content", "picture+offset");
  if (content == "picture+offset") o.LoadType = t_BMP;
  else if (content == "picture") o.LoadType = t_BM;
  else if (content == "offset") o.LoadType = t_PT;
  else if (content == "empty") o.LoadType = t_SM;
  else Usage(a.cmd, "--content must be picture+offset, picture, offset or empty");
  const std::string mode = a.Get("--mode", "add");
  if (mode == "add") o.AddType = t_Add;
  else if (mode == "insert") o.AddType = t_Insert;
  else if (mode == "replace") o.AddType = t_Replace;
  else Usage(a.cmd, "--mode must be add, insert or replace");
  const size_t want = o.LoadType == t_SM ? 1 : 2;
  if (a.pos.size() != want && !(o.LoadType == t_SM && a.pos.size() == 2))
    Usage(a.cmd, o.LoadType == t_SM ? "import --content empty takes a library (and an ignored folder)"
                                    : "import takes a library and a folder");
  if (a.Has("--every") != a.Has("--empties")) Usage(a.cmd, "--every and --empties go together");
  CheckInts(a, {"--start", "--end"});
  if (a.Has("--offset")) {
    int32_t x, y;
    if (!ParsePair(a.Get("--offset"), x, y)) Usage(a.cmd, "--offset needs X,Y");
    o.PlacementFiles = false;
    // The dialog's field reads "5, 6" as (5, 0); the tool takes the pair as
    // it checked it above.
    o.CommonOffset = std::to_string(x) + "," + std::to_string(y);
  }
  o.Empty1x1 = a.Has("--empty-1x1");
  if (a.Has("--every")) {
    o.InsertEmpty = true;
    o.SkipNum = a.Int("--every", 0);
    o.AddNum = a.Int("--empties", 0);
    if (o.SkipNum <= 0 || o.AddNum <= 0) Usage(a.cmd, "--every and --empties need numbers above 0");
    if (o.AddType != t_Add) Usage(a.cmd, "--every works in add mode only");
  }
  if (o.LoadType != t_SM) {
    o.Folder = a.pos[1];
    if (!std::filesystem::is_directory(TrimText(o.Folder)))
      Fail("import: folder " + o.Folder + " does not exist");
  }
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  const int32_t before = lib->ImageCount();
  o.StartIndex = a.Int("--start", 0);
  o.EndIndex = a.Int("--end", before - 1);
  TImportResult r;
  {
    ProgressBar bar("import");
    r = ImportImages(*lib, o, bar.Fn());
  }
  if (r.Refused) Fail("import: " + r.Message);
  if (r.Message != opsmsg::kImportOk) Fail("import: the library refused the images");
  if (o.LoadType != t_SM) {
    std::printf("%d files found, %d images handed to the library", r.Files, r.Handed);
    if (r.Unreadable) std::printf(" (%d unreadable, stored as empty images)", r.Unreadable);
    if (r.EmptiesInserted) std::printf(", %d empty images inserted", r.EmptiesInserted);
  } else {
    std::printf("%d empty images handed to the library", r.Handed);
  }
  std::printf("; %s now holds %d images\n", lib->FileName().c_str(), lib->ImageCount());
  for (const std::string& f : r.UnreadableFiles)
    std::fprintf(stderr, "%s: not a picture that can be read (damaged or cut short); stored as an empty image\n",
                 f.c_str());
  return 0;
}

int CmdNew(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "new takes one library name");
  const std::string path = a.pos[0];
  const std::string kind = WritableKindOf(path, a.Get("--password")).Name;
  CheckPackagePassword(a.Get("--password"), "--password");
  if (FileExists(path) && !a.Has("--force"))
    Fail(path + ": file exists (give --force to replace it)");
  std::unique_ptr<TWMImages> lib;
  try {
    lib = CreateLibrary(path, a.Get("--password"));
  } catch (const std::exception& ex) {
    FailOn(path, ex.what());
  }
  if (!lib) Fail(path + ": cannot be created");
  std::printf("created %s (%s, %s)\n", path.c_str(), kind.c_str(),
              PackageFacts(*lib).Protected ? "protected" : "no password");
  return 0;
}

int CmdDelete(const Args& a) {
  if (a.pos.size() != 3) Usage(a.cmd, "delete takes a library, START and END");
  TDeleteOptions o;
  o.StartIndex = PosInt(a, 1, "START");
  o.EndIndex = PosInt(a, 2, "END");
  const std::string how = a.Get("--how", "remove");
  if (how == "remove") o.Mode = dmDelete;
  else if (how == "blank") o.Mode = dmFill;
  else if (how == "mini") o.Mode = dmMiniClient;
  else Usage(a.cmd, "--how must be remove, blank or mini");
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  const int32_t before = lib->ImageCount();
  if (before == 0) Fail("delete: nothing to do: the library holds no images");
  // The dialog moves a start past the last image, or past the end, onto an
  // image the range never named; here such a range is refused instead.
  if (o.StartIndex > o.EndIndex || o.StartIndex > before - 1 || o.EndIndex < 0)
    Fail("delete: range " + std::to_string(o.StartIndex) + ".." + std::to_string(o.EndIndex) +
         " names no image of the library's images 0.." + std::to_string(before - 1));
  const TDeleteResult r = DeleteImages(*lib, o);
  if (!r.Called)
    Fail("delete: nothing to do: the library holds " + std::to_string(before) + " images");
  if (!r.Ok) Fail("delete: the library refused to change images " + std::to_string(r.Start) + ".." + std::to_string(r.End));
  std::printf("images %d..%d %s; %s now holds %d images\n", r.Start, r.End,
              o.Mode == dmDelete ? "removed" : o.Mode == dmFill ? "blanked" : "marked for download",
              lib->FileName().c_str(), lib->ImageCount());
  return 0;
}

int CmdOffset(const Args& a) {
  if (a.pos.size() != 3) Usage(a.cmd, "offset takes a library, START and END");
  if (a.Has("--set") == a.Has("--add")) Usage(a.cmd, "give one of --set X,Y and --add DX,DY");
  const int32_t s = PosInt(a, 1, "START"), e = PosInt(a, 2, "END");
  const std::string pair = a.Has("--set") ? a.Get("--set") : a.Get("--add");
  int32_t x, y;
  if (!ParsePair(pair, x, y)) Usage(a.cmd, "the offset needs two whole numbers X,Y");
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  const int32_t n = lib->ImageCount();
  if (s < 0 || e >= n || s > e)
    Fail("offset: range " + std::to_string(s) + ".." + std::to_string(e) +
         " is not within the library's images 0.." + std::to_string(n - 1));
  TOffsetOptions o;
  o.Mode = a.Has("--set") ? omSetRange : omAddRange;
  o.StartIndex = s;
  o.EndIndex = e;
  o.XText = std::to_string(x);
  o.YText = std::to_string(y);
  const TOffsetResult r = EditOffsets(*lib, o);
  std::printf("offsets of %d images %s\n", r.Changed, a.Has("--set") ? "set" : "moved");
  if (r.Damaged > 0) {
    std::fprintf(stderr, "%s: %d damaged images were left unchanged (see verify)\n",
                 lib->FileName().c_str(), r.Damaged);
    return kExitDamaged;
  }
  return 0;
}

int CmdFit(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "fit takes one library");
  CheckInts(a, {"--index"});
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  if (!KindOfFile(lib->FileName())->Trimming) {
    std::printf("nothing trimmed: this kind of library does not trim its images\n");
    return 0;
  }
  if (a.Has("--index")) {
    const int32_t i = a.Int("--index", 0);
    if (i < 0 || i >= lib->ImageCount())
      Fail("fit: image " + std::to_string(i) + " is not within the library's images 0.." +
           std::to_string(lib->ImageCount() - 1));
    FitOne(*lib, i);
    std::printf("image %d trimmed\n", i);
    return 0;
  }
  TFitResult r;
  {
    ProgressBar bar("fit");
    r = FitAll(*lib, [&bar](int value, int count) {
      bar.Draw(value + 1, count);
      return true;
    });
  }
  std::printf("%d images trimmed; %s\n", r.Processed, r.Label.c_str());
  return 0;
}

int CmdPasswd(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "passwd takes one library");
  if (!a.Has("--new")) Usage(a.cmd, "--new NEW is required (an empty NEW removes the password)");
  auto lib = Open(a, a.pos[0]);
  const TPackageFacts before = PackageFacts(*lib);
  if (!before.Package)
    Fail(lib->FileName() + ": a " + KindOfFile(lib->FileName())->DisplayName +
         " takes no password");
  const std::string pw = a.Get("--new");
  CheckPackagePassword(pw, "--new");
  lib->ChangePassword(pw);
  const TPackageFacts after = PackageFacts(*lib);
  std::printf("%s: %s\n", lib->FileName().c_str(),
              after.Protected ? "password set" : "password removed");
  return 0;
}

int CmdVerify(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "verify takes one library");
  auto lib = Open(a, a.pos[0]);
  TVerifyResult r;
  {
    ProgressBar bar("verify");
    r = VerifyImages(*lib, bar.Fn());
  }
  for (const auto& d : r.Damaged) {
    if (d.LastIndex() == d.Index)
      std::printf("%d\t%s\n", d.Index, d.Problem.c_str());
    else
      std::printf("%d-%d\t%s\n", d.Index, d.LastIndex(), d.Problem.c_str());
  }
  if (r.InterruptedEdit)
    std::fprintf(stderr, "%s: %s\n", lib->FileName().c_str(), kInterruptedEditText);
  if (!r.Damaged.empty()) {
    std::fprintf(stderr, "%s: %lld of %d images are damaged\n", lib->FileName().c_str(),
                 static_cast<long long>(r.DamagedCount()), r.Checked);
    return kExitDamaged;
  }
  if (r.InterruptedEdit) return kExitDamaged;
  std::printf("%s: all %d images read (%d pictures)\n", lib->FileName().c_str(), r.Checked,
              r.Pictures);
  return 0;
}

void RemoveLibraryFiles(const std::string& path) {
  std::error_code ec;
  for (const std::string& f : KindFilesOf(path)) std::filesystem::remove(f, ec);
}

int CmdConvert(const Args& a) {
  if (a.pos.size() != 2) Usage(a.cmd, "convert takes SRC and DST");
  const std::string dstPath = a.pos[1];
  WritableKindOf(dstPath, a.Get("--new-password"));
  CheckPackagePassword(a.Get("--new-password"), "--new-password");
  std::error_code ec;
  if (FileExists(dstPath) && std::filesystem::equivalent(a.pos[0], dstPath, ec))
    Fail("convert: SRC and DST are the same file");
  if (FileExists(dstPath) && !a.Has("--force"))
    Fail(dstPath + ": file exists (give --force to replace it)");
  auto src = Open(a, a.pos[0]);
  std::unique_ptr<TWMImages> dst;
  try {
    dst = CreateLibrary(dstPath, a.Get("--new-password"));
    if (!dst) Fail(dstPath + ": cannot be created");
    TConvertResult r;
    {
      ProgressBar bar("convert");
      r = ConvertImages(*src, *dst, bar.Fn());
    }
    std::printf("%d images copied into %s (%d pictures, %d empty, %d marked for download",
                r.Images, dstPath.c_str(), r.Pictures, r.Empties, r.MiniMarkers);
    if (r.Widened) std::printf(", %d stored at 24 bits", r.Widened);
    std::printf(")\n");
  } catch (const CliError&) {
    dst.reset();
    RemoveLibraryFiles(dstPath);
    throw;
  } catch (const std::exception& ex) {
    // A half-written library is of no use: remove what this command made.
    dst.reset();
    RemoveLibraryFiles(dstPath);
    Fail("convert: " + std::string(ex.what()));
  }
  return 0;
}

struct CommandSpec {
  const char* name;
  std::set<std::string> valued;
  std::set<std::string> flags;
  int (*run)(const Args&);
};

const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> specs = {
      {"info", {"--password"}, {"--json"}, CmdInfo},
      {"list", {"--password", "--start", "--end"}, {"--json"}, CmdList},
      {"export", {"--password", "--start", "--end"}, {"--skip-empty"}, CmdExport},
      {"import",
       {"--password", "--content", "--mode", "--start", "--end", "--offset", "--every", "--empties"},
       {"--empty-1x1"},
       CmdImport},
      {"new", {"--password"}, {"--force"}, CmdNew},
      {"delete", {"--password", "--how"}, {}, CmdDelete},
      {"offset", {"--password", "--set", "--add"}, {}, CmdOffset},
      {"fit", {"--password", "--index"}, {}, CmdFit},
      {"passwd", {"--password", "--new"}, {}, CmdPasswd},
      {"verify", {"--password"}, {}, CmdVerify},
      {"convert", {"--password", "--new-password"}, {"--force"}, CmdConvert},
  };
  return specs;
}

int Run(int argc, char** argv) {
  if (argc < 2) Usage({}, "no command given");
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    if (cmd == "help" && argc > 2) {
      if (const CommandHelp* h = FindCommand(argv[2])) {
        std::fputs(CommandUsage(*h).c_str(), stdout);
        return 0;
      }
      Usage({}, std::string("unknown command ") + argv[2]);
    }
    std::fputs(ToolUsage().c_str(), stdout);
    return 0;
  }
  for (const auto& command : Commands()) {
    if (cmd != command.name) continue;
    Args a = ParseArgs(cmd, argc, argv, 2, command.valued, command.flags);
    if (a.Has("--help")) {
      std::fputs(CommandUsage(*FindCommand(cmd)).c_str(), stdout);
      return 0;
    }
    return command.run(a);
  }
  Usage({}, "unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const CliError& e) {
    std::fflush(stdout);
    if (e.code == kExitUsage) {
      std::fprintf(stderr, "selvane-cli: %s\n\n", e.message.c_str());
      const CommandHelp* h = e.command.empty() ? nullptr : FindCommand(e.command);
      std::fputs(h ? CommandUsage(*h).c_str() : ToolUsage().c_str(), stderr);
    } else {
      std::fprintf(stderr, "selvane-cli: %s\n", e.message.c_str());
    }
    return e.code;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "selvane-cli: %s\n", e.what());
    return kExitFailure;
  }
}
