#pragma once
// Test helper: writes small compressed (.wzl/.wzx) and palette (.wil/.wix)
// libraries byte by byte from plain image descriptions. It lays the files out
// at explicit offsets and compresses with zlib itself, so it does not share a
// line with the library code it is meant to check. Link ZLIB::ZLIB.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"

namespace fixtures {

// How an image is stored.
enum class Store {
  Compressed,     // record + zlib stream of the padded rows, bottom row first
  Uncompressed,   // record with length 0 + width*height*bpp bytes, bottom row first
  OffsetOnly,     // record of size 0 x 0 that only carries px, py
  NoRecord,       // index entry 0
  MiniClient,     // index entry -1
  DamagedStream,  // record whose 24 data bytes are not a zlib stream
};

struct FixtureImage {
  Store store = Store::Compressed;
  int bits = 16;
  int width = 0;
  int height = 0;
  int px = 0;
  int py = 0;
  int enc1 = -1;     // pixel format byte of a compressed-library record; -1: from bits
  uint8_t enc2 = 0;  // picture-kind mark (9 = PNG mark)
  // Pixels top row first, width * bits/8 bytes per row, no padding.
  std::vector<uint8_t> pixels;

  int BytesPerPixel() const { return bits / 8; }
  int TightRow() const { return width * BytesPerPixel(); }
  int PaddedRow() const { return ((width * bits + 31) / 32) * 4; }
};

// A pattern that differs in every byte position and between seeds.
inline std::vector<uint8_t> Pattern(int bits, int width, int height, unsigned seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * (bits / 8));
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<uint8_t>((i * 37 + seed * 101 + 11) % 251);
  return p;
}

inline FixtureImage Picture(int bits, int width, int height, int px = 0, int py = 0,
                            unsigned seed = 1, Store store = Store::Compressed) {
  FixtureImage s;
  s.store = store;
  s.bits = bits;
  s.width = width;
  s.height = height;
  s.px = px;
  s.py = py;
  s.pixels = Pattern(bits, width, height, seed);
  return s;
}

// A picture of noise: its stream is about as long as its rows, so a large
// one takes more than one read of its record.
inline FixtureImage NoisyPicture(int bits, int width, int height, unsigned seed,
                                 Store store = Store::Compressed) {
  FixtureImage s = Picture(bits, width, height, 0, 0, seed, store);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : s.pixels) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return s;
}

inline FixtureImage Entry(Store store, int px = 0, int py = 0) {
  FixtureImage s;
  s.store = store;
  s.px = px;
  s.py = py;
  return s;
}

// Little-endian byte buffer.
struct Bytes {
  std::vector<uint8_t> b;
  size_t size() const { return b.size(); }
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    u8(v & 0xFF);
    u8(v >> 8);
  }
  void i16(int v) { u16(static_cast<uint16_t>(v & 0xFFFF)); }
  void i32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(u >> (8 * i)));
  }
  void raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  // A fixed-size text field: `text` from its first byte, zeros to the end.
  void field(const std::string& text, size_t n) {
    const size_t k = text.size() < n ? text.size() : n;
    raw(text.data(), k);
    zeros(n - k);
  }
};

using testsupport::ReadFile;
using testsupport::WriteFile;

