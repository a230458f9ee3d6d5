#pragma once
// Whole-buffer zlib codec (RFC 1950 streams, level 9, 32 KB window).
#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses InBytes bytes; OutBuf holds exactly OutBytes bytes afterwards.
void CompressBufZ(const void* InBuf, int32_t InBytes, std::vector<uint8_t>& OutBuf,
                  int32_t& OutBytes);
// Expands a complete zlib stream. outEstimate is a first guess of the
// expanded size (0 = none). A damaged or truncated stream throws SelvaneError.
void DecompressBufZ(const void* inBuffer, int32_t inSize, int32_t outEstimate, int32_t& outSize,
                    std::vector<uint8_t>& outBuffer);
// Deflate expands at most about 1032 to 1, so a stream of `packed` bytes
// cannot account for more pixel bytes than this: a record claiming more is
// damaged (a slightly short stream, which leaves its last rows 0, still fits).
inline constexpr uint64_t MaxInflatedSize(uint64_t packed) { return packed * 1032 + 1024; }

// Expands into a buffer of exactly `expectedSize` bytes, as decoders need:
// data beyond it is cut, a shorter stream leaves the rest 0. Throws
// SelvaneError on a damaged stream.
void DecompressBufZKnown(const void* inBuffer, int32_t inSize, uint8_t* out, size_t expectedSize);
