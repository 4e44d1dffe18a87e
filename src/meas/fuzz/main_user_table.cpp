/*
 * Gives libFuzzer its entry point for the user table records.
 */
#include "src/meas/fuzz/fuzz_user_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzUserTable(data, size); }
