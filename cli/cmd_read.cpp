// The commands that only read a library: info, list, export and verify.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/library.h"
#include "cli/output.h"
#include "core/fileio.h"
#include "formats/kinds.h"
#include "ops/anim.h"
#include "ops/common.h"
#include "ops/export.h"
#include "ops/list.h"
#include "ops/newfile.h"
#include "ops/sheet.h"
#include "ops/verify.h"

namespace cli {

int CmdInfo(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "info takes one library");
  // Open has already dealt with bad kinds, missing files and wrong passwords, so every value
  // printed below comes from a validated library.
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
  // Unlike export, list clamps the range instead of refusing it. For example, with n = 10, --start
  // -3 becomes 0 and --end 50 becomes 9. With n = 0, e becomes -1.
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
  ListImages(*lib, s, e, [&](int32_t i, const TRawPicture::TFacts& f) {
    // An image number past the end of IndexList has no index entry. It shows as "-" in text and as
    // null in JSON.
    const bool hasEntry = static_cast<size_t>(i) < index.size();
    const std::string entry = hasEntry ? std::to_string(index[i]) : (json ? "null" : "-");
    if (json) {
      // Every object after the first is preceded by a comma, so the array stays valid JSON
      // whatever number of images is listed.
      std::printf(
          "%s\n  {\"index\": %d, \"entry\": %s, \"width\": %d, \"height\": %d, "
          "\"px\": %d, \"py\": %d, \"type\": \"%s\"}",
          first ? "" : ",", i, entry.c_str(), f.Width, f.Height, f.X, f.Y, GraphicTypeName(f.Kind));
    } else {
      std::printf("%d\t%s\t%d\t%d\t%d\t%d\t%s\n", i, entry.c_str(), f.Width, f.Height, f.X, f.Y,
                  GraphicTypeName(f.Kind));
    }
    first = false;
  });
  // With no images the array closes directly as "[]}". Otherwise the closing bracket goes on a new
  // line after the last object.
  if (json) std::printf("%s]}\n", first ? "" : "\n");
  return 0;
}

int CmdExport(const Args& a) {
  if (a.pos.size() != 2) Usage(a.cmd, "export takes a library and a folder");
  CheckInts(a, {"--start", "--end"});
  const std::string format = a.Get("--format", "bmp");
  // The format is checked before the library is opened, so a bad value costs no file access.
  if (format != "bmp" && format != "png") Usage(a.cmd, "--format must be bmp or png");
  auto lib = Open(a, a.pos[0]);
  const int32_t n = lib->ImageCount();
  TExportOptions o;
  o.Folder = a.pos[1];
  o.StartIndex = a.Int("--start", 0);
  o.EndIndex = a.Int("--end", n - 1);
  o.SkipEmpty = a.Has("--skip-empty");
  o.Format = format == "png" ? efPng : efBmp;
  if (TrimText(o.Folder).empty()) Fail("export: no folder given");
  // The existence test uses the trimmed folder text, while o.Folder itself is passed on as given.
  if (!std::filesystem::is_directory(TrimText(o.Folder)))
    Fail("export: folder " + o.Folder + " does not exist");
  // An empty library with no range given is reported as "nothing exported" and exits 0. If --start
  // or --end is given, ExportImages runs so that it can report the range as invalid.
  if (n == 0 && !a.Has("--start") && !a.Has("--end")) {
    std::printf("%s holds no images; nothing exported\n", lib->FileName().c_str());
    return 0;
  }
  TExportResult r;
  {
    ProgressBar bar("export");
    r = ExportImages(*lib, o, bar.Fn());
  }
  // Refused is tested before RangeInvalid, so a folder that cannot be made is the error shown even
  // when the range is also bad.
  if (r.Refused)
    Fail("export: cannot create the export folder " + ExportFolderFor(o.Folder, lib->FileName()));
  if (r.RangeInvalid)
    Fail("export: range " + std::to_string(o.StartIndex) + ".." + std::to_string(o.EndIndex) +
         " is not within the library's images 0.." + std::to_string(n - 1));
  std::printf("exported %d pictures and %d empty images to %s", r.Pictures, r.Empties,
              r.ExportDir.c_str());
  if (r.Skipped) std::printf(" (%d skipped)", r.Skipped);
  std::printf("\n");
  // Every file that was not written is listed on stdout before the command fails with the count.
  if (r.Failed) {
    for (const auto& f : r.FailedFiles) std::printf("not written: %s\n", f.c_str());
    Fail("export: " + std::to_string(r.Failed) + " files could not be written");
  }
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
    // A damaged entry can cover a run of images. A single image prints as "7", a run as "7-9",
    // each followed by its problem text.
    if (d.LastIndex() == d.Index)
      std::printf("%d\t%s\n", d.Index, d.Problem.c_str());
    else
      std::printf("%d-%d\t%s\n", d.Index, d.LastIndex(), d.Problem.c_str());
  }
  if (r.InterruptedEdit) WarnInterruptedEdit(lib->FileName());
  // Damaged images and an interrupted edit both end with kExitDamaged. The summary line is printed
  // only when neither happened.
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

