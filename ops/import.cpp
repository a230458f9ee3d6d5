// Batch import of a numbered picture folder (or of runs of empty images), and
// the import of single picture files.
#include <algorithm>

#include "core/fileio.h"
#include "core/picfile.h"
#include "ops/common.h"
#include "ops/import.h"
#include "ops/placement.h"
#include "ops/workers.h"

namespace {

// One placement step: Add, or Insert/Replace at `s`.
bool Place(TWMImages& lib, TAddBitmapType how, int32_t s, TGraphic* pic, int32_t x, int32_t y,
           TGraphicType kind) {
  switch (how) {
    case t_Insert: return lib.Insert(s, pic, x, y, kind);
    case t_Replace: return lib.Replace(s, pic, x, y, kind);
    case t_Add: break;
  }
  return lib.Add(pic, x, y, kind);
}

}  // namespace

namespace {

// Whether a mode reads placement files when they are asked for.
bool ReadsPlacement(TLoadBitmapType LoadType) { return LoadType == t_BMP || LoadType == t_PT; }

// LoadBitmap with the placement file already read (null: none asked for):
// touches nothing shared, so the pictures of a batch load on the workers.
std::unique_ptr<TGraphic> LoadPicture(TLoadBitmapType LoadType, const std::string& FileName,
                                      const TPlacement* placement, int32_t& nX, int32_t& nY,
                                      TGraphicType& AGraphicType) {
  std::unique_ptr<TGraphic> source;
  TPoint pt{nX, nY};
  switch (LoadType) {
    case t_BMP:
    case t_BM: source = LoadDIBFromFile(FileName, AGraphicType); break;
    case t_PT: AGraphicType = gtDIB; break;
    case t_SM: break;
  }
  if (placement && ReadsPlacement(LoadType)) placement->ApplyTo(pt, AGraphicType);
  nX = pt.X;
  nY = pt.Y;
  // A raw bitmap cannot be stored as a complete PNG file: a placement file
  // claiming kind 2 for it would leave a record no reader can decode.
  if (source && AGraphicType == gtRealPng && dynamic_cast<TDib*>(source.get()))
    AGraphicType = gtDIB;
  return source;
}

// One picture file of a batch, made ready for the library.
struct TImportItem {
  std::unique_ptr<TPreparedPicture> Record;
  bool Unreadable = false;
  bool Reported = false;  // unreadable and not the empty file of an empty image
};

// Places a prepared picture: Add, or Insert/Replace at `s`.
bool PlacePrepared(TWMImages& lib, TAddBitmapType how, int32_t s, TPreparedPicture& p) {
  switch (how) {
    case t_Insert: return lib.InsertPrepared(s, p);
    case t_Replace: return lib.ReplacePrepared(s, p);
    case t_Add: break;
  }
  return lib.AddPrepared(p);
}

}  // namespace

std::unique_ptr<TGraphic> LoadBitmap(TLoadBitmapType LoadType, bool PlacementFiles,
                                     const std::string& FileName, int32_t& nX, int32_t& nY,
                                     TGraphicType& AGraphicType, TPlacementLookup* lookup) {
  TPlacementLookup own;
  TPlacementLookup& placements = lookup ? *lookup : own;
  TPlacement placement;
  const bool withPlacement = PlacementFiles && ReadsPlacement(LoadType);
  if (withPlacement) placement = placements.Read(FileName);
  return LoadPicture(LoadType, FileName, withPlacement ? &placement : nullptr, nX, nY,
                     AGraphicType);
}

