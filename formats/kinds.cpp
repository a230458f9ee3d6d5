/*
 * Keeps the one table of library kinds and answers each lookup by walking it in listed order: by
 * extension regardless of letter case, by enum value, for names, file pairs and message text.
 */
#include "formats/kinds.h"

#include "core/fileio.h"
#include "formats/datapkg.h"
#include "formats/newpkg.h"
#include "formats/wil.h"
#include "formats/wzl.h"

namespace {

// Stored in each row as Make, so a kind's class is chosen without a switch; the object is empty
// and not yet opened.
template <class T>
std::unique_ptr<TWMImages> Make() {
  return std::make_unique<T>();
}

}  // namespace

// Built once, on first call; the row order sets the order of KindExtensionsText.
const std::vector<TKindInfo>& LibraryKinds() {
  // Kind, name, extension, "新建" extension, index, display name, filter, writable, password,
  // trimming, PNG kinds, class, creation.
  static const std::vector<TKindInfo> kinds = {
      {TLibraryKind::lkWil, "wil", ".wil", ".wil", ".wix", "palette library", "*.wil", false, false,
       false, false, &Make<TWILImages>, nullptr},
      {TLibraryKind::lkWis, "wis", ".wis", ".wis", ".wix", "palette library", "*.wis", false, false,
       false, false, &Make<TWILImages>, nullptr},
      {TLibraryKind::lkWzl, "wzl", ".wzl", ".Wzl", ".wzx", "compressed library", "*.wzl", true,
       false, false, false, &Make<TWZLImages>, &TWZLImages::CreateNewFile},
      {TLibraryKind::lkData, "data", ".Data", ".Data", nullptr, "Data package", "*.Data", true,
       true, true, true, &Make<TWMPackageImages>, &TWMPackageImages::CreateNewFile},
      {TLibraryKind::lkPak, "pak", ".pak", ".Pak", nullptr, "new package", "*.pak", true, true,
       false, true, &Make<TWMNewPackageImages>, &TWMNewPackageImages::CreateNewFile},
  };
  return kinds;
}

const TKindInfo* KindOfFile(const std::string& FileName) {
  // Both sides are upper-cased, so "X.WZL" and "x.wzl" both find the wzl row.
  const std::string ext = UpperCase(ExtractFileExt(FileName));
  for (const TKindInfo& k : LibraryKinds())
    if (ext == UpperCase(k.Extension)) return &k;
  return nullptr;
}

const TKindInfo& KindInfo(TLibraryKind kind) {
  for (const TKindInfo& k : LibraryKinds())
    if (k.Kind == kind) return k;
  // A value not in the table falls back to the first row, the wil kind.
  return LibraryKinds().front();
}

std::string LibraryKindName(const std::string& FileName) {
  const TKindInfo* k = KindOfFile(FileName);
  return k ? k->Name : "";
}

std::vector<std::string> KindFilesOf(const std::string& FileName) {
  std::vector<std::string> files{FileName};
  const TKindInfo* kind = KindOfFile(FileName);
  if (kind && kind->IndexExtension) {
    const std::string found = FindFileNoCase(ChangeFileExt(FileName, kind->IndexExtension));
    // With no index file yet, the name takes the row's spelling: x.wzl gives x.wzx.
    files.push_back(found.empty() ? ChangeFileExt(FileName, kind->IndexExtension) : found);
  }
  return files;
}

std::string KindExtensionsText(bool writableOnly) {
  std::vector<std::string> exts;
  for (const TKindInfo& k : LibraryKinds())
    if (!writableOnly || k.Writable) exts.push_back(k.Extension);
  std::string text;
  for (size_t i = 0; i < exts.size(); ++i) {
    // Example: writable only gives ".wzl, .Data or .pak"; a single extension gets no separator.
    if (i > 0) text += i + 1 == exts.size() ? " or " : ", ";
    text += exts[i];
  }
  return text;
}
