// The zero of a channel's measurement paths: the CW path per range, the peak path in every sensor
// and meter range, and the CW path of a channel without a sensor against the range calibrator;
// the actual peak zeros formed from the measured ones, the Quiggle family's automatic zero and the
// first zero and calibration of a newly connected Quiggle sensor.
//
// Every wait for a result is bounded (the result period and 2 s): a result that does not come
// fails the zero as a bad one, and every flag, lock and semaphore taken is given back.
#include <cmath>
#include <cstdint>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/meas/calibrator.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/sensorControl.h"
#include "src/meas/trigger.h"
#include "src/scpi/status_init.h"

namespace {

bool isEeprom(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM; }
bool isFamily(const sensor* s, sensor_type_t t) { return isEeprom(s) && s->type.load() == t; }

const Is_IdStruct* zeroLowerParam(const Channel* c) {
  return c->channel == CHANNEL_A ? IST_sensor_zero_lower_ChA : IST_sensor_zero_lower_ChB;
}
const Is_IdStruct* zeroUpperParam(const Channel* c) {
  return c->channel == CHANNEL_A ? IST_sensor_zero_upper_ChA : IST_sensor_zero_upper_ChB;
}
const Is_IdStruct* zeroPeakParam(const Channel* c) {
  return c->channel == CHANNEL_A ? IST_sensor_zero_peak_ChA : IST_sensor_zero_peak_ChB;
}

// The Q31 fraction of a raw CW sample as a double.
double fraction(int32_t raw) { return static_cast<double>(q31ToFloat(raw)); }

}  // namespace

int Channel::channel_resultWaitTicks() const {
  const int rate = sysClkRateGet();
  uint64_t periodUs = measPeriod;
  if (measMode.load() == AVERAGE_MODE && static_cast<uint64_t>(dspTimer) * 1000u > periodUs)
    periodUs = static_cast<uint64_t>(dspTimer) * 1000u;
  return static_cast<int>(static_cast<int64_t>(periodUs) * rate / 1000000 + 2 * rate + 1);
}

bool Channel::channel_waitResult() {
  eventReceiveWord = 0;
  if (channel_ev_receive(MEAS_COMPLETE_EVENT, channel_resultWaitTicks(), &eventReceiveWord) == OK &&
      (eventReceiveWord & MEAS_COMPLETE_EVENT) != 0)
    return true;
  corvid1_printf(1, "channel %d: no result within %d ticks\n", static_cast<int>(channel), channel_resultWaitTicks());
  resultWaitExpired = 1;
  return false;
}

// ---- the zero of the event loop ----

void Channel::channel_doZero(int mode) {
  sensor* s = sensorRecord;
  const uint8_t buffered = bufferedMode.load();
  const bool ccdfContinuous = ccdfCtrl != nullptr && ccdfCtrl->isCCDFContinuousOn();
  status_report_channel(202, channel);
  displayPort_setCondition(17, channel);
  taskDelay(20);
  semTake(calibrationSem, WAIT_FOREVER);
  if (isEeprom(s) && s->control != nullptr) s->control->readTemperature();
  semTake(sensorDataMutex, WAIT_FOREVER);
  resultWaitExpired = 0;
  const bool average = measMode.load() == AVERAGE_MODE;
  uint8_t interruptRan = 0;
  uint32_t timer = dspTimer;
  if (average) {
    bufferedMode = 0;
    if (cwStuff != nullptr) cwStuff->resetExtTrig();
    interruptRan = stopMeasInterrupt();
    timer = dspTimer;
    channel_setDSPtimer(50);
    measPath->CWSaveFilter();
  }
  const bool referenceOn = calibrator != nullptr && calibrator->isOn.load();
  if (calibrator != nullptr) calibrator->off();
  tempUpdateEnabled = 0;
  batteryPollingFlag = 0;

  bool bad;
  if (isFamily(s, SENSOR_PELLIN))
    bad = channel_zeroPellin(static_cast<unsigned char>(mode));
  else if (isFamily(s, SENSOR_QUIGGLE))
    bad = channel_zeroPellin(1);
  else if (s->kind.load() == SENSOR_KIND_NONE)
    bad = channel_zeroPellin(0);
  else
    bad = channel_zeroNonPellin();

  if (referenceOn && calibrator != nullptr) calibrator->on();
  if (average) {
    measPath->CWRestoreFilter();
    dspTimer = timer;
    restartCWProcessing(1);
    if (buffered) bufferedMode = 1;
  }
  clearMovingAverageFilters();
  // A peak-mode zero leaves the DSP set up for the zero: it is set up again for the initiation
  // mode whether or not the interrupt was stopped.
  if (interruptRan || !average) {
    channel_setup_DSP_interrupts_and_running(initiationMode.load());
    if (ccdfContinuous && ccdfCtrl != nullptr) ccdfCtrl->enableCCDF(true);
  } else {
    meas_debugPrint("\nNO NO NO Re-enable int after zero\n");
  }
  zeroing = 0;
  displayPort_clearCondition(17, channel);
  status_report_channel(203, channel);
  if (bad) zeroFailed = 1;
  if (!bad) {
    zeroed = 1;
    if (calibrated)
      lock(0);
    else if (readBool(IST_cal_rcal, 0))
      lock(1);
  }
  tempUpdateEnabled = 1;
  batteryPollingFlag = 1;
  semGive(sensorDataMutex);
  semGive(calibrationSem);
  taskDelay(70);
  writeBool(IST_diag_zero_check, 0, true);
}

