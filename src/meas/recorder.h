// A recorder output: a 12-bit motherboard DAC driven with the linear power of one measurement
// window, scaled between a lower and an upper limit in watts. Two exist (`recorders`), created by
// the root task and never freed.
//
// The recorder has no lock: the limits are atomics so that a limit change while the calculate
// task writes a result uses the old or the new value of each, and the window links are atomics.
#pragma once
#include <atomic>
#include <cstdint>

#include "src/hardware/AddressHandle.h"

struct window;

struct recorder {
  int32_t index;                       // output 0 or 1, the element of its state parameters
  std::atomic<double> max;             // W
  std::atomic<double> min;             // W
  std::atomic<double> span;            // max - min
  std::atomic<double> offset;          // min * 4096 / span
  PassThruAddressHandle<UINT16>* dac;  // null without a motherboard
  std::atomic<window*> win;            // the window feeding the output, or null
  void (*reloadLimits)(recorder* r);
  void (*clear)(recorder* r);
  void (*output)(recorder* r, double watts);
  // Returns the id of the window attached before, 4 when none.
  int32_t (*attach)(recorder* r, window* w, bool setState);
  void (*detach)(recorder* r, window* w, bool clearState);
  bool (*isFedBy)(recorder* r, const window* w);
  void (*zero)(recorder* r);
  bool (*isOn)(recorder* r);
};

// Outputs 0 and 1 (defined with the start-up globals; null until the root task creates them).
extern recorder* recorders[2];

// Output 0 or 1 on the motherboard's first or second recorder DAC, limits reloaded (DAC at 0).
recorder* recorder_create(int index);
// DAC code of a power in watts: 0 at or below min (and for not-a-number), 4095 at or above max.
uint16_t recorder_scale_w(recorder* r, double watts);
