// Package libraries: record formats, opening, the password check and the
// decoding of stored images. Editing lives in datapkg_edit.cpp, trimming in
// datapkg_fit.cpp.
#include "formats/datapkg.h"

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/codec.h"
#include "core/secret.h"
#include "crypto/envelope.h"
#include "formats/libfile.h"

namespace {

// The table of one kind, taken from its header and image-info records. The
// envelope adds 8 bytes (the IV) to each enciphered record.
template <class Header, class Info>
constexpr TPackageFormat FormatOf(const char* kindName, uint32_t offBSize,
                                  const char* headerPassword, const char* infoPassword,
                                  const char* newTitle) {
  // Each block size is the plain record size plus 8, because EncodeData's output is the 8-byte IV
  // followed by a body exactly as long as the record. TitleMax is one less than the Title field
  // because PutPString spends the field's first byte on the length.
  return {kindName,
          sizeof(Header),
          sizeof(Header) + 8,
          sizeof(Header::Title) - 1,
          offsetof(Header, ImageCount),
          offsetof(Header, IndexOffSet),
          offsetof(Header, XVersion),
          offsetof(Header, Password),
          sizeof(Info),
          sizeof(Info) + 8,
          offsetof(Info, BitCount),
          offsetof(Info, px),
          offsetof(Info, py),
          offsetof(Info, nSize),
          offBSize,
          offsetof(Info, GraphicType),
          headerPassword,
          infoPassword,
          newTitle};
}

}  // namespace

// Passing 0 as the BSize offset means these info records have no BSize field, so EncodeInfo and
// DecodeInfo skip it. Offset 0 can mean "absent" because it always holds nWidth.
const TPackageFormat DataPackageFormat = FormatOf<TPackDataHeader, TPackDataImageInfo>(
    "Data package", 0, "3C91E6D0-5B7E-4D19-A0C4-62E1B7F9D258",
    "8E2D5A07-B3C9-4E6F-81DA-5F0C93B2E1A4", "Zelk网络资源文件");

// The real offset of BSize is passed here, so EncodeInfo and DecodeInfo write and read BSize for
// this kind.
const TPackageFormat NewPackageFormat = FormatOf<TPackNewDataHeader, TPackNewDataImageInfo>(
    "new package", offsetof(TPackNewDataImageInfo, BSize), "3C91E6D0-5B7E-4D19-A0C4-QX19990512",
    "8E2D5A07-B3C9-4E6F-81DA-DK19990512", "Pak网络资源文件");

