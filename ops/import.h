#pragma once
// Batch import of a numbered picture folder, and the import of single
// picture files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/graphic.h"
#include "core/wmimages.h"
#include "ops/common.h"
#include "ops/placement.h"

// ---------------------------------------------------------------- batch import

// What to import ("导入内容").
enum TLoadBitmapType { t_BMP = 0, t_BM = 1, t_PT = 2, t_SM = 3 };
// How to place it ("导入方式").
enum TAddBitmapType { t_Add = 0, t_Insert = 1, t_Replace = 2 };

struct TImportOptions {
  TLoadBitmapType LoadType = t_BMP;
  TAddBitmapType AddType = t_Add;
  std::string Folder;          // "图片位置:"
  int32_t StartIndex = 0;      // "起始编号:"
  int32_t EndIndex = 0;        // "结束编号:"
  bool PlacementFiles = true;  // "同名坐标文件"; false: "相同坐标"
  std::string CommonOffset = "0,0";
  bool Empty1x1 = false;     // 1X1 pictures taken as empty images
  bool InsertEmpty = false;  // "每隔 n 张图插入 m 张空图"
  int32_t SkipNum = 0;
  int32_t AddNum = 0;
  // Runs after every entry of the folder listing (the editor lets pending
  // window messages run there).
  std::function<void()> OnSearchEntry;
};

struct TImportResult {
  bool Refused = false;                      // nothing was done (see Message)
  bool Stopped = false;                      // the progress callback asked to stop
  int Files = 0;                             // pictures found in the folder
  int Handed = 0;                            // images handed to the library (pictures or empties)
  int Unreadable = 0;                        // pictures that could not be read (stored as empty)
  std::vector<std::string> UnreadableFiles;  // their file names
  int EmptiesInserted = 0;                   // empties of the every-n option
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

// ---------------------------------------------------------------- single import

// Import of outside pictures ("导入", drops): replace or insert at Index, or
// append. Each picture is bracketed alone.
struct TSingleImportResult {
  int Loaded = 0;                            // files that loaded as pictures
  int Stored = 0;                            // accepted by the library
  int Refused = 0;                           // refused by the library
  bool Skipped = false;                      // replace/insert beyond the last image: nothing done
  std::vector<std::string> UnreadableFiles;  // files (not folders) that did not load
  std::string Message;                       // for a single file: success / failure text
};
TSingleImportResult ImportFiles(TWMImages& lib, const std::vector<std::string>& files,
                                TAddBitmapType mode, int32_t Index, int32_t X, int32_t Y);
// The placement the single-import dialog's choices stand for, in the order of
// its radio buttons: replace, insert, append.
inline TAddBitmapType AddTypeOfImageInput(int choice) {
  return choice == 0 ? t_Replace : choice == 1 ? t_Insert : t_Add;
}
