// The Data package (.Data, one file) opened from bytes, read like the grid,
// verified and converted to a new package.
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"

int FuzzData(const uint8_t* data, size_t size) {
  return fuzz::OpenAndRead("data", ".Data", "", ".pak", data, size);
}
