// The peak-path tests of a channel: the zero set and noise test and the small peak-path queries,
// the linearity sweep of the fast ADC against the calibration DAC (and its step-by-step
// commands), the pulse preparation and the video-bandwidth filter selection.
//
// A test borrows its channel (src/diag/path_steps.h) and gives it back whatever way it ends. Every
// wait is bounded: a zero ends within 120 s, an acquisition within its period and 2 s. A wait that
// expires ends the test: the set-up is put back, the channel given back and the answer is
// hap_fail. The sweep drives the tested channel's own calibration DAC and reads its calibration ADC.
#include "src/diag/path_peak.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/logging.h"
#include "framework/scpi/format.h"
#include "framework/semeval/fcode.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/semaphores.h"
#include "src/diag/path_steps.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/scpi/channel_events.h"

// The trigger-input selection of the built-in-test diagnostics.
void TrigIntAnalogSel(short channelIndex, unsigned char sel);

namespace path_peak {

// Nominal codes before the sweep adds its offset to each one. The gaps widen from 3 codes between
// the first two points to 1431 between the last two, so the points crowd together just above the
// zero crossing. Entry 0 is also the reference that calDacOffset measures the crossing against.
const uint16_t peakLinDacTable[kLinPoints] = {
    32769, 32772, 32776, 32779, 32783, 32788, 32792, 32797, 32802, 32807,
    32813, 32819, 32825, 32832, 32840, 32847, 32856, 32864, 32874, 32884,
    32894, 32906, 32918, 32931, 32944, 32959, 32974, 32991, 33008, 33027,
    33046, 33067, 33090, 33113, 33139, 33166, 33194, 33225, 33257, 33292,
    33329, 33368, 33409, 33454, 33501, 33551, 33604, 33661, 33721, 33786,
    33854, 33927, 34004, 34087, 34174, 34267, 34367, 34472, 34585, 34704,
    34831, 34967, 35111, 35264, 35427, 35600, 35785, 35981, 36190, 36413,
    36649, 36901, 37169, 37454, 37757, 38080, 38423, 38788, 39177, 39591,
    40031, 40499, 40997, 41527, 42092, 42692, 43330, 44010, 44733, 45503,
    46321, 47192, 48119, 49105, 50155, 51271, 52459, 53724, 55069, 56500,
};

// A float holds 24 significant bits, so counts beyond 2^24 are rounded on the way: 16777217 comes
// back as 16777216.
double countValue(int32_t count) { return static_cast<double>(static_cast<float>(count)); }

// All six arrays must hold n entries. The meter figures are spreads of the zeros themselves, while
// the noise figures combine the standard deviation that came with each zero.
ZeroSetFigures zeroSetFigures(const double* lowMeans, const double* highMeans, const double* cwZeros,
                              const double* lowSds, const double* highSds, const double* cwSds, int n) {
  ZeroSetFigures f{};
  f.meterLo = path_steps::getStanDev(lowMeans, n) * 100.0;
  f.meterHi = path_steps::getStanDev(highMeans, n) * 100.0;
  f.meterCW = path_steps::getStanDev(cwZeros, n) * 100.0;
  f.noiseLo = path_steps::getRSS(lowSds, n) * 100.0;
  f.noiseHi = path_steps::getRSS(highSds, n) * 100.0;
  f.noiseCW = path_steps::getRSS(cwSds, n) * 100.0;
  // The CW spread is left out of the overall number: with meterLo 0.8, meterHi 1.1 and meterCW 3.0
  // it is 1.1.
  f.number = f.meterLo > f.meterHi ? f.meterLo : f.meterHi;
  return f;
}

// Worked example: zeroHigh -0.45 gives the ADC code 0.05 × 16384 = 819.2, and (1000 - 819.2) /
// 18.1 is about 9.99. A crossing at 32780 lies 11 codes above the table's first entry, so the sum
// is about 20.99 and the answer 20. The sweep then drives its first point at 32769 + 20 = 32789.
int32_t calDacOffset(double zeroHigh, int32_t crossingCode) {
  const double v =
      (1000.0 - (zeroHigh + 0.5) * 16384.0) / 18.1 + static_cast<double>(crossingCode - peakLinDacTable[0]);
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
  // The comparisons are negated so that an undefined v is caught too: it fails v < kMax and
  // answers the upper limit. Without these two lines the cast below would be undefined behaviour
  // for values outside the 32-bit range.
  if (!(v < kMax)) return std::numeric_limits<int32_t>::max();
  if (!(v > kMin)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::trunc(v));
}

// Points with small readings get large weights, so the fit follows relative rather than absolute
// error. With a last reading of 0.5, a reading of 0.001 weighs 500² = 250000 and the last point
// weighs 1. A reading larger in magnitude than the last truncates to weight 0 and drops out of the
// fit.
void weights(const double* fadc, int n, int32_t* i_weighting) {
  if (n < 1) return;
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  for (int i = 0; i < n; ++i) {
    const double q = std::pow(fadc[n - 1] / fadc[i], 2.0);
    // q is never negative; an infinite or undefined quotient saturates.
    int32_t t = !(q < kMax) ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(q);
    if (t < 0) t = -t;
    // The cap takes effect once the last reading is more than about 22361 times the reading at
    // hand, and it also bounds the saturated value of a zero reading.
    i_weighting[i] = t > kWeightCap ? kWeightCap : t;
  }
}

// Differences between points are kept. If point 0 reads 0.0020 V the shift is 0.0025 V, and a
// point at 1.0000 V becomes 1.0025 V. The shift is taken before the loop, so out may be the same
// array as volts.
void adjustVolts(const double* volts, int n, double* out) {
  if (n < 1) return;
  const double shift = kFirstPointVolts - volts[0];
  for (int i = 0; i < n; ++i) out[i] = volts[i] + shift;
}

namespace {

// Closed-form least squares from five running sums; a null w counts each point once. For the
// points (1,3) and (2,5) the sums are 2, 3, 8, 5 and 13, so the slope is (24 - 26) / -1 = 2 and
// the intercept (40 - 39) / 1 = 1.
Line fit(const double* x, const double* y, const int32_t* w, int n) {
  double i_numPts = 0, swx = 0, swy = 0, swxx = 0, swxy = 0;
  for (int i = 0; i < n; ++i) {
    const double wi = w != nullptr ? static_cast<double>(w[i]) : 1.0;
    // Despite its name this is the sum of the weights, which equals the number of points only when
    // w is null.
    i_numPts += wi;
    swx += wi * x[i];
    swy += wi * y[i];
    swxx += wi * x[i] * x[i];
    swxy += wi * x[i] * y[i];
  }
  Line l;
  const double d1 = swx * swx - i_numPts * swxx;
  const double d2 = i_numPts * swxx - swx * swx;
  // Both denominators vanish when the weighted x values all coincide or the weights add up to 0.
  // The line then goes back with ok still false and must not be used.
  if (d1 == 0.0 || d2 == 0.0) return l;
  l.slope = (swx * swy - i_numPts * swxy) / d1;
  l.intercept = (swxx * swy - swxy * swx) / d2;
  // A zero slope is refused because percentErrors divides by it.
  l.ok = std::isfinite(l.slope) && std::isfinite(l.intercept) && l.slope != 0.0;
  return l;
}

}  // namespace

Line weightedFit(const double* x, const double* y, const int32_t* w, int n) { return fit(x, y, w, n); }
// The null weight pointer is what selects weight 1 in fit.
Line plainFit(const double* x, const double* y, int n) { return fit(x, y, nullptr, n); }

// Turns the line round to find the x that each y implies and compares it with the real x. On the
// line y = 2x + 1, the point x = 2, y = 5.1 implies 2.05, an error of 2.5 percent. The caller must
// pass a line whose ok is true and x values that are not 0.
double percentErrors(const double* x, const double* y, int n, const Line& line, double* perr) {
  double d_maxPE = 0.0, d_minPE = 0.0;
  for (int i = 0; i < n; ++i) {
    const double best = (y[i] - line.intercept) / line.slope;
    perr[i] = (best - x[i]) * 100.0 / x[i];
    if (perr[i] > d_maxPE) d_maxPE = perr[i];
    if (perr[i] < d_minPE) d_minPE = perr[i];
  }
  // The answer is a magnitude and drops the sign: errors between -3 and +2 answer 3.
  return d_maxPE > -d_minPE ? d_maxPE : -d_minPE;
}

}  // namespace path_peak

