#pragma once
// Sprite sheets: a range of images packed into one PNG atlas with a JSON
// description in TexturePacker's "JSON hash" layout, which the importers of
// Phaser, PixiJS and Godot read; and such a sheet imported back.
//
// Each picture is trimmed to the box of its visible pixels (a bitmap's black
// is transparent) and placed without rotation. Besides the keys those
// importers read, a frame carries the image's drawing offset ("offset"), its
// picture kind ("kind") and a bitmap's depth ("bits"); "meta" names the first
// image of the range ("first"), how many images it held ("count") and the
// empty images ("empty": index, offset, kind, "mini" for a download mark), so
// that an import gives back the library's images exactly.
#include <cstdint>
#include <string>
#include <vector>

#include "core/wmimages.h"
#include "ops/common.h"

// ---------------------------------------------------------------- packing

struct TPackRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;
};
struct TPackResult {
  std::vector<TPackRect> Rects;  // in the order of the sizes given
  int32_t Width = 0, Height = 0;
};
// Shelf packing: rectangles by falling height, left to right in rows no wider
// than `maxWidth` (wider when one rectangle is), `padding` pixels around and
// between them. Rows are kept near square for small sets.
TPackResult PackShelves(const std::vector<TPackRect>& sizes, int32_t maxWidth, int32_t padding);

// ---------------------------------------------------------------- writing

struct TSheetOptions {
  std::string ImageFile;  // OUT.png; the JSON goes beside it as OUT.json
  int32_t StartIndex = 0;
  int32_t EndIndex = 0;
  int32_t MaxWidth = 2048;
  int32_t Padding = 2;
};

struct TSheetResult {
  bool Refused = false;  // range outside the library, or the atlas too large
  bool Stopped = false;
  std::string JsonFile;
  int Frames = 0;   // pictures packed
  int Empties = 0;  // empty images listed in meta
  int Damaged = 0;  // images that could not be read, listed as empty
  int32_t Width = 0, Height = 0;
  std::string Message;
};

// The JSON file of a sheet: OUT.png -> OUT.json.
std::string SheetJsonFor(const std::string& imageFile);

TSheetResult WriteSheet(TWMImages& lib, const TSheetOptions& opt, const TProgressFn& progress = {});

// ---------------------------------------------------------------- importing

struct TSheetImportResult {
  bool Refused = false;  // nothing was imported (see Message)
  bool Stopped = false;
  int Pictures = 0;
  int Empties = 0;
  std::string Message;
};

// Appends the images of the sheet described by `jsonFile` to the library, in
// the order of their numbers. Frames without the keys of this tool import as
// PNG pictures at offset 0,0. A sheet that cannot be read, a frame outside the
// atlas or a rotated frame refuses the whole import before anything changes.
TSheetImportResult ImportSheet(TWMImages& lib, const std::string& jsonFile,
                               const TProgressFn& progress = {});
