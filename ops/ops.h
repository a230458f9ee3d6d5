#pragma once
// The editor's commands as plain functions, free of widgets. The dialogs of
// the editor and selvane-cli both call these, so they can never disagree.
//
// Every command takes the open library, the inputs of its dialog as a plain
// struct and a progress callback, and returns a result struct holding counts
// and the message to show. Errors of the library (read, write, decode) leave
// as SelvaneError after the command's own clean-up; the editing bracket is
// closed on every path.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/graphic.h"
#include "core/types.h"
#include "core/wmimages.h"
#include "formats/kinds.h"
#include "formats/libfile.h"

// ---------------------------------------------------------------- messages

// Texts shown to the user, each ending in a blank and three full-width marks.
namespace opsmsg {
inline constexpr const char* kImportOk = "图片导入成功 ！！！";
inline constexpr const char* kImportFailed = "图片导入失败 ！！！";
inline constexpr const char* kExportOk = "图片导出成功 ！！！";
inline constexpr const char* kExportFailed = "图片导出失败 ！！！";
inline constexpr const char* kOffsetOk = "图片坐标修改成功 ！！！";
inline constexpr const char* kOffsetRangeOk = "图片坐标批量修改成功 ！！！";
inline constexpr const char* kDeleteOk = "图片删除成功 ！！！";
inline constexpr const char* kDeleteFailed = "图片删除失败 ！！！";
inline constexpr const char* kMiniOk = "图片微端标记成功 ！！！";
inline constexpr const char* kMiniFailed = "图片微端标记失败 ！！！";
// Refusals of the batch commands (no folder given, folder missing, a
// package whose password check failed) and the export's partial failure.
inline constexpr const char* kNoFolder = "请选择图片文件夹 ！！！";
inline constexpr const char* kFolderMissing = "图片文件夹不存在 ！！！";
inline constexpr const char* kExportDirFailed = "无法创建导出文件夹 ！！！";
inline constexpr const char* kLocked = "文件已加密，密码错误，不能修改 ！！！";
// A batch import that would give the library more images than any reader
// opens (kMaxLibraryImages).
inline constexpr const char* kTooManyImages = "图片数量超过上限 ！！！";
// "图片导出完成，%d 个文件写入失败 ！！！"
std::string ExportPartial(int failed);
// A library opened with an edit that was interrupted and could not be rolled
// back (its file or folder is read-only).
inline constexpr const char* kInterruptedEdit =
    "此文件上次的修改被中断，因文件或文件夹只读而无法恢复，部分图片可能不完整；"
    "请在可写的位置重新打开以恢复 ！！！";
}  // namespace opsmsg

// Progress of a long command: `done` of `total` steps. Called once per step
// (the GUI lets pending window messages run in it, the CLI draws a bar).
// Returning false stops the command after the current step; the editing
// bracket is still closed.
using TProgressFn = std::function<bool(int done, int total)>;

// The largest image count the readers of every kind open.
inline constexpr int64_t kMaxLibraryImages = kMaxImageCount;

// RAII editing bracket: BeginUpdate now, EndUpdate by Commit() or, if the
// scope is left by an error, by the destructor (whose own error is then
// dropped so the first one reaches the caller). Dismiss() leaves the bracket
// without EndUpdate, for a refused edit that left nothing pending.
class TUpdateGuard {
 public:
  explicit TUpdateGuard(TWMImages& lib);
  ~TUpdateGuard();
  TUpdateGuard(const TUpdateGuard&) = delete;
  TUpdateGuard& operator=(const TUpdateGuard&) = delete;
  void Commit();
  // Closes the bracket without writing (a refused edit left nothing to keep).
  void Dismiss() {
    if (FOpen) FLib.CancelUpdate();
    FOpen = false;
  }

 private:
  TWMImages& FLib;
  bool FOpen = true;
};

// ---------------------------------------------------------------- text rules

// Reads a whole text as a signed integer: optional leading spaces, an
// optional sign, then decimal digits or a hexadecimal form ("$" or "0x"
// prefix). Anything else (a trailing space included), an empty text or an
// overflow gives false. Hexadecimal forms may use the full unsigned width and
// wrap, as the original reader did.
bool TryStrToInt(const std::string& s, int32_t& out);
bool TryStrToInt64(const std::string& s, int64_t& out);
int32_t StrToIntDef(const std::string& s, int32_t def = 0);
// Trims leading and trailing blanks and control characters (<= ' ').
std::string TrimText(const std::string& s);
// The message refusing a batch folder field (empty, or not an existing
// folder); null when the folder can be used.
const char* FolderRefusal(const std::string& trimmedField);

