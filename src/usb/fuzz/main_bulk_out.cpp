/*
 * Passes each libFuzzer input straight to the bulk-OUT entry and returns its result.
 */
#include "src/usb/fuzz/fuzz_usbtmc_bulk_out.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzUsbtmcBulkOut(data, size); }
