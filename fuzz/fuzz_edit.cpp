// An editing bracket on a library opened from bytes: delete a range, move one
// image, add a small picture, close the bracket, then open the result with a
// new object and read every image.
//
// Input: a 13-byte header of edit parameters, then the library (the palette
// and compressed kinds as two files, see SplitTwoFiles).
//   0      kind: 0 .wil, 1 .wzl, 2 .Data, 3 .pak (modulo 4)
//   1      bit 0 delete, bit 1 move, bit 2 add; bits 3-4 depth of the added
//          picture (8, 16, 24, 32); bit 5 add a PNG picture; bit 6 add an
//          empty picture (offset only)
//   2-3    first image to delete (uint16, modulo image count + 2)
//   4      images to delete minus one
//   5-6    image to move (uint16, modulo image count + 2)
//   7-10   its new offset (two int16)
//   11-12  width and height of the added picture minus one (modulo 16)
//
// What must hold: a closed bracket leaves a library that opens, with the
// image count the edits that succeeded give, and with the offsets the records
// held when the bracket was closed; the added picture reads back as given. A
// bracket that failed leaves the library as it was.
#include <QImage>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "core/graphic.h"
#include "core/wmimages.h"
#include "formats/datapkg.h"
#include "formats/libfile.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"
#include "ops/ops.h"

