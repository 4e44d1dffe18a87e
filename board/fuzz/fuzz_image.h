// Fuzz entry of the firmware image checks and of the boot image table.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0] even: the rest is an image as the update path receives it (header, then the image);
// odd: the rest (16 bytes used, zero-filled) is a boot image table.
int fuzzFirmwareImage(const uint8_t* data, size_t size);