bool Channel::channel_zeroPellin(unsigned char peakOnly) {
  const int32_t mode = measMode.load();
  const int32_t initiation = initiationMode.load();
  initiationMode = INITIATION_TRIGGERED;
  bool bad;
  if (peakOnly == 0) {
    channel_changeMode(PEAK_MODE, 2, 1, 0, 0);
    bad = measurePeakPathBasicZero();
    if (!bad) {
      peakGenerateActualZero(true);
      channel_changeMode(AVERAGE_MODE, 2, 1, 0, 1);
      bad = hasSensor() ? channel_zeroPellinCW() : channel_zeroCWNoSensor();
    }
  } else {
    if (!hasSensor())
      channel_changeMode(PEAK_MODE, 2, 1, 0, 0);
    else
      channel_setUpPeakTriggerParams(2, 0, 1);
    bad = measurePeakPathBasicZero();
    if (!bad) peakGenerateActualZero(true);
  }
  initiationMode = initiation;
  channel_changeMode(mode, trigger_getAcquisitionMode(channel), initiationMode.load(), 0, 1);
  return bad;
}

bool Channel::channel_zeroNonPellin() {
  sensor* s = sensorRecord;
  const bool eeprom = isEeprom(s);
  const uint8_t interruptRan = stopMeasInterrupt();
  const uint32_t timer = dspTimer;
  channel_setDSPtimer(50);
  measPath->CWSaveFilter();
  measPath->CWSetSlowFilter(s->cwPeriod);
  const bool switches = !(isFamily(s, SENSOR_TOLVIK) && s->variant == 1);
  const sensor_range_t remembered = s->sensorRange;
  if (eeprom && switches) {
    s->sensorRange = RANGE_UPPER;
    changeSensorRange(RANGE_LOWER);
  }
  if (eeprom && measPath->overloaded.load() == 0 && s->updateTC != nullptr) s->updateTC(s);
  measPath->CWSetSlowFilter(s->cwPeriod);

  bool bad = false;
  if (switches) {
    int32_t zero = channel_zeroRange(25, 1L << s->zeroShift[1]);
    bad = resultWaitExpired ? channel_badZero() : channel_checkForBadZero(zero);
    if (eeprom) {
      zeroTcLowerUsed = s->tc.zeroTable[0];
      meas_debugPrint("channel_zeroNonPellin: zero - %d, ztc - %d, ", zero, zeroTcLowerUsed);
      zero -= zeroTcLowerUsed;
      meas_debugPrint("result - %d\n", zero);
    }
    if (!bad) {
      s->zeroLower = zero;
      writeState<int32_t>(zeroLowerParam(this), static_cast<int32_t>(s->type.load()), nox_I32, zero);
    }
  }
  if (eeprom && !bad) {
    if (switches) changeSensorRange(RANGE_UPPER);
    int32_t zero = channel_zeroRange(25, 1L << s->zeroShift[0]);
    bad = resultWaitExpired ? channel_badZero() : channel_checkForBadZero(zero);
    zeroTcUpperUsed = s->tc.zeroTable[1];
    zero -= zeroTcUpperUsed;
    if (!bad) {
      s->zeroUpper = zero;
      writeState<int32_t>(zeroUpperParam(this), static_cast<int32_t>(s->type.load()), nox_I32, zero);
    }
    if (switches) changeSensorRange(remembered);
  }
  measPath->CWRestoreFilter();
  dspTimer = timer;
  restartCWProcessing(1);
  if (interruptRan) {
    reconfigMeasInterrupt();
    meas_debugPrint("\nRe-enable int after zero\n");
  } else {
    meas_debugPrint("\nNO NO NO Re-enable int after zero\n");
  }
  return bad;
}

