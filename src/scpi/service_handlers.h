// What the SERVice handlers share with their tests.
#pragma once
#include <cstdint>

// Seconds from 1970 of a sensor's calibration-date field (eight decimal digits N):
// (N - 62135766) x 1000, computed in 64 bits.
int64_t serv_calibrationSeconds(const char* field);
