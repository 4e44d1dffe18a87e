// The channel's mode change for the connected sensor, the running set-up of the CW path and the
// fixed CW set-up of the self-test.
#include <cstdint>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_nb.h"
#include "src/meas/istate_access.h"
#include "src/meas/trigger.h"

namespace {

constexpr char kSource[] = "src/meas/channel";

bool isEeprom(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM; }
bool isFamily(const sensor* s, sensor_type_t t) { return isEeprom(s) && s->type.load() == t; }

// The gain corrections of a peak path without a usable sensor: the sensor record's first peak
// zeros on both ranges.
void noSensorGainCorrections(Channel* c) {
  const sensor* s = c->sensorRecord;
  c->measPath->dsp->write_gainCorrections(c->measPath->invGainRatio, s->peakZero[0], s->peakZero[1], s->peakZero[0],
                                          s->peakZero[1], true);
}

}  // namespace

void Channel::channel_changeMode(int mode, int acquisitionMode, int initiation, int temperatureRefresh,
                                 int zeroingFlag) {
  sensor* s = sensorRecord;
  if (temperatureRefresh && isEeprom(s)) {
    measPath->enableQuiggleAutoZero(false);
    if (s->control != nullptr) s->control->readTemperature();
  }
  stopMeasInterrupt();
  if (isFamily(s, SENSOR_QUIGGLE)) {
    ccdfCtrl->disableCCDF();
    cachedAutoZero = readBool(IST_zero_auto, channel) ? 1 : 0;
    measPath->SetMeterMode(PEAK_MODE);
    measPath->SetSensorMode(PEAK_MODE);
    measMode = mode;
    channel_setup_DSP_for_PELLIN_PEAK(acquisitionMode, initiation, zeroingFlag);
  } else if (s->kind.load() == SENSOR_KIND_NONE) {
    cachedAutoZero = 0;
    if (mode == AVERAGE_MODE) {
      meas_debugPrint("MODE_CHANGE cw for no sensor ZERo\n");
      measPath->SetMeterMode(AVERAGE_MODE);
      measMode = AVERAGE_MODE;
      channel_setup_DSP_for_CW(0, initiation);
    } else if (mode == PEAK_MODE) {
      measPath->SetMeterMode(PEAK_MODE);
      measMode = PEAK_MODE;
      measPath->dsp->write_dspV2PcorrectionOn(0);
      noSensorGainCorrections(this);
      channel_setUpPeakTriggerParams(acquisitionMode, zeroingFlag, initiation);
      channel_setup_DSP_interrupts_and_running(initiation);
    } else {
      handle_assert_error("0", kSource, __LINE__);
      return;
    }
  } else if (isEeprom(s) && s->type.load() == SENSOR_NONE) {
    meas_debugPrint("TODO Set up no sensor properly, MODE_CHANGE\n");
    cachedAutoZero = 0;
    measPath->SetMeterMode(mode);
    measMode = mode;
    measPath->dsp->write_dspV2PcorrectionOn(0);
    // The merged filter-coefficient tables come with the peak set-up; until then their first word
    // reads 0 and nothing is written.
    noSensorGainCorrections(this);
    channel_setUpPeakTriggerParams(0, zeroingFlag, initiation);
    channel_setup_DSP_interrupts_and_running(initiation);
  } else if (isFamily(s, SENSOR_PELLIN)) {
    cachedAutoZero = 0;
    auto applyFrequency = [&] {
      if (measPath->overloaded.load() != 0) return;
      const int32_t frequency = readState<int32_t>(IST_meas_freq, channel, nox_I32, 0);
      s->setFrequency(s, frequency, 0);
    };
    if (mode == AVERAGE_MODE) {
      measPath->SetSensorMode(AVERAGE_MODE);
      measPath->SetMeterMode(AVERAGE_MODE);
      measMode = AVERAGE_MODE;
      applyFrequency();
      channel_setup_for_PELLIN_CW(0, initiation);
    } else if (mode == PEAK_MODE) {
      measPath->SetMeterMode(PEAK_MODE);
      measPath->SetSensorMode(PEAK_MODE);
      measMode = PEAK_MODE;
      applyFrequency();
      channel_setup_DSP_for_PELLIN_PEAK(acquisitionMode, initiation, zeroingFlag);
    } else {
      handle_assert_error("0", kSource, __LINE__);
      return;
    }
  } else {
    measPath->SetMeterMode(AVERAGE_MODE);
    measMode = AVERAGE_MODE;
    channel_setup_DSP_for_CW(0, initiation);
  }
  nox_nb::display_clearCondition(&nox_nb::display, 8, channel);
}

void Channel::channel_setup_DSP_interrupts_and_running(int initiation) {
  const bool cwPath = measMode.load() == AVERAGE_MODE && !isFamily(sensorRecord, SENSOR_QUIGGLE);
  if (!cwPath) {
    channel_runDSPPath(initiation);
    return;
  }
  if (initiation == INITIATION_CONTINUOUS) {
    restartCWProcessing(0);
    reconfigMeasInterrupt();
  } else {
    stopMeasInterrupt();
  }
}

void Channel::setup_dsp_for_bist() {
  measPath->SetMeterMode(AVERAGE_MODE);
  measMode = AVERAGE_MODE;
  measPath->chopCount = 360;
  measPath->cwTiming[0] = 35;
  measPath->cwTiming[1] = 13;
  measPath->cwPathWord = 1;
  measPath->cwPathConstant = 0.606f;
  measPath->cwCalFactor = 1.0f;
  micro_delay(50000);
  measPath->filterCoef = 0.030722f;
  measPath->dsp->write_dspV2PcorrectionOn(0);
  if (measPath->cwChannel != nullptr) measPath->cwChannel->setV2Pcorrection(false);
  measPath->CWUpdateParams();
  micro_delay(200000);
}
