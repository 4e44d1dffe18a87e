// Frequency change of a channel: the frequency in the instrument state, the offset-table and
// cal-factor corrections at it, and the sensor's own frequency tables; and the settings put back
// after buffered triggering on an external trigger.
#include "generated/params/istate_params.h"
#include "src/meas/channel.h"
#include "src/meas/channel_frequency.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"

void Channel::channel_changeFrequency(double hz) {
  const bool cfOn = readBool(IST_sense_corr_cset_state, channel);
  const bool fdoOn = readBool(IST_sense_corr_cset2_state, channel);
  const uint16_t cfSel = readState<uint16_t>(IST_sense_corr_cset_sel, channel, nox_U16, INVALID_TABLE_NUM);
  const uint16_t fdoSel = readState<uint16_t>(IST_sense_corr_cset2_sel, channel, nox_U16, INVALID_TABLE_NUM);
  frequency_applyCorrections(this, hz, cfOn, cfSel, fdoOn, fdoSel, true);
  if (!(bufferedMode.load() && speedState.load() == 2)) dataValidChange(false);
  usertable::refreshWindowFunctions();
}

void Channel::channel_restoringAfterBuffExtTrig() {
  Channel* o = channels[channel == CHANNEL_A ? 1 : 0];
  auto isQuiggle = [](const Channel* c) {
    const sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
    return s != nullptr && s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_QUIGGLE;
  };
  const bool otherBuffered = o != nullptr && o->bufferedMode.load() != 0;
  if (!otherBuffered && isQuiggle(this)) writeBool(IST_cal_auto, channel, savedCalAuto != 0);
  if (bufferedMode.load() && measMode.load() == PEAK_MODE) {
    writeBool(IST_sense_average_state, channel, savedAverageState != 0);
    writeEnum(IST_filterMode, channel, savedFilterMode);
  }
  if (!otherBuffered && isQuiggle(o)) writeBool(IST_cal_auto, o->channel, o->savedCalAuto != 0);
}
