/*
 * Passes each libFuzzer input unchanged to the image and table checks.
 */
#include "board/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzFirmwareImage(data, size); }
