// The CW-path tests of a channel: the linearity test against the range calibrator (eight
// attenuator-in sweeps and one attenuator-out sweep, each fitted with a weighted line), its
// step-by-step commands (preparation, attenuator switch, one CW reading), and the settling test
// after an attenuator step with its trace.
//
// A test borrows its channel (path_steps) and drives channel A's calibration DAC whichever channel
// it tests. Every wait is bounded: the zero by the shared steps, each CW result of the settling
// test by resultTimeoutTicks(). A test that times out, or a sweep whose fit has no usable slope,
// releases the range calibrator, CW enable and chop rate, gives the channel back and answers
// hap_fail; the data gathered so far stay in the module arrays.
//
// The result arrays are shared by both channels and overwritten by each run. Queries copy them
// under the module lock into the caller's own snapshot, which the reply points at; the values go
// out big-endian when the reply is formed.
#include "src/diag/path_cw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/logging.h"
#include "framework/scpi/format.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/diag/diag_sensor.h"
#include "src/diag/path_steps.h"
#include "src/hardware/motherboard/MotherboardDACCtrl.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/sensor.h"

namespace path_cw {

// From entry 2 on, each step is about 1.26 times the one before, so the points are spread roughly
// evenly on a logarithmic scale. The used steps add up to 2500; with the fixed first step of 100,
// a sweep ends 2600 codes above its start.
const uint16_t cwAttenInDacSteps[kInPoints] = {999, 10,  13,  17,  21,  26,  33,  42,  52, 66,
                                               83,  105, 132, 166, 209, 263, 331, 417, 524};
// Readings averaged per point, falling from 64 at the smallest step to 4 at the largest: a small
// signal needs more averaging for the same relative noise. The index is the point number, so these
// tables must stay the same length as the step table.
const uint16_t cwAttenInCwCounts[kInPoints] = {999, 64, 50, 39, 32, 26, 21, 18, 15, 12,
                                               10,  9,  8,  7,  6,  5,  5,  4,  4};
const uint16_t cwAttenInAdcCounts[kInPoints] = {999, 8, 6, 5, 4, 4, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1};
// Finer than the attenuator-in steps, growing by about 1.12 each. Starting from 32800 the last
// code is 32800 + 100 + 5722 = 38622, which still fits the 16 bits calDac() writes.
const uint16_t cwAttenOutDacSteps[kOutPoints] = {999, 69,  78,  87,  98,  110, 123, 138, 155, 174, 195,
                                                 219, 245, 275, 309, 346, 389, 436, 489, 549, 616, 691};

namespace {
constexpr double kWeightCap = 500000000.0;
constexpr int kFirstAfterStep = kSwitchPoint + 1;
}  // namespace

// steps[1] is never read. With start 35000 and the attenuator-in table the codes run 35000, 35100,
// 35113, 35130 and so on.
void sweepCodes(uint16_t start, const uint16_t* steps, int points, uint32_t* codes) {
  codes[0] = start;
  for (int k = 1; k < points; ++k) codes[k] = k == 1 ? codes[0] + 100u : codes[k - 1] + steps[k];
}

Fit fitSweep(const double* x, const double* y, int m, double* perr, double* maxErr, double* minErr) {
  // Sized for the longer sweep, so m may be at most kOutPoints - 1.
  double i_weighting[kOutPoints] = {};
  for (int k = 0; k <= m; ++k) {
    // Example: with x[m] = 2.0 V and x[k] = 0.3 V the quotient squared is 44.4, so the point
    // weighs 45, while the top point weighs 1. Small signals thus count enough for the fit to keep
    // their percent error low, not just their absolute error.
    const double q = std::ceil(std::pow(x[m] / x[k], 2.0));
    // An infinite or undefined quotient (a point at 0 V) takes the cap.
    i_weighting[k] = std::trunc(q < kWeightCap ? q : kWeightCap);
  }
  // Starting at minus the base point's weight cancels the k = 0 term of the loop below, leaving
  // the sum over points 1 to m.
  double W = -i_weighting[0];
  for (int k = 0; k <= m; ++k) W += i_weighting[k];
  i_weighting[0] = 0.0;
  double swx = 0.0, swy = 0.0, swxx = 0.0, swxy = 0.0;
  for (int k = 1; k <= m; ++k) {
    swx += i_weighting[k] * x[k];
    swy += i_weighting[k] * y[k];
    swxx += i_weighting[k] * x[k] * x[k];
    swxy += i_weighting[k] * x[k] * y[k];
  }
  Fit f{};
  // Closed-form weighted least squares. If the volts do not vary, the denominator is zero and the
  // quotient is infinite or NaN, which the test for ok catches.
  f.slope = (swx * swy - W * swxy) / (swx * swx - W * swxx);
  f.intercept = (swxx * swy - swxy * swx) / (W * swxx - swx * swx);
  f.ok = std::isfinite(f.slope) && std::isfinite(f.intercept) && f.slope != 0.0;
  for (int k = 1; k <= m; ++k) {
    if (!f.ok) {
      perr[k - 1] = std::nan("");
      continue;
    }
    // The line is inverted to give the voltage the count stands for, and the error is relative to
    // the voltage measured. Example: slope 1000, intercept 2, x = 0.5 and y = 507 give best =
    // 0.505, an error of 1 %.
    const double best = (y[k] - f.intercept) / f.slope;
    const double e = (best - x[k]) * 100.0 / x[k];
    perr[k - 1] = e;
    // The extremes are only widened, never reset, so a caller can pass the same pair through
    // several sweeps and get the extremes over all of them.
    if (e > *maxErr) *maxErr = e;
    if (e < *minErr) *minErr = e;
  }
  return f;
}

Settling settlingTime(const double* s) {
  Settling r{};
  // The level before the step is the mean of samples 0 to 33, all taken before the switch can
  // show.
  for (int i = 0; i <= kSwitchPoint; ++i) r.top += s[i];
  r.top /= kSwitchPoint + 1;
  // The level after the step is the mean of samples 40 to 99. Samples 34 to 39 are left out so
  // that the transition does not pull the level, and with it the band, towards the old value.
  for (int i = 40; i < kTracePoints; ++i) r.bottom += s[i];
  r.bottom /= kTracePoints - 40;
  // The band is ordered whichever way the step goes.
  const double half = std::fabs(r.top - r.bottom) / 100.0;
  r.upper = r.bottom + half;
  r.lower = r.bottom - half;
  // Searching backwards makes the first hit the latest sample outside the band, so a trace that
  // enters the band and leaves it again counts as unsettled until its last exit. Index 0 can mean
  // "none" because the search stops at sample 34.
  for (int i = kTracePoints - 1; i >= kFirstAfterStep && r.base == 0; --i) {
    if (s[i] > r.upper) {
      r.base = i;
      r.breach = 1;
    } else if (s[i] < r.lower) {
      r.base = i;
      r.breach = -1;
    }
  }
  const int b = r.base;
  if (b == 0 || b == kFirstAfterStep) {
    r.seconds = 0.5 / kSampleRate;
  } else if (b == kTracePoints - 1) {
    // With b = 99 this gives (100 - 34.5) / 436, about 0.150 s, the longest time the function can
    // report.
    r.seconds = (b + 1 - 34.5) / kSampleRate;
  } else {
    // Sample b + 1 is inside the band, or the search would have stopped there. The difference
    // taken in the direction of the breach is therefore positive and at least as large as the
    // distance to the limit, which keeps the ratio above 0 and at most 1.
    const double d_yStep = r.breach < 0 ? s[b + 1] - s[b] : s[b] - s[b + 1];
    const double d_breachFromLim = r.breach < 0 ? r.lower - s[b] : s[b] - r.upper;
    const double d_interRatio = d_breachFromLim / d_yStep;
    const double d_interAdj = d_interRatio / kSampleRate;
    // This reduces to (b - 34.5 + ratio) / rate, the point where a straight line between samples b
    // and b + 1 crosses the limit. Example: b = 36, s[36] = 104, s[37] = 100 and upper = 101 give
    // a ratio of 0.75 and 2.25 / 436, about 5.2 ms.
    r.seconds = (b + 1 - 34.5) / kSampleRate - (1.0 / kSampleRate - d_interAdj);
  }
  return r;
}

}  // namespace path_cw

