// Power-up state values: a few instrument-state parameters forced at every power-up, the
// alternate manufacturer and model identification copied from the NVRAM, and the GPIB address.
#pragma once

// Run once by the root task after the instrument manager is up.
void set_IStates_to_power_up_values();

// The NVRAM readers it uses (the board's; tests put others in). Each returns -1 on failure.
struct PowerUpNvReads {
  int (*manufacturerState)(char* buffer, int length);
  int (*manufacturerString)(char* buffer, int length);
  int (*modelState)(char* buffer, int length);
  int (*modelString)(char* buffer, int length);
};
extern PowerUpNvReads powerUpNvReads;