using namespace path_peak;

namespace {

// The arrays of the last linearity run, whichever channel it was on.
uint32_t peakLinCdac[kLinPoints];
// Calibration volts after adjustVolts, the x values of both fits, not the volts as read.
double peakLinCadc[kLinPoints];
// Fast-ADC readings scaled by 2^-31, the y values of both fits. They are filled point by point, so
// a sweep that stops early leaves the later entries as they were.
double peakLinFadc[kLinPoints];
// Written only after a usable weighted fit, so it can belong to an earlier run than the other
// three arrays.
double peakLinPerr[kLinPoints];

// The set-up the linearity preparation saves for its restoring call.
struct {
  bool continuous = false;
  int32_t meterMode = 0;
  // The code peakSetup answered; endCalDacDrive writes it back on the restoring call.
  uint16_t calDac = 0;
} linSaved;

// The settings the pulse preparation saves for its restoring call.
struct {
  int32_t sensorMode = 0;
  // Read and written at element ch * 4 of their records, unlike the trace settings, which use
  // element ch.
  double gateStart = 0, gateLength = 0;
  int32_t trigSource = 0, trigDelayAuto = 0;
  double traceStart = 0, traceLength = 0;
  int32_t traceUnit = 0;
  bool traceStat = false, tcUpdate = false;
  bool continuous = false;
  int32_t meterMode = 0;
  // True from a preparation until its restore; kind and type below mean something only while it is
  // set.
  bool recordSaved = false;
  int32_t kind = SENSOR_KIND_NONE;
  sensor_type_t type = SENSOR_NONE;
  bool absentWhilePrepared = false;   // the bandwidth correction marked the record absent
} pulseSaved;

// The count last accepted by setZeroIterations (or read by a zero-set run); its record stores a
// refused count before the handler sees it, and the refusal puts this one back.
std::atomic<bool> iterationsKnown{false};
// Meaningful only once iterationsKnown is true.
std::atomic<int32_t> iterationsInForce{0};

constexpr int32_t kFilterRate = 31250000, kFilterSampleRate = 100000000;
// Written into the sensor record by prepPeakPulse and compared there later to recognise a record
// that is already faked.
constexpr sensor_type_t kFakedSensorType = static_cast<sensor_type_t>(10);

// Null until cwStuff exists, so each caller tests the answer before using it.
MotherboardTriggerControl* trigControl() { return cwStuff != nullptr ? cwStuff->trigCtrl : nullptr; }

void setCalDac(Channel* c, uint16_t code) { c->measPath->SetCALDac(code); }

// The ADC's value times 5.0, which callers take as volts: 0.2 becomes 1.0 V.
double calReading(Channel* c) { return static_cast<double>(c->measPath->GetCALadc()) * 5.0; }

// One raw acquisition's first value × 2^-31; false when the acquisition failed.
bool fastReading(Channel* c, double* value) {
  dspInterface::dsp_raw_meas_tag raw{};
  // A missing DSP counts as a failed acquisition. On failure *value is left untouched, so callers
  // must look at the answer first.
  if (c->measPath->dsp == nullptr || c->InitAndFetchRawMeasurement(&raw) == 0) return false;
  *value = static_cast<double>(scaleByPowerOfTwo(raw.LRangeMean, -31));
  return true;
}

// The peak-path set-up of the sweep and of its preparation; answers the calibration DAC's value
// before the sweep.
uint16_t peakSetup(Channel* c) {
  MeasPath* p = c->measPath;
  if (p->dsp != nullptr) p->dsp->write_dspV2PcorrectionOn(false);
  p->SetMeterRange(0);
  // Must be read before the caller writes its first sweep code, or the restore would put back a
  // sweep code instead of the original value.
  const uint16_t saved = p->peakCtrl != nullptr ? p->peakCtrl->GetDACValue(CAL_DAC) : 0;
  p->enableQuiggleAutoZero(false);
  if (p->peakCtrl != nullptr) p->peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_PEAK_RATIO);
  if (MotherboardTriggerControl* t = trigControl()) t->calDacTrigDacSel(2);
  return saved;
}