using namespace path_cw;

namespace {

constexpr int kInEntries = kInSweeps * kInPoints;          // 152
constexpr int kInErrors = kInSweeps * (kInPoints - 1);      // 144
constexpr int kOutErrors = kOutPoints - 1;                  // 21
// Eight starts 500 codes apart, 35000 down to 31500, make the attenuator-in sweeps overlap, since
// each spans 2600 codes.
constexpr uint16_t kInStart = 35000, kInSweepDrop = 500, kOutStart = 32800;
constexpr int kTicksFirstSweep = 200, kTicksPoint = 25, kTicksOutSettle = 300, kTicksDacSettle = 10;
constexpr int kTicksPrepSettle = 10;
constexpr int kChopTest = 5, kChopNormal = 4;
constexpr uint32_t kFastFilterPeriod = 50000;

// The attenuator-in tables hold the sweeps one after another. Point k of sweep s is entry s * 19 +
// k, but its percent error is entry s * 18 + k - 1, because the base point has none: sweep 2,
// point 5 is entry 43 with error 40. In the volts and counts, the base entry is absolute and the
// rest are relative to it.
struct Sweeps {
  uint32_t cwLinAttenInCdac[kInEntries];
  double cwLinAttenInCadc[kInEntries];
  double cwLinAttenInMeas[kInEntries];
  double cwLinAttenInPerr[kInErrors];
  uint32_t cwLinAttenOutCdac[kOutPoints];
  double cwLinAttenOutCadc[kOutPoints];
  double cwLinAttenOutMeas[kOutPoints];
  double cwLinAttenOutPerr[kOutErrors];
};

// Guards sweeps and cwSettlingTraceData. It is held only while copying or clearing, not across a
// measurement, so a query does not have to wait for a running test.
std::mutex arraysLock;
Sweeps sweeps{};
double cwSettlingTraceData[kTracePoints] = {};

// A query's copy, which its reply points at until it is formed.
thread_local Sweeps snapshot;
// One copy per thread: another thread's query cannot change it, but the next trace query on the
// same thread overwrites it.
thread_local double traceSnapshot[kTracePoints];

// The set-up the preparing call saved for the restoring one (one pair for the module).
struct {
  // Covers both fields, so that the restoring call reads a matching pair. A second preparing call
  // replaces what the first one saved.
  std::mutex lock;
  bool continuous = false;
  int32_t meterMode = 0;
} prepSaved;

RangeCALCoord* rangeCalibrator() { return cwStuff != nullptr ? cwStuff->rangeCalCoord : nullptr; }

// False means there is no calibrator or no DAC control to switch, and nothing was changed.
bool attenuator(bool in) {
  RangeCALCoord* r = rangeCalibrator();
  if (r == nullptr || r->dacCtrl == nullptr) return false;
  r->dacCtrl->rangeCalInputAttenEnable(in);
  return true;
}

MeasPath* calPath() { return channelA != nullptr ? channelA->measPath : nullptr; }

// Does nothing when channel A has no measurement path; calVolts() then reads 0 V, so the sweep
// yields no usable fit.
void calDac(uint32_t code) {
  if (MeasPath* p = calPath()) p->SetCALDac(static_cast<uint16_t>(code));
}

// The mean of n calibration readings in volts, sleeping `ticks` between them.
double calVolts(int n, int ticks) {
  // n must be at least 1. There is a sleep between readings but none before the first, so any
  // settling time has to be spent by the caller. The factor 5.0 scales the mean reading to volts.
  MeasPath* p = calPath();
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    if (i != 0 && ticks > 0) taskDelay(ticks);
    sum += p != nullptr ? static_cast<double>(p->GetCALadc()) : 0.0;
  }
  return sum / n * 5.0;
}