bool Channel::channel_zeroPellinCW() {
  sensor* s = sensorRecord;
  Format4_V2P_table& t = s->tables.pellin[0];
  // The zero terms at the temperature the zero has just read: the CW table's terms are otherwise
  // formed only on the temperature task's passes in average mode, which may not have come since the
  // sensor was connected or changed mode, or since the temperature moved.
  V2P_generateZeroTCTable(s, &t, s->control != nullptr ? s->control->temperatureCode : s->tcTemperature);
  const uint32_t timer = dspTimer;
  channel_setDSPtimer(50);
  measPath->CWSaveFilter();
  measPath->dsp->write_dspV2PcorrectionOn(0);
  if (measPath->cwChannel != nullptr) measPath->cwChannel->setV2Pcorrection(false);
  measPath->CWSetSlowFilter(s->cwPeriod);
  const sensor_range_t remembered = s->sensorRange;
  s->sensorRange = RANGE_LOWER;
  changeSensorRange(RANGE_UPPER);
  int32_t zero = channel_zeroRange(25, 1L << s->zeroShift[0]);
  bool bad = resultWaitExpired ? channel_badZero() : channel_checkForBadZero(zero);
  zeroTcUpperUsed = t.zeroTc[1];
  zero -= zeroTcUpperUsed;
  if (!bad) {
    s->zeroUpper = zero;
    writeState<int32_t>(zeroUpperParam(this), static_cast<int32_t>(s->type.load()), nox_I32, zero);
    s->sensorRange = RANGE_UPPER;
    changeSensorRange(RANGE_LOWER);
    zero = channel_zeroRange(25, 1L << s->zeroShift[1]);
    bad = resultWaitExpired ? channel_badZero() : channel_checkForBadZero(zero);
    zeroTcLowerUsed = t.zeroTc[0];
    zero -= zeroTcLowerUsed;
    if (!bad) {
      s->zeroLower = zero;
      writeState<int32_t>(zeroLowerParam(this), static_cast<int32_t>(s->type.load()), nox_I32, zero);
    }
  }
  changeSensorRange(remembered);
  measPath->CWRestoreFilter();
  dspTimer = timer;
  return bad;
}

bool Channel::channel_zeroCWNoSensor() {
  sensor* s = sensorRecord;
  channel_setDSPtimer(50);
  measPath->W_Series_setup();
  measPath->CWSetChopRate(5);
  RangeCALCoord* coord = cwStuff != nullptr ? cwStuff->rangeCalCoord : nullptr;
  if (coord != nullptr) {
    coord->setForcedChannel(channel == CHANNEL_A ? 1 : 2);
    coord->determineRangeCalConnect(true);
  }
  if (measPath->cwChannel != nullptr) measPath->cwChannel->setV2Pcorrection(false);
  s->cwPeriod = 436;
  measPath->CWSetSlowFilter(s->cwPeriod);
  measPath->cwCalFactor = 1.0f;
  cwMeasPathRangeCal();
  const int32_t zero = channel_zeroRange(25, 128);
  cwNoSensorZero = static_cast<float>(fraction(zero));
  measPath->CWSetChopRate(4);
  // A result that never came is a bad zero like any other.
  return resultWaitExpired ? channel_badZero() : false;
}

