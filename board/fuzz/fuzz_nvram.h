// Fuzz entry of the NVRAM's stored parameters: the byte map's fields, the LAN settings, the
// stored secrets and the boot line as its accessors read them.
#pragma once
#include <cstddef>
#include <cstdint>

// The bytes are the NVRAM's content from offset 0 (0xFF past their end, as an erased device).
int fuzzNvram(const uint8_t* data, size_t size);
