// The whole-buffer zlib codec, cross-checked against zlib itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "core/codec.h"
#include "core/types.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Zeros(size_t n) { return Bytes(n, 0); }

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Pixel rows as the libraries hold them: a background of 0 around a blob of
// a few colours with some noise.
Bytes SpriteLike(int w, int h) {
  std::mt19937 rng(7);
  Bytes b(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      if (dx * dx + dy * dy < (w / 3) * (h / 3))
        b[size_t(y) * w + x] = uint8_t(100 + (x / 8 + y / 8) % 12 + (rng() % 4 == 0));
    }
  return b;
}

Bytes ZlibCompress(const Bytes& in, int level) {
  uLongf n = compressBound(uLong(in.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), level), Z_OK);
  out.resize(n);
  return out;
}

Bytes Compress(const Bytes& in) {
  Bytes out;
  int32_t n = -1;
  CompressBufZ(in.data(), int32_t(in.size()), out, n);
  EXPECT_EQ(size_t(n), out.size());
  return out;
}

Bytes Expand(const Bytes& z, int32_t estimate = 0) {
  Bytes out;
  int32_t n = -1;
  DecompressBufZ(z.data(), int32_t(z.size()), estimate, n, out);
  EXPECT_EQ(size_t(n), out.size());
  return out;
}

Bytes ExpandKnown(const Bytes& z, size_t size, uint8_t prefill = 0xAA) {
  Bytes out(size, prefill);
  DecompressBufZKnown(z.data(), int32_t(z.size()), out.data(), size);
  return out;
}

struct Block {
  const char* name;
  Bytes data;
};

std::vector<Block> Blocks() {
  return {
      {"empty", {}},
      {"one byte", {0x42}},
      {"100000 zeros", Zeros(100000)},
      {"noise", Noise(5000, 1)},
      {"sprite", SpriteLike(256, 256)},
      // expands about a thousand times: many growth steps
      {"8 MB zeros", Zeros(8 << 20)},
  };
}

}  // namespace

TEST(Codec, RoundTripsWithExactLengths) {
  for (const Block& b : Blocks()) {
    SCOPED_TRACE(b.name);
    const Bytes z = Compress(b.data);
    ASSERT_GE(z.size(), 2u);
    // level 9 with a 32 KB window: CMF 0x78, FLG 0xDA
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0xDA);
    EXPECT_EQ(Expand(z), b.data);
    // first guesses that are too small, exact and too large
    for (int32_t est : {1, int32_t(b.data.size()), int32_t(b.data.size()) * 2 + 10})
      EXPECT_EQ(Expand(z, est), b.data) << "estimate " << est;
    EXPECT_EQ(ExpandKnown(z, b.data.size()), b.data);
  }
  // A guess far beyond what the stream can hold allocates nothing absurd.
  EXPECT_EQ(Expand(Compress(Zeros(10)), INT32_MAX), Zeros(10));
}

TEST(Codec, ZeroBytesAndLargeRatio) {
  const Bytes z0 = Compress({});
  EXPECT_LE(z0.size(), 12u);
  EXPECT_TRUE(Expand(z0).empty());

  const Bytes z = Compress(Zeros(100000));
  EXPECT_LT(z.size(), 1000u);
  const Bytes back = Expand(z);
  EXPECT_EQ(back.size(), 100000u);  // exact, not rounded to a growth step
  EXPECT_EQ(back, Zeros(100000));
}

TEST(Codec, ZlibReadsOurStreams) {
  for (const Block& b : Blocks()) {
    SCOPED_TRACE(b.name);
    const Bytes z = Compress(b.data);
    Bytes out(b.data.size() + 1);
    uLongf n = uLongf(out.size());
    ASSERT_EQ(uncompress(out.data(), &n, z.data(), uLong(z.size())), Z_OK);
    out.resize(n);
    EXPECT_EQ(out, b.data);
  }
}

