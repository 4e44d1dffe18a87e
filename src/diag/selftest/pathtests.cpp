// The channel path tests (peak path, CW path, acquisition board), the supply and reference
// voltage test, their self-test wrappers and the two path-check queries.
//
// A path test borrows its channel: it changes the initiation and meter modes (and for the peak
// path the sensor kind), drives the channel with events and a zero, and gives the channel back.
// Every wait on the channel task is bounded by the channel handshake time-out
// (scpi_handshakeTimeoutMs, 60 s): a wait that expires fails the test as "No respns.", and the
// channel is still given back and every lock released.
#include <cstdint>
#include <cstring>

#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/ticks.h"
#include "src/diag/selftest/selftest.h"
#include "src/diag/selftest/pathtests_internal.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/motherboard/MotherboardADCCtrl.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/MotherboardDACCtrl.h"
#include "src/meas/calibrator.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/sensor.h"
#include "src/scpi/channel_events.h"

namespace selftest_detail {

int waitTicks() {
  // The product is formed in 64 bits before the division, so a long time-out cannot overflow an
  // int: 60000 ms at 100 ticks a second gives 6000000 / 1000 = 6000 ticks.
  const long long ticks = static_cast<long long>(scpi_handshakeTimeoutMs.load()) * sysClkRateGet() / 1000;
  // A time-out shorter than a tick would round down to 0; at least 1 keeps it a real, bounded
  // wait.
  return ticks < 1 ? 1 : static_cast<int>(ticks);
}

bool sendEvent(Channel* c, uint32_t bits, bool* expired) {
  // On success *expired is left alone. Several steps can therefore share one flag, which the
  // caller sets to false once at the start.
  if (scpi_sendEventToChannelAndWait(c, bits) == OK) return true;
  corvid1_printf(2, "channel %d: event 0x%x not handled in time\n", static_cast<int>(c->channel), bits);
  *expired = true;
  return false;
}

bool inWindow(const char* name, float reading, double lower, double upper, int* result) {
  const double v = reading;
  // Both limits belong to the window, and a NaN reading counts as outside.
  const bool ok = v >= lower && v <= upper;
  if (!ok) {
    *result = 0;
    corvid1_printf(2, "%s FAILED\n", name);
  }
  // The result printed is the running one: after one failed window it stays 0 on the later lines,
  // even for readings that are inside their limits.
  corvid1_printf(2, "%s result %d, %g->%g<-:%g\n", name, *result, lower, v, upper);
  return ok;
}

}  // namespace selftest_detail

using selftest_detail::inWindow;
using selftest_detail::sendEvent;
using selftest_detail::waitTicks;

