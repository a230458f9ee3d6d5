#include "formats/wzl.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "formats/libfile.h"

namespace {

constexpr int64_t kHeaderSize = sizeof(TWZLImageHeader);
constexpr int64_t kIndexHeaderSize = sizeof(TWZLIndexHeader);
constexpr int64_t kRecordSize = sizeof(TWZLImageInfo);
constexpr const char* kKind = "compressed library";
constexpr const char* kIndexKind = "compressed library index file";

int BitsOfEnc(uint8_t enc) {
  switch (enc) {
    case pf8bit: return 8;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 16;  // unknown codes read as 16-bit rows
  }
}

// Bytes that belong to a record after its 16 bytes: the zlib stream, or the
// rows of an uncompressed record.
int64_t StoredDataLength(const TWZLImageInfo& info) {
  if (info.m_Len > 0 || info.m_nWidth <= 0 || info.m_nHeight <= 0) return info.m_Len;
  return int64_t{info.m_nWidth} * info.m_nHeight * (BitsOfEnc(info.m_Enc1) / 8);
}

// The extension of a new index file follows the letter case of the data
// file's extension (X.WZL -> X.WZX, x.wzl -> x.wzx).
std::string NewIndexName(const std::string& dataName) {
  const std::string ext = ExtractFileExt(dataName);
  const bool upper = !ext.empty() && ext == UpperCase(ext);
  return ChangeFileExt(dataName, upper ? ".WZX" : ".wzx");
}

// Writes `bytes` to a new file beside `target` and returns its name; the
// caller swaps it in.
std::string WriteFileBeside(const std::string& target, const std::vector<uint8_t>& bytes) {
  TTempFile tmp(target);
  {
    TFileStream out(tmp.Path(), TFileStream::fmCreate);
    out.Write(bytes.data(), bytes.size());
  }
  return tmp.Release();
}

}  // namespace

// ---- opening ----

std::string TWZLImages::IndexFileName() const {
  return FindFileNoCase(ChangeFileExt(FFileName, ".WZX"));
}

void TWZLImages::Initialize() {
  if (!m_FileStream) RecoverEdit({IndexFileName(), NewIndexName(FFileName)});
  TWMImages::Initialize();
  if (!m_FileStream)
    m_FileStream = std::make_unique<TFileStream>(FFileName, TFileStream::fmOpenLibrary);
  try {
    if (m_FileStream->Size() < kHeaderSize)
      BadLibraryFile(FFileName, kKind, "the file is shorter than its 64-byte header");
    m_FileStream->ReadAt(0, &FHeader, sizeof FHeader);
    CheckImageCount(FFileName, kKind, "image count", FHeader.IndexCount);
    FImageCount = FHeader.IndexCount;
    LoadIndex(IndexFileName());
    AllocateCache();
  } catch (...) {
    m_FileStream.reset();
    m_IndexList.clear();
    FImageCount = 0;
    throw;
  }
}

void TWZLImages::LoadIndex(const std::string& FileName) {
  int32_t count = 0;
  if (ReadIndexFile(FileName, kIndexHeaderSize, offsetof(TWZLIndexHeader, IndexCount), kIndexKind,
                    m_IndexList, count))
    FImageCount = count;
}

// ---- reading ----

bool TWZLImages::ReadRecord(int32_t position, TWZLImageInfo& info) const {
  return m_FileStream && ReadRecord(position, info, m_FileStream->Size());
}

bool TWZLImages::ReadRecord(int32_t position, TWZLImageInfo& info, int64_t fileSize) const {
  if (!m_FileStream || position < 1 || fileSize - position < kRecordSize) return false;
  return m_FileStream->ReadAt(position, &info, sizeof info) == sizeof info;
}

namespace {

// One record's rows as stored: a zlib stream or the plain rows.
class TWZLRawPicture final : public TRawPicture {
 public:
  TWZLRawPicture(const TWZLImageInfo& info, int bits, std::vector<uint8_t> data)
      : FInfo(info), FBits(bits), FData(std::move(data)) {}
  std::shared_ptr<const TGraphic> Decode() const override {
    // A damaged record with a huge size fails here (the picture refuses it).
    auto dib = std::make_shared<TDib>(FBits, FInfo.m_nWidth, FInfo.m_nHeight);
    if (FBits == 8) dib->ColorTable() = Bit8MainPalette;
    if (dib->BitsSize() > 0) {
      if (FInfo.m_Len > 0) {
        // Compressed rows, bottom row first, exactly as the picture keeps them.
        DecompressBufZKnown(FData.data(), static_cast<int32_t>(FInfo.m_Len), dib->Bits(),
                            dib->BitsSize());
      } else {
        // Uncompressed rows of width x bytes-per-pixel, copied as one block.
        std::memcpy(dib->Bits(), FData.data(), std::min(FData.size(), dib->BitsSize()));
      }
    }
    return dib;
  }

