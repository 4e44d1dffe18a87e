/*
 * Passes each libFuzzer input unchanged to the stored-parameter checks.
 */
#include "board/fuzz/fuzz_nvram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzNvram(data, size); }
