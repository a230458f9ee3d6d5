// The password envelope on arbitrary bytes and passwords. Byte 0 gives the
// password length (cut to what follows), then the password (any bytes, so
// malformed UTF-8 too), then the envelope.
//
// Beyond not crashing, the envelope promises exact lengths and a cipher that
// loses nothing: deciphering and enciphering again under the same IV must
// give the envelope back, enciphering and deciphering must give the record
// back, and the cached key schedule must decode as a fresh one does.
#include <algorithm>
#include <string>
#include <vector>

#include "crypto/envelope.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"

int FuzzEnvelope(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t passLen = std::min<size_t>(data[0], size - 1);
  const std::string password(reinterpret_cast<const char*>(data) + 1, passLen);
  const uint8_t* body = data + 1 + passLen;
  const size_t bodyLen = size - 1 - passLen;

  if (password.empty()) {
    // Refused whatever the input, never crashed on.
    fuzz::Check(!fuzz::Quietly([&] { DecodeData(body, bodyLen, password); }),
                "an empty password decoded");
    fuzz::Check(!fuzz::Quietly([&] { EncodeData(body, bodyLen, password); }),
                "an empty password encoded");
    return 0;
  }

  const std::vector<uint8_t> plain = DecodeData(body, bodyLen, password);
  fuzz::Check(plain.size() == (bodyLen <= 8 ? 0 : bodyLen - 8),
              "a decoded envelope is not 8 bytes shorter than the envelope");
  fuzz::Check(envelope_internal::DecodeUncached(body, bodyLen, password) == plain,
              "the cached key schedule decodes differently from a fresh one");
  if (bodyLen > 8) {
    const std::vector<uint8_t> again =
        envelope_internal::EncodeWithIV(plain.data(), plain.size(), password, body);
    fuzz::Check(again == std::vector<uint8_t>(body, body + bodyLen),
                "enciphering a decoded envelope under its IV did not give it back");
  }

  // The same bytes as a record: the first 8 (or fewer, zero-padded) as the IV.
  uint8_t iv[8] = {};
  std::copy_n(body, std::min<size_t>(bodyLen, 8), iv);
  const std::vector<uint8_t> sealed = envelope_internal::EncodeWithIV(body, bodyLen, password, iv);
  fuzz::Check(sealed.size() == (bodyLen == 0 ? 0 : bodyLen + 8),
              "an envelope is not 8 bytes longer than its record");
  fuzz::Check(DecodeData(sealed, password) == std::vector<uint8_t>(body, body + bodyLen),
              "a record did not survive enciphering and deciphering");
  return 0;
}
