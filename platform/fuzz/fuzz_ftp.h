// Fuzz entry of the FTP server's command-line reading.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0] % 64 + 1 is the size of the blocks the rest (a control connection's bytes) arrive in.
int fuzzFtpCommands(const uint8_t* data, size_t size);
