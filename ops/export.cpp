// Batch export into a folder named after the library, and the export of one
// image.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/fileio.h"
#include "core/picfile.h"
#include "ops/common.h"
#include "ops/export.h"
#include "ops/placement.h"
#include "ops/rgba.h"
#include "ops/workers.h"

namespace {

// Adds a trailing '/' only when one is missing; an empty folder gives "/", and "out" gives "out/".
std::string WithSlash(const std::string& dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// The library file name without folder and extension.
std::string BaseName(const std::string& file) {
  // Cuts off as many trailing characters as ExtractFileExt returns for the name, so the folder
  // part is dropped first and only the last extension goes.
  const std::string name = ExtractFileName(file);
  return name.substr(0, name.size() - ExtractFileExt(name).size());
}

// Opening with fmCreate and letting the stream close leaves a 0-byte file, which the batch import
// reads back as an empty image rather than an unreadable one.
void WriteEmptyFile(const std::string& path) { TFileStream fs(path, TFileStream::fmCreate); }

// Writes one exported picture file. A batch writes thousands of new files, so
// they are written plainly (every write checked) rather than each through a
// synchronised save; a file left incomplete by a failure is removed.
bool WritePictureFile(const std::string& path, const QByteArray& bytes) {
  // An encoder that produced no bytes counts as a failed file, and no file is created for it.
  if (bytes.isEmpty()) return false;
  try {
    TFileStream fs(path, TFileStream::fmCreate);
    fs.Write(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
  } catch (const std::exception&) {
    std::error_code ec;
    // Only a file is removed here; a folder that happens to have this name is left in place.
    if (!std::filesystem::is_directory(path, ec)) std::filesystem::remove(path, ec);
    return false;
  }
}

bool WritePicture(const TDib* dib, const TPngPicture* png, TExportFormat format,
                  const std::string& path) {
  try {
    // A PNG picture is written from its own PNG bytes whatever the chosen format; only bitmaps
    // follow efPng or efBmp.
    if (png) return WritePictureFile(path, png->SavePng());
    return WritePictureFile(
        path, format == efPng ? EncodePng(TransparentRgba(*dib)) : DibToBmpBytes(*dib));
  } catch (const std::exception&) {
    return false;  // the picture could not be encoded
  }
}

}  // namespace

std::string ExportFileName(int32_t index, TExportFormat format, bool pngPicture) {
  // For a PNG export, the upper-case extension from ExportName is swapped for lower case, so index
  // 12 gives "00012.png".
  if (format == efBmp) return ExportName(index, pngPicture);
  std::string name = ExportName(index, true);
  return name.substr(0, name.size() - 3) + "png";
}

std::string ExportFolderFor(const std::string& Folder, const std::string& LibraryFile) {
  return WithSlash(TrimText(Folder)) + BaseName(LibraryFile) + "/";
}

TExportResult ExportImages(TWMImages& lib, const TExportOptions& opt, const TProgressFn& progress) {
  TExportResult r;
  const std::string field = TrimText(opt.Folder);
  if (const char* refusal = FolderRefusal(field)) {
    r.Refused = true;
    r.Message = refusal;
    return r;
  }
  r.ExportDir = ExportFolderFor(field, lib.FileName());
  // The trailing separator is dropped so the folder can be tested and created; only this last
  // level is made, since FolderRefusal has already required the parent to exist.
  const std::string dir = r.ExportDir.substr(0, r.ExportDir.size() - 1);
  if (!DirectoryExists(dir)) {
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    // The error code is ignored; whether the folder now exists decides, so a folder made by
    // another process at the same moment still counts.
    if (!DirectoryExists(dir)) {
      r.Refused = true;
      r.Message = opsmsg::kExportDirFailed;
      return r;
    }
  }

  const int32_t s = opt.StartIndex, e = opt.EndIndex;
  // The range is not clamped, unlike the delete dialog; a start of 3 with an end of 2, or an end
  // past the last image, exports nothing and leaves Message empty.
  if (!(s <= e && s >= 0 && e < lib.ImageCount())) {
    r.RangeInvalid = true;
    return r;
  }
  const int total = e - s + 1;

  // The library is read here; the workers decode each picture, encode it and
  // write its files. What a run writes does not depend on their number.
  std::mutex lock;
  // Workers finish in any order, so failures and counters are updated under one mutex.
  auto fail = [&r, &lock](const std::string& file) {
    std::lock_guard<std::mutex> hold(lock);
    ++r.Failed;
    r.FailedFiles.push_back(file);
  };
  auto count = [&lock](int& counter) {
    std::lock_guard<std::mutex> hold(lock);
    ++counter;
  };
  const unsigned threads = WorkerCount() > 1 ? WorkerCount() : 0;
  TWorkQueue workers(threads, size_t{threads} * 4, TOrderedWork<int>::kBatch);

  for (int32_t i = s; i <= e; ++i) {
    std::shared_ptr<TRawPicture> raw;
    TRawPicture::TFacts facts;
    bool readable = true;
    try {
      // Reading stays on this thread; only decoding, encoding and writing run on the workers.
      raw = lib.ReadRawImage(i, facts);
    } catch (const std::exception&) {
      // A damaged image: counted with the files that could not be written.
      readable = false;
    }
    // Do not let a long export hold every decoded picture in the cache.
    lib.FreeBitmap(i);
    if (!readable) {
      fail(r.ExportDir + ExportFileName(i, opt.Format, false));
    } else {
      workers.Push(
          [&r, &opt, &fail, &count, raw, i, pt = TPoint{facts.X, facts.Y}, kind = facts.Kind] {
            std::shared_ptr<const TGraphic> g;
            try {
              if (raw) g = raw->Decode();
            } catch (const std::exception&) {
              fail(r.ExportDir + ExportFileName(i, opt.Format, false));
              return;
            }
            if (!g || g->Empty()) {
              // An empty image is either skipped or written as a 0-byte file, with its offset and
              // kind recorded through SetPoint.
              if (opt.SkipEmpty) {
                count(r.Skipped);
                return;
              }
              const std::string file = r.ExportDir + ExportFileName(i, opt.Format, false);
              try {
                SetPoint(file, pt, kind);
                WriteEmptyFile(file);
                count(r.Empties);
              } catch (const std::exception&) {
                fail(file);
              }
              return;
            }
            const auto* dib = dynamic_cast<const TDib*>(g.get());
            const auto* png = dynamic_cast<const TPngPicture*>(g.get());
            // A decoded picture that is neither a bitmap nor a PNG picture is counted as skipped,
            // not as failed.
            if (!dib && !png) {
              count(r.Skipped);
              return;
            }
            // The file name uses the picture's class, so a PNG picture in a BMP export becomes
            // NNNNN.PNG.
            const std::string file = r.ExportDir + ExportFileName(i, opt.Format, png != nullptr);
            bool ok = false;
            try {
              SetPoint(file, pt, kind);
              ok = WritePicture(dib, png, opt.Format, file);
            } catch (const std::exception&) {
              ok = false;
            }
            if (ok)
              count(r.Pictures);
            else
              fail(file);
          });
    }
    // Progress counts images handed to the workers, not files already written.
    if (progress && !progress(i - s + 1, total)) {
      r.Stopped = i < e;
      break;
    }
  }
  // Finish must run before the counters are read, because workers may still be writing.
  workers.Finish();
  // Sorting gives a stable list regardless of the order in which the workers failed.
  std::sort(r.FailedFiles.begin(), r.FailedFiles.end());
  // Failures take precedence over a stop; a stop reports the pictures and empty files written, for
  // example 40 pictures and 2 empties give 42.
  r.Message = r.Failed    ? opsmsg::ExportPartial(r.Failed)
              : r.Stopped ? opsmsg::ExportStopped(r.Pictures + r.Empties)
                          : opsmsg::kExportOk;
  return r;
}

std::string ExportOne(TWMImages& lib, int32_t index, const std::string& Folder,
                      std::string* written) {
  // An index outside the library returns an empty message and writes nothing.
  if (index < 0 || index >= lib.ImageCount()) {
    if (written) written->clear();
    return {};
  }
  return ExportOneTo(lib, index, WithSlash(Folder) + ExportName(index, IsPngExport(lib, index)),
                     written);
}

bool IsPngExport(TWMImages& lib, int32_t index) {
  // Only an image stored as gtRealPng gets a .PNG name; other kinds are written as BMP.
  return index >= 0 && index < lib.ImageCount() && lib.GetGraphicType(index) == gtRealPng;
}

std::string ExportOneTo(TWMImages& lib, int32_t index, const std::string& File,
                        std::string* written) {
  if (written) written->clear();
  if (index < 0 || index >= lib.ImageCount()) return {};
  // Unlike the batch export, this reads through the library's picture cache.
  std::shared_ptr<const TGraphic> g = lib.GetGraphic(index);
  if (!g) return {};
  const auto* dib = dynamic_cast<const TDib*>(g.get());
  const auto* png = dynamic_cast<const TPngPicture*>(g.get());
  if (!dib && !png) return {};
  // A bitmap is written as a BMP file and a PNG picture as its own PNG file, whatever the
  // extension of File.
  const bool ok = dib ? WriteDibAsBmp(*dib, File) : WritePngPicture(*png, File);
  if (!ok) return opsmsg::kExportFailed;
  if (written) *written = File;
  return opsmsg::kExportOk;
}
