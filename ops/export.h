#pragma once
// Batch export into a folder named after the library, and the export of one
// image.
#include <cstdint>
#include <string>
#include <vector>

#include "core/wmimages.h"
#include "ops/common.h"

// The picture files of a batch export: BMP (a bitmap as BMP, a PNG picture
// as its own PNG file), or PNG for every picture (a bitmap's black pixels
// transparent).
enum TExportFormat { efBmp = 0, efPng = 1 };

struct TExportOptions {
  std::string Folder;  // "图片文件夹:"; the export folder is made inside it
  int32_t StartIndex = 0;
  int32_t EndIndex = 0;
  bool SkipEmpty = false;  // "不导出空图片"
  TExportFormat Format = efBmp;
};

struct TExportResult {
  bool Refused = false;       // folder empty or missing, or export folder not made
  bool RangeInvalid = false;  // nothing exported, no message (as the dialog)
  bool Stopped = false;
  std::string ExportDir;  // Folder/<library name without extension>/
  int Pictures = 0;       // picture files written
  int Empties = 0;        // 0-byte files of empty images written
  int Skipped = 0;        // empty images left out, pictures of another class
  int Failed = 0;         // files that could not be written
  std::vector<std::string> FailedFiles;
  std::string Message;  // empty when RangeInvalid
};

// File name of an exported image: ExportName for BMP exports, NNNNN.png for
// PNG exports.
std::string ExportFileName(int32_t index, TExportFormat format, bool pngPicture);

// Export folder for a library file inside Folder, with a trailing separator.
std::string ExportFolderFor(const std::string& Folder, const std::string& LibraryFile);

TExportResult ExportImages(TWMImages& lib, const TExportOptions& opt,
                           const TProgressFn& progress = {});

// Export of one image ("导出"): writes Folder/NNNNN.BMP or .PNG. Returns the
// message; `written` gets the file written ("" when nothing was).
std::string ExportOne(TWMImages& lib, int32_t index, const std::string& Folder,
                      std::string* written = nullptr);
// The same under a file name of the caller's choice.
std::string ExportOneTo(TWMImages& lib, int32_t index, const std::string& File,
                        std::string* written = nullptr);
// Image `index` is written as a PNG file (a PNG picture), not as a BMP.
bool IsPngExport(TWMImages& lib, int32_t index);
