// Builds the workload of bench/run from a seed; the same seed gives the same
// files byte for byte.
//
//   bench_workload sprites DIR SEED   DIR/sprites20k.wzl, sprites100k.wzl and
//                                     sprites10.wzl (+ .wzx)
//   bench_workload bmps DIR SEED      DIR/bmp5000/NNNNN.bmp, 24-bit 128 x 128,
//                                     with Placements/NNNNN.bmp.txt
//   bench_workload package FILE SEED MB   a .Data of at least MB megabytes of
//                                     incompressible 32-bit pictures
//
// Sprites are 16-bit (5-6-5), 24 to 160 pixels wide and high: a shaded blob
// with a ragged outline on black, which the game draws as transparent. The
// 100,000-image library repeats the 20,000 compressed records in turn (its
// index has 100,000 distinct positions), so building it costs no more
// compression than the small one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "core/codec.h"
#include "formats/datapkg.h"

namespace {

// splitmix64: small, fast and the same everywhere.
struct TRng {
  uint64_t s;
  explicit TRng(uint64_t seed) : s(seed) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

uint64_t ImageSeed(uint64_t seed, uint64_t kind, uint64_t i) {
  TRng r(seed * 0x100000001B3ull + kind * 0x9E3779B97F4A7C15ull + i);
  return r.Next();
}

const char kTitle[] = "www.selvane.example";  // 19 characters, as new libraries carry one

struct TSprite {
  int w = 0, h = 0, px = 0, py = 0;
  int bpp = 16;
  std::vector<uint8_t> pixels;  // rows padded to 4 bytes, bottom row first
};

// A shaded blob with a ragged outline, centred in a w x h frame; the pixel
// value comes from `put` (colour components 0..255 each, never all 0).
template <typename Put>
void DrawBlob(TRng& r, int w, int h, Put put) {
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double rx = w / 2.0 - 1 - r.Below(w / 8 + 1), ry = h / 2.0 - 1 - r.Below(h / 8 + 1);
  const double freq = 0.08 + r.Below(20) / 100.0, phase = r.Below(628) / 100.0;
  const double wobble = 0.05 + r.Below(15) / 100.0;
  const int baseR = 40 + r.Below(200), baseG = 40 + r.Below(200), baseB = 40 + r.Below(200);
  for (int y = 0; y < h; ++y) {
    const double dy = (y - cy) / ry;
    if (dy * dy >= 1) continue;
    const double half = rx * std::sqrt(1 - dy * dy) * (1 + wobble * std::sin(y * freq + phase));
    const int x0 = std::max(0, static_cast<int>(cx - half));
    const int x1 = std::min(w - 1, static_cast<int>(cx + half));
    for (int x = x0; x <= x1; ++x) {
      const int shade = (x - x0) * 60 / (x1 - x0 + 1) - (y * 40 / h);
      const int grain = static_cast<int>(r.Next() & 15);
      auto clamp = [](int v) { return std::min(255, std::max(8, v)); };
      put(x, y, clamp(baseR + shade + grain), clamp(baseG + shade + grain / 2),
          clamp(baseB + shade - grain));
    }
  }
}

TSprite MakeSprite(uint64_t seed, uint64_t i) {
  TRng r(ImageSeed(seed, 1, i));
  TSprite s;
  s.w = 24 + r.Below(137);
  s.h = 24 + r.Below(137);
  s.px = -s.w / 2 + r.Below(9) - 4;
  s.py = -s.h + r.Below(9);
  const int stride = (s.w * 2 + 3) / 4 * 4;
  s.pixels.assign(size_t(stride) * size_t(s.h), 0);
  DrawBlob(r, s.w, s.h, [&](int x, int y, int cr, int cg, int cb) {
    const uint16_t v = static_cast<uint16_t>(((cr >> 3) << 11) | ((cg >> 2) << 5) | (cb >> 3));
    uint8_t* p = &s.pixels[size_t(s.h - 1 - y) * size_t(stride) + size_t(x) * 2];
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
  });
  return s;
}

void Put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<uint8_t>& b, int64_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xFF));
}