 private:
  TWZLImageInfo FInfo;
  int FBits;
  std::vector<uint8_t> FData;
};

}  // namespace

std::unique_ptr<TRawPicture> TWZLImages::ReadRawBmp(int32_t position) {
  if (!m_FileStream || position < 1) return nullptr;
  // One read takes the record with the data of most pictures; the file's size
  // is looked up only for a record whose data reaches past what was read.
  uint8_t head[8192];
  const size_t got = m_FileStream->ReadAt(position, head, sizeof head);
  if (got < size_t{kRecordSize}) return nullptr;  // the file ends inside the record
  TWZLImageInfo info{};
  std::memcpy(&info, head, sizeof info);
  const int bits = BitsOfEnc(info.m_Enc1);
  BytesPerPixe = static_cast<uint8_t>(bits / 8);
  // The stored data must account for the picture before anything of its
  // claimed size is allocated.
  std::vector<uint8_t> data;
  if (info.m_nWidth > 0 && info.m_nHeight > 0) {
    const int64_t dataPos = int64_t{position} + kRecordSize;
    const int64_t inHead = int64_t(got) - kRecordSize;
    const int64_t need = StoredDataLength(info);
    const int64_t available = need <= inHead ? inHead : m_FileStream->Size() - dataPos;
    const int64_t rows = int64_t{TDib::RowBytesFor(info.m_nWidth, bits)} * info.m_nHeight;
    const auto damaged = [&](const std::string& what) {
      throw SelvaneError(FFileName + ": the image record at position " + std::to_string(position) +
                         " is damaged: " + what);
    };
    if (info.m_Len > 0) {
      if (need > available) damaged("its data runs past the end of the file");
      if (uint64_t(rows) > MaxInflatedSize(info.m_Len))
        damaged("its " + std::to_string(info.m_Len) + " bytes of data cannot hold a picture of " +
                std::to_string(info.m_nWidth) + " x " + std::to_string(info.m_nHeight));
      data.resize(info.m_Len);
    } else {
      if (need > available) damaged("the file ends before its pixels");
      // Rows beyond what a picture of this size can hold are not read: the
      // picture refuses such a size when it is made.
      if (need <= int64_t{kMaxPictureBytes}) data.resize(static_cast<size_t>(need));
    }
    const size_t first = std::min(data.size(), size_t(std::max<int64_t>(inHead, 0)));
    if (first > 0) std::memcpy(data.data(), head + kRecordSize, first);
    if (first < data.size())
      m_FileStream->ReadAt(dataPos + int64_t(first), data.data() + first, data.size() - first);
  }
  auto raw = std::make_unique<TWZLRawPicture>(info, bits, std::move(data));
  raw->Facts = TRawPicture::TFacts{info.m_nWidth,
                                   info.m_nHeight,
                                   info.m_wPx,
                                   info.m_wPy,
                                   info.m_Enc2 == 9 ? gtPng : gtDIB,
                                   int64_t{position} + kRecordSize + StoredDataLength(info)};
  return raw;
}

void TWZLImages::LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) {
  out.reset();
  std::unique_ptr<TRawPicture> raw = ReadRawBmp(position);
  if (!raw) return;
  out = std::const_pointer_cast<TGraphic>(raw->Decode());
}

std::unique_ptr<TRawPicture> TWZLImages::ReadRawRecord(int32_t position, bool& handled) {
  handled = true;  // every record holds raw rows
  return ReadRawBmp(position);
}

void TWZLImages::DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                              int32_t& py, TGraphicType& AGraphicType) {
  AWidth = AHeight = px = py = 0;
  TWZLImageInfo info{};
  if (!ReadRecord(position, info)) return;
  AWidth = info.m_nWidth;
  AHeight = info.m_nHeight;
  px = info.m_wPx;
  py = info.m_wPy;
  AGraphicType = info.m_Enc2 == 9 ? gtPng : gtDIB;
}

TGraphicType TWZLImages::GetGraphicType(int32_t Index) {
  TWZLImageInfo info{};
  if (!ReadRecord(IndexEntry(Index), info)) return gtDIB;
  return info.m_Enc2 == 9 ? gtPng : gtDIB;
}

// ---- in-place changes of one record ----

