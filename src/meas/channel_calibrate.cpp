// Calibration of a channel against the power reference: the CW-path range calibration with the
// range calibrator, the cal offsets of the analog-ID, W-series and Pellin families, the Quiggle
// family's path gain with its quick form and the regeneration of the Quiggle table.
//
// Every wait for a result is bounded (the result period and 2 s); a result that does not come
// fails the calibration, and every flag, lock and semaphore taken is given back.
#include <cstdint>

#include "framework/logging.h"
#include "framework/numeric/decimal.h"
#include "framework/numeric/math64.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/pit.h"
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
#include "src/meas/v2p_xlate.h"
#include "src/scpi/status_init.h"

namespace {

constexpr const char* kUnit = "src/meas/channel_calibrate";
constexpr double kRangeCalLow = 0.95, kRangeCalHigh = 1.05, kRangeCalSpread = 0.002;

bool isEeprom(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM; }
bool isFamily(const sensor* s, sensor_type_t t) { return isEeprom(s) && s->type.load() == t; }
bool hasFormat4(const sensor* s) { return isEeprom(s) && s->eepromFormat == 4; }
int64_t s64(const Nox_Int64& v) { return nox_int64ToS64(v); }
Nox_Int64 n64(int64_t v) { return nox_int64FromS64(v); }
int64_t toInt64(double v) { return s64(dtoint64(v)); }

const Is_IdStruct* calOffsetParam(const Channel* c) {
  return c->channel == CHANNEL_A ? IST_sensor_cal_offset_ChA : IST_sensor_cal_offset_ChB;
}
// Callers index this parameter by range (1 upper, 0 lower), whereas the CW offset parameter above
// is indexed by sensor type.
const Is_IdStruct* calOffsetPeakParam(const Channel* c) {
  return c->channel == CHANNEL_A ? IST_sensor_cal_offset_peak_ChA : IST_sensor_cal_offset_peak_ChB;
}
const Is_IdStruct* rangeCalParam(const Channel* c) {
  return c->channel == CHANNEL_A ? IST_rangeCalScaleFactor_ChA : IST_rangeCalScaleFactor_ChB;
}
int typeOf(const sensor* s) { return static_cast<int>(s->type.load()); }

// A Dorvin sensor without its third detector path (third-path level 0, truncated) calibrates its
// lower range like the upper.
bool dorvinWithoutThirdPath(const sensor* s) {
  // The cast drops the fraction, so a level of 0.9 counts as no third path and 1.0 counts as one.
  return isFamily(s, SENSOR_DORVIN) && static_cast<int32_t>(s->misc.modSwitchPoint) == 0;
}

bool inRangeCalLimits(float v) {
  // The comparison is made in double, so the float nearest 0.95, about 0.94999999, falls just
  // outside. NaN fails both tests and is rejected.
  const double d = static_cast<double>(v);
  return d >= kRangeCalLow && d <= kRangeCalHigh;
}

}  // namespace

// ---- the calibration of the event loop ----

