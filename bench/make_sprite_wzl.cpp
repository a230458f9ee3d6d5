// Writes a sprite-like compressed library to measure with: COUNT 16-bit
// pictures of 24 to 160 pixels a side, each a filled shape (disc, box or
// diamond, shaded) on black, which the client shows as transparent.
//   make_sprite_wzl <file.wzl> [count=100000] [seed=1]
// The same count and seed always give the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "core/graphic.h"
#include "formats/factory.h"

namespace {

// A small generator of its own, so that the file does not depend on the
// standard library's distributions.
struct TRandom {
  uint64_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % uint32_t(hi - lo + 1)); }
};

uint16_t Rgb565(int r, int g, int b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

std::unique_ptr<TDib> Sprite(TRandom& rnd) {
  const int w = rnd.Range(24, 160), h = rnd.Range(24, 160);
  auto dib = std::make_unique<TDib>(16, w, h);
  const int shape = rnd.Range(0, 2);
  const int r = rnd.Range(40, 255), g = rnd.Range(40, 255), b = rnd.Range(40, 255);
  // The shape leaves a margin of black around it, like a trimmed frame.
  const int mx = w / 8, my = h / 8;
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double rx = w / 2.0 - mx, ry = h / 2.0 - my;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(dib->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      bool inside = false;
      switch (shape) {
        case 0: inside = dx * dx + dy * dy <= 1.0; break;
        case 1: inside = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1; break;
        default: inside = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= 1.0; break;
      }
      if (!inside) continue;
      // Lit from the top left; never pure black, which would read as a hole.
      const int shade = 160 + static_cast<int>(95 * (1 - (dx + dy + 2) / 4));
      row[x] = Rgb565(r * shade / 255, g * shade / 255, b * shade / 255) | 0x0841;
    }
  }
  return dib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file.wzl> [count=100000] [seed=1]\n", argv[0]);
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
  TRandom rnd{argc > 3 ? std::strtoull(argv[3], nullptr, 10) * 2654435761u + 1 : 2654435762u};
  try {
    auto lib = CreateImageFile(argv[1], std::string());
    if (!lib) {
      std::fprintf(stderr, "unsupported kind: %s\n", argv[1]);
      return 1;
    }
    lib->Initialize();
    lib->BeginUpdate();
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<TDib> dib = Sprite(rnd);
      lib->Add(dib.get(), -dib->Width() / 2, -dib->Height() + 8, gtDIB);
    }
    lib->EndUpdate();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