bool TWZLImages::RecordWhole(int32_t position, TWZLImageInfo& info) const {
  // A record never starts inside the header.
  if (position < kHeaderSize || !ReadRecord(position, info)) return false;
  return int64_t{position} + kRecordSize + StoredDataLength(info) <= m_FileStream->Size();
}

void TWZLImages::DropDanglingEntries() {
  // New records go at the end of the file, where entries past it point.
  if (m_FileStream) DropEntriesOutside(kHeaderSize, m_FileStream->Size());
}

int64_t TWZLImages::RecordDataEnd(int32_t position) {
  TWZLImageInfo info{};
  if (!ReadRecord(position, info)) return -1;
  return int64_t{position} + kRecordSize + StoredDataLength(info);
}

int64_t TWZLImages::StoredIndexEntries() const {
  const std::string idx = IndexFileName();
  const int64_t size = idx.empty() ? -1 : FileSizeOf(idx);
  if (size < kIndexHeaderSize) return 0;
  return std::min<int64_t>(FImageCount, (size - kIndexHeaderSize) / 4);
}

std::vector<std::string> TWZLImages::LibraryFiles() const {
  const std::string idx = IndexFileName();
  return {FFileName, idx.empty() ? NewIndexName(FFileName) : idx};
}

void TWZLImages::SetPos(int32_t index, int32_t px, int32_t py) {
  CheckWritable();
  const int32_t position = EntryForEdit(index);
  if (position < 1) return;  // no record: nothing to change
  TWZLImageInfo info{};
  if (!RecordWhole(position, info)) ThrowDamagedRecord(index, position);
  info.m_wPx = ToInt16(px);
  info.m_wPy = ToInt16(py);
  WriteInPlace([&] { m_FileStream->WriteAt(position, &info, sizeof info); });
}

void TWZLImages::SetGraphicType(int32_t Index, TGraphicType Value) {
  CheckWritable();
  const int32_t position = EntryForEdit(Index);
  if (Value != gtDIB && Value != gtPng) return;
  if (position < 1) return;
  TWZLImageInfo info{};
  if (!RecordWhole(position, info)) ThrowDamagedRecord(Index, position);
  info.m_Enc2 = Value == gtPng ? 9 : 1;
  WriteInPlace([&] { m_FileStream->WriteAt(position, &info, sizeof info); });
}

// ---- adding, inserting, replacing ----

int32_t TWZLImages::AppendRecord(const TWZLImageInfo& info, const uint8_t* data, size_t len) {
  const int64_t position = m_FileStream->Size();
  if (position + kRecordSize + static_cast<int64_t>(len) > INT32_MAX)
    throw SelvaneError("Library file " + FFileName + " would grow beyond 2 GB");
  Edit();  // a crash from here on cuts the file back
  m_FileStream->WriteAt(position, &info, sizeof info);
  if (len > 0) m_FileStream->WriteAt(position + kRecordSize, data, len);
  return static_cast<int32_t>(position);
}

namespace {

// A record made ready for a compressed library: its 16 bytes and its data,
// or the error that refuses the picture.
struct TWZLPrepared final : TPreparedPicture {
  bool Store = false;  // false: no record, the entry is 0
  TWZLImageInfo Info{};
  std::vector<uint8_t> Data;
  std::exception_ptr Error;
};

}  // namespace

std::unique_ptr<TPreparedPicture> TWZLImages::PreparePicture(std::unique_ptr<TGraphic> Graphic,
                                                             int32_t X, int32_t Y,
                                                             TGraphicType AGraphicType) const {
  (void)AGraphicType;  // every picture is stored as raw rows
  return PrepareRecord(Graphic.get(), X, Y);
}

std::unique_ptr<TPreparedPicture> TWZLImages::PrepareRecord(const TGraphic* Graphic, int32_t X,
                                                            int32_t Y) const {
  auto p = std::make_unique<TWZLPrepared>();
  p->X = X;
  p->Y = Y;
  try {
    MakeRecord(Graphic, X, Y, *p);
  } catch (...) {
    p->Error = std::current_exception();  // raised where the record is stored
  }
  return p;
}