void Channel::channel_doCalibrate() {
  // Runs one complete calibration: it records the running state, quietens the channel, hands over
  // to the routine of the sensor's family, then publishes the outcome and puts the recorded state
  // back. The family routines return true for failure, and the restoring half runs after success
  // and failure alike.
  sensor* s = sensorRecord;
  // Without a sensor there is nothing to calibrate against (and no family data to read).
  if (!hasSensor()) {
    displayPort_setCondition(7, channel);
    calFailed = 1;
    calibrating = 0;
    corvid1_printf(1, "channel_doCalibrate: no sensor on channel %d\n", static_cast<int>(channel));
    return;
  }
  // Both states are read before anything is stopped, because bufferedMode is cleared further down
  // in average mode and has to come back as it was.
  const uint8_t buffered = bufferedMode.load();
  const bool ccdfContinuous = ccdfCtrl != nullptr && ccdfCtrl->isCCDFContinuousOn();
  status_report_channel(202, channel);
  displayPort_setCondition(18, channel);
  taskDelay(70);
  // doQuickQuiggleCalibrate takes this semaphore too, so a full and a quick calibration exclude
  // each other, on whichever task they run. The two locks are given back in reverse order at the
  // end.
  semTake(calibrationSem, WAIT_FOREVER);
  semTake(sensorDataMutex, WAIT_FOREVER);
  // The measuring routines below raise these two flags and leave them raised, so a leftover from
  // an earlier run would fail this one.
  resultWaitExpired = 0;
  calReadingOverRange = 0;
  stopMeasInterrupt();
  // Readings are taken in triggered initiation. Family routines that restore a mode through
  // channel_changeMode pass on this temporary value; the saved one returns near the end.
  const int32_t initiation = initiationMode.load();
  initiationMode = INITIATION_TRIGGERED;
  measPath->enableQuiggleAutoZero(false);
  if (isEeprom(s) && s->control != nullptr) s->control->readTemperature();
  // Decided once and kept, so that the filter save and the later restore stay paired although the
  // Pellin path switches modes in between.
  const bool average = measMode.load() == AVERAGE_MODE;
  uint32_t timer = dspTimer;
  if (average) {
    bufferedMode = 0;
    if (cwStuff != nullptr) cwStuff->resetExtTrig();
    // Read again after resetExtTrig, so the value kept is the one in force just before the timer
    // is set to 50.
    timer = dspTimer;
    channel_setDSPtimer(50);
    measPath->CWSaveFilter();
  }
  tempUpdateEnabled = 0;
  batteryPollingFlag = 0;
  // Sampled before the family branch may switch the reference on, so that its output can be put
  // back to the state found here.
  const bool referenceOn = calibrator != nullptr && calibrator->isOn.load();

  bool failed;
  // The reference is switched on for the Pellin family and for the last branch. The Quiggle path
  // works without it: it routes the calibration DAC to zero and compares the reading with a
  // computed DC output.
  if (isFamily(s, SENSOR_PELLIN)) {
    if (calibrator != nullptr) calibrator->on();
    failed = channel_calibratePellin();
  } else if (isFamily(s, SENSOR_QUIGGLE)) {
    failed = calibrateQuiggle();
  } else {
    if (calibrator != nullptr) calibrator->on();
    failed = channel_calibrateNonPellin();
  }
  // A wait that expired fails the calibration whatever the family routine returned.
  if (resultWaitExpired) failed = true;

  // Success locks with 0 when the sensor is also zeroed, otherwise with 1 if IST_cal_rcal is set.
  // Failure leaves the calibrated flag at its previous value.
  if (!failed) {
    calibrated = 1;
    if (zeroed)
      lock(0);
    else if (readBool(IST_cal_rcal, 0))
      lock(1);
  } else {
    displayPort_setCondition(7, channel);
    calFailed = 1;
    taskDelay(200);
  }
  if (calibrator != nullptr) {
    if (referenceOn)
      calibrator->on();
    else
      calibrator->off();
  }
  if (average) {
    measPath->CWRestoreFilter();
    dspTimer = timer;
    restartCWProcessing(1);
    if (buffered) bufferedMode = 1;
  }
  clearMovingAverageFilters();
  tempUpdateEnabled = 1;
  batteryPollingFlag = 1;
  // The saved initiation mode has to be back before the DSP is set up again, since the setup call
  // below reads it from the field.
  initiationMode = initiation;
  channel_makeSureDSPisReadyForNewInit();
  // These two families went through channel_changeMode with a forced acquisition and initiation
  // mode, so the channel's task is sent the trigger settings event.
  if (isFamily(s, SENSOR_PELLIN) || isFamily(s, SENSOR_QUIGGLE)) eventSend(taskId.load(), TRIG_SETTINGS_EVENT);
  channel_setup_DSP_interrupts_and_running(initiationMode.load());
  if (ccdfContinuous && ccdfCtrl != nullptr) ccdfCtrl->enableCCDF(true);
  semGive(sensorDataMutex);
  semGive(calibrationSem);
  // Cleared after both locks are released, so a task that sees the flag drop does not then wait
  // for this calibration's locks.
  calibrating = 0;
  displayPort_clearCondition(18, channel);
  taskDelay(70);
  status_report_channel(203, channel);
  // The limit check is a one-shot request: it applies to this calibration and is withdrawn here.
  // The early return without a sensor leaves it set.
  writeBool(IST_diag_cal_check, 0, true);
}

// ---- the CW path's range calibration ----