TEST(Codec, ReadsStreamsMadeByZlib) {
  for (const Block& b : Blocks()) {
    for (int level : {0, 1, 6, 9}) {
      SCOPED_TRACE(testing::Message() << b.name << " level " << level);
      const Bytes z = ZlibCompress(b.data, level);
      EXPECT_EQ(Expand(z), b.data);
      EXPECT_EQ(ExpandKnown(z, b.data.size()), b.data);
    }
  }
  // A small window and another strategy are still valid zlib streams.
  const Bytes data = SpriteLike(64, 64);
  z_stream s{};
  ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 9, 1, Z_HUFFMAN_ONLY), Z_OK);
  Bytes z(deflateBound(&s, uLong(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = z.data();
  s.avail_out = uInt(z.size());
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  z.resize(s.total_out);
  deflateEnd(&s);
  EXPECT_EQ(Expand(z), data);
  EXPECT_EQ(ExpandKnown(z, data.size()), data);
}

TEST(Codec, KnownSizeCutsOrPads) {
  const Bytes data = SpriteLike(32, 32);
  const Bytes z = Compress(data);
  // shorter buffer: the first bytes, cut
  const Bytes cut = ExpandKnown(z, 100);
  EXPECT_EQ(cut, Bytes(data.begin(), data.begin() + 100));
  EXPECT_TRUE(ExpandKnown(z, 0).empty());
  // longer buffer: the data, then zeros (whatever the buffer held before)
  const Bytes padded = ExpandKnown(z, data.size() + 50);
  EXPECT_EQ(Bytes(padded.begin(), padded.begin() + data.size()), data);
  EXPECT_EQ(Bytes(padded.begin() + data.size(), padded.end()), Zeros(50));
}

TEST(Codec, BytesAfterTheStreamAreIgnored) {
  // A record may be longer than the stream it holds; both readers stop at the
  // stream's end, as zlib does.
  const Bytes data = SpriteLike(32, 32);
  Bytes z = Compress(data);
  z.insert(z.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0});
  EXPECT_EQ(Expand(z), data);
  EXPECT_EQ(Expand(z, int32_t(data.size())), data);
  EXPECT_EQ(ExpandKnown(z, data.size()), data);
  EXPECT_EQ(ExpandKnown(z, 10), Bytes(data.begin(), data.begin() + 10));
}

TEST(Codec, DamagedStreamsFailCleanly) {
  const Bytes data = SpriteLike(64, 64);
  const Bytes z = Compress(data);
  ASSERT_GT(z.size(), 50u);

  auto expectFailure = [&](const Bytes& bad, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_THROW(Expand(bad), SelvaneError);
    EXPECT_THROW(Expand(bad, int32_t(data.size())), SelvaneError);
    EXPECT_THROW(ExpandKnown(bad, data.size()), SelvaneError);
    // cut below the stream's length: the remainder still has to be checked
    EXPECT_THROW(ExpandKnown(bad, data.size() / 2), SelvaneError);
  };
  // Every truncation, including the empty input.
  for (size_t len = 0; len < z.size(); ++len)
    expectFailure(Bytes(z.begin(), z.begin() + len), "cut to " + std::to_string(len));
  // Damage in the header, the data and the checksum.
  for (size_t pos : {size_t(0), size_t(1), size_t(5), z.size() / 2, z.size() - 5, z.size() - 1}) {
    Bytes bad = z;
    bad[pos] ^= 0x55;
    expectFailure(bad, "damaged at " + std::to_string(pos));
  }
  expectFailure(Noise(300, 9), "noise");

  // Damage only past the part a short buffer takes is still reported.
  Bytes late = z;
  late[late.size() - 2] ^= 1;  // inside the Adler-32 checksum
  EXPECT_THROW(ExpandKnown(late, 16), SelvaneError);

  try {
    Expand(Bytes(z.begin(), z.begin() + z.size() / 2));
    FAIL() << "no error";
  } catch (const SelvaneError& e) {
    EXPECT_NE(std::string(e.what()).find("Damaged compressed data"), std::string::npos);
  }
}

TEST(Codec, TruncatedLargeExpansionStopsEarly) {
  // A cut stream that would expand a thousandfold must stop where the input
  // ends, not keep growing its buffer.
  const Bytes z = Compress(Zeros(32 << 20));
  const Bytes cut(z.begin(), z.begin() + z.size() / 2);
  EXPECT_THROW(Expand(cut), SelvaneError);
  EXPECT_THROW(ExpandKnown(cut, 32 << 20), SelvaneError);
}