void TWZLImages::MakeRecord(const TGraphic* Graphic, int32_t X, int32_t Y,
                            TPreparedPicture& out) const {
  auto& p = static_cast<TWZLPrepared&>(out);
  TWZLImageInfo& info = p.Info;
  if (!Graphic || Graphic->Empty()) {
    if (X == 0 && Y == 0) return;
    info.m_wPx = ToInt16(X);
    info.m_wPy = ToInt16(Y);
    p.Store = true;
    return;
  }

  // The record keeps width and height as signed 16-bit values; a larger
  // picture would read back empty or cut, so it is not stored at all.
  if (Graphic->Width() > INT16_MAX || Graphic->Height() > INT16_MAX)
    throw SelvaneError("Picture too large for " + FFileName + ": " +
                       std::to_string(Graphic->Width()) + " x " +
                       std::to_string(Graphic->Height()) +
                       " pixels (a compressed library holds at most 32767 x 32767)");

  std::vector<uint8_t> rows;
  const TDib* dib = dynamic_cast<const TDib*>(Graphic);
  std::unique_ptr<TDib> converted;
  if (dib) {
    // Callers hand in-memory pictures over flipped top-for-bottom; store the
    // rows turned back, working on a copy so the caller's picture stays as is.
    const size_t rb = static_cast<size_t>(dib->RowBytes());
    const size_t h = static_cast<size_t>(dib->Height());
    rows.resize(rb * h);
    for (size_t r = 0; r < h; ++r)
      std::memcpy(rows.data() + r * rb, dib->Bits() + (h - 1 - r) * rb, rb);
  } else {
    // A PNG picture comes right side up: store it as a 32-bit picture.
    converted = TDib::FromQImage(Graphic->ToQImage(), 32);
    dib = converted.get();
    rows.assign(dib->Bits(), dib->Bits() + dib->BitsSize());
  }

  int32_t packedLen = 0;
  CompressBufZ(rows.data(), static_cast<int32_t>(rows.size()), p.Data, packedLen);
  p.Data.resize(static_cast<size_t>(packedLen));
  info.m_Enc1 = PixelFormatOfBits(dib->BitCount());
  info.m_nWidth = ToInt16(dib->Width());
  info.m_nHeight = ToInt16(dib->Height());
  info.m_wPx = ToInt16(X);
  info.m_wPy = ToInt16(Y);
  info.m_Len = static_cast<uint32_t>(packedLen);
  p.Store = true;
}

int32_t TWZLImages::StorePrepared(TPreparedPicture& P) {
  auto* p = dynamic_cast<TWZLPrepared*>(&P);
  if (!p) throw SelvaneError("A picture prepared for another library cannot be stored here");
  if (p->Error) std::rethrow_exception(p->Error);
  if (!p->Store) return 0;
  return AppendRecord(p->Info, p->Data.data(), p->Data.size());
}

int32_t TWZLImages::StorePicture(const TGraphic* Graphic, int32_t X, int32_t Y) {
  TWZLPrepared p;
  MakeRecord(Graphic, X, Y, p);
  return StorePrepared(p);
}

bool TWZLImages::Add(TGraphic* Graphic, int32_t X, int32_t Y, TGraphicType AGraphicType) {
  (void)AGraphicType;  // every picture is stored as raw rows
  if (!m_FileStream) return false;
  CheckWritable();
  MaterializeIndex();
  CheckRoomForOneMore();
  m_IndexList.push_back(StorePicture(Graphic, X, Y));
  ++FHeader.IndexCount;
  return true;
}

bool TWZLImages::AddPrepared(TPreparedPicture& P) {
  if (!m_FileStream) return false;
  CheckWritable();
  MaterializeIndex();
  CheckRoomForOneMore();
  m_IndexList.push_back(StorePrepared(P));
  ++FHeader.IndexCount;
  return true;
}

bool TWZLImages::Insert(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
                        TGraphicType AGraphicType) {
  (void)AGraphicType;
  return InsertPrepared(Index, *PrepareRecord(Graphic, X, Y));
}

bool TWZLImages::InsertPrepared(int32_t Index, TPreparedPicture& P) {
  MaterializeIndex();
  if (!m_FileStream) return false;
  if (Index < 0 || static_cast<size_t>(Index) > m_IndexList.size()) ThrowIndexOutOfRange(Index);
  CheckRoomForOneMore();
  CheckWritable();
  const int32_t entry = StorePrepared(P);
  m_IndexList.insert(m_IndexList.begin() + Index, entry);
  ++FHeader.IndexCount;
  return true;
}

bool TWZLImages::Replace(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
                         TGraphicType AGraphicType) {
  (void)AGraphicType;
  return ReplacePrepared(Index, *PrepareRecord(Graphic, X, Y));
}

bool TWZLImages::ReplacePrepared(int32_t Index, TPreparedPicture& P) {
  MaterializeIndex();
  if (!m_FileStream) return false;
  if (Index < 0 || static_cast<size_t>(Index) >= m_IndexList.size()) ThrowIndexOutOfRange(Index);
  CheckWritable();
  m_IndexList[Index] = StorePrepared(P);
  m_boNeedRebuild = true;  // the old record is no longer reached
  return true;
}

// ---- closing the bracket ----

