#pragma once
// The library factory: makes the library object for a file from the kind
// its extension names (formats/kinds.h); the contents are not examined. The
// object is not yet open, so that the caller can hook OnFileCheck (the
// password prompt) before Initialize reads the file.
#include <memory>
#include <string>

#include "core/wmimages.h"

// Folder of the game client, put in front of names in probing mode. Empty at
// start; nothing in the system sets it.
extern std::string ClientPath;
// Resource folder name; nothing in the system reads it.
extern std::string ResourcePath;

// With ISFixedFile, AFileName names the file itself. Without it, AFileName is
// a library name inside the client's folder, and the kinds are tried in the
// order the client looks for them (compressed first). Null when no such file
// exists or its extension names no kind.
std::unique_ptr<TWMImages> CreateImages(const std::string& AFileName, bool ISFixedFile);

// Creates an empty library of the writable kind the extension names,
// replacing any file of that name, protected by APass (UTF-8) where the kind
// takes a password. Null, with nothing created, for other extensions.
std::unique_ptr<TWMImages> CreateImageFile(const std::string& AFileName, const std::string& APass);