TImportResult ImportImages(TWMImages& lib, const TImportOptions& opt, const TProgressFn& progress) {
  TImportResult r;
  if (!lib.Validated()) {
    r.Refused = true;
    r.Message = opsmsg::kLocked;
    return r;
  }

  const int32_t N = lib.ImageCount();
  int32_t s = opt.StartIndex;
  int32_t e = opt.EndIndex;
  s = std::min(s, N - 1);
  s = std::min(s, e);
  // An empty library (start clamped to -1) and typed negative starts begin
  // at image 0 instead of handing the library index -1.
  s = std::max(s, 0);
  const TPoint common = opt.PlacementFiles ? TPoint{} : ParseCommonOffset(opt.CommonOffset);
  int refused = 0;

  // Whether adding `more` images would pass the count every reader opens:
  // the library would be written, then refused by its own reader.
  auto tooMany = [&r, N](int64_t more) {
    if (int64_t{N} + more <= kMaxLibraryImages) return false;
    r.Refused = true;
    r.Message = opsmsg::kTooManyImages;
    return true;
  };

  if (opt.LoadType == t_SM) {
    if (opt.AddType == t_Replace) {
      e = std::min(e, N - 1);
      s = std::min(s, e);
    }
    if (s >= 0 && e >= s) {
      if (opt.AddType != t_Replace && tooMany(int64_t{e} - s + 1)) return r;
      const int total = e - s + 1;
      TUpdateGuard bracket(lib);
      for (int32_t i = s; i <= e; ++i) {
        if (!Place(lib, opt.AddType, i, nullptr, common.X, common.Y, gtDIB)) ++refused;
        ++r.Handed;
        if (progress && !progress(i - s + 1, total)) {
          r.Stopped = i < e;
          break;
        }
      }
      bracket.Commit();
    }
    r.Message = refused     ? opsmsg::kImportFailed
                : r.Stopped ? opsmsg::ImportStopped(r.Handed)
                            : opsmsg::kImportOk;
    return r;
  }

  const std::string field = TrimText(opt.Folder);
  if (const char* refusal = FolderRefusal(field)) {
    r.Refused = true;
    r.Message = refusal;
    return r;
  }
  const std::string folder = field.back() == '/' ? field : field + "/";

  std::vector<std::string> files;
  DoSearchFile(folder, files, opt.OnSearchEntry);
  QuickFileNameSort(files);
  const int32_t n = static_cast<int32_t>(files.size());
  r.Files = n;

  int32_t c = n;
  if (opt.AddType == t_Replace) {
    e = std::min<int64_t>(int64_t{s} + n - 1, N - 1);
    c = std::min<int64_t>(int64_t{e} - s + 1, n);
    c = std::min(c, N);
  }
  c = std::max(c, 0);

  if (n > 0 && c > 0) {
    const bool everyN =
        opt.InsertEmpty && opt.AddType == t_Add && opt.SkipNum > 0 && opt.AddNum > 0;
    const int64_t added = (opt.AddType == t_Replace ? 0 : int64_t{c}) +
                          (everyN ? int64_t{c / opt.SkipNum} * opt.AddNum : 0);
    if (tooMany(added)) return r;
    TPlacementLookup placements;
    const bool withPlacement = opt.PlacementFiles && ReadsPlacement(opt.LoadType);
    TUpdateGuard bracket(lib);
    // Placement files are read here; the workers load and compress the
    // pictures; the records are placed here, in the order of the files.
    TOrderedWork<TImportItem> work;
    int32_t read = 0;
    auto readNext = [&] {
      const std::string& file = files[read++];
      TPlacement placement;
      if (withPlacement) placement = placements.Read(file);
      work.Push([&lib, &opt, &file, placement, withPlacement, common] {
        TImportItem item;
        int32_t x = common.X, y = common.Y;
        TGraphicType kind = gtDIB;
        std::unique_ptr<TGraphic> pic =
            LoadPicture(opt.LoadType, file, withPlacement ? &placement : nullptr, x, y, kind);
        if (!pic && opt.LoadType != t_PT) {
          item.Unreadable = true;
          // An empty file is how an export writes an empty image; anything
          // else that does not load is a damaged or cut-off picture.
          item.Reported = FileSizeOf(file) > 0;
        }
        if (pic && opt.Empty1x1 && pic->Width() == 1 && pic->Height() == 1) pic.reset();
        if (pic) FlipForStore(*pic);
        item.Record = lib.PreparePicture(std::move(pic), x, y, kind);
        return item;
      });
    };
    for (int32_t I = 0; I < c; ++I) {
      while (read < c && (work.Empty() || work.HasRoom())) readNext();
      TImportItem item = work.Next();
      if (item.Unreadable) {
        ++r.Unreadable;
        if (item.Reported) r.UnreadableFiles.push_back(files[I]);
      }
      if (!PlacePrepared(lib, opt.AddType, s, *item.Record)) ++refused;
      if (opt.AddType != t_Add) ++s;
      ++r.Handed;
      item.Record.reset();
      if (everyN && (I + 1) % opt.SkipNum == 0) {
        for (int32_t k = 0; k < opt.AddNum; ++k) {
          if (!lib.Add(nullptr, 0, 0, gtDIB)) ++refused;
          ++r.EmptiesInserted;
        }
      }
      if (progress && !progress(I + 1, c)) {
        r.Stopped = I + 1 < c;
        break;
      }
    }
    work.Stop();  // pictures loaded ahead of a stop are not stored
    bracket.Commit();
  }
  r.Message = refused     ? opsmsg::kImportFailed
              : r.Stopped ? opsmsg::ImportStopped(r.Handed)
                          : opsmsg::kImportOk;
  return r;
}

TSingleImportResult ImportFiles(TWMImages& lib, const std::vector<std::string>& files,
                                TAddBitmapType mode, int32_t Index, int32_t X, int32_t Y) {
  TSingleImportResult r;
  if (!lib.Validated()) {
    r.Message = opsmsg::kLocked;
    return r;
  }
  for (const std::string& name : files) {
    TGraphicType kind = gtDIB;
    std::unique_ptr<TGraphic> pic = LoadDIBFromFile(name, kind);
    if (!pic) {
      if (!DirectoryExists(name)) r.UnreadableFiles.push_back(name);
      continue;
    }
    ++r.Loaded;
    FlipForStore(*pic);
    if (mode != t_Add && (Index < 0 || Index >= lib.ImageCount())) {
      r.Skipped = true;
      continue;
    }
    TUpdateGuard bracket(lib);
    bool ok;
    if (mode == t_Replace)
      ok = lib.Replace(Index, pic.get(), X, Y, kind);
    else if (mode == t_Insert)
      ok = lib.Insert(Index, pic.get(), X, Y, kind);
    else
      ok = lib.Add(pic.get(), X, Y, kind);
    if (ok) {
      bracket.Commit();
      ++r.Stored;
    } else {
      // A refused edit leaves nothing pending.
      bracket.Dismiss();
      ++r.Refused;
    }
  }
  if (r.Loaded > 0 && !r.Skipped) r.Message = r.Refused ? opsmsg::kImportFailed : opsmsg::kImportOk;
  return r;
}
