// The commands that change the images of a library in place: import,
// delete, offset and fit.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/library.h"
#include "cli/output.h"
#include "core/fileio.h"
#include "formats/kinds.h"
#include "ops/common.h"
#include "ops/delete.h"
#include "ops/fit.h"
#include "ops/import.h"
#include "ops/offset.h"
#include "ops/sheet.h"

namespace cli {

namespace {

// import LIB SHEET.json: the images of a sprite sheet appended in order.
int ImportSheetCommand(const Args& a) {
  // None of the folder import's options has a meaning for a sheet, so any of them is a usage error
  // rather than being ignored.
  for (const char* k : {"--content", "--mode", "--start", "--end", "--offset", "--every",
                        "--empties", "--empty-1x1"})
    if (a.Has(k)) Usage(a.cmd, std::string(k) + " does not apply to a sprite sheet");
  const std::string json = a.pos[1];
  // The sheet's existence is checked before the library is opened.
  if (!std::filesystem::is_regular_file(json)) Fail("import: sheet " + json + " does not exist");
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  TSheetImportResult r;
  {
    // The braces end the bar's life before the summary line is printed.
    ProgressBar bar("import");
    r = ImportSheet(*lib, json, bar.Fn());
  }
  if (r.Refused) Fail("import: " + r.Message);
  // A result that is not refused but still not kImportOk gets a generic message.
  if (r.Message != opsmsg::kImportOk) Fail("import: the library refused the images");
  std::printf("%d pictures and %d empty images imported from %s; %s now holds %d images\n",
              r.Pictures, r.Empties, json.c_str(), lib->FileName().c_str(), lib->ImageCount());
  return 0;
}

}  // namespace

int CmdImport(const Args& a) {
  // Exactly two words with a .json extension, in any letter case, make a sheet import. Anything
  // else is a folder import.
  if (a.pos.size() == 2 && UpperCase(ExtractFileExt(a.pos[1])) == ".JSON")
    return ImportSheetCommand(a);
  TImportOptions o;
  const std::string content = a.Get("--content", "picture+offset");
  if (content == "picture+offset")
    o.LoadType = t_BMP;
  else if (content == "picture")
    o.LoadType = t_BM;
  else if (content == "offset")
    o.LoadType = t_PT;
  else if (content == "empty")
    o.LoadType = t_SM;
  else
    Usage(a.cmd, "--content must be picture+offset, picture, offset or empty");
  const std::string mode = a.Get("--mode", "add");
  if (mode == "add")
    o.AddType = t_Add;
  else if (mode == "insert")
    o.AddType = t_Insert;
  else if (mode == "replace")
    o.AddType = t_Replace;
  else
    Usage(a.cmd, "--mode must be add, insert or replace");
  // Empty content takes one word, or two with the folder ignored. Every other content takes
  // exactly a library and a folder.
  const size_t want = o.LoadType == t_SM ? 1 : 2;
  if (a.pos.size() != want && !(o.LoadType == t_SM && a.pos.size() == 2))
    Usage(a.cmd, o.LoadType == t_SM
                     ? "import --content empty takes a library (and an ignored folder)"
                     : "import takes a library and a folder");
  if (a.Has("--every") != a.Has("--empties")) Usage(a.cmd, "--every and --empties go together");
  // These are only validated here. They are read after opening (966-967), because the default end
  // depends on the image count.
  CheckInts(a, {"--start", "--end"});
  if (a.Has("--offset")) {
    int32_t x, y;
    if (!ParsePair(a.Get("--offset"), x, y)) Usage(a.cmd, "--offset needs X,Y");
    // With an explicit offset, placement files are turned off. The pair is rebuilt from the parsed
    // numbers so the text holds exactly what was checked.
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
    // Both numbers must be above 0. Inserting empties is then allowed only in add mode.
    if (o.SkipNum <= 0 || o.AddNum <= 0) Usage(a.cmd, "--every and --empties need numbers above 0");
    if (o.AddType != t_Add) Usage(a.cmd, "--every works in add mode only");
  }
  if (o.LoadType != t_SM) {
    o.Folder = a.pos[1];
    // The existence test uses the trimmed folder name, while o.Folder itself is kept as given.
    if (!std::filesystem::is_directory(TrimText(o.Folder)))
      Fail("import: folder " + o.Folder + " does not exist");
  }
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  const int32_t before = lib->ImageCount();
  o.StartIndex = a.Int("--start", 0);
  // The default end is the last image. On an empty library it is -1.
  o.EndIndex = a.Int("--end", before - 1);
  TImportResult r;
  {
    ProgressBar bar("import");
    r = ImportImages(*lib, o, bar.Fn());
  }
  if (r.Refused) Fail("import: " + r.Message);
  if (r.Message != opsmsg::kImportOk) Fail("import: the library refused the images");
  // The file counts are reported only for contents that read a folder. Empty content reports just
  // the count handed over.
  if (o.LoadType != t_SM) {
    std::printf("%d files found, %d images handed to the library", r.Files, r.Handed);
    if (r.Unreadable) std::printf(" (%d unreadable, stored as empty images)", r.Unreadable);
    if (r.EmptiesInserted) std::printf(", %d empty images inserted", r.EmptiesInserted);
  } else {
    std::printf("%d empty images handed to the library", r.Handed);
  }
  std::printf("; %s now holds %d images\n", lib->FileName().c_str(), lib->ImageCount());
  // Unreadable files go to stderr after the summary, one line each. They were already stored as
  // empty images.
  for (const std::string& f : r.UnreadableFiles)
    std::fprintf(
        stderr,
        "%s: not a picture that can be read (damaged or cut short); stored as an empty image\n",
        f.c_str());
  return 0;
}

int CmdDelete(const Args& a) {
  // START and END are positional here, unlike import's --start and --end options.
  if (a.pos.size() != 3) Usage(a.cmd, "delete takes a library, START and END");
  TDeleteOptions o;
  o.StartIndex = PosInt(a, 1, "START");
  o.EndIndex = PosInt(a, 2, "END");
  const std::string how = a.Get("--how", "remove");
  if (how == "remove")
    o.Mode = dmDelete;
  else if (how == "blank")
    o.Mode = dmFill;
  else if (how == "mini")
    o.Mode = dmMiniClient;
  else
    Usage(a.cmd, "--how must be remove, blank or mini");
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
  // Not being called is reported as nothing to do, distinct from the library refusing the change
  // (r.Ok false).
  if (!r.Called)
    Fail("delete: nothing to do: the library holds " + std::to_string(before) + " images");
  if (!r.Ok)
    Fail("delete: the library refused to change images " + std::to_string(r.Start) + ".." +
         std::to_string(r.End));
  // The verb follows the mode: remove, blank, or mark for download.
  std::printf("images %d..%d %s; %s now holds %d images\n", r.Start, r.End,
              o.Mode == dmDelete ? "removed"
              : o.Mode == dmFill ? "blanked"
                                 : "marked for download",
              lib->FileName().c_str(), lib->ImageCount());
  return 0;
}

int CmdOffset(const Args& a) {
  if (a.pos.size() != 3) Usage(a.cmd, "offset takes a library, START and END");
  // Both options given, or neither, is the same usage error.
  if (a.Has("--set") == a.Has("--add")) Usage(a.cmd, "give one of --set X,Y and --add DX,DY");
  const int32_t s = PosInt(a, 1, "START"), e = PosInt(a, 2, "END");
  const std::string pair = a.Has("--set") ? a.Get("--set") : a.Get("--add");
  int32_t x, y;
  if (!ParsePair(pair, x, y)) Usage(a.cmd, "the offset needs two whole numbers X,Y");
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  const int32_t n = lib->ImageCount();
  // This check is stricter than delete's: the whole range must lie in 0..n-1, so an empty library
  // always fails.
  if (s < 0 || e >= n || s > e)
    Fail("offset: range " + std::to_string(s) + ".." + std::to_string(e) +
         " is not within the library's images 0.." + std::to_string(n - 1));
  TOffsetOptions o;
  o.Mode = a.Has("--set") ? omSetRange : omAddRange;
  o.StartIndex = s;
  o.EndIndex = e;
  // The offset text is rebuilt from the parsed integers, so spaces or signs accepted by ParsePair
  // reach EditOffsets normalised.
  o.XText = std::to_string(x);
  o.YText = std::to_string(y);
  const TOffsetResult r = EditOffsets(*lib, o);
  std::printf("offsets of %d images %s\n", r.Changed, a.Has("--set") ? "set" : "moved");
  if (r.Damaged > 0) {
    std::fprintf(stderr, "%s: %d damaged images were left unchanged (see verify)\n",
                 lib->FileName().c_str(), r.Damaged);
    // The changed count is still printed first; the distinct exit code marks that some images were
    // skipped.
    return kExitDamaged;
  }
  return 0;
}

int CmdFit(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "fit takes one library");
  // A bad --index is a usage error before opening.
  CheckInts(a, {"--index"});
  auto lib = Open(a, a.pos[0]);
  NeedWritable(*lib);
  // For a kind that does not trim, the command succeeds with exit 0 without ever range-checking
  // --index.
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
      // value+1 makes the bar count from 1 to count. Returning true on every call never stops
      // FitAll early.
      bar.Draw(value + 1, count);
      return true;
    });
  }
  std::printf("%d images trimmed; %s\n", r.Processed, r.Label.c_str());
  return 0;
}

}  // namespace cli
