// The password envelope on GNU Nettle's Blowfish and SHA-1.
//
// Layout: IV (8 bytes, clear) + body (as long as the input). The body is
// CFB-8 for inputs under one block, CBC for whole blocks, and for a partial
// tail the envelope's own ciphertext stealing (X = E_K(Y ^ V) written before
// the shortened E, both under the same chaining value V).
#include "crypto/envelope.h"

#include <nettle/blowfish.h>
#include <nettle/sha1.h>
#include <nettle/version.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/secret.h"
#include "core/types.h"

namespace {

constexpr size_t kBlock = BLOWFISH_BLOCK_SIZE;  // 8
static_assert(kBlock == 8);

constexpr char kEncodeWrongMode[] = "TSimpleCodec.Begin_EncryptMemory - Wrong mode.";
constexpr char kDecodeWrongMode[] = "TSimpleCodec.Begin_DecryptMemory - Wrong mode.";

// UTF-8 -> UTF-16LE bytes. Each byte of a malformed sequence becomes one
// U+FFFD, as QString::fromUtf8 (Qt 6) reads it, so a password typed in the
// editor and one given as bytes key alike. Every UTF-8 byte yields at most
// one UTF-16 code unit, so 2 * size bytes always suffice.
TSecureBytes Utf16LE(std::string_view s) {
  TSecureBytes out(2 * s.size());
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      unit(b);
      ++i;
      continue;
    }
    size_t need;
    uint32_t cp;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0)
        lo = 0xA0;  // no overlong forms
      else if (b == 0xED)
        hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0)
        lo = 0x90;  // no overlong forms
      else if (b == 0xF4)
        hi = 0x8F;  // nothing above U+10FFFF
    } else {
      unit(0xFFFD);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need && i + j < n; ++j) {
      const uint8_t c = p[i + j];
      const bool ok = (j == 1) ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (j <= need) {  // truncated or broken sequence: one U+FFFD per byte taken
      for (size_t k = 0; k < j; ++k) unit(0xFFFD);
      i += j;  // resume at the offending byte
      continue;
    }
    i += need + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    cp = 0;
  }
  return out;
}

}  // namespace

// A Blowfish key schedule (P-array and S-boxes), zeroed on release.
struct KeySchedule {
  blowfish_ctx ctx;
  KeySchedule() = default;
  KeySchedule(const KeySchedule&) = delete;
  KeySchedule& operator=(const KeySchedule&) = delete;
  ~KeySchedule() { WipeBytes(&ctx, sizeof ctx); }
};

namespace {

// The key rule: the password's UTF-16LE bytes (2n of them) are the
// key when 2n lies in 1..56, else their SHA-1 digest (20 bytes) is.
void ScheduleKey(std::string_view password, blowfish_ctx* ctx) {
  const TSecureBytes seed = Utf16LE(password);
  const size_t clamped = std::clamp<size_t>(seed.size(), 1, BLOWFISH_MAX_KEY_SIZE);
  // Nettle's blowfish_set_key takes any length from 1 to 56 bytes (the key is
  // used cyclically, as published). It returns 0 for a "weak" key, but only
  // after the full schedule has been computed; the schedule is then exactly
  // the published one (checked against an independent implementation), so
  // the return value is deliberately ignored: weak keys are valid keys here.
  if (clamped == seed.size()) {
    (void)blowfish_set_key(ctx, seed.size(), seed.data());
    return;
  }
  sha1_ctx h;
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_init(&h);
  sha1_update(&h, seed.size(), seed.data());
#if NETTLE_VERSION_MAJOR > 3 || (NETTLE_VERSION_MAJOR == 3 && NETTLE_VERSION_MINOR >= 10)
  sha1_digest(&h, digest);
#else
  sha1_digest(&h, sizeof digest, digest);
#endif
  (void)blowfish_set_key(ctx, sizeof digest, digest);
  WipeBytes(&h, sizeof h);
  WipeBytes(digest, sizeof digest);
}

// Bounded, thread-safe cache of key schedules keyed by password. Schedules are
// shared immutable objects: one that is evicted while a call still uses it is
// zeroed when that call lets go of it.
class ScheduleCache {
 public:
  static ScheduleCache& Instance() {
    // Never destroyed (so a call during static destruction stays safe); the
    // cached schedules are zeroed at exit by the handler registered here.
    static ScheduleCache* const instance = [] {
      auto* c = new ScheduleCache;
      std::atexit([] { (void)Instance().Clear(); });
      return c;
    }();
    return *instance;
  }

  std::shared_ptr<const KeySchedule> Get(std::string_view password) {
    if (auto hit = Find(password)) return hit;
    // Derive outside the lock: the schedule is the expensive part.
    auto fresh = std::make_shared<KeySchedule>();
    ScheduleKey(password, &fresh->ctx);
    std::lock_guard lock(mu_);
    for (const Entry& e : entries_)
      if (e.password.Equals(password)) return e.schedule;  // another thread was first
    if (entries_.size() >= envelope_internal::kKeyScheduleCacheCapacity)
      entries_.erase(entries_.begin());  // oldest first
    entries_.push_back(Entry{TSecureBytes(password), fresh});
    return fresh;
  }

