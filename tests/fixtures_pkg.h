#pragma once
// Test helper: writes small Data packages (.Data) and new packages (.pak)
// byte by byte, and reads their headers and image-info blocks back. The sizes,
// field positions and fixed passwords are written out here on their own and
// zlib is called directly, so the helper shares no line with the library code
// it checks; only the password envelope (EncodeData/DecodeData) is shared.
// Link selvane_formats (for the envelope and QtGui) and ZLIB::ZLIB.
#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"

#include "crypto/envelope.h"

namespace pkgfix {

// Layout of one package kind.
struct Kind {
  const char* ext;       // file extension
  uint32_t headerSize;   // header record
  uint32_t headerBlock;  // enveloped header = first record position
  uint32_t titleMax;
  uint32_t offCount, offIndex, offVersion, offPassword;
  uint32_t infoSize;  // plain image-info record
  uint32_t offType;   // GraphicType byte in the image-info record
  bool hasBSize;      // uint32 at 13 (the .pak record)
  const char* headerPass;
  const char* infoPass;
  uint32_t InfoBlock(uint16_t version) const { return version == 1 ? infoSize + 8 : infoSize; }
};

inline const Kind kData{".Data",
                        72,
                        80,
                        40,
                        44,
                        48,
                        52,
                        54,
                        14,
                        13,
                        false,
                        "3C91E6D0-5B7E-4D19-A0C4-62E1B7F9D258",
                        "8E2D5A07-B3C9-4E6F-81DA-5F0C93B2E1A4"};
inline const Kind kPak{".pak",
                       52,
                       60,
                       20,
                       24,
                       28,
                       32,
                       34,
                       18,
                       17,
                       true,
                       "3C91E6D0-5B7E-4D19-A0C4-QX19990512",
                       "8E2D5A07-B3C9-4E6F-81DA-DK19990512"};

// ---- little-endian helpers ----
template <class T>
inline void PutLE(std::vector<uint8_t>& b, size_t at, T v) {
  if (b.size() < at + sizeof v) b.resize(at + sizeof v);
  std::memcpy(b.data() + at, &v, sizeof v);
}
template <class T>
inline T GetLE(const std::vector<uint8_t>& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// ---- pixels ----
inline int RowBytes(int bits, int width) { return ((width * bits + 31) / 32) * 4; }

// Padded pixel rows, top row first, in a pattern that differs in every pixel;
// padding bytes are 0.
inline std::vector<uint8_t> PatternRows(int bits, int width, int height, unsigned seed = 1) {
  const int row = RowBytes(bits, width), used = width * bits / 8;
  std::vector<uint8_t> p(static_cast<size_t>(row) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < used; ++i)
      p[size_t(y) * row + i] = static_cast<uint8_t>((y * 131 + i * 37 + seed * 101 + 7) % 251 + 1);
  return p;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in, int level = 9) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> PngBytes(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, "PNG")) throw std::runtime_error("PNG encoding failed");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ---- records ----
struct Record {
  uint16_t width = 0, height = 0;
  uint8_t bits = 16;
  int16_t px = 0, py = 0;
  uint8_t type = 0;  // GraphicType
  uint32_t bsize = 0;
  std::vector<uint8_t> data;
  std::optional<uint32_t> nSize;  // stored nSize when it should not be data.size()
  uint32_t StoredSize() const { return nSize ? *nSize : static_cast<uint32_t>(data.size()); }
};

// A raw bitmap from padded rows, top row first.
inline Record Raw(int bits, int width, int height, const std::vector<uint8_t>& rowsTopFirst,
                  int px = 0, int py = 0, uint8_t type = 0) {
  Record r;
  r.width = static_cast<uint16_t>(width);
  r.height = static_cast<uint16_t>(height);
  r.bits = static_cast<uint8_t>(bits);
  r.px = static_cast<int16_t>(px);
  r.py = static_cast<int16_t>(py);
  r.type = type;
  r.data = Deflate(rowsTopFirst);
  return r;
}
inline Record Png(const QImage& img, int px = 0, int py = 0) {
  Record r;
  r.width = static_cast<uint16_t>(img.width());
  r.height = static_cast<uint16_t>(img.height());
  r.bits = 32;
  r.px = static_cast<int16_t>(px);
  r.py = static_cast<int16_t>(py);
  r.type = 2;
  r.data = PngBytes(img);
  return r;
}
// An empty image that only carries a drawing offset.
inline Record OffsetOnly(int px, int py) {
  Record r;
  r.px = static_cast<int16_t>(px);
  r.py = static_cast<int16_t>(py);
  return r;
}

inline std::vector<uint8_t> InfoBytes(const Kind& k, const Record& r) {
  std::vector<uint8_t> b(k.infoSize, 0);
  PutLE<uint16_t>(b, 0, r.width);
  PutLE<uint16_t>(b, 2, r.height);
  b[4] = r.bits;
  PutLE<int16_t>(b, 5, r.px);
  PutLE<int16_t>(b, 7, r.py);
  PutLE<uint32_t>(b, 9, r.StoredSize());
  if (k.hasBSize) PutLE<uint32_t>(b, 13, r.bsize);
  b[k.offType] = r.type;
  return b;
}
inline Record RecordFromInfo(const Kind& k, const std::vector<uint8_t>& b) {
  Record r;
  r.width = GetLE<uint16_t>(b, 0);
  r.height = GetLE<uint16_t>(b, 2);
  r.bits = b[4];
  r.px = GetLE<int16_t>(b, 5);
  r.py = GetLE<int16_t>(b, 7);
  r.nSize = GetLE<uint32_t>(b, 9);
  if (k.hasBSize) r.bsize = GetLE<uint32_t>(b, 13);
  r.type = b[k.offType];
  return r;
}

// ---- headers ----
struct Header {
  std::string title = "fixture";
  int32_t imageCount = 0;
  int32_t indexOffset = 0;
  uint16_t version = 0;
  std::string password;  // bytes as stored
};

inline std::vector<uint8_t> HeaderRecord(const Kind& k, const Header& h) {
  std::vector<uint8_t> b(k.headerSize, 0);
  b[0] = static_cast<uint8_t>(h.title.size());
  std::memcpy(b.data() + 1, h.title.data(), h.title.size());
  PutLE<int32_t>(b, k.offCount, h.imageCount);
  PutLE<int32_t>(b, k.offIndex, h.indexOffset);
  PutLE<uint16_t>(b, k.offVersion, h.version);
  b[k.offPassword] = static_cast<uint8_t>(h.password.size());
  std::memcpy(b.data() + k.offPassword + 1, h.password.data(), h.password.size());
  return b;
}

// Reads the header of a package file (or of its first bytes).
inline Header ReadHeader(const Kind& k, const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> block(file.begin(), file.begin() + k.headerBlock);
  const std::vector<uint8_t> b = DecodeData(block, k.headerPass);
  Header h;
  h.title.assign(reinterpret_cast<const char*>(b.data()) + 1, b[0]);
  h.imageCount = GetLE<int32_t>(b, k.offCount);
  h.indexOffset = GetLE<int32_t>(b, k.offIndex);
  h.version = GetLE<uint16_t>(b, k.offVersion);
  h.password.assign(reinterpret_cast<const char*>(b.data()) + k.offPassword + 1, b[k.offPassword]);
  return h;
}

// Reads the image-info block at `pos` of a package file.
inline Record ReadInfo(const Kind& k, const std::vector<uint8_t>& file, size_t pos,
                       uint16_t version) {
  std::vector<uint8_t> b(file.begin() + pos, file.begin() + pos + k.InfoBlock(version));
  if (version == 1) b = DecodeData(b, k.infoPass);
  return RecordFromInfo(k, b);
}

// The index entries of a package file, as its header states them.
inline std::vector<int32_t> ReadIndex(const Kind& k, const std::vector<uint8_t>& file) {
  const Header h = ReadHeader(k, file);
  std::vector<int32_t> out;
  for (int32_t i = 0; i < h.imageCount; ++i)
    out.push_back(GetLE<int32_t>(file, size_t(h.indexOffset) + 4 * size_t(i)));
  return out;
}

// Builds a package: records are laid out after the header in the order they
// are added and the index entries follow them; the header may be told other
// values than the ones that fit.
class Writer {
 public:
  explicit Writer(const Kind& k, uint16_t version = 0, std::string password = {})
      : k_(k), body_(k.headerBlock, 0) {
    header.version = version;
    header.password = std::move(password);
  }

