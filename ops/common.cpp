// The editing bracket guard shared by every command that edits.
#include "ops/common.h"
#include "core/fileio.h"

TUpdateGuard::TUpdateGuard(TWMImages& lib) : FLib(lib) { FLib.BeginUpdate(); }

TUpdateGuard::~TUpdateGuard() {
  if (!FOpen) return;
  FOpen = false;
  // Reached only when an error leaves the scope: that error goes on to the
  // caller, so a second one from closing the bracket is dropped.
  try {
    FLib.EndUpdate();
  } catch (...) {
  }
}

void TUpdateGuard::Commit() {
  if (!FOpen) return;
  FOpen = false;
  FLib.EndUpdate();
}

const char* FolderRefusal(const std::string& trimmedField) {
  if (trimmedField.empty()) return opsmsg::kNoFolder;
  if (!DirectoryExists(trimmedField)) return opsmsg::kFolderMissing;
  return nullptr;
}
