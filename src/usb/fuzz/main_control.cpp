/*
 * Passes each libFuzzer input straight to the control-request entry and returns its result.
 */
#include "src/usb/fuzz/fuzz_usbtmc_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzUsbtmcControl(data, size); }