// The count passes through a float, which holds integers exactly only up to 2^24: 16777217 becomes
// 16777216. A channel without a CW engine counts as 0.
double cwCount(const Channel* c) {
  cwProcessingChannel* cw = c->measPath != nullptr ? c->measPath->cwChannel : nullptr;
  const int32_t count = cw != nullptr ? static_cast<int32_t>(cw->getLastCWMeas(false)) : 0;
  return static_cast<double>(static_cast<float>(count));
}

double cwMean(const Channel* c, int n, int ticks) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    if (i != 0 && ticks > 0) taskDelay(ticks);
    sum += cwCount(c);
  }
  return sum / n;
}

// A missing path counts as no sensor; otherwise both the front and the rear detection must report
// none.
bool noSensor(const Channel* c) {
  const MeasPath* p = c->measPath;
  return p == nullptr || (p->frontDetect.kind == SENSOR_KIND_NONE && p->rearDetect.kind == SENSOR_KIND_NONE);
}

uint16_t cwSampleRate(const Channel* c) {
  const sensor* s = c->sensorRecord;
  return s != nullptr ? s->cwPeriod : 0;
}

// The caller must have checked that c->measPath is not null. Anything changed here has to be
// undone by releaseCwPath() or the restoring half of prepCwLinearity(), while the meter mode goes
// back with the channel.
void cwPathSetUp(Channel* c, int index, bool fastFilter) {
  MeasPath* p = c->measPath;
  p->SetMeterMode(AVERAGE_MODE);
  p->W_Series_setup();
  if (cwStuff != nullptr) cwStuff->enableCWOnChannel(static_cast<channel_t>(index), true);
  p->CWSetChopRate(kChopTest);
  if (fastFilter)
    p->CWSetFastFilter(kFastFilterPeriod, cwSampleRate(c));
  else
    p->CWSetFilterOff();
}