namespace pkgformat {
namespace {

// Copies the raw bytes of v in host byte order, so `off` needs no alignment. The caller must keep
// off + sizeof(T) inside buf; the offsets come from the format table and the buffers are sized
// from it too.
template <class T>
void Put(std::vector<uint8_t>& buf, uint32_t off, T v) {
  std::memcpy(buf.data() + off, &v, sizeof v);
}
// Reads with memcpy for the same reason as Put: a field at an odd offset is read without an
// unaligned access. rec must hold off + sizeof(T) bytes.
template <class T>
T Get(const uint8_t* rec, uint32_t off) {
  T v;
  std::memcpy(&v, rec + off, sizeof v);
  return v;
}

// A length-prefixed byte string in a field of 1 + max bytes.
void PutPString(std::vector<uint8_t>& buf, uint32_t off, const std::string& s, size_t max) {
  // The length is clipped to max and stored in one byte, so max must not exceed 255. For example,
  // a 40-byte string with max 16 stores 16 and copies 16 bytes. The rest of the field keeps
  // whatever the buffer held, which is zeros from EncodeHeader.
  const size_t n = std::min(s.size(), max);
  buf[off] = static_cast<uint8_t>(n);
  std::memcpy(buf.data() + off + 1, s.data(), n);
}
std::string GetPString(const uint8_t* rec, uint32_t off, size_t max) {
  // The stored length byte is clamped to max, so a damaged byte cannot read past the field. For
  // example, a length byte of 200 with max 16 yields 16 bytes.
  const size_t n = std::min<size_t>(rec[off], max);
  return std::string(reinterpret_cast<const char*>(rec + off + 1), n);
}

}  // namespace

// Walks the string character by character and stops before the first character that would cross
// kPackPasswordMax. Example with a limit of 16: fifteen ASCII bytes, then a lead byte and its
// trail byte; at n = 15 the step is 2, 17 > 16, so 15 bytes are kept.
std::string CutPassword(const std::string& gbk) {
  // A lead byte (0x81..0xFE) starts a two-byte character; half of one could
  // never be typed again, so the cut falls before it.
  size_t n = 0;
  while (n < gbk.size()) {
    const uint8_t b = static_cast<uint8_t>(gbk[n]);
    // A lead byte that is the string's last byte has no trail byte, so it counts as a single byte
    // and may be kept.
    const size_t step = (b >= 0x81 && b <= 0xFE && n + 1 < gbk.size()) ? 2 : 1;
    if (n + step > kPackPasswordMax) break;
    n += step;
  }
  return gbk.substr(0, n);
}

// Uses the exact conversion, so a password is accepted for storage only when every character has a
// GBK form.
std::string PasswordToGbk(const std::string& utf8) {
  std::string gbk;
  if (!Utf8ToGbkExact(utf8, gbk)) {
    // The partial conversion may already hold part of the password, so it is cleared before the
    // exception leaves.
    Wipe(gbk);
    // Characters without a GBK form would be stored as '?', and the package
    // would then open with question marks instead of the password typed.
    throw SelvaneError(
        "This password cannot be stored: a package keeps its password in code page 936 "
        "(GBK), which has no form for some of its characters");
  }
  return gbk;
}

// These overloads forward to WipeBytes. This file uses them to clear deciphered records and
// password strings once they are no longer needed.
void Wipe(std::vector<uint8_t>& buf) { WipeBytes(buf); }
void Wipe(std::string& buf) { WipeBytes(buf); }

// The record starts zero-filled at HeaderSize, so padding and the unused tails of the two strings
// are written as zeros. The title's length-prefixed field sits at offset 0 in both kinds.
std::vector<uint8_t> EncodeHeader(const TPackageFormat& f, const TPackHeader& h) {
  std::vector<uint8_t> rec(f.HeaderSize, 0);
  PutPString(rec, 0, h.Title, f.TitleMax);
  Put(rec, f.OffImageCount, h.ImageCount);
  Put(rec, f.OffIndexOffSet, h.IndexOffSet);
  Put(rec, f.OffXVersion, h.XVersion);
  PutPString(rec, f.OffPassword, h.Password, kPackPasswordMax);
  return rec;
}

// rec must hold at least HeaderSize bytes. ReadHeader passes DecodeData's output, which is
// HeaderBlockSize - 8 = HeaderSize bytes.
TPackHeader DecodeHeader(const TPackageFormat& f, const uint8_t* rec) {
  TPackHeader h;
  h.Title = GetPString(rec, 0, f.TitleMax);
  h.ImageCount = Get<int32_t>(rec, f.OffImageCount);
  h.IndexOffSet = Get<int32_t>(rec, f.OffIndexOffSet);
  h.XVersion = Get<uint16_t>(rec, f.OffXVersion);
  h.Password = GetPString(rec, f.OffPassword, kPackPasswordMax);
  return h;
}

// Width and height are 16-bit fields at offsets 0 and 2 in both kinds; every other field's offset
// comes from the table.
std::vector<uint8_t> EncodeInfo(const TPackageFormat& f, const TPackImageInfo& i) {
  std::vector<uint8_t> rec(f.InfoSize, 0);
  Put(rec, 0, i.nWidth);
  Put(rec, 2, i.nHeight);
  Put(rec, f.OffBitCount, i.BitCount);
  Put(rec, f.OffPx, i.px);
  Put(rec, f.OffPy, i.py);
  Put(rec, f.OffSize, i.nSize);
  if (f.OffBSize) Put(rec, f.OffBSize, i.BSize);
  Put(rec, f.OffGraphicType, i.GraphicType);
  return rec;
}

// The field widths here must match EncodeInfo's: BitCount and GraphicType take one byte, px and py
// are signed 16-bit, and nSize is 32-bit.
TPackImageInfo DecodeInfo(const TPackageFormat& f, const uint8_t* rec) {
  TPackImageInfo i;
  i.nWidth = Get<uint16_t>(rec, 0);
  i.nHeight = Get<uint16_t>(rec, 2);
  i.BitCount = Get<uint8_t>(rec, f.OffBitCount);
  i.px = Get<int16_t>(rec, f.OffPx);
  i.py = Get<int16_t>(rec, f.OffPy);
  i.nSize = Get<uint32_t>(rec, f.OffSize);
  if (f.OffBSize) i.BSize = Get<uint32_t>(rec, f.OffBSize);
  i.GraphicType = Get<uint8_t>(rec, f.OffGraphicType);
  return i;
}

// Reads the whole enciphered header block from offset 0 and deciphers it with the kind's built-in
// header password. The plaintext copy is wiped once the fields have been parsed out.
TPackHeader ReadHeader(const TPackageFormat& f, TFileStream& s) {
  std::vector<uint8_t> block(f.HeaderBlockSize);
  s.Seek(0);
  s.ReadExact(block.data(), block.size());
  std::vector<uint8_t> rec = DecodeData(block, f.HeaderPassword);
  TPackHeader h = DecodeHeader(f, rec.data());
  Wipe(rec);
  return h;
}

// EncodeData draws a fresh random IV, so the header's bytes differ on every write even when its
// fields do not. The written block is HeaderSize + 8 = HeaderBlockSize bytes.
void WriteHeader(const TPackageFormat& f, TFileStream& s, const TPackHeader& h) {
  std::vector<uint8_t> rec = EncodeHeader(f, h);
  const std::vector<uint8_t> block = EncodeData(rec, f.HeaderPassword);
  Wipe(rec);
  s.Seek(0);
  s.Write(block.data(), block.size());
}

// Version 0 stores info records plain and version 1 stores them enciphered (8 bytes longer). Any
// other version gives 0, which callers read as "nothing to read".
uint32_t InfoBlockSize(const TPackageFormat& f, uint16_t version) {
  switch (version) {
    case 0: return f.InfoSize;
    case 1: return f.InfoBlockSize;
    default: return 0;
  }
}

namespace {
// The built-in key of each kind's image-info blocks, prepared once: a listing
// deciphers one block per image.
const TEnvelopeKey* InfoKey(const TPackageFormat& f) {
  // The tables are compared by address, so only the two global tables get a prepared key. Any
  // other table gets nullptr and falls back to DecodeData. Each static key is built once, on first
  // use, with the thread-safe initialisation C++ guarantees for function-local statics.
  if (&f == &DataPackageFormat) {
    static const TEnvelopeKey data(DataPackageFormat.InfoPassword);
    return &data;
  }
  if (&f == &NewPackageFormat) {
    static const TEnvelopeKey pak(NewPackageFormat.InfoPassword);
    return &pak;
  }
  return nullptr;
}
}  // namespace

// A version 0 block is already plaintext and is parsed directly. For version 1, DecodeInto writes
// size - 8 bytes, so any block of up to 64 bytes fits the stack buffer; for example, a 40-byte
// block yields 32 plaintext bytes.
TPackImageInfo DecodeInfoBlock(const TPackageFormat& f, uint16_t version, const uint8_t* block,
                               size_t size) {
  if (version == 0) return DecodeInfo(f, block);
  if (const TEnvelopeKey* key = InfoKey(f); key && size <= 64) {
    uint8_t rec[64];
    key->DecodeInto(block, size, rec);
    const TPackImageInfo info = DecodeInfo(f, rec);
    WipeBytes(rec, sizeof rec);
    return info;
  }
  // This path is taken when the table has no prepared key or the block is over 64 bytes.
  // DecodeData then looks up the info password's schedule in the envelope's cache.
  std::vector<uint8_t> plain = DecodeData(block, size, f.InfoPassword);
  const TPackImageInfo info = DecodeInfo(f, plain.data());
  Wipe(plain);
  return info;
}

// After this returns, the stream sits just past the info block, at the start of the image data.
// RecordDataEnd, RecordWhole and ReadRawRows rely on that position. An unsupported version returns
// a default info and reads nothing.
TPackImageInfo ReadImageInfo(const TPackageFormat& f, TFileStream& s, int64_t pos,
                             uint16_t version) {
  const size_t size = InfoBlockSize(f, version);
  if (size == 0) return {};
  // An info block is a few dozen bytes: read it on the stack.
  uint8_t small[64];
  std::vector<uint8_t> big;
  uint8_t* block = small;
  if (size > sizeof small) {
    big.resize(size);
    block = big.data();
  }
  s.Seek(pos);
  s.ReadExact(block, size);
  return DecodeInfoBlock(f, version, block, size);
}

// Version 1 enciphers the record with the info password and a fresh IV. Any version above 1 gives
// an empty block, so WriteImageInfo writes nothing after its seek.
std::vector<uint8_t> ImageInfoBlock(const TPackageFormat& f, uint16_t version,
                                    const TPackImageInfo& info) {
  if (version > 1) return {};
  std::vector<uint8_t> rec = EncodeInfo(f, info);
  if (version == 1) rec = EncodeData(rec, f.InfoPassword);
  return rec;
}

void WriteImageInfo(const TPackageFormat& f, TFileStream& s, int64_t pos, uint16_t version,
                    const TPackImageInfo& info) {
  s.Seek(pos);
  const std::vector<uint8_t> rec = ImageInfoBlock(f, version, info);
  if (!rec.empty()) s.Write(rec.data(), rec.size());
}

// True when the whole info block lies inside the file. For an unsupported version the block size
// is 0, so only pos <= Size() is checked.
bool CheckImageInfoSize(const TPackageFormat& f, TFileStream& s, int64_t pos, uint16_t version) {
  return pos + static_cast<int64_t>(InfoBlockSize(f, version)) <= s.Size();
}

// Entries are written as raw 32-bit values in host byte order, 4 bytes each, at pos.
void WriteIndex(TFileStream& s, int64_t pos, const std::vector<int32_t>& index) {
  s.Seek(pos);
  if (!index.empty()) s.Write(index.data(), index.size() * sizeof(int32_t));
}

// Copies the signature and then each chunk verbatim until IEND, without checking CRCs. For
// example, an IHDR chunk of length 13 gives rest = 17 (data plus CRC), and the buffer grows by 25
// bytes.
std::vector<uint8_t> ReadPngFile(TFileStream& s, int64_t pos) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const int64_t size = s.Size();
  std::vector<uint8_t> png(8);
  s.Seek(pos);
  if (s.Read(png.data(), 8) != 8 || std::memcmp(png.data(), kSig, 8) != 0)
    throw SelvaneError(s.Path() + ": no PNG image at position " + std::to_string(pos));
  // Chunks: length (big-endian), type, data, CRC; the end chunk closes the file.
  for (;;) {
    uint8_t head[8];
    if (s.Read(head, 8) != 8)
      throw SelvaneError(s.Path() + ": PNG image at position " + std::to_string(pos) +
                         " ends before its end chunk");
    const uint32_t len =
        (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    const int64_t rest = int64_t(len) + 4;
    // Both limits are checked before the resize, so a damaged length can neither wrap the
    // arithmetic nor allocate more than the file still holds.
    if (len > 0x7FFFFFFFu || s.Position() + rest > size)
      throw SelvaneError(s.Path() + ": PNG image at position " + std::to_string(pos) +
                         " ends before its end chunk");
    const size_t at = png.size();
    png.resize(at + 8 + rest);
    std::memcpy(png.data() + at, head, 8);
    s.ReadExact(png.data() + at + 8, rest);
    // The IEND test comes after that chunk's CRC has been copied, so the returned bytes form a
    // complete PNG file and the stream sits just past it.
    if (std::memcmp(head + 4, "IEND", 4) == 0) return png;
  }
}

}  // namespace pkgformat

