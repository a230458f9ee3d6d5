#pragma once
// The password envelope: an 8-byte clear IV followed by the record enciphered
// with Blowfish-CBC under a key derived from the password, exactly as long as
// the record (ciphertext stealing for the tail, CFB-8 below one block).
#include <cstdint>
#include <string>
#include <vector>

// Password: UTF-8 text; keyed as its UTF-16LE code units.
// Throw SelvaneError for an empty password. Empty input gives empty output.
std::vector<uint8_t> EncodeData(const std::vector<uint8_t>& Plain, const std::string& Password);
std::vector<uint8_t> DecodeData(const std::vector<uint8_t>& Envelope, const std::string& Password);
std::vector<uint8_t> EncodeData(const uint8_t* data, size_t len, const std::string& Password);
std::vector<uint8_t> DecodeData(const uint8_t* data, size_t len, const std::string& Password);

namespace envelope_internal {
// Encodes with a given IV (tests compare against fixed vectors).
std::vector<uint8_t> EncodeWithIV(const uint8_t* data, size_t len, const std::string& Password,
                                  const uint8_t iv[8]);
}
