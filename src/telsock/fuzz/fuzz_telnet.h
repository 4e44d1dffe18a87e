// Fuzz entry of the telnet receive side: commands, option negotiation and line editing.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0]: bits 0-1 the ring size (8, 32, 128 or 1024 bytes), bit 2 the instrument gives the echo
// option up at the start (no line mode), bit 3 local echo overridden; data[1] % 64 + 1 the size of
// the blocks the client's bytes (the rest) arrive in.
int fuzzTelnet(const uint8_t* data, size_t size);