using namespace pkgformat;

// Without a format argument, the object reads the "Data package" kind.
TWMPackageImages::TWMPackageImages() : TWMPackageImages(DataPackageFormat) {}

TWMPackageImages::TWMPackageImages(const TPackageFormat& format) : FFormat(format) {
  btVersion = 10;
}

// The stored and the known password are plaintext, so both are cleared with the object.
TWMPackageImages::~TWMPackageImages() {
  Wipe(FPassWord);
  Wipe(FKnownPassword);
}

// If anything in the try block throws, the stream, index and count are reset before the error is
// rethrown, so a failed open leaves nothing half-loaded.
void TWMPackageImages::Initialize() {
  if (!m_FileStream) RecoverEdit({FFileName});
  TWMImages::Initialize();
  if (!m_FileStream)
    m_FileStream = std::make_unique<TFileStream>(FFileName, TFileStream::fmOpenLibrary);
  try {
    const auto bad = [this](const std::string& what) {
      BadLibraryFile(FFileName, FFormat.KindName, what);
    };
    // Checked before ReadHeader, so a short file is reported as such and the header is never read
    // past the end.
    if (m_FileStream->Size() < FFormat.HeaderBlockSize)
      bad("the file is shorter than its " + std::to_string(FFormat.HeaderBlockSize) +
          "-byte header");
    FDataHeader = ReadHeader(FFormat, *m_FileStream);
    const TPackHeader& h = FDataHeader;
    if (h.XVersion > 1) bad("unsupported version " + std::to_string(h.XVersion));
    CheckImageCount(FFileName, FFormat.KindName, "image count", h.ImageCount);
    // 0 means no index is stored yet (it is replaced with HeaderBlockSize below); a positive value
    // inside the header block cannot be a real index position.
    if (h.IndexOffSet < 0 ||
        (h.IndexOffSet > 0 && h.IndexOffSet < static_cast<int32_t>(FFormat.HeaderBlockSize)))
      bad("impossible index position " + std::to_string(h.IndexOffSet));

    // Only version 1 packages with a stored password are checked. The text comes from the known
    // password if one was set, and otherwise from the FOnFileCheck callback.
    if (!FDisableCheck && h.XVersion == 1 && !h.Password.empty()) {
      std::string typed;
      if (FHasKnownPassword)
        typed = FKnownPassword;
      else if (FOnFileCheck)
        FOnFileCheck(this, typed);
      bool ok = false;
      if (!typed.empty()) {
        try {
          // A package keeps only the first 16 bytes of a longer password, so
          // the text the user set is cut the same way before comparing: both
          // the whole text and its kept part open the package.
          std::string gbk = Utf8ToGbk(typed);
          std::string cut = CutPassword(gbk);
          Wipe(gbk);
          // For example, a typed 20-character ASCII password is cut to its first kPackPasswordMax
          // bytes, so it matches a stored password holding that cut.
          ok = cut == h.Password;
          Wipe(cut);
        } catch (const SelvaneError&) {
          ok = false;  // a text that has no GBK form cannot be the password
        }
      }
      Wipe(typed);
      // A wrong or missing password does not fail the open: the count is zeroed, so the package
      // shows no images.
      FValidated = ok;
      if (ok)
        FPassWord = h.Password;  // a rebuild keeps the protection
      else
        FDataHeader.ImageCount = 0;
    }
    // Clearing the known password here means a later Initialize asks again through FOnFileCheck.
    Wipe(FKnownPassword);  // good for one opening only
    FHasKnownPassword = false;
    FImageCount = FDataHeader.ImageCount;
    // Setting the index position to HeaderBlockSize is the marker that LoadIndex and
    // StoredIndexEntries read as "no index stored".
    if (FDataHeader.IndexOffSet == 0)
      FDataHeader.IndexOffSet = static_cast<int32_t>(FFormat.HeaderBlockSize);
    FBitFormat = pf16bit;
    BytesPerPixe = 2;
    AllocateCache();
    m_IndexList.clear();
    if (FImageCount > 0) LoadIndex();
  } catch (...) {
    m_FileStream.reset();
    m_IndexList.clear();
    FImageCount = 0;
    throw;
  }
}

