/*
 * Passes each libFuzzer input unchanged to the boot-line round-trip check.
 */
#include "board/fuzz/fuzz_boot_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzBootLine(data, size); }
