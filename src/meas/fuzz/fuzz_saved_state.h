// Fuzz entry of the saved-state readers: the register files that *RCL and the MEMory recall load
// into the instrument state, and the register directory "StateConfiguration" read at start.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0] bit 0 chooses the file: 0 a register file, 1 the register directory; the rest is the
// file's content as it lies on the flash.
int fuzzSavedState(const uint8_t* data, size_t size);
