// The reset and preset engine: *RST, SYSTem:PRESet with its set-ups, the front-panel preset, and
// the channel stop/restart steps the saved-state registers share.
#pragma once
#include <cstdint>

struct ResetRequest {
  int32_t source;
  int32_t setup;
};

void IeeeRst();
void preset(int32_t setup);
void fpPreset(int32_t setup);
void reset_stopChannels(uint8_t channels);
void reset_restartChannels(uint8_t channels);
void reset_objects(uint8_t channels);
