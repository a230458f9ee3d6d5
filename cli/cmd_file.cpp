// The commands that make or re-key a whole library file: new, passwd and
// convert.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/library.h"
#include "cli/output.h"
#include "core/fileio.h"
#include "formats/kinds.h"
#include "ops/convert.h"
#include "ops/newfile.h"

namespace cli {

namespace {}  // namespace

// Every check that needs no file runs first: the extension must name a writable kind, a password
// is refused for a kind that takes none, and the password text must fit a package. A bad argument
// therefore fails before an existing file is touched.
int CmdNew(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "new takes one library name");
  const std::string path = a.pos[0];
  const std::string kind = WritableKindOf(path, a.Get("--password")).Name;
  CheckPackagePassword(a.Get("--password"), "--password");
  // An existing file at the path is replaced only with --force; without it the command stops
  // before CreateLibrary runs.
  if (FileExists(path) && !a.Has("--force"))
    Fail(path + ": file exists (give --force to replace it)");
  std::unique_ptr<TWMImages> lib;
  try {
    // An exception from CreateLibrary is reported against the path through FailOn. A null result
    // is a separate failure reported below.
    lib = CreateLibrary(path, a.Get("--password"));
  } catch (const std::exception& ex) {
    FailOn(path, ex.what());
  }
  if (!lib) Fail(path + ": cannot be created");
  std::printf("created %s (%s, %s)\n", path.c_str(), kind.c_str(),
              PackageFacts(*lib).Protected ? "protected" : "no password");
  return 0;
}

int CmdPasswd(const Args& a) {
  if (a.pos.size() != 1) Usage(a.cmd, "passwd takes one library");
  // Has is tested rather than Get, so --new with an empty value still passes this check. That
  // empty value is what removes the password.
  if (!a.Has("--new")) Usage(a.cmd, "--new NEW is required (an empty NEW removes the password)");
  auto lib = Open(a, a.pos[0]);
  const TPackageFacts before = PackageFacts(*lib);
  // Open refuses any path whose KindOfFile is null, and this message relies on that when it reads
  // DisplayName.
  if (!before.Package)
    Fail(lib->FileName() + ": a " + KindOfFile(lib->FileName())->DisplayName +
         " takes no password");
  const std::string pw = a.Get("--new");
  CheckPackagePassword(pw, "--new");
  lib->ChangePassword(pw);
  // The facts are read again after ChangePassword, so the message reports the state the library
  // now has.
  const TPackageFacts after = PackageFacts(*lib);
  std::printf("%s: %s\n", lib->FileName().c_str(),
              after.Protected ? "password set" : "password removed");
  return 0;
}

int CmdConvert(const Args& a) {
  if (a.pos.size() != 2) Usage(a.cmd, "convert takes SRC and DST");
  const std::string dstPath = a.pos[1];
  WritableKindOf(dstPath, a.Get("--new-password"));
  CheckPackagePassword(a.Get("--new-password"), "--new-password");
  std::error_code ec;
  // With the error_code overload, equivalent reports an error such as a missing SRC through ec and
  // returns false instead of throwing. This same-file test comes before the --force test, so
  // --force can never make convert write over its own source.
  if (FileExists(dstPath) && std::filesystem::equivalent(a.pos[0], dstPath, ec))
    Fail("convert: SRC and DST are the same file");
  if (FileExists(dstPath) && !a.Has("--force"))
    Fail(dstPath + ": file exists (give --force to replace it)");
  auto src = Open(a, a.pos[0]);
  try {
    TConvertResult r;
    {
      // The bar lives only in this block, so it is destroyed before the summary lines are printed.
      ProgressBar bar("convert");
      if (!ConvertToNewFile(*src, dstPath, a.Get("--new-password"), r, bar.Fn()))
        Fail(dstPath + ": cannot be created");
    }
    std::printf("%d images copied into %s (%d pictures, %d empty, %d marked for download", r.Images,
                dstPath.c_str(), r.Pictures, r.Empties, r.MiniMarkers);
    if (r.Widened) std::printf(", %d stored at 24 bits", r.Widened);
    std::printf(")\n");
  } catch (const CliError&) {
    throw;
  } catch (const std::exception& ex) {
    Fail("convert: " + std::string(ex.what()));
  }
  return 0;
}

}  // namespace cli
