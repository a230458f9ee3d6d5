#include "fuzz/fuzz_common.h"

#include <stdlib.h>  // mkdtemp

#include <QImage>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/codec.h"
#include "core/fileio.h"
#include "core/graphic.h"
#include "core/wmimages.h"
#include "formats/factory.h"
#include "ops/ops.h"

namespace fuzz {

void Fail(const std::string& what) { throw CheckFailed(what); }

void NoteSwallowed(const char* what) {
  static const bool verbose = std::getenv("SELVANE_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "[fuzz] SelvaneError: %s\n", what);
}

bool Tolerated(const char* tag) {
  static const std::string list = [] {
    const char* env = std::getenv("SELVANE_FUZZ_TOLERATE");
    std::string s(",");
    if (env) s.append(env);
    s.push_back(',');
    return s;
  }();
  std::string key(",");
  key.append(tag).push_back(',');
  return list.find(key) != std::string::npos;
}

namespace {

// Removes the scratch folder when the process ends normally; a crash leaves
// it behind for a look at the files the engine wrote.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "selvane-fuzz-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    path = t;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& WorkDir() {
  static ScratchFolder folder;
  return folder.path;
}

std::string FreshDir(const std::string& name) {
  const std::string dir = WorkDir() + "/" + name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TwoFiles SplitTwoFiles(const uint8_t* data, size_t size) {
  TwoFiles out;
  if (size < 4) {
    out.first = std::string_view(reinterpret_cast<const char*>(data), size);
    return out;
  }
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t{data[i]} << (8 * i);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (n == kNoSecondFile) {
    out.first = rest;
    return out;
  }
  const size_t k = std::min<size_t>(n, rest.size());
  out.first = rest.substr(0, k);
  out.second = rest.substr(k);
  return out;
}

std::vector<uint8_t> PackTwoFiles(const std::vector<uint8_t>& first,
                                  const std::vector<uint8_t>* second) {
  const uint32_t n = second ? static_cast<uint32_t>(first.size()) : kNoSecondFile;
  std::vector<uint8_t> out(4 + first.size() + (second ? second->size() : 0));
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(first.begin(), first.end(), out.begin() + 4);
  if (second)
    std::copy(second->begin(), second->end(), out.begin() + 4 + std::ptrdiff_t(first.size()));
  return out;
}

std::string WriteLibrary(const std::string& dir, const std::string& dataExt,
                         const std::string& indexExt, std::string_view data,
                         std::optional<std::string_view> index) {
  const std::string path = dir + "/lib" + dataExt;
  WriteBytes(path, data);
  if (index) WriteBytes(dir + "/lib" + indexExt, *index);
  return path;
}

std::unique_ptr<TWMImages> OpenLibrary(const std::string& path) {
  std::unique_ptr<TWMImages> lib = CreateImages(path, true);
  if (!lib) Fail("the factory gave no library for " + path);
  lib->SetOnFileCheck([](TWMImages*, std::string& password) { password = kPassword; });
  // The cache drops pictures by age; a clock that starts near its wrap and
  // moves a second per reading makes that trimming run, and run the same way
  // every time the input is replayed.
  lib->SetTickSource([t = uint32_t{0xFFFFC000u}]() mutable { return t += 1000; });
  try {
    lib->Initialize();
  } catch (const SelvaneError& e) {
    NoteSwallowed(e.what());
    return nullptr;
  }
  return lib;
}

namespace {

// Mirrored pictures stay cached until the library closes, so only the first
// few images are mirrored (the editor mirrors the one it animates).
constexpr int32_t kMirrorCap = 8;
// Pictures compared pixel by pixel (and libraries converted) only up to this
// size, so that the comparison stays well inside the fuzzers' time limit.
constexpr int64_t kComparePixelCap = int64_t{512} * 512;
// A record claiming a huge picture costs a large zeroed buffer per decode;
// such images are decoded once (the grid's lookup), not three times.
constexpr int64_t kSecondDecodePixelCap = int64_t{1024} * 1024;

void CheckDib(const TDib& dib) {
  Check(dib.Width() >= 0 && dib.Height() >= 0, "a picture has a negative size");
  if (dib.Empty()) return;
  const int bits = dib.BitCount();
  Check(bits == 8 || bits == 16 || bits == 24 || bits == 32, "a picture has an odd depth");
  Check(dib.BitsSize() == static_cast<size_t>(dib.RowBytes()) * size_t(dib.Height()),
        "a picture's buffer does not match its size");
}

// A picture decoded from a file of `fileSize` bytes holds no more pixel bytes
// than that file can account for (deflate expands at most about 1032:1); a
// larger one was made up around a damaged record (open finding
// "picture-without-data" while the palette library still does it).
void CheckBacked(const TDib& dib, int64_t fileSize) {
  if (fileSize < 0 || Tolerated("picture-without-data")) return;
  if (dib.BitsSize() > MaxInflatedSize(static_cast<uint64_t>(fileSize)))
    Fail("a " + std::to_string(dib.Width()) + " x " + std::to_string(dib.Height()) +
         " picture came from a file of " + std::to_string(fileSize) + " bytes");
}

void CheckGraphic(const TGraphic* g, int64_t fileSize = -1) {
  if (!g) return;
  if (const auto* dib = dynamic_cast<const TDib*>(g)) {
    CheckDib(*dib);
    CheckBacked(*dib, fileSize);
  }
  if (g->Empty()) return;
  if (int64_t{g->Width()} * g->Height() > kDisplayPixelCap) return;
  const QImage img = g->ToQImage();
  Check(img.width() == g->Width() && img.height() == g->Height(),
        "a picture converted for display changed its size");
}

}  // namespace

void ReadLikeGrid(TWMImages& lib, int32_t cap) {
  const int32_t count = lib.ImageCount();
  Check(count >= 0, "negative image count");
  const int64_t fileSize = FileSizeOf(lib.FileName());
  const int32_t n = std::min(count, cap);
  for (int32_t i = 0; i < n; ++i) {
    int32_t w = 0, h = 0, px = 0, py = 0;
    TGraphicType t = gtDIB;
    Quietly([&] { Check(lib.GetImgSize(i, w, h), "GetImgSize refused an image in range"); });
    Quietly([&] { lib.GetImgSize(i, w, h, px, py); });
    Quietly([&] { lib.GetImgSize(i, w, h, px, py, t); });
    Quietly([&] { (void)lib.GetGraphicType(i); });
    Quietly([&] { CheckGraphic(lib.GetGraphic(i).get(), fileSize); });
    // Again through the bitmap lookup, once from the cache and, for
    // pictures of a sane size, once decoded afresh (for a PNG record that
    // decodes it as raw rows) and mirrored.
    Quietly([&] { CheckGraphic(lib.GetImageBitmap(i).get(), fileSize); });
    if (int64_t{w} * h > kSecondDecodePixelCap) {
      lib.FreeBitmap(i);
      continue;
    }
    lib.FreeBitmap(i);
    std::shared_ptr<const TDib> plain;
    Quietly([&] {
      plain = lib.GetImageBitmap(i);
      CheckGraphic(plain.get(), fileSize);
    });
    if (i < kMirrorCap) {
      Quietly([&] {
        const std::shared_ptr<const TDib> mirror = lib.GetImageMirrorXBitmap(i);
        CheckGraphic(mirror.get());
        if (mirror && plain)
          Check(mirror->Width() == plain->Width() && mirror->Height() == plain->Height(),
                "a mirrored picture differs in size from the picture");
      });
    }
    plain.reset();
    lib.FreeBitmap(i);
  }
  // Outside the library every lookup answers nothing.
  for (const int32_t i : {-1, count, INT32_MAX, INT32_MIN}) {
    int32_t w = 0, h = 0;
    Quietly([&] {
      Check(!lib.GetImgSize(i, w, h), "GetImgSize answered for an image outside the library");
      Check(lib.GetGraphic(i) == nullptr, "GetGraphic answered outside the library");
      Check(lib.GetImageBitmap(i) == nullptr, "GetImageBitmap answered outside the library");
    });
  }
  lib.FreeOldBmps();
}

void VerifyLikeCli(TWMImages& lib) {
  const TVerifyResult r = VerifyImages(lib, [](int done, int) { return done < kImageCap; });
  Check(r.Checked <= lib.ImageCount(), "verify checked more images than the library holds");
}

namespace {

// Colours of two pictures that should be the same picture: alpha counts only
// when both keep it (a PNG stored as rows loses it).
bool SamePixels(const TGraphic& a, const TGraphic& b) {
  const QImage qa = a.ToQImage(), qb = b.ToQImage();
  if (qa.size() != qb.size()) return false;
  const bool alpha = dynamic_cast<const TPngPicture*>(&a) && dynamic_cast<const TPngPicture*>(&b);
  const QRgb mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
  for (int y = 0; y < qa.height(); ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(qa.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(qb.constScanLine(y));
    for (int x = 0; x < qa.width(); ++x)
      if ((ra[x] & mask) != (rb[x] & mask)) return false;
  }
  return true;
}

}  // namespace

void ConvertAndCompare(TWMImages& src, const std::string& dir, const char* dstExt) {
  // Recompressing a large (usually blank) picture takes seconds under the
  // sanitizers; such inputs are read, not converted.
  const int32_t n = std::min(src.ImageCount(), kConvertCap);
  for (int32_t i = 0; i < n; ++i) {
    int32_t w = 0, h = 0;
    if (Quietly([&] { src.GetImgSize(i, w, h); }) && int64_t{w} * h > kComparePixelCap) return;
  }
  const std::string path = dir + "/converted" + dstExt;
  std::unique_ptr<TWMImages> dst = CreateLibrary(path, "");
  Check(dst != nullptr, "no new library could be made to convert into");
  TConvertResult r;
  // A damaged image stops a conversion with its error; that is fine.
  const bool done = Quietly([&] {
    r = ConvertImages(src, *dst, [](int converted, int) { return converted < kConvertCap; });
  });
  dst.reset();
  if (!done) return;
  const std::unique_ptr<TWMImages> back = OpenLibrary(path);
  Check(back != nullptr, "a converted library does not open");
  if (back->ImageCount() != r.Images)
    Fail("a conversion of " + std::to_string(r.Images) + " images gave a library of " +
         std::to_string(back->ImageCount()));
  int64_t budget = kComparePixelCap * 4;  // pixels compared per input
  for (int32_t i = 0; i < r.Images; ++i) {
    const auto where = [i](const char* what) {
      return "converted image " + std::to_string(i) + " " + what;
    };
    int32_t w = 0, h = 0, px = 0, py = 0, w2 = 0, h2 = 0, px2 = 0, py2 = 0;
    if (Quietly([&] { src.GetImgSize(i, w, h, px, py); }) &&
        Quietly([&] { back->GetImgSize(i, w2, h2, px2, py2); }))
      if (px != px2 || py != py2) Fail(where("has another offset"));
    std::shared_ptr<const TGraphic> a, b;
    if (Quietly([&] { a = src.GetGraphic(i); }) && a && !a->Empty() &&
        int64_t{a->Width()} * a->Height() <= kComparePixelCap) {
      Quietly([&] { b = back->GetGraphic(i); });
      if (!b) Fail(where("lost its picture"));
      if (b->Width() != a->Width() || b->Height() != a->Height()) Fail(where("changed its size"));
      budget -= int64_t{a->Width()} * a->Height();
      if (budget >= 0 && !SamePixels(*a, *b)) Fail(where("changed its colours"));
    }
    a.reset();
    b.reset();
    src.FreeBitmap(i);
    back->FreeBitmap(i);
  }
}

int OpenAndRead(const char* folder, const char* dataExt, const char* indexExt,
                const char* convertExt, const uint8_t* data, size_t size) {
  const std::string dir = FreshDir(folder);
  std::string path;
  if (*indexExt) {
    const TwoFiles files = SplitTwoFiles(data, size);
    path = WriteLibrary(dir, dataExt, indexExt, files.first, files.second);
  } else {
    path = WriteLibrary(dir, dataExt, "",
                        std::string_view(reinterpret_cast<const char*>(data), size), std::nullopt);
  }
  std::unique_ptr<TWMImages> lib = OpenLibrary(path);
  if (!lib) return 0;
  ReadLikeGrid(*lib);
  VerifyLikeCli(*lib);
  ConvertAndCompare(*lib, dir, convertExt);
  return 0;
}

}  // namespace fuzz