void Channel::cwMeasPathRangeCal() {
  // Measures the CW path's range ratio in three phases: up to 140 readings until one falls within
  // the limits, 7 more thrown away, then 20 averaged. A bad result does not stop the calibration;
  // an earlier factor or 1 takes its place.
  sensor* s = sensorRecord;
  cwProcessingChannel* cw = measPath->cwChannel;
  RangeCALCoord* coord = cwStuff != nullptr ? cwStuff->rangeCalCoord : nullptr;
  measPath->CWSetSlowFilter(s->cwPeriod);
  // Range calibration is switched on before processing restarts and the interrupt is configured,
  // so the readings counted below are taken with it on.
  if (coord != nullptr) coord->CWEnableRangeCalForCAL(this);
  if (cw != nullptr) cw->setDoRangeCAL(true);
  taskDelay(2);
  restartCWProcessing(1);
  reconfigMeasInterrupt();
  // Without a CW channel the ratio reads 1, which passes the limits and the spread test and ends
  // in a factor of 1.
  auto ratio = [cw] { return cw != nullptr ? cw->rangeRatio.load() : 1.0f; };

  bool ok = true;
  // Running through all 140 readings without a good one is not an error here; the averaged phase
  // still follows and its result is judged on its own.
  for (int i = 0; i < 140 && ok; ++i) {
    ok = channel_waitResult();
    const float r = ratio();
    corvid1_printf(4, "%d ignore range cal: %f\n", i, static_cast<double>(r));
    if (ok && inRangeCalLimits(r)) break;
  }
  for (int i = 0; i < 7 && ok; ++i) {
    ok = channel_waitResult();
    corvid1_printf(4, "ignore range cal: %f\n", static_cast<double>(ratio()));
  }
  // The start values lie far outside the accepted ratios, so the first ordinary reading replaces
  // both.
  float largest = -1000.0f, smallest = 1000.0f;
  double sum = 0.0;
  for (int i = 0; i < 20 && ok; ++i) {
    ok = channel_waitResult();
    const float r = ratio();
    corvid1_printf(4, "range cal: %f\n", static_cast<double>(r));
    if (r > largest) largest = r;
    if (r < smallest) smallest = r;
    sum += static_cast<double>(r);
  }
  // After a time-out the sum may hold fewer than 20 readings and this mean is meaningless; the
  // test of ok below keeps it from being used.
  const float averaged = static_cast<float>(sum / 20.0);
  stopMeasInterrupt();
  if (cw != nullptr) cw->setDoRangeCAL(false);
  if (coord != nullptr) coord->CWDisableRangeCal(this);
  corvid1_printf(4, "range cal: max %f, min %f, diff %f\n", static_cast<double>(largest), static_cast<double>(smallest),
                 static_cast<double>(largest - smallest));
  float factor = averaged;
  // A time-out takes the previous factor, as a bad average does.
  if (!ok || !rangeCalFactorAccepted(averaged, largest, smallest)) {
    corvid1_printf(1, "CW channel_mbRangeCal: BAD SCALE FACTOR, CHUCKING %f\n", static_cast<double>(averaged));
    // The previous factor must itself lie within the limits. One that still holds 0, for instance,
    // is replaced by 1, which leaves readings unscaled.
    factor = inRangeCalLimits(measPath->cwCalFactor) ? measPath->cwCalFactor : 1.0f;
  }
  meas_debugPrint("channel_mbRangeCal: using %f\n", static_cast<double>(factor));
  // Waits 0.8 s either way: 800000 microseconds converted by the timer, or four fifths of the
  // system clock rate in ticks, such as 48 ticks at 60 per second.
  taskDelay(pit != nullptr ? pit_ticksPer_uS(pit, 800000) : sysClkRateGet() * 4 / 5);
  // The factor goes to three places: measPath keeps it as the fallback for the next range
  // calibration, the CW channel receives it for its processing, and the state entry stores it
  // under the sensor type.
  measPath->cwCalFactor = factor;
  if (cw != nullptr) cw->setCalibrationFactor(factor);
  writeState<float>(rangeCalParam(this), typeOf(s), nox_F32, factor);
}

bool Channel::rangeCalFactorAccepted(float average, float largest, float smallest) {
  // Both tests must pass. Readings from 1.0090 to 1.0115 average well within 5 % of 1, yet their
  // spread of 0.0025 exceeds 0.002 and the factor is refused.
  return inRangeCalLimits(average) && static_cast<double>(largest - smallest) <= kRangeCalSpread;
}

// ---- analog-ID, Vesk, Dorvin and Tolvik ----