int32_t Channel::channel_zeroRange(long ignore, long samples) {
  cwProcessingChannel* cw = measPath->cwChannel;
  if (cw != nullptr) cw->setRestartCWFilter();
  reconfigMeasInterrupt();
  if (ignore > 0 && !channel_ignoreMeasurements(static_cast<short>(ignore))) {
    stopMeasInterrupt();
    return 0;
  }
  meas_debugPrint("channel_zeroRange:  samples %d\n", static_cast<int>(samples));
  int64_t sum = 0;
  double fractions = 0.0, squares = 0.0;
  for (long i = 0; i < samples; ++i) {
    if (!channel_waitResult()) {
      stopMeasInterrupt();
      return 0;
    }
    const int32_t raw = cw != nullptr ? static_cast<int32_t>(cw->getLastCWMeas(false)) : 0;
    sum += raw;
    const float f = q31ToFloat(raw);
    fractions += static_cast<double>(f);
    squares += static_cast<double>(f * f);
  }
  stopMeasInterrupt();
  const long n = samples > 0 ? samples : 1;
  const float variance = static_cast<float>(squares - fractions * fractions / static_cast<double>(n));
  cwZeroSD = n > 1 ? std::sqrt(std::fabs(variance / static_cast<float>(n - 1))) : 0.0f;
  const int32_t zero = static_cast<int32_t>(sum / n);
  cwZeroMean = static_cast<float>(fraction(zero));
  meas_debugPrint("ZERO accum %d(0x%X), zero %d(0x%X), \n", static_cast<int>(sum), static_cast<unsigned>(sum), zero,
                  static_cast<unsigned>(zero));
  meas_debugPrint("ZERO zero %f, sum %g, sum/s %g, cwZeroSD %g\n", fraction(zero), fractions,
                  fractions / static_cast<double>(n), static_cast<double>(cwZeroSD));
  return zero;
}

bool Channel::channel_badZero() {
  displayPort_setCondition(6, channel);
  taskDelay(200);
  return true;
}

bool Channel::channel_checkForBadZero(long zero) {
  sensor* s = sensorRecord;
  if (!readBool(IST_diag_zero_check, 0)) return false;
  if (s->isZeroBad == nullptr || !s->isZeroBad(s, static_cast<int32_t>(zero))) return false;
  return channel_badZero();
}

// ---- the peak path ----

bool Channel::measurePeakPathBasicZero() {
  sensor* s = sensorRecord;
  UINT32 got = 0;
  eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY, NO_WAIT, &got);
  measPath->dsp->write_dspV2PcorrectionOn(0);
  measPath->enableQuiggleAutoZero(false);
  bool failed = false;
  if (!readBool(IST_diag_zero_dtd, 0) && offsetAdjust() != 0) failed = true;
  channel_setUpDSPcaptureSizeForPeakZero(10000, 150000);
  if (calPeakPathRatio() != 0) failed = true;
  channel_setUpDSPcaptureSizeForPeakZero(20000, 500000);
  if (measPath->peakCtrl != nullptr)
    measPath->peakCtrl->setCalDACRoute(autoZeroSwitchDisabled ? MotherboardPeakCtrl::CAL_ROUTE_MEASURE
                                                              : MotherboardPeakCtrl::CAL_ROUTE_ZERO);
  measPath->dsp->write_gainCorrections(0, 0, 0, 0, 0, true);
  if (measPath->dap != nullptr) measPath->dap->acquisition.EnableGainOffsetCorr(false);
  reconfigMeasInterrupt();
  const bool sensorHere = hasSensor();
  const sensor_range_t remembered = s->sensorRange;
  bool bad;
  if (isFamily(s, SENSOR_PELLIN)) {
    bad = channel_zeroAllRangesPellinPeak(measPeakZero, measPeakZeroSd, 2) || channel_doPeakZeroCheck(measPeakZero, 2);
  } else {
    bad = channel_zeroAllRangesPellinPeak(measPeakZero, measPeakZeroSd, 1);
    if (!bad && sensorHere) bad = channel_doPeakZeroCheck(measPeakZero, 1);
    for (int m = 0; m < 2; ++m) {
      measPeakZero[1][m] = measPeakZero[0][m];
      setBasicPeakZero(m, measPeakZero[0][m]);
      measPeakZeroSd[1][m] = measPeakZeroSd[0][m];
    }
  }
  changeSensorRange(remembered);
  if (sensorHere) measPath->dsp->write_dspV2PcorrectionOn(1);
  if (measPath->peakCtrl != nullptr) measPath->peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_MEASURE);
  lastPeakZeroTime = cw_timeBase();
  return bad || failed;
}