namespace {

struct Window {
  int adc;
  const char* name;
  double lower, upper;
};
// The two reference test points have the limits that hold with the calibrator off, so
// testVoltagesRun must switch it off before it walks this table.
constexpr Window kSupplies[] = {
    {MotherboardADCCtrl::PLUS_1_5V, "PLS1PT5vts", 1.4, 1.59},
    {MotherboardADCCtrl::PLUS_2_5V, "Plus2Pt5_VOLT", 2.33, 2.68},
    {MotherboardADCCtrl::PLUS_3_3V, "Plus3Pt3_VOLT", 3.0, 3.6},
    {MotherboardADCCtrl::PLUS_5V, "Plus5_VOLT", 4.6, 5.4},
    {MotherboardADCCtrl::PLUS_12V, "Plus12_VOLT", 11.2, 12.6},
    {MotherboardADCCtrl::MINUS_5V, "Minus5_VOLT", -6.1, -4.3},
    {MotherboardADCCtrl::MINUS_12V, "Minus12_VOLT", -13.6, -10.5},
    {MotherboardADCCtrl::REF_TP1, "REF_TP1 Cal Off", 9.5, 12.0},
    {MotherboardADCCtrl::REF_TP2, "REF_TP2 Cal Off", 8.4, 12.0},
    {MotherboardADCCtrl::INTERNAL_HALF_SCALE, "INT_HALF_SCALE", 1.24, 1.26},
    {MotherboardADCCtrl::INTERNAL_ZERO_SCALE, "INT_ZERO_SCALE", -0.1, 0.1},
    {MotherboardADCCtrl::INTERNAL_FULL_SCALE, "INT_FULL_SCALE", 2.48, 2.51},
};

constexpr int kTicksCwSettle = 400;
constexpr int kTicksReferenceSettle = 200;
constexpr int kTicksReading = 10;
constexpr meas_speed_t kHandPreparedSpeed = 50000;
constexpr uint16_t kCalDacHigh = 39000, kCalDacLow = 38000;
constexpr unsigned long kEchoPattern = 0xDEADBEEFul;

bool isFamily(const sensor* s, sensor_type_t t) {
  // The type is compared only for a sensor of the EEPROM kind, so an analog sensor or a missing
  // record belongs to no family.
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == t;
}
int32_t kindOf(const sensor* s) { return s != nullptr ? s->kind.load() : SENSOR_KIND_NONE; }

float q31(uint32_t word) { return q31ToFloat(static_cast<int32_t>(word)); }

// The zero request's first two steps: the done semaphore emptied, the request set to a zero.
void prepareZero(Channel* c) {
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  c->zeroRequested = 1;
  c->calRequested = 0;
  c->zeroCalCommand = 1;
}

// Its third: the zero event, then the (bounded) wait for its end.
bool awaitZero(Channel* c, bool* expired) {
  const int tid = c->taskId.load();
  // The checks run from left to right: with no task, or when the event cannot be sent, the
  // function fails at once without using up the time-out. prepareZero must have run before, or an
  // old completion could end the wait.
  if (tid == 0 || eventSend(tid, ZERO_AND_CAL_EVENT) != OK || semTake(c->zeroCalDoneSem, waitTicks()) != OK) {
    corvid1_printf(2, "channel %d: the zero did not end in time\n", static_cast<int>(c->channel));
    *expired = true;
    return false;
  }
  return true;
}

MotherboardAssembly* motherboard() {
  return hwManager == nullptr
             ? nullptr
             : dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
}

RangeCALCoord* rangeCalibrator() { return cwStuff != nullptr ? cwStuff->rangeCalCoord : nullptr; }

// One CW reading: the engine restarted with its RC filter, then its last result.
float cwReading(Channel* c) {
  // getLastCWMeas hands out the latest result, so the engine is restarted and given 10 ticks
  // first; otherwise the value could still belong to the previous setting.
  c->restartCWProcessing(1);
  taskDelay(kTicksReading);
  cwProcessingChannel* cw = c->measPath->cwChannel;
  // Without a CW engine the reading is 0.0, which lies below the four reference windows of cwPath
  // and so fails them.
  return cw != nullptr ? q31(cw->getLastCWMeas(false)) : 0.0f;
}

void attenuator(bool on) {
  RangeCALCoord* r = rangeCalibrator();
  if (r != nullptr && r->dacCtrl != nullptr) r->dacCtrl->rangeCalInputAttenEnable(on);
}

void calDac(uint16_t value) {
  // The calibration DAC is reached through channel A's path, whichever channel is under test.
  // Without channel A the write is dropped.
  if (channelA != nullptr) channelA->measPath->SetCALDac(value);
}

}  // namespace

