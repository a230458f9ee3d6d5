// Copying every image of one library into another of any writable kind.
#include "ops/convert.h"
#include "core/fileio.h"
#include "formats/kinds.h"
#include "ops/common.h"
#include "ops/newfile.h"
#include "ops/workers.h"

#include <filesystem>

namespace {

bool SameColours(const TPalette& a, const TPalette& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].rgbRed != b[i].rgbRed || a[i].rgbGreen != b[i].rgbGreen ||
        a[i].rgbBlue != b[i].rgbBlue)
      return false;
  return true;
}

}  // namespace

namespace {

// One image of the source, made ready for the target.
struct TConvertItem {
  enum TWhat { Empty, MiniMarker, Picture, Widened } What = Empty;
  std::unique_ptr<TPreparedPicture> Record;
};

// The stored form of a source picture for the target (runs on a worker).
TConvertItem PrepareCopy(const TWMImages& dst, const TRawPicture* raw, int32_t px, int32_t py,
                         TGraphicType kind) {
  TConvertItem item;
  std::shared_ptr<const TGraphic> g = raw ? raw->Decode() : nullptr;
  if (!g || g->Empty()) {
    item.Record = dst.PreparePicture(nullptr, px, py, kind);
    return item;
  }
  std::unique_ptr<TGraphic> copy;
  const auto* dib = dynamic_cast<const TDib*>(g.get());
  if (dib && dib->BitCount() == 8 && !SameColours(dib->ColorTable(), Bit8MainPalette)) {
    // An 8-bit picture with its own colour table (a palette library's):
    // the other kinds read 8-bit pixels through the main palette.
    copy = TDib::FromQImage(dib->ToQImage(), 24);
    FlipForStore(*copy);
    item.What = TConvertItem::Widened;
  } else {
    copy = CopyForStore(*g);
    item.What = TConvertItem::Picture;
  }
  item.Record = dst.PreparePicture(std::move(copy), px, py, kind);
  return item;
}

}  // namespace

TConvertResult ConvertImages(TWMImages& src, TWMImages& dst, const TProgressFn& progress) {
  TConvertResult r;
  if (!dst.Validated()) throw SelvaneError(opsmsg::kLocked);
  const int32_t n = src.ImageCount();
  const std::vector<int32_t>& index = src.IndexList();
  const int32_t base = dst.ImageCount();
  std::vector<std::pair<int32_t, int32_t>> miniRuns;

  TUpdateGuard bracket(dst);
  // The source is read here; the workers decode its pictures and compress
  // them for the target; the records are appended here, in order.
  TOrderedWork<TConvertItem> work;
  int32_t read = 0;
  auto readNext = [&] {
    const int32_t i = read++;
    const int32_t entry = static_cast<size_t>(i) < index.size() ? index[i] : 0;
    if (entry < 1) {
      TConvertItem item;
      item.What = entry == -1 ? TConvertItem::MiniMarker : TConvertItem::Empty;
      item.Record = dst.PreparePicture(nullptr, 0, 0, gtDIB);
      work.PushReady(std::move(item));
      return;
    }
    std::shared_ptr<TRawPicture> raw;
    TRawPicture::TFacts facts;
    try {
      raw = src.ReadRawImage(i, facts);
    } catch (...) {
      work.PushError(std::current_exception());
      return;
    }
    src.FreeBitmap(i);
    work.Push(
        [&dst, raw, facts] { return PrepareCopy(dst, raw.get(), facts.X, facts.Y, facts.Kind); });
  };

  for (int32_t i = 0; i < n; ++i) {
    while (read < n && (work.Empty() || work.HasRoom())) readNext();
    TConvertItem item = work.Next();
    if (!dst.AddPrepared(*item.Record))
      throw SelvaneError("The library refused a new image: " + dst.FileName());
    switch (item.What) {
      case TConvertItem::MiniMarker:
        if (!miniRuns.empty() && miniRuns.back().second == base + i - 1)
          miniRuns.back().second = base + i;
        else
          miniRuns.emplace_back(base + i, base + i);
        ++r.MiniMarkers;
        break;
      case TConvertItem::Empty: ++r.Empties; break;
      case TConvertItem::Widened: ++r.Widened; [[fallthrough]];
      case TConvertItem::Picture: ++r.Pictures; break;
    }
    ++r.Images;
    if (progress && !progress(i + 1, n)) {
      r.Stopped = i + 1 < n;
      break;
    }
  }
  work.Stop();  // images read ahead of a stop are not stored
  for (const auto& run : miniRuns)
    if (!dst.FillMiniClient(run.first, run.second))
      throw SelvaneError("The library refused the mini-client marks: " + dst.FileName());
  bracket.Commit();
  return r;
}

void RemoveLibraryFiles(const std::string& path) {
  std::error_code ec;
  for (const std::string& f : KindFilesOf(path)) std::filesystem::remove(f, ec);
}

std::unique_ptr<TWMImages> ConvertToNewFile(TWMImages& src, const std::string& DstPath,
                                            const std::string& Password, TConvertResult& result,
                                            const TProgressFn& progress) {
  RemoveLibraryFiles(DstPath);
  std::unique_ptr<TWMImages> dst;
  try {
    dst = CreateLibrary(DstPath, Password);
    if (!dst) return nullptr;
    result = ConvertImages(src, *dst, progress);
  } catch (...) {
    // A half-written library is of no use.
    dst.reset();
    RemoveLibraryFiles(DstPath);
    throw;
  }
  return dst;
}
