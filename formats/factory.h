#pragma once
// The library factory: picks the library kind from a file name's extension
// (compared without regard to letter case); the contents are not examined.
// Both functions return an object that is not yet opened: the caller hooks
// OnFileCheck and calls Initialize.
#include <memory>
#include <string>

#include "core/wmimages.h"

// Folder of the game client, put in front of names in probing mode. Empty at
// start; nothing in the system sets it.
extern std::string ClientPath;
// Resource folder name; nothing in the system reads it.
extern std::string ResourcePath;

// ISFixedFile true: AFileName is the full name of the file to open.
// ISFixedFile false: ClientPath + AFileName, its extension found by probing
// .wzl, .wil, .wis, .data and .Pak in this order.
// Null for a missing file or an unknown extension.
std::unique_ptr<TWMImages> CreateImages(const std::string& AFileName, bool ISFixedFile);

// Creates an empty library of the kind the extension names (.wzl, .data,
// .pak), replacing any file of that name, with the password APass (UTF-8)
// where the kind takes one. Null for any other extension; nothing is created.
std::unique_ptr<TWMImages> CreateImageFile(const std::string& AFileName, const std::string& APass);