// When the index sits at HeaderBlockSize, nothing is read and the list stays empty. Otherwise the
// count is clamped to the whole 4-byte entries the file holds. Example: 100 images but 40 bytes
// past pos gives room 10, so 10 entries are read.
void TWMPackageImages::LoadIndex() {
  m_IndexList.clear();
  const int64_t pos = FDataHeader.IndexOffSet;
  m_FileStream->Seek(pos);
  size_t have = 0;
  if (pos != static_cast<int64_t>(FFormat.HeaderBlockSize)) {
    const int64_t room = std::max<int64_t>(0, (m_FileStream->Size() - pos) / 4);
    have = static_cast<size_t>(std::min<int64_t>(room, FImageCount));
  }
  // Only the entries the file holds; the rest read as empty images and cost
  // nothing until an edit needs them.
  m_IndexList.resize(have, 0);
  if (have > 0) {
    const size_t got = m_FileStream->Read(m_IndexList.data(), have * sizeof(int32_t));
    // A short read keeps only the whole entries that actually arrived.
    m_IndexList.resize(got / 4);
  }
}

void TWMPackageImages::DropDanglingEntries() {
  // New records go where the index lies: the records end there.
  if (m_FileStream) DropEntriesOutside(FFormat.HeaderBlockSize, FDataHeader.IndexOffSet);
}

