// Types the motherboard controllers share with the channel, sensor and measurement-path code.
#pragma once
#include "platform/vxtypes.h"

// The measurement channel.
enum channel_t : INT32 { CHANNEL_A = 0, CHANNEL_B = 1 };

// A channel's sensor connector.
enum panel_connector_t : INT32 { FRONT_CONNECTOR = 0, REAR_CONNECTOR = 1 };

// Range selection of a two-range sensor: 0 automatic, 1 lower, 2 upper.
enum sensor_range_t : INT32 { RANGE_AUTO = 0, RANGE_LOWER = 1, RANGE_UPPER = 2 };

// What connector detection found: kind 0 analog-ID sensor, 1 EEPROM sensor, 2 none; type 0 to 4
// the analog types A, B, D, H, X, 10 for a connector without an analog type.
struct sensor_detect_t {
  INT32 kind;
  INT32 type;
  INT32 variant;
  INT32 eepromFormat;
};

// Bus address of the motherboard FPGA's register window; register offsets are from here.
constexpr UINT32 MB_FPGA_BASE = 0x40000000;
