#pragma once
// Shared vocabulary of the library engine: picture kinds, pixel format codes,
// palette entries and the error type every engine failure derives from.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// How a stored image is encoded; one byte where a file stores it.
enum TGraphicType : uint8_t {
  gtDIB = 0,      // raw pixel rows (possibly zlib-compressed)
  gtPng = 1,      // raw pixel rows carrying a PNG mark; decoded as gtDIB
  gtRealPng = 2,  // a complete PNG file
  gtNone = 3,     // no picture (missing or unreadable record)
};

// Pixel format codes as files and BitFormat use them.
enum TPixelFormat : uint8_t {
  pfDevice = 0,  // none
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,
  pf16bit = 5,
  pf24bit = 6,
  pf32bit = 7,
  pfCustom = 8,
};

int BitsOfPixelFormat(TPixelFormat f);     // 8/16/24/32, 0 for the others
TPixelFormat PixelFormatOfBits(int bits);  // inverse for 8/16/24/32, else pfDevice

// Colour table entry: blue, green, red, reserved.
struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};
static_assert(sizeof(TRGBQuad) == 4);
using TPalette = std::array<TRGBQuad, 256>;

// The fixed 256-colour table of every 8-bit picture the system creates
// (palette libraries excepted: they carry their own).
extern const TPalette Bit8MainPalette;

// Every engine failure is a SelvaneError carrying the user-facing message.
class SelvaneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An edit refused because the image's record is damaged; the library is
// unchanged, and a command over many images may go on with the others.
class SelvaneDamagedRecord : public SelvaneError {
 public:
  using SelvaneError::SelvaneError;
};
