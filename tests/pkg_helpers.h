#pragma once
// Shared helpers of the package tests: opening a package of either kind with
// a scripted password answer, making pictures and comparing their pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fixtures_pkg.h"
#include "formats/datapkg.h"
#include "formats/newpkg.h"

namespace pkgtest {

inline std::unique_ptr<TWMPackageImages> MakeLib(const pkgfix::Kind& k) {
  if (&k == &pkgfix::kPak) return std::make_unique<TWMNewPackageImages>();
  return std::make_unique<TWMPackageImages>();
}

// Opens a package; `answer` is what the password prompt returns (no prompt
// handler when absent). `prompts` counts the prompts.
inline std::unique_ptr<TWMPackageImages> Open(const pkgfix::Kind& k, const std::string& path,
                                              std::optional<std::string> answer = std::nullopt,
                                              int* prompts = nullptr) {
  auto lib = MakeLib(k);
  lib->SetFileName(path);
  if (answer)
    lib->SetOnFileCheck([answer, prompts](TWMImages*, std::string& pwd) {
      EXPECT_TRUE(pwd.empty());
      pwd = *answer;
      if (prompts) ++*prompts;
    });
  lib->Initialize();
  return lib;
}

// A picture whose rows are pkgfix::PatternRows (top row first).
inline std::unique_ptr<TDib> PatternDib(int bits, int w, int h, unsigned seed = 1) {
  auto d = std::make_unique<TDib>(bits, w, h);
  if (bits == 8) d->ColorTable() = Bit8MainPalette;
  const auto rows = pkgfix::PatternRows(bits, w, h, seed);
  const int rb = pkgfix::RowBytes(bits, w);
  for (int y = 0; y < h; ++y) std::memcpy(d->ScanLine(y), rows.data() + size_t(y) * rb, rb);
  return d;
}

// A picture as every caller hands it over: rows mirrored top-for-bottom.
inline std::unique_ptr<TDib> HandOver(const TDib& d) {
  auto copy = std::make_unique<TDib>(d.BitCount(), d.Width(), d.Height());
  copy->ColorTable() = d.ColorTable();
  std::memcpy(copy->Bits(), d.Bits(), d.BitsSize());
  copy->FlipVertical();
  return copy;
}

// The picture holds exactly the given rows (top row first), ignoring padding.
inline void ExpectRows(const TGraphic* g, int bits, int w, int h,
                       const std::vector<uint8_t>& rowsTopFirst, const std::string& what = {}) {
  const auto* d = dynamic_cast<const TDib*>(g);
  ASSERT_NE(d, nullptr) << what;
  ASSERT_EQ(d->BitCount(), bits) << what;
  ASSERT_EQ(d->Width(), w) << what;
  ASSERT_EQ(d->Height(), h) << what;
  const int rb = pkgfix::RowBytes(bits, w), used = w * bits / 8;
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(0, std::memcmp(d->ScanLine(y), rowsTopFirst.data() + size_t(y) * rb, used))
        << what << " row " << y;
  if (bits == 8) {
    EXPECT_TRUE(d->ColorTable() == Bit8MainPalette) << what;
  }
}

inline void ExpectSameDib(const TGraphic* g, const TDib& want, const std::string& what = {}) {
  std::vector<uint8_t> rows(want.BitsSize());
  const int rb = want.RowBytes();
  for (int y = 0; y < want.Height(); ++y)
    std::memcpy(rows.data() + size_t(y) * rb, want.ScanLine(y), rb);
  ExpectRows(g, want.BitCount(), want.Width(), want.Height(), rows, what);
}

inline void ExpectSameImage(const TGraphic* g, const QImage& want, const std::string& what = {}) {
  const auto* p = dynamic_cast<const TPngPicture*>(g);
  ASSERT_NE(p, nullptr) << what;
  const QImage a = p->Image().convertToFormat(QImage::Format_ARGB32);
  const QImage b = want.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(a.size(), b.size()) << what;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << what;
}

// A small picture with transparency.
inline QImage AlphaImage(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y,
                   qRgba(x * 40 % 256, y * 50 % 256, (x + y) * 20 % 256, (x * 60 + 15) % 256));
  return img;
}

struct ImgSize {
  int32_t w = -9, h = -9, px = -9, py = -9;
  TGraphicType type = gtNone;
  bool ok = false;
};
inline ImgSize SizeOf(TWMImages& lib, int32_t i) {
  ImgSize s;
  s.type = static_cast<TGraphicType>(99);
  s.ok = lib.GetImgSize(i, s.w, s.h, s.px, s.py, s.type);
  return s;
}

}  // namespace pkgtest