namespace selftest_detail {

int testVoltagesRun() {
  corvid1_printf(2, "testVoltages\n");
  MotherboardAssembly* mb = motherboard();
  MotherboardADCCtrl* adc = mb != nullptr ? mb->GetADCCtrlHandle() : nullptr;
  // Without the converter no window can be judged, and the test reports a failure before the
  // calibrator is touched.
  if (adc == nullptr) {
    corvid1_printf(2, "testVoltages: no motherboard\n");
    return 0;
  }
  // The calibrator is switched on again afterwards only if it was on before.
  const bool referenceOn = calibrator != nullptr && calibrator->isOn.load();
  if (referenceOn) calibrator->off();
  int result = 1;
  for (const Window& w : kSupplies)
    inWindow(w.name, adc->getTestADC(static_cast<MotherboardADCCtrl::ADCChannel>(w.adc)), w.lower, w.upper, &result);
  if (referenceOn) calibrator->on();
  return result;
}

int peakPath(Channel* c, bool* expired) {
  // Makes the channel look as if it had no sensor, runs a zero in peak mode, and then checks the
  // gains and zero offsets it finds on the channel. Kind, mode, trigger source and initiation are
  // put back afterwards, also when a wait ran out.
  corvid1_printf(2, "testPeakPath\n");
  sensor* s = c->sensorRecord;
  const int32_t initiation = c->initiationMode.load();
  const int32_t mode = c->measMode.load();
  const int32_t kind = kindOf(s);
  const bool continuous = initiation == INITIATION_CONTINUOUS;
  if (continuous) sendEvent(c, TRIGGERED_MODE_EVENT, expired);

  // The sensor-update lock is the one the temperature task holds for a whole table update: the
  // kind never changes in the middle of one (the channel's 10 Hz hook stops waking that task for
  // a channel without an EEPROM sensor, and an update left waiting would hold the zero off).
  bool updateLockHeld = false;
  if (semTake(c->calibrationSem, waitTicks()) == OK) {
    updateLockHeld = true;
  } else {
    corvid1_printf(2, "channel %d: sensor-update lock not free in time\n", static_cast<int>(c->channel));
    *expired = true;
  }
  int result = 1;
  if (updateLockHeld) {
    s->kind = SENSOR_KIND_NONE;
    c->measMode = PEAK_MODE;
    // The lock is released before the zero is requested. The channel takes it for its zero, so
    // holding it here would make the wait below run out.
    semGive(c->calibrationSem);

    prepareZero(c);
    const int32_t source = readEnum(IST_trig_source, c->channel);
    // The trigger source is changed only for the length of the zero, and it is written back
    // whether or not the zero ended in time.
    writeEnum(IST_trig_source, c->channel, 5);
    // The return value is not needed, because expired carries the outcome. The readings below are
    // still taken and traced after a time-out.
    awaitZero(c, expired);
    c->tempUpdateEnabled = 0;
    writeEnum(IST_trig_source, c->channel, source);

    inWindow("LoGainValue", c->getPeakPathLoGainValue(), 0.42, 0.48, &result);
    inWindow("HiGainValue", c->getPeakPathHiGainValue(), 13.0, 15.0, &result);
    inWindow("GainRatioValue", c->getPeakPathGainRatioValue(), 29.0, 33.0, &result);
    // The record keeps the zeros as Q31 fractions: the word 0x40000000 is 0.5, just inside the
    // high-gain window but outside the low-gain one, which ends at 0.475.
    inWindow("peakZeroLo", q31(s->peakZero[0]), -0.5, 0.475, &result);
    inWindow("peakZeroHi", q31(s->peakZero[1]), -0.5, 0.5, &result);
  }

  // The channel back: kind and mode under the sensor-update lock when it can be had in time (a
  // channel stuck in its zero holds it), else as they are.
  const bool relock = semTake(c->calibrationSem, waitTicks()) == OK;
  s->kind = kind;
  c->measMode = mode;
  if (relock) semGive(c->calibrationSem);
  c->measPath->W_Series_setup();
  // With a sensor the channel task is taken through the triggered state and the restored mode,
  // then back to continuous if it had been so. Without one no closing events are sent and the
  // initiation flag is simply written back.
  if (kind != SENSOR_KIND_NONE) {
    sendEvent(c, TRIGGERED_MODE_EVENT, expired);
    sendEvent(c, MODE_EVENT, expired);
    if (continuous) sendEvent(c, CONTINUOUS_MODE_EVENT, expired);
  } else {
    c->initiationMode = initiation;
  }
  // After an expired wait the windows no longer count: 0 is returned even if every reading was
  // inside.
  return *expired ? 0 : result;
}

int cwPath(Channel* c, bool* expired) {
  corvid1_printf(2, "testCWPath\n");
  taskDelay(kTicksCwSettle);
  sensor* s = c->sensorRecord;
  MeasPath* p = c->measPath;
  const int32_t initiation = c->initiationMode.load();
  const int32_t mode = c->measMode.load();
  c->measMode = AVERAGE_MODE;
  const int32_t kind = kindOf(s);
  const bool continuous = initiation == INITIATION_CONTINUOUS;
  if (continuous) sendEvent(c, TRIGGERED_MODE_EVENT, expired);

  int result = 1;
  // No zero is run here. The value judged is the mean the channel already holds, which is why
  // checkCWPath requests a zero first.
  inWindow("d_meterCWZero", c->cwZeroMean.load(), -0.001, 0.001, &result);
  p->SetMeterMode(AVERAGE_MODE);

  RangeCALCoord* rangeCal = rangeCalibrator();
  // For no sensor and for these two families the CW path is set up here step by step; for other
  // sensors it is used as it stands. The same flag decides what is undone at the end.
  const bool byHand = kind == SENSOR_KIND_NONE || isFamily(s, SENSOR_QUIGGLE) || isFamily(s, SENSOR_PELLIN);
  if (byHand) {
    corvid1_printf(2, "testCWPath2 No Sensor\n");
    taskDelay(kTicksCwSettle);
    p->W_Series_setup();
    if (cwStuff != nullptr) cwStuff->enableCWOnChannel(c->channel, true);
    c->setMeasSpeed(kHandPreparedSpeed);
    p->CWSetChopRate(CHOP_RATE_5);
    p->CWSetFastFilter(kHandPreparedSpeed, s != nullptr ? s->cwPeriod : 0);
    if (rangeCal != nullptr) {
      // The calibrator numbers the channels 1 and 2. The choice is made before the connection is
      // asked for, and it is cleared with 0 after the readings.
      rangeCal->setForcedChannel(c->channel == CHANNEL_B ? 2 : 1);
      rangeCal->determineRangeCalConnect(true);
    }
    if (p->cwChannel != nullptr) p->cwChannel->setV2Pcorrection(false);
    taskDelay(kTicksCwSettle);
  } else {
    corvid1_printf(2, "testCWPath2 Sensor Conn\n");
  }

  if (rangeCal != nullptr) rangeCal->CWEnableRangeCalForCAL(c);
  taskDelay(kTicksReferenceSettle);
  // Four readings follow: the high DAC value attenuated and direct, then the low value attenuated
  // and direct. After a switch at least 10 ticks pass here and another 10 inside cwReading, so
  // that a reading does not mix two settings.
  calDac(kCalDacHigh);
  taskDelay(kTicksReading);
  const float atten1 = cwReading(c);
  attenuator(false);
  taskDelay(kTicksReading);
  const float val1 = cwReading(c);
  attenuator(true);
  calDac(kCalDacLow);
  taskDelay(kTicksReading);
  const float atten2 = cwReading(c);
  attenuator(false);
  taskDelay(kTicksReading);
  const float val2 = cwReading(c);

  // Judged only when the four readings are in, so that the trace output does not come between
  // switching and reading.
  inWindow("d_CWmeasValAtten1", atten1, 0.008, 0.025, &result);
  inWindow("d_CWmeasVal1", val1, 0.05, 0.25, &result);
  inWindow("d_CWmeasValAtten2", atten2, 0.008, 0.025, &result);
  // The floor is higher than for the first direct reading: 0.07 passes there and fails here.
  inWindow("d_CWmeasVal2", val2, 0.09, 0.25, &result);

  if (rangeCal != nullptr) {
    rangeCal->setForcedChannel(0);
    rangeCal->CWDisableRangeCal(c);
  }
  if (byHand) {
    p->CWSetChopRate(CHOP_RATE_4);
    if (cwStuff != nullptr) cwStuff->enableCWOnChannel(c->channel, false);
  }

  // The kind goes back before the events below, so the channel task handles them with the sensor
  // as it was found.
  if (s != nullptr) s->kind = kind;
  c->measMode = mode;
  if (kind != SENSOR_KIND_NONE) {
    if (kind == SENSOR_KIND_ANALOG) {
      p->CWSetChopRate(CHOP_RATE_4);
      p->QXT330X_setup();
    }
    if (continuous) sendEvent(c, CONTINUOUS_MODE_EVENT, expired);
    sendEvent(c, MODE_EVENT, expired);
  } else {
    c->initiationMode = initiation;
  }
  corvid1_printf(2, "...testCWPath Restored\n");
  return *expired ? 0 : result;
}

int dap(Channel* c, bool* expired) {
  MeasPath* p = c->measPath;
  // Judged by the two detectors of the measurement path, not by the sensor record. With neither
  // present no events are sent, neither before nor after the board tests.
  const bool noSensor = p->frontDetect.kind == SENSOR_KIND_NONE && p->rearDetect.kind == SENSOR_KIND_NONE;
  const bool continuous = c->initiationMode.load() == INITIATION_CONTINUOUS;
  if (noSensor) {
    corvid1_printf(2, "testDAP No Sensor on fp or rp\n");
  } else if (continuous) {
    corvid1_printf(2, "turning init cont off\n");
    sendEvent(c, TRIGGERED_MODE_EVENT, expired);
  } else {
    corvid1_printf(2, "turning init cont Already Off\n");
  }
  int result = 1;
  DAPAssemblyCtrl* board = p->dap;
  if (board == nullptr) {
    corvid1_printf(2, "testDAP: no acquisition board\n");
    result = 0;
  } else {
    // The range-bit output is off during the board tests and is switched on again at the end only
    // when a Pellin sensor is connected.
    board->trigger.setPellinRangeBitOuput(false);
    // A failure clears result but does not end the sequence, so the trace names each board test
    // that failed.
    if (!board->SelfTestFlash()) {
      corvid1_printf(2, "SelfTestFlash FAILED\n");
      result = 0;
    }
    if (!board->SelfTestZBTRAM()) {
      corvid1_printf(2, "SelfTestZBTRAM FAILED\n");
      result = 0;
    }
    if (!board->SelfTestSDRAM()) {
      corvid1_printf(2, "SelfTestSDRAM FAILED\n");
      result = 0;
    }
    unsigned long echoed = 0;
    // Both the call and the returned word must be right. echoed starts at 0, which differs from
    // the pattern, so a call that leaves it unwritten fails too.
    if (!board->SelfTestEcho(kEchoPattern, &echoed) || echoed != kEchoPattern) {
      corvid1_printf(2, "SelfTestEcho FAILED\n");
      result = 0;
    }
  }
  if (noSensor) {
    corvid1_printf(2, "No Sensor ..testDAP Restored\n");
  } else {
    if (continuous) {
      sendEvent(c, MODE_EVENT, expired);
      sendEvent(c, CONTINUOUS_MODE_EVENT, expired);
    } else {
      sendEvent(c, MODE_EVENT, expired);
    }
    if (board != nullptr && isFamily(c->sensorRecord, SENSOR_PELLIN)) board->trigger.setPellinRangeBitOuput(true);
  }
  return *expired ? 0 : result;
}

}  // namespace selftest_detail

