#pragma once
// The writable library kinds that the edit tests run every edit on, and the
// opening of a library with a given password.
#include <memory>
#include <string>

#include "core/graphic.h"
#include "core/wmimages.h"
#include "formats/factory.h"
#include "ops/common.h"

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

// A picture whose bytes follow from its seed.
inline std::unique_ptr<TDib> Picture(int bits, int w, int h, unsigned seed) {
  auto d = std::make_unique<TDib>(bits, w, h);
  if (bits == 8) d->ColorTable() = Bit8MainPalette;
  for (size_t i = 0; i < d->BitsSize(); ++i) d->Bits()[i] = uint8_t(i * 31 + seed * 17);
  return d;
}

// The library every edit starts from: five pictures of 8 and 16 bits, each
// with its own size and offset.
inline void WriteFivePictures(const std::string& path, const std::string& password) {
  auto lib = CreateImageFile(path, password);
  lib->Initialize();
  TUpdateGuard bracket(*lib);
  for (unsigned s = 0; s < 5; ++s) {
    auto pic = Picture(s % 2 ? 8 : 16, 6 + int(s), 5, s);
    pic->FlipVertical();
    lib->Add(pic.get(), int32_t(s), int32_t(s) * 2, gtDIB);
  }
  bracket.Commit();
}

}  // namespace editkinds
