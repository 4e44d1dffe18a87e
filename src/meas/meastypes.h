// Enumerations and small records shared by the measurement channels, the sensor record, the
// measurement path and the DSP command set.
#pragma once
#include <cstdint>

// channel_t, sensor_range_t, panel_connector_t and sensor_detect_t are the motherboard's.
#include "src/hardware/motherboard/mbTypes.h"

// Also the value sent to the DSP by setSensorType.
enum sensor_type_t : int32_t {
  SENSOR_T330X_A = 0,
  SENSOR_T330X_B = 1,
  SENSOR_T330X_D = 2,
  SENSOR_T330X_H = 3,
  SENSOR_T330X_X = 4,
  SENSOR_VESK = 5,
  SENSOR_DORVIN = 6,
  SENSOR_PELLIN = 7,
  SENSOR_QUIGGLE = 8,
  SENSOR_TOLVIK = 9,
  SENSOR_NONE = 10,
};

// Detection kinds.
constexpr int32_t SENSOR_KIND_ANALOG = 0;
constexpr int32_t SENSOR_KIND_EEPROM = 1;
constexpr int32_t SENSOR_KIND_NONE = 2;

enum m_mode_t : int32_t { AVERAGE_MODE = 0, PEAK_MODE = 1 };
enum meter_range_t : int32_t { METER_RANGE_0 = 0, METER_RANGE_1 = 1, METER_RANGE_2 = 2 };
enum trig_mode_t : int32_t {
  TRIG_MODE_FREE_RUN = 0,
  TRIG_MODE_INTERNAL = 1,
  TRIG_MODE_EXTERNAL = 2,
  TRIG_MODE_SOFTWARE = 4,
  TRIG_MODE_SLAVE = 7,
};
// IST_trig_source codes; 0, 1, 2 and 6 are driven by a trigger signal.
enum trigger_source_t : int32_t {
  TRIG_SRC_INT1 = 0,
  TRIG_SRC_INT2 = 1,
  TRIG_SRC_EXTERNAL = 2,
  TRIG_SRC_BUS = 3,
  TRIG_SRC_HOLD = 4,
  TRIG_SRC_IMMEDIATE = 5,
  TRIG_SRC_INT = 6,
  TRIG_SRC_INTERNAL1 = 7,
  TRIG_SRC_INTERNAL2 = 8,
};
enum videoBW_t : int32_t { VIDEO_BW_OFF = 0, VIDEO_BW_LOW = 1, VIDEO_BW_MEDIUM = 2, VIDEO_BW_HIGH = 3 };
constexpr panel_connector_t CONNECTOR_FRONT = FRONT_CONNECTOR;
constexpr panel_connector_t CONNECTOR_REAR = REAR_CONNECTOR;
enum sensor_pos_t : int32_t { POS_FRONT = 0, POS_REAR = 1, POS_BOTH = 2, POS_NONE = 3 };
enum channel_initiation_mode_t : int32_t { INITIATION_CONTINUOUS = 0, INITIATION_TRIGGERED = 1 };
// IST_sense_speed.
enum sense_speed_t : int32_t { NORMAL_SPEED = 0, DOUBLE_SPEED = 1, S_FAST_SPEED = 2 };
// CW result period in microseconds.
using meas_speed_t = uint32_t;
// IST_channel_resolution_setting: 0 to 3, the column of the automatic averaging counts.
using resolution_setting_t = int32_t;


// Voltage-to-power tables in the segmented layout: 5 segments of 65 points.
constexpr int V2P_SEGMENTS = 5;
constexpr int V2P_POINTS = 65;
using V2P_table_u32 = uint32_t[V2P_SEGMENTS][V2P_POINTS];       // W-series and analog ID
using V2P_table_f32 = float[V2P_SEGMENTS][V2P_POINTS];          // watts
using V2P_ranged_table_f32 = float[2][V2P_SEGMENTS][V2P_POINTS];  // per range, watts

// One video-bandwidth filter.
struct bandwidth_settings_t {
  uint16_t taps;           // filter length, at most 150
  uint16_t second;
  uint8_t setting0;
  uint8_t setting1;
  uint8_t reserved[2];
  int32_t coefficients[150];
};

// The filters of one source: low, medium and high video bandwidth.
struct bandwidthBlock_t {
  uint32_t header;
  bandwidth_settings_t filters[3];
};

// The combined VBFR tables of a channel.
struct videoBandwidthBlock_t {
  uint32_t header;         // frequency step of the board response
  uint16_t points;         // at most 32
  float magnitude[2][32];  // per sensor range
  float phase[2][32];
};