// What a test took, given back: the range calibrator's connection, the CW engine and chop rate.
void releaseCwPath(Channel* c, int index, path_steps::Borrow* b) {
  // Runs after success and failure alike, even when the calibrator request or the zero failed, so
  // every pointer is tested before use.
  b->rangeCalRequest(false);
  if (RangeCALCoord* r = rangeCalibrator()) r->CWDisableRangeCal(c);
  if (c->measPath != nullptr) c->measPath->CWSetChopRate(kChopNormal);
  if (cwStuff != nullptr) cwStuff->enableCWOnChannel(static_cast<channel_t>(index), false);
}

// One sweep: codes written, readings taken relative to the base point, then fitted. in: the
// attenuator-in counts and sleeps, else the attenuator-out ones.
bool runSweep(const Channel* c, bool in, const uint32_t* codes, double* volts, double* counts, double* perr,
              double* maxErr, double* minErr) {
  const int points = in ? kInPoints : kOutPoints;
  calDac(codes[0]);
  // The base point is averaged far more than the others, up to 128 counts, because it is
  // subtracted from each later point and an error in it would shift the whole sweep.
  volts[0] = in ? calVolts(16, 1) : calVolts(8, 0);
  counts[0] = in ? cwMean(c, 128, 6) : cwMean(c, 8, 1);
  for (int k = 1; k < points; ++k) {
    calDac(codes[k]);
    taskDelay(kTicksPoint);
    // Each point uses its own averaging count when the attenuator is in, fixed counts of 2 and 4
    // when it is out. Subtracting the base removes offsets common to both readings.
    volts[k] = (in ? calVolts(cwAttenInAdcCounts[k], 1) : calVolts(2, 0)) - volts[0];
    counts[k] = (in ? cwMean(c, cwAttenInCwCounts[k], 6) : cwMean(c, 4, 1)) - counts[0];
  }
  const Fit f = fitSweep(volts, counts, points - 1, perr, maxErr, minErr);
  if (in)
    corvid1_printf(2, "d_slope_AttIn %f, d_intercept_AttIn %f\n", f.slope, f.intercept);
  else
    corvid1_printf(2, "d_slope_AttenOut %f, d_intercept_AttenOut %f\n", f.slope, f.intercept);
  for (int k = 0; k < points; ++k)
    corvid1_printf(2, "%2d %u %f %f %f\n", k, static_cast<unsigned>(codes[k]), volts[k], counts[k],
                   k != 0 ? perr[k - 1] : 0.0);
  // These are the running extremes over the sweeps sharing the pair, not those of this sweep
  // alone.
  corvid1_printf(2, "max %f min %f\n", *maxErr, *minErr);
  return f.ok;
}

