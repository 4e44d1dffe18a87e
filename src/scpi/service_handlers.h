// What the SERVice handlers share with their tests.
#pragma once
#include <cstdint>

#include "framework/module.h"

// Seconds from 1970 of a sensor's calibration-date field (eight decimal digits N):
// (N - 62135766) x 1000, computed in 64 bits.
int64_t serv_calibrationSeconds(const char* field);

struct sensor;
struct Nox_Block;

// Programs block (blockType, format) of the sensor's EEPROM with the new bytes, zero-filled to
// the block's length: parsed first, written with its checksum only when it parses, then read
// back from the EEPROM and parsed again. Failures are reported with their texts.
HapCode serv_sens_program_cal_factor(unsigned char blockType, unsigned char format, sensor* s, Nox_Block* data);
// The block's bytes as the EEPROM holds them, checksum-checked; the record's buffer is answered.
HapCode serv_sens_query_cal_factor(unsigned char blockType, unsigned char format, sensor* s, Nox_Block* result);