namespace {

constexpr size_t kHeader = 13;
const char* const kDataExt[] = {".wil", ".wzl", ".Data", ".pak"};
const char* const kIndexExt[] = {".wix", ".wzx", "", ""};  // "": one file
// Bytes the header takes at the start of the data file (the palette library
// is never written).
const int32_t kHeaderBlock[] = {0, 64, 80, 60};

struct Params {
  int kind = 0;  // index into kDataExt / kIndexExt
  bool del = false, move = false, add = false, png = false, empty = false;
  int bits = 8;
  uint16_t delStart = 0;
  uint8_t delMore = 0;
  uint16_t moveIndex = 0;
  int16_t moveX = 0, moveY = 0;
  int width = 1, height = 1;
};

Params ParseParams(const uint8_t* d) {
  Params p;
  p.kind = d[0] % 4;
  p.del = d[1] & 1;
  p.move = d[1] & 2;
  p.add = d[1] & 4;
  p.bits = 8 * (1 + ((d[1] >> 3) & 3));
  p.png = d[1] & 0x20;
  p.empty = d[1] & 0x40;
  p.delStart = static_cast<uint16_t>(d[2] | (d[3] << 8));
  p.delMore = d[4];
  p.moveIndex = static_cast<uint16_t>(d[5] | (d[6] << 8));
  p.moveX = static_cast<int16_t>(d[7] | (d[8] << 8));
  p.moveY = static_cast<int16_t>(d[9] | (d[10] << 8));
  p.width = 1 + d[11] % 16;
  p.height = 1 + d[12] % 16;
  return p;
}

struct Offset {
  int32_t px = 0, py = 0;
  bool known = true;  // false: reading it failed, so there is nothing to compare
};

// Offsets as GetImgSize reports them, for the first `cap` images.
std::vector<Offset> ReportedOffsets(TWMImages& lib, int32_t cap) {
  std::vector<Offset> out(static_cast<size_t>(std::min(lib.ImageCount(), cap)));
  for (size_t i = 0; i < out.size(); ++i) {
    int32_t w = 0, h = 0;
    out[i].known =
        fuzz::Quietly([&] { lib.GetImgSize(static_cast<int32_t>(i), w, h, out[i].px, out[i].py); });
  }
  return out;
}

// Offsets the closing of the bracket is to keep: read through the library
// (so pending writes are seen) from the records the pending index points at,
// as GetImgSize reads them (no record, or one the kind cannot read: 0, 0).
std::vector<Offset> PendingOffsets(TWMImages& lib, int kind, int64_t recordsEnd, int32_t cap) {
  const std::vector<int32_t>& index = lib.IndexList();
  std::vector<Offset> out(std::min<size_t>(index.size(), static_cast<size_t>(cap)));
  // The readers take a record inside the file's header; closing the bracket
  // writes the header anew, which changes such a record (open finding
  // "record-in-header").
  const bool skipHeader = fuzz::Tolerated("record-in-header");
  // An entry that points past the records (into a package's stored index, or
  // beyond the end of the file) reads whatever lies there; the records and
  // the index a bracket appends land there, and the entry then reads them as
  // its record (open finding "dangling-entry").
  const bool skipDangling = fuzz::Tolerated("dangling-entry");
  constexpr int64_t kLargestInfoBlock = 26;  // an enveloped .pak image-info block
  for (size_t i = 0; i < out.size(); ++i) {
    if (index[i] < 1) continue;
    if (skipHeader && index[i] < kHeaderBlock[kind]) {
      out[i].known = false;
      continue;
    }
    if (skipDangling && index[i] + kLargestInfoBlock > recordsEnd) {
      out[i].known = false;
      continue;
    }
    int32_t w = 0, h = 0;
    out[i].known = fuzz::Quietly([&] { lib.DoGetImgSize(index[i], w, h, out[i].px, out[i].py); });
  }
  return out;
}

void CheckOffsets(const std::vector<Offset>& want, const std::vector<Offset>& got,
                  const char* what) {
  const size_t n = std::min(want.size(), got.size());
  for (size_t i = 0; i < n; ++i) {
    if (!want[i].known || !got[i].known) continue;
    if (want[i].px != got[i].px || want[i].py != got[i].py)
      fuzz::Fail(std::string(what) + ": image " + std::to_string(i) + " has offset (" +
                 std::to_string(got[i].px) + ", " + std::to_string(got[i].py) + "), expected (" +
                 std::to_string(want[i].px) + ", " + std::to_string(want[i].py) + ")");
  }
}

// The picture to add, as the user sees it (top row first); the library is
// handed a flipped copy, as every caller hands in-memory pictures.
std::unique_ptr<TGraphic> MakePicture(const Params& p) {
  if (p.png) {
    QImage img(p.width, p.height, QImage::Format_ARGB32);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        img.setPixel(x, y,
                     qRgba((x * 37 + y * 11) & 0xFF, (x * 5 + 90) & 0xFF, (y * 29 + 7) & 0xFF,
                           x == 0 && y == 0 ? 0x80 : 0xFF));
    return std::make_unique<TPngPicture>(img);
  }
  auto dib = std::make_unique<TDib>(p.bits, p.width, p.height);
  for (size_t i = 0; i < dib->BitsSize(); ++i)
    dib->Bits()[i] = static_cast<uint8_t>((i * 73 + p.width * 7 + p.height) % 251);
  return dib;
}

// The added picture read back from the library: same size, same colours (a
// PNG added to a compressed library comes back as rows, without its alpha).
void CheckAddedPicture(const TGraphic& given, const TGraphic* got) {
  fuzz::Check(got != nullptr, "the added picture did not read back");
  fuzz::Check(got->Width() == given.Width() && got->Height() == given.Height(),
              "the added picture read back in another size");
  const QImage a = given.ToQImage();
  const QImage b = got->ToQImage();
  const bool alpha = dynamic_cast<const TPngPicture*>(got) != nullptr;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
      if (alpha ? pa != pb : (pa & 0xFFFFFF) != (pb & 0xFFFFFF))
        fuzz::Fail("the added picture read back with other colours at (" + std::to_string(x) +
                   ", " + std::to_string(y) + ")");
    }
}

}  // namespace

