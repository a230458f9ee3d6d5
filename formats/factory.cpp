#include "formats/factory.h"

#include "core/fileio.h"
#include "formats/datapkg.h"
#include "formats/newpkg.h"
#include "formats/wil.h"
#include "formats/wzl.h"

std::string ClientPath;
std::string ResourcePath = "KaroResource\\";

namespace {

std::unique_ptr<TWMImages> NewLibraryFor(const std::string& ext) {
  if (ext == ".WIL" || ext == ".WIS") return std::make_unique<TWILImages>();
  if (ext == ".WZL") return std::make_unique<TWZLImages>();
  if (ext == ".DATA") return std::make_unique<TWMPackageImages>();
  if (ext == ".PAK") return std::make_unique<TWMNewPackageImages>();
  return nullptr;
}

}  // namespace

std::unique_ptr<TWMImages> CreateImages(const std::string& AFileName, bool ISFixedFile) {
  // On a case-sensitive file system the file found may differ in letter case
  // from the name asked for; the library takes the name found.
  std::string found;
  if (ISFixedFile) {
    found = FindFileNoCase(AFileName);
  } else {
    const std::string base = ClientPath + AFileName;
    for (const char* ext : {".wzl", ".wil", ".wis", ".data", ".Pak"}) {
      found = FindFileNoCase(ChangeFileExt(base, ext));
      if (!found.empty()) break;
    }
  }
  if (found.empty()) return nullptr;
  auto lib = NewLibraryFor(UpperCase(ExtractFileExt(found)));
  if (lib) lib->SetFileName(found);
  return lib;
}

std::unique_ptr<TWMImages> CreateImageFile(const std::string& AFileName, const std::string& APass) {
  const std::string ext = UpperCase(ExtractFileExt(AFileName));
  std::unique_ptr<TWMImages> lib;
  if (ext == ".WZL") {
    TWZLImages::CreateNewFile(AFileName, std::string());
    lib = std::make_unique<TWZLImages>();
  } else if (ext == ".DATA" || ext == ".PAK") {
    std::unique_ptr<TWMPackageImages> pkg;
    if (ext == ".DATA") {
      TWMPackageImages::CreateNewFile(AFileName, APass);
      pkg = std::make_unique<TWMPackageImages>();
    } else {
      TWMNewPackageImages::CreateNewFile(AFileName, APass);
      pkg = std::make_unique<TWMNewPackageImages>();
    }
    // The new package opens without a prompt and stays writable: its
    // creator gave the password.
    pkg->SetKnownPassword(APass);
    lib = std::move(pkg);
  } else {
    return nullptr;
  }
  lib->SetFileName(AFileName);
  return lib;
}
