// Placement files: the whole input is the text of one, read by the parser and
// through the file lookup the batch import uses.
//
// The lookup must read a file exactly as the parser reads its text, and what
// SetPoint writes must parse back to the same offset and kind.
#include <string>

#include "core/types.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"
#include "ops/ops.h"

namespace {

// The lookup reads at most about this much of a file; longer texts are only
// parsed.
constexpr size_t kLookupCompareCap = size_t{1} << 20;

void CheckParsesBack(int32_t x, int32_t y, int32_t kind) {
  const auto type = static_cast<TGraphicType>(static_cast<uint8_t>(kind & 0xFF));
  int32_t x2 = 0, y2 = 0, k2 = 0;
  const int lines = ParsePlacementText(PlacementText({x, y}, type), x2, y2, k2);
  fuzz::Check(lines == 3 && x2 == x && y2 == y && k2 == static_cast<int32_t>(type),
              "placement text written for an offset did not parse back to it");
}

}  // namespace

int FuzzPlacement(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t x = 0, y = 0, kind = 0;
  const int lines = ParsePlacementText(text, x, y, kind);
  fuzz::Check(lines >= 0 && lines <= 3, "the parser read more than three lines");
  CheckParsesBack(x, y, kind);

  // The same text as a file beside a picture. Odd-sized inputs name it in
  // other letter case, so the lookup's folder listing runs too.
  const std::string dir = fuzz::FreshDir("placement");
  const std::string placements = dir + "/Placements";
  fuzz::FreshDir("placement/Placements");
  fuzz::WriteBytes(placements + (size % 2 ? "/PIC.BMP.TXT" : "/pic.bmp.txt"), text);
  for (const TGraphicType start : {gtDIB, gtRealPng}) {
    TPoint pt{123, 456};
    TGraphicType type = start;
    const bool found = GetPoint(dir + "/pic.bmp", pt, type);
    fuzz::Check(found, "the placement file beside a picture was not found");
    if (size > kLookupCompareCap) continue;
    fuzz::Check(pt.X == x && pt.Y == y, "the lookup read another offset than the parser");
    const TGraphicType want = lines >= 3 && start != gtRealPng
                                  ? static_cast<TGraphicType>(static_cast<uint8_t>(kind & 0xFF))
                                  : start;
    fuzz::Check(type == want, "the lookup set another picture kind than the parser read");
  }

  // The text rules the placement reader is built on.
  int32_t v = 0;
  if (TryStrToInt(text, v)) {
    int32_t w = 0;
    fuzz::Check(TryStrToInt(std::to_string(v), w) && w == v,
                "a number read from text did not read back from its decimal form");
  }
  int64_t v64 = 0;
  if (TryStrToInt64(text, v64)) {
    int64_t w64 = 0;
    fuzz::Check(TryStrToInt64(std::to_string(v64), w64) && w64 == v64,
                "a 64-bit number read from text did not read back from its decimal form");
  }
  (void)ParseCommonOffset(text);
  std::string token;
  const std::string rest = GetValidStr3(text, token, ", ");
  fuzz::Check(text.empty() || rest.size() < text.size(),
              "the token splitter returned a remainder as long as its input");
  const std::string trimmed = TrimText(text);
  fuzz::Check(TrimText(trimmed) == trimmed, "trimming a trimmed text changed it");
  return 0;
}
