#pragma once
// The new package (.pak): the Data package's design with a 52-byte header
// record (60-byte header block), 18-byte image-info records (26 enveloped)
// carrying an extra BSize field, and fixed passwords of its own. Trimming is
// not available for this kind.
#include "formats/datapkg.h"

class TWMNewPackageImages : public TWMPackageImages {
 public:
  TWMNewPackageImages();
  // Creates an empty new package, protected when APass (UTF-8) is not empty.
  static void CreateNewFile(const std::string& FileName, const std::string& APass);
  void FitBitmap(int32_t index) override;
};
