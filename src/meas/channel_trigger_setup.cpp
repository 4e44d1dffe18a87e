// The trigger set-up of the peak path: the hardware trigger mode and the master/slave relation of
// the two channels, the internal trigger levels as ADC codes, slope, hold-off and trigger output,
// the automatic trigger level, and the pre- and post-trigger counts of a triggered acquisition.
//
// Codes: the trigger source is the channel's IST_trig_source (trigger_source_t), the hardware
// trigger mode is trig_mode_t; MeasPath::SetTrigMode turns the mode into the board's trigger
// type and dspInterface::writeTriggerMode into the DSP's mode word.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/semaphores.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/trigger.h"

namespace {

// Largest acquisition size, in samples, that leaves display condition 8 clear;
// channel_setUpPeakTriggerParams compares acquisitionSize with it at its end.
constexpr int32_t kCaptureLimit = 2096000;

bool isEeprom(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM; }
bool isFamily(const sensor* s, sensor_type_t t) { return isEeprom(s) && s->type.load() == t; }
// These sources wait for a signal, whereas BUS, HOLD and IMMediate let the acquisition run freely.
// TRIG_SRC_INT is included because the other channel's source is tested as stored, without passing
// through hardwareSource.
bool isRealSource(int32_t source) {
  return source == TRIG_SRC_INT1 || source == TRIG_SRC_INT2 || source == TRIG_SRC_EXTERNAL || source == TRIG_SRC_INT;
}

// The source the hardware set-up works with, 0 to 5: the TRIGger:SOURce handler stores INTernal
// and INTERNAL1 as INT1 and INTERNAL2 as INT2, so only a foreign saved state brings another
// value; it is taken as the handler would store it, anything else as IMMediate.
int32_t hardwareSource(int32_t source, int channel) {
  if (source >= TRIG_SRC_INT1 && source <= TRIG_SRC_IMMEDIATE) return source;
  int32_t taken = TRIG_SRC_IMMEDIATE;
  if (source == TRIG_SRC_INT || source == TRIG_SRC_INTERNAL1) taken = TRIG_SRC_INT1;
  if (source == TRIG_SRC_INTERNAL2) taken = TRIG_SRC_INT2;
  corvid1_printf(1, "Channel %c: trigger source %d taken as %d\n", channel == CHANNEL_A ? 'A' : 'B', int(source),
                 int(taken));
  return taken;
}

// Rounds half away from zero to an integer.
int32_t roundAway(double v) { return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Moves an odd value one step away from zero.
int32_t evenAway(int32_t v) {
  // The remainder of a negative odd value is -1 in C++, so the test is against 0 and not against
  // 1. Thus 7 becomes 8, -7 becomes -8, and even values stay.
  if (v % 2 == 0) return v;
  return v > 0 ? v + 1 : v - 1;
}

const char* sourceName(int32_t source) {
  static const char* const names[6] = {"INT1", "INT2", "EXT", "BUS", "HOLD", "IMM"};
  return source >= 0 && source <= 5 ? names[source] : "?";
}

}  // namespace

// Expects triggerSource to have been through hardwareSource already. With INT1 channel A is the
// internal master and B its slave, with INT2 it is the reverse, and an external source makes a
// channel external in its own right. The mode is left in peakTriggerMode, which the rest of the
// set-up and the other channel read.
void Channel::channel_setUpTriggerMode(uint8_t freeRun) {
  Channel* other = channels[channel ^ 1];
  MotherboardTriggerControl* routing = measPath->trigCtrl;
  const bool a = channel == CHANNEL_A;
  const int32_t source = triggerSource;
  if (freeRun || source >= TRIG_SRC_BUS) {
    // An external pair loses its master: the slave becomes external on its own.
    if (peakTriggerMode == TRIG_MODE_EXTERNAL && other != nullptr && other->hasSensor() &&
        other->peakTriggerMode == TRIG_MODE_SLAVE) {
      other->peakTriggerMode = TRIG_MODE_EXTERNAL;
      other->measPath->SetTrigMode(TRIG_MODE_EXTERNAL);
    }
  }
  int32_t mode = TRIG_MODE_FREE_RUN;
  // A value of -1 leaves the motherboard routing alone. A slave keeps it, so that setting up the
  // slave does not override the routing chosen by its master.
  long select = -1;
  if (!freeRun) {
    switch (source) {
      case TRIG_SRC_INT1:
        mode = a ? TRIG_MODE_INTERNAL : TRIG_MODE_SLAVE;
        if (a) select = 3;
        break;
      case TRIG_SRC_INT2:
        mode = a ? TRIG_MODE_SLAVE : TRIG_MODE_INTERNAL;
        if (!a) select = 4;
        break;
      case TRIG_SRC_EXTERNAL:
        mode = TRIG_MODE_EXTERNAL;
        select = a ? 3 : 4;
        break;
      default:  // BUS, HOLD, IMMediate (hardwareSource gives nothing else)
        mode = TRIG_MODE_SOFTWARE;
        select = a ? 3 : 4;
        break;
    }
    if (select >= 0 && routing != nullptr) routing->trigSelect(select);
    corvid1_printf(2, "channel_setUpTriggerMode %s %d\n", select == 4 ? "INT2_DIGITAL" : "INT1_DIGITAL", int(mode));
  }
  peakTriggerMode = mode;
  measPath->SetTrigMode(mode);
}

// The mode has to be set first, since the level, slope and hold-off choices below all depend on
// it. Level, hysteresis, slope, output and hold-off are read at index 0, so both channels share
// one set of values.
void Channel::channel_setUpTrigger(uint8_t freeRun) {
  Channel* other = channels[channel ^ 1];
  MotherboardTriggerControl* routing = measPath->trigCtrl;
  DAPAssemblyCtrl* dap = measPath->dap;
  channel_setUpTriggerMode(freeRun);
  triggerLevel = readState<double>(IST_trig_level, 0, nox_F64, triggerLevel);
  trigHysteresis = readState<double>(IST_trig_hysteresis, 0, nox_F64, 1.0);
  trigSlope = readEnum(IST_trig_slope, 0);
  trigOutputOn = readState<uint8_t>(IST_trig_output, 0, nox_BOOLEAN, 0);
  double holdoff = 0.0;   // free run: no hold-off
  if (!freeRun) {
    if (rangeSetting == 0) measPath->EnableSensorAutoRange();
    if (measPath->isInternalTrigger())
      channel_setInternalTrigLevels();
    else
      autoLevelValue = 0;
    if (dap != nullptr) {
      if (peakTriggerMode == TRIG_MODE_EXTERNAL) {
        // For an external trigger the edge is chosen on the motherboard, and the assembly itself
        // is held at slope 0. Applying the user's slope in both places would select the edge
        // twice.
        dap->trigger.SetSlope(0);
        if (routing != nullptr) routing->setEdge(static_cast<UINT8>(trigSlope));
      } else {
        dap->trigger.SetSlope(static_cast<_SysTriggerSlope>(trigSlope));
      }
    }
    // Buffered mode on either channel is enough to keep the trigger output from being switched on,
    // because the output is shared.
    const bool buffered = bufferedMode.load() || (other != nullptr && other->bufferedMode.load());
    if (routing != nullptr) {
      if (!trigOutputOn || buffered) {
        if (routing->getTrigOutSelect() != 0) routing->trigOutSelect(1);
      } else {
        routing->trigOutSelect(3);
      }
    }
    holdoff = readState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
    const int count = trigCount == 0 ? 1 : trigCount;
    // A short fast transfer gets a minimum hold-off: a count of 1 gives about 3.33 ms and a count
    // of 9 about 0.37 ms. From a count of 10 the user's value is used as it is.
    if (speedState.load() == S_FAST_SPEED && count <= 9) holdoff = std::max(holdoff, 1.0 / (300.0 * count));
  } else {
    // A free-running channel may switch the shared output back only if the other channel is not
    // waiting for a real trigger, as that one could still be using it.
    const bool otherTriggered =
        other != nullptr && other->hasSensor() && isRealSource(trigger_getTriggerSource(other->channel));
    if (!otherTriggered && routing != nullptr && routing->getTrigOutSelect() != 0) routing->trigOutSelect(1);
  }
  trigHoldoff = holdoff;
  if (peakTriggerMode == TRIG_MODE_EXTERNAL && other != nullptr && other->peakTriggerMode == TRIG_MODE_EXTERNAL &&
      other->measPath->dap != nullptr)
    other->measPath->dap->trigger.SetHoldoffDuration(holdoff);
  // A slave gets no hold-off of its own because it follows its master, but trigHoldoff still keeps
  // the requested value. When both channels are external, the other one has just been given the
  // same hold-off.
  if (dap != nullptr) dap->trigger.SetHoldoffDuration(peakTriggerMode == TRIG_MODE_SLAVE ? 0.0 : holdoff);
}

// Converts two powers into ADC codes: row 0 of trigLevelCodes holds the trigger level and row 1
// the level that arms it. trigLevelWords keeps the trigger level's words for writeTriggerData
// later in the set-up.
void Channel::channel_setInternalTrigLevels() {
  sensor* s = sensorRecord;
  const bool automatic = autoLevelActive != 0 && autoLevelValue != CHANNEL_INVALID_LEVEL;
  const double level = automatic ? autoLevelValue : triggerLevel;
  // Without an automatic level the user's level is copied here, so that autoLevelValue is the
  // level in force in both cases when it is sent to the DSP.
  if (!automatic) autoLevelValue = triggerLevel;
  int16_t* trig = trigLevelCodes[0];
  int16_t* arm = trigLevelCodes[1];
  if (s->getVForPowerByRange == nullptr) return;
  s->getVForPowerByRange(s, level, measPath->gainRatio, &trigLevelWords[0], &trigLevelWords[1], &trig[0], &trig[1],
                         &trig[2], &trig[3]);
  double arming = level;
  // Hysteresis is a power ratio. For a level of 1 mW and a ratio of 2, a positive slope arms at
  // 0.5 mW and a negative slope at 2 mW. An automatic level arms at the level itself.
  if (!automatic) arming = trigSlope == 0 ? level / trigHysteresis : level * trigHysteresis;
  int32_t w0 = 0, w1 = 0;
  s->getVForPowerByRange(s, arming, measPath->gainRatio, &w0, &w1, &arm[0], &arm[1], &arm[2], &arm[3]);
  DAPAssemblyCtrl* dap = measPath->dap;
  if (dap == nullptr) return;
  // SetTriggerLevels takes the higher threshold first. On a negative slope the arming level is the
  // higher one, so the two rows change places.
  const int16_t* upper = (trigSlope == 1 && !automatic) ? arm : trig;
  const int16_t* lower = (trigSlope == 1 && !automatic) ? trig : arm;
  dap->trigger.SetTriggerLevels(upper[0], upper[1], upper[2], upper[3], lower[0], lower[1], lower[2], lower[3]);
}

// start and end are the edges of the area of interest in seconds relative to the delayed trigger,
// and trigDelay must be current before the call. A level is searched for only if none has been
// found or a single search (2) is requested.
void Channel::channel_setUpAutoLevelTriggering(double start, double end) {
  if (autoLevelValue == CHANNEL_INVALID_LEVEL || autoLevelActive == 2) channel_setUpAutoTriggerLevel();
  if (initiationMode.load() != INITIATION_CONTINUOUS) return;
  autoLevelRefresh = 1;
  float a = static_cast<float>(start + trigDelay);
  float b = static_cast<float>(end + trigDelay);
  if (a > 0) a = 0;
  if (b < 0) b = 0;
  // The span is first stretched to include the trigger at 0, then 1.3 s is added and the sum is
  // counted in steps of 0.16 s. A window from -0.25 s to 0.25 s gives 1.8 / 0.16, which is cut to
  // 11.
  const float wait = (b - a) + 1.3f;
  autoLevelReload = static_cast<int16_t>(wait / 0.16f);
  autoLevelCountdown = autoLevelReload;
  meas_debugPrint("Auto Level Triggering, max_auto_trigger_wait %f, trigger_watchdog_max %d\n", double(wait),
                  int(autoLevelReload));
}

// Derives the level from the signal's held extremes. If the hold data is old, or a single search
// is requested, the call blocks for about a second, and channel_setUpPeakTriggerParams holds the
// trigger set-up lock during that time.
void Channel::channel_setUpAutoTriggerLevel() {
  if (!holdDataFresh || autoLevelActive == 2) {
    // The extremes are cleared and then collected for one second of clock ticks, so that the level
    // reflects the present signal and not an earlier one.
    measPath->ClearMaxRadcHold();
    taskDelay(sysClkRateGet());
    holdDataFresh = 1;
  }
  uint16_t maxCode = 0, minCode = 0;
  uint8_t maxUpper = 0, maxLow = 0, minUpper = 0, minLow = 0;
  measPath->ReadMaxHoldData(&maxCode, &maxUpper, &maxLow);
  measPath->ReadMinHoldData(&minCode, &minUpper, &minLow);
  float peak = measPath->convertRADCtoPower(maxCode, maxLow != 0, false, maxUpper != 0);
  float minimum = measPath->convertRADCtoPower(minCode, minLow != 0, false, minUpper != 0);
  // Noise around zero can convert to a negative power, which would drag the level below zero.
  if (peak < 0) peak = 0;
  if (minimum < 0) minimum = 0;
  autoLevelPeak = peak;
  autoLevelMin = minimum;
  // The level lies a quarter of the way up from the minimum: 1 mW and 5 mW give 2 mW.
  const double level = minimum + (static_cast<double>(peak) - minimum) * 0.25;
  autoLevelValue = level;
  writeState<double>(IST_trig_autoLevel, 0, nox_F64, level);
  meas_debugPrint("AUTO LEVEL, min %g, peak %g, level %g (%f dBm)\n", double(minimum), double(peak), level,
                  level > 0 ? 10.0 * std::log10(level) + 30.0 : -270.0);
  // A single search ends by turning its result into the ordinary user level. The automatic state
  // is cleared in the field as well as in the parameter, so the next set-up does not search again
  // and hysteresis applies once more.
  if (autoLevelActive == 2) {
    writeState<double>(IST_trig_level, 0, nox_F64, level);
    triggerLevel = level;
    autoLevelActive = 0;
    writeEnum(IST_trig_level_auto, 0, 0);
    autoLevelOnceTaken = 1;
  }
  // A level has been found: a TRIGger:LEVel:AUTO ONCE waiting for it returns.
  autoLevelDone = 1;
}

// Stops the hardware, settles mode, levels and sample rate, turns the measurement window into
// sample counts, and starts the DSP again. The lock is held throughout, and there is no early
// return, so the release at the end is reached on both the free-running and the triggered path.
void Channel::channel_setUpPeakTriggerParams(int acquisitionMode, doingPeakZero_t doingPeakZero, int initiation) {
  semTake(semTriggerSetupLock, WAIT_FOREVER);
  Channel* other = channels[channel ^ 1];
  const bool otherPeak = other != nullptr && other->hasSensor() && other->measMode.load() == PEAK_MODE;
  DAPAssemblyCtrl* dap = measPath->dap;
  dspInterface* dsp = measPath->dsp;
  sensor* s = sensorRecord;
  // 1, 2
  channel_makeSureDSPandFPGAareStopped();
  // The other channel is stopped too if it measures peaks, since this set-up can change its
  // trigger mode and the shared routing. It is started again just before the lock is released.
  if (otherPeak) other->channel_makeSureDSPandFPGAareStopped();
  if (!quickCalRunning.load()) clearPeakHold();
  const bool quiggle = isFamily(s, SENSOR_QUIGGLE);
  measPath->enableQuiggleAutoZero(quiggle && cachedAutoZero != 0);
  // 3
  autoLevelActive = static_cast<uint8_t>(readEnum(IST_trig_level_auto, 0));
  // Must come before channel_setUpTrigger, whose mode selection relies on a source from 0 to 5.
  triggerSource = hardwareSource(trigger_getTriggerSource(channel), channel);
  peakTriggerSetupMode = acquisitionMode;
  autoLevelRefresh = 0;
  // 4
  const int32_t speed = speedState.load();
  if (speed == S_FAST_SPEED && doingPeakZero == 1) {
    trigCount = readState<uint16_t>(IST_trig_count, channel, nox_U16, 1);
    // No more per transfer than the channel's fast readings hold.
    dsp->writePeakFastMeasBuffSize(fastCount());
    fastMeasBuffer->reset(fastMeasBuffer);
  } else {
    dsp->writePeakFastMeasBuffSize(0);
  }
  // 5, 6
  channel_setup_DSP_PEAK_params(acquisitionMode, doingPeakZero);
  const long F = videoFilterDelay();
  const int32_t source = triggerSource;
  // 7
  const bool freeRunning = acquisitionMode == 2 || !isRealSource(source) ||
                           (measMode.load() == AVERAGE_MODE && source == TRIG_SRC_EXTERNAL);
  if (freeRunning) {
    channel_setUpFreeRunAcq(F);
    if (!measPath->SensorAutoRangeEnabled())
      channel_setup_DSP_interrupts_and_running(initiation);
    else
      changeSensorRange(s->sensorRange);
    if (quiggle && doingPeakZero == 1 && initiation == INITIATION_CONTINUOUS && speed != S_FAST_SPEED) {
      const double counts = readState<double>(IST_sample_counts, 0, nox_F64, 0);
      const bool refresh = readEnum(IST_sampleRefresh_select, 0) != 0;
      auto enable = [&](Channel* c) {
        // Processing that is already beyond state 1 is left alone, so a repeated set-up does not
        // restart statistics being gathered.
        if (c->ccdfCtrl->getProcState() > 1) return;
        c->ccdfCtrl->enableCCDF(true);
        c->ccdfCtrl->setSampleSize(counts > 0 ? static_cast<uint64_t>(counts) : 0);
        if (refresh) c->ccdfCtrl->setContinuous(true);
      };
      enable(this);
      if (other != nullptr && isFamily(other->sensorRecord, SENSOR_QUIGGLE)) enable(other);
    }
  } else {
    // 8, 9
    const int32_t minimumSize = speed == S_FAST_SPEED ? 230 : 4000;
    if (rangeSetting == 0) {
      // With automatic ranging chosen, this sensor family is fixed to the upper range instead of
      // having auto range enabled.
      if (isFamily(s, SENSOR_PELLIN))
        s->setSensorRange(s, RANGE_UPPER);
      else if (!measPath->SensorAutoRangeEnabled())
        measPath->EnableSensorAutoRange();
    }
    // 10
    double S = 0, E = 0;
    channel_determineTraceStatus();
    channel_determineAreaOfInterest(&S, &E);
    // The delay is read here because the automatic level set-up adds it to the window edges.
    trigDelay = readState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    // 11
    const int master = source == TRIG_SRC_EXTERNAL ? channel : (source == TRIG_SRC_INT1 ? CHANNEL_A : CHANNEL_B);
    if (autoLevelActive != 0 && source != TRIG_SRC_EXTERNAL && master == channel)
      channel_setUpAutoLevelTriggering(S, E);
    // 12
    channel_setUpTrigger(0);
    // The rate is settled before R is read, because all the sample counts below are derived from
    // it.
    channel_setSampleRateAndDecimation(S, E);
    const int32_t L = dap != nullptr ? static_cast<int32_t>(dap->acquisition.GetFPGASampleLoss()) : 0;
    fpgaSampleLoss = static_cast<uint32_t>(L);
    // 13
    const double R = sampleRate;
    const int32_t Dn = static_cast<int32_t>(R * trigDelay);
    delaySamples = Dn;
    const int32_t P = roundAway(R * S);
    const int32_t Q = roundAway(R * E);
    const int32_t q = dap != nullptr ? 2 * static_cast<int32_t>(dap->acquisition.GetQualCount()) : 0;
    const int32_t G = dap != nullptr ? static_cast<int32_t>(dap->acquisition.GetDSPSampleGain()) : 0;
    const int32_t spill = dap != nullptr ? static_cast<int32_t>(dap->acquisition.GetFPGAPostFillSpill()) : 0;
    // 14
    const bool slave = peakTriggerMode == TRIG_MODE_SLAVE;
    int32_t T = 0;
    if (source == TRIG_SRC_EXTERNAL)
      T = slave ? 5 : -3;
    else if (slave)
      T = (quiggle && other != nullptr && isFamily(other->sensorRecord, SENSOR_PELLIN)) ? 50 : 8;
    // 15
    int32_t pre = P - q - L - T - 10 - static_cast<int32_t>(F) + Dn;
    int32_t post = Q + (static_cast<int32_t>(F) >> 1) + Dn + 1 + G;
    // A capture that is too short is lengthened at its end, so the start stays where the window
    // needs it. In the example 2098 samples are below 4000, and post becomes 2926.
    if (static_cast<uint32_t>(post - pre) < static_cast<uint32_t>(minimumSize)) post = pre + minimumSize;
    pre = evenAway(pre);
    post = evenAway(post);
    // The capture may not end before the trigger itself.
    if (post < 0) post = 0;
    // 16
    const int32_t lowest = -q - 10;
    int32_t W = 0, offset = 0;
    // The window begins well after the trigger. If its distance is smaller than the span, the
    // capture simply starts early enough to include the trigger. Otherwise W whole capture periods
    // are let pass: pre 10000, span 4000 and spill 100 give 10000 / 4100 = 2.
    if (pre > lowest) {
      const int32_t span = post - pre;
      if (span > pre) {
        pre = lowest;
      } else {
        const int32_t period = span + spill;
        W = period > 0 ? pre / period : 0;
        offset = W * period;
      }
    }
    // 17
    const int32_t A = post - pre;
    acquisitionSize = A;
    acquisitionDuration = static_cast<float>(A / R);
    uint32_t preCount = 0, postCount = 0;
    if (W < 1) {
      preCount = static_cast<uint32_t>(std::abs(pre));
      postCount = static_cast<uint32_t>(std::abs(pre + A));
      offset = 0;
    } else {
      // Continuing that case, the pre-trigger count is 3 * 4100 - 10000 = 2300 and the
      // post-trigger count 10000 + 4000 = 14000. The distance moves into offset and pre becomes 0,
      // so the trigger index below still subtracts it exactly once.
      preCount = static_cast<uint32_t>((W + 1) * (A + spill) - pre);
      postCount = static_cast<uint32_t>(pre + A);
      offset = pre;
      pre = 0;
    }
    if (dap != nullptr) {
      dap->acquisition.SetPreTrigCount(preCount);
      dap->acquisition.SetPostTrigCount(postCount);
      dap->acquisition.SetAcqSize(static_cast<unsigned long>(A), 0);
    }
    // 18
    const uint32_t divisor = traceDecimation > 1 ? traceDecimation : 1;
    // Index of the delayed trigger within the capture. T was subtracted from pre, so it is
    // subtracted here as well to cancel out. The earlier example gives 20 + 1074 + 3 = 1097.
    triggerSampleIndex = static_cast<int32_t>(F / 2) + Dn - pre - offset + G - T;
    channel_setSensorMeterRangeHoldoff(A);
    // An index below the delay means that the trigger itself came before the first captured
    // sample. In that case, and at super-fast speed, -1 is sent in place of a position.
    const long position = (triggerSampleIndex < Dn || speed == S_FAST_SPEED) ? -1 : long(preCount / divisor);
    dsp->writeTriggerData(position, long(static_cast<uint32_t>(A) / divisor), trigLevelWords[0], trigLevelWords[1],
                          static_cast<float>(autoLevelValue), source == TRIG_SRC_EXTERNAL ? 0 : trigSlope);
    dsp->writeTriggerMode(static_cast<trig_mode_t>(peakTriggerMode), static_cast<trigger_source_t>(source));
    channel_setUpMeasurentWindows(triggerSampleIndex, A, 0, 0);
    // The trace set-up comes after triggerSampleIndex is stored, since its window start is counted
    // from that index.
    channel_setupTraceParams(W < 1 ? long(preCount) - T : long(-T - offset), F);
    // 19
    if (GetC1PrintfLogThresholdLevel() >= 3) {
      static const char* const modes[3] = {"SINGLE", "CONTINUOUS", "FREE RUN"};
      const char* modeName = acquisitionMode >= 0 && acquisitionMode <= 2 ? modes[acquisitionMode] : "?";
      corvid1_printf(3, "\nSet Up Trigger Channel %s - %s,   %s ,  trig_mode %s\n", channel == CHANNEL_A ? "A" : "B",
                     modeName, sourceName(source), sourceName(source));
      corvid1_printf(3, "  Pre Count %d (%d) ,  Post Count %d, fpga_cap_size %d\n", int(preCount), int(pre),
                     int(postCount), int(A));
      corvid1_printf(3, "  SR %d,  slope %s, trig_output %s, hysteresis %f\n", int(sampleRate),
                     trigSlope == 0 ? "POS" : "NEG", trigOutputOn ? "ON" : "OFF", trigHysteresis);
      corvid1_printf(3, "  holdoff %f,  holdoff_samp %d,  delay %f,  delay_samp %d\n", trigHoldoff,
                     int(trigHoldoff * R), trigDelay, int(Dn));
      if (autoLevelActive != 0) corvid1_printf(3, "  AUTO Level Level %g\n", autoLevelValue);
      corvid1_printf(3,
                     "  Level %f, pre_sl_ml %d, pre_sl_mu %d, pre_su_ml %d, pre_su_mu %d,\n"
                     "                  post_sl_ml %d, post_sl_mu %d, post_su_ml %d, post_su_mu %d\n",
                     triggerLevel, trigLevelCodes[1][0], trigLevelCodes[1][1], trigLevelCodes[1][2],
                     trigLevelCodes[1][3], trigLevelCodes[0][0], trigLevelCodes[0][1], trigLevelCodes[0][2],
                     trigLevelCodes[0][3]);
      for (int g = 0; g < 4; ++g)
        corvid1_printf(3, "  GATE %d,  start %f,  length %f,  start_samp %d,  end_samp %d\n", g, gateTimes[g].start,
                       gateTimes[g].length, int(gateTimes[g].startSample), int(gateTimes[g].endSample));
    }
    channel_setup_DSP_interrupts_and_running(initiation);
  }
  // 20
  if (acquisitionSize > kCaptureLimit)
    displayPort_setCondition(8, channel);
  else
    displayPort_clearCondition(8, channel);
  // 21
  if (otherPeak) {
    // The mode word is written before the restart because channel_setUpTriggerMode may have turned
    // the other channel from slave to external.
    other->measPath->dsp->writeTriggerMode(static_cast<trig_mode_t>(other->peakTriggerMode),
                                           static_cast<trigger_source_t>(other->triggerSource));
    other->channel_setup_DSP_interrupts_and_running(other->initiationMode.load());
  }
  semGive(semTriggerSetupLock);
}
