#pragma once
// TWMImages: the abstract image library. One object stands for one open
// library file: its image index, its open data file, its picture cache and the
// virtual interface the four kinds implement.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fileio.h"
#include "core/graphic.h"
#include "core/journal.h"
#include "core/types.h"

class TWMImages;
class QPainter;

// Counts above this are taken for a damaged header, not a real library.
inline constexpr int64_t kMaxImageCount = 16777216;

// Out-of-range failure of index arguments, alike in every kind.
[[noreturn]] void ThrowIndexOutOfRange(int64_t index);

// Password callback: the kind calls it from Initialize with an empty text;
// the handler puts the password (UTF-8) there.
using TOnFileCheck = std::function<void(TWMImages* Sender, std::string& Password)>;

// Millisecond tick source of the picture cache (32-bit, wrapping).
using TTickSource = std::function<uint32_t()>;
uint32_t SystemTickCount();

// One cache entry.
struct TBmpImage {
  std::shared_ptr<TGraphic> DIB;
  std::shared_ptr<TGraphic> MirrorXDIB;
  uint32_t dwLatestTime = 0;
  // Its place in the cache's use order (see TWMImages::FLive): the list that
  // holds it, null before its first use.
  std::list<int32_t>* UseList = nullptr;
  std::list<int32_t>::iterator Use;
};

// A record's stored bytes as read from the library file, decoded later on
// any thread: the reading stays with the library, the inflating does not.
class TRawPicture {
 public:
  virtual ~TRawPicture() = default;
  // The picture the library's own lookup would give (null for none), or the
  // error it would throw. Touches no library state.
  virtual std::shared_ptr<const TGraphic> Decode() const = 0;
  // Whether Decode only hands over a picture decoded already.
  virtual bool Decoded() const { return false; }

  // What the record says of its picture, as GetImgSize and RecordDataEnd
  // would give it, when the kind read it along with the data: a walk through
  // the library then reads each record once.
  struct TFacts {
    int32_t Width = 0, Height = 0, X = 0, Y = 0;
    TGraphicType Kind = gtDIB;
    int64_t DataEnd = -1;
  };
  std::optional<TFacts> Facts;
};

// The sizes, offsets and kinds (GetImgSize's answers) of a run of images,
// their records read on the library's thread and decoded on any: a listing of
// a package with enciphered records leaves the deciphering to the workers.
class TRawSizes {
 public:
  virtual ~TRawSizes() = default;
  // One entry per image of the run, in order. Touches no library state.
  virtual std::vector<TRawPicture::TFacts> Decode() const = 0;
};

// A picture made ready to be stored by one library: the bytes of its record,
// made on any thread, so that only the append itself waits for the library.
// The base form keeps the picture and stores it at the append.
struct TPreparedPicture {
  virtual ~TPreparedPicture() = default;
  std::unique_ptr<TGraphic> Graphic;  // flipped top-for-bottom, as Add takes it
  int32_t X = 0, Y = 0;
  TGraphicType Kind = gtDIB;
};

class TWMImages {
 public:
  TWMImages();
  virtual ~TWMImages();  // runs Finalize
  TWMImages(const TWMImages&) = delete;
  TWMImages& operator=(const TWMImages&) = delete;

