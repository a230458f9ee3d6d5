// Pictures go to Add/Insert/Replace upside down: an in-memory picture with
// its rows mirrored top-for-bottom. A PNG picture goes as it is.
#include "ops/common.h"

void FlipForStore(TGraphic& pic) {
  if (auto* dib = dynamic_cast<TDib*>(&pic)) dib->FlipVertical();
}

std::unique_ptr<TGraphic> CopyForStore(const TGraphic& pic) {
  std::unique_ptr<TGraphic> copy = pic.Clone();
  if (copy) FlipForStore(*copy);
  return copy;
}
