// The compressed library (.wzl + .wzx) opened from bytes, read like the grid,
// verified and converted to a Data package.
#include "fuzz/fuzz_common.h"
#include "fuzz/targets.h"

int FuzzWzl(const uint8_t* data, size_t size) {
  return fuzz::OpenAndRead("wzl", ".wzl", ".wzx", ".Data", data, size);
}