bool Channel::channel_calibrateNonPellin() {
  // Calibrates in one or two passes. The first measures the upper range and stores its offset by
  // sensor type; the second, for EEPROM sensors with a second calibration reading, measures the
  // lower range or third path and stores its offset by channel. The gains used by
  // channel_rangeAndCalAdjust are then rebuilt from the stored words.
  sensor* s = sensorRecord;
  const bool eeprom = isEeprom(s);
  const bool second = eeprom && s->misc.cwCalReadingPresent != 0 && s->eepromFormat != 4;
  const sensor_range_t remembered = s->sensorRange;
  if (eeprom) {
    changeSensorRange(RANGE_UPPER);
    // The temperature data is refreshed with the upper range selected, and skipped while the path
    // reports an overload.
    if (measPath->overloaded.load() == 0 && s->updateTC != nullptr) s->updateTC(s);
  }
  cwMeasPathRangeCal();
  if (eeprom) changeSensorRange(RANGE_UPPER);
  measPath->CWSetSlowFilter(s->cwPeriod);
  // cwMeasPathRangeCal ends with the interrupt stopped, and changeSensorRange turns it on again
  // only if it was on when called, so it has to be started here.
  reconfigMeasInterrupt();
  bool failed = !channel_ignoreMeasurements(second ? 60 : 25);
  const uint32_t c1 = failed ? 0 : channel_calibrateNonPellin_measure();
  stopMeasInterrupt();
  // The measuring routine also returns 0 when it could not finish, so the flags, not the value,
  // decide whether the pass failed.
  if (resultWaitExpired || calReadingOverRange) failed = true;
  if (!failed && readBool(IST_diag_cal_check, 0) && s->isCalBad != nullptr && s->isCalBad(s, c1, 1)) failed = true;
  if (!failed) writeState<uint32_t>(calOffsetParam(this), typeOf(s), nox_U32, c1);
  // The word is read back instead of using c1 directly: after a failed pass nothing was written,
  // and the sensor goes on with the offset stored earlier.
  const uint32_t stored = readState<uint32_t>(calOffsetParam(this), typeOf(s), nox_U32, c1);
  s->cwGainLower = stored;   // the 32-bit cal word (EEPROM) or the cal-offset word (analog ID)

  if (second && !failed) {
    const bool dorvinLower = dorvinWithoutThirdPath(s);
    // Tolvik sensors and Dorvin sensors without a third path have their second reading in the
    // lower range; the others get it through the third detector path.
    if (isFamily(s, SENSOR_TOLVIK) || dorvinLower)
      changeSensorRange(RANGE_LOWER);
    else
      setThirdPathOn(true);
    measPath->CWSetSlowFilter(s->cwPeriod);
    restartCWProcessing(0);
    reconfigMeasInterrupt();
    // Readings are discarded while the new path settles: 25 for a Dorvin lower range, 60 for the
    // rest.
    bool ok = channel_ignoreMeasurements(dorvinLower ? 25 : 60);
    const uint32_t c2 = ok ? channel_calibrateNonPellin_measure() : 0;
    stopMeasInterrupt();
    if (!ok || resultWaitExpired || calReadingOverRange) failed = true;
    if (!failed && readBool(IST_diag_cal_check, 0) && s->isCalBad != nullptr && s->isCalBad(s, c2, 0)) failed = true;
    if (!failed) writeState<uint32_t>(IST_Dorvin_cal_offset, static_cast<int32_t>(channel), nox_U32, c2);
    // Runs after a failed pass as well, so the third path is not left on.
    if (!isFamily(s, SENSOR_TOLVIK)) setThirdPathOn(false);
  }
  if (eeprom) {
    const WSeries_V2P_area& w = s->tables.wseries;
    const double word = static_cast<double>(s->cwGainLower);
    // cwGainLower still holds the raw calibration word here and is overwritten a few lines down,
    // so the upper gain must be derived first. A word of 1000 with a voltage scale of 2 and a gain
    // ratio of 3 gives 6000 for the upper gain and 2000 for the lower; the added 0.5 is for
    // rounding.
    s->cwGainUpper = dtoint64(word * (w.voltageScale * w.gainRatio) + 0.5);
    uint32_t lowerWord = s->cwGainLower;
    // With a second reading the lower gain comes from its own stored word; otherwise both gains
    // share the first word.
    if (s->misc.cwCalReadingPresent != 0)
      lowerWord = readState<uint32_t>(IST_Dorvin_cal_offset, static_cast<int32_t>(channel), nox_U32, lowerWord);
    s->cwGainLower = static_cast<uint32_t>(toInt64(static_cast<double>(lowerWord) * w.voltageScale + 0.5));
    // The range found on entry returns after the gains are rebuilt, and after a failure too.
    changeSensorRange(remembered);
  }
  return failed;
}