inline int32_t ReadI32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{b.at(at + i)} << (8 * i);
  return static_cast<int32_t>(v);
}
inline int16_t ReadI16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// Rows bottom first; padded to 4 bytes when `padded`.
inline std::vector<uint8_t> BottomUp(const FixtureImage& s, bool padded) {
  const size_t tight = static_cast<size_t>(s.TightRow());
  const size_t row = padded ? static_cast<size_t>(s.PaddedRow()) : tight;
  std::vector<uint8_t> out(row * s.height, 0);
  for (int r = 0; r < s.height; ++r)
    std::memcpy(out.data() + r * row, s.pixels.data() + (s.height - 1 - r) * tight, tight);
  return out;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  uLongf len = compressBound(in.size());
  std::vector<uint8_t> out(len);
  if (compress2(out.data(), &len, in.data(), in.size(), 9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(len);
  return out;
}

inline uint8_t EncOfBits(int bits) {
  switch (bits) {
    case 8: return 3;
    case 16: return 5;
    case 24: return 6;
    case 32: return 7;
    default: return 0;
  }
}

// ---- compressed library ----

struct WzlOptions {
  std::string title = "www.selvane-res.com";
  std::optional<int32_t> headerCount;  // data file count; default: number of images
  std::optional<int32_t> indexCount;   // index file count; default: number of images
  std::optional<size_t> indexEntries;  // entries the index file holds; default: all
  bool writeIndex = true;
  std::string indexExt = ".wzx";  // extension of the index file
};

// Writes `path` (the data file) and its index file; returns the index entries.
inline std::vector<int32_t> WriteWzl(const std::string& path,
                                     const std::vector<FixtureImage>& images,
                                     const WzlOptions& opt = {}) {
  Bytes data;
  data.field(opt.title, 44);
  data.i32(opt.headerCount.value_or(static_cast<int32_t>(images.size())));
  data.zeros(16);

  std::vector<int32_t> entries;
  for (const FixtureImage& s : images) {
    if (s.store == Store::NoRecord || s.store == Store::MiniClient) {
      entries.push_back(s.store == Store::NoRecord ? 0 : -1);
      continue;
    }
    entries.push_back(static_cast<int32_t>(data.size()));
    std::vector<uint8_t> payload;
    uint32_t len = 0;
    const bool sized = s.store != Store::OffsetOnly;
    if (s.store == Store::Compressed) {
      payload = Deflate(BottomUp(s, true));
      len = static_cast<uint32_t>(payload.size());
    } else if (s.store == Store::Uncompressed) {
      payload = BottomUp(s, false);
    } else if (s.store == Store::DamagedStream) {
      payload.assign(24, 0xAB);
      len = 24;
    }
    data.u8(sized ? static_cast<uint8_t>(s.enc1 >= 0 ? s.enc1 : EncOfBits(s.bits)) : 0);
    data.u8(s.enc2);
    data.u8(0);
    data.u8(0);
    data.i16(sized ? s.width : 0);
    data.i16(sized ? s.height : 0);
    data.i16(s.px);
    data.i16(s.py);
    data.i32(static_cast<int32_t>(len));
    data.raw(payload.data(), payload.size());
  }
  WriteFile(path, data.b);

  if (opt.writeIndex) {
    Bytes idx;
    idx.field(opt.title, 44);
    idx.i32(opt.indexCount.value_or(static_cast<int32_t>(entries.size())));
    const size_t n = opt.indexEntries.value_or(entries.size());
    for (size_t i = 0; i < n && i < entries.size(); ++i) idx.i32(entries[i]);
    const std::string base = path.substr(0, path.rfind('.'));
    WriteFile(base + opt.indexExt, idx.b);
  }
  return entries;
}

// ---- palette library ----

struct WilOptions {
  int bits = 8;                        // 8, 16, 24, 32: sets ColorCount
  bool oldLayout = false;              // 56-byte header and 48-byte index header
  std::optional<int32_t> colorCount;   // overrides the value from bits
  std::optional<int32_t> headerCount;  // default: number of images
  std::optional<int32_t> indexCount;   // default: number of images
  std::optional<size_t> indexEntries;  // entries the index file holds; default: all
  bool writeIndex = true;
  std::string indexExt = ".wix";
};

// The palette the writer stores: entry 0 black with a zero reserved byte (so
// an old-layout file has 0 at position 56), the others distinct.
inline std::vector<uint8_t> FixturePalette() {
  std::vector<uint8_t> pal(1024, 0);
  for (int i = 1; i < 256; ++i) {
    pal[i * 4 + 0] = static_cast<uint8_t>(i);
    pal[i * 4 + 1] = static_cast<uint8_t>(255 - i);
    pal[i * 4 + 2] = static_cast<uint8_t>(i * 7);
  }
  return pal;
}

// Every image is stored as an 8-byte record and its rows, bottom row first,
// width * bpp bytes each; give each image the library's depth in `bits`.
// NoRecord and MiniClient give entries 0 and -1.
inline std::vector<int32_t> WriteWil(const std::string& path,
                                     const std::vector<FixtureImage>& images,
                                     const WilOptions& opt = {}) {
  int32_t colors = opt.bits == 8    ? 256
                   : opt.bits == 16 ? 65536
                   : opt.bits == 24 ? 16777216
                                    : 16777217;
  if (opt.colorCount) colors = *opt.colorCount;
  Bytes data;
  data.u8(6);
  data.field("Fixtur", 40);
  data.zeros(3);
  data.i32(opt.headerCount.value_or(static_cast<int32_t>(images.size())));
  data.i32(colors);
  data.i32(1024);
  if (!opt.oldLayout) data.i32(0x1234);
  const std::vector<uint8_t> pal = FixturePalette();
  data.raw(pal.data(), pal.size());

  std::vector<int32_t> entries;
  for (const FixtureImage& s : images) {
    if (s.store == Store::NoRecord || s.store == Store::MiniClient) {
      entries.push_back(s.store == Store::NoRecord ? 0 : -1);
      continue;
    }
    entries.push_back(static_cast<int32_t>(data.size()));
    data.i16(s.width);
    data.u16(static_cast<uint16_t>(s.height));
    data.i16(s.px);
    data.i16(s.py);
    const std::vector<uint8_t> rows = BottomUp(s, false);
    data.raw(rows.data(), rows.size());
  }
  WriteFile(path, data.b);

  if (opt.writeIndex) {
    Bytes idx;
    idx.u8(6);
    idx.field("Fixtur", 40);
    idx.zeros(3);
    idx.i32(opt.indexCount.value_or(static_cast<int32_t>(entries.size())));
    if (!opt.oldLayout) idx.i32(0x1234);
    const size_t n = opt.indexEntries.value_or(entries.size());
    for (size_t i = 0; i < n && i < entries.size(); ++i) idx.i32(entries[i]);
    const std::string base = path.substr(0, path.rfind('.'));
    WriteFile(base + opt.indexExt, idx.b);
  }
  return entries;
}

}  // namespace fixtures
