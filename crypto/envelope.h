#pragma once
// The password envelope: an 8-byte clear IV followed by the record
// enciphered with Blowfish-CBC under a key derived from the password, exactly
// as long as the record (the envelope's own ciphertext stealing for the tail,
// CFB-8 below one block).
//
// Key rule: the password's UTF-16LE code units (n of them). 1..28 units key
// Blowfish with the 2n raw bytes; 29 or more key it with the 20-byte SHA-1
// digest of those bytes.
//
// The Blowfish key schedule is cached per password (a small, thread-safe,
// bounded cache; the output bytes are the same as without it). Every
// temporary buffer that held key material or plaintext is zeroed before it is
// released; the cached schedules are zeroed when they are evicted and at exit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Password: UTF-8 text; keyed as its UTF-16LE code units (malformed UTF-8
// bytes count as one U+FFFD each, as Qt 6's QString::fromUtf8 reads them).
// An empty password throws SelvaneError ("TSimpleCodec.Begin_EncryptMemory -
// Wrong mode." / "TSimpleCodec.Begin_DecryptMemory - Wrong mode."), whatever
// the input length. Otherwise empty input gives empty output, and decoding 0
// to 8 bytes gives an empty result. The returned buffer belongs to the caller
// (a decoded record is plaintext: the caller should wipe it when done).
std::vector<uint8_t> EncodeData(const std::vector<uint8_t>& Plain, const std::string& Password);
std::vector<uint8_t> DecodeData(const std::vector<uint8_t>& Envelope, const std::string& Password);
std::vector<uint8_t> EncodeData(const uint8_t* data, size_t len, const std::string& Password);
std::vector<uint8_t> DecodeData(const uint8_t* data, size_t len, const std::string& Password);

// A password's key schedule held for many small records (the image-info
// blocks of a package), so that each one is deciphered without a lookup or an
// allocation.
struct KeySchedule;
class TEnvelopeKey {
 public:
  explicit TEnvelopeKey(const std::string& Password);  // throws as DecodeData
  // DecodeData into `out` (len - 8 bytes; nothing for len <= 8). Returns the
  // plaintext's length.
  size_t DecodeInto(const uint8_t* data, size_t len, uint8_t* out) const;

 private:
  std::shared_ptr<const KeySchedule> FSchedule;
};

namespace envelope_internal {
// Encodes with a given IV (tests compare against fixed vectors).
std::vector<uint8_t> EncodeWithIV(const uint8_t* data, size_t len, const std::string& Password,
                                  const uint8_t iv[8]);

// Decoding as the original does it: derives the key and runs the full Blowfish
// key schedule anew for this call, bypassing the cache (benchmark baseline).
std::vector<uint8_t> DecodeUncached(const uint8_t* data, size_t len, const std::string& Password);

// The password as the cipher keys it: its UTF-16LE bytes.
std::vector<uint8_t> PasswordUtf16LE(const std::string& Password);

// Drops (and zeroes) every cached key schedule; returns how many there were.
size_t ClearKeyScheduleCache();
// Number of schedules cached now (bounded by kKeyScheduleCacheCapacity).
size_t KeyScheduleCacheSize();
inline constexpr size_t kKeyScheduleCacheCapacity = 16;
}  // namespace envelope_internal
