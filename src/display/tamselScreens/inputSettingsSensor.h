// What the input settings form reads of a channel: its sensor's family, its running sensor path,
// its averaging lock and its acquisition mode. A channel without a sensor object reads as one
// without a sensor (kind 2).
#pragma once
#include <cstdint>

namespace inputsettings {

struct SensorView {
  int32_t kind = 2;   // 0 legacy, 1 W-series with EEPROM, 2 none
  int32_t type = 10;  // for kind 1: 7 Pellin, 8 Quiggle, 9 plain W-series with tables
  int32_t variant = 0;

  bool none() const { return kind == 2; }
  bool pellin() const { return kind == 1 && type == 7; }
  bool quiggle() const { return kind == 1 && type == 8; }
  // Kind 0, or a type-9 sensor that works from cal-factor tables.
  bool legacyLike() const { return kind == 0 || (type == 9 && variant == 1); }
};

SensorView sensorOn(int ch);
// 1 while the channel runs the normal (peak) sensor path, 0 on the average-only path.
int32_t runningSensorMode(int ch);
// The channel's averaging lock (set while it runs buffered measurements).
bool averagingLocked(int ch);
// Acquisition mode 2.
bool freeRun(int ch);
// A Pellin sensor on the normal path outside free run.
bool alternateRangeCondition(int ch);

}  // namespace inputsettings
