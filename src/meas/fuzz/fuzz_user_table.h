// Fuzz entry of the cal-factor and offset tables' records as read from their files.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0] is the number of points used (0-255); the rest, zero-filled to the record's point
// slots, is the points as stored, then frequencies (4 bytes each) to look up.
int fuzzUserTable(const uint8_t* data, size_t size);