uint32_t Channel::channel_calibrateNonPellin_measure() {
  // Averages a power of two of CW readings, removes the zero, scales the result as the normal
  // measurement would and turns it into an offset word. A calShift of 6 means 64 readings and a
  // final shift by 6; the 64-bit sum leaves room for the 32-bit readings.
  sensor* s = sensorRecord;
  cwProcessingChannel* cw = measPath->cwChannel;
  const bool upper = s->sensorRange == RANGE_UPPER;
  const int shift = upper ? s->calShift[0] : s->calShift[1];
  meas_debugPrint("Calibrating; filter length = %d\n", 1 << shift);
  int64_t sum = 0;
  int32_t last = 0;
  // Cleared just before the loop, so the overload checked after it is not one left over from
  // earlier settling or a range change.
  measPath->ClearOverRange();
  for (int i = 0; i < (1 << shift); ++i) {
    if (!channel_waitResult()) return 0;
    last = cw != nullptr ? static_cast<int32_t>(cw->getLastCWMeas(false)) : 0;
    sum += last;
  }
  // Readings taken while the CW ADC overloaded are no measure of the sensor: the calibration fails
  // rather than store an offset from them (even with the limit check off).
  if (measPath->isCWOverload()) {
    corvid1_printf(1, "channel_calibrateNonPellin: the calibration reading overloads the CW ADC\n");
    calReadingOverRange = 1;
  }
  const int32_t averaged = static_cast<int32_t>(sum >> shift);
  // The zero is subtracted once from the mean, not from each reading.
  const int32_t m = channel_zeroAdjust(averaged);
  meas_debugPrint("CW CAL:  last meas32 %d, ", last);
  meas_debugPrint("aver meas32 %d, ", averaged);
  meas_debugPrint("after zero %d \n", m);
  if (!isEeprom(s)) {
    // The factor read here is the multiplier that channel_oldSensorFreqCorr later applies to
    // measured watts.
    rcf = readState<double>(IST_cal_rcf, static_cast<int32_t>(channel), nox_F64, 1.0);
    return channel_calcCalOffset(n64(m));
  }
  const WSeries_V2P_area& w = s->tables.wseries;
  int64_t p;
  // The same scale is multiplied into the gains by channel_calibrateNonPellin. Because the offset
  // divides by the scaled reading, scale and reading cancel when the gain is applied, and a later
  // reading equal to this one comes out at the sensor's characteristic.
  if (upper)
    p = toInt64(static_cast<double>(m) * (w.voltageScale * w.gainRatio));
  else if (dorvinWithoutThirdPath(s))
    p = toInt64(static_cast<double>(m) * w.voltageScale);
  else
    p = m;
  Nox_Int64 factor;
  if (upper) {
    // The temperature factor depends on the value being corrected, and here the corrected result
    // is what is known. The search finds the factor that leads to the wanted characteristic.
    factor = channel_findCalTCCorr(s->zeroLevelDetector);
    calTcCorrUpper = s64(factor);
    meas_debugPrint("TC_corr (upper range) = %lx,%lx\n", static_cast<unsigned long>(factor.hi),
                    static_cast<unsigned long>(factor.lo));
  } else {
    // The lower range takes the factor at 2^47 - 1, the value to which channel_V2P clips its
    // input. Without a correction function the factor is 16384, which stands for 1.
    const Nox_Int64 full = n64((int64_t{1} << 47) - 1);
    factor = s->tcCorrection != nullptr ? s->tcCorrection(s, &full) : n64(1 << 14);
    calTcCorrLower = s64(factor);
    meas_debugPrint("TC_corr (lower range) = %lx,%lx (this_inst value used)\n", static_cast<unsigned long>(factor.hi),
                    static_cast<unsigned long>(factor.lo));
  }
  if (isFamily(s, SENSOR_TOLVIK) && s->variant == 1)
    rcf = readState<double>(IST_cal_rcf, static_cast<int32_t>(channel), nox_F64, 1.0);
  Nox_Int64 a = n64(p), b = factor;
  Nox_Int64 product = mpy64(&a, &b);
  // Takes off the factor's 14 fraction bits: 1000 with a factor of 8192 becomes 500.
  return channel_calcCalOffset(right64(&product, 14));
}

uint32_t Channel::channel_calcCalOffset(Nox_Int64 meas) {
  // Divides the expected characteristic by the measured value, with the quotient carrying fraction
  // bits. For an EEPROM sensor, a characteristic of 3000 and a reading of 1500 give 3000 * 65536 /
  // 1500 = 131072, or 2 with 16 fraction bits, which channel_rangeAndCalAdjust shifts off again.
  sensor* s = sensorRecord;
  if (hasFormat4(s)) handle_assert_error("!SENSOR_HAS_FORMAT_4_EEPROM(sensor)", kUnit, 60);
  const sensor_detect_t detection = sensorQ();
  (void)detection;
  // Must come before the characteristic is chosen below: it makes the lower range use the upper
  // range's value.
  if (dorvinWithoutThirdPath(s)) s->misc.cwCalReading64 = s->zeroLevelDetector;
  Nox_Int64 numerator;
  if (isEeprom(s)) {
    Nox_Int64 characteristic = s->sensorRange == RANGE_UPPER ? s->zeroLevelDetector : s->misc.cwCalReading64;
    numerator = left64(&characteristic, 16);
  } else {
    const int t = typeOf(s);
    if (t < 0 || t > 4) return 0;   // no analog constant beyond the five types
    Nox_Int64 constant = s->analogCounts[t];
    numerator = left64(&constant, 24);
  }
  meas_debugPrint("cal char used in calibration %x %x, meas %x %x\n", static_cast<unsigned>(numerator.hi),
                  static_cast<unsigned>(numerator.lo), static_cast<unsigned>(meas.hi), static_cast<unsigned>(meas.lo));
  // A zero reading would make the division impossible, so the offset becomes 0.
  if (s64(meas) == 0) return 0;
  Nox_Int64 q = div64(&numerator, &meas);
  if (s->kind.load() == SENSOR_KIND_ANALOG && s->type.load() == SENSOR_T330X_A &&
      readEnum(IST_sense_v2p_override, static_cast<int32_t>(channel)) == 1)
    q = n64(s64(q) * static_cast<int64_t>(A_type_V2P[0][1]) / static_cast<int64_t>(D_type_V2P[0][1]));
  meas_debugPrint("resulting 64 bit cal_offset is %x %x.\n", static_cast<unsigned>(q.hi), static_cast<unsigned>(q.lo));
  // The stored word has 32 bits. A quotient that needs more, or a negative one, gives 0: 70000 *
  // 65536 / 1 is 4587520000, above 4294967295.
  return q.hi == 0 ? q.lo : 0;
}

