// The outside-picture loader on arbitrary bytes: from memory and from a file.
//
// The loader promises never to throw and to give either nothing or a picture
// the libraries accept. Both ways in must agree, and a picture it gave must
// survive what an export and a new import do with it: written as BMP and
// loaded again it keeps its size, depth and colours.
#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/graphic.h"
#include "core/picfile.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"
#include "ops/ops.h"

namespace {

// The round trip compares every pixel; larger pictures are only loaded.
constexpr int64_t kRoundTripPixelCap = int64_t{1} << 18;

// The largest picture any library kind stores (a package's 16-bit sizes).
constexpr int kLibraryMaxSide = 65535;

void CheckLoaded(const TGraphic* g, TGraphicType kind) {
  if (!g) return;
  fuzz::Check(!g->Empty(), "the loader gave an empty picture");
  // The loader is to give pictures the libraries accept; a larger one costs
  // its full size to decode only to be refused (open finding
  // "picture-too-large": a tiny run-length BMP claims millions of rows).
  if ((g->Width() > kLibraryMaxSide || g->Height() > kLibraryMaxSide) &&
      !fuzz::Tolerated("picture-too-large"))
    fuzz::Fail("the loader gave a " + std::to_string(g->Width()) + " x " +
               std::to_string(g->Height()) + " picture, larger than any library stores");
  if (kind == gtRealPng) {
    fuzz::Check(dynamic_cast<const TPngPicture*>(g) != nullptr,
                "a PNG file did not give a PNG picture");
    return;
  }
  fuzz::Check(kind == gtDIB, "the loader gave a picture kind other than gtDIB or gtRealPng");
  const auto* dib = dynamic_cast<const TDib*>(g);
  fuzz::Check(dib != nullptr, "a picture that is not a PNG did not give a TDib");
  const int bits = dib->BitCount();
  fuzz::Check(bits == 8 || bits == 16 || bits == 24 || bits == 32,
              "the loader gave a picture of a depth the libraries do not store");
  fuzz::Check(dib->BitsSize() == size_t(dib->RowBytes()) * size_t(dib->Height()),
              "the loader gave a picture whose buffer does not match its size");
}

void CheckBmpRoundTrip(const TDib& dib) {
  if (int64_t{dib.Width()} * dib.Height() > kRoundTripPixelCap) return;
  const QByteArray bmp = DibToBmpBytes(dib);
  fuzz::Check(!bmp.isEmpty(), "a loaded picture could not be written as BMP");
  TGraphicType kind = gtNone;
  const std::unique_ptr<TGraphic> back = LoadDIBFromFileStream(bmp, kind);
  const auto* again = dynamic_cast<const TDib*>(back.get());
  fuzz::Check(again != nullptr && kind == gtDIB, "a BMP written from a picture did not load");
  fuzz::Check(again->Width() == dib.Width() && again->Height() == dib.Height() &&
                  again->BitCount() == dib.BitCount(),
              "a picture written as BMP came back in another size or depth");
  for (int y = 0; y < dib.Height(); ++y)
    for (int x = 0; x < dib.Width(); ++x)
      if (again->PixelRGB(x, y) != dib.PixelRGB(x, y))
        fuzz::Fail("a picture written as BMP came back with other colours at (" +
                   std::to_string(x) + ", " + std::to_string(y) + ")");
}

// A run-length BMP of a hundred bytes can claim tens of millions of pixels,
// which the loader decodes in full (open finding "rle-bomb"); while that is
// let through, such inputs are skipped so the fuzzer gets on.
bool RunLengthBomb(const uint8_t* d, size_t n) {
  if (n < 34 || d[0] != 'B' || d[1] != 'M') return false;
  const auto u32 = [d](size_t at) {
    return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 |
           uint32_t{d[at + 3]} << 24;
  };
  if (u32(14) < 40) return false;
  const uint32_t compression = u32(30);
  if (compression != 1 && compression != 2) return false;
  const int64_t w = static_cast<int32_t>(u32(18));
  const int64_t h = static_cast<int32_t>(u32(22));
  return std::abs(w) * std::abs(h) > (int64_t{1} << 22);
}

}  // namespace

int FuzzPicture(const uint8_t* data, size_t size) {
  if (fuzz::Tolerated("rle-bomb") && RunLengthBomb(data, size)) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TGraphicType kind = gtNone;
  const std::unique_ptr<TGraphic> pic = LoadDIBFromFileStream(bytes, kind);
  CheckLoaded(pic.get(), kind);

  const std::string path = fuzz::FreshDir("picture") + "/picture.bmp";
  fuzz::WriteBytes(path, data, size);
  TGraphicType fileKind = gtNone;
  const std::unique_ptr<TGraphic> fromFile = LoadDIBFromFile(path, fileKind);
  CheckLoaded(fromFile.get(), fileKind);
  // Qt's BMP reader goes on after a failed seek in memory but not in a file,
  // so some damaged BMP files load only from memory (open finding
  // "picture-memory-vs-file").
  const bool differ = (pic == nullptr) != (fromFile == nullptr) || (pic && kind != fileKind);
  if (differ && !fuzz::Tolerated("picture-memory-vs-file"))
    fuzz::Fail(std::string("the same bytes loaded ") + (pic ? "" : "nothing ") +
               "from memory and " + (fromFile ? "" : "nothing ") + "from a file");
  if (pic && fromFile)
    fuzz::Check(pic->Width() == fromFile->Width() && pic->Height() == fromFile->Height(),
                "the same bytes gave pictures of different sizes from memory and from a file");
  if (!pic) return 0;

  if (const auto* dib = dynamic_cast<const TDib*>(pic.get())) CheckBmpRoundTrip(*dib);
  // What an import does before handing the picture to a library.
  const std::unique_ptr<TGraphic> stored = CopyForStore(*pic);
  fuzz::Check(stored && stored->Width() == pic->Width() && stored->Height() == pic->Height(),
              "the copy prepared for storing differs in size");
  return 0;
}
