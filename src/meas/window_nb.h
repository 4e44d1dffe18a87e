// The least of a measurement window until the windows are built: the fields the calculate task
// and the measurement buffer use, and operations that keep the flags but compute nothing.
// Flags are written by several tasks and are atomics.
#pragma once
#include <atomic>
#include <cstdint>

struct Calculate_Tag;
struct window;

struct window_recorder {
  int (*isEnabled)(window_recorder* r);
  void (*write)(window_recorder* r, double watts);
};

struct window {
  int32_t number;                      // 0..3
  Calculate_Tag* calc;
  uint32_t calcEventBit;               // 0x10, 0x40, 0x20, 0x80 for windows 0..3
  std::atomic<uint8_t> resultValid;
  std::atomic<uint8_t> measInProgress;
  std::atomic<uint8_t> calcRequested;
  std::atomic<uint8_t> enabled;
  std::atomic<uint8_t> requestedOnce;
  std::atomic<int32_t> function;       // index of the math expression
  std::atomic<int32_t> feed1;          // first feed channel
  std::atomic<int32_t> feed2;          // second feed channel
  std::atomic<uint32_t> feedNumber;    // which of the channel's three values the window shows
  window_recorder* recorder;           // null: none
  void (*reset)(window* w);
  void (*setFunction)(window* w, int32_t function);
  void (*trigger)(window* w);          // the windows have no trigger operation: an empty slot
  void (*update)(window* w);           // compute
  void (*checkLimits)(window* w);      // after compute
  std::atomic<uint32_t> computeCount;  // computations so far (the stand-in's only effect)
  std::atomic<int> waiterTask{0};      // task waiting for a fresh reading, 0 none
};

// Window 0..3 with its calculate event bit; enabled, with the power-up function of its math
// expression ("(SENS1)" for windows 0 and 2, "(SENS2)" for 1 and 3).
window* window_create(int32_t number, Calculate_Tag* calc);
void window_delete(window* w);