// ---- Pellin ----

bool Channel::channel_calibratePellin() {
  // Calibrates average mode and then peak mode, going on to the second even if the first fails,
  // and returns to the mode found on entry. The loop depends on the two mode values being ordered
  // this way.
  const int32_t mode = measMode.load();
  bool failed = false;
  for (int m = AVERAGE_MODE; m <= PEAK_MODE; ++m) {
    channel_changeMode(m, 2, 1, 0, 1);
    meas_debugPrint("channel_calibratePellin: mode %d, starting cal\n", m);
    if (channel_calibratePellinMode(static_cast<m_mode_t>(m))) failed = true;
  }
  channel_changeMode(mode, trigger_getAcquisitionMode(channel), initiationMode.load(), 0, 1);
  return failed;
}

bool Channel::channel_calibratePellinMode(m_mode_t mode) {
  sensor* s = sensorRecord;
  if (!hasFormat4(s)) handle_assert_error("SENSOR_HAS_FORMAT_4_EEPROM(sensor)", kUnit, 768);
  Format4_V2P_table* t = &s->tables.pellin[mode == PEAK_MODE ? 1 : 0];
  // The V2P correction is turned off in the DSP and the CW channel before measuring, so that the
  // offsets are taken from uncorrected readings.
  measPath->dsp->write_dspV2PcorrectionOn(0);
  if (measPath->cwChannel != nullptr) measPath->cwChannel->setV2Pcorrection(false);
  const sensor_range_t remembered = s->sensorRange;
  changeSensorRange(RANGE_UPPER);
  if (s->updateTC != nullptr) s->updateTC(s);
  V2P_calc_cal_char(s, t);
  // The range calibration belongs to the CW path, so peak mode goes without it.
  if (mode == AVERAGE_MODE) {
    cwMeasPathRangeCal();
    measPath->CWSetSlowFilter(s->cwPeriod);
  }
  reconfigMeasInterrupt();
  uint32_t c[2] = {0, 0};
  bool failed = false;
  // Peak mode measures the upper range (index 1) and the lower range (index 0) separately; average
  // mode takes one reading in the upper range and uses it for both entries.
  if (mode == PEAK_MODE) {
    c[1] = channel_calibratePellinPeakRange(1);
    changeSensorRange(RANGE_LOWER);
    c[0] = channel_calibratePellinPeakRange(0);
  } else {
    failed = !channel_ignoreMeasurements(25);
    c[0] = c[1] = failed ? 0 : channel_calibratePellinCW_measure();
  }
  stopMeasInterrupt();
  if (resultWaitExpired || calReadingOverRange) failed = true;
  if (!failed && readBool(IST_diag_cal_check, 0) && s->isCalBad != nullptr &&
      (s->isCalBad(s, c[1], 1) || s->isCalBad(s, c[0], 0)))
    failed = true;
  if (mode == PEAK_MODE) {
    if (!failed) {
      writeState<uint32_t>(calOffsetPeakParam(this), 1, nox_U32, c[1]);
      writeState<uint32_t>(calOffsetPeakParam(this), 0, nox_U32, c[0]);
    }
    // Reading back fills the table with the new offsets after success and with the earlier stored
    // ones after failure, the present table value serving as default.
    t->calGain[1] = readState<uint32_t>(calOffsetPeakParam(this), 1, nox_U32, t->calGain[1]);
    t->calGain[0] = readState<uint32_t>(calOffsetPeakParam(this), 0, nox_U32, t->calGain[0]);
  } else {
    if (!failed) writeState<uint32_t>(calOffsetParam(this), typeOf(s), nox_U32, c[0]);
    t->calGain[0] = t->calGain[1] = readState<uint32_t>(calOffsetParam(this), typeOf(s), nox_U32, t->calGain[0]);
  }
  if (!failed) V2P_cal_correct(s, t);
  changeSensorRange(remembered);
  return failed;
}

uint32_t Channel::channel_calibratePellinPeakRange(unsigned char rangeIndex) {
  // Averages 32 raw peak readings fetched one by one. A missing reading ends the loop and raises
  // the flag, because the returned 0 alone would not tell the caller what happened.
  corvid1_printf(4, "Calibrating; filter length = %d\n", 32);
  measPath->SetMeterRange(0);
  float sum = 0.0f;
  for (int i = 0; i < 32; ++i) {
    dspInterface::dsp_raw_meas_tag raw{};
    if (InitAndFetchRawMeasurement(&raw) == 0) {
      resultWaitExpired = 1;
      return 0;
    }
    sum += raw.LRangeMean;
    // The scaling by 2^-31 is for the log; the sum keeps the raw units.
    corvid1_printf(4, "channel_calibratePellinPeakRange: RangeAver  %f (%i)\n",
                   static_cast<double>(scaleByPowerOfTwo(raw.LRangeMean, -31)), i);
    // A mean taken over range is no measure of the sensor: the calibration fails rather than
    // store an offset from it (even with the limit check off).
    if (raw.LRangeOvrRange != 0 && calReadingOverRange == 0) {
      corvid1_printf(1, "channel_calibratePellinPeakRange: range %d reads over range\n", rangeIndex);
      // The loop goes on after an over-range reading. Testing the flag first keeps the message to
      // one line per calibration, even across both ranges.
      calReadingOverRange = 1;
    }
  }
  const long averaged = static_cast<long>(sum / 32.0f);
  return channel_calcCalOffsetPellin(averaged, PEAK_MODE, rangeIndex);
}

