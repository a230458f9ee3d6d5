#pragma once
// Pictures: the in-memory picture TDib (raw pixel rows, bottom row first) and
// the decoded PNG picture TPngPicture. Both derive from TGraphic so a library
// can hand out either.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/types.h"

// Largest pixel buffer a picture may have. Sizes come from file headers, so a
// damaged header must end in an error, not in an attempt to allocate gigabytes.
inline constexpr int64_t kMaxPictureBytes = int64_t(1) << 28;

class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  // A 32-bit ARGB view of the picture for display and file writing.
  // TDib: opaque; TPngPicture: its own alpha kept.
  virtual QImage ToQImage() const = 0;
  // Bytes of memory the picture holds, for the picture cache's budget.
  virtual size_t MemorySize() const = 0;
};

// In-memory picture of 8, 16 (5-6-5), 24 or 32 bits per pixel. Rows are padded
// to 4 bytes and stored bottom row first, as in a BMP file.
class TDib final : public TGraphic {
 public:
  TDib() = default;
  TDib(int bitCount, int width, int height);  // SetBitCount then SetSize

  // Sets the bit depth (8/16/24/32) and its colour masks. Must precede SetSize
  // to take effect on the buffer; an unset depth becomes 8 when sized.
  void SetBitCount(int bits);
  int BitCount() const { return FBitCount; }
  // Allocates a zeroed buffer of RowBytes() * height bytes. Negative sizes
  // count as 0.
  void SetSize(int width, int height);

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  size_t MemorySize() const override { return FBits.size() + sizeof(TPalette); }
  int RowBytes() const;  // ((width * bpp + 31) / 32) * 4
  static int RowBytesFor(int width, int bits);
  int BytesPerPixel() const { return FBitCount / 8; }

  uint8_t* Bits() { return FBits.data(); }
  const uint8_t* Bits() const { return FBits.data(); }
  size_t BitsSize() const { return FBits.size(); }
  // Row counted from the top (row 0 is the top row, stored last).
  uint8_t* ScanLine(int rowFromTop);
  const uint8_t* ScanLine(int rowFromTop) const;

  TPalette& ColorTable() { return FColorTable; }
  const TPalette& ColorTable() const { return FColorTable; }
  uint32_t RedMask() const { return FRedMask; }
  uint32_t GreenMask() const { return FGreenMask; }
  uint32_t BlueMask() const { return FBlueMask; }

  void FlipVertical();      // top-for-bottom, in place
  void MirrorHorizontal();  // left-for-right, in place
  // Fills with a colour given as 0xRRGGBB (at 8 bits: the nearest table entry).
  void Fill(uint32_t rgb);
  // Draws src onto this picture with its top-left at (x, y), converting pixels
  // into this picture's format (at 8 bits: nearest entry of the colour table).
  void Draw(const TDib& src, int x, int y);

  // Colour of one pixel as 0xRRGGBB (x, y from the top-left).
  uint32_t PixelRGB(int x, int y) const;

  std::unique_ptr<TGraphic> Clone() const override;
  QImage ToQImage() const override;  // QImage::Format_RGB32
  // The picture resized to width x height by taking the nearest pixel, in
  // QImage::Format_RGB32, the format a window is painted in, so that drawing
  // it again and again copies rows. It converts only the pixels it takes, so
  // a thumbnail costs its own size rather than the picture's.
  QImage ToQImageScaled(int width, int height) const;
  // Builds a picture of the given depth from any QImage (8 bits: matched to
  // `palette` by nearest colour).
  static std::unique_ptr<TDib> FromQImage(const QImage& img, int bits,
                                          const TPalette& palette = Bit8MainPalette);

 private:
  int FBitCount = 0;
  int FWidth = 0;
  int FHeight = 0;
  uint32_t FRedMask = 0, FGreenMask = 0, FBlueMask = 0;
  TPalette FColorTable{};
  std::vector<uint8_t> FBits;
};

// Index of the main-palette entry nearest to an 0xRRGGBB colour (table driven).
uint8_t NearestMainPaletteIndex(uint32_t rgb);
// Nearest entry of any palette.
uint8_t NearestPaletteIndex(const TPalette& pal, uint32_t rgb);

// A decoded PNG that keeps its own format and transparency. When it was read
// from bytes and never modified, SavePng writes those bytes back unchanged.
class TPngPicture final : public TGraphic {
 public:
  TPngPicture() = default;
  explicit TPngPicture(QImage img) : FImage(std::move(img)) {}
  // Decodes a complete PNG file; returns null when the bytes are not a PNG.
  static std::unique_ptr<TPngPicture> FromPngBytes(const QByteArray& bytes);

  int Width() const override { return FImage.width(); }
  size_t MemorySize() const override {
    return static_cast<size_t>(FImage.sizeInBytes()) + static_cast<size_t>(FOriginal.size());
  }
  int Height() const override { return FImage.height(); }
  std::unique_ptr<TGraphic> Clone() const override;
  QImage ToQImage() const override;  // ARGB32, alpha kept

  const QImage& Image() const { return FImage; }
  void SetImage(QImage img);   // replaces the picture; original bytes dropped
  QByteArray SavePng() const;  // a complete PNG file

 private:
  QImage FImage;
  QByteArray FOriginal;
};

using TGraphicPtr = std::shared_ptr<TGraphic>;
