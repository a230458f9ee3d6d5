#pragma once
// Creating and opening libraries, and the facts of a package header.
#include <memory>
#include <string>

#include "core/wmimages.h"

// The kinds of the new-file dialog, in the order of its choices.
enum class TNewFileKind { nfData = 0, nfWzl = 1, nfPak = 2 };
// The extension a new file of that kind gets (".Data", ".Wzl", ".Pak").
std::string NewFileExt(TNewFileKind FileType);
// Whether that kind takes a password (.Data, .Pak).
bool NewFileTakesPassword(TNewFileKind FileType);
// Creates an empty library of the kind the extension names (replacing files
// of that name) and opens it. Null for an extension that is not created
// (.wil among them).
std::unique_ptr<TWMImages> CreateLibrary(const std::string& FileName, const std::string& APass);

// Opens an existing library through the factory: the password callback
// answers `password` (and sets *asked when the library asked for one), then
// Initialize. Null for a missing file or an extension of no library kind;
// errors of Initialize propagate. A protected package opened with a wrong
// password comes back with Validated() false and 0 images.
std::unique_ptr<TWMImages> OpenLibrary(const std::string& FileName, const std::string& password,
                                       bool* asked = nullptr);

// Facts of a package header (.Data, .pak); Package false for other kinds.
struct TPackageFacts {
  bool Package = false;
  int XVersion = 0;
  bool Protected = false;  // XVersion 1 with a stored password
};
TPackageFacts PackageFacts(TWMImages& lib);

// Whether a text can be a package password: packages keep it in code page
// 936 (GBK), at most 16 bytes of it (a longer one would open only with its
// first 16).
enum TPasswordCheck { pcOk, pcNotGbk, pcTooLong };
TPasswordCheck CheckPackagePasswordText(const std::string& utf8);
