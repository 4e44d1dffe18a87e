/*
 * Leads a motherboard interrupt to the channel it names: chopper data to the CW channel, a sensor
 * change to the channel, an over-range to the measurement path. Each entry answers false without
 * acting while an object on that route is null.
 */
#include "src/meas/mbChannelEntries.h"

#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/mp.h"

namespace {

// Numbers other than 0 and 1 give null, which the entries turn into false.
Channel* channelOf(int channel) { return channel == 0 ? channelA : channel == 1 ? channelB : nullptr; }

MeasPath* pathOf(int channel) {
  Channel* c = channelOf(channel);
  return c != nullptr ? c->measPath : nullptr;
}

bool deliverChopData(int channel, uint32_t first, uint32_t second) {
  MeasPath* path = pathOf(channel);
  if (path == nullptr || path->cwChannel == nullptr) return false;
  path->cwChannel->setRawCWChopData(first, second);
  return true;
}

bool sensorChange(int channel) {
  Channel* c = channelOf(channel);
  if (c == nullptr) return false;
  c->SensorChangeEvent();
  return true;
}

bool overRange(int channel) {
  MeasPath* path = pathOf(channel);
  if (path == nullptr) return false;
  path->overRangeInterrupt();
  return true;
}

constexpr mbChannels::Entries kEntries{deliverChopData, sensorChange, overRange};

}  // namespace

const mbChannels::Entries& channelInterruptEntries() { return kEntries; }