// The array length is deduced from the type, so a table's size cannot drift from its declaration.
// The getters for a single table pass a null block for the others.
template <class T, size_t N>
void point(Nox_Block* blk, const T (&array)[N]) {
  diag_sensor::tableBlock(blk, array, N, int(sizeof(T)));
}

void takeSnapshot() {
  std::lock_guard<std::mutex> g(arraysLock);
  snapshot = sweeps;
}

}  // namespace

// ---- Linearity ----

HapCode cwLinearity(const Nox_IntAlignStruct* sfx) {
  // A failed claim returns before the pop-up or any set-up. From here on there is a single exit
  // path, so each later failure only clears ok and falls through to the release.
  path_steps::Borrow b;
  if (const HapCode h = b.claim(sfx); h != hap_OK) return h;
  Channel* c = b.channel();
  const int index = b.index();
  path_steps::popUp("Performing CW \nLinearity selfTest...");
  b.saveModes();
  {
    // Cleared first, so that after an early failure the tables show zeros for the sweeps not
    // reached, not values from the previous run.
    std::lock_guard<std::mutex> g(arraysLock);
    sweeps = Sweeps{};
  }

  // The order matters: the zero is requested only once the calibrator request has succeeded.
  bool ok = b.rangeCalRequest(true) && b.zeroRequest() && c->measPath != nullptr;
  double inMax = 0.0, inMin = 0.0, outMax = 0.0, outMin = 0.0;
  if (ok) {
    cwPathSetUp(c, index, true);
    if (RangeCALCoord* r = rangeCalibrator()) r->CWEnableRangeCalForCAL(c);
    uint16_t calDACStart = kInStart;
    // The first base code is written ahead of the sweep to give the DAC and the CW path 200 ticks
    // to settle, since runSweep() does not sleep after writing it.
    calDac(calDACStart);
    taskDelay(kTicksFirstSweep);
    for (int s = 0; s < kInSweeps && ok; ++s) {
      uint32_t codes[kInPoints];
      double volts[kInPoints], counts[kInPoints], perr[kInPoints - 1];
      sweepCodes(calDACStart, cwAttenInDacSteps, kInPoints, codes);
      ok = runSweep(c, true, codes, volts, counts, perr, &inMax, &inMin);
      // Locked only after the sweep has been measured. A sweep whose fit failed is still stored,
      // and its errors are NaN; the loop then ends.
      std::lock_guard<std::mutex> g(arraysLock);
      std::copy(codes, codes + kInPoints, sweeps.cwLinAttenInCdac + s * kInPoints);
      std::copy(volts, volts + kInPoints, sweeps.cwLinAttenInCadc + s * kInPoints);
      std::copy(counts, counts + kInPoints, sweeps.cwLinAttenInMeas + s * kInPoints);
      std::copy(perr, perr + kInPoints - 1, sweeps.cwLinAttenInPerr + s * (kInPoints - 1));
      calDACStart = static_cast<uint16_t>(calDACStart - kInSweepDrop);
    }
    if (ok) {
      // The level jumps when the attenuator is taken out, hence the longer sleep before the base
      // point is read.
      attenuator(false);
      calDac(kOutStart);
      taskDelay(kTicksOutSettle);
      uint32_t codes[kOutPoints];
      double volts[kOutPoints], counts[kOutPoints], perr[kOutErrors];
      sweepCodes(kOutStart, cwAttenOutDacSteps, kOutPoints, codes);
      ok = runSweep(c, false, codes, volts, counts, perr, &outMax, &outMin);
      std::lock_guard<std::mutex> g(arraysLock);
      std::copy(codes, codes + kOutPoints, sweeps.cwLinAttenOutCdac);
      std::copy(volts, volts + kOutPoints, sweeps.cwLinAttenOutCadc);
      std::copy(counts, counts + kOutPoints, sweeps.cwLinAttenOutMeas);
      std::copy(perr, perr + kOutErrors, sweeps.cwLinAttenOutPerr);
    }
    if (ok) {
      // The largest error in magnitude over all nine sweeps. The extremes start at 0, so the
      // result is never negative: +0.4 and -0.7 with the attenuator in, +0.2 and -0.3 with it out
      // give 0.7. The state is written only when every fit succeeded.
      const double worst = std::max(std::max(outMax, -outMin), std::max(inMax, -inMin));
      writeState<double>(IST_linearityCWPerError, index, nox_F64, worst);
      corvid1_printf(2, "CW linearity worst %f\n", worst);
    } else {
      corvid1_printf(2, "CW linearity: a sweep has no usable slope\n");
    }
  }

  releaseCwPath(c, index, &b);
  const bool back = b.giveBack(false);
  path_steps::popDown();
  if (!ok || !back) return hap_fail;
  corvid1_printf(2, "   ^^^ CW Linearity COMPLETE \n");
  return hap_OK;
}

