/*
 * Hands each libFuzzer input unchanged to fuzzTelnet and returns its result.
 */
#include "src/telsock/fuzz/fuzz_telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzTelnet(data, size); }
