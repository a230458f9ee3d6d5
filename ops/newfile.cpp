// Creating and opening libraries through the factory.
#include "formats/datapkg.h"
#include "formats/factory.h"
#include "ops/ops.h"

std::string NewFileExt(int FileType) {
  switch (FileType) {
    case 0: return ".Data";
    case 1: return ".Wzl";
    case 2: return ".Pak";
  }
  return {};
}

bool NewFileTakesPassword(int FileType) { return FileType == 0 || FileType == 2; }

std::unique_ptr<TWMImages> CreateLibrary(const std::string& FileName, const std::string& APass) {
  std::unique_ptr<TWMImages> lib = CreateImageFile(FileName, APass);
  if (!lib) return nullptr;
  // A new library has no images; a new protected package opens without a
  // prompt (nothing to show before a password is checked).
  lib->Initialize();
  return lib;
}

std::unique_ptr<TWMImages> OpenLibrary(const std::string& FileName, const std::string& password,
                                       bool* asked) {
  if (asked) *asked = false;
  std::unique_ptr<TWMImages> lib = CreateImages(FileName, true);
  if (!lib) return nullptr;
  lib->SetOnFileCheck([password, asked](TWMImages*, std::string& pw) {
    if (asked) *asked = true;
    pw = password;
  });
  lib->Initialize();
  return lib;
}

TPackageFacts PackageFacts(TWMImages& lib) {
  TPackageFacts f;
  if (auto* pkg = dynamic_cast<TWMPackageImages*>(&lib)) {
    f.Package = true;
    f.XVersion = pkg->DataHeader().XVersion;
    f.Protected = f.XVersion == 1 && !pkg->DataHeader().Password.empty();
  }
  return f;
}
