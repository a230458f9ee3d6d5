#pragma once
// Placement files beside exported and imported pictures, and the listing and
// ordering of a picture folder.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/graphic.h"
#include "ops/common.h"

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
// What a placement file says, read apart from the picture it places.
struct TPlacement {
  bool Found = false;
  TPoint Point;
  int Lines = 0;
  int32_t Kind = 0;
  // Sets APoint and AGraphicType as GetPoint does.
  void ApplyTo(TPoint& APoint, TGraphicType& AGraphicType) const;
};
class TPlacementLookup {
 public:
  bool Get(const std::string& FileName, TPoint& APoint, TGraphicType& AGraphicType);
  TPlacement Read(const std::string& FileName);

 private:
  std::string Find(const std::string& name);  // "" when missing
  std::string FDir;                           // picture folder resolved for
  bool FResolved = false;
  std::string FPlacements;  // "" when the folder has none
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
