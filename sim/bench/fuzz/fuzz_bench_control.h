// Fuzz entry of the bench control's command lines.
#pragma once
#include <cstddef>
#include <cstdint>

// The bytes are command lines, one a line (LF, a CR before it dropped), run in turn.
int fuzzBenchControl(const uint8_t* data, size_t size);