int FuzzEdit(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const Params p = ParseParams(data);
  const std::string dir = fuzz::FreshDir("edit");
  const uint8_t* lib0 = data + kHeader;
  const size_t libSize = size - kHeader;
  std::string path;
  bool noIndexFile = false;
  if (*kIndexExt[p.kind]) {
    const fuzz::TwoFiles files = fuzz::SplitTwoFiles(lib0, libSize);
    path = fuzz::WriteLibrary(dir, kDataExt[p.kind], kIndexExt[p.kind], files.first, files.second);
    noIndexFile = !files.second;
  } else {
    path = fuzz::WriteLibrary(dir, kDataExt[p.kind], "",
                              std::string_view(reinterpret_cast<const char*>(lib0), libSize),
                              std::nullopt);
  }

  std::unique_ptr<TWMImages> lib = fuzz::OpenLibrary(path);
  if (!lib) return 0;
  const int32_t n0 = lib->ImageCount();
  // Adding to a library at the largest count any reader opens writes one no
  // reader opens (open finding "add-at-count-limit").
  if (p.add && n0 >= kMaxImageCount && fuzz::Tolerated("add-at-count-limit")) return 0;
  // Where the records end when the library opens: a package's stored index,
  // the end of the other kinds' data file.
  int64_t recordsEnd = FileSizeOf(path);
  if (const auto* pkg = dynamic_cast<const TWMPackageImages*>(lib.get()))
    recordsEnd = pkg->DataHeader().IndexOffSet;
  // A compressed library without its index file reads as ImageCount empty
  // images, but its edits worked on an empty index, so that a bracket left
  // only the images it added (open finding "wzl-unindexed").
  const bool unindexed = noIndexFile && p.kind == 1 && n0 > 0;
  const bool countKnown = !(unindexed && fuzz::Tolerated("wzl-unindexed"));
  const std::vector<Offset> before = ReportedOffsets(*lib, fuzz::kImageCap);

  // The bracket. Each edit may refuse (false) or report damage (SelvaneError);
  // the count follows the ones that went through.
  int64_t count = n0;
  lib->BeginUpdate();
  if (p.del) {
    const int32_t s = p.delStart % (n0 + 2);
    const int32_t e = s + p.delMore;
    bool done = false;
    fuzz::Quietly([&] { done = lib->Delete(s, e); });
    if (done) count -= int64_t{e} - s + 1;
  }
  if (p.move) {
    const int32_t i = p.moveIndex % (n0 + 2);
    fuzz::Quietly([&] { lib->SetPos(i, p.moveX, p.moveY); });
  }
  std::unique_ptr<TGraphic> picture;
  bool added = false;
  if (p.add) {
    if (!p.empty) picture = MakePicture(p);
    std::unique_ptr<TGraphic> handed = picture ? CopyForStore(*picture) : nullptr;
    const TGraphicType type = p.png ? gtRealPng : gtDIB;
    fuzz::Quietly([&] { added = lib->Add(handed.get(), p.moveY, p.moveX, type); });
    if (added) ++count;
  }
  const std::vector<Offset> pending = PendingOffsets(*lib, p.kind, recordsEnd, fuzz::kImageCap);
  const bool closed = fuzz::Quietly([&] { lib->EndUpdate(); });

  // The edited object reads on after closing (it re-opened its files).
  fuzz::ReadLikeGrid(*lib);
  const int32_t editedCount = lib->ImageCount();
  lib.reset();

  std::unique_ptr<TWMImages> again = fuzz::OpenLibrary(path);
  if (closed) {
    fuzz::Check(again != nullptr, "a library the editor closed its bracket on does not open");
    if (countKnown && again->ImageCount() != count)
      fuzz::Fail("after the bracket the library holds " + std::to_string(again->ImageCount()) +
                 " images; the edits that went through give " + std::to_string(count));
    if (countKnown && editedCount != count)
      fuzz::Fail("the edited library reports " + std::to_string(editedCount) +
                 " images; its file holds " + std::to_string(count));
    CheckOffsets(pending, ReportedOffsets(*again, fuzz::kImageCap),
                 "an offset changed when the bracket closed");
    if (countKnown && added && picture && count > 0) {
      std::shared_ptr<const TGraphic> got;
      fuzz::Quietly([&] { got = again->GetGraphic(static_cast<int32_t>(count - 1)); });
      CheckAddedPicture(*picture, got.get());
    }
  } else {
    fuzz::Check(again != nullptr, "a failed bracket left a library that does not open");
    if (again->ImageCount() != n0)
      fuzz::Fail("a failed bracket changed the image count from " + std::to_string(n0) + " to " +
                 std::to_string(again->ImageCount()));
    CheckOffsets(before, ReportedOffsets(*again, fuzz::kImageCap),
                 "a failed bracket changed an offset");
  }
  if (again) fuzz::ReadLikeGrid(*again);
  return 0;
}