namespace {

using PathTest = int (*)(Channel*, bool*);

result_t verdict(bool passed) {
  result_t r{};
  result_setLine(&r, 0, SelfTestResultStrings[passed ? ST_PASSED : ST_FAILED]);
  r.failed = passed ? 0 : 1;
  return r;
}

result_t noResponse() {
  result_t r = verdict(false);
  result_setLine(&r, 1, "No respns.");
  return r;
}

// A self-test entry on one channel: the test under the channel's sensor-change lock.
result_t channelEntry(Channel* c, const char* board, PathTest test) {
  if (c == nullptr) {
    corvid1_printf(2, "self test: no %s board\n", board);
    return noResponse();
  }
  // The lock is held for the whole test so that the sensor cannot be changed under it. When it is
  // not free in time, the test is not started and the channel stays as it was.
  if (semTake(c->sensorChangeSem, waitTicks()) != OK) {
    corvid1_printf(2, "self test: channel %d is busy with a sensor change\n", static_cast<int>(c->channel));
    return noResponse();
  }
  bool expired = false;
  const int passed = test(c, &expired);
  // Given back before the outcome is looked at, so both returns below leave the lock free.
  semGive(c->sensorChangeSem);
  // Looked at first, because the tests also return 0 after a time-out; the user then sees "No
  // respns." as well as the failure.
  if (expired) return noResponse();
  return verdict(passed == 1);
}

HapCode channelOfSuffix(const Nox_IntAlignStruct* sfx, Channel** out) {
  // A missing suffix means channel 1, unlike in path_steps::selectChannel, which refuses it. A
  // valid suffix without a channel behind it is reported as missing hardware.
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = channels[suffix - 1];
  return *out != nullptr ? hap_OK : HAP_HARDWARE_MISSING;
}

}  // namespace