// Returns -1 when the info block does not fit, or when the record is a PNG, whose length the info
// block does not give. Otherwise it returns the position just past the info block plus nSize.
int64_t TWMPackageImages::RecordDataEnd(int32_t position) {
  if (!RecordFits(position)) return -1;
  const TPackImageInfo info = ReadImageInfoAt(position);
  if (info.GraphicType == gtRealPng) return -1;  // the PNG reader finds its end
  return m_FileStream->Position() + int64_t(info.nSize);
}

// Counts entries the same way LoadIndex reads them, but from the file's size alone. This means it
// also works without an open stream.
int64_t TWMPackageImages::StoredIndexEntries() const {
  const int64_t pos = FDataHeader.IndexOffSet;
  if (pos == FFormat.HeaderBlockSize) return FImageCount;  // no index stored: all empty
  const int64_t size = m_FileStream ? m_FileStream->Size() : FileSizeOf(FFileName);
  if (pos < 0 || size < pos) return 0;
  return std::min<int64_t>(FImageCount, (size - pos) / 4);
}

bool TWMPackageImages::RecordWhole(int32_t position) {
  // A record never starts inside the header block.
  if (position < static_cast<int32_t>(FFormat.HeaderBlockSize) || !RecordFits(position))
    return false;
  // ReadImageInfoAt leaves the stream just past the info block, so Position() + nSize is where the
  // record's data ends.
  const TPackImageInfo info = ReadImageInfoAt(position);
  return m_FileStream->Position() + int64_t(info.nSize) <= m_FileStream->Size();
}

