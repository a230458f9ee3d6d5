#pragma once
// Copying every image of one library into another.
#include <memory>
#include <string>

#include "core/wmimages.h"
#include "ops/common.h"

struct TConvertResult {
  int Images = 0;
  int Pictures = 0;
  int Empties = 0;
  int MiniMarkers = 0;
  int Widened = 0;  // 8-bit pictures with their own palette stored at 24 bits
  bool Stopped = false;
};
// Copies every image of src, in order, into dst (a new, open, writable
// library): offsets, picture kinds, empty images and -1 markers kept; every
// pixel keeps its colour.
TConvertResult ConvertImages(TWMImages& src, TWMImages& dst, const TProgressFn& progress = {});

// Writes the new library DstPath (its files replaced when they exist) with
// every image of src. A failure removes what was written and rethrows; the
// library comes back open (null when its kind cannot be created).
std::unique_ptr<TWMImages> ConvertToNewFile(TWMImages& src, const std::string& DstPath,
                                            const std::string& Password, TConvertResult& result,
                                            const TProgressFn& progress = {});
// Removes a library's files (the data file and its index file).
void RemoveLibraryFiles(const std::string& path);
