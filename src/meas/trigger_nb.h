// The least of the per-channel trigger object until the trigger state machine is built: its
// fields the channel and the measurement buffer read, the source and acquisition mode taken from
// the instrument state, and a state update that does nothing.
#pragma once
#include <atomic>
#include <cstdint>

class Channel;

struct trigger {
  std::atomic<int32_t> state;        // 4, 5 and 6 are the stopped states
  std::atomic<int32_t> acquisitionMode;   // 0 single, 1 continuous, 2 free run
  Channel* channel;
  std::atomic<int32_t> fourth;       // tested for zero by the measurement buffer
  std::atomic<uint8_t> dataValid;    // set by Channel::dataValidChange
};

trigger* trigger_create(Channel* channel);
void trigger_updateState(trigger* t);
void trigger_resetInstanceVars(trigger* t);
// The start-up operation the channel calls at the end of its construction.
void trigger_startUp(trigger* t);
// IST_trig_source of the channel: 0 INT1 .. 8 INTERNAL2.
int32_t trigger_getTriggerSource(int32_t channel);
// IST_acquisitionMode of the channel: 0 single, 1 continuous, 2 free run.
int32_t trigger_getAcquisitionMode(int32_t channel);
inline bool trigger_isStopped(const trigger* t) {
  const int32_t s = t->state.load();
  return s == 4 || s == 5 || s == 6;
}
