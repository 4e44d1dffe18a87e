// Fuzz entry of the LAN server's argument decoders (VXI-11 core and abort programs, vrim-LAN core
// and abort programs).
#pragma once
#include <cstddef>
#include <cstdint>

// data[0] & 3 picks the program (VXI-11 core, VXI-11 abort, vrim-LAN core, vrim-LAN abort),
// data[1] the procedure; the rest is the call's XDR-encoded arguments.
int fuzzRpcArgs(const uint8_t* data, size_t size);