int CmdSheet(const Args& a) {
  if (a.pos.size() != 2) Usage(a.cmd, "sheet takes a library and the atlas file OUT.png");
  CheckInts(a, {"--start", "--end", "--max-width", "--padding"});
  TSheetOptions o;
  o.ImageFile = a.pos[1];
  // The extension test is case-insensitive, so OUT.PNG and out.png are both accepted.
  if (UpperCase(ExtractFileExt(o.ImageFile)) != ".PNG")
    Usage(a.cmd, "the atlas file must end in .png");
  // The defaults for --max-width and --padding are the values TSheetOptions already holds. Both
  // are range-checked before the library is opened.
  o.MaxWidth = a.Int("--max-width", o.MaxWidth);
  o.Padding = a.Int("--padding", o.Padding);
  if (o.MaxWidth < 1) Usage(a.cmd, "--max-width needs a number above 0");
  if (o.Padding < 0 || o.Padding > 1024) Usage(a.cmd, "--padding needs a number from 0 to 1024");
  auto lib = Open(a, a.pos[0]);
  const int32_t n = lib->ImageCount();
  o.StartIndex = a.Int("--start", 0);
  o.EndIndex = a.Int("--end", n - 1);
  TSheetResult r;
  {
    ProgressBar bar("sheet");
    r = WriteSheet(*lib, o, bar.Fn());
  }
  if (r.Refused) Fail("sheet: " + r.Message);
  std::printf("%d pictures packed into %s (%d x %d), %d empty images listed in %s\n", r.Frames,
              o.ImageFile.c_str(), r.Width, r.Height, r.Empties, r.JsonFile.c_str());
  // The summary is printed first. Then any damaged images, which were listed as empty images, turn
  // the result into a failure.
  if (r.Damaged)
    Fail("sheet: " + std::to_string(r.Damaged) + " damaged images were listed as empty images");
  return 0;
}

int CmdAnim(const Args& a) {
  if (a.pos.size() != 2) Usage(a.cmd, "anim takes a library and the file OUT.gif or OUT.webp");
  CheckInts(a, {"--start", "--frames", "--delay"});
  TAnimOptions o;
  o.File = a.pos[1];
  if (!AnimFormatOf(o.File, o.Format)) Usage(a.cmd, "the file must end in .gif or .webp");
  if (!a.Has("--start") || !a.Has("--frames")) Usage(a.cmd, "anim needs --start and --frames");
  const int32_t start = a.Int("--start", 0), count = a.Int("--frames", 0);
  if (count < 1) Usage(a.cmd, "--frames needs a number above 0");
  o.DelayMs = a.Int("--delay", o.DelayMs);
  if (o.DelayMs < 1) Usage(a.cmd, "--delay needs a number of milliseconds above 0");
  // The whole text must parse as a number: an empty text, trailing characters, zero or less, or
  // more than 64 are refused. The !(Scale > 0) form also rejects NaN.
  if (a.Has("--scale")) {
    const std::string text = a.Get("--scale");
    char* end = nullptr;
    o.Scale = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(o.Scale > 0) || o.Scale > 64)
      Usage(a.cmd, "--scale needs a number above 0 and at most 64");
  }
  o.Loop = !a.Has("--once");
  auto lib = Open(a, a.pos[0]);
  const int32_t n = lib->ImageCount();
  // The end is computed in 64 bits so that a start near the int32 limit plus count cannot
  // overflow. For example, with n = 10, start 8 and count 3, the sum 11 exceeds 10, and the
  // message reads "frames 8..10 ... 0..9".
  if (start < 0 || int64_t{start} + count > n)
    Fail("anim: frames " + std::to_string(start) + ".." +
         std::to_string(int64_t{start} + count - 1) + " are not within the library's images 0.." +
         std::to_string(n - 1));
  o.Frames = AnimRun(start, count);
  TAnimResult r;
  {
    ProgressBar bar("anim");
    r = WriteAnimation(*lib, o, bar.Fn());
  }
  if (r.Refused) Fail("anim: " + r.Message);
  std::printf("%d frames (%d with a picture) written to %s, canvas %d x %d\n", r.Frames, r.Pictures,
              o.File.c_str(), r.Width, r.Height);
  return 0;
}

}  // namespace cli
