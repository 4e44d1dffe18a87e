// Trigger and acquisition menu availability: predicates the menu actions, labels, the display and
// the SCPI handlers ask before they offer a trigger, acquisition or statistics menu. They only read.
#include "generated/params/istate_params.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"

namespace {

constexpr int32_t kFreeRun = 2;

const sensor* sensorOf(int ch) {
  const Channel* c = (ch == 0 || ch == 1) ? channels[ch] : nullptr;
  return c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
}

bool hasSensor(int ch) {
  const sensor* s = sensorOf(ch);
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE;
}

bool freeRun(int ch) { return trigger_getAcquisitionMode(ch) == kFreeRun; }

// A Quiggle sensor identified by its EEPROM; a missing sensor object never is one.
bool eepromQuiggle(int ch) {
  const sensor* s = sensorOf(ch);
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE;
}

bool signalSource(int32_t source) { return source == 0 || source == 1 || source == 2 || source == 6; }

int32_t channelMode(int ch) {
  const Channel* c = (ch == 0 || ch == 1) ? channels[ch] : nullptr;
  return c != nullptr ? c->measMode.load() : AVERAGE_MODE;
}

}  // namespace

int fpanel_getTriggeredChannel() {
  if (!freeRun(0) && hasSensor(0)) return 0;
  if (!freeRun(1) && hasSensor(1)) return 1;
  return 0;
}

int fpanel_triggerSettingsChannel() { return 0; }

int fpanel_selectedTriggerSource() {
  const int32_t s = readEnum(IST_trig_source, fpanel_getTriggeredChannel());
  return signalSource(s) ? s : 0;
}

bool fpanel_isRealTriggerSource() { return signalSource(readEnum(IST_trig_source, fpanel_getTriggeredChannel())); }

bool fpanel_isTriggerSettingsValid() {
  const bool usable = (!freeRun(0) && hasSensor(0)) || (!freeRun(1) && hasSensor(1));
  return usable && fpanel_isRealTriggerSource();
}

bool fpanel_checkTriggerSource(int source, int channel) {
  if (!signalSource(source)) return false;
  // The external input serves the channel being set; INT1 is A; INT2 and INTernal are B.
  const int sourceChannel = source == 2 ? channel : (source == 0 ? 0 : 1);
  if (freeRun(sourceChannel)) return false;
  const sensor* s = sensorOf(channel);
  const bool averagePath =
      (s != nullptr && s->mode == AVERAGE_MODE) ||
      (eepromQuiggle(channel) && readEnum(IST_sense_sensorMode, channel) != 1);
  if (averagePath) return source == 2;
  return true;
}

bool fpanel_isSensorOnPeakPath(int channel) { return readEnum(IST_sense_sensorMode, channel) == 1; }

bool fpanel_isFreeRunSensorConn(int channel) { return eepromQuiggle(channel) && freeRun(channel); }

bool fpanel_isStatSettTriggerSettingsValid() { return fpanel_isFreeRunSensorConn(0) || fpanel_isFreeRunSensorConn(1); }

bool fpanel_showAcqnMenu(int channel) {
  const int other = channel == 0 ? 1 : 0;
  if (!freeRun(channel)) return true;
  if (channelMode(channel) != channelMode(other)) return freeRun(other);
  const bool mine = eepromQuiggle(channel), theirs = eepromQuiggle(other);
  if (mine && theirs) return true;
  if (mine != theirs) return !(channelMode(channel) == AVERAGE_MODE && !freeRun(other));
  return true;
}
