/*
 * Hands each libFuzzer input unchanged to the bench control's fuzz entry.
 */
#include "sim/bench/fuzz/fuzz_bench_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzBenchControl(data, size); }