FILE* Create(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  return f;
}
void Write(FILE* f, const void* p, size_t n, const std::string& path) {
  if (n && std::fwrite(p, 1, n, f) != n) throw std::runtime_error("cannot write " + path);
}
void Close(FILE* f, const std::string& path) {
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// One stored .wzl record (16-byte image record + zlib stream).
std::vector<uint8_t> WzlRecord(const TSprite& s) {
  std::vector<uint8_t> z;
  int32_t n = 0;
  CompressBufZ(s.pixels.data(), static_cast<int32_t>(s.pixels.size()), z, n);
  std::vector<uint8_t> rec;
  rec.reserve(16 + size_t(n));
  rec.push_back(5);  // 16 bits
  rec.push_back(0);
  rec.push_back(0);
  rec.push_back(0);
  Put16(rec, s.w);
  Put16(rec, s.h);
  Put16(rec, s.px);
  Put16(rec, s.py);
  Put32(rec, n);
  rec.insert(rec.end(), z.begin(), z.begin() + n);
  return rec;
}

// Writes NAME.wzl and NAME.wzx holding `count` images, image i being
// records[i % records.size()].
void WriteWzl(const std::string& name, const std::vector<std::vector<uint8_t>>& records,
              size_t count) {
  const std::string data = name + ".wzl", index = name + ".wzx";
  std::vector<uint8_t> head(64, 0);
  std::memcpy(head.data(), kTitle, sizeof kTitle - 1);
  std::vector<uint8_t> cnt;
  Put32(cnt, int64_t(count));
  std::memcpy(&head[44], cnt.data(), 4);
  FILE* f = Create(data);
  Write(f, head.data(), head.size(), data);
  std::vector<uint8_t> entries;
  entries.reserve(count * 4);
  int64_t pos = 64;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<uint8_t>& rec = records[i % records.size()];
    if (pos > INT32_MAX) throw std::runtime_error(data + " would pass 2 GB");
    Put32(entries, pos);
    Write(f, rec.data(), rec.size(), data);
    pos += int64_t(rec.size());
  }
  Close(f, data);
  std::vector<uint8_t> ihead(48, 0);
  std::memcpy(ihead.data(), kTitle, sizeof kTitle - 1);
  std::memcpy(&ihead[44], cnt.data(), 4);
  f = Create(index);
  Write(f, ihead.data(), ihead.size(), index);
  Write(f, entries.data(), entries.size(), index);
  Close(f, index);
}

void Sprites(const std::string& dir, uint64_t seed) {
  const size_t n = 20000;
  std::vector<std::vector<uint8_t>> records(n);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (size_t i = t; i < n; i += threads) records[i] = WzlRecord(MakeSprite(seed, i));
    });
  for (std::thread& t : pool) t.join();
  WriteWzl(dir + "/sprites20k", records, n);
  WriteWzl(dir + "/sprites100k", records, 100000);
  WriteWzl(dir + "/sprites10", records, 10);
}