// Token splitter: returns the remainder after the first token; Dest gets the
// token. Leading dividers are skipped; the divider ending the token is
// consumed; the remainder is returned unchanged. Texts of 262143 characters
// or more give empty results.
std::string GetValidStr3(const std::string& Str, std::string& Dest, const std::string& Divider);

// The common offset of the batch import ("相同坐标"): "X,Y".
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};
TPoint ParseCommonOffset(const std::string& text);

// Export file name of an image: the index in at least five digits.
std::string ExportName(int32_t index, bool png);  // "00012.BMP" / "00012.PNG"

// ---------------------------------------------------------------- placement files

// Placement file of a picture file: "Placements/" beside it, named after the
// picture plus ".txt" (or, when that is missing, with its extension replaced
// by ".txt"). Three lines: X, Y, picture kind. APoint is set to (0, 0)
// first; a missing file leaves it there and the kind unchanged. Line 3 is
// applied only when present and the picture is not a real PNG. Returns
// whether a placement file was found.
bool GetPoint(const std::string& FileName, TPoint& APoint, TGraphicType& AGraphicType);
// The same lookup for many pictures of one folder: each folder is listed at
// most once (for names in another letter case), so a batch stays linear.
class TPlacementLookup {
 public:
  bool Get(const std::string& FileName, TPoint& APoint, TGraphicType& AGraphicType);

 private:
  std::string Find(const std::string& name);  // "" when missing
  std::string FDir;                           // picture folder resolved for
  bool FResolved = false;
  std::string FPlacements;                    // "" when the folder has none
  bool FListed = false;
  std::unordered_map<std::string, std::string> FUpper;  // upper-case name -> name
};
// Writes the placement file of FileName (creating "Placements/" beside it):
// X, Y and the kind ordinal, each line ending in CR LF, UTF-8 without BOM.
// Throws SelvaneError when the file cannot be written.
void SetPoint(const std::string& FileName, const TPoint& Point, TGraphicType AGraphicType);
// Placement file text as SetPoint writes it.
std::string PlacementText(const TPoint& Point, TGraphicType AGraphicType);
// Parses placement text: lines end at CR LF, LF or CR; a byte-order mark
// (UTF-8, UTF-16 either way round) is honoured.
// Returns the number of lines read (at most 3 matter).
int ParsePlacementText(const std::string& text, int32_t& X, int32_t& Y, int32_t& Kind);

// ---------------------------------------------------------------- folder listing

// Appends Path + name for every file (not folder) of Path whose extension is
// ".bmp" or ".png" in any letter case, in directory order. Path ends with a
// separator. `tick` (optional) runs after every directory entry. Returns true.
bool DoSearchFile(const std::string& Path, std::vector<std::string>& Files,
                  const std::function<void()>& tick = {});
// Sorts by the file name without folder and extension read as an integer
// (0 when not a number), ascending; equal numbers keep name order.
void QuickFileNameSort(std::vector<std::string>& List);
// The number a picture file name sorts by.
int32_t FileNameNumber(const std::string& path);

// ---------------------------------------------------------------- pictures

// The one place that prepares a picture for Add/Insert/Replace: an in-memory
// picture is handed over flipped top-for-bottom; a PNG picture as it is.
// FlipForStore works in place on a picture the caller owns; CopyForStore
// makes the flipped copy of a picture the caller must not change (one that
// came from a library's cache).
void FlipForStore(TGraphic& pic);
std::unique_ptr<TGraphic> CopyForStore(const TGraphic& pic);

// ---------------------------------------------------------------- batch import

// What to import ("导入内容").
enum TLoadBitmapType { t_BMP = 0, t_BM = 1, t_PT = 2, t_SM = 3 };
// How to place it ("导入方式").
enum TAddBitmapType { t_Add = 0, t_Insert = 1, t_Replace = 2 };

