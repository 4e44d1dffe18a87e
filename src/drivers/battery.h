// The battery option. This instrument has no battery support: no battery task is started, so
// `battery` stays null and `battery_process_pid` 0 for the life of the program. Every user
// treats a null `battery` as "no battery fitted", running on AC power.
#pragma once
#include <cstdint>

// The battery-option object, as its users read it.
struct battery_struct {
  uint8_t usingBattery;  // nonzero while the instrument runs on battery power
  uint8_t fitted;                // nonzero while a battery is fitted
  uint8_t capacityInaccurate;    // nonzero when the gas gauge calls its capacity inaccurate
  uint16_t available_charge;     // the charge last read from the gas gauge
  // Approximate minutes of charge left, -1 while no discharge rate is known.
  int (*battery_getRunTime)(battery_struct* self);
};

extern battery_struct* battery;
extern const int battery_process_pid;
