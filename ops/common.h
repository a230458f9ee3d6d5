#pragma once
// What every command shares: the messages shown to the user, the progress
// callback, the editing bracket guard, the text rules of the dialogs' fields
// and the preparation of a picture for the library.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <QtGlobal>

#include "core/graphic.h"
#include "core/types.h"
#include "core/wmimages.h"
#include "formats/libfile.h"

// ---------------------------------------------------------------- messages

// Texts shown to the user, each ending in a blank and three full-width marks.
// They are marked for translation in the context "opsmsg": the editor shows
// them translated, the command-line tool prints them as they are.
namespace opsmsg {
inline constexpr const char* kImportOk = QT_TRANSLATE_NOOP("opsmsg", "图片导入成功 ！！！");
inline constexpr const char* kImportFailed = QT_TRANSLATE_NOOP("opsmsg", "图片导入失败 ！！！");
inline constexpr const char* kExportOk = QT_TRANSLATE_NOOP("opsmsg", "图片导出成功 ！！！");
inline constexpr const char* kExportFailed = QT_TRANSLATE_NOOP("opsmsg", "图片导出失败 ！！！");
inline constexpr const char* kOffsetOk = QT_TRANSLATE_NOOP("opsmsg", "图片坐标修改成功 ！！！");
inline constexpr const char* kOffsetRangeOk =
    QT_TRANSLATE_NOOP("opsmsg", "图片坐标批量修改成功 ！！！");
// Offset edits that change nothing say so instead of reporting success.
inline constexpr const char* kOffsetReadOnly =
    QT_TRANSLATE_NOOP("opsmsg", "图片库只读，图片坐标修改失败 ！！！");
inline constexpr const char* kOffsetBadRange =
    QT_TRANSLATE_NOOP("opsmsg", "起始序号大于结束序号，图片坐标没有修改 ！！！");
inline constexpr const char* kOffsetNoImages =
    QT_TRANSLATE_NOOP("opsmsg", "范围内没有图片，图片坐标没有修改 ！！！");
inline constexpr const char* kDeleteOk = QT_TRANSLATE_NOOP("opsmsg", "图片删除成功 ！！！");
inline constexpr const char* kDeleteFailed = QT_TRANSLATE_NOOP("opsmsg", "图片删除失败 ！！！");
inline constexpr const char* kMiniOk = QT_TRANSLATE_NOOP("opsmsg", "图片微端标记成功 ！！！");
inline constexpr const char* kMiniFailed = QT_TRANSLATE_NOOP("opsmsg", "图片微端标记失败 ！！！");
// Refusals of the batch commands (no folder given, folder missing, a
// package whose password check failed) and the export's partial failure.
inline constexpr const char* kNoFolder = QT_TRANSLATE_NOOP("opsmsg", "请选择图片文件夹 ！！！");
inline constexpr const char* kFolderMissing =
    QT_TRANSLATE_NOOP("opsmsg", "图片文件夹不存在 ！！！");
inline constexpr const char* kExportDirFailed =
    QT_TRANSLATE_NOOP("opsmsg", "无法创建导出文件夹 ！！！");
inline constexpr const char* kLocked =
    QT_TRANSLATE_NOOP("opsmsg", "文件已加密，密码错误，不能修改 ！！！");
// A batch import that would give the library more images than any reader
// opens (kMaxLibraryImages).
inline constexpr const char* kTooManyImages =
    QT_TRANSLATE_NOOP("opsmsg", "图片数量超过上限 ！！！");
// Texts with a count (%n, whose translation may take a plural form) filled
// in by the functions below.
inline constexpr const char* kExportPartial =
    QT_TRANSLATE_N_NOOP("opsmsg", "图片导出完成，%n 个文件写入失败 ！！！");
inline constexpr const char* kImportStopped =
    QT_TRANSLATE_N_NOOP("opsmsg", "图片导入已停止，已导入 %n 张图片 ！！！");
inline constexpr const char* kExportStopped =
    QT_TRANSLATE_N_NOOP("opsmsg", "图片导出已停止，已导出 %n 个文件 ！！！");
inline constexpr const char* kFitStopped =
    QT_TRANSLATE_N_NOOP("opsmsg", "全部优化已停止，已优化 %n 张图片 ！！！");
// The labels of a run over all images: its progress, then its time in ms.
inline constexpr const char* kFitProgress = QT_TRANSLATE_NOOP("opsmsg", "进度：%1/%2");
inline constexpr const char* kFitElapsed = QT_TRANSLATE_NOOP("opsmsg", "用时: %1");
std::string ExportPartial(int failed);
// A run stopped by the user: what was done stays, and is counted.
std::string ImportStopped(int done);
std::string ExportStopped(int done);
std::string FitStopped(int done);
// A text of this namespace with %1, %2, ... replaced by the numbers in order
// (a number whose mark is missing fills %n).
std::string Filled(const char* text, std::initializer_list<long long> numbers);

// A library opened with an edit that was interrupted and could not be rolled
// back (its file or folder is read-only).
inline constexpr const char* kInterruptedEdit =
    QT_TRANSLATE_NOOP("opsmsg",
                      "此文件上次的修改被中断，因文件或文件夹只读而无法恢复，部分图片可能不完整；"
                      "请在可写的位置重新打开以恢复 ！！！");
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
// overflow gives false. A hexadecimal form may use the full unsigned width
// and wraps: "$FFFFFFFF" reads as -1.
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

// ---------------------------------------------------------------- pictures

// The one place that prepares a picture for Add/Insert/Replace: an in-memory
// picture is handed over flipped top-for-bottom; a PNG picture as it is.
// FlipForStore works in place on a picture the caller owns; CopyForStore
// makes the flipped copy of a picture the caller must not change (one that
// came from a library's cache).
void FlipForStore(TGraphic& pic);
std::unique_ptr<TGraphic> CopyForStore(const TGraphic& pic);

// ---------------------------------------------------------------- kinds

const char* GraphicTypeName(TGraphicType t);  // "gtDIB", ...
