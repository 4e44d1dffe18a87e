/*
 * Creates a channel's trigger object and keeps in it a copy of the acquisition mode, read from the
 * instrument state at creation, reset and start-up. Nothing here refreshes the copy between those
 * calls.
 */
#include "src/meas/trigger_nb.h"

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/meas/channel.h"

namespace {
int32_t readEnum(const Is_IdStruct* d, int32_t channel, int32_t fallback) {
  int32_t v = fallback;
  // Without a state handle the fallback stands: source 5, mode 2.
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, d, &v, channel, nox_ENUM);
  return v;
}
}  // namespace

trigger* trigger_create(Channel* channel) {
  trigger* t = new trigger;
  t->state = 0;
  t->channel = channel;
  t->fourth = 0;
  t->dataValid = 0;
  // Reads channel->channel, so that must be set before the call.
  t->acquisitionMode = trigger_getAcquisitionMode(channel->channel);
  return t;
}

void trigger_updateState(trigger*) {}

void trigger_resetInstanceVars(trigger* t) {
  t->acquisitionMode = trigger_getAcquisitionMode(t->channel->channel);
}

void trigger_startUp(trigger* t) {
  t->acquisitionMode = trigger_getAcquisitionMode(t->channel->channel);
}

int32_t trigger_getTriggerSource(int32_t channel) { return readEnum(IST_trig_source, channel, 5); }
int32_t trigger_getAcquisitionMode(int32_t channel) {
  return readEnum(IST_acquisitionMode, channel, 2);
}
