// The libFuzzer entry of one fuzz target; the build names the body with ORBELIN_FUZZ_BODY.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTargets.h"

#ifndef ORBELIN_FUZZ_BODY
#error "ORBELIN_FUZZ_BODY names the body of fuzz/FuzzTargets.h this target runs"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzztarget::ORBELIN_FUZZ_BODY(data, size);
}
