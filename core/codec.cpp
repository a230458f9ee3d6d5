// Whole-buffer zlib codec. libdeflate writes the streams (a standard RFC 1950
// stream at level 9, 32 KB window) and reads them when the expanded size is
// known; zlib's streaming inflate serves streams of unknown size.
#include "core/codec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/types.h"

namespace {

const char kDamaged[] = "Damaged compressed data";
const char kCutShort[] = "Damaged compressed data: the stream ends too early";

// Deflate cannot expand data by more than about 1032:1, so no valid stream of
// n bytes expands beyond this. A stream claiming more is damaged, and nothing
// allocates past it.
int64_t MaxExpandedSize(int64_t inSize) { return inSize * 1032 + 1024; }

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The level-9 compressor allocates about a megabyte of tables; keep one per
// thread instead of one per picture.
libdeflate_compressor* Compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(
      libdeflate_alloc_compressor(9));
  if (!c) throw std::bad_alloc();
  return c.get();
}

libdeflate_decompressor* Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  if (!d) throw std::bad_alloc();
  return d.get();
}

// zlib inflate state that is always ended, also when an error leaves early.
class TInflater {
 public:
  TInflater(const void* in, int32_t inSize) {
    std::memset(&FZ, 0, sizeof FZ);
    FZ.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(in));
    FZ.avail_in = uInt(inSize);
    const int rc = inflateInit(&FZ);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw SelvaneError(kDamaged);
  }
  ~TInflater() { inflateEnd(&FZ); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Inflates into [out, out + room). Returns true at the end of the stream.
  // Throws when the stream is damaged or ends before its end marker (inflate
  // stops with room left over and nothing more to read).
  bool Step(uint8_t* out, size_t room) {
    FZ.next_out = out;
    FZ.avail_out = uInt(room);
    const int rc = inflate(&FZ, Z_NO_FLUSH);
    switch (rc) {
      case Z_STREAM_END: return true;
      case Z_OK:
      case Z_BUF_ERROR:
        if (FZ.avail_out > 0) throw SelvaneError(kCutShort);
        return false;
      case Z_MEM_ERROR: throw std::bad_alloc();
      default: throw SelvaneError(kDamaged);
    }
  }
  uint64_t TotalOut() const { return FZ.total_out; }

 private:
  z_stream FZ;
};

}  // namespace

void CompressBufZ(const void* InBuf, int32_t InBytes, std::vector<uint8_t>& OutBuf,
                  int32_t& OutBytes) {
  if (InBytes < 0) throw SelvaneError("Cannot compress a block of negative size");
  static const uint8_t kNothing = 0;
  const void* in = InBytes > 0 ? InBuf : &kNothing;
  libdeflate_compressor* c = Compressor();
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, size_t(InBytes)));
  const size_t n = libdeflate_zlib_compress(c, in, size_t(InBytes), out.data(), out.size());
  if (n == 0) throw SelvaneError("Compression failed");
  out.resize(n);
  if (out.capacity() > 2 * n + 4096) out.shrink_to_fit();
  OutBuf = std::move(out);
  OutBytes = int32_t(n);
}

void DecompressBufZ(const void* inBuffer, int32_t inSize, int32_t outEstimate, int32_t& outSize,
                    std::vector<uint8_t>& outBuffer) {
  if (inSize <= 0 || inBuffer == nullptr) throw SelvaneError(kCutShort);
  const int64_t limit = std::min<int64_t>(MaxExpandedSize(inSize), INT32_MAX);
  std::vector<uint8_t> out;

  // With a first guess, try the fast decoder; it fails cleanly when the guess
  // is too small, and the streaming path below takes over.
  if (outEstimate > 0) {
    out.resize(size_t(std::min<int64_t>(outEstimate, limit)));
    size_t actual = 0;
    const libdeflate_result r = libdeflate_zlib_decompress(Decompressor(), inBuffer, size_t(inSize),
                                                           out.data(), out.size(), &actual);
    if (r == LIBDEFLATE_SUCCESS) {
      out.resize(actual);
      outBuffer = std::move(out);
      outSize = int32_t(actual);
      return;
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE) throw SelvaneError(kDamaged);
  }

  // Linear growth: one input length (rounded up to 256) at a time. The vector
  // itself grows its capacity geometrically, so copying stays linear overall.
  const size_t step = (size_t(inSize) + 255) & ~size_t(255);
  if (out.empty()) out.resize(std::min<size_t>(step, size_t(limit)));
  TInflater z(inBuffer, inSize);
  size_t written = 0;
  for (;;) {
    if (z.Step(out.data() + written, out.size() - written)) break;
    written = size_t(z.TotalOut());
    if (int64_t(out.size()) >= limit) throw SelvaneError(kDamaged);
    out.resize(size_t(std::min<int64_t>(int64_t(out.size() + step), limit)));
  }
  const size_t total = size_t(z.TotalOut());
  out.resize(total);
  if (out.capacity() > 2 * total + 4096) out.shrink_to_fit();
  outBuffer = std::move(out);
  outSize = int32_t(total);
}

void DecompressBufZKnown(const void* inBuffer, int32_t inSize, uint8_t* out, size_t expectedSize) {
  if (inSize <= 0 || inBuffer == nullptr) throw SelvaneError(kCutShort);
  if (expectedSize > 0 && out == nullptr) throw SelvaneError("No buffer to expand into");
  size_t actual = 0;
  static uint8_t kNoRoom = 0;
  const libdeflate_result r =
      libdeflate_zlib_decompress(Decompressor(), inBuffer, size_t(inSize),
                                 expectedSize ? out : &kNoRoom, expectedSize, &actual);
  if (r == LIBDEFLATE_SUCCESS) {
    if (actual < expectedSize) std::memset(out + actual, 0, expectedSize - actual);
    return;
  }
  if (r != LIBDEFLATE_INSUFFICIENT_SPACE) throw SelvaneError(kDamaged);

  // The stream holds more than the buffer: keep the first expectedSize bytes,
  // and read the rest into scratch space so that damage further on (or a
  // wrong checksum) is still reported.
  TInflater z(inBuffer, inSize);
  size_t done = 0;
  while (done < expectedSize) {
    const bool end = z.Step(out + done, expectedSize - done);
    done = size_t(z.TotalOut());
    if (end) {
      std::memset(out + done, 0, expectedSize - done);
      return;
    }
  }
  std::vector<uint8_t> scratch(64 * 1024);
  while (!z.Step(scratch.data(), scratch.size())) {
  }
}