  // Appends a record; returns its position.
  int32_t Add(const Record& r) {
    const int32_t pos = static_cast<int32_t>(body_.size());
    std::vector<uint8_t> info = InfoBytes(k_, r);
    if (header.version == 1) info = EncodeData(info, k_.infoPass);
    body_.insert(body_.end(), info.begin(), info.end());
    body_.insert(body_.end(), r.data.begin(), r.data.end());
    return pos;
  }
  // Appends a record and its index entry.
  int32_t AddImage(const Record& r) {
    const int32_t pos = Add(r);
    index.push_back(pos);
    return pos;
  }
  size_t BodySize() const { return body_.size(); }

  Header header;
  std::vector<int32_t> index;
  std::optional<int32_t> imageCount;     // header value when not index.size()
  std::optional<int32_t> indexOffset;    // header value when not the end of the records
  std::optional<size_t> entriesWritten;  // entries stored when not all (a short index)

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> file = body_;
    Header h = header;
    h.imageCount = imageCount ? *imageCount : static_cast<int32_t>(index.size());
    h.indexOffset = indexOffset ? *indexOffset : static_cast<int32_t>(file.size());
    const size_t n = entriesWritten ? *entriesWritten : index.size();
    for (size_t i = 0; i < n; ++i) PutLE<int32_t>(file, file.size(), index[i]);
    const std::vector<uint8_t> block = EncodeData(HeaderRecord(k_, h), k_.headerPass);
    std::memcpy(file.data(), block.data(), block.size());
    return file;
  }
  void Save(const std::string& path) const { WriteFile(path, Build()); }

 private:
  const Kind& k_;
  std::vector<uint8_t> body_;
};

}  // namespace pkgfix