// A position of 0 or less marks an empty slot, not a record.
bool TWMPackageImages::RecordFits(int32_t position) {
  return m_FileStream && position > 0 &&
         CheckImageInfoSize(FFormat, *m_FileStream, position, FDataHeader.XVersion);
}

TPackImageInfo TWMPackageImages::ReadImageInfoAt(int32_t position) {
  return ReadImageInfo(FFormat, *m_FileStream, position, FDataHeader.XVersion);
}

void TWMPackageImages::DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight,
                                    int32_t& px, int32_t& py, TGraphicType& AGraphicType) {
  // AGraphicType is not reset, so it keeps the caller's value when the record does not fit.
  AWidth = AHeight = px = py = 0;
  if (!RecordFits(position)) return;
  const TPackImageInfo info = ReadImageInfoAt(position);
  AWidth = info.nWidth;
  AHeight = info.nHeight;
  px = info.px;
  py = info.py;
  AGraphicType = static_cast<TGraphicType>(info.GraphicType);
}

namespace {
// What a record's image-info block says, as GetImgSize gives it; DataEnd
// where the caller knows it.
TRawPicture::TFacts FactsOf(const TPackImageInfo& info, int64_t dataEnd = -1) {
  // A dataEnd of -1 means the end of the data is not known from the info block.
  return {info.nWidth, info.nHeight, info.px, info.py, static_cast<TGraphicType>(info.GraphicType),
          dataEnd};
}

// Image-info blocks read in a row, decoded (deciphered) on any thread.
class TRawPackageSizes : public TRawSizes {
 public:
  // One buffer holds `count` blocks back to back, with a flag for each. Reading fills the slots
  // from the stream; Decode only deciphers bytes already held. FFormat is a reference, so the
  // table must outlive this object, as the two global tables do.
  TRawPackageSizes(const TPackageFormat& f, uint16_t version, size_t block, int32_t count)
      : FFormat(f),
        FVersion(version),
        FBlock(block),
        FBytes(block * size_t(count)),
        FHave(size_t(count), false) {}
  // i must lie in [0, count); slot i starts at byte FBlock * i.
  uint8_t* Slot(int32_t i) { return FBytes.data() + FBlock * size_t(i); }
  void Have(int32_t i) { FHave[size_t(i)] = true; }

