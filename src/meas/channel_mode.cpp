// The channel's mode change for the connected sensor, the peak DSP set-up of the Pellin and
// Quiggle sensors, the running set-up of both paths and the fixed CW set-up of the self-test.
#include <cstddef>
#include <cstdint>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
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

// The merged filter coefficients of both ranges and the three video bandwidths.
void writeFilterCoefficients(Channel* c) {
  const bool pellin = isFamily(c->sensorRecord, SENSOR_PELLIN);
  for (sensor_range_t range : {RANGE_LOWER, RANGE_UPPER}) {
    bandwidthBlock_t& block = c->mergedBandwidth[range == RANGE_LOWER ? 0 : 1];
    for (videoBW_t bw : {VIDEO_BW_LOW, VIDEO_BW_MEDIUM, VIDEO_BW_HIGH})
      c->measPath->dsp->write_filter_coefficients(bw, range, block.header, pellin ? 5000000 : 31250000,
                                                  &block.filters[bw - 1], pellin ? 20000000 : 100000000);
  }
}

// Polls the DSP every 50 us, at most 2 s, until it is idle (2); the last state read.
uint32_t awaitIdle(dspInterface* dsp) {
  uint32_t state = dsp->read_processingState();
  for (int i = 0; state != 2 && i < 40000; ++i) {
    micro_delay(50);
    state = dsp->read_processingState();
  }
  return state;
}

}  // namespace

void Channel::channel_changeMode(int mode, int acquisitionMode, int initiation, int temperatureRefresh,
                                 doingPeakZero_t zeroingFlag) {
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
    if (mergedBandwidth[0].filters[0].taps != 0) writeFilterCoefficients(this);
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
  displayPort_clearCondition(8, channel);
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

void Channel::channel_setup_DSP_for_PELLIN_PEAK(int acquisitionMode, int initiation, doingPeakZero_t zeroingFlag) {
  sensor* s = sensorRecord;
  dspInterface* dsp = measPath->dsp;
  DAPAssemblyCtrl* dap = measPath->dap;
  const bool pellin = isFamily(s, SENSOR_PELLIN);
  meas_debugPrint("Setting up DSP for PELLIN PEAK\n");
  if (!quickCalRunning.load()) {
    for (channel_filter_pair& p : filters) {
      p.longFilter->kind = 1;
      p.shortFilter->kind = 1;
    }
    clearMovingAverageFilters();
  }
  if (s->selectAutoAverageTables != nullptr) s->selectAutoAverageTables(s);
  adjustChannelOffsetDependantData();
  writeFilterCoefficients(this);
  videoBW = VIDEO_BW_OFF;
  peakZeroState = 0;
  autoLevelValue = CHANNEL_INVALID_LEVEL;
  holdDataFresh = 0;
  const Is_IdStruct* zeros = channel == CHANNEL_A ? IST_sensor_zero_peak_ChA : IST_sensor_zero_peak_ChB;
  int32_t stored[4];
  for (int k = 0; k < 4; ++k) stored[k] = readState<int32_t>(zeros, k, nox_I32, 0);
  {
    SensorTablesHold hold(s);
    for (int k = 0; k < 4; ++k) s->peakZero[k] = static_cast<uint32_t>(stored[k]);
  }
  const float G = measPath->invGainRatio;
  const float S = measPath->gainRatio;
  if (isFamily(s, SENSOR_QUIGGLE)) {
    const int32_t A = s->tables.quiggle.zeroTcCorrection;
    const uint32_t gain = peakZeroPlusTerm(s->peakZero[0], A, S);
    const uint32_t offset = s->peakZero[1] + static_cast<uint32_t>(A);
    dsp->write_gainCorrections(G, gain, offset, gain, offset, false);
    if (dap != nullptr) {
      dap->acquisition.SetGainOffsetCorr(S, gain, offset);
      dap->acquisition.EnableGainOffsetCorr(true);
    }
    generateQuiggleV2P(false);
    // The two tables lie back to back: the ranged layout the DSP takes.
    static_assert(offsetof(Quiggle_area, table2) == offsetof(Quiggle_area, table1) + sizeof(V2P_table_f32));
    dsp->write_V2P_table(reinterpret_cast<const float (*)[2][5][65]>(&s->tables.quiggle.table1));
    ccdfCtrl->reGenenerateLookup();
  } else if (pellin) {
    const int32_t mode = measMode.load() == PEAK_MODE ? 1 : 0;
    Format4_V2P_table& table = s->tables.pellin[mode];
    const int32_t O0 = table.zeroTc[0], O1 = table.zeroTc[1];
    dsp->write_gainCorrections(G, peakZeroPlusTerm(s->peakZero[0], O0, S), s->peakZero[1] + static_cast<uint32_t>(O0),
                               peakZeroPlusTerm(s->peakZero[2], O1, S), s->peakZero[3] + static_cast<uint32_t>(O1), true);
    if (dap != nullptr) dap->acquisition.EnableGainOffsetCorr(false);
    const bool overloaded = measPath->overloaded.load() != 0;
    if (s->eepromReadOk && !overloaded && s->updateTC != nullptr) s->updateTC(s);
    if (isEeprom(s) && s->eepromFormat == 4) {
      V2P_cal_correct(s, &table);
      if (!overloaded && s->updateTC != nullptr) s->updateTC(s);
    } else {
      meas_debugPrint("YOU ARE BUST BIG MAN, wrong sensor stuff\n");
    }
    dsp->write_V2P_table(&table.segmented);
    channel_setAutoRangingLevels();
    if (rangeSetting == 2 || rangeSetting == 1) {
      changeSensorRange(rangeSetting);
    } else if (peakTriggerSetupMode == 2) {
      changeSensorRange(s->sensorRange);
    } else {
      changeSensorRange(RANGE_UPPER);
      measPath->EnableSensorAutoRange();
    }
    if (dap != nullptr) {
      dap->acquisition.SetSamplingRate(20000000.0f);
      dap->trigger.SetSamplingRate(20000000.0f);
    }
  }
  dsp->write_dspV2PcorrectionOn(1);
  channel_setUpPeakTriggerParams(acquisitionMode, zeroingFlag, initiation);
  if (s->peakTriggerLevel != nullptr) s->peakTriggerLevel(s, &peakTriggerLevelWord);
}

void Channel::channel_runDSPPath(int initiation) {
  DAPAssemblyCtrl* dap = measPath->dap;
  dspInterface* dsp = measPath->dsp;
  if (dap != nullptr) dap->trigger.Run();
  if (initiation == INITIATION_CONTINUOUS) {
    measPath->ClearMaxRadcHold();
    autoLevelCountdown = autoLevelReload;
    reconfigMeasInterrupt();
    if (dap != nullptr) {
      dap->trigger.SetContinuous(true);
      dap->acquisition.Run();
    }
    dsp->write_dspCaptureContinuousOn(1);
    return;
  }
  if (dap != nullptr) {
    dap->acquisition.Stop();
    dap->trigger.SetContinuous(false);
  }
  dsp->write_dspCaptureContinuousOn(0);
  stopMeasInterrupt();
  if (dsp->read_processingState() != 2) {
    if (dap != nullptr) dap->Abort();
    const uint32_t state = awaitIdle(dsp);
    if (state != 2) corvid1_printf(1, "DSP state=%d, should be 2.\n", int(state));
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