  // ---- virtual interface, in slot order ----
  virtual void LoadAllData() {}
  virtual void LoadBmpImage(int32_t position, std::shared_ptr<TGraphic>& out) {
    (void)position;
    (void)out;
  }
  virtual void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight);
  virtual void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                            int32_t& py);
  virtual void DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                            int32_t& py, TGraphicType& AGraphicType);
  virtual TGraphicType GetGraphicType(int32_t Index) {
    (void)Index;
    return gtDIB;
  }
  virtual void SetGraphicType(int32_t Index, TGraphicType Value) {
    (void)Index;
    (void)Value;
  }
  virtual void LoadGraphicImage(int32_t position, std::shared_ptr<TGraphic>& out) {
    (void)position;
    (void)out;
  }
  // CreateNewFile is class-level: each kind has a static CreateNewFile.
  virtual void Initialize();  // base: name and existence checks
  virtual void Finalize();
  virtual void ChangePassword(const std::string& New) { (void)New; }
  virtual void SetPos(int32_t index, int32_t px, int32_t py) {
    (void)index;
    (void)px;
    (void)py;
  }
  // Opens an editing bracket; the kinds that override it call this first.
  virtual void BeginUpdate() {
    FInBracket = true;
    MaterializeIndex();
    DropDanglingEntries();
  }
  // Closes a bracket without writing: an edit left open is dropped.
  void CancelUpdate() {
    DropEdit();
    FInBracket = false;
  }
  virtual void EndUpdate() {}
  // Graphic may be null; an in-memory picture arrives flipped top-for-bottom.
  // The picture stays the caller's.
  virtual bool Add(TGraphic* Graphic, int32_t X, int32_t Y, TGraphicType AGraphicType);
  virtual bool Insert(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
                      TGraphicType AGraphicType);
  virtual bool Replace(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
                       TGraphicType AGraphicType);
  // The same edits in two steps: PreparePicture makes the record (safe on
  // any thread, concurrently with other PreparePicture calls, while this
  // thread goes on with the library), the *Prepared call appends it. The
  // files written are those of Add/Insert/Replace with the same picture, and
  // an error of the picture (too large for the kind) is thrown by the
  // *Prepared call, where Add would throw it.
  virtual std::unique_ptr<TPreparedPicture> PreparePicture(std::unique_ptr<TGraphic> Graphic,
                                                           int32_t X, int32_t Y,
                                                           TGraphicType AGraphicType) const;
  virtual bool AddPrepared(TPreparedPicture& P);
  virtual bool InsertPrepared(int32_t Index, TPreparedPicture& P);
  virtual bool ReplacePrepared(int32_t Index, TPreparedPicture& P);
  virtual bool Delete(int32_t StartIdx, int32_t EndIdx);
  virtual bool Fill(int32_t StartIdx, int32_t EndIdx);
  virtual bool FillMiniClient(int32_t StartIdx, int32_t EndIdx);
  virtual void FitBitmap(int32_t index) { (void)index; }

  // ---- what callers may ask of every kind ----
  // For the creator of a library, who knows its password: the next opening
  // takes APass (UTF-8) instead of asking through OnFileCheck.
  virtual void SetKnownPassword(const std::string& APass) { (void)APass; }
  // Whether the open library is protected by a password.
  virtual bool PasswordProtected() const { return false; }
  // How the records are stored (a package's XVersion); -1 for kinds without.
  virtual int StorageVersion() const { return -1; }
  // Where the stored data of the record at `position` ends; -1 when the
  // kind cannot tell (or there is no record there).
  virtual int64_t RecordDataEnd(int32_t position) {
    (void)position;
    return -1;
  }
  // How many leading entries of the image index the library's files hold;
  // the images after them have lost their entries.
  virtual int64_t StoredIndexEntries() const {
    return std::min<int64_t>(FImageCount, static_cast<int64_t>(m_IndexList.size()));
  }
  // The library's files: the data file, then its index file if it has one.
  virtual std::vector<std::string> LibraryFiles() const { return {FFileName}; }

  // ---- lookups ----
  // Null outside the library or for an image without a record. The returned
  // picture stays valid for as long as the caller holds it.
  // GetImageBitmap throws SelvaneError("Invalid class typecast") when the
  // cached picture is not a TDib.
  std::shared_ptr<const TDib> GetImageBitmap(int32_t Index);
  std::shared_ptr<const TDib> GetImageMirrorXBitmap(int32_t Index);
  std::shared_ptr<const TGraphic> GetGraphic(int32_t Index);
  bool GetImgSize(int32_t index, int32_t& AWidth, int32_t& AHeight);
  bool GetImgSize(int32_t index, int32_t& AWidth, int32_t& AHeight, int32_t& px, int32_t& py);
  bool GetImgSize(int32_t index, int32_t& AWidth, int32_t& AHeight, int32_t& px, int32_t& py,
                  TGraphicType& AGraphicType);
  // What GetGraphic(Index) would decode, read on this thread and left for
  // Decode on any thread; null where GetGraphic gives null without decoding.
  // Read errors are thrown here, decoding errors by Decode: together the
  // errors of GetGraphic. The picture is not cached.
  std::unique_ptr<TRawPicture> ReadRawGraphic(int32_t Index);
  // ReadRawGraphic with the record's facts (GetImgSize's answer; DataEnd
  // only where `withEnd`), the record read once where the kind allows.
  std::unique_ptr<TRawPicture> ReadRawImage(int32_t Index, TRawPicture::TFacts& facts,
                                            bool withEnd = false);
  // Whether ReadRawGraphic leaves the decoding to Decode (else it decodes
  // here, through GetGraphic).
  virtual bool HasRawRecords() const { return false; }
  // The records of images first .. first + count - 1 (all inside the library)
  // for TRawSizes::Decode; null where the kind leaves a listing to
  // GetImgSize, one image at a time. Read errors are thrown here.
  virtual std::unique_ptr<TRawSizes> ReadRawSizes(int32_t first, int32_t count) {
    (void)first;
    (void)count;
    return nullptr;
  }
  void FreeBitmap(int32_t index);
  // Whether the cache holds the (unmirrored) picture of an image, so that a
  // lookup of it would not decode.
  bool HoldsPicture(int32_t index) const {
    const auto it = m_BmpArr.find(index);
    return it != m_BmpArr.end() && it->second.DIB;
  }
  void FreeOldBmps();  // the 5-second trimming

  // Drawing helpers: one image scaled by AZoom (ceiling sizes) with its
  // top-left (Leftzero) or bottom-left at (X, Y); DrawZoomEx draws black as
  // transparent. MirrorY has no effect.
  void DrawZoom(QPainter* ACanvas, int X, int Y, int AIndex, double AZoom, bool Leftzero,
                bool MirrorX, bool MirrorY);
  void DrawZoomEx(QPainter* ACanvas, int X, int Y, int AIndex, double AZoom, bool Leftzero,
                  bool MirrorX, bool MirrorY);

  // ---- properties ----
  uint8_t Version() const { return btVersion; }
  TPixelFormat BitFormat() const { return FBitFormat; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  int32_t ImageCount() const { return FImageCount; }
  bool Editing() const { return FEditing; }
  bool Validated() const { return FValidated; }
  // The data file could only be opened for reading: every edit is refused.
  bool OpenedReadOnly() const { return m_FileStream && m_FileStream->ReadOnly(); }
  // The library was opened with an interrupted edit that could not be rolled
  // back (a read-only file or folder): its contents may be half written.
  bool InterruptedEdit() const { return FInterruptedEdit; }
  const TOnFileCheck& OnFileCheck() const { return FOnFileCheck; }
  void SetOnFileCheck(TOnFileCheck cb) { FOnFileCheck = std::move(cb); }
  const std::vector<int32_t>& IndexList() const { return m_IndexList; }
  // Number of cached entries holding a picture (for tests and diagnostics).
  size_t CachedCount() const { return m_BmpArr.size(); }
  // Bytes the cached pictures hold, and the most they may hold: past it the
  // least recently used pictures go first, whatever their age.
  size_t CachedBytes() const { return FCacheBytes; }
  void SetCacheBudget(size_t bytes) { FCacheBudget = bytes; }
  static constexpr size_t kDefaultCacheBudget = size_t(256) << 20;

  // Injects the cache's clock (tests); null restores the system tick.
  void SetTickSource(TTickSource src);

 protected:
  // The raw form of the record at `position`; null when the kind has none
  // (the picture is then decoded here through GetGraphic) or when the record
  // holds no picture. The record itself says what kind of picture it holds.
  virtual std::unique_ptr<TRawPicture> ReadRawRecord(int32_t position, bool& handled) {
    (void)position;
    handled = false;
    return nullptr;
  }
  uint32_t Tick() const { return FTick ? FTick() : SystemTickCount(); }
  // Throws when the open data file could only be opened for reading: every
  // edit checks this first, so nothing changes in memory or on disk.
  void CheckWritable() const;
  // The index entry of an image; 0 (no record) beyond the end of a short index.
  int32_t IndexEntry(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_IndexList.size() ? m_IndexList[index] : 0;
  }
  // The edit in progress: the first write of a bracket starts it, the end of
  // the bracket commits it, Finalize drops one left open.
  TAtomicEdit& Edit();
  void CommitEdit();
  void DropEdit();
  // Overwrites bytes of the open data file: inside a bracket the change waits
  // for its end, alone it is an edit of its own.
  void WriteInPlace(const std::function<void()>& write);
  // Rolls back an interrupted edit before the files are read; `files` are the
  // library's files.
  void RecoverEdit(const std::vector<std::string>& files);

  // Entries that name no record the file can hold (inside the header, or
  // past the end of the stored records) read as empty images, but a new
  // record appended there would make them read that record instead: an edit
  // first sets them to 0, which is what they already showed.
  virtual void DropDanglingEntries() {}
  void DropEntriesOutside(int64_t first, int64_t end) {
    MaterializeIndex();
    for (int32_t& e : m_IndexList)
      if (e > 0 && (e < first || e >= end)) e = 0;
  }

  // Refuses an image more than the readers open (kMaxImageCount): the
  // library would be written and then refused by its own reader.
  void CheckRoomForOneMore() const {
    if (IndexBound() >= kMaxImageCount)
      throw SelvaneError(FFileName + ": a library holds at most " + std::to_string(kMaxImageCount) +
                         " images");
  }

  // Images an index argument may name: those of the library, and within a
  // bracket the ones added since it opened.
  int32_t IndexBound() const {
    return std::max<int32_t>(FImageCount, static_cast<int32_t>(m_IndexList.size()));
  }
  // The entry of an image an edit names; out-of-range indices throw.
  int32_t EntryForEdit(int32_t index) const {
    if (index < 0 || index >= IndexBound()) ThrowIndexOutOfRange(index);
    return IndexEntry(index);
  }
  // The refusal of an edit through a record that does not lie whole inside
  // the file: writing there would damage whatever the file now holds there.
  [[noreturn]] void ThrowDamagedRecord(int32_t index, int32_t position) const;

  // An index read from a short or damaged file holds only the entries the
  // file has (the rest read as 0, and cost nothing); an edit first gives it
  // all ImageCount entries.
  void MaterializeIndex() {
    if (FIndexComplete) return;
    if (m_IndexList.size() < static_cast<size_t>(FImageCount))
      m_IndexList.resize(static_cast<size_t>(FImageCount), 0);
    FIndexComplete = true;
  }

  // Allocates the (sparse) picture cache for ImageCount images.
  void AllocateCache();
  void ReleaseCache();

  uint8_t btVersion = 0;
  TPixelFormat FBitFormat = pfDevice;
  uint8_t BytesPerPixe = 0;
  std::string FFileName;
  int32_t FImageCount = 0;
  // Sparse: only images holding a picture have an entry.
  std::unordered_map<int32_t, TBmpImage> m_BmpArr;
  std::vector<int32_t> m_IndexList;
  std::unique_ptr<TFileStream> m_FileStream;
  bool m_boNeedRebuild = false;
  bool FInBracket = false;
  bool FIndexComplete = false;  // m_IndexList holds all ImageCount entries
  bool FInterruptedEdit = false;
  std::unique_ptr<TAtomicEdit> FEdit;
  bool FEditing = true;
  bool FValidated = true;
  TOnFileCheck FOnFileCheck;
  TPalette MainPalette{};

 private:
  template <class Fn>
  std::shared_ptr<TGraphic> Lookup(int32_t Index, bool mirror, Fn decode);
  TTickSource FTick;
  size_t FCacheBytes = 0;
  size_t FCacheBudget = kDefaultCacheBudget;
  // The cached images in the order of their last use, oldest first, so that
  // neither the age sweep nor the budget walks the pictures it keeps. FParked
  // holds the entries with only a mirrored picture that a sweep found past the
  // lifetime: the sweep keeps them, and they are older than every entry of
  // FLive, so the budget takes them first.
  std::list<int32_t> FLive;
  std::list<int32_t> FParked;
  void Touch(int32_t index, TBmpImage& e, uint32_t now);
  void Forget(std::unordered_map<int32_t, TBmpImage>::iterator it);
  void Uncache(TBmpImage& e);
  void SweepOld(uint32_t now);
  void TrimToBudget();
};

// Format of a 16-bit drawing offset as stored (low 16 bits, sign-extended on read).
inline int16_t ToInt16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}
