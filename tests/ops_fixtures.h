#pragma once
// Helpers of the command tests: temporary folders, pictures with distinct
// pixels, picture files on disk and libraries built through the library's
// own Add API.
#include <stdlib.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/graphic.h"
#include "ops/ops.h"
#include "support.h"

namespace opsfix {

using testsupport::TempDir;

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  return testsupport::ReadFile(path);
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A colour that differs for every pixel and seed, opaque.
inline QRgb PatternColour(int x, int y, unsigned seed) {
  return qRgb((x * 40 + seed * 70 + 10) % 256, (y * 30 + seed * 50 + 20) % 256,
              (x * 7 + y * 13 + seed * 90 + 30) % 256);
}

inline QImage PatternImage(int w, int h, unsigned seed) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, PatternColour(x, y, seed));
  return img;
}

// An in-memory picture of the given depth holding the pattern (at 8 bits,
// main-palette indices; at 16 bits the colours are cut to 5-6-5).
inline std::unique_ptr<TDib> PatternDib(int bits, int w, int h, unsigned seed) {
  if (bits == 8) {
    auto dib = std::make_unique<TDib>(8, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        dib->ScanLine(y)[x] = static_cast<uint8_t>((x * 17 + y * 5 + seed * 31) % 256);
    return dib;
  }
  return TDib::FromQImage(PatternImage(w, h, seed), bits);
}

inline std::unique_ptr<TPngPicture> PatternPng(int w, int h, unsigned seed) {
  return std::make_unique<TPngPicture>(
      PatternImage(w, h, seed).convertToFormat(QImage::Format_ARGB32));
}

// The picture as opaque RGB, for comparing colours across picture classes.
inline QImage Rgb(const TGraphic& g) { return g.ToQImage().convertToFormat(QImage::Format_RGB32); }

inline bool SameColours(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
  return true;
}

// One image of a library built for a test.
struct ImageSpec {
  enum What { Picture, Png, Empty, Mini } what = Picture;
  int bits = 16;
  int w = 0, h = 0;
  int px = 0, py = 0;
  TGraphicType kind = gtDIB;
  unsigned seed = 1;
};

inline ImageSpec Pic(int bits, int w, int h, int px, int py, unsigned seed,
                     TGraphicType kind = gtDIB) {
  return {ImageSpec::Picture, bits, w, h, px, py, kind, seed};
}
inline ImageSpec PngPic(int w, int h, int px, int py, unsigned seed) {
  return {ImageSpec::Png, 32, w, h, px, py, gtRealPng, seed};
}
inline ImageSpec EmptyImg(int px = 0, int py = 0) { return {ImageSpec::Empty, 0, 0, 0, px, py}; }
inline ImageSpec MiniImg() { return {ImageSpec::Mini}; }

inline std::unique_ptr<TGraphic> MakePicture(const ImageSpec& s) {
  if (s.what == ImageSpec::Png) return PatternPng(s.w, s.h, s.seed);
  return PatternDib(s.bits, s.w, s.h, s.seed);
}

// Creates a library of a writable kind holding the images, through Add (so a
// compressed library keeps no picture kinds, as its own Add writes none).
inline std::unique_ptr<TWMImages> BuildLibrary(const std::string& path,
                                               const std::vector<ImageSpec>& images,
                                               const std::string& password = {}) {
  std::unique_ptr<TWMImages> lib = CreateLibrary(path, password);
  if (!lib) throw std::runtime_error("cannot create " + path);
  std::vector<int32_t> minis;
  {
    TUpdateGuard bracket(*lib);
    for (size_t i = 0; i < images.size(); ++i) {
      const ImageSpec& s = images[i];
      if (s.what == ImageSpec::Empty || s.what == ImageSpec::Mini) {
        lib->Add(nullptr, s.px, s.py, gtDIB);
        if (s.what == ImageSpec::Mini) minis.push_back(static_cast<int32_t>(i));
        continue;
      }
      std::unique_ptr<TGraphic> pic = MakePicture(s);
      FlipForStore(*pic);
      lib->Add(pic.get(), s.px, s.py, s.kind);
    }
    for (int32_t i : minis) lib->FillMiniClient(i, i);
    bracket.Commit();
  }
  return lib;
}

using testsupport::Facts;
using testsupport::ImageFacts;

}  // namespace opsfix