bool Channel::channel_zeroAllRangesPellinPeak(int32_t (*zero)[2], int32_t (*spread)[2], int n) {
  measPath->SetMeterRange(1);
  bool missing = false;
  for (int r = n - 1; r >= 0 && !missing; --r) {
    if (r == 0) {
      changeSensorRange(RANGE_LOWER);
      micro_delay(static_cast<uint32_t>(readState<int32_t>(IST_diag_zero_del_src, 0, nox_I32, 1000000)));
    } else {
      changeSensorRange(RANGE_UPPER);
    }
    missing = !channel_zeroRangePellinPeak(zero, spread, r);
  }
  measPath->SetMeterRange(0);
  // A raw measurement that never came fails the zero like a bad value.
  return missing ? channel_badZero() : false;
}

bool Channel::channel_zeroRangePellinPeak(int32_t (*zero)[2], int32_t (*spread)[2], int r) {
  dspInterface::dsp_raw_meas_tag raw{};
  if (InitAndFetchRawMeasurement(&raw) == 0) return false;
  zero[r][0] = static_cast<int32_t>(raw.LRangeMean);
  spread[r][0] = static_cast<int32_t>(raw.LRangeStdDev);
  zero[r][1] = static_cast<int32_t>(raw.HRangeMean);
  spread[r][1] = static_cast<int32_t>(raw.HRangeStdDev);
  meas_debugPrint("channel_zeroPellinPeak: sensor range %d, meter range 0, zero %f, zero_sd %f \n", r,
                  static_cast<double>(raw.LRangeMean), static_cast<double>(raw.LRangeStdDev));
  meas_debugPrint("channel_zeroPellinPeak: sensor range %d, meter range 1, zero %f, zero_sd %f \n", r,
                  static_cast<double>(raw.HRangeMean), static_cast<double>(raw.HRangeStdDev));
  return true;
}

bool Channel::channel_doPeakZeroCheck(int32_t (*zero)[2], int n) {
  for (int m = 0; m < 2; ++m)
    for (int r = 0; r < n; ++r)
      if (channel_checkForBadZero(zero[r][m])) return true;
  return false;
}

