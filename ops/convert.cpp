// Copying every image of one library into another of any writable kind.
#include "ops/convert.h"
#include "core/fileio.h"
#include "formats/kinds.h"
#include "ops/common.h"
#include "ops/newfile.h"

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

TConvertResult ConvertImages(TWMImages& src, TWMImages& dst, const TProgressFn& progress) {
  TConvertResult r;
  if (!dst.Validated()) throw SelvaneError(opsmsg::kLocked);
  const int32_t n = src.ImageCount();
  const std::vector<int32_t>& index = src.IndexList();
  const int32_t base = dst.ImageCount();
  std::vector<std::pair<int32_t, int32_t>> miniRuns;

  auto add = [&dst](TGraphic* pic, int32_t x, int32_t y, TGraphicType kind) {
    if (!dst.Add(pic, x, y, kind))
      throw SelvaneError("The library refused a new image: " + dst.FileName());
  };

  TUpdateGuard bracket(dst);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t entry = static_cast<size_t>(i) < index.size() ? index[i] : 0;
    if (entry < 1) {
      add(nullptr, 0, 0, gtDIB);
      if (entry == -1) {
        if (!miniRuns.empty() && miniRuns.back().second == base + i - 1)
          miniRuns.back().second = base + i;
        else
          miniRuns.emplace_back(base + i, base + i);
        ++r.MiniMarkers;
      } else {
        ++r.Empties;
      }
    } else {
      int32_t w = 0, h = 0, px = 0, py = 0;
      TGraphicType kind = gtDIB;
      src.GetImgSize(i, w, h, px, py, kind);
      std::shared_ptr<const TGraphic> g = src.GetGraphic(i);
      if (!g || g->Empty()) {
        add(nullptr, px, py, kind);
        ++r.Empties;
      } else {
        std::unique_ptr<TGraphic> copy;
        const auto* dib = dynamic_cast<const TDib*>(g.get());
        if (dib && dib->BitCount() == 8 && !SameColours(dib->ColorTable(), Bit8MainPalette)) {
          // An 8-bit picture with its own colour table (a palette library's):
          // the other kinds read 8-bit pixels through the main palette.
          copy = TDib::FromQImage(dib->ToQImage(), 24);
          FlipForStore(*copy);
          ++r.Widened;
        } else {
          copy = CopyForStore(*g);
        }
        add(copy.get(), px, py, kind);
        ++r.Pictures;
      }
      g.reset();
      src.FreeBitmap(i);
    }
    ++r.Images;
    if (progress && !progress(i + 1, n)) {
      r.Stopped = i + 1 < n;
      break;
    }
  }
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
