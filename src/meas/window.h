// The four measurement windows of the calculate object: each combines one or two channel results
// by its math function, applies gain and relative reference, publishes IST_final_measurement,
// checks limits, feeds its recorder output, wakes a task waiting for a fresh reading and keeps
// its condition messages and limit indicators for the display task.
//
// Threads: the calculate task computes; SCPI, front-panel, channel and display tasks set flags,
// request conditions and wait. Flags and feeds are atomics; each change of the two condition
// masks runs under the window's condition lock; the two operands of a two-operand function are
// read under taskLock, as the channel tasks write them.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>



struct Calculate_Tag;
struct recorder;

constexpr uint32_t WINDOW_COMPLETE_EVENT_BIT = 0x20;
// Tasks that may wait for one window's fresh reading at once (every connection that fetches).
constexpr int WINDOW_MAX_WAITERS = 32;
constexpr int NUMBER_OF_CONDITION_DATA_TYPES = 2;

// Condition codes the windows act on.
constexpr int NO_SENSOR_CONDITION = 15;
constexpr int LOWER_LIMIT_FAIL_CONDITION = 19;
constexpr int UPPER_LIMIT_FAIL_CONDITION = 20;
constexpr int ZERO_CAL_NEEDED_CONDITION = 26;
constexpr int TRACE_NO_SENSOR_CONDITION = 27;
constexpr int TRACE_ZERO_CAL_NEEDED_CONDITION = 28;

// Even bit of each condition code 0..29 (999 marks the ends).
extern const uint16_t conditionMapping[30];

struct window_feed {
  std::atomic<int32_t> channel;   // 0 A, 1 B
  std::atomic<uint8_t> gate;      // 1..4
  std::atomic<int32_t> measType;  // index into the gate's results
};

struct window_condition_text {
  uint8_t shown;
  const char* line1;
  const char* line2;
};

struct window {
  Calculate_Tag* calc;
  int32_t number;                      // window_t 0..3
  uint32_t completeEvent;              // 0x20
  uint32_t calcEventBit;               // 0x10, 0x40, 0x20, 0x80 for windows 0..3
  std::atomic<int> waiters[WINDOW_MAX_WAITERS];   // tasks in waitMeasComplete, 0 a free slot
  std::atomic<uint32_t> wakeCount;     // wakes of the waiters so far: a waiter without a slot polls it
  std::atomic<uint8_t> resultValid;
  std::atomic<uint8_t> measInProgress;
  std::atomic<uint8_t> calcRequested;
  std::atomic<uint8_t> enabled;
  std::atomic<uint8_t> settingsChanged;
  std::atomic<int32_t> function;       // function_t
  window_feed line[2];
  std::atomic<uint32_t> shownConditions;
  std::atomic<uint32_t> pendingToggles;
  window_condition_text conditionText[NUMBER_OF_CONDITION_DATA_TYPES];
  std::atomic<::recorder*> recorder;   // the output this window feeds, or null
  std::mutex conditionLock;            // each change of the two masks and the text records

  bool (*usesChannel)(window* w, int32_t channel);
  void (*reset)(window* w);
  void (*setFunction)(window* w, int32_t function);
  void (*setConditions)(window* w, int code, int channel);
  void (*clearConditions)(window* w, int code, int channel);
  bool (*hasPendingConditions)(window* w);
  void (*updateConditions)(window* w);
  void (*clearAllConditions)(window* w, int type);
  bool (*getCondition)(window* w, int type, const char** line1, const char** line2);
  void (*invalidate)(window* w);
  void (*update)(window* w);
  void (*checkLimits)(window* w);
  double (*applyGain)(window* w, double value);
  double (*applyRelative)(window* w, double value);
  int16_t (*waitMeasComplete)(window* w, int timeoutTicks);
  void (*measModeChanged)(window* w);
  void (*gateChanged)(window* w, int line);
  void (*setRecorderOutput)(window* w, int32_t selection, bool turnOn);
};

// Window 0..3 of the calculate object, reset from the instrument state.
window* window_create(int32_t id, Calculate_Tag* calc);
void window_delete(window* w);

// The waiters of a fresh reading, changed under taskLock. Add gives false when every slot is
// taken; a task is held once however often it adds itself. Wake sends the complete event to
// each waiter, clears them all and counts the wake.
bool window_addWaiter(window* w, int task);
void window_removeWaiter(window* w, int task);
void window_wakeWaiters(window* w);
// Wakes the waiter of task `task` only (taken from its slot); the others wait on.
void window_wakeWaiter(window* w, int task);
void window_clearWaiters(window* w);
int window_waiterCount(const window* w);
bool window_isWaiter(const window* w, int task);

// The operand of line 0 or 1: the feed channel's gate result on the peak path (or for a Quiggle
// EEPROM sensor), else its average result. Not-a-channel gives 9.91e37.
double window_operand(const window* w, int line);
