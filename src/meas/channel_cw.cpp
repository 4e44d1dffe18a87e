// The CW measurement chain (one stage per method, 64-bit fixed point up to the conversion to
// watts, doubles after it), the sensor range change and the offset-dependent limits.
#include <cmath>
#include <cstdint>

#include "framework/istate/isvector.h"
#include "framework/oswrap.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/pit.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"

namespace {

constexpr char kSource[] = "src/meas/channel";

int64_t s64(const Nox_Int64& v) { return nox_int64ToS64(v); }
Nox_Int64 n64(int64_t v) { return nox_int64FromS64(v); }
// Low 64 bits of the product, as the processor's 64-bit multiply gives them.
int64_t mul(int64_t a, int64_t b) {
  // The unsigned operands make an overflow wrap, where a signed multiplication would be undefined.
  // 2^40 times 2^30 leaves 0 in the low 64 bits.
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// Negating through unsigned avoids overflow; the most negative value has no positive counterpart
// and comes back unchanged.
int64_t magnitude(int64_t v) { return v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v; }

void delayMicroseconds(uint32_t us) {
  // At least one tick is waited, also when the conversion gives 0. Without the timer the delay is
  // one tick whatever the argument.
  const int ticks = pit != nullptr ? pit->ticksPer_uS(pit, us) : 1;
  os_delay(ticks > 0 ? ticks : 1);
}

bool quiggleNoticePrinted = false;

}  // namespace

// ---- sensor range change ----

void Channel::changeSensorRange(int range) {
  // Stops measuring, switches the sensor and starts again, by one of two routes: peak mode
  // rebuilds the CCDF lookup and rearms the DSP, while the CW route waits for the path to settle
  // and restarts its processing. Quiggle sensors have no range to change here.
  sensor* s = sensorRecord;
  if (!hasSensor()) return;
  if (s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE) return;
  // The previous state is kept because the calibration routines call this with the interrupt
  // already stopped, and it must then stay off.
  const uint8_t wasEnabled = stopMeasInterrupt();
  measPath->DisableOverRangeInterrupt();
  Channel* other = channels[channel ^ 1];
  const bool peak = measMode.load() == PEAK_MODE;
  if (peak) {
    channel_makeSureDSPandFPGAareStopped();
    // When either channel triggers as the other's slave, both have to be stopped before the range
    // changes.
    if (other != nullptr && (peakTriggerMode == TRIG_MODE_SLAVE || other->peakTriggerMode == TRIG_MODE_SLAVE))
      other->channel_makeSureDSPandFPGAareStopped();
  }
  s->setSensorRange(s, static_cast<sensor_range_t>(range));
  if (peak) {
    // The histogram's codes are now the new range's: a running capture and the accumulation
    // start again, on a lookup in that range.
    const int ccdfState = ccdfCtrl->getProcState();
    if (ccdfState == CCDF_SINGLE_RUNNING || ccdfState == CCDF_CONTINUOUS_RUNNING || ccdfState == CCDF_CONTINUOUS_READY) {
      ccdfCtrl->blocksDone = 0;
      ccdfCtrl->setUpCCDF();
    }
    ccdfCtrl->reGenenerateLookup();
    // The slave is set up after its master: if this channel is the slave, the other goes first,
    // and if the other is the slave it follows below.
    if (other != nullptr && peakTriggerMode == TRIG_MODE_SLAVE) {
      other->channel_makeSureDSPisReadyForNewInit();
      other->channel_setup_DSP_interrupts_and_running(other->initiationMode.load());
    }
    channel_makeSureDSPisReadyForNewInit();
    channel_setup_DSP_interrupts_and_running(initiationMode.load());
    if (other != nullptr && other->peakTriggerMode == TRIG_MODE_SLAVE) {
      other->channel_makeSureDSPisReadyForNewInit();
      other->channel_setup_DSP_interrupts_and_running(other->initiationMode.load());
    }
    meas_debugPrint("changeSensorRange %d\n", range);
    return;
  }
  if (cwStuff != nullptr) cwStuff->getChannel(channel)->setSensorRange(static_cast<sensor_range_t>(range));
  // Cleared after the switch, so an overload seen in the old range is not charged to the new one.
  measPath->ClearOverRange();
  if (range != RANGE_UPPER) {
    delayMicroseconds(8000);
    // The over-range interrupt serves the automatic setting (0) in the lower range, from where the
    // range can still go up.
    if (s->kind.load() == SENSOR_KIND_EEPROM && rangeSetting == 0) measPath->EnableOverRangeInterrupt();
  } else {
    // The upper range needs longer: 25 ms as a base, 75 ms in total for a Dorvin sensor, and 50 ms
    // for others at speed state 2.
    delayMicroseconds(25000);
    if (s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_DORVIN)
      delayMicroseconds(50000);
    else if (speedState.load() == 2)
      delayMicroseconds(25000);
  }
  restartCWProcessing(1);
  if (bufferedMode.load()) clearMovingAverageFilters();
  if (wasEnabled) reconfigMeasInterrupt();
}

// ---- offset-dependent limits ----

void Channel::adjustChannelOffsetDependantData() {
  // Moves the limits to match the display offset. Levels in watts are multiplied by the offset and
  // the averaging breakpoints, which are logarithmic, are shifted by 10 * log10 of it. An offset
  // of 100 turns the -2e-08 zero drift limit into -2e-06 and a breakpoint of -10 into 10.
  sensor* s = sensorRecord;
  offsetOn = readBool(IST_sense_corr_gain2_state, channel) ? 1 : 0;
  const bool pellin = s->kind.load() == SENSOR_KIND_EEPROM && s->eepromFormat == 4;
  // The Pellin table set of the present mode: the modulation set in peak mode, the CW set otherwise.
  const Format4_V2P_table& set = s->tables.pellin[measMode.load() == PEAK_MODE ? 1 : 0];
  const double overloadWatts = s->countsToWatts != nullptr ? s->countsToWatts(s, &s->overloadCounts) : 0.0;
  double shifted[2][10];
  const double* lists[2] = {s->avgBreaks[0], s->avgBreaks[1]};
  if (offsetOn) {
    offsetMag = readState<double>(IST_sense_corr_gain2_mag, channel, nox_F64, 1.0);
    pellinZeroDriftLimit = offsetMag * -2e-08;
    pellinOverloadLevel = offsetMag * overloadWatts;
    pellinSwitchDownLevel = pellin ? set.switchLimit.wattsLower * offsetMag : 0.0;
    pellinSwitchUpLevel = pellin ? set.switchLimit.wattsUpper * offsetMag : 0.0;
    const double d = 10.0 * std::log10(offsetMag);
    for (int r = 0; r < 2; ++r) {
      const int n = s->avgBreakCount[r] < 10 ? s->avgBreakCount[r] : 10;
      // The shifted values go into a local copy, so repeated calls start from the sensor's own
      // breakpoints and do not add up.
      for (int i = 0; i < n && s->avgBreaks[r] != nullptr; ++i) shifted[r][i] = s->avgBreaks[r][i] + d;
      if (s->avgBreaks[r] != nullptr) lists[r] = shifted[r];
    }
  } else {
    // The zero drift limit is not rewritten here; channel_pleaseZeroCheck uses its fixed value
    // while the offset is off.
    offsetMag = 1.0;
    pellinOverloadLevel = overloadWatts;
    pellinSwitchDownLevel = pellin ? set.switchLimit.wattsLower : 0.0;
    pellinSwitchUpLevel = pellin ? set.switchLimit.wattsUpper : 0.0;
  }
  // Without its auto-average tables (none selected yet) the sensor has no breakpoints to move.
  if (s->setAutoAverageBreakpoints != nullptr && lists[0] != nullptr && lists[1] != nullptr)
    s->setAutoAverageBreakpoints(s, lists);
}

// ---- fixed-point stages ----

int32_t Channel::channel_zeroAdjust(int32_t raw) {
  // Subtracts the stored zero and, for EEPROM sensors, the zero's temperature correction. A raw
  // 1000 with a zero of 40 and a correction of 10 gives 950. The calibration uses the same method,
  // so both see the same zero. The subtractions are unsigned so that they wrap.
  const sensor* s = sensorRecord;
  const bool eeprom = s->kind.load() == SENSOR_KIND_EEPROM;
  const bool upper = s->sensorRange == RANGE_UPPER;
  const int32_t zero = eeprom && upper ? s->zeroUpper : s->zeroLower;
  const int32_t z = static_cast<int32_t>(static_cast<uint32_t>(raw) - static_cast<uint32_t>(zero));
  if (!eeprom) return z;
  lastZeroTempCorr = s->tc.zeroTable[upper ? 1 : 0];
  return static_cast<int32_t>(static_cast<uint32_t>(z) - static_cast<uint32_t>(lastZeroTempCorr));
}

Nox_Int64 Channel::channel_rangeAndCalAdjust(int32_t zeroAdjusted) {
  // Applies the gain that the calibration built. EEPROM gains carry 16 fraction bits, so 131072
  // doubles the reading: 131072 * 1500 >> 16 is 3000. Analog sensors have one gain and a shift of
  // 19.
  const sensor* s = sensorRecord;
  if (s->kind.load() != SENSOR_KIND_EEPROM)
    return n64(mul(static_cast<int64_t>(s->cwGainLower), zeroAdjusted) >> 19);
  const int64_t gain = s->sensorRange == RANGE_UPPER ? s64(s->cwGainUpper) : static_cast<int64_t>(s->cwGainLower);
  return n64(mul(gain, zeroAdjusted) >> 16);
}

Nox_Int64 Channel::channel_tempCorr(Nox_Int64 value) {
  sensor* s = sensorRecord;
  // 16384 stands for a factor of 1 and is used when the sensor has no correction function. The
  // factor applied last is kept in the field.
  lastTempFactor = s->tcCorrection != nullptr ? s->tcCorrection(s, &value) : n64(1 << 14);
  return n64(mul(s64(lastTempFactor), s64(value)) >> 14);
}

Nox_Int64 Channel::channel_findCalTCCorr(Nox_Int64 wanted) {
  // Searches by halving for the uncorrected value whose temperature-corrected result equals the
  // wanted one, and returns the factor at that point. The search runs from a quarter to four times
  // the wanted value and relies on the result growing with the input.
  sensor* s = sensorRecord;
  const int64_t t = s64(wanted);
  int64_t low = t >> 2;
  int64_t high = static_cast<int64_t>(static_cast<uint64_t>(t) << 2);
  Nox_Int64 f = n64(1 << 14);
  bool converged = false;
  int64_t r = 0;
  for (int pass = 0; pass < 100; ++pass) {
    const int64_t mid = (low + high) >> 1;
    const Nox_Int64 m = n64(mid);
    f = s->tcCorrection != nullptr ? s->tcCorrection(s, &m) : n64(1 << 14);
    r = mul(mid, s64(f)) >> 14;
    // The lowest bit is ignored, so 1001 matches a wanted 1000 while 999 does not.
    if ((r >> 1) == (t >> 1)) {
      converged = true;
      break;
    }
    if (r > t) high = mid;
    if (r < t) low = mid;
  }
  const Nox_Int64 rr = n64(r);
  if (converged)
    meas_debugPrint("Temp compensation did converge. TC_corr = (%x,%x), cal_char = (%x,%x)\n", f.hi, f.lo, rr.hi,
                    rr.lo);
  else
    meas_debugPrint("Temp compensation didn't converge. TC_corr = (%x,%x) cal_char = (%x,%x)\n", f.hi, f.lo, rr.hi,
                    rr.lo);
  // After 100 passes without a match the last factor tried is returned all the same; the message
  // is the sole sign of it.
  return f;
}

Nox_Int64 Channel::channel_V2P(Nox_Int64 value) {
  // Converts a voltage to power by table. The table has five segments of 64 steps, and each higher
  // segment has steps four times as wide. Small and negative values bypass the table lookup, and
  // Dorvin sensors use a straight line below a threshold.
  const sensor* s = sensorRecord;
  const bool eeprom = s->kind.load() == SENSOR_KIND_EEPROM;
  const V2P_table_u32* table = eeprom ? &s->tables.wseries.table : s->analogV2P;
  if (table == nullptr) handle_assert_error("sensor->v2pTable != NULL", kSource, __LINE__);
  const V2P_table_u32& T = *table;
  int64_t v = s64(value);
  const int32_t highWord = static_cast<int32_t>(value.hi);
  int hPlus1 = 39;
  int segment = 0;
  int point = 0;
  int64_t fraction = 0;
  if (highWord > 0) {
    const int8_t top = findHighestBit(static_cast<uint32_t>(highWord), 8);
    if (top == 31) handle_assert_error("highestBit != 31", kSource, __LINE__);
    int h = top + 32;
    if (h > 46) {
      // Input beyond the table is clipped to 2^47 - 1, which falls in the last step of segment 4.
      v = (int64_t{1} << 47) - 1;
      h = 47;
    }
    hPlus1 = h + 1;
    // Two neighbouring top bits share a segment. For 2^40 the top bit is 40, so k is 3, the
    // segment 1 and the shift 35, which gives point 32 and fraction 0.
    int k = (47 - hPlus1) >> 1;
    if (k < 0) k = 0;
    if (k > 4) k = 4;
    segment = 4 - k;
    point = static_cast<int>((v >> (33 + 2 * segment)) & 63);
    // The remainder is brought to 33 bits in whichever segment it lies, so one interpolation
    // serves them all.
    fraction = (v & ((int64_t{1} << (33 + 2 * segment)) - 1)) >> (2 * segment);
  }
  const int rangeIndex = s->sensorRange == RANGE_UPPER ? 1 : 0;
  const WSeries_V2P_area& w = s->tables.wseries;
  if (eeprom && s->type.load() == SENSOR_DORVIN && s->sensorRange != RANGE_LOWER &&
      v < s64(w.thresholdVoltage[rangeIndex])) {
    // The value is shifted down first so that the product fits 63 bits, going by the two widths:
    // 30 + 39 - 63 gives a shift of 6. The quotient is shifted back by the same amount afterwards.
    int e = static_cast<int8_t>(w.thresholdBits[rangeIndex]) + hPlus1 - 63;
    if (e < 0) e = 0;
    Nox_Int64 product = n64(mul(v >> e, static_cast<int64_t>(w.thresholdPower[rangeIndex])));
    Nox_Int64 divisor = w.thresholdVoltage[rangeIndex];
    const Nox_Int64 q = div64(&product, &divisor);
    return n64(static_cast<int64_t>(static_cast<uint64_t>(s64(q)) << (e + 15)));
  }
  // Below the first grid point the curve is a line through the origin, which also gives negative
  // values a proportional result. At 2^33 it reaches T[0][1] * 2^15.
  if ((segment == 0 && point == 0) || v < 0) return n64(mul(v, T[0][1]) >> 18);
  const Nox_Int64 f = n64(fraction);
  return linear_interpolation(&f, T[segment][point], T[segment][point + 1], 18, 15);
}

bool Channel::channel_checkForCWOverload_scw(Nox_Int64 p, uint8_t hardwareOverload) {
  const sensor* s = sensorRecord;
  const bool above = cmpr64(&p, &s->overloadCounts) > 0;
  if (s->kind.load() != SENSOR_KIND_EEPROM) return above || hardwareOverload != 0;
  // In the lower range a hardware overload of an EEPROM sensor is not reported here, since
  // channel_rangeSwitch answers it by going up or by setting its own overload flag.
  return above || (hardwareOverload != 0 && s->sensorRange == RANGE_UPPER);
}

bool Channel::channel_rangeSwitch(Nox_Int64 p, uint8_t* overload, uint8_t hardwareOverload,
                                  uint8_t* upOnHardwareOverload) {
  // Returns true when the range was changed. rangeSetting 1 holds the lower range, 2 holds the
  // upper and 0 chooses by the reading.
  const sensor* s = sensorRecord;
  if (s->sensorRange == RANGE_LOWER) {
    const bool up = cmpr64(&p, &s->switchUpperCounts) > 0 || hardwareOverload != 0;
    if (up) {
      rangeHoldOff = rangeHoldOffReload;
      // Remembers that hardware, not the reading, demanded the upper range. While this is set, a
      // low reading does not count as a reason to go down again.
      if (hardwareOverload != 0) *upOnHardwareOverload = 1;
    }
    if (rangeSetting == 2 || (rangeSetting == 0 && up)) {
      meas_debugPrint("Range Change Upper \n");
      changeSensorRange(RANGE_UPPER);
      return true;
    }
    if (rangeSetting == 1 && up) *overload = 1;
    return false;
  }
  if (s->sensorRange == RANGE_UPPER) {
    const bool down = cmpr64(&p, &s->switchLowerCounts) < 0 && *upOnHardwareOverload == 0;
    bool maySwitch = false;
    if (down) {
      const bool heldOff = s->type.load() == SENSOR_TOLVIK && s->variant == 0;
      // For a Tolvik of variant 0 low readings are counted before going down: with a reload of 3,
      // three in a row are passed over and the fourth switches. A reading that is not low starts
      // the count again.
      maySwitch = !heldOff || rangeHoldOff < 1;
      --rangeHoldOff;
    } else {
      rangeHoldOff = rangeHoldOffReload;
    }
    if (rangeSetting == 1 || (rangeSetting == 0 && maySwitch)) {
      meas_debugPrint("Range Change Lower\n");
      changeSensorRange(RANGE_LOWER);
      return true;
    }
    return false;
  }
  meas_debugPrint("channel_rangeSwitch: sensor->range %d\n", static_cast<int>(s->sensorRange));
  handle_assert_error("0", kSource, __LINE__);
  return false;
}

namespace {

// The hysteresis rule of the automatic averaging count: a one-step move needs the reading past
// the crossed level's companion; larger moves are taken at once.
template <typename Above, typename Below>
uint8_t chooseStep(uint8_t old, uint8_t fresh, Above notBelowUpper, Below notAboveLower) {
  // Going from 3 to 4 and from 4 to 3 both cross level 3, but each tests its own companion value,
  // so a reading that hovers at the level keeps the old step. A jump from 3 to 6 needs no such
  // test.
  if (fresh == old + 1) return notBelowUpper(fresh - 1) ? fresh : old;
  if (fresh + 1 == old) return notAboveLower(fresh) ? fresh : old;
  return fresh;
}

}  // namespace

uint16_t Channel::channel_calcFilterLength(Nox_Int64 p, resolution_setting_t resolution, uint16_t rangeIndex) {
  // The step is the number of breakpoints at or below the reading, so they must ascend. The chosen
  // step is kept in avgSegment, which the next call needs for its hysteresis.
  sensor* s = sensorRecord;
  const int r = rangeIndex & 1;
  const int n = s->avgBreakCount[r] < 10 ? s->avgBreakCount[r] : 10;
  uint8_t step = 0;
  while (step < n && cmpr64(&s->avgBreakCounts[r][step].counts, &p) <= 0) ++step;
  s->avgSegment = chooseStep(
      s->avgSegment, step, [&](int i) { return cmpr64(&p, &s->avgBreakHys[r][i][0].counts) >= 0; },
      [&](int i) { return cmpr64(&p, &s->avgBreakHys[r][i][1].counts) <= 0; });
  if (s->avgLengths == nullptr) handle_assert_error("sensor->avgLengths != NULL", kSource, __LINE__);
  return s->avgLengths[r][s->avgSegment][resolution & 3];
}

uint16_t Channel::channel_calcFilterLength_f64(double w, resolution_setting_t resolution, uint16_t rangeIndex) {
  sensor* s = sensorRecord;
  // Follows the same rule in watts and shares avgSegment with the fixed-point version.
  const int r = rangeIndex & 1;
  const int n = s->avgBreakCount[r] < 10 ? s->avgBreakCount[r] : 10;
  uint8_t step = 0;
  while (step < n && s->avgBreakCounts[r][step].watts <= w) ++step;
  s->avgSegment = chooseStep(
      s->avgSegment, step, [&](int i) { return w >= s->avgBreakHys[r][i][0].watts; },
      [&](int i) { return w <= s->avgBreakHys[r][i][1].watts; });
  if (s->avgLengths == nullptr) handle_assert_error("sensor->avgLengths != NULL", kSource, __LINE__);
  return s->avgLengths[r][s->avgSegment][resolution & 3];
}

bool Channel::channel_doStepDetection(Nox_Int64 p, Nox_Int64 longAverage, filter* shortFilter,
                                      uint16_t rangeIndex) {
  // Reports a step when the short average departs from the long one by more than a fraction of the
  // signal. With a shift of 3 and a long average of 8000 the threshold is 1000, so a short average
  // of 9001 triggers and 9000 does not.
  const sensor* s = sensorRecord;
  const int r = rangeIndex & 1;
  f64_i64_t sample;
  sample.i64 = p;
  const int64_t shortAverage = s64(shortFilter->step(shortFilter, sample).i64);
  const int64_t longAvg = s64(longAverage);
  const int64_t d = sub(shortAverage, longAvg);
  int64_t reference = s64(s->avgBreakCounts[r][0].counts);
  int shift = 3;
  if (s->kind.load() == SENSOR_KIND_EEPROM) {
    const bool tolvik = s->type.load() == SENSOR_TOLVIK;
    const bool aboveTolvikLevel = shortAverage > s64(noiseLevel);
    if (s->misc.stepDetectPresent) {
      reference = s64(s->misc.stepDetectCounts[r]);
      shift = static_cast<int>(s->misc.stepDetectShift[r] & 63);
      if (tolvik && !aboveTolvikLevel) shift = 0;
    } else {
      // Without settings of its own an EEPROM sensor uses a quarter. A Tolvik uses an eighth above
      // noiseLevel and the full level below it, where noise would otherwise pass for steps.
      shift = tolvik ? (aboveTolvikLevel ? 3 : 0) : 2;
    }
  }
  // Below the reference the threshold stops following the signal and stays at a fixed fraction of
  // the reference, so it does not shrink towards zero.
  const int64_t threshold = shortAverage < reference ? reference >> shift : longAvg >> shift;
  return magnitude(d) > magnitude(threshold);
}

bool Channel::channel_doStepDetection_f64(double w, double longAverage, filter* shortFilter, uint16_t rangeIndex) {
  const sensor* s = sensorRecord;
  f64_i64_t sample;
  sample.f64 = w;
  const double shortAverage = shortFilter->step(shortFilter, sample).f64;
  const double d = shortAverage - longAverage;
  const double level = s->avgBreakCounts[rangeIndex & 1][0].watts;
  // The fraction is a quarter for every sensor in this version: ldexp with -2 divides by 4.
  const double threshold = shortAverage < level ? std::ldexp(level, -2) : std::ldexp(longAverage, -2);
  return std::fabs(d) > std::fabs(threshold);
}

f64_i64_t Channel::channel_doFilteringAndStepDetect(f64_i64_t p, uint16_t pair, uint16_t rangeIndex) {
  // Averages the reading, restarts the average when the level jumps, and adapts the filter length
  // to the level. Whether readings are doubles or fixed-point is taken from the first filter pair
  // and applies to the others too.
  sensor* s = sensorRecord;
  filter* longFilter = filters[pair & 3].longFilter;
  filter* shortFilter = filters[pair & 3].shortFilter;
  const bool doubles = filters[0].longFilter->kind == 1;
  f64_i64_t a = longFilter->step(longFilter, p);
  const bool skip = readEnum(IST_trig_delay_auto, channel) != 0 && initiationMode.load() != 0;
  // The short filter is stepped inside the detection, so it does not advance while detection is
  // off, skipped or held back by a running trigger.
  if (!skip && readBool(IST_sense_average_sdet, channel) && !triggerInProgress.load()) {
    const bool step = doubles ? channel_doStepDetection_f64(p.f64, a.f64, shortFilter, rangeIndex)
                              : channel_doStepDetection(p.i64, a.i64, shortFilter, rangeIndex);
    if (step) {
      // The old level is dropped and the present reading becomes the first of the new average, so
      // the result follows the jump at once.
      longFilter->clear(longFilter);
      a = longFilter->step(longFilter, p);
      if (measMode.load() == AVERAGE_MODE) restartCWProcessing(1);
    }
  }
  if (readBool(IST_sense_average_count_auto, channel)) {
    const resolution_setting_t resolution = readEnum(IST_channel_resolution_setting, channel);
    const uint16_t c = doubles ? channel_calcFilterLength_f64(p.f64, resolution, rangeIndex)
                               : channel_calcFilterLength(p.i64, resolution, rangeIndex);
    if (c != longFilter->length) {
      longFilter->changeLength(longFilter, c);
      writeState<int32_t>(IST_sense_average_count, channel, nox_I32, c);
      if (measMode.load() == AVERAGE_MODE) {
        if (c < filterSwitchCount) {
          // The hardware filter is changed only when it is not already in the wanted mode, 1 for
          // fast and 2 for slow. The average returned was computed before the length change, which
          // takes effect with later readings.
          if (measPath->filterMode != 1) measPath->CWSetFastFilter(measPeriod, s->cwPeriod);
        } else if (measPath->filterMode != 2) {
          measPath->CWSetSlowFilter(s->cwPeriod);
        }
      }
    }
  }
  return a;
}

Nox_Int64 Channel::channel_veskFreqCorr(Nox_Int64 p) {
  sensor* s = sensorRecord;
  if (s->applyCfCorrection != nullptr) s->applyCfCorrection(s, &p);
  return p;
}

// ---- double stages ----

double Channel::channel_oldSensorFreqCorr(double w) {
  // rcf is the value that the calibration last read from IST_cal_rcf, so a change to that entry
  // shows here after the next calibration.
  return w / readState<double>(IST_sense_corr_gain1_mag, channel, nox_F64, 1.0) * rcf;
}

double Channel::channel_doFdoCorrection(double w) {
  return w / readState<double>(IST_sense_corr_gain4_mag, channel, nox_F64, 1.0);
}

double Channel::channel_dutyCycleCorr(double w) {
  if (!readBool(IST_sense_corr_dcycle_state, channel)) return w;
  // Turns the average power into the power during the pulse: 0.001 W at a duty cycle of 0.1
  // becomes 0.01 W.
  return w / readState<double>(IST_sense_corr_dcycle_mag, channel, nox_F64, 1.0);
}

double Channel::channel_offsetCorr(double w) {
  if (!readBool(IST_sense_corr_gain2_state, channel)) return w;
  // The same factor moves the limits in adjustChannelOffsetDependantData, so that readings and
  // limits stay comparable.
  return w * readState<double>(IST_sense_corr_gain2_mag, channel, nox_F64, 1.0);
}

bool Channel::channel_pleaseZeroCheck(double w) {
  // Returns true when a lower-range reading is more negative than zero drift should allow. The
  // sensor's own coefficient takes precedence over the family values.
  const sensor* s = sensorRecord;
  double threshold = -9e-10;
  if (s->kind.load() == SENSOR_KIND_EEPROM) {
    if (s->misc.zeroCheckPresent) {
      threshold = s->misc.zeroCheckCoefficient;
    } else {
      switch (s->type.load()) {
        case SENSOR_DORVIN: threshold = -9e-08; break;
        case SENSOR_TOLVIK: threshold = -9e-06; break;
        case SENSOR_VESK:
        case SENSOR_NONE: threshold = -9e-10; break;
        // With the offset on, the limit scaled by adjustChannelOffsetDependantData is used.
        case SENSOR_PELLIN: threshold = offsetOn ? pellinZeroDriftLimit : -2e-08; break;
        case SENSOR_QUIGGLE:
          if (!quiggleNoticePrinted) {
            quiggleNoticePrinted = true;
            meas_debugPrint("TODO channel_pleaseZeroCheck for QUIGGLE\n");
          }
          return false;
        default: handle_assert_error("0", kSource, __LINE__); return false;
      }
    }
  }
  if (w < threshold && s->sensorRange == RANGE_LOWER) return true;
  // Condition 1 is withdrawn here once the reading is acceptable; when the result is true, it is
  // left as it stands.
  displayPort_clearCondition(1, channel);
  return false;
}
