#include "formats/wil.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "formats/libfile.h"

namespace {

// The old layout's headers lack the trailing VerFlag.
constexpr int64_t kOldHeaderSize = 56;
constexpr int64_t kOldIndexHeaderSize = 48;
constexpr int64_t kNewIndexHeaderSize = sizeof(TWMIndexHeader);
constexpr int64_t kRecordSize = sizeof(TWMImageInfo);
// A reader wants this many bytes from a record's position to the end of file.
constexpr int64_t kRecordMinBytes = 12;
constexpr int32_t kWisImageCount = 300000;
constexpr const char* kKind = "palette library";
constexpr const char* kIndexKind = "palette library index file";

}  // namespace

TWILImages::TWILImages() { FEditing = false; }

bool TWILImages::Delete(int32_t, int32_t) { return false; }
bool TWILImages::Fill(int32_t, int32_t) { return false; }
bool TWILImages::FillMiniClient(int32_t, int32_t) { return false; }

// ---- opening ----

void TWILImages::Initialize() {
  TWMImages::Initialize();
  if (!m_FileStream)
    m_FileStream = std::make_unique<TFileStream>(FFileName, TFileStream::fmOpenRead);
  try {
    btVersion = 0;
    std::string indexName;
    if (UpperCase(ExtractFileExt(FFileName)) == ".WIS") {
      FBitFormat = pf8bit;
      BytesPerPixe = 1;
      FImageCount = kWisImageCount;
    } else {
      // The int32 at 56 tells the layouts apart: the old one has its palette
      // there (first entry black, reserved byte 0), the new one its VerFlag.
      if (m_FileStream->Size() < kOldHeaderSize)
        BadLibraryFile(FFileName, kKind, "the file is shorter than its header");
      TWMImageHeader header{};
      // A file cut off inside VerFlag has no VerFlag: read it as the old layout.
      if (m_FileStream->ReadAt(0, &header, sizeof header) < sizeof header) header.VerFlag = 0;
      CheckImageCount(FFileName, kKind, "image count", header.ImageCount);
      FImageCount = header.ImageCount;
      if (header.VerFlag == 0) btVersion = 1;
      switch (header.ColorCount) {
        case 256:
          FBitFormat = pf8bit;
          BytesPerPixe = 1;
          break;
        case 65536:
          FBitFormat = pf16bit;
          BytesPerPixe = 2;
          break;
        case 16777216:
          FBitFormat = pf24bit;
          BytesPerPixe = 3;
          break;
        default:
          if (header.ColorCount > 16777216) {
            FBitFormat = pf32bit;
            BytesPerPixe = 4;
          } else {
            FBitFormat = pfDevice;
            BytesPerPixe = 0;
          }
      }
      indexName = FindFileNoCase(ChangeFileExt(FFileName, ".wix"));
    }
    AllocateCache();
    LoadPalette();
    LoadIndex(indexName);
  } catch (...) {
    m_FileStream.reset();
    m_IndexList.clear();
    FImageCount = 0;
    throw;
  }
}

void TWILImages::LoadPalette() {
  if (FBitFormat != pf8bit || !m_FileStream) return;
  MainPalette = TPalette{};
  const int64_t at = btVersion == 1 ? kOldHeaderSize : int64_t{sizeof(TWMImageHeader)};
  m_FileStream->ReadAt(at, MainPalette.data(), sizeof(TPalette));
}

void TWILImages::LoadIndex(const std::string& FileName) {
  // The index file follows the data file's layout.
  const int64_t headerSize = btVersion == 1 ? kOldIndexHeaderSize : kNewIndexHeaderSize;
  int32_t count = 0;
  ReadIndexFile(FileName, headerSize, offsetof(TWMIndexHeader, IndexCount), kIndexKind, m_IndexList,
                count);
}

// ---- reading ----

bool TWILImages::ReadRecord(int32_t position, TWMImageInfo& info) const {
  if (!m_FileStream || position < 1) return false;
  if (m_FileStream->Size() - position < kRecordMinBytes) return false;
  return m_FileStream->ReadAt(position, &info, sizeof info) == sizeof info;
}

void TWILImages::LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) {
  out.reset();
  TWMImageInfo info{};
  if (!ReadRecord(position, info)) return;
  const int bits = BitsOfPixelFormat(FBitFormat);
  const int32_t w = info.nWidth;
  const int32_t h = info.nHeight;
  // The file must hold the pixels before anything of the claimed size is
  // allocated: a record without them is a damaged image.
  if (w > 0 && h > 0 && BytesPerPixe > 0) {
    const int64_t need = int64_t{w} * h * BytesPerPixe;
    if (m_FileStream->Size() - (int64_t{position} + kRecordSize) < need)
      throw SelvaneError(FFileName + ": the image record at position " + std::to_string(position) +
                         " is damaged: the file ends before its pixels");
  }
  auto dib = std::make_shared<TDib>();
  if (bits) dib->SetBitCount(bits);  // without a pixel format the picture takes 8 bits
  dib->SetSize(w, h);                // a damaged record with a huge size fails here
  if (FBitFormat == pf8bit) dib->ColorTable() = MainPalette;
  dib->Fill(0x000000);
  // The block is copied as it stands: it matches the picture's rows when
  // width x bytes-per-pixel is a multiple of 4, as the files store them.
  if (w > 0 && h > 0 && BytesPerPixe > 0) {
    const int64_t need = int64_t{w} * h * BytesPerPixe;
    const int64_t available = m_FileStream->Size() - (int64_t{position} + kRecordSize);
    if (available >= need && static_cast<uint64_t>(need) <= dib->BitsSize())
      m_FileStream->ReadAt(int64_t{position} + kRecordSize, dib->Bits(), static_cast<size_t>(need));
  }
  out = std::move(dib);
}

void TWILImages::DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                              int32_t& py, TGraphicType& AGraphicType) {
  AWidth = AHeight = px = py = 0;
  TWMImageInfo info{};
  if (!ReadRecord(position, info)) return;
  AWidth = info.nWidth;
  AHeight = info.nHeight;
  px = info.px;
  py = info.py;
  AGraphicType = gtDIB;
}

// ---- creating ----

void TWILImages::CreateNewFile(const std::string& FileName, const std::string& APass) {
  (void)APass;
  std::string indexName = FindFileNoCase(ChangeFileExt(FileName, ".wix"));
  if (indexName.empty()) indexName = ChangeFileExt(FileName, ".wix");
  std::string dataName = FindFileNoCase(ChangeFileExt(FileName, ".wil"));
  if (dataName.empty()) dataName = ChangeFileExt(FileName, ".wil");

  TWMIndexHeader header{};
  const std::string title = Utf8ToGbk("Kolvan资源文件");
  const size_t len = std::min<size_t>(title.size(), 40);
  header.Title[0] = static_cast<char>(len);
  std::memcpy(header.Title + 1, title.data(), len);
  TFileStream idx(indexName, TFileStream::fmCreate);
  idx.Write(&header, sizeof header);
  TFileStream data(dataName, TFileStream::fmCreate);  // left empty
}
