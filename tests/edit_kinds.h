#pragma once
// The writable library kinds that the edit tests run every edit on, and the
// opening of a library with a given password.
#include <memory>
#include <string>

#include "core/wmimages.h"
#include "formats/factory.h"

namespace editkinds {

struct Kind {
  const char* Name;
  const char* File;
  const char* Password;
};
inline const Kind kKinds[] = {
    {"wzl", "lib.wzl", ""},
    {"data", "lib.Data", ""},
    {"data_protected", "lib.Data", "pass"},
    {"pak", "lib.pak", ""},
};

inline std::unique_ptr<TWMImages> Open(const std::string& path, const std::string& password) {
  auto lib = CreateImages(path, true);
  lib->SetOnFileCheck([password](TWMImages*, std::string& p) { p = password; });
  lib->Initialize();
  return lib;
}

}  // namespace editkinds
