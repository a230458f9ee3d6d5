// The new package (.pak, one file) opened from bytes, read like the grid,
// verified and converted to a compressed library.
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"

int FuzzPak(const uint8_t* data, size_t size) {
  return fuzz::OpenAndRead("pak", ".pak", "", ".wzl", data, size);
}