HapCode prepCwLinearity(const Nox_IntAlignStruct* sfx, uint8_t on) {
  path_steps::Borrow b;
  if (const HapCode h = b.claim(sfx); h != hap_OK) return h;
  Channel* c = b.channel();
  const int index = b.index();
  MeasPath* p = c->measPath;
  if (p == nullptr) return HAP_HARDWARE_MISSING;
  RangeCALCoord* r = rangeCalibrator();
  // Determined afresh in each call. The CW set-up is applied, and later undone, only when no
  // sensor is found at that moment.
  const bool bare = noSensor(c);
  if (on != 0) {
    b.saveModes();
    {
      // Kept at module level because the restoring call comes later with a Borrow of its own. It
      // is saved before toTriggered() and the meter mode change below.
      std::lock_guard<std::mutex> g(prepSaved.lock);
      prepSaved.continuous = b.wasContinuous();
      prepSaved.meterMode = b.savedMeterMode();
    }
    const bool ok = b.toTriggered() && b.rangeCalRequest(true) && b.zeroRequest();
    if (!ok) {
      // A failed preparation is undone here, so it needs no restoring call.
      b.rangeCalRequest(false);
      b.giveBack();
      return hap_fail;
    }
    p->SetMeterMode(AVERAGE_MODE);
    if (bare) {
      cwPathSetUp(c, index, true);
      corvid1_printf(2, "prepCwLinearity NO Sensor Conn\n");
    } else {
      corvid1_printf(2, "prepCwLinearity Sensor Conn\n");
    }
    if (r != nullptr) r->CWEnableRangeCalForCAL(c);
    taskDelay(kTicksPrepSettle);
    corvid1_printf(2, " Prep Ready...\n");
    return hap_OK;
  }
  if (r != nullptr) {
    r->determineRangeCalConnect(false);
    r->CWDisableRangeCal(c);
  }
  if (bare) {
    p->CWSetChopRate(kChopNormal);
    if (cwStuff != nullptr) cwStuff->enableCWOnChannel(static_cast<channel_t>(index), false);
  }
  bool continuous;
  int32_t mode;
  {
    // Copied out so that the lock is not held while the channel is given back. Without an earlier
    // preparing call the defaults apply: not continuous, meter mode 0.
    std::lock_guard<std::mutex> g(prepSaved.lock);
    continuous = prepSaved.continuous;
    mode = prepSaved.meterMode;
  }
  const bool back = path_steps::giveBack(c, mode, continuous);
  corvid1_printf(2, " CW Lin Prep Restored...\n");
  return back ? hap_OK : hap_fail;
}

HapCode setRangeCalAtten(uint8_t on) { return attenuator(on != 0) ? hap_OK : HAP_HARDWARE_MISSING; }

