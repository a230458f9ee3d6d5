#pragma once
// Opening the library a command names, and the checks a library file must
// pass before a command writes it.
#include <memory>
#include <string>

#include "cli/args.h"
#include "core/wmimages.h"
#include "formats/kinds.h"

namespace cli {

// Opens `path` with the password of `passwordOption`. A file of no library
// kind, a missing one or one that fails to open is a failure; a protected
// package without its password, or with a wrong one, ends with exit code 3.
std::unique_ptr<TWMImages> Open(const Args& a, const std::string& path,
                                const std::string& passwordOption = "--password");

// A package stores at most 16 bytes of a password (code page 936) and then
// opens only with those 16 typed alone: a longer one would lock the user out.
void CheckPackagePassword(const std::string& pw, const std::string& option);

// The kind a new library file gets, refused when it cannot be written or
// cannot keep the password given.
const TKindInfo& WritableKindOf(const std::string& path, const std::string& password);

// Refuses a library of a kind that is read only.
void NeedWritable(TWMImages& lib);

}  // namespace cli
