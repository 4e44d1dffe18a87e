/*
 * Gives libFuzzer its entry point for the saved-state files.
 */
#include "src/meas/fuzz/fuzz_saved_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzSavedState(data, size); }
