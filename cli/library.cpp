// Opening libraries for the commands, and the checks before one is written.
#include "cli/library.h"

#include <exception>

#include "cli/output.h"
#include "core/fileio.h"
#include "ops/newfile.h"

namespace cli {

std::unique_ptr<TWMImages> Open(const Args& a, const std::string& path,
                                const std::string& passwordOption) {
  // The kind is judged from the extension before the file's existence is checked. A wrong
  // extension is therefore reported as such even when the file is missing.
  if (!KindOfFile(path)) Fail(path + ": not a library file (" + KindExtensionsText(false) + ")");
  if (!FileExists(path)) Fail(path + ": file not found");
  const bool given = a.Has(passwordOption);
  bool asked = false;
  std::unique_ptr<TWMImages> lib;
  try {
    // The password is read from the option the caller names, so the same routine can open a
    // library with a password option other than --password.
    lib = OpenLibrary(path, a.Get(passwordOption), &asked);
  } catch (const std::exception& ex) {
    FailOn(path, ex.what());
  }
  if (!lib) Fail(path + ": cannot be opened");
  if (lib->InterruptedEdit()) WarnInterruptedEdit(path);
  // A library that fails validation always exits with kExitPassword. The message tells a missing
  // password apart from a wrong one by whether the option was given at all.
  if (!lib->Validated()) {
    if (!given)
      throw CliError{
          kExitPassword,
          path + ": the package is protected by a password; give it with " + passwordOption,
          {}};
    throw CliError{kExitPassword, path + ": wrong password for the protected package", {}};
  }
  return lib;
}

void CheckPackagePassword(const std::string& pw, const std::string& option) {
  // The option name appears only in the messages, so the caller's flag is the one blamed.
  const TPasswordCheck check = CheckPackagePasswordText(pw);
  if (check == pcNotGbk)
    Fail(option +
         ": a package keeps its password in code page 936 (GBK), which has no form "
         "for some of its characters");
  if (check == pcTooLong)
    Fail(option +
         ": a package keeps at most 16 bytes of a password (code page 936); "
         "a longer one would open only with its first 16");
}

const TKindInfo& WritableKindOf(const std::string& path, const std::string& password) {
  const TKindInfo* kind = KindOfFile(path);
  // Three refusals are checked in this order: no kind for the extension, a read-only kind, and a
  // password for a kind that takes none. The kind is returned only when all three pass.
  if (!kind)
    Fail(path + ": the extension names no library kind (" + KindExtensionsText(true) + ")");
  if (!kind->Writable)
    Fail(path + ": a " + kind->DisplayName + " is read only and cannot be written");
  if (!kind->Password && !password.empty())
    Fail(path + ": a " + kind->DisplayName + " takes no password");
  return *kind;
}

void NeedWritable(TWMImages& lib) {
  // This tests the opened library's Editing state rather than its extension.
  if (!lib.Editing())
    Fail(lib.FileName() +
         ": this kind of library is read only (palette libraries cannot be edited)");
}

}  // namespace cli
