#pragma once
// Listing the sizes, drawing offsets and kinds of a run of images.
#include <cstdint>
#include <functional>

#include "core/wmimages.h"

// Calls `each` with GetImgSize's answer for every image from `first` to
// `last` (clipped to the library), in order. Where the kind reads the records
// of a run at once, they are read here in chunks of `chunk` images and decoded
// by the workers while the next chunk is read.
using TListFn = std::function<void(int32_t index, const TRawPicture::TFacts& facts)>;
void ListImages(TWMImages& lib, int32_t first, int32_t last, const TListFn& each,
                int32_t chunk = 1024);