  size_t Clear() {
    std::vector<Entry> dropped;
    {
      std::lock_guard lock(mu_);
      dropped.swap(entries_);
      entries_.reserve(envelope_internal::kKeyScheduleCacheCapacity);
    }
    return dropped.size();  // released (and zeroed) here, outside the lock
  }

  size_t Size() {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    TSecureBytes password;
    std::shared_ptr<const KeySchedule> schedule;
  };

  ScheduleCache() { entries_.reserve(envelope_internal::kKeyScheduleCacheCapacity); }

  std::shared_ptr<const KeySchedule> Find(std::string_view password) {
    std::lock_guard lock(mu_);
    for (const Entry& e : entries_)
      if (e.password.Equals(password)) return e.schedule;
    return nullptr;
  }

  std::mutex mu_;
  std::vector<Entry> entries_;
};

// 8 unpredictable bytes from the operating system's CSPRNG.
void RandomIV(uint8_t iv[kBlock]) {
  size_t got = 0;
  while (got < kBlock) {
    const ssize_t r = getrandom(iv + got, kBlock - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw SelvaneError(std::string("getrandom failed: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
}

inline void Xor8(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < kBlock; ++i) dst[i] = a[i] ^ b[i];
}
inline void Encrypt(const blowfish_ctx* k, uint8_t* dst, const uint8_t* src) {
  blowfish_encrypt(k, kBlock, dst, src);
}
// One block deciphered with Nettle's key schedule, inline: a package listing
// deciphers two or three blocks per image, and a call into the library per
// block costs as much as the rounds. Blowfish's halves are big-endian.
inline uint32_t Feistel(const blowfish_ctx* k, uint32_t x) {
  return ((k->s[0][x >> 24] + k->s[1][(x >> 16) & 0xFF]) ^ k->s[2][(x >> 8) & 0xFF]) +
         k->s[3][x & 0xFF];
}
inline void Decrypt(const blowfish_ctx* k, uint8_t* dst, const uint8_t* src) {
  uint32_t l =
      (uint32_t(src[0]) << 24) | (uint32_t(src[1]) << 16) | (uint32_t(src[2]) << 8) | src[3];
  uint32_t r =
      (uint32_t(src[4]) << 24) | (uint32_t(src[5]) << 16) | (uint32_t(src[6]) << 8) | src[7];
  for (int i = _BLOWFISH_ROUNDS + 1; i > 1; i -= 2) {
    l ^= k->p[i];
    r ^= Feistel(k, l);
    r ^= k->p[i - 1];
    l ^= Feistel(k, r);
  }
  const uint32_t outL = r ^ k->p[0], outR = l ^ k->p[1];
  for (int i = 0; i < 4; ++i) {
    dst[i] = uint8_t(outL >> (24 - 8 * i));
    dst[4 + i] = uint8_t(outR >> (24 - 8 * i));
  }
}

// Enciphers L >= 1 bytes into out (L bytes), chaining from iv.
void EncodeBody(const blowfish_ctx* k, const uint8_t* in, size_t L, const uint8_t* iv,
                uint8_t* out) {
  uint8_t v[kBlock], t[kBlock], e[kBlock];
  std::memcpy(v, iv, kBlock);
  if (L < kBlock) {
    // CFB-8: v is the shift register.
    for (size_t i = 0; i < L; ++i) {
      Encrypt(k, t, v);
      const uint8_t c = in[i] ^ t[0];
      out[i] = c;
      std::memmove(v, v + 1, kBlock - 1);
      v[kBlock - 1] = c;
    }
  } else {
    const size_t n = L / kBlock, m = L % kBlock;
    const size_t whole = m ? n - 1 : n;  // blocks chained plainly
    for (size_t b = 0; b < whole; ++b) {
      Xor8(t, in + b * kBlock, v);
      Encrypt(k, out + b * kBlock, t);
      std::memcpy(v, out + b * kBlock, kBlock);
    }
    if (m) {
      const uint8_t* pn = in + whole * kBlock;  // last full block P_n
      const uint8_t* q = pn + kBlock;           // tail Q, m bytes
      Xor8(t, pn, v);
      Encrypt(k, e, t);  // E = E_K(P_n ^ V)
      std::memcpy(t, q, m);
      std::memcpy(t + m, e + m, kBlock - m);  // Y = Q || E[m..7]
      Xor8(t, t, v);
      Encrypt(k, out + whole * kBlock, t);               // X = E_K(Y ^ V), same V
      std::memcpy(out + whole * kBlock + kBlock, e, m);  // then E[0..m-1]
    }
  }
  WipeBytes(v, sizeof v);
  WipeBytes(t, sizeof t);
  WipeBytes(e, sizeof e);
}

// Deciphers a body of L >= 1 bytes into out (L bytes), chaining from iv.
void DecodeBody(const blowfish_ctx* k, const uint8_t* body, size_t L, const uint8_t* iv,
                uint8_t* out) {
  uint8_t v[kBlock], t[kBlock], e[kBlock];
  std::memcpy(v, iv, kBlock);
  if (L < kBlock) {
    for (size_t i = 0; i < L; ++i) {
      Encrypt(k, t, v);
      const uint8_t c = body[i];
      out[i] = c ^ t[0];
      std::memmove(v, v + 1, kBlock - 1);
      v[kBlock - 1] = c;
    }
  } else {
    const size_t n = L / kBlock, m = L % kBlock;
    const size_t whole = m ? n - 1 : n;
    for (size_t b = 0; b < whole; ++b) {
      Decrypt(k, t, body + b * kBlock);
      Xor8(out + b * kBlock, t, v);
      std::memcpy(v, body + b * kBlock, kBlock);
    }
    if (m) {
      const uint8_t* x = body + whole * kBlock;
      const uint8_t* tail = x + kBlock;  // T, m bytes
      uint8_t* pn = out + whole * kBlock;
      Decrypt(k, t, x);
      Xor8(t, t, v);  // Y = D_K(X) ^ V
      std::memcpy(e, tail, m);
      std::memcpy(e + m, t + m, kBlock - m);  // E = T || Y[m..7]
      std::memcpy(pn + kBlock, t, m);         // Q = Y[0..m-1]
      Decrypt(k, pn, e);
      Xor8(pn, pn, v);  // P_n = D_K(E) ^ V
    }
  }
  WipeBytes(v, sizeof v);
  WipeBytes(t, sizeof t);
  WipeBytes(e, sizeof e);
}

std::vector<uint8_t> Encode(const uint8_t* data, size_t len, std::string_view password,
                            const uint8_t* fixed_iv) {
  if (password.empty()) throw SelvaneError(kEncodeWrongMode);
  if (len == 0) return {};
  if (len > std::numeric_limits<size_t>::max() - kBlock)
    throw SelvaneError("EncodeData: record too large");
  const auto schedule = ScheduleCache::Instance().Get(password);
  uint8_t iv[kBlock];
  if (fixed_iv)
    std::memcpy(iv, fixed_iv, kBlock);
  else
    RandomIV(iv);
  std::vector<uint8_t> out(len + kBlock);
  std::memcpy(out.data(), iv, kBlock);
  EncodeBody(&schedule->ctx, data, len, iv, out.data() + kBlock);
  return out;
}

std::vector<uint8_t> Decode(const uint8_t* data, size_t len, const blowfish_ctx* ctx) {
  if (len <= kBlock) return {};
  std::vector<uint8_t> out(len - kBlock);  // the caller's: plaintext from here on
  DecodeBody(ctx, data + kBlock, len - kBlock, data, out.data());
  return out;
}

}  // namespace

TEnvelopeKey::TEnvelopeKey(const std::string& Password) {
  if (Password.empty()) throw SelvaneError(kDecodeWrongMode);
  FSchedule = ScheduleCache::Instance().Get(Password);
}

size_t TEnvelopeKey::DecodeInto(const uint8_t* data, size_t len, uint8_t* out) const {
  if (len <= kBlock) return 0;
  DecodeBody(&FSchedule->ctx, data + kBlock, len - kBlock, data, out);
  return len - kBlock;
}

std::vector<uint8_t> EncodeData(const uint8_t* data, size_t len, const std::string& Password) {
  return Encode(data, len, Password, nullptr);
}

std::vector<uint8_t> DecodeData(const uint8_t* data, size_t len, const std::string& Password) {
  if (Password.empty()) throw SelvaneError(kDecodeWrongMode);
  if (len <= kBlock) return {};
  const auto schedule = ScheduleCache::Instance().Get(Password);
  return Decode(data, len, &schedule->ctx);
}

std::vector<uint8_t> EncodeData(const std::vector<uint8_t>& Plain, const std::string& Password) {
  return EncodeData(Plain.data(), Plain.size(), Password);
}

std::vector<uint8_t> DecodeData(const std::vector<uint8_t>& Envelope, const std::string& Password) {
  return DecodeData(Envelope.data(), Envelope.size(), Password);
}

namespace envelope_internal {

std::vector<uint8_t> EncodeWithIV(const uint8_t* data, size_t len, const std::string& Password,
                                  const uint8_t iv[8]) {
  return Encode(data, len, Password, iv);
}

std::vector<uint8_t> DecodeUncached(const uint8_t* data, size_t len, const std::string& Password) {
  if (Password.empty()) throw SelvaneError(kDecodeWrongMode);
  auto schedule = std::make_unique<KeySchedule>();  // zeroed on release
  ScheduleKey(Password, &schedule->ctx);
  return Decode(data, len, &schedule->ctx);
}

std::vector<uint8_t> PasswordUtf16LE(const std::string& Password) {
  const TSecureBytes b = Utf16LE(Password);
  return std::vector<uint8_t>(b.data(), b.data() + b.size());
}

size_t ClearKeyScheduleCache() { return ScheduleCache::Instance().Clear(); }

size_t KeyScheduleCacheSize() { return ScheduleCache::Instance().Size(); }

}  // namespace envelope_internal
