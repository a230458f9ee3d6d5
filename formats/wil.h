#pragma once
// TWILImages: the palette library, read only. A .wil data file (header,
// 1024-byte palette, image records of 8 bytes each followed by raw pixel rows)
// and a .wix index file. Two layouts exist: the old one has no VerFlag, so
// its headers are 4 bytes shorter. A .wis file opens as 300000 empty images.
#include <bit>
#include <cstdint>
#include <string>

#include "core/wmimages.h"

static_assert(std::endian::native == std::endian::little,
              "on-disk records are read and written as little-endian memory images");

#pragma pack(push, 1)
// Data file header (60 bytes; the old layout ends before VerFlag).
struct TWMImageHeader {
  char Title[41];  // length byte, then the text
  uint8_t Align[3];
  int32_t ImageCount;
  int32_t ColorCount;  // 256, 65536, 16777216 or larger for 8/16/24/32 bits
  int32_t PaletteSize;
  int32_t VerFlag;  // new layout only; never 0 there
};
// Index file header (52 bytes; the old layout ends before VerFlag).
struct TWMIndexHeader {
  char Title[41];
  uint8_t Align[3];
  int32_t IndexCount;
  int32_t VerFlag;
};
// One image record; the pixel rows follow at once.
struct TWMImageInfo {
  int16_t nWidth;
  uint16_t nHeight;
  int16_t px;
  int16_t py;
};
#pragma pack(pop)
static_assert(sizeof(TWMImageHeader) == 60);
static_assert(sizeof(TWMIndexHeader) == 52);
static_assert(sizeof(TWMImageInfo) == 8);

class TWILImages : public TWMImages {
 public:
  TWILImages();
  ~TWILImages() override = default;

  void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) override;
  using TWMImages::DoGetImgSize;
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px, int32_t& py,
                    TGraphicType& AGraphicType) override;
  // Creates an empty pair: a 52-byte .wix and an empty .wil. APass is not used.
  static void CreateNewFile(const std::string& FileName, const std::string& APass);
  void Initialize() override;
  // Read only: every edit is refused.
  bool Delete(int32_t StartIdx, int32_t EndIdx) override;
  bool Fill(int32_t StartIdx, int32_t EndIdx) override;
  bool FillMiniClient(int32_t StartIdx, int32_t EndIdx) override;

  // Reads the 256-colour palette of an 8-bit library into MainPalette.
  void LoadPalette();
  // Fills the image index from an index file; a missing one leaves it empty.
  void LoadIndex(const std::string& FileName);

  const TPalette& Palette() const { return MainPalette; }

 private:
  bool ReadRecord(int32_t position, TWMImageInfo& info) const;
};
