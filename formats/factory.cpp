#include "formats/factory.h"

#include "core/fileio.h"
#include "formats/datapkg.h"
#include "formats/kinds.h"

std::string ClientPath;
std::string ResourcePath = "KaroResource\\";

std::unique_ptr<TWMImages> CreateImages(const std::string& AFileName, bool ISFixedFile) {
  // On a case-sensitive file system the file found may differ in letter case
  // from the name asked for; the library takes the name found.
  std::string found;
  if (ISFixedFile) {
    found = FindFileNoCase(AFileName);
  } else {
    const std::string base = ClientPath + AFileName;
    // The kinds in the order the client looks for them.
    for (TLibraryKind kind : {TLibraryKind::lkWzl, TLibraryKind::lkWil, TLibraryKind::lkWis,
                              TLibraryKind::lkData, TLibraryKind::lkPak}) {
      found = FindFileNoCase(ChangeFileExt(base, KindInfo(kind).Extension));
      if (!found.empty()) break;
    }
  }
  if (found.empty()) return nullptr;
  const TKindInfo* kind = KindOfFile(found);
  if (!kind) return nullptr;
  auto lib = kind->Make();
  lib->SetFileName(found);
  return lib;
}

std::unique_ptr<TWMImages> CreateImageFile(const std::string& AFileName, const std::string& APass) {
  const TKindInfo* kind = KindOfFile(AFileName);
  if (!kind || !kind->CreateNewFile) return nullptr;
  kind->CreateNewFile(AFileName, kind->Password ? APass : std::string());
  std::unique_ptr<TWMImages> lib = kind->Make();
  // The new library opens without a prompt and stays writable: its creator
  // gave the password.
  lib->SetKnownPassword(APass);
  lib->SetFileName(AFileName);
  return lib;
}