// Reads the latest result without borrowing the channel or waiting for a new one, so it can be
// used between the step-by-step commands. The value goes straight from integer to double, without
// the float rounding of cwCount().
HapCode getCWAdcVal(const Nox_IntAlignStruct* sfx, double* out) {
  Channel* c = nullptr;
  if (const HapCode h = diag_sensor::channelOf(sfx, &c); h != hap_OK) return h;
  if (c->measPath == nullptr || c->measPath->cwChannel == nullptr) return HAP_HARDWARE_MISSING;
  const int32_t reading = static_cast<int32_t>(c->measPath->cwChannel->getLastCWMeas(false));
  corvid1_printf(2, "   ^^^ getCWAdcVal call - chan %d i_cwReading %d\n", static_cast<int>(c->channel),
                 static_cast<int>(reading));
  if (out != nullptr) *out = static_cast<double>(reading);
  return hap_OK;
}

HapCode getCWLinAttenIn(Nox_Block* cdac, Nox_Block* cadc, Nox_Block* meas, Nox_Block* perr) {
  // All tables are copied even when one is asked for, so those returned by one call belong to the
  // same state of the arrays. Separate calls may straddle a new run.
  takeSnapshot();
  point(cdac, snapshot.cwLinAttenInCdac);
  point(cadc, snapshot.cwLinAttenInCadc);
  point(meas, snapshot.cwLinAttenInMeas);
  point(perr, snapshot.cwLinAttenInPerr);
  return hap_OK;
}
HapCode getCWLinAttenOut(Nox_Block* cdac, Nox_Block* cadc, Nox_Block* meas, Nox_Block* perr) {
  takeSnapshot();
  point(cdac, snapshot.cwLinAttenOutCdac);
  point(cadc, snapshot.cwLinAttenOutCadc);
  point(meas, snapshot.cwLinAttenOutMeas);
  point(perr, snapshot.cwLinAttenOutPerr);
  return hap_OK;
}
HapCode getCWLinAttenInCdac(Nox_Block* blk) { return getCWLinAttenIn(blk, nullptr, nullptr, nullptr); }
HapCode getCWLinAttenInCadc(Nox_Block* blk) { return getCWLinAttenIn(nullptr, blk, nullptr, nullptr); }
HapCode getCWLinAttenInMeas(Nox_Block* blk) { return getCWLinAttenIn(nullptr, nullptr, blk, nullptr); }
HapCode getCWLinAttenInPerr(Nox_Block* blk) { return getCWLinAttenIn(nullptr, nullptr, nullptr, blk); }
HapCode getCWLinAttenOutCdac(Nox_Block* blk) { return getCWLinAttenOut(blk, nullptr, nullptr, nullptr); }
HapCode getCWLinAttenOutCadc(Nox_Block* blk) { return getCWLinAttenOut(nullptr, blk, nullptr, nullptr); }
HapCode getCWLinAttenOutMeas(Nox_Block* blk) { return getCWLinAttenOut(nullptr, nullptr, blk, nullptr); }
HapCode getCWLinAttenOutPerr(Nox_Block* blk) { return getCWLinAttenOut(nullptr, nullptr, nullptr, blk); }

// ---- Settling ----