struct TImportOptions {
  TLoadBitmapType LoadType = t_BMP;
  TAddBitmapType AddType = t_Add;
  std::string Folder;            // "图片位置:"
  int32_t StartIndex = 0;        // "起始编号:"
  int32_t EndIndex = 0;          // "结束编号:"
  bool PlacementFiles = true;    // "同名坐标文件"; false: "相同坐标"
  std::string CommonOffset = "0,0";
  bool Empty1x1 = false;         // 1X1 pictures taken as empty images
  bool InsertEmpty = false;      // "每隔 n 张图插入 m 张空图"
  int32_t SkipNum = 0;
  int32_t AddNum = 0;
  // Runs after every entry of the folder listing (the editor lets pending
  // window messages run there).
  std::function<void()> OnSearchEntry;
};

struct TImportResult {
  bool Refused = false;       // nothing was done (see Message)
  bool Stopped = false;       // the progress callback asked to stop
  int Files = 0;              // pictures found in the folder
  int Handed = 0;             // images handed to the library (pictures or empties)
  int Unreadable = 0;         // pictures that could not be read (stored as empty)
  std::vector<std::string> UnreadableFiles;  // their file names
  int EmptiesInserted = 0;    // empties of the every-n option
  std::string Message;
};

// Reads one entry by mode, as the dialog's LoadBitmap: the picture (t_BMP,
// t_BM) and, with placement files, the offset and kind (t_BMP, t_PT).
std::unique_ptr<TGraphic> LoadBitmap(TLoadBitmapType LoadType, bool PlacementFiles,
                                     const std::string& FileName, int32_t& nX, int32_t& nY,
                                     TGraphicType& AGraphicType,
                                     TPlacementLookup* lookup = nullptr);

TImportResult ImportImages(TWMImages& lib, const TImportOptions& opt,
                           const TProgressFn& progress = {});

// ---------------------------------------------------------------- batch export

struct TExportOptions {
  std::string Folder;        // "图片文件夹:"; the export folder is made inside it
  int32_t StartIndex = 0;
  int32_t EndIndex = 0;
  bool SkipEmpty = false;    // "不导出空图片"
};

struct TExportResult {
  bool Refused = false;      // folder empty or missing, or export folder not made
  bool RangeInvalid = false; // nothing exported, no message (as the dialog)
  bool Stopped = false;
  std::string ExportDir;     // Folder/<library name without extension>/
  int Pictures = 0;          // picture files written
  int Empties = 0;           // 0-byte files of empty images written
  int Skipped = 0;           // empty images left out, pictures of another class
  int Failed = 0;            // files that could not be written
  std::vector<std::string> FailedFiles;
  std::string Message;       // empty when RangeInvalid
};

// Export folder for a library file inside Folder, with a trailing separator.
std::string ExportFolderFor(const std::string& Folder, const std::string& LibraryFile);

TExportResult ExportImages(TWMImages& lib, const TExportOptions& opt,
                           const TProgressFn& progress = {});

// Export of one image ("导出"): writes Folder/NNNNN.BMP or .PNG. Returns the
// message; `written` gets the file written ("" when nothing was).
std::string ExportOne(TWMImages& lib, int32_t index, const std::string& Folder,
                      std::string* written = nullptr);

// ---------------------------------------------------------------- single import

// Import of outside pictures ("导入", drops): mode 0 replace at Index,
// 1 insert at Index, 2 (any other) append. Each picture is bracketed alone.
struct TSingleImportResult {
  int Loaded = 0;    // files that loaded as pictures
  int Stored = 0;    // accepted by the library
  int Refused = 0;   // refused by the library
  bool Skipped = false;  // replace/insert beyond the last image: nothing done
  std::string Message;   // for a single file: success / failure text
};
TSingleImportResult ImportFiles(TWMImages& lib, const std::vector<std::string>& files,
                                int mode, int32_t Index, int32_t X, int32_t Y);

// ---------------------------------------------------------------- offsets

enum TOffsetMode { omSingle = 0, omSetRange = 1, omAddRange = 2 };
struct TOffsetOptions {
  TOffsetMode Mode = omSingle;
  int32_t Index = 0;        // mode 0
  int32_t StartIndex = 0;   // modes 1, 2
  int32_t EndIndex = 0;
  std::string XText = "0";
  std::string YText = "0";
};
struct TOffsetResult {
  int Changed = 0;
  int Damaged = 0;  // images of a range left unchanged: their records are damaged
  std::string Message;
};
// Modes 0 and 1 raise SelvaneError for a text that is not a whole number,
// before any offset is written; mode 2 reads such a text as 0.
TOffsetResult EditOffsets(TWMImages& lib, const TOffsetOptions& opt,
                          const TProgressFn& progress = {});

// ---------------------------------------------------------------- delete

