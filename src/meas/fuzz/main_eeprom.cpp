/*
 * Gives libFuzzer its entry point for the sensor EEPROM blocks.
 */
#include "src/meas/fuzz/fuzz_eeprom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzSensorEeprom(data, size); }
