#pragma once
// Passwords, key material and deciphered records: the buffers that held them
// are overwritten before their memory is given back. Header only, so that the
// cipher code shares it without depending on the rest of the core.
#include <string.h>  // explicit_bzero

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Overwrites n bytes at p with zeros; the compiler may not drop it.
inline void WipeBytes(void* p, size_t n) noexcept {
  if (p != nullptr && n != 0) explicit_bzero(p, n);
}
inline void WipeBytes(std::string& s) noexcept { WipeBytes(s.data(), s.size()); }
inline void WipeBytes(std::vector<uint8_t>& b) noexcept { WipeBytes(b.data(), b.size()); }

// A byte buffer of fixed capacity whose whole storage is zeroed on release.
// It never reallocates, so no unzeroed copy of its contents is left behind.
class TSecureBytes {
 public:
  explicit TSecureBytes(size_t capacity)
      : FData(capacity ? std::make_unique<uint8_t[]>(capacity) : nullptr), FCapacity(capacity) {}
  explicit TSecureBytes(std::string_view s) : TSecureBytes(s.size()) {
    if (!s.empty()) std::memcpy(FData.get(), s.data(), s.size());
    FSize = s.size();
  }
  TSecureBytes(TSecureBytes&& o) noexcept
      : FData(std::move(o.FData)), FCapacity(o.FCapacity), FSize(o.FSize) {
    o.FCapacity = o.FSize = 0;
  }
  TSecureBytes& operator=(TSecureBytes&& o) noexcept {
    if (this != &o) {
      WipeBytes(FData.get(), FCapacity);
      FData = std::move(o.FData);
      FCapacity = o.FCapacity;
      FSize = o.FSize;
      o.FCapacity = o.FSize = 0;
    }
    return *this;
  }
  TSecureBytes(const TSecureBytes&) = delete;
  TSecureBytes& operator=(const TSecureBytes&) = delete;
  ~TSecureBytes() { WipeBytes(FData.get(), FCapacity); }

  void push_back(uint8_t b) { FData[FSize++] = b; }  // the caller keeps within capacity
  const uint8_t* data() const { return FData.get(); }
  size_t size() const { return FSize; }
  bool Equals(std::string_view s) const {
    return s.size() == FSize && (FSize == 0 || std::memcmp(s.data(), FData.get(), FSize) == 0);
  }

 private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FCapacity = 0;
  size_t FSize = 0;
};