enum TDeleteMode { dmDelete = 0, dmFill = 1, dmMiniClient = 2 };
struct TDeleteOptions {
  int32_t StartIndex = 0;
  int32_t EndIndex = 0;
  TDeleteMode Mode = dmDelete;
};
struct TDeleteResult {
  bool Called = false;   // the range was valid after clamping
  bool Ok = false;
  int32_t Start = 0;     // the clamped range
  int32_t End = 0;
  std::string Message;   // empty when nothing was called
};
// Clamping of the delete dialog: s >= 0, e <= N-1, s <= N-1, s <= e.
void ClampDeleteRange(int32_t N, int32_t& s, int32_t& e);
TDeleteResult DeleteImages(TWMImages& lib, const TDeleteOptions& opt);

// ---------------------------------------------------------------- trimming

struct TFitResult {
  int Processed = 0;
  int64_t ElapsedMs = 0;
  bool Stopped = false;
  std::string Label;  // "用时: %d" after a run over all images
};
// "优化": one image; nothing when the index is outside the library.
TFitResult FitOne(TWMImages& lib, int32_t index);
// "全部优化": every image in one bracket. The progress callback gets
// (Value, ImageCount) after image Value was trimmed; FitProgressLabel gives
// the overlay text for it.
TFitResult FitAll(TWMImages& lib, const TProgressFn& progress = {});
std::string FitProgressLabel(int value, int count);  // "进度：%d/%d"
std::string FitElapsedLabel(int64_t ms);             // "用时: %d"

// ---------------------------------------------------------------- new file

// The kinds of the new-file dialog, in the order of its choices.
enum class TNewFileKind { nfData = 0, nfWzl = 1, nfPak = 2 };
// The extension a new file of that kind gets (".Data", ".Wzl", ".Pak").
std::string NewFileExt(TNewFileKind FileType);
// Whether that kind takes a password (.Data, .Pak).
bool NewFileTakesPassword(TNewFileKind FileType);
// Creates an empty library of the kind the extension names (replacing files
// of that name) and opens it. Null for an extension that is not created
// (.wil among them).
std::unique_ptr<TWMImages> CreateLibrary(const std::string& FileName, const std::string& APass);

// Opens an existing library through the factory: the password callback
// answers `password` (and sets *asked when the library asked for one), then
// Initialize. Null for a missing file or an extension of no library kind;
// errors of Initialize propagate. A protected package opened with a wrong
// password comes back with Validated() false and 0 images.
std::unique_ptr<TWMImages> OpenLibrary(const std::string& FileName, const std::string& password,
                                       bool* asked = nullptr);

// Facts of a package header (.Data, .pak); Package false for other kinds.
struct TPackageFacts {
  bool Package = false;
  int XVersion = 0;
  bool Protected = false;  // XVersion 1 with a stored password
};
TPackageFacts PackageFacts(TWMImages& lib);

// ---------------------------------------------------------------- convert

struct TConvertResult {
  int Images = 0;
  int Pictures = 0;
  int Empties = 0;
  int MiniMarkers = 0;
  int Widened = 0;   // 8-bit pictures with their own palette stored at 24 bits
  bool Stopped = false;
};
// Copies every image of src, in order, into dst (a new, open, writable
// library): offsets, picture kinds, empty images and -1 markers kept; every
// pixel keeps its colour.
TConvertResult ConvertImages(TWMImages& src, TWMImages& dst, const TProgressFn& progress = {});

// ---------------------------------------------------------------- verify

// One damaged image, or a run Index..Last of images damaged the same way.
struct TDamagedImage {
  int32_t Index = 0;
  std::string Problem;
  int32_t Last = -1;  // -1: the image Index alone
  int32_t LastIndex() const { return Last < Index ? Index : Last; }
};
struct TVerifyResult {
  int Checked = 0;
  int Pictures = 0;
  std::vector<TDamagedImage> Damaged;
  bool Stopped = false;
  // The library holds an interrupted edit that could not be rolled back.
  bool InterruptedEdit = false;
  int64_t DamagedCount() const {
    int64_t n = 0;
    for (const TDamagedImage& d : Damaged) n += int64_t{d.LastIndex()} - d.Index + 1;
    return n;
  }
};
TVerifyResult VerifyImages(TWMImages& lib, const TProgressFn& progress = {});

// ---------------------------------------------------------------- kinds

const char* GraphicTypeName(TGraphicType t);  // "gtDIB", ...