uint32_t Channel::channel_calibratePellinCW_measure() {
  // Works like the reading of the other families, except that the mean goes to the offset without
  // a zero adjustment. The range index 1 is fixed because average mode is calibrated in the upper
  // range.
  sensor* s = sensorRecord;
  cwProcessingChannel* cw = measPath->cwChannel;
  const int shift = s->sensorRange == RANGE_UPPER ? s->calShift[0] : s->calShift[1];
  meas_debugPrint("Calibrating; filter length = %d\n", 1 << shift);
  Nox_Int64 sum = n64(0);
  for (int i = 0; i < (1 << shift); ++i) {
    if (!channel_waitResult()) return 0;
    const Nox_Int64 v = n64(cw != nullptr ? static_cast<int32_t>(cw->getLastCWMeas(false)) : 0);
    add64(&sum, &v);
  }
  const Nox_Int64 averaged = right64(&sum, shift);
  return channel_calcCalOffsetPellin(static_cast<long>(static_cast<int32_t>(averaged.lo)), AVERAGE_MODE, 1);
}

uint32_t Channel::channel_calcCalOffsetPellin(long meas, m_mode_t mode, unsigned char rangeIndex) {
  sensor* s = sensorRecord;
  if (!hasFormat4(s)) handle_assert_error("SENSOR_HAS_FORMAT_4_EEPROM(sensor)", kUnit, 135);
  const Format4_V2P_table& t = s->tables.pellin[mode == PEAK_MODE ? 1 : 0];
  const uint32_t characteristic = t.calVoltage[rangeIndex & 1];
  if (characteristic == 0) return 0;
  // The ratio is the inverse of the one in channel_calcCalOffset: the reading is divided by the
  // characteristic. A reading of 30000 against 20000 gives 98304, which is 1.5 with 16 fraction
  // bits.
  const int64_t q = (static_cast<int64_t>(meas) * 65536) / static_cast<int64_t>(characteristic);
  const uint32_t offset = static_cast<uint32_t>(static_cast<uint64_t>(q) & 0xFFFFFFFFu);
  meas_debugPrint("meas32 %d(0x%X), cal_char %d(0x%X), cal_offset %d\n", static_cast<int>(meas),
                  static_cast<unsigned>(meas), static_cast<int>(characteristic), characteristic, static_cast<int>(offset));
  return offset;
}

// ---- Quiggle ----

bool Channel::calibrateQuiggle() {
  // Finds the path gain by comparing the mean of three raw readings, taken with the calibration
  // DAC routed to zero, with the DC output that a polynomial predicts for the sensor's present
  // thermistor voltage. Both the full and the quick calibration use it.
  sensor* s = sensorRecord;
  const int32_t acquisition = trigger_getAcquisitionMode(channel);
  channel_changeMode(measMode.load(), 2, 1, 0, 1);
  measPath->enableQuiggleAutoZero(false);
  if (isFamily(s, SENSOR_QUIGGLE) && s->control != nullptr) s->control->initSensorLatch(14);
  if (measPath->peakCtrl != nullptr) measPath->peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_ZERO);
  measPath->dsp->write_dspV2PcorrectionOn(0);
  double sum = 0.0;
  bool failed = false;
  for (int i = 0; i < 3 && !failed; ++i) {
    dspInterface::dsp_raw_meas_tag raw{};
    if (InitAndFetchRawMeasurement(&raw) == 0)
      failed = true;
    else
      sum += static_cast<double>(raw.LRangeMean);
  }
  const double averaged = sum / 3.0;
  const float T = s->control != nullptr ? s->control->thermVolts : 0.0f;
  const float* k = s->tables.quiggle.dcData[1];   // the DC output polynomial
  // A cubic in T evaluated from the inside out; without a control object T is 0 and the result is
  // k[0].
  const float vout = k[0] + T * (k[1] + T * (k[2] + T * k[3]));
  // The quotient is scaled by 2^-17: a mean of 629145600 over an output of 2.0 gives 314572800,
  // and divided by 131072 that is 2400.
  const float gain = scaleByPowerOfTwo(static_cast<float>(averaged / static_cast<double>(vout)), -17);
  meas_debugPrint("measFloat %f, VOUTDC_Z %f (T = %f), gain %f \n", averaged, static_cast<double>(vout),
                  static_cast<double>(T), static_cast<double>(gain));
  // A refused gain is not written, so generateQuiggleV2P keeps working with the one stored before.
  if (!failed && quigglePathGainAccepted(gain))
    writeState<float>(IST_quigglePathGain, static_cast<int32_t>(channel), nox_F32, gain);
  else
    failed = true;
  channel_changeMode(measMode.load(), acquisition, initiationMode.load(), 0, 1);
  return failed;
}