  // A slot whose flag is false keeps default facts, which read as an image of size 0.
  std::vector<TRawPicture::TFacts> Decode() const override {
    std::vector<TRawPicture::TFacts> out(FHave.size());
    for (size_t i = 0; i < FHave.size(); ++i) {
      // No record, or one that does not fit: size 0.
      if (FHave[i])
        out[i] = FactsOf(DecodeInfoBlock(FFormat, FVersion, FBytes.data() + FBlock * i, FBlock));
    }
    return out;
  }

 private:
  const TPackageFormat& FFormat;
  uint16_t FVersion;
  size_t FBlock;
  std::vector<uint8_t> FBytes;
  std::vector<bool> FHave;
};
}  // namespace

// Returns null when there is no stream, the version is unsupported (block size 0) or count < 1.
// Slots whose index entry is not positive are skipped.
std::unique_ptr<TRawSizes> TWMPackageImages::ReadRawSizes(int32_t first, int32_t count) {
  const size_t block = InfoBlockSize(FFormat, FDataHeader.XVersion);
  if (!m_FileStream || block == 0 || count < 1) return nullptr;
  auto raw = std::make_unique<TRawPackageSizes>(FFormat, FDataHeader.XVersion, block, count);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t pos = IndexEntry(first + i);
    // A block cut short by the end of the file is a record that does not fit.
    if (pos > 0 && m_FileStream->ReadAt(pos, raw->Slot(i), block) == block) raw->Have(i);
  }
  return raw;
}

// An empty slot, or a record whose info block runs past the end of the file, reads as gtNone.
TGraphicType TWMPackageImages::GetGraphicType(int32_t Index) {
  const int32_t pos = EntryForEdit(Index);
  if (pos < 1 || !RecordFits(pos)) return gtNone;
  return static_cast<TGraphicType>(ReadImageInfoAt(pos).GraphicType);
}

// Largest pixel buffer a stored image may ask for; a damaged record cannot
// make the decoder claim gigabytes.

namespace {

// A package record's zlib stream of rows (top row first).
class TPackRawRows final : public TRawPicture {
 public:
  TPackRawRows(int bits, const TPackImageInfo& info, std::vector<uint8_t> data)
      : FBits(bits), FWidth(info.nWidth), FHeight(info.nHeight), FData(std::move(data)) {}
  // Decompresses into the DIB's own pixel buffer (BitsSize bytes), then flips the rows. An 8-bit
  // picture gets Bit8MainPalette as its colour table.
  std::shared_ptr<const TGraphic> Decode() const override {
    auto dib = std::make_shared<TDib>(FBits, FWidth, FHeight);
    if (FBits == 8) dib->ColorTable() = Bit8MainPalette;
    // The stored rows run top first; the picture keeps the bottom row first.
    DecompressBufZKnown(FData.data(), static_cast<int32_t>(FData.size()), dib->Bits(),
                        dib->BitsSize());
    dib->FlipVertical();
    return dib;
  }

 private:
  int FBits;
  int FWidth, FHeight;
  std::vector<uint8_t> FData;
};

// A package record holding a complete PNG file.
class TPackRawPng final : public TRawPicture {
 public:
  TPackRawPng(std::string file, int64_t pos, std::vector<uint8_t> png)
      : FFile(std::move(file)), FPos(pos), FPng(std::move(png)) {}
  // The PNG bytes are copied into a QByteArray for the Qt-based loader. A null result throws,
  // naming the file and the record's position.
  std::shared_ptr<const TGraphic> Decode() const override {
    auto pic = TPngPicture::FromPngBytes(QByteArray(reinterpret_cast<const char*>(FPng.data()),
                                                    static_cast<qsizetype>(FPng.size())));
    if (!pic)
      throw SelvaneError(FFile + ": the PNG image at position " + std::to_string(FPos) +
                         " cannot be decoded");
    return std::shared_ptr<const TGraphic>(std::move(pic));
  }

