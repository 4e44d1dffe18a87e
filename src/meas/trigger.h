// The trigger and acquisition state machine of a channel and its entry points. Each channel owns
// one `trigger` (trigger_create, called by the Channel constructor); callers reach it through the
// four operations of the object and the entry points below, which take a channel index and turn
// commands, source codes, keys and acquisition-mode requests into the machine's events.
//
// Threads: trigger_event and the entry points run in the caller's task; the channel task calls
// updateState after a trigger and after a result. Both state words change only under taskLock,
// which the channel task's updateState takes as well, so they never drift apart.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/happenings.h"

class Channel;
struct Is_IdStruct;

enum trigger_state_t : int32_t {
  TRIGGER_IDLE = 0,
  TRIGGER_SINGLE_SHOT = 1,
  TRIGGER_CONTINUOUS = 2,
  TRIGGER_IDLE_STOPPED = 4,
  TRIGGER_SINGLE_SHOT_STOPPED = 5,
  TRIGGER_CONTINUOUS_STOPPED = 6,
};

enum trigger_event_t : int32_t {
  INIT_IMM = 0,
  INIT_CONT_ON = 1,
  INIT_CONT_OFF = 2,
  TRIG_IMM = 3,
  TRIG_SOUR_IMM = 4,
  TRIG_SOUR_BUS = 5,
  TRIG_SOUR_HOLD = 6,
  GET = 7,
  TRG = 8,
  TRIG_SOUR_EXT = 9,
  TRIG_SOUR_INT1 = 10,
  TRIG_SOUR_INT2 = 11,
  START = 12,
  STOP = 13,
};

// IST_trig_runStop.
enum triggerRunStop_t : int32_t { TRIGGER_STOPPED = 0, TRIGGER_RUNNING = 1 };

struct trigger {
  std::atomic<int32_t> trigger_state;
  std::atomic<int32_t> trigger_next_state;
  Channel* channel;
  std::atomic<int32_t> acquisitionMode;     // copy of IST_acquisitionMode as last set here
  std::atomic<uint8_t> measuredSinceStart;  // set by Channel::dataValidChange(true)
  int32_t savedLevelAuto;
  double savedLevel;
  double savedDelay;
  int32_t savedSlope;
  double savedHoldoff;
  double savedHysteresis;
  bool savedOutput;
  void (*updateState)(trigger* t);
  HapCode (*event)(trigger* t, trigger_event_t e);
  void (*resetInstanceVars)(trigger* t);
  void (*restoreTrigSettingIST)(trigger* t, const Is_IdStruct* parameter);
};

trigger* trigger_create(Channel* channel);
inline bool trigger_isStopped(const trigger* t) { return t->trigger_state.load() > 3; }

// Entry points (channel index 0 A, 1 B).
HapCode InitImm(int channel);
HapCode TrigImm(int channel);
// on 0 or 1; the caller has written IST_init_continuous.
HapCode InitContinuous(int channel, uint8_t on);
// Source code 0..5; the caller has written IST_trig_source.
HapCode TrigSource(int channel, int32_t source);
// GET or TRG.
HapCode IeeeTrg(trigger_event_t event);
int32_t trigger_getTriggerSource(int channel);
int32_t trigger_getAcquisitionMode(int channel);
HapCode trigger_acquisitionModeChange(int channel, int32_t mode);
// key 1 Run, 0 Stop.
void trigger_runStopKeyPressed(int channel, int key);
