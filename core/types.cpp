/*
 * Converts between pixel format codes and bit depths, for the 8, 16, 24 and 32-bit formats only.
 */
#include "core/types.h"

int BitsOfPixelFormat(TPixelFormat f) {
  switch (f) {
    case pf8bit: return 8;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    // pf1bit, pf4bit, pf15bit, pfDevice and pfCustom all give 0.
    default: return 0;
  }
}

TPixelFormat PixelFormatOfBits(int bits) {
  switch (bits) {
    case 8: return pf8bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    // A depth such as 1, 4 or 15 gives pfDevice, so only 8/16/24/32 survive a round trip.
    default: return pfDevice;
  }
}
