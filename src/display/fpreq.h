// Requests the front panel makes of the display side, run in the caller's task (the front-panel
// task for menu actions, the web server for remote keys): a window's measuring function, a
// frame's trace feed, the zero and calibration of a channel, and the preset and Local keys.
#pragma once
#include <cstdint>

// Calculate window `index` (0 to 3) takes `function`; true when it changed. Condition 9 of the
// window is cleared in any case.
bool inputSelectRequest(int32_t function, int index);
// After the trace feed of the frame of `position` changed: the frame's calculate windows and
// format follow the new channel, and the channel's trace event is sent.
void display_traceFeedChangeRequest(int position);
// Zero or calibrate channel 0 or 1 and return when the channel has finished (bounded by the
// channel's zero/calibration wait). Nothing happens without a sensor; the keyboard is locked and
// marked busy meanwhile, and the keys typed meanwhile are dropped.
void zeroRequest(int channel);
void autoCalRequest(int channel);
// Zeroes A and then B, each when it has a sensor, under one keyboard lock.
void zeroRequestBothChannels();
// Mode 0 the Local key: 0 after returning a remote instrument to local, 1 (nothing done) in local.
// Mode 1 the confirmed preset of the preset selection's item: 1. Any other mode: 0.
int presetRequest(int mode);