// Undoes the selection of 2 made in peakSetup before writing the old code, so the two functions
// have to be called as a pair.
void endCalDacDrive(Channel* c, uint16_t savedDac) {
  if (MotherboardTriggerControl* t = trigControl()) t->calDacTrigDacSel(0);
  setCalDac(c, savedDac);
}

// Both linearity commands write 0 here when they finish, and treat a requested size of 0 as
// leaving the record alone.
void sampleSize(int32_t size) { writeState<int32_t>(IST_diagPeakSampleSize, 0, nox_I32, size); }

void writeF64(const Is_IdStruct* d, int element, double v) { writeState<double>(d, element, nox_F64, v); }

// No copy is made: the block points straight at the array, which therefore has to outlive it. The
// static arrays do, but a later run changes the contents under a block still being held.
void toBigEndianBlock(Nox_Block* blk, const void* array, uint32_t bytes) {
  if (blk != nullptr) *blk = {bytes, static_cast<const uint8_t*>(array)};
}

}  // namespace

// ---- Zero set ----

HapCode setZeroIterations(int32_t count) {
  // One zero has no spread, so the smallest usable count is 2.
  if (count < 2) {
    // With no accepted count to fall back on, the record is reset instead, and only if the handle
    // already exists.
    if (iterationsKnown.load())
      writeState<int32_t>(IST_zeroSetIterations, 0, nox_I32, iterationsInForce.load());
    else if (istateHandle != nullptr)
      istateHandle->lockedReset(istateHandle, IST_zeroSetIterations, 0);
    return hap_illegalParmValue;
  }
  // The count is stored before the flag, so a thread that sees the flag set also finds a valid
  // count.
  iterationsInForce = count;
  iterationsKnown = true;
  return hap_OK;
}

