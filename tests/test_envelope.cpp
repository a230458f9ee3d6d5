// Tests of the password envelope.
#include <gtest/gtest.h>
#include <nettle/blowfish.h>
#include <nettle/sha1.h>
#include <nettle/version.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/types.h"
#include "crypto/envelope.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixed passwords of the Data package's header and image records.
const std::string kDataHeaderPassword = "3C91E6D0-5B7E-4D19-A0C4-62E1B7F9D258";
const std::string kDataImagePassword = "8E2D5A07-B3C9-4E6F-81DA-5F0C93B2E1A4";
const std::string kChinesePassword = "密码pass";

// Takes two hex digits per byte; an odd-length string records a test failure and its final lone
// digit is dropped, because the loop only runs while two characters remain.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  EXPECT_EQ(hex.size() % 2, 0u) << hex;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes lowercase digits, two per byte (0x4e becomes "4e"), so comparisons on these strings print
// readable differences on failure.
std::string ToHex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// UTF-8 of a sequence of code points (test-side, independent of the module).
std::string Utf8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps) {
    // Splits each code point into UTF-8 by plain bit shifting with no range check, which lets
    // tests build sequences such as four U+FFFF directly.
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four-byte form; U+1F600 gives F0, 0x80|0x1F = 9F, 0x80|0x18 = 98, 0x80|0x00 = 80.
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// Returns the low 8 bits of each Mersenne Twister output, so equal n and seed always reproduce the
// same bytes.
Bytes Pattern(size_t n, uint32_t seed = 1) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(g());
  return b;
}

// Fixes the IV so output is deterministic; iv must point at 8 bytes, and the vectors show them
// returned unchanged as the envelope's first 8 bytes.
Bytes Encode(const Bytes& p, const std::string& pw, const Bytes& iv) {
  return envelope_internal::EncodeWithIV(p.data(), p.size(), pw, iv.data());
}

// Only SelvaneError is caught, so any other exception still fails the test; "<no error>" can never
// equal one of the expected messages.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SelvaneError& e) {
    return e.what();
  }
  return "<no error>";
}

// One row of the vector file: the password as raw bytes of the line, the plain record and its full
// envelope.
struct Vector {
  std::string password;
  Bytes plain;
  Bytes envelope;
};

// Reads rows of password TAB plain-hex TAB envelope-hex; blank lines and lines starting with '#'
// are skipped, so a password can neither contain a tab nor start a row with '#'.
std::vector<Vector> LoadVectors() {
  std::ifstream in(std::string(SELVANE_TESTDATA_DIR) + "/envelope-vectors.tsv");
  EXPECT_TRUE(in.good());
  std::vector<Vector> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // With no tab at all, a is npos and a + 1 wraps to 0, so b is also npos and the row falls to
    // the check below.
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    EXPECT_NE(b, std::string::npos) << line;
    // Skipping here keeps substr from being handed npos offsets after the failure has been
    // recorded.
    if (b == std::string::npos) continue;
    v.push_back(
        {line.substr(0, a), FromHex(line.substr(a + 1, b - a - 1)), FromHex(line.substr(b + 1))});
  }
  return v;
}

// Blowfish under a raw key (test-side reference through Nettle directly).
Bytes BlowfishEncrypt(const Bytes& key, const Bytes& block) {
  // Runs the raw key through Nettle with no password rule applied, encrypting exactly one 8-byte
  // block; block must hold 8 bytes.
  blowfish_ctx c;
  blowfish_set_key(&c, key.size(), key.data());
  Bytes out(8);
  blowfish_encrypt(&c, 8, out.data(), block.data());
  return out;
}

Bytes Sha1(const Bytes& b) {
  sha1_ctx h;
  sha1_init(&h);
  sha1_update(&h, b.size(), b.data());
  Bytes d(SHA1_DIGEST_SIZE);
#if NETTLE_VERSION_MAJOR > 3 || (NETTLE_VERSION_MAJOR == 3 && NETTLE_VERSION_MINOR >= 10)
  // The #if picks the two-argument sha1_digest for Nettle 3.10 and later and the length-taking
  // form for older versions.
  sha1_digest(&h, d.data());
#else
  sha1_digest(&h, d.size(), d.data());
#endif
  return d;
}