 private:
  std::string FFile;
  int64_t FPos;
  std::vector<uint8_t> FPng;
};

}  // namespace

// Must be called with the stream just past the info block. Any bit count other than 8, 16, 24 or
// 32 is read as 24.
std::unique_ptr<TRawPicture> TWMPackageImages::ReadRawRows(const TPackImageInfo& info) {
  const int64_t dataPos = m_FileStream->Position();
  int bits = info.BitCount;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) bits = 24;
  const size_t bytes = size_t(TDib::RowBytesFor(info.nWidth, bits)) * info.nHeight;
  // This limit is checked first, so a damaged width or height fails before anything is allocated.
  if (bytes > size_t(kMaxPictureBytes))
    throw SelvaneError(FFileName + ": image at position " + std::to_string(dataPos) +
                       " is too large (" + std::to_string(info.nWidth) + " x " +
                       std::to_string(info.nHeight) + ")");
  // The stored data must account for the picture before anything of its
  // claimed size is allocated.
  const auto damaged = [&](const std::string& what) {
    throw SelvaneError(FFileName + ": the image at position " + std::to_string(dataPos) +
                       " is damaged: " + what);
  };
  if (info.nSize == 0) damaged("it has no pixel data");
  if (dataPos + int64_t(info.nSize) > m_FileStream->Size())
    damaged("its data runs past the end of the file");
  // The pixel bytes must not exceed what nSize compressed bytes can inflate to according to
  // MaxInflatedSize. Only after every check is the nSize buffer allocated and read.
  if (bytes > MaxInflatedSize(info.nSize))
    damaged("its " + std::to_string(info.nSize) + " bytes of data cannot hold a picture of " +
            std::to_string(info.nWidth) + " x " + std::to_string(info.nHeight));
  std::vector<uint8_t> data(info.nSize);
  m_FileStream->ReadExact(data.data(), data.size());
  return std::make_unique<TPackRawRows>(bits, info, std::move(data));
}

void TWMPackageImages::DecodeRaw(const TPackImageInfo& info, std::shared_ptr<TGraphic>& out) {
  // Reads and decodes on the calling thread. The const result is cast back because the out
  // parameter is non-const.
  out = std::const_pointer_cast<TGraphic>(ReadRawRows(info)->Decode());
}

std::unique_ptr<TRawPicture> TWMPackageImages::ReadRawRecord(int32_t position, bool& handled) {
  // handled is always set to true, even when null is returned for a record that does not fit or
  // has a zero width or height.
  handled = true;
  if (!RecordFits(position)) return nullptr;
  const TPackImageInfo info = ReadImageInfoAt(position);
  if (info.nWidth == 0 || info.nHeight == 0) return nullptr;
  const int64_t dataPos = m_FileStream->Position();
  // A PNG file only for a record of that kind; any other as raw rows.
  std::unique_ptr<TRawPicture> raw =
      info.GraphicType != gtRealPng
          ? ReadRawRows(info)
          : std::make_unique<TPackRawPng>(FFileName, dataPos, ReadPngFile(*m_FileStream, dataPos));
  // Raw rows know where their data ends, at dataPos + nSize; a PNG gets -1, because the end chunk
  // was found by scanning.
  raw->Facts = FactsOf(info, info.GraphicType == gtRealPng ? -1 : dataPos + int64_t(info.nSize));
  return raw;
}

void TWMPackageImages::LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) {
  // If the record does not fit or has a zero width or height, out is left as the caller passed it.
  if (!RecordFits(position)) return;
  const TPackImageInfo info = ReadImageInfoAt(position);
  if (info.nWidth == 0 || info.nHeight == 0) return;
  DecodeRaw(info, out);
}

void TWMPackageImages::LoadGraphicImage(int32_t position, std::shared_ptr<TGraphic>& out) {
  bool handled = false;
  std::unique_ptr<TRawPicture> raw = ReadRawRecord(position, handled);
  // out is left unchanged when ReadRawRecord returns null; the handled flag is not consulted here.
  if (raw) out = std::const_pointer_cast<TGraphic>(raw->Decode());
}
