// Creating and opening libraries through the factory.
#include "ops/newfile.h"

#include "core/fileio.h"
#include "formats/factory.h"
#include "formats/kinds.h"

namespace {
// Maps the dialog's choices onto library kinds; a value outside the enum falls past the switch and
// is treated as a .Data library.
TLibraryKind KindOfNewFile(TNewFileKind FileType) {
  switch (FileType) {
    case TNewFileKind::nfData: return TLibraryKind::lkData;
    case TNewFileKind::nfWzl: return TLibraryKind::lkWzl;
    case TNewFileKind::nfPak: return TLibraryKind::lkPak;
  }
  return TLibraryKind::lkData;
}
}  // namespace

std::string NewFileExt(TNewFileKind FileType) {
  return KindInfo(KindOfNewFile(FileType)).NewFileExtension;
}

bool NewFileTakesPassword(TNewFileKind FileType) {
  return KindInfo(KindOfNewFile(FileType)).Password;
}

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
  // Cleared first, so it stays false when Initialize never invokes the callback.
  if (asked) *asked = false;
  std::unique_ptr<TWMImages> lib = CreateImages(FileName, true);
  if (!lib) return nullptr;
  // The password is captured by value, so the callback does not depend on the caller's string
  // staying alive.
  lib->SetOnFileCheck([password, asked](TWMImages*, std::string& pw) {
    if (asked) *asked = true;
    pw = password;
  });
  lib->Initialize();
  return lib;
}

TPasswordCheck CheckPackagePasswordText(const std::string& utf8) {
  std::string gbk;
  // The limit counts GBK bytes, not characters: eight two-byte Chinese characters make 16 bytes
  // and pass, while nine make 18 and are refused.
  if (!Utf8ToGbkExact(utf8, gbk)) return pcNotGbk;
  return gbk.size() > 16 ? pcTooLong : pcOk;
}

TPackageFacts PackageFacts(TWMImages& lib) {
  TPackageFacts f;
  const TKindInfo* kind = KindOfFile(lib.FileName());
  f.Package = kind && kind->Password;
  // The storage version is read only for package kinds and stays 0 for every other kind.
  f.XVersion = f.Package ? lib.StorageVersion() : 0;
  f.Protected = lib.PasswordProtected();
  return f;
}