// Runs the requested number of zeros back to back, collects the means and standard deviations each
// leaves behind, and reduces them at the end. After the set-up starts, a failure only clears ok,
// so the clean-up at the bottom runs on each path.
HapCode peakZeroSet(const Nox_IntAlignStruct* sfx) {
  path_steps::Borrow b;
  if (const HapCode h = b.claim(sfx); h != hap_OK) return h;
  Channel* c = b.channel();
  const int ch = b.index();
  const int32_t n = readState<int32_t>(IST_zeroSetIterations, 0, nox_I32, 0);
  // Refused before the pop-up is raised or any mode is changed, so nothing needs undoing here.
  if (n < 2) return hap_illegalParmValue;
  iterationsInForce = n;
  iterationsKnown = true;
  path_steps::popUp("Performing Zero Set and \nNoise selfTest...");
  // Has to come before toTriggered, which changes the mode that giveBack must later restore.
  b.saveModes();
  bool ok = b.toTriggered();
  if (ok) b.rangeCalRequest(true);
  corvid1_printf(2, "GainRatio = %f, %f\n", static_cast<double>(c->measPath->gainRatio),
                 static_cast<double>(1.0f / c->measPath->gainRatio));

  std::vector<double> hiMean, loMean, hiSd, loSd, cwZero, cwSd;
  for (int32_t i = 0; ok && i < n; ++i) {
    // Raised only once the first zero has finished, so that zero runs without it and the remaining
    // ones with it.
    if (i == 1) writeBool(IST_diag_zero_dtd, 0, true);
    if (!b.zeroRequest()) {
      ok = false;
      break;
    }
    const sensor* s = c->sensorRecord;
    // Element 0 is the high-gain path and element 1 the low-gain path. The cast to signed matters
    // because the counts may be negative.
    const int32_t zh = static_cast<int32_t>(s->peakZero[0]), zl = static_cast<int32_t>(s->peakZero[1]);
    const int32_t sh = static_cast<int32_t>(s->peakZeroSd[0]), sl = static_cast<int32_t>(s->peakZeroSd[1]);
    // The half is added to each mean alike and so does not change their standard deviation.
    hiMean.push_back(countValue(zh) + 0.5);
    loMean.push_back(countValue(zl) + 0.5);
    hiSd.push_back(countValue(sh));
    loSd.push_back(countValue(sl));
    cwZero.push_back(static_cast<double>(c->cwZeroMean.load()));
    cwSd.push_back(static_cast<double>(c->cwZeroSD));
    corvid1_printf(2, "zero %d: hi %d lo %d, hi sd %d lo sd %d, cw %g sd %g\n", static_cast<int>(i), zh, zl, sh, sl,
                   cwZero.back(), cwSd.back());
  }
  // Reached with ok true only if no zero failed, which guarantees that each vector holds the n
  // entries zeroSetFigures reads. After a failure the result records keep their previous values.
  if (ok) {
    const ZeroSetFigures f = zeroSetFigures(loMean.data(), hiMean.data(), cwZero.data(), loSd.data(), hiSd.data(),
                                            cwSd.data(), n);
    writeF64(IST_zeroSetMeterLo, ch, f.meterLo);
    writeF64(IST_zeroSetMeterHi, ch, f.meterHi);
    writeF64(IST_zeroSetMeterCW, ch, f.meterCW);
    writeF64(IST_meterNoiseLo, ch, f.noiseLo);
    writeF64(IST_meterNoiseHi, ch, f.noiseHi);
    writeF64(IST_meterNoiseCW, ch, f.noiseCW);
    writeF64(IST_zeroSetNumber, ch, f.number);
    corvid1_printf(2, "   per d_zeroSetMeterChALo %f \n", f.meterLo);
    corvid1_printf(2, "   per d_zeroSetMeterChAHi %f \n", f.meterHi);
    corvid1_printf(2, "   per d_zeroSetMeterChACW %f \n", f.meterCW);
    corvid1_printf(2, "   per d_meterNoiseChALo %f \n", f.noiseLo);
    corvid1_printf(2, "   per d_meterNoiseChAHi %f \n", f.noiseHi);
    corvid1_printf(2, "   per d_meterNoiseChACW %f \n", f.noiseCW);
  }
  b.rangeCalRequest(false);
  writeBool(IST_diag_zero_dtd, 0, false);
  // giveBack stands first in the expression so that it is called even when ok is already false.
  ok = b.giveBack() && ok;
  path_steps::popDown();
  return ok ? hap_OK : hap_fail;
}

