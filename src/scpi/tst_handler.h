// The handler of *TST?.
#pragma once
#include <cstdint>

#include "framework/module.h"

// Holds off the front-panel keys, runs the instrument self test and ends it, then drops the keys
// pressed meanwhile and releases the keys: *out 0 when every test passed, 1 otherwise; hap_OK.
HapCode tst_q(uint16_t* out);
