// The palette library (.wil + .wix) opened from bytes, read like the grid,
// verified and converted to a compressed library.
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"

int FuzzWil(const uint8_t* data, size_t size) {
  return fuzz::OpenAndRead("wil", ".wil", ".wix", ".wzl", data, size);
}