// Reports what the last zero left in the sensor record and starts no new one. The values are raw
// counts without the half that peakZeroSet adds, and null pointers are skipped.
HapCode getPeakZeros(double* lowMean, double* highMean, double* lowSd, double* highSd, const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  int ch = 0;
  if (const HapCode h = path_steps::selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  const sensor* s = c->sensorRecord;
  if (lowMean != nullptr) *lowMean = static_cast<double>(static_cast<int32_t>(s->peakZero[1]));
  if (highMean != nullptr) *highMean = static_cast<double>(static_cast<int32_t>(s->peakZero[0]));
  if (lowSd != nullptr) *lowSd = static_cast<double>(static_cast<int32_t>(s->peakZeroSd[1]));
  if (highSd != nullptr) *highSd = static_cast<double>(static_cast<int32_t>(s->peakZeroSd[0]));
  return hap_OK;
}

HapCode getPeakDACSettings(uint16_t* input, uint16_t* lowGain, uint16_t* highGain, const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  int ch = 0;
  if (const HapCode h = path_steps::selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  // The locals give GetOffsetDACs valid targets even when the caller passes null for values it
  // does not want.
  uint16_t in = 0, lo = 0, hi = 0;
  c->measPath->GetOffsetDACs(&in, &lo, &hi);
  if (input != nullptr) *input = in;
  if (lowGain != nullptr) *lowGain = lo;
  if (highGain != nullptr) *highGain = hi;
  return hap_OK;
}

HapCode getPeakGainRatioValues(float* low, float* high, float* ratio, const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  int ch = 0;
  if (const HapCode h = path_steps::selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  if (low != nullptr) *low = c->getPeakPathLoGainValue();
  if (high != nullptr) *high = c->getPeakPathHiGainValue();
  if (ratio != nullptr) *ratio = c->getPeakPathGainRatioValue();
  return hap_OK;
}

// ---- Linearity ----

HapCode peakLinearity(const Nox_IntAlignStruct* sfx, int32_t size) {
  path_steps::Borrow b;
  if (const HapCode h = b.claim(sfx); h != hap_OK) return h;
  Channel* c = b.channel();
  const int ch = b.index();
  path_steps::popUp("Performing Peak \nLinearity selfTest...");
  if (size != 0) sampleSize(size);
  b.saveModes();
  // Set after saveModes, so the saved mode is the one from before the test.
  c->measMode = PEAK_MODE;
  // Remembers whether peakSetup ran. Without it, a failure before the set-up would write
  // savedDac's initial 0 into the DAC.
  bool setUp = false;
  uint16_t savedDac = 0;
  // The zero is requested only if the channel reached the triggered state.
  bool ok = b.toTriggered() && b.zeroRequest();
  HapCode result = hap_fail;
  if (ok) {
    savedDac = peakSetup(c);
    setUp = true;
    // The crossing: the first code whose reading is not negative (a reading of exactly 0 is
    // taken as none yet).
    double d_fadcZero = 0.0, d_calADCZero = 0.0;
    int32_t i_calDACZero = 0;
    // Tries at most 195 codes, 32710 to 33098, with one acquisition each. If 32768 reads -0.002
    // and 32770 reads 0.0001, the loop ends with the crossing at 32770.
    for (int code = kSearchFirst; ok && code <= kSearchLast && d_fadcZero == 0.0; code += kSearchStep) {
      setCalDac(c, static_cast<uint16_t>(code));
      const double volts = calReading(c);
      double f = 0.0;
      if (!fastReading(c, &f)) {
        ok = false;
        break;
      }
      if (f >= 0.0 && d_fadcZero == 0.0) {
        d_fadcZero = f;
        i_calDACZero = code;
        d_calADCZero = volts;
      }
    }
    // No code gave a positive reading, so there is no starting point for the sweep and the table
    // is not driven.
    if (ok && d_fadcZero == 0.0) {
      corvid1_printf(2, "ZERO NOT FOUND - ERROR\n");
      ok = false;
    }
    if (ok) {
      corvid1_printf(2, "crossing: code %d, fadc %g, cal %g V\n", static_cast<int>(i_calDACZero), d_fadcZero,
                     d_calADCZero);
      // The zero count is a fraction of the ADC's full scale in units of 2^-31, as the readings are.
      const double d_zeroHi = std::ldexp(static_cast<double>(static_cast<int32_t>(c->sensorRecord->peakZero[0])), -31);
      const int32_t i_calDacOffset = calDacOffset(d_zeroHi, i_calDACZero);
      double cal[kLinPoints];
      for (int i = 0; ok && i < kLinPoints; ++i) {
        // The sum is formed in signed arithmetic because the offset can be negative: 32769 with an
        // offset of -40 gives 32729.
        peakLinCdac[i] = static_cast<uint32_t>(static_cast<int32_t>(peakLinDacTable[i]) + i_calDacOffset);
        setCalDac(c, static_cast<uint16_t>(peakLinCdac[i] & 0xFFFFu));
        cal[i] = calReading(c);
        if (!fastReading(c, &peakLinFadc[i])) ok = false;
      }
      if (ok) {
        int32_t i_weighting[kLinPoints];
        // Needs the complete sweep, since each weight is relative to the last reading.
        weights(peakLinFadc, kLinPoints, i_weighting);
        // Besides aligning the volts, this puts point 0 at 0.0045 V, which keeps percentErrors
        // from dividing by zero there.
        adjustVolts(cal, kLinPoints, peakLinCadc);
        // Used only for the log line; the reported error comes from the weighted line.
        const Line plain = plainFit(peakLinCadc, peakLinFadc, kLinPoints);
        const Line line = weightedFit(peakLinCadc, peakLinFadc, i_weighting, kLinPoints);
        corvid1_printf(2, "slope_orig %g intercept_orig %g, d_slope %g d_intercept %g\n", plain.slope,
                       plain.intercept, line.slope, line.intercept);
        if (!line.ok) {
          corvid1_printf(2, "peakLinearity: zero or undefined slope\n");
        } else {
          const double worst = percentErrors(peakLinCadc, peakLinFadc, kLinPoints, line, peakLinPerr);
          corvid1_printf(2, "i      i_calDacVal[i]  d_calAdcValAdjusted[i] d_fadcVal[i]  d_perError[i]\n");
          for (int i = 0; i < kLinPoints; ++i)
            corvid1_printf(2, "%d %u %g %g %g\n", i, static_cast<unsigned>(peakLinCdac[i]), peakLinCadc[i],
                           peakLinFadc[i], peakLinPerr[i]);
          corvid1_printf(2, "worst percent error %g\n", worst);
          writeF64(IST_linearityPerError, ch, worst);
          result = hap_OK;
        }
      }
    }
  }
  // The DAC is put back while the channel is still borrowed, before giveBack hands it over.
  if (setUp) endCalDacDrive(c, savedDac);
  // A failed give-back turns even a finished sweep into hap_fail, although its worst error has
  // already been written.
  if (!b.giveBack()) result = hap_fail;
  sampleSize(0);
  path_steps::popDown();
  if (!ok) result = hap_fail;
  return result;
}

// A pair of calls: a non-zero on prepares the channel and zero restores it. In between, getRADCVal
// and getCalADCVal can read single points. The modes go into linSaved rather than the Borrow,
// because they must survive until the second call.
HapCode prepPeakLin(const Nox_IntAlignStruct* sfx, uint8_t on, int32_t size) {
  path_steps::Borrow b;
  if (const HapCode h = b.claim(sfx); h != hap_OK) return h;
  Channel* c = b.channel();
  if (on != 0) {
    // Both modes are saved before the lines below change them.
    linSaved.continuous = c->initiationMode.load() == INITIATION_CONTINUOUS;
    linSaved.meterMode = c->measMode.load();
    c->measMode = PEAK_MODE;
    bool ok = !linSaved.continuous || path_steps::toTriggered(c);
    if (size != 0) sampleSize(size);
    ok = ok && path_steps::zeroRequest(c);
    // peakSetup has not run yet, so undoing the modes and the sample size is enough and the DAC
    // needs no restoring.
    if (!ok) {
      path_steps::giveBack(c, linSaved.meterMode, linSaved.continuous);
      sampleSize(0);
      return hap_fail;
    }
    linSaved.calDac = peakSetup(c);
    corvid1_printf(2, "...PrepLin Completed\n");
    return hap_OK;
  }
  endCalDacDrive(c, linSaved.calDac);
  const bool ok = path_steps::giveBack(c, linSaved.meterMode, linSaved.continuous);
  sampleSize(0);
  corvid1_printf(2, "...PrepLin Restored\n");
  return ok ? hap_OK : hap_fail;
}

// Starts a fresh acquisition on each call; when it fails, *out keeps its old value.
HapCode getRADCVal(const Nox_IntAlignStruct* sfx, double* out) {
  Channel* c = nullptr;
  int ch = 0;
  if (const HapCode h = path_steps::selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  double v = 0.0;
  if (!fastReading(c, &v)) return hap_fail;
  if (out != nullptr) *out = v;
  return hap_OK;
}

// Only reads the calibration ADC and triggers no acquisition, so it cannot fail once the channel
// is selected.
HapCode getCalADCVal(const Nox_IntAlignStruct* sfx, double* out) {
  Channel* c = nullptr;
  int ch = 0;
  if (const HapCode h = path_steps::selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  const double v = calReading(c);
  corvid1_printf(2, "   ^^^ getCalADCVal call - chan %d Volts %g\n", ch + 1, v);
  if (out != nullptr) *out = v;
  return hap_OK;
}

// The number of points, not bytes: the block of codes is 400 bytes long and the blocks of doubles
// are 800 each.
HapCode getPeakLinSize(uint16_t* out) {
  if (out != nullptr) *out = kLinPoints;
  return hap_OK;
}

HapCode getPeakLinCdac(Nox_Block* blk) {
  toBigEndianBlock(blk, peakLinCdac, sizeof peakLinCdac);
  return hap_OK;
}
HapCode getPeakLinCadc(Nox_Block* blk) {
  toBigEndianBlock(blk, peakLinCadc, sizeof peakLinCadc);
  return hap_OK;
}
HapCode getPeakLinFadc(Nox_Block* blk) {
  toBigEndianBlock(blk, peakLinFadc, sizeof peakLinFadc);
  return hap_OK;
}
// The channel suffix is ignored because the arrays hold the last run, whichever channel that was.
HapCode getPeakLinPerr(const Nox_IntAlignStruct*, Nox_Block* blk) {
  toBigEndianBlock(blk, peakLinPerr, sizeof peakLinPerr);
  return hap_OK;
}
// The B forms answer the same shared arrays as the plain forms.
HapCode getPeakLinCdacB(Nox_Block* blk) { return getPeakLinCdac(blk); }
HapCode getPeakLinCadcB(Nox_Block* blk) { return getPeakLinCadc(blk); }
HapCode getPeakLinFadcB(Nox_Block* blk) { return getPeakLinFadc(blk); }

// ---- Pulse preparation, video bandwidth ----

namespace {

void allFiltersOff(dspInterface* dsp) {
  if (dsp == nullptr) return;
  dsp->select_filter(VIDEO_BW_LOW, 0, 1);
  dsp->select_filter(VIDEO_BW_MEDIUM, 0, 1);
  dsp->select_filter(VIDEO_BW_HIGH, 0, 1);
}

// Marks the sensor record absent while the channel's temperature task is outside its table
// regeneration. That task holds calibrationSem through a regeneration and is woken only while an
// EEPROM sensor is fitted: a record marked absent in the middle of one would leave the semaphore
// held, and every zero of the channel waiting for it, until the record is marked present again.
// False when the semaphore was not free within the zero's bound (the record is marked anyway).
bool markSensorAbsent(Channel* c) {
  const bool free = semTake(c->calibrationSem, path_steps::zeroTimeoutTicks()) == OK;
  if (!free)
    corvid1_printf(1, "prepPeakPulse: channel %d's temperature task kept its tables\n", static_cast<int>(c->channel));
  c->sensorRecord->kind = SENSOR_KIND_NONE;
  // Given back only if it was taken here; otherwise this would release a semaphore the temperature
  // task still holds.
  if (free) semGive(c->calibrationSem);
  return free;
}

// The channel task picks the events it waits for when it starts waiting, by whether its sensor
// record reads present: after the record read absent it may wait without the mode change (0x400)
// among them. Once the record reads present again, event 1 (to triggered, which the channel is
// here or is switched to next) wakes it so that it waits for every event again.
bool rearm(Channel* c) { return path_steps::toTriggered(c); }

// Rebuilds the filter coefficients with the sensor record marked absent, loads them into the DSP
// and leaves the HIGH filter selected. A semaphore timeout does not stop the work and only shows
// in the answer.
bool bandwidthCorrection(Channel* c, int ch) {
  const bool ok = markSensorAbsent(c);
  MeasPath* p = c->measPath;
  // A non-zero answer means the read failed, and the default data then stands in for it.
  if (p->ReadEeprom() != 0) {
    corvid1_printf(1, " Valid MB eeprom read failed , using default data for MB EEPROM, channel A\n");
    p->DefaultEepromData();
  }
  c->channel_generateCombinedVBFRTables();
  c->channel_generateMergedFilterCoefficients();
  if (dspInterface* dsp = p->dsp) {
    // Ranges and filters are numbered from 1 but stored from 0, so r = 2, f = 3 sends
    // mergedBandwidth[1].filters[2]. Six sets are sent in all.
    for (int r = 1; r <= 2; ++r)
      for (int f = 1; f <= 3; ++f)
        dsp->write_filter_coefficients(static_cast<videoBW_t>(f), static_cast<sensor_range_t>(r),
                                       c->mergedBandwidth[r - 1].header, kFilterRate,
                                       &c->mergedBandwidth[r - 1].filters[f - 1], kFilterSampleRate);
    dsp->select_filter(VIDEO_BW_LOW, 0, 1);
    dsp->select_filter(VIDEO_BW_MEDIUM, 0, 1);
    dsp->select_filter(VIDEO_BW_HIGH, 1, 1);
  }
  writeEnum(IST_sense_videoBW, ch, VIDEO_BW_HIGH);
  corvid1_printf(2, "BW Correction Done, Filter set to HIGH \n");
  return ok;
}

}  // namespace

// With on zero it restores what the last preparation saved; otherwise it fakes an EEPROM sensor
// and applies the pulse settings. bw chooses between two preparations: 0 zeroes the channel first,
// any other value runs the bandwidth correction at the end.
HapCode prepPeakPulse(const Nox_IntAlignStruct* sfx, uint8_t on, uint8_t bw, double gateStart, double gateLength,
                      double traceStart, double traceLength, uint8_t trig) {
  path_steps::Borrow b;
  if (const HapCode h = b.claim(sfx); h != hap_OK) return h;
  Channel* c = b.channel();
  const int ch = b.index();
  // The gating records are indexed in steps of four per channel, so channel index 1 uses element
  // 4.
  const int gate = ch * 4;
  sensor* s = c->sensorRecord;
  if (on == 0) {
    // The record as the preparation found it, once: a restore with no preparation outstanding
    // only marks it absent.
    if (pulseSaved.recordSaved) {
      // After a bandwidth correction kind reads NONE here, so type goes back first and the record
      // turns present only with its real type in place.
      s->type = pulseSaved.type;
      s->kind = pulseSaved.kind;
      pulseSaved.recordSaved = false;
    } else {
      s->kind = SENSOR_KIND_NONE;
    }
    writeEnum(IST_sense_sensorMode, ch, pulseSaved.sensorMode);
    writeF64(IST_sense_timeGatingStart, gate, pulseSaved.gateStart);
    writeF64(IST_sense_timeGatingLength, gate, pulseSaved.gateLength);
    writeEnum(IST_trig_source, ch, pulseSaved.trigSource);
    writeEnum(IST_trig_delay_auto, ch, pulseSaved.trigDelayAuto);
    writeF64(IST_sense_traceStart, ch, pulseSaved.traceStart);
    writeF64(IST_sense_traceLength, ch, pulseSaved.traceLength);
    writeEnum(IST_trac_unit, ch, pulseSaved.traceUnit);
    writeBool(IST_trac_stat, ch, pulseSaved.traceStat);
    writeBool(IST_diag_TC_update, 0, pulseSaved.tcUpdate);
    TrigIntAnalogSel(static_cast<short>(ch), 0);
    allFiltersOff(c->measPath->dsp);
    writeEnum(IST_sense_videoBW, ch, VIDEO_BW_OFF);
    // Waking the channel task is needed only if the preparation left the record absent, and it
    // must follow the restoring of the record, because the task looks at it when it starts
    // waiting.
    bool ok = !pulseSaved.absentWhilePrepared || rearm(c);
    pulseSaved.absentWhilePrepared = false;
    ok = path_steps::giveBack(c, pulseSaved.meterMode, pulseSaved.continuous) && ok;
    corvid1_printf(2, "prepPeakPulse ..Restored\n");
    return ok ? hap_OK : hap_fail;
  }
  // The record as it was, for the restoring call; a second preparation keeps the first's.
  if (!pulseSaved.recordSaved || s->type.load() != kFakedSensorType || s->kind.load() != SENSOR_KIND_EEPROM) {
    pulseSaved.kind = s->kind.load();
    pulseSaved.type = s->type.load();
    pulseSaved.recordSaved = true;
  }
  // The zero is taken with the record marked absent and the channel in peak mode, before the faked
  // sensor goes in.
  if (bw == 0) {
    corvid1_printf(2, "prepPeakPulse1 zero\n");
    pulseSaved.meterMode = c->measMode.load();
    const bool absent = markSensorAbsent(c);
    c->measMode = PEAK_MODE;
    // No pulse setting has been changed yet, so putting back the record and the meter mode undoes
    // everything done so far.
    if (!absent || !path_steps::zeroRequest(c)) {
      s->type = pulseSaved.type;
      s->kind = pulseSaved.kind;
      pulseSaved.recordSaved = false;
      path_steps::giveBack(c, pulseSaved.meterMode, false);
      return hap_fail;
    }
  }
  corvid1_printf(2, "prepPeakPulse2 sensor faked\n");
  // The type is set before the kind, so a record that was absent does not read present with a
  // stale type.
  s->type = kFakedSensorType;
  s->kind = SENSOR_KIND_EEPROM;
  corvid1_printf(2, "prepPeakPulse3 settings\n");
  // From here on each setting is read into pulseSaved just before it is overwritten; swapping a
  // pair would save the test's value and lose the original.
  pulseSaved.sensorMode = readEnum(IST_sense_sensorMode, ch);
  writeEnum(IST_sense_sensorMode, ch, 1);
  pulseSaved.gateStart = readState<double>(IST_sense_timeGatingStart, gate, nox_F64, 0.0);
  writeF64(IST_sense_timeGatingStart, gate, gateStart);
  pulseSaved.gateLength = readState<double>(IST_sense_timeGatingLength, gate, nox_F64, 0.0);
  writeF64(IST_sense_timeGatingLength, gate, gateLength);
  pulseSaved.trigSource = readEnum(IST_trig_source, ch);
  writeEnum(IST_trig_source, ch, 2);
  pulseSaved.trigDelayAuto = readEnum(IST_trig_delay_auto, ch);
  corvid1_printf(2, "prepPeakPulse3b storedTrigDelAuto %d\n", static_cast<int>(pulseSaved.trigDelayAuto));
  writeEnum(IST_trig_delay_auto, ch, 0);
  pulseSaved.traceStart = readState<double>(IST_sense_traceStart, ch, nox_F64, 0.0);
  writeF64(IST_sense_traceStart, ch, traceStart);
  pulseSaved.traceLength = readState<double>(IST_sense_traceLength, ch, nox_F64, 0.0);
  writeF64(IST_sense_traceLength, ch, traceLength);
  pulseSaved.traceUnit = readEnum(IST_trac_unit, ch);
  writeEnum(IST_trac_unit, ch, 0);
  pulseSaved.traceStat = readBool(IST_trac_stat, ch);
  writeBool(IST_trac_stat, ch, true);
  corvid1_printf(2, "prepPeakPulse4 triggered\n");
  // Sampled before toTriggered can change the initiation mode.
  pulseSaved.continuous = c->initiationMode.load() == INITIATION_CONTINUOUS;
  // After the zero the record read absent: event 1 also when the channel is triggered already.
  bool ok = (!pulseSaved.continuous && bw != 0) || path_steps::toTriggered(c);
  corvid1_printf(2, "prepPeakPulse5 temperature updates off\n");
  pulseSaved.tcUpdate = readBool(IST_diag_TC_update, 0);
  writeBool(IST_diag_TC_update, 0, false);
  corvid1_printf(2, "prepPeakPulse6 mode change\n");
  // Sent after the record and settings are in place. A failure does not stop the preparation but
  // makes the answer hap_fail.
  if (scpi_sendEventToChannelAndWait(c, MODE_EVENT) != OK) ok = false;
  corvid1_printf(2, "prepPeakPulse7 V2P correction off\n");
  if (c->measPath->dsp != nullptr) c->measPath->dsp->write_dspV2PcorrectionOn(false);
  // Comes after the mode change because it marks the record absent, and a channel task that has
  // seen it absent may no longer wait for that event.
  if (bw != 0) {
    if (!bandwidthCorrection(c, ch)) ok = false;
    // Set even when the correction reported failure, since the record is marked absent either way
    // and the restore has to wake the task.
    pulseSaved.absentWhilePrepared = true;
  }
  // A trig of 1 selects input 1 and a trig of 2 selects input 0; any other value leaves the
  // selection as it is.
  if (trig == 1) TrigIntAnalogSel(static_cast<short>(ch), 1);
  if (trig == 2) TrigIntAnalogSel(static_cast<short>(ch), 0);
  corvid1_printf(2, "prepPeakPulse8 done\n");
  return ok ? hap_OK : hap_fail;
}

// Switches all three filters off before selecting one, so two are never left selected together.
HapCode setPeakBWFilter(const Nox_IntAlignStruct* sfx, int32_t sel) {
  Channel* c = nullptr;
  int ch = 0;
  if (const HapCode h = path_steps::selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  // Checked before any filter is touched; it also keeps sel within kNames, which is indexed with
  // it below.
  if (sel < VIDEO_BW_OFF || sel > VIDEO_BW_HIGH) return hap_illegalParmValue;
  dspInterface* dsp = c->measPath->dsp;
  allFiltersOff(dsp);
  static const char* const kNames[] = {"OFF", "LOW", "MED", "HI"};
  if (sel != VIDEO_BW_OFF && dsp != nullptr) dsp->select_filter(static_cast<videoBW_t>(sel), 1, 1);
  corvid1_printf(2, "setPeakBWFilter - %s\n", kNames[sel]);
  writeEnum(IST_sense_videoBW, ch, sel);
  return hap_OK;
}

HapCode getPeakPulseTrace(const Nox_IntAlignStruct* sfx, int32_t n, uint8_t, float* out) {
  Channel* c = nullptr;
  int ch = 0;
  if (const HapCode h = path_steps::selectChannel(sfx, &c, &ch); h != hap_OK) return h;
  dspInterface::dsp_raw_meas_tag raw{};
  if (c->measPath->dsp != nullptr) c->InitAndFetchRawMeasurement(&raw);
  // Packs the channel index above the low bits of n: index 1 with n = 5 gives 256 + 5 = 261.
  const uint16_t code = static_cast<uint16_t>((ch * 256) | (static_cast<uint32_t>(n) & 0xFFFFu));
  if (out != nullptr) *out = static_cast<float>(code);
  return hap_OK;
}
