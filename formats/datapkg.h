#pragma once
// The package library kinds: the Data package (.Data) and, through the same
// machinery with other sizes and keys, the new package (.pak, newpkg.h).
//
// File layout (little-endian):
//   0            header block: the header record passed through the envelope
//   header end   image records, each an image-info block followed by its data
//   IndexOffSet  the image index, ImageCount int32 entries, last in the file
// The image-info blocks are stored plain (XVersion 0) or enveloped
// (XVersion 1); a user password kept in the header is checked at opening.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "core/wmimages.h"

static_assert(std::endian::native == std::endian::little,
              "package records are read and written as little-endian memory images");

// ---- On-disk records, exactly as stored before enciphering ----
#pragma pack(push, 1)
struct TPackDataHeader {  // .Data header record, 72 bytes
  uint8_t Title[41];      // length byte + at most 40 bytes
  uint8_t Align1[3];
  int32_t ImageCount;
  int32_t IndexOffSet;
  uint16_t XVersion;
  uint8_t Password[17];  // length byte + at most 16 bytes (GBK)
  uint8_t Align2;
};
struct TPackNewDataHeader {  // .pak header record, 52 bytes
  uint8_t Title[21];         // length byte + at most 20 bytes
  uint8_t Align1[3];
  int32_t ImageCount;
  int32_t IndexOffSet;
  uint16_t XVersion;
  uint8_t Password[17];
  uint8_t Align2;
};
struct TPackDataImageInfo {  // .Data image-info record, 14 bytes
  uint16_t nWidth;
  uint16_t nHeight;
  uint8_t BitCount;
  int16_t px;
  int16_t py;
  uint32_t nSize;
  uint8_t GraphicType;
};
struct TPackNewDataImageInfo {  // .pak image-info record, 18 bytes
  uint16_t nWidth;
  uint16_t nHeight;
  uint8_t BitCount;
  int16_t px;
  int16_t py;
  uint32_t nSize;
  uint32_t BSize;
  uint8_t GraphicType;
};
#pragma pack(pop)
static_assert(sizeof(TPackDataHeader) == 72);
static_assert(sizeof(TPackNewDataHeader) == 52);
static_assert(sizeof(TPackDataImageInfo) == 14);
static_assert(sizeof(TPackNewDataImageInfo) == 18);

// Sizes, field positions and fixed envelope passwords of one package kind.
struct TPackageFormat {
  const char* KindName;      // for error messages
  uint32_t HeaderSize;       // header record
  uint32_t HeaderBlockSize;  // enveloped header = first record position
  uint32_t TitleMax;
  uint32_t OffImageCount, OffIndexOffSet, OffXVersion, OffPassword;
  uint32_t InfoSize;       // plain image-info block (XVersion 0)
  uint32_t InfoBlockSize;  // enveloped image-info block (XVersion 1)
  uint32_t OffBitCount, OffPx, OffPy, OffSize, OffBSize, OffGraphicType;  // OffBSize 0: none
  const char* HeaderPassword;
  const char* InfoPassword;
  const char* NewTitle;  // UTF-8; stored as GBK
};
extern const TPackageFormat DataPackageFormat;
extern const TPackageFormat NewPackageFormat;

// The header and image-info record of either kind, as held in memory.
struct TPackHeader {
  std::string Title;  // bytes as stored (GBK)
  int32_t ImageCount = 0;
  int32_t IndexOffSet = 0;
  uint16_t XVersion = 0;
  std::string Password;  // bytes as stored (GBK), empty when none
};
struct TPackImageInfo {
  uint16_t nWidth = 0;
  uint16_t nHeight = 0;
  uint8_t BitCount = 0;
  int16_t px = 0;
  int16_t py = 0;
  uint32_t nSize = 0;
  uint32_t BSize = 0;  // .pak only; never interpreted
  uint8_t GraphicType = 0;
};

// Longest stored user password, in bytes.
inline constexpr size_t kPackPasswordMax = 16;

// Format primitives, usable without an open library.
namespace pkgformat {
std::vector<uint8_t> EncodeHeader(const TPackageFormat& f, const TPackHeader& h);  // plain record
TPackHeader DecodeHeader(const TPackageFormat& f, const uint8_t* rec);
std::vector<uint8_t> EncodeInfo(const TPackageFormat& f, const TPackImageInfo& i);
TPackImageInfo DecodeInfo(const TPackageFormat& f, const uint8_t* rec);

// Reads the header block at 0 (throws on a short file).
TPackHeader ReadHeader(const TPackageFormat& f, TFileStream& s);
// Writes the enveloped header at 0 (a fresh IV every time).
void WriteHeader(const TPackageFormat& f, TFileStream& s, const TPackHeader& h);
// Size of the image-info block for a version (0 for a version with none).
uint32_t InfoBlockSize(const TPackageFormat& f, uint16_t version);
// The record of a block as stored (InfoBlockSize(f, version) bytes).
TPackImageInfo DecodeInfoBlock(const TPackageFormat& f, uint16_t version, const uint8_t* block,
                               size_t size);
// Reads the block at `pos`; the stream is left at the image's data.
TPackImageInfo ReadImageInfo(const TPackageFormat& f, TFileStream& s, int64_t pos,
                             uint16_t version);
// The block as it is stored (a fresh IV every time for version 1).
std::vector<uint8_t> ImageInfoBlock(const TPackageFormat& f, uint16_t version,
                                    const TPackImageInfo& info);
// Writes the block at `pos`; the stream is left just after it.
void WriteImageInfo(const TPackageFormat& f, TFileStream& s, int64_t pos, uint16_t version,
                    const TPackImageInfo& info);
bool CheckImageInfoSize(const TPackageFormat& f, TFileStream& s, int64_t pos, uint16_t version);
// A password as the header keeps it: at most kPackPasswordMax GBK bytes,
// whole characters only.
std::string CutPassword(const std::string& gbk);
// A new password (UTF-8) in the code page the package keeps it in; throws
// when one of its characters has no form there.
std::string PasswordToGbk(const std::string& utf8);
// Writes the image index as int32 entries at `pos`; the stream is left after it.
void WriteIndex(TFileStream& s, int64_t pos, const std::vector<int32_t>& index);
// Reads a complete PNG file (signature to end chunk) starting at `pos`.
std::vector<uint8_t> ReadPngFile(TFileStream& s, int64_t pos);
// Overwrites a buffer that held a password or a deciphered record.
void Wipe(std::vector<uint8_t>& buf);
void Wipe(std::string& buf);
}  // namespace pkgformat