void Bmps(const std::string& dir, uint64_t seed) {
  const int n = 5000, w = 128, h = 128, stride = (w * 3 + 3) / 4 * 4;
  const std::string folder = dir + "/bmp5000";
  std::filesystem::create_directories(folder + "/Placements");
  std::vector<uint8_t> file;
  for (int i = 0; i < n; ++i) {
    TRng r(ImageSeed(seed, 2, uint64_t(i)));
    file.clear();
    const int pixelBytes = stride * h;
    file.push_back('B');
    file.push_back('M');
    Put32(file, 54 + pixelBytes);
    Put32(file, 0);
    Put32(file, 54);
    Put32(file, 40);
    Put32(file, w);
    Put32(file, h);
    Put16(file, 1);
    Put16(file, 24);
    Put32(file, 0);
    Put32(file, pixelBytes);
    Put32(file, 2835);
    Put32(file, 2835);
    Put32(file, 0);
    Put32(file, 0);
    file.resize(54 + size_t(pixelBytes), 0);
    uint8_t* px = file.data() + 54;
    DrawBlob(r, w, h, [&](int x, int y, int cr, int cg, int cb) {
      uint8_t* p = px + size_t(h - 1 - y) * size_t(stride) + size_t(x) * 3;
      p[0] = static_cast<uint8_t>(cb);
      p[1] = static_cast<uint8_t>(cg);
      p[2] = static_cast<uint8_t>(cr);
    });
    char name[32];
    std::snprintf(name, sizeof name, "%05d.bmp", i);
    const std::string path = folder + "/" + name;
    FILE* f = Create(path);
    Write(f, file.data(), file.size(), path);
    Close(f, path);
    char text[64];
    const int len =
        std::snprintf(text, sizeof text, "%d\r\n%d\r\n0\r\n", r.Below(101) - 50, -r.Below(100));
    const std::string place = folder + "/Placements/" + name + ".txt";
    f = Create(place);
    Write(f, text, size_t(len), place);
    Close(f, place);
  }
}

// A plain .Data (no password) of 256 x 256 32-bit pictures of noise, stored
// in zlib streams of uncompressed blocks: as large on disk as in memory and
// quick to make.
void Package(const std::string& path, uint64_t seed, int64_t megabytes) {
  const int w = 256, h = 256;
  const size_t pixelBytes = size_t(w) * size_t(h) * 4;
  const int64_t count = megabytes * 1048576 / int64_t(pixelBytes) + 1;
  const TPackageFormat& f = DataPackageFormat;
  std::vector<int32_t> index;
  {
    TFileStream s(path, TFileStream::fmCreate);
    TPackHeader head;
    head.Title = "selvane bench";
    pkgformat::WriteHeader(f, s, head);
    std::vector<uint8_t> pixels(pixelBytes), z(compressBound(uLong(pixelBytes)));
    int64_t pos = f.HeaderBlockSize;
    for (int64_t i = 0; i < count; ++i) {
      TRng r(ImageSeed(seed, 3, uint64_t(i)));
      for (size_t k = 0; k < pixelBytes; k += 8) {
        const uint64_t v = r.Next();
        std::memcpy(&pixels[k], &v, 8);
      }
      uLongf zlen = uLongf(z.size());
      if (compress2(z.data(), &zlen, pixels.data(), uLong(pixels.size()), 0) != Z_OK)
        throw std::runtime_error("compress2 failed");
      TPackImageInfo info;
      info.nWidth = w;
      info.nHeight = h;
      info.BitCount = 32;
      info.nSize = uint32_t(zlen);
      index.push_back(int32_t(pos));
      pkgformat::WriteImageInfo(f, s, pos, 0, info);
      s.Write(z.data(), zlen);
      pos = s.Position();
    }
    pkgformat::WriteIndex(s, pos, index);
    head.ImageCount = int32_t(count);
    head.IndexOffSet = int32_t(pos);
    pkgformat::WriteHeader(f, s, head);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string what = argc > 1 ? argv[1] : "";
    if (argc == 4 && what == "sprites") {
      Sprites(argv[2], std::strtoull(argv[3], nullptr, 10));
    } else if (argc == 4 && what == "bmps") {
      Bmps(argv[2], std::strtoull(argv[3], nullptr, 10));
    } else if (argc == 5 && what == "package") {
      Package(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoll(argv[4], nullptr, 10));
    } else {
      std::fprintf(stderr,
                   "usage: bench_workload sprites DIR SEED | bmps DIR SEED | "
                   "package FILE SEED MB\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_workload: %s\n", e.what());
    return 2;
  }
  return 0;
}
