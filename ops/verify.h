#pragma once
// Decoding every image of a library to find the damaged ones.
#include <cstdint>
#include <string>
#include <vector>

#include "core/wmimages.h"
#include "ops/common.h"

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
