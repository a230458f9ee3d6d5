// libFuzzer's entry point for one target, chosen when the program is built
// (SELVANE_FUZZ_TARGET names the function). Exceptions are left uncaught on
// purpose: the runtime then aborts at the throw, and the report shows where.
#include "fuzz/targets.h"

#ifndef SELVANE_FUZZ_TARGET
#error "SELVANE_FUZZ_TARGET must name the target function"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return SELVANE_FUZZ_TARGET(data, size);
}
