#pragma once
// TWZLImages: the compressed library. A .wzl data file (64-byte header, then
// records of 16 bytes each followed by a zlib stream of the picture's rows)
// and a .wzx index file (48-byte header, then one int32 position per image).
#include <bit>
#include <cstdint>
#include <string>

#include "core/wmimages.h"

static_assert(std::endian::native == std::endian::little,
              "on-disk records are read and written as little-endian memory images");

#pragma pack(push, 1)
// Data file header, at position 0.
struct TWZLImageHeader {
  char Title[44];        // plain text from the first byte, no length byte
  int32_t IndexCount;    // number of images
  uint8_t Reserved[16];  // zero in new files, kept as read otherwise
};
// Index file header, at position 0; the entries follow at 48.
struct TWZLIndexHeader {
  char Title[44];      // length byte, then the text
  int32_t IndexCount;  // number of index entries: the image count
};
// One image record; its m_Len data bytes follow at once.
struct TWZLImageInfo {
  uint8_t m_Enc1;  // pixel format code: 3, 5, 6, 7 (0 without pixels)
  uint8_t m_Enc2;  // 9 marks a gtPng image
  uint8_t m_type1;
  uint8_t m_type2;
  int16_t m_nWidth;
  int16_t m_nHeight;
  int16_t m_wPx;
  int16_t m_wPy;
  uint32_t m_Len;  // length of the zlib stream; 0 = none or uncompressed rows
};
#pragma pack(pop)
static_assert(sizeof(TWZLImageHeader) == 64);
static_assert(sizeof(TWZLIndexHeader) == 48);
static_assert(sizeof(TWZLImageInfo) == 16);

class TWZLImages : public TWMImages {
 public:
  // Title written into new libraries (19 characters).
  static constexpr const char* kNewTitle = "www.selvane-res.com";

  TWZLImages() = default;
  ~TWZLImages() override = default;

  void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) override;
  using TWMImages::DoGetImgSize;
  void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px, int32_t& py,
                    TGraphicType& AGraphicType) override;
  TGraphicType GetGraphicType(int32_t Index) override;
  bool HasRawRecords() const override { return true; }
  void SetGraphicType(int32_t Index, TGraphicType Value) override;
  // Creates an empty library: a 64-byte data file and a 48-byte index file.
  // APass is not used.
  static void CreateNewFile(const std::string& FileName, const std::string& APass);
  void Initialize() override;
  void SetPos(int32_t index, int32_t px, int32_t py) override;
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
  void FitBitmap(int32_t index) override { (void)index; }

  void DropDanglingEntries() override;
  int64_t RecordDataEnd(int32_t position) override;
  int64_t StoredIndexEntries() const override;
  std::vector<std::string> LibraryFiles() const override;

  // Reads the index file; a missing one leaves the index empty.
  void LoadIndex(const std::string& FileName);

  const TWZLImageHeader& Header() const { return FHeader; }
  // The index file that belongs to the data file, found without regard to
  // letter case; "" when there is none.
  std::string IndexFileName() const;

 private:
  // Reads the record at `position`; false when fewer than 16 bytes remain.
  bool ReadRecord(int32_t position, TWZLImageInfo& info) const;
  // The same for a caller that already knows the file's size.
  bool ReadRecord(int32_t position, TWZLImageInfo& info, int64_t fileSize) const;
  // Reads the record and tells whether it and the data it claims lie whole
  // within the file.
  bool RecordWhole(int32_t position, TWZLImageInfo& info) const;
  std::unique_ptr<TRawPicture> ReadRawRecord(int32_t position, bool& handled) override;
  // The stored form of the record at `position`; null when fewer than 16
  // bytes remain. Throws when the record claims data the file lacks.
  std::unique_ptr<TRawPicture> ReadRawBmp(int32_t position);
  // Makes the record of a picture (no file access: any thread).
  void MakeRecord(const TGraphic* Graphic, int32_t X, int32_t Y, TPreparedPicture& out) const;
  // MakeRecord with its error kept in the record, for the writer to raise.
  std::unique_ptr<TPreparedPicture> PrepareRecord(const TGraphic* Graphic, int32_t X,
                                                  int32_t Y) const;
  // Appends a prepared record at the end of the data file and returns the
  // index entry for it (0 when nothing was written).
  int32_t StorePrepared(TPreparedPicture& P);
  int32_t StorePicture(const TGraphic* Graphic, int32_t X, int32_t Y);
  // The single place where records are appended.
  int32_t AppendRecord(const TWZLImageInfo& info, const uint8_t* data, size_t len);
  // Writes the data file anew beside the library, records in index order;
  // m_IndexList gets the new positions. Returns the new file, which the
  // caller swaps in.
  std::string RebuildDataFile();
  // The single place where index file contents are made: writes them beside
  // the index file `name` and returns the new file, which the caller swaps in.
  std::string WriteIndexFile(const std::string& name);

  TWZLImageHeader FHeader{};
};