class TWMPackageImages : public TWMImages {
 public:
  TWMPackageImages();
  ~TWMPackageImages() override;

  // Creates an empty package, protected when APass (UTF-8) is not empty.
  static void CreateNewFile(const std::string& FileName, const std::string& APass);

  void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) override;
  using TWMImages::DoGetImgSize;
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px, int32_t& py,
                    TGraphicType& AGraphicType) override;
  TGraphicType GetGraphicType(int32_t Index) override;
  bool HasRawRecords() const override { return true; }
  std::unique_ptr<TRawSizes> ReadRawSizes(int32_t first, int32_t count) override;
  void SetGraphicType(int32_t Index, TGraphicType Value) override;
  void LoadGraphicImage(int32_t position, std::shared_ptr<TGraphic>& out) override;
  void Initialize() override;
  void ChangePassword(const std::string& New) override;  // UTF-8
  void SetPos(int32_t index, int32_t px, int32_t py) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  bool Add(TGraphic* Graphic, int32_t X, int32_t Y, TGraphicType AGraphicType) override;
  bool Insert(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
              TGraphicType AGraphicType) override;
  bool Replace(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
               TGraphicType AGraphicType) override;
  std::unique_ptr<TPreparedPicture> PreparePicture(std::unique_ptr<TGraphic> Graphic, int32_t X,
                                                   int32_t Y,
                                                   TGraphicType AGraphicType) const override;
  bool AddPrepared(TPreparedPicture& P) override;
  bool InsertPrepared(int32_t Index, TPreparedPicture& P) override;
  bool ReplacePrepared(int32_t Index, TPreparedPicture& P) override;
  bool Delete(int32_t StartIdx, int32_t EndIdx) override;
  bool Fill(int32_t StartIdx, int32_t EndIdx) override;
  bool FillMiniClient(int32_t StartIdx, int32_t EndIdx) override;
  void FitBitmap(int32_t index) override;

  void SetKnownPassword(const std::string& APass) override {
    FKnownPassword = APass;
    FHasKnownPassword = true;
  }

  // The header as read at opening and kept up to date by the edits.
  const TPackHeader& DataHeader() const { return FDataHeader; }
  const TPackageFormat& Format() const { return FFormat; }
  // Whether the image-info block of the record at `position` lies within
  // the file, and the block itself (read with the header's XVersion).
  bool PasswordProtected() const override {
    return FDataHeader.XVersion == 1 && !FDataHeader.Password.empty();
  }
  int StorageVersion() const override { return FDataHeader.XVersion; }
  void DropDanglingEntries() override;
  int64_t RecordDataEnd(int32_t position) override;
  int64_t StoredIndexEntries() const override;

  bool RecordFits(int32_t position);
  // Whether the block and the data it claims lie whole within the file.
  bool RecordWhole(int32_t position);
  TPackImageInfo ReadImageInfoAt(int32_t position);

 protected:
  explicit TWMPackageImages(const TPackageFormat& format);
  static void CreateNewFileOf(const TPackageFormat& format, const std::string& FileName,
                              const std::string& APass);

  // Fills the image index from the file.
  void LoadIndex();
  // Whether this library may write: false after a failed password check.
  bool CanWrite() const {
    if (!FValidated) return false;
    CheckWritable();
    return true;
  }

  const TPackageFormat& FFormat;
  TPackHeader FDataHeader;
  std::string FPassWord;  // GBK bytes written by the next rebuild
  bool FDisableCheck = false;
  std::string FKnownPassword;
  bool FHasKnownPassword = false;

 private:
  // The one place where records are appended: writes the block (and data)
  // at the append point and moves it; returns the record's position.
  int32_t AppendRecord(const TPackImageInfo& info, const std::vector<uint8_t>& data);
  // Turns a picture into the entry to store: appends a record when there is
  // something to store, else returns 0.
  int32_t StoreGraphic(TGraphic* Graphic, int32_t X, int32_t Y, TGraphicType AGraphicType);
  // Makes the record of a picture (no file access: any thread).
  void MakeRecord(const TGraphic* Graphic, int32_t X, int32_t Y, TGraphicType AGraphicType,
                  TPreparedPicture& out) const;
  // Appends a prepared record; returns its entry (0 when nothing was written).
  int32_t StorePrepared(TPreparedPicture& P);
  std::unique_ptr<TRawPicture> ReadRawRecord(int32_t position, bool& handled) override;
  // Reads the stored data of a raw-rows record whose info block was just read.
  std::unique_ptr<TRawPicture> ReadRawRows(const TPackImageInfo& info);
  void WritePlain();
  void Rebuild();
  void Reopen();
  void DecodeRaw(const TPackImageInfo& info, std::shared_ptr<TGraphic>& out);
};