// The limits themselves are excluded. A polynomial output of zero makes the gain infinite or NaN,
// and both are refused here.
bool Channel::quigglePathGainAccepted(float gain) { return gain > 1000.0f && gain < 3500.0f; }

void Channel::doQuickQuiggleCalibrate() {
  sensor* s = sensorRecord;
  if (resetInProgress.load() != 0 || !isFamily(s, SENSOR_QUIGGLE)) return;
  // Recorded before anything is stopped, so the CCDF can be started again in the matching way at
  // the end.
  const int ccdfState = ccdfCtrl != nullptr ? ccdfCtrl->getProcState() : 0;
  semTake(calibrationSem, WAIT_FOREVER);
  Channel* other = channels[channel ^ 1];
  if (other != nullptr) {
    // The other channel is asked to pause and allowed to finish a trigger in progress before its
    // DSP setup is changed.
    eventSend(other->taskId.load(), PAUSE_EVENT);
    while (other->triggerInProgress.load()) taskDelay(1);
    other->channel_setup_DSP_interrupts_and_running(INITIATION_TRIGGERED);
  }
  stopMeasInterrupt();
  const int32_t initiation = initiationMode.load();
  initiationMode = INITIATION_TRIGGERED;
  measPath->enableQuiggleAutoZero(false);
  tempUpdateEnabled = 0;
  batteryPollingFlag = 0;
  // Tested a second time because a reset may have begun while this task waited for the semaphore
  // or for the other channel.
  if (resetInProgress.load() == 0) {
    quickCalRunning = 1;
    // The result is not needed: a failed measurement stores nothing and the earlier gain stays in
    // use.
    calibrateQuiggle();
    quickCalRunning = 0;
  }
  tempUpdateEnabled = 1;
  batteryPollingFlag = 1;
  initiationMode = initiation;
  channel_makeSureDSPisReadyForNewInit();
  channel_setup_DSP_interrupts_and_running(initiationMode.load());
  if (other != nullptr && other->hasSensor() && other->measMode.load() == AVERAGE_MODE)
    other->channel_setup_DSP_interrupts_and_running(other->initiationMode.load());
  if (ccdfCtrl != nullptr) {
    // States 5 and 6 restart the CCDF with true, state 3 with false; in other states it is left
    // alone.
    if (ccdfState == 5 || ccdfState == 6)
      ccdfCtrl->enableCCDF(true);
    else if (ccdfState == 3)
      ccdfCtrl->enableCCDF(false);
  }
  quickCalRequested = 0;
  // Releases the other channel from the pause requested above, so it must be given on the way out
  // whenever that event was sent.
  if (other != nullptr) semGive(other->pauseSem);
  semGive(calibrationSem);
}

void Channel::generateQuiggleV2P(bool background) {
  // Rebuilds the table from the stored path gain, the set frequency and the thermistor voltage.
  // The gain comes from calibrateQuiggle, with 2400 as the default.
  sensor* s = sensorRecord;
  Quiggle_area& q = s->tables.quiggle;
  const float gain = readState<float>(IST_quigglePathGain, static_cast<int32_t>(channel), nox_F32, 2400.0f);
  double frequency = readState<double>(IST_conf_frequency, static_cast<int32_t>(channel), nox_F64, 50e6);
  const float temperature = s->control != nullptr ? s->control->thermVolts : 0.0f;
  corvid1_printf(3, "V2P_generate freq %g, temp %g, gain %g\n", frequency, static_cast<double>(temperature),
                 static_cast<double>(gain));
  // The frequency is held within the sensor's own limits, so the splines are not evaluated beyond
  // their ends.
  if (frequency < static_cast<double>(q.lowestFrequency)) frequency = static_cast<double>(q.lowestFrequency);
  if (frequency > static_cast<double>(q.highestFrequency)) frequency = static_cast<double>(q.highestFrequency);
  if (s->engine == nullptr) return;
  s->engine->V2PSplineEvaluate(frequency, temperature, gain, q.gridValues, &q.cancel, background);
  if (background) {
    // A cancelled background run stops here, so the final table is not generated from a grid that
    // may be only partly evaluated.
    if (q.cancel != 0) return;
    taskDelay(1);
  }
  s->engine->generateV2PwithOffset(s);
}