int testVoltages() { return selftest_detail::testVoltagesRun(); }

int testPeakPath(Channel* ch) {
  bool expired = false;
  // The flag can be dropped here, since peakPath already returns 0 when a wait expired.
  return selftest_detail::peakPath(ch, &expired);
}

int testCWPath(Channel* ch) {
  bool expired = false;
  return selftest_detail::cwPath(ch, &expired);
}

int testDAP(Channel* ch) {
  bool expired = false;
  return selftest_detail::dap(ch, &expired);
}

result_t selfTestVoltages() {
  corvid1_printf(2, "selfTestVoltages\n");
  return verdict(testVoltages() == 1);
}

result_t selfTestChAPeakPath() { return channelEntry(channelA, "channel A", selftest_detail::peakPath); }
result_t selfTestChACWPath() { return channelEntry(channelA, "channel A", selftest_detail::cwPath); }
result_t selfTestChADAP() { return channelEntry(channelA, "channel A", selftest_detail::dap); }
result_t selfTestChBPeakPath() { return channelEntry(channelB, "channel B", selftest_detail::peakPath); }
result_t selfTestChBCWPath() { return channelEntry(channelB, "channel B", selftest_detail::cwPath); }
result_t selfTestChBDAP() { return channelEntry(channelB, "channel B", selftest_detail::dap); }

HapCode checkPeakPath(uint8_t* out, const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  // hap_OK says that the query ran. The verdict is in *out, turned round from the test's own
  // value: 0 for passed, 1 for failed.
  if (const HapCode h = channelOfSuffix(sfx, &c); h != hap_OK) return h;
  *out = testPeakPath(c) == 1 ? 0 : 1;
  return hap_OK;
}

HapCode checkCWPath(uint8_t* out, const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  if (const HapCode h = channelOfSuffix(sfx, &c); h != hap_OK) return h;
  // With this sensor family the query answers 0, the same as a pass, without running a zero or the
  // test.
  if (isFamily(c->sensorRecord, SENSOR_QUIGGLE)) {
    corvid1_printf(2, "SKIPPING checkCWPath since Quiggle connected.\n");
    *out = 0;
    return hap_OK;
  }
  bool expired = false;
  prepareZero(c);
  // When the zero does not end in time, cwPath still runs and restores the channel. The flag
  // passed on to it makes it return 0, so the query answers 1.
  awaitZero(c, &expired);
  const int passed = selftest_detail::cwPath(c, &expired);
  *out = passed == 1 && !expired ? 0 : 1;
  return hap_OK;
}
