// The reset and preset engine: brings the instrument back to a defined state for *RST, for
// SYSTem:PRESet and for the front-panel preset. It presets the state vector keeping the settings
// a reset must not lose, stops and restarts the channel tasks, re-initialises the measurement and
// display objects that cache state and applies a predefined set-up when one was asked for.
//
// The engine runs in its caller's task and reaches the channel, calculate and display tasks only
// through events and semaphores. Resets run one at a time. Every wait is bounded: a hand-shake or
// lock that does not come is logged and the reset goes on, so a reset always ends.
#pragma once
#include <cstdint>

#include "platform/semaphores.h"

struct ResetRequest {
  int32_t source;   // 0 front-panel preset, 1 SYSTem:PRESet, 2 *RST
  int32_t setup;    // predefined set-up 1 to 22, 0 the default state
};

// *RST: the default state, initiate-continuous off, the recorder settings kept.
void IeeeRst();
// SYSTem:PRESet with a set-up (0 DEFault); the caller has refused a set-up without a wideband
// sensor.
void preset(int32_t setup);
// The front-panel preset with the set-up of the preset window.
void fpPreset(int32_t setup);
// The common body: `rst` 1 for *RST.
void reset_instrument(int rst, const ResetRequest* request);

// Each takes the channel count (1 or 2). Stops channel A (and B with 2) into triggered mode;
// restarts channels below the count in continuous mode when initiate-continuous is on with a
// real or IMMediate source, else triggered; re-initialises the measurement and display objects.
void reset_stopChannels(uint8_t channels);
void reset_restartChannels(uint8_t channels);
void reset_objects(uint8_t channels);

// A channel's re-initialisation lock (binary, created full on first use); the self test takes
// it too. Null for a channel outside 0..1.
SEM_ID reset_channelLock(int channel);

// Bounds, in ticks: the calculate and display hand-shakes (-1: 10 s) and each channel's
// re-initialisation lock and the trigger-output queue (-1: 60 s). Settings, so tests keep them
// short.
extern int resetHandshakeTimeoutTicks;
extern int resetChannelLockTimeoutTicks;