HapCode cwSettling(const Nox_IntAlignStruct* sfx, uint16_t code, double* out) {
  path_steps::Borrow b;
  if (const HapCode h = b.claim(sfx); h != hap_OK) return h;
  Channel* c = b.channel();
  const int index = b.index();
  path_steps::popUp("Performing CW \nSettling selfTest...");
  b.saveModes();

  // Filled locally and published at the end. If a result times out, the samples from that index on
  // stay 0.
  double trace[kTracePoints] = {};
  cwProcessingChannel* cw = c->measPath != nullptr ? c->measPath->cwChannel : nullptr;
  bool ok = b.rangeCalRequest(true) && b.zeroRequest() && cw != nullptr;
  if (ok) {
    cwPathSetUp(c, index, false);
    RangeCALCoord* r = rangeCalibrator();
    if (r != nullptr) r->CWEnableRangeCalForCAL(c);
    // The attenuator starts out, so that switching it in during the trace produces the step. The
    // DAC code stays fixed throughout.
    attenuator(false);
    calDac(code);
    taskDelay(kTicksDacSettle);
    corvid1_printf(2, " calDAC setting %d \n", static_cast<int>(code));
    const uint16_t rate = cwSampleRate(c);
    // Integer division: a rate of 436 gives 999 / 436 = 2. The fallback to kSampleRate also
    // prevents a division by zero when there is no sensor record.
    c->channel_setDSPtimer(999u / (rate != 0 ? rate : uint16_t(kSampleRate)));
    TbReading start{}, end{};
    tb_get(&start);
    UINT32 got = 0;
    // Without this, an event left pending from before would satisfy the first wait at once and
    // sample 0 would be an old result. Finding none is normal, so the return value is ignored.
    eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);   // a stale result
    for (int i = 0; i < kTracePoints && ok; ++i) {
      // The request is renewed for every sample, before the wait, so that the engine knows which
      // task to signal.
      cw->enableCWMeasEvent(taskIdSelf());
      if (eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, path_steps::resultTimeoutTicks(),
                       &got) != OK) {
        // Withdraws the request, so that a late result does not signal this task after the test
        // has ended.
        cw->enableCWMeasEvent(0);
        corvid1_printf(2, "CW settling: no CW result %d in time\n", i);
        ok = false;
        break;
      }
      // Result 33 is already complete when the attenuator switches, so it still belongs to the old
      // level and sample 34 is the first that can show the step. settlingTime() relies on this
      // position.
      if (i == kSwitchPoint) attenuator(true);
      trace[i] = static_cast<double>(static_cast<float>(static_cast<int32_t>(cw->getLastCWMeas(false))));
    }
    tb_get(&end);
    // The time base comes as two 32-bit halves; they are joined before subtracting so that a carry
    // into the upper half is handled.
    const uint64_t t0 = (uint64_t(start.upper) << 32) | start.lower, t1 = (uint64_t(end.upper) << 32) | end.lower;
    tb_show_duration(static_cast<int64_t>(t1 - t0), 2, 2);
    corvid1_printf(2, "...complete SwitchPoint %d\n", kSwitchPoint);
  }
  {
    // Published after a failure too, replacing the previous trace.
    std::lock_guard<std::mutex> g(arraysLock);
    std::copy(trace, trace + kTracePoints, cwSettlingTraceData);
  }
  if (ok) {
    const Settling st = settlingTime(trace);
    corvid1_printf(2, "d_pulseTop %f d_pulseBase %f d_UpperSettLim %f d_LowerSettLim %f\n", st.top, st.bottom,
                   st.upper, st.lower);
    for (int i = kTracePoints - 1; i >= kSwitchPoint + 1; --i)
      corvid1_printf(2, "%d %f %f %f\n", i, trace[i], st.upper, st.lower);
    if (st.base == 0) corvid1_printf(2, "i_settBase NOT FOUND!!!\n");
    else if (st.base == kSwitchPoint + 1) corvid1_printf(2, "REALLY FAST..Setting Settling time to 1/2 sample!!!\n");
    else if (st.base == kTracePoints - 1) corvid1_printf(2, "not settled within the trace\n");
    else corvid1_printf(2, st.breach < 0 ? "Lower Limit Breach\n" : "Upper Limit Breach\n");
    corvid1_printf(2, "d_settlingTime %f\n", st.seconds);
    // Written only when the whole trace was taken; after a failure the caller's value is
    // untouched.
    if (out != nullptr) *out = st.seconds;
  }

  releaseCwPath(c, index, &b);
  // The channel goes back only after the CW path has been released, since the release still works
  // on the borrowed channel.
  const bool back = b.giveBack(false);
  corvid1_printf(2, "...restored setup CW Settling\n");
  path_steps::popDown();
  return ok && back ? hap_OK : hap_fail;
}

HapCode cwSettlingTrace(Nox_Block* blk) {
  {
    // The block must point at the thread's copy, not at the shared trace, which a new run could
    // overwrite before the reply is formed.
    std::lock_guard<std::mutex> g(arraysLock);
    std::copy(cwSettlingTraceData, cwSettlingTraceData + kTracePoints, traceSnapshot);
  }
  point(blk, traceSnapshot);
  return hap_OK;
}