void Channel::peakGenerateActualZero(bool withTc) {
  sensor* s = sensorRecord;
  const bool sensorHere = hasSensor();
  const bool quiggle = isFamily(s, SENSOR_QUIGGLE);
  Quiggle_area& q = s->tables.quiggle;
  Format4_V2P_table& pellin = s->tables.pellin[1];
  if (sensorHere && withTc) {
    if (quiggle) {
      const float volts = s->control != nullptr ? s->control->thermVolts : 0.0f;
      generateQuiggleZeroTCcorrection(s, &q, volts);
      generateQuiggleAutoZeroErrorcorrection(s, &q, volts);
    } else if (isEeprom(s) && s->eepromFormat == 4) {
      const uint16_t code = s->control != nullptr ? s->control->temperatureCode : s->tcTemperature;
      V2P_generateZeroTCTable(s, &pellin, code);
    }
  } else if (quiggle) {
    SensorTablesHold hold(s);
    q.zeroTcCorrection = 0;
    q.autoZeroErrorCorrection = 0;
  }
  const float ratio = measPath->gainRatio;
  for (int r = 0; r < 2; ++r) {
    int32_t t = 0;
    if (quiggle) {
      t = q.zeroTcCorrection;
    } else if (sensorHere && isEeprom(s) && s->eepromFormat == 4) {
      t = pellin.zeroTc[r];
      (r == 0 ? peakZeroTcLower : peakZeroTcUpper) = t;
    }
    if (quiggle) {
      if (autoZeroSwitchDisabled) {
        measPeakZero[r][0] = basicPeakZero(0);
        meas_debugPrint("No Auto zero switch correction\n");
      } else {
        const float correction = static_cast<float>(q.autoZeroErrorCorrection) * ratio;
        measPeakZero[r][0] = basicPeakZero(0) + static_cast<int32_t>(correction);
        meas_debugPrint("AutoZero Switch Correction  %f\n", static_cast<double>(correction));
      }
      measPeakZero[r][1] = basicPeakZero(1);
    }
    const int32_t high = measPeakZero[r][0] - static_cast<int32_t>(static_cast<float>(t) * ratio);
    const int32_t low = measPeakZero[r][1] - t;
    {
      SensorTablesHold hold(s);
      s->peakZero[2 * r] = static_cast<uint32_t>(high);
      s->peakZero[2 * r + 1] = static_cast<uint32_t>(low);
    }
    s->peakZeroSd[2 * r] = static_cast<uint32_t>(measPeakZeroSd[r][0]);
    s->peakZeroSd[2 * r + 1] = static_cast<uint32_t>(measPeakZeroSd[r][1]);
    writeState<int32_t>(zeroPeakParam(this), 2 * r, nox_I32, high);
    writeState<int32_t>(zeroPeakParam(this), 2 * r + 1, nox_I32, low);
  }
}

// ---- the Quiggle family ----

void Channel::doInitialQuiggleZeroCal() {
  sensor* s = sensorRecord;
  const int32_t initiation = initiationMode.load();
  initiationMode = INITIATION_TRIGGERED;
  status_report_channel(202, channel);
  displayPort_setCondition(17, channel);
  taskDelay(20);
  auto changing = [this] { return measPath->PendingSensorChange(); };
  do {
    if (s->control != nullptr) s->control->checkAndCalibrateTempADC();
    if (changing()) break;
    channel_changeMode(PEAK_MODE, 2, 1, 1, 0);
    if (changing()) break;
    const bool bad = measurePeakPathBasicZero();
    if (changing()) break;
    if (bad) {
      displayPort_setCondition(7, channel);
      calFailed = 1;
      corvid1_printf(1, "!!!!!!!!! QUIGGLE ZERO in channel_sensorChange failed \n");
      break;
    }
    zeroed = 1;
    peakGenerateActualZero(false);
    if (changing()) break;
    const bool calBad = calibrateQuiggle();
    if (changing()) break;
    if (!calBad) {
      calibrated = 1;
    } else {
      displayPort_setCondition(7, channel);
      calFailed = 1;
      corvid1_printf(1, "!!!!!!!!! QUIGGLE CAL in channel_sensorChange failed \n");
    }
    peakGenerateActualZero(true);
  } while (false);
  initiationMode = initiation;
  zeroing = 0;
  displayPort_clearCondition(17, channel);
  status_report_channel(203, channel);
}

void Channel::processAutoQuiggleZero(long z0, long z1) {
  const uint64_t now = cw_timeBase();
  const uint64_t dt = now - lastPeakZeroTime;
  lastPeakZeroTime = now;
  int64_t ms = dt <= 500000000ull ? static_cast<int64_t>(dt / 25000) : 20000;
  // Two readings less than a millisecond apart count as 1 ms apart (k would divide by zero).
  if (ms < 1) ms = 1;
  int64_t k = 20000 / ms;
  if (k < 5) k = 5;
  setBasicPeakZero(0, static_cast<int32_t>((static_cast<int64_t>(basicPeakZero(0)) * k + static_cast<int64_t>(z0) * 16) / (k + 1)));
  setBasicPeakZero(1, static_cast<int32_t>((static_cast<int64_t>(basicPeakZero(1)) * k + static_cast<int64_t>(z1) * 16) / (k + 1)));
}
