// Fuzz entry of the boot line stored in the NVRAM.
#pragma once
#include <cstddef>
#include <cstdint>

// The bytes (up to the first NUL, at most the stored field's size) are a boot line as read.
int fuzzBootLine(const uint8_t* data, size_t size);