std::string TWZLImages::RebuildDataFile() {
  std::vector<int32_t> newIndex = m_IndexList;
  TTempFile tmp(FFileName);
  {
    TFileStream out(tmp.Path(), TFileStream::fmCreate);
    TWZLImageHeader header = FHeader;
    header.IndexCount = static_cast<int32_t>(newIndex.size());
    out.Write(&header, sizeof header);
    for (int32_t& entry : newIndex) {
      if (entry < 1) continue;  // 0 and -1 stay as they are
      TWZLImageInfo info{};
      if (!ReadRecord(entry, info)) {
        entry = 0;  // a record outside the file reads as empty; keep it so
        continue;
      }
      const int64_t dataPos = int64_t{entry} + kRecordSize;
      const int64_t available = m_FileStream->Size() - dataPos;
      int64_t len = StoredDataLength(info);
      if (len > available) {
        // Pixel data cut off by the end of the file: the image read as a blank
        // picture. Keep its offset as an empty image rather than let the
        // record claim bytes that would now belong to the next one.
        const TWZLImageInfo blank{0, info.m_Enc2, 0, 0, 0, 0, info.m_wPx, info.m_wPy, 0};
        info = blank;
        len = 0;
      }
      if (out.Position() + kRecordSize + len > INT32_MAX)
        throw SelvaneError("Library file " + FFileName + " would grow beyond 2 GB");
      entry = static_cast<int32_t>(out.Position());
      out.Write(&info, sizeof info);
      out.CopyFrom(*m_FileStream, dataPos, static_cast<uint64_t>(len));
    }
  }
  m_IndexList = std::move(newIndex);
  FHeader.IndexCount = static_cast<int32_t>(m_IndexList.size());
  return tmp.Release();
}

std::string TWZLImages::WriteIndexFile(const std::string& name) {
  TWZLIndexHeader header{};
  // The data file's title read as a length-prefixed string, cut to what the
  // index header's title field can hold.
  const uint8_t len = std::min<uint8_t>(static_cast<uint8_t>(FHeader.Title[0]), 43);
  header.Title[0] = static_cast<char>(len);
  std::memcpy(header.Title + 1, FHeader.Title + 1, len);
  header.IndexCount = static_cast<int32_t>(m_IndexList.size());

  std::vector<uint8_t> bytes(sizeof header + m_IndexList.size() * 4);
  std::memcpy(bytes.data(), &header, sizeof header);
  if (!m_IndexList.empty())
    std::memcpy(bytes.data() + sizeof header, m_IndexList.data(), m_IndexList.size() * 4);
  return WriteFileBeside(name, bytes);
}

void TWZLImages::EndUpdate() {
  FInBracket = false;
  // A read-only file refused every edit, so nothing is pending.
  if (!m_FileStream || m_FileStream->ReadOnly()) return;
  MaterializeIndex();
  std::string indexName = IndexFileName();
  if (indexName.empty()) indexName = NewIndexName(FFileName);
  // Both files change in one edit: a rebuilt data file and the new index
  // file go in together at the commit, or neither does.
  try {
    TAtomicEdit& edit = Edit();
    if (m_boNeedRebuild) {
      edit.ReplaceFile(FFileName, RebuildDataFile());
    } else {
      // Records appended in the bracket stay where they are.
      FHeader.IndexCount = static_cast<int32_t>(m_IndexList.size());
      m_FileStream->WriteAt(0, &FHeader, sizeof FHeader);
    }
    edit.ReplaceFile(indexName, WriteIndexFile(indexName));
    CommitEdit();
  } catch (...) {
    DropEdit();
    // Whatever was written, the files on disk are the truth: re-open them.
    m_boNeedRebuild = false;
    Finalize();
    try {
      Initialize();
    } catch (...) {
    }
    throw;
  }
  m_boNeedRebuild = false;
  Finalize();
  Initialize();
}

// ---- creating ----

void TWZLImages::CreateNewFile(const std::string& FileName, const std::string& APass) {
  (void)APass;
  std::string indexName = FindFileNoCase(ChangeFileExt(FileName, ".WZX"));
  if (indexName.empty()) indexName = ChangeFileExt(FileName, ".wzx");

  TWZLImageHeader header{};
  std::memcpy(header.Title, kNewTitle, std::strlen(kNewTitle));
  TFileStream data(FileName, TFileStream::fmCreate);
  data.Write(&header, sizeof header);

  TWZLIndexHeader index{};
  std::memcpy(index.Title, kNewTitle, std::strlen(kNewTitle));
  TFileStream idx(indexName, TFileStream::fmCreate);
  idx.Write(&index, sizeof index);
}