Bytes Xor(Bytes a, const Bytes& b) {
  // a is taken by copy and b must be at least as long as a.
  for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

// --- Fixed vectors ---------------------------------------------------------

TEST(Envelope, VectorFileIsComplete) {
  const auto v = LoadVectors();
  // A floor on the row count keeps the vector loops below from passing vacuously on an empty or
  // cut file.
  EXPECT_GE(v.size(), 12u);
}

TEST(Envelope, VectorsDecodeToTheirPlainRecord) {
  for (const auto& v : LoadVectors()) {
    // The cached DecodeData and DecodeUncached must both give the stored record, so a cache entry
    // cannot change a result.
    EXPECT_EQ(ToHex(DecodeData(v.envelope, v.password)), ToHex(v.plain)) << v.password;
    EXPECT_EQ(
        ToHex(envelope_internal::DecodeUncached(v.envelope.data(), v.envelope.size(), v.password)),
        ToHex(v.plain))
        << v.password;
  }
}

TEST(Envelope, AHeldKeyDecodesTheVectorsInPlace) {
  for (const auto& v : LoadVectors()) {
    const TEnvelopeKey key(v.password);
    // The 0xEE fill past the expected length shows whether DecodeInto writes beyond the count it
    // returns.
    Bytes out(v.envelope.size() + 8, 0xEE);  // room to see an overrun
    const size_t n = key.DecodeInto(v.envelope.data(), v.envelope.size(), out.data());
    ASSERT_EQ(n, v.plain.size()) << v.password;
    EXPECT_EQ(ToHex(Bytes(out.begin(), out.begin() + n)), ToHex(v.plain)) << v.password;
    EXPECT_EQ(out[n], 0xEE) << v.password;
  }
  // An empty password is refused when the key is built, before any envelope is seen.
  EXPECT_THROW(TEnvelopeKey(""), SelvaneError);
}

TEST(Envelope, VectorsEncodeByteForByteWithTheirIV) {
  for (const auto& v : LoadVectors()) {
    // Every vector needs a non-empty record here, since an empty record encodes to zero bytes and
    // has no IV to take.
    ASSERT_GE(v.envelope.size(), 8u);
    const Bytes iv(v.envelope.begin(), v.envelope.begin() + 8);
    EXPECT_EQ(ToHex(Encode(v.plain, v.password, iv)), ToHex(v.envelope)) << v.password;
  }
}

// --- Published Blowfish vectors through the key rule -----------------------
// A password whose UTF-16LE bytes are the key; an all-zero IV makes one CBC
// block a plain Blowfish encryption, so the body is the published ciphertext.

TEST(Envelope, PublishedBlowfishVectorsThroughThePassword) {
  const Bytes zero_iv(8, 0);
  // Key 00*8 is the password of four U+0000, plaintext 0.
  EXPECT_EQ(ToHex(Encode(Bytes(8, 0), std::string(4, '\0'), zero_iv)),
            "0000000000000000"
            "4ef997456198dd78");
  // Key FF*8 is four U+FFFF, plaintext FF*8.
  EXPECT_EQ(ToHex(Encode(Bytes(8, 0xFF), Utf8({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}), zero_iv)),
            "0000000000000000"
            "51866fd5b85ecb8a");
  // Key 30 00 00 00 00 00 00 00 is "0" and three U+0000.
  EXPECT_EQ(ToHex(Encode(FromHex("1000000000000001"), std::string("0\0\0\0", 4), zero_iv)),
            "0000000000000000"
            "7d856f9a613063f2");
  // Variable key length vectors (key F0E1D2C3..., plaintext FEDCBA9876543210),
  // the even lengths 2..24 bytes = 1..12 UTF-16 code units.
  const uint32_t units[12] = {0xE1F0, 0xC3D2, 0xA5B4, 0x8796, 0x6978, 0x4B5A,
                              0x2D3C, 0x0F1E, 0x1100, 0x3322, 0x5544, 0x7766};
  // Entry i is the published ciphertext under the first 2(i+1) key bytes.
  const char* expected[12] = {"e91d21c1d961a6d6", "be1e639408640f05", "9457aa83b1928c0d",
                              "e87a244e2cc85e82", "122ba70b3ab64ae0", "9409da87a90f6bf2",
                              "1f85031c19e11968", "93142887ee3be15c", "a4299e27469ff67b",
                              "10851c0e3858da9f", "64a6e14afd36b46f", "05044b62fa52d080"};
  // pw grows by one code unit per pass; each unit is stored little-endian, so 0xE1F0 gives key
  // bytes F0 E1 and the key reaches 2, 4, ... 24 bytes.
  std::string pw;
  for (int i = 0; i < 12; ++i) {
    pw += Utf8({units[i]});
    const Bytes env = Encode(FromHex("fedcba9876543210"), pw, zero_iv);
    // Only the body after the 8 zero IV bytes is compared.
    EXPECT_EQ(ToHex(Bytes(env.begin() + 8, env.end())), expected[i]) << "key bytes " << 2 * (i + 1);
  }
}

// --- Sizes and round trips --------------------------------------------------

TEST(Envelope, EnvelopeSizes) {
  // Each non-empty record grows by exactly the 8-byte IV whatever its length against the block
  // size (1 to 9, 9 to 17), because no padding is added; an empty record encodes to nothing.
  const std::pair<size_t, size_t> sizes[] = {{72, 80}, {14, 22}, {52, 60}, {18, 26}, {0, 0},
                                             {1, 9},   {7, 15},  {8, 16},  {9, 17}};
  for (auto [in, out] : sizes) {
    EXPECT_EQ(EncodeData(Pattern(in), kDataHeaderPassword).size(), out) << in;
  }
}

TEST(Envelope, RoundTripsEveryLength) {
  std::vector<size_t> lengths;
  // Lengths 0 to 40 hit every remainder mod 8 several times and cross the one-block boundary where
  // the mode changes.
  for (size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (size_t n : {72, 14, 52, 18, 1000}) lengths.push_back(n);
  // 28 and 29 characters sit on either side of the key rule's switch from raw bytes to a SHA-1
  // digest.
  const std::string passwords[] = {"a",
                                   "secret",
                                   std::string(28, 'x'),
                                   std::string(29, 'y'),
                                   kDataHeaderPassword,
                                   kDataImagePassword,
                                   kChinesePassword};
  for (const auto& pw : passwords) {
    for (size_t n : lengths) {
      // Tying the seed to n keeps shorter records from being prefixes of longer ones.
      const Bytes plain = Pattern(n, static_cast<uint32_t>(n + 7));
      const Bytes env = EncodeData(plain, pw);
      ASSERT_EQ(env.size(), n == 0 ? 0 : n + 8) << pw << " " << n;
      EXPECT_EQ(DecodeData(env, pw), plain) << pw << " " << n;
      EXPECT_EQ(envelope_internal::DecodeUncached(env.data(), env.size(), pw), plain)
          << pw << " " << n;
    }
  }
}

TEST(Envelope, TwoEncodingsOfOneRecordDiffer) {
  const Bytes plain = Pattern(14);
  const Bytes a = EncodeData(plain, kDataImagePassword);
  const Bytes b = EncodeData(plain, kDataImagePassword);
  EXPECT_NE(a, b);
  // A fresh IV per call is what makes the two envelopes differ.
  EXPECT_NE(Bytes(a.begin(), a.begin() + 8), Bytes(b.begin(), b.begin() + 8));  // the IVs
  EXPECT_EQ(DecodeData(a, kDataImagePassword), plain);
  EXPECT_EQ(DecodeData(b, kDataImagePassword), plain);
}

TEST(Envelope, WrongPasswordGivesTheRightLengthAndNoError) {
  for (size_t n : {1, 5, 8, 14, 18, 52, 72}) {
    const Bytes plain = Pattern(n);
    const Bytes env = EncodeData(plain, kDataImagePassword);
    Bytes wrong;
    // There is no integrity check: a wrong password decodes without an error to bytes of the right
    // length.
    EXPECT_NO_THROW(wrong = DecodeData(env, kDataHeaderPassword));
    EXPECT_EQ(wrong.size(), n);
    // Inequality is only asserted from one block up; a 1-byte record would match by chance one
    // time in 256.
    if (n >= 8) {
      EXPECT_NE(wrong, plain);
    }
    EXPECT_NO_THROW(wrong = DecodeData(env, "other"));
    EXPECT_EQ(wrong.size(), n);
  }
}

TEST(Envelope, EmptyPasswordFailsWithTheOriginalMessages) {
  const Bytes plain = Pattern(14);
  const Bytes env = EncodeData(plain, "x");
  EXPECT_EQ(ErrorOf([&] { EncodeData(plain, ""); }),
            "TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
  EXPECT_EQ(ErrorOf([&] { DecodeData(env, ""); }),
            "TSimpleCodec.Begin_DecryptMemory - Wrong mode.");
  EXPECT_EQ(
      ErrorOf([&] { envelope_internal::EncodeWithIV(plain.data(), plain.size(), "", env.data()); }),
      "TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
  EXPECT_EQ(ErrorOf([&] { envelope_internal::DecodeUncached(env.data(), env.size(), ""); }),
            "TSimpleCodec.Begin_DecryptMemory - Wrong mode.");
  // Starting the cipher fails before the input is looked at.
  EXPECT_EQ(ErrorOf([&] { EncodeData(Bytes{}, ""); }),
            "TSimpleCodec.Begin_EncryptMemory - Wrong mode.");
  // With a password these same 3 bytes decode to nothing, so the empty-password message here shows
  // the check comes first.
  EXPECT_EQ(ErrorOf([&] { DecodeData(Bytes(3), ""); }),
            "TSimpleCodec.Begin_DecryptMemory - Wrong mode.");
}

TEST(Envelope, ShortEnvelopesDecodeToNothing) {
  // Up to 8 bytes is at most an IV with no body, and gives an empty record without an error.
  for (size_t n = 0; n <= 8; ++n) EXPECT_TRUE(DecodeData(Pattern(n), "pw").empty()) << n;
  EXPECT_TRUE(DecodeData(nullptr, 0, "pw").empty());
  // A null pointer with length 0 is accepted by both directions.
  EXPECT_TRUE(EncodeData(nullptr, 0, "pw").empty());
}

TEST(Envelope, DamagedOrTruncatedEnvelopesDecodeToNMinus8Bytes) {
  const Bytes plain = Pattern(52);
  Bytes env = EncodeData(plain, kDataHeaderPassword);
  // Nothing checks the length: any cut from 9 bytes up decodes to n - 8 bytes.
  for (size_t n = 9; n <= env.size(); ++n)
    EXPECT_EQ(DecodeData(env.data(), n, kDataHeaderPassword).size(), n - 8);
  // Byte 20 lies in the body; flipping it changes content but not length.
  env[20] ^= 0x55;
  EXPECT_EQ(DecodeData(env, kDataHeaderPassword).size(), 52u);
}

// --- Key rule ----------------------------------------------------------------

TEST(Envelope, PasswordIsKeyedAsUtf16LE) {
  using envelope_internal::PasswordUtf16LE;
  // ASCII keeps each byte followed by a zero: 'A' 0x41 becomes 41 00.
  EXPECT_EQ(ToHex(PasswordUtf16LE("Ab")), "41006200");
  EXPECT_EQ(ToHex(PasswordUtf16LE(kChinesePassword)),
            "c65b0178"
            "70006100"
            "73007300");
  // U+1F600 is the pair D83D DE00, each unit written low byte first.
  EXPECT_EQ(ToHex(PasswordUtf16LE(Utf8({0x1F600}))), "3dd800de");  // surrogate pair
  EXPECT_EQ(ToHex(PasswordUtf16LE("\xff")), "fdff");               // malformed: U+FFFD
  // Malformed input is read as QString::fromUtf8 reads it: one U+FFFD a byte.
  EXPECT_EQ(ToHex(PasswordUtf16LE("a\xe5\xaf")), "6100fdfffdff");  // truncated sequence
  EXPECT_EQ(ToHex(PasswordUtf16LE("\xe5\xaf"
                                  "a")),
            "fdfffdff6100");                                                  // broken sequence
  EXPECT_EQ(ToHex(PasswordUtf16LE("\xf4\x90\x80\x80")), "fdfffdfffdfffdff");  // > U+10FFFF
  EXPECT_EQ(ToHex(PasswordUtf16LE("\xc0\xaf")), "fdfffdff");                  // overlong
  EXPECT_EQ(ToHex(PasswordUtf16LE("\xed\xa0\x80")), "fdfffdfffdff");          // encoded surrogate
}

// One CBC block under a zero IV is Blowfish_K(P): compare K with the rule.
Bytes OneBlockBody(const std::string& pw, const Bytes& block) {
  // The block must be exactly 8 bytes; a shorter one would go through CFB rather than one CBC
  // block.
  const Bytes env = Encode(block, pw, Bytes(8, 0));
  return Bytes(env.begin() + 8, env.end());
}

TEST(Envelope, UpTo28CodeUnitsKeyWithTheRawBytes) {
  const Bytes block = FromHex("0123456789abcdef");
  for (const std::string& pw : {std::string("a"), std::string(27, 'q'), std::string(28, 'x'),
                                kChinesePassword, Utf8({0x1F600, 0x4E2D})}) {
    const Bytes key = envelope_internal::PasswordUtf16LE(pw);
    // 28 UTF-16 code units are 56 bytes, the largest key Blowfish accepts.
    ASSERT_LE(key.size(), 56u);
    EXPECT_EQ(ToHex(OneBlockBody(pw, block)), ToHex(BlowfishEncrypt(key, block))) << pw;
  }
  // 28 code units: the 56 raw bytes.
  EXPECT_EQ(envelope_internal::PasswordUtf16LE(std::string(28, 'x')).size(), 56u);
}

// Above 28 code units the key is the 20-byte SHA-1 of the UTF-16LE bytes.
TEST(Envelope, From29CodeUnitsKeyWithTheSha1Digest) {
  const Bytes block = FromHex("0123456789abcdef");
  for (const std::string& pw : {std::string(29, 'y'), kDataHeaderPassword, kDataImagePassword,
                                std::string("3C91E6D0-5B7E-4D19-A0C4-QX19990512"),
                                std::string("8E2D5A07-B3C9-4E6F-81DA-DK19990512"),
                                std::string(14, 'z') + Utf8({0x1F600}) + std::string(13, 'z')}) {
    const Bytes key = Sha1(envelope_internal::PasswordUtf16LE(pw));
    EXPECT_EQ(ToHex(OneBlockBody(pw, block)), ToHex(BlowfishEncrypt(key, block))) << pw;
  }
  // The test-side SHA-1 itself against the FIPS 180-1 vector.
  const std::string abc = "abc";
  // Checks the helper's own digest so a fault in it cannot hide one in the module.
  EXPECT_EQ(ToHex(Sha1(Bytes(abc.begin(), abc.end()))), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Envelope, ChinesePasswordRoundTrips) {
  const Bytes plain = Pattern(23);
  const Bytes env = EncodeData(plain, kChinesePassword);
  EXPECT_EQ(DecodeData(env, kChinesePassword), plain);
  // The same ASCII tail with '?' for each of the two other characters is a different key.
  EXPECT_NE(DecodeData(env, "??pass"), plain);
}

TEST(Envelope, FixedPackagePasswordsRoundTripTheirRecords) {
  const Bytes header = Pattern(72, 3), info = Pattern(14, 4), pak = Pattern(52, 5),
              pakinfo = Pattern(18, 6);
  const Bytes h = EncodeData(header, kDataHeaderPassword);
  const Bytes i = EncodeData(info, kDataImagePassword);
  EXPECT_EQ(h.size(), 80u);
  EXPECT_EQ(i.size(), 22u);
  EXPECT_EQ(DecodeData(h, kDataHeaderPassword), header);
  EXPECT_EQ(DecodeData(i, kDataImagePassword), info);
  // These 34-character passwords fall under the SHA-1 rule.
  const std::string pak_header_pw = "3C91E6D0-5B7E-4D19-A0C4-QX19990512";
  const std::string pak_info_pw = "8E2D5A07-B3C9-4E6F-81DA-DK19990512";
  EXPECT_EQ(DecodeData(EncodeData(pak, pak_header_pw), pak_header_pw), pak);
  EXPECT_EQ(DecodeData(EncodeData(pakinfo, pak_info_pw), pak_info_pw), pakinfo);
}

// --- Mode structure ---------------------------------------------------------

TEST(Envelope, CfbForRecordsUnderOneBlock) {
  // CFB-8 by hand: O = E_K(register), c = p ^ O[0], register <<= c.
  const std::string pw = "cfb";
  // Three code units, so the key is the 6 raw UTF-16LE bytes.
  const Bytes key = envelope_internal::PasswordUtf16LE(pw);
  const Bytes iv = FromHex("0102030405060708");
  for (size_t n = 1; n < 8; ++n) {
    const Bytes plain = Pattern(n, 99);
    Bytes reg = iv, body;
    for (uint8_t p : plain) {
      // Only the first byte of each block encryption is used, so one byte is produced per Blowfish
      // call.
      const uint8_t c = p ^ BlowfishEncrypt(key, reg)[0];
      body.push_back(c);
      // The register drops its oldest byte and takes the new ciphertext byte, feeding each output
      // into the next keystream byte.
      reg.erase(reg.begin());
      reg.push_back(c);
    }
    Bytes expected = iv;
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(ToHex(Encode(plain, pw, iv)), ToHex(expected)) << n;
  }
}

TEST(Envelope, CiphertextStealingUsesTheSameChainingValueTwice) {
  const std::string pw = "steal";
  const Bytes key = envelope_internal::PasswordUtf16LE(pw);
  const Bytes iv = FromHex("a1b2c3d4e5f60718");
  for (size_t n : {9, 15, 17, 23, 33}) {
    const Bytes plain = Pattern(n, 5);
    // No listed n is a multiple of 8, so m is always at least 1.
    const size_t full = n / 8, m = n % 8;
    Bytes v = iv, expected = iv;
    // All full blocks but the last use ordinary CBC.
    for (size_t b = 0; b + 1 < full; ++b) {
      const Bytes c =
          BlowfishEncrypt(key, Xor(Bytes(plain.begin() + 8 * b, plain.begin() + 8 * b + 8), v));
      expected.insert(expected.end(), c.begin(), c.end());
      v = c;
    }
    // For n = 9, full = 1 and m = 1, so the loop above does not run and pn is plain[0..8] chained
    // with the IV.
    const Bytes pn(plain.begin() + 8 * (full - 1), plain.begin() + 8 * full);
    const Bytes e = BlowfishEncrypt(key, Xor(pn, v));
    // y is the m-byte tail padded with e's last 8 - m bytes: for n = 9, one plain byte plus seven
    // bytes of e.
    Bytes y(plain.begin() + 8 * full, plain.end());
    y.insert(y.end(), e.begin() + m, e.end());
    const Bytes x = BlowfishEncrypt(key, Xor(y, v));  // V, not E
    // The full block x comes before the first m bytes of e, so n = 9 gives 8 + 8 + 1 = 17 bytes.
    expected.insert(expected.end(), x.begin(), x.end());
    expected.insert(expected.end(), e.begin(), e.begin() + m);
    EXPECT_EQ(ToHex(Encode(plain, pw, iv)), ToHex(expected)) << n;
  }
}

// --- Cache --------------------------------------------------------------------

TEST(Envelope, CacheIsBoundedAndGivesTheSameBytes) {
  // The cache is process-wide, so it is emptied first to make the size checks count only this
  // test's entries.
  envelope_internal::ClearKeyScheduleCache();
  EXPECT_EQ(envelope_internal::KeyScheduleCacheSize(), 0u);
  const Bytes plain = Pattern(18);
  const Bytes iv = FromHex("0011223344556677");
  std::vector<std::string> pws;
  // Passwords lengthen with i; from i = 18 they pass 28 characters, so entries under both key
  // rules are cached.
  for (int i = 0; i < 40; ++i) pws.push_back("password-" + std::to_string(i) + std::string(i, '#'));
  std::vector<Bytes> envs;
  for (const auto& pw : pws) envs.push_back(Encode(plain, pw, iv));
  // Forty distinct passwords exceed the capacity, so some schedules must have been evicted.
  EXPECT_LE(envelope_internal::KeyScheduleCacheSize(),
            envelope_internal::kKeyScheduleCacheCapacity);
  // Evicted and cached schedules alike give the uncached result.
  for (size_t i = 0; i < pws.size(); ++i) {
    EXPECT_EQ(DecodeData(envs[i], pws[i]), plain);
    EXPECT_EQ(envelope_internal::DecodeUncached(envs[i].data(), envs[i].size(), pws[i]), plain);
    EXPECT_EQ(Encode(plain, pws[i], iv), envs[i]);
  }
  // Passwords that differ only after an embedded NUL are different passwords.
  const std::string p1("ab\0c", 4), p2("ab\0d", 4);
  // Equal results here would mean the password was cut at the NUL when the key or cache entry was
  // formed.
  EXPECT_NE(Encode(plain, p1, iv), Encode(plain, p2, iv));
  // The clear reports a count above zero while entries remain.
  EXPECT_GT(envelope_internal::ClearKeyScheduleCache(), 0u);
  EXPECT_EQ(envelope_internal::KeyScheduleCacheSize(), 0u);
}

TEST(Envelope, ConcurrentCallsAgree) {
  const Bytes plain = Pattern(52);
  std::vector<std::string> pws;
  for (int i = 0; i < 24; ++i) pws.push_back("concurrent-" + std::to_string(i));
  // The counter is atomic because all four threads increment it; it is read only after every join.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // The index (i * 7 + t) % 24 makes threads hit the same passwords at different moments, so
        // they share cache entries.
        const std::string& pw = pws[(i * 7 + t) % pws.size()];
        const Bytes env = EncodeData(plain, pw);
        if (DecodeData(env, pw) != plain) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
