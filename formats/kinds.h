#pragma once
// The library kinds: the one place that knows their extensions, companion
// files, names and what each can do. A kind is told by its file's extension
// alone, without regard to letter case.
#include <memory>
#include <string>
#include <vector>

#include <QtGlobal>

#include "core/wmimages.h"

enum class TLibraryKind { lkWil, lkWis, lkWzl, lkData, lkPak };

struct TKindInfo {
  TLibraryKind Kind;
  const char* Name;              // short name for tools and JSON: "wil", "wzl", "data"...
  const char* Extension;         // as new files are named: ".wil", ".wzl", ".Data", ".pak"
  const char* NewFileExtension;  // what the editor's "新建" gives: ".Wzl", ".Data", ".Pak"
  const char* IndexExtension;    // companion index file (".wix", ".wzx"), or null
  const char* DisplayName;       // "palette library", "compressed library", ...
  const char* DialogFilter;      // "*.wzl": one file-dialog pattern
  bool Writable;                 // can be created and edited
  bool Password;                 // can be protected by a password
  bool Trimming;                 // trims the empty margins of its images
  bool StoresPngKind;            // keeps the gtPng mark and whole PNG files of a picture
  std::unique_ptr<TWMImages> (*Make)();
  // Creates an empty library (null for the read-only kinds); APass is UTF-8.
  void (*CreateNewFile)(const std::string& FileName, const std::string& APass);
};

// Every kind, in the order of the tools' texts.
const std::vector<TKindInfo>& LibraryKinds();
// The kind of a file by its extension; null when it names none.
const TKindInfo* KindOfFile(const std::string& FileName);
const TKindInfo& KindInfo(TLibraryKind kind);
// "wil", "wzl", ... by extension; "" for other files.
std::string LibraryKindName(const std::string& FileName);
// The files of a library: the data file, then its index file when its kind
// has one (the existing one whatever its letter case, else the name a new
// one gets).
std::vector<std::string> KindFilesOf(const std::string& FileName);
// The extensions of the kinds that qualify, for messages: ".wzl, .Data or .pak".
std::string KindExtensionsText(bool writableOnly);

// The filter of the window's open dialog (translated in the context "kinds").
inline constexpr const char* kOpenDialogFilter =
    QT_TRANSLATE_NOOP("kinds", "传奇图片资源文件 (*.Data *.Wil *.Wis *.wzl *Pak)");
