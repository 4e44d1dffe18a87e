/*
 * Drives the measurement hardware of one channel: chopper and CW filter, ranges, offset DACs,
 * triggers, interrupts and the sensor and board EEPROMs. The constructor gathers the control
 * handles from the motherboard, the acquisition board and the CW engine, and later calls skip a
 * handle that is null. Work on the sensor EEPROM is bracketed by EnableSensorI2C and
 * DisableSensorI2C, which quiet the chopper and the sensor-change interrupt and then restore them
 * from the chopping and sensorChangeEnabled flags. Sensor changes and over-range reach the
 * channel's task as events. The gain ratio loaded from the board EEPROM feeds the conversion of
 * raw readings to power.
 */
#include "src/meas/mp.h"

#include <cmath>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/interrupts.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/pit.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/rangeCalCoord.h"

namespace {

constexpr const char* kUnit = "src/meas/mp";


// With this diagnostic switch off, SensorDetect answers no sensor and EnableSensorChangeInterrupt
// returns without arming.
bool sensorDetectOn() { return readState<uint8_t>(IST_diag_sensor_detect, 0, nox_BOOLEAN, 1) != 0; }

// The kind has to match as well as the type: an analog sensor carrying the same type number is not
// a match. A null channel or sensor record gives false, so callers need no test of their own.
bool isType(const Channel* c, sensor_type_t t) {
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind.load() == SENSOR_KIND_EEPROM &&
         c->sensorRecord->type.load() == t;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The interrupt-enable register is one write-only word shared by every source's enable bit, kept
// as a shadow that each write reads and modifies; the motherboard interrupt modifies it too (the
// over-range handler), so task-level changes run with the interrupt locked out.
template <typename F>
void withIntLock(F f) {
  const int key = intLock();
  f();
  intUnlock(key);
}

// Adds bytes modulo 256, starting from an earlier total so that ReadEeprom can chain its blocks: a
// start of 250 and a byte of 10 give 4.
uint8_t sum(const uint8_t* p, int n, uint8_t start) {
  for (int i = 0; i < n; ++i) start = static_cast<uint8_t>(start + p[i]);
  return start;
}

}  // namespace

// ---------------------------------------------------------------- construction

MeasPath::MeasPath(Channel* c) : channel(c) {
  // 1, 2
  cwChannel = cwStuff != nullptr ? cwStuff->getChannel(c->channel) : nullptr;
  // May be null when the channel has no acquisition board. The DSP interface is created
  // regardless, so its users call dsp without a null test, while users of dap test it.
  dap = DAPAssemblyCtrl::ForChannel(c->channel);
  dsp = new dspInterface(dap, c->channel);
  // 3
  if (hwManager != nullptr)
    motherboard = dynamic_cast<MotherboardAssembly*>(
        hwManager->GetHardware(HardwareManager::MOTHERBOARD));
  if (motherboard != nullptr) {
    const bool a = c->channel == CHANNEL_A;
    trigCtrl = motherboard->GetTrigCtrlHandle();
    sensorCtrl = a ? motherboard->GetChannelASensorCtrlHandle() : motherboard->GetChannelBSensorCtrlHandle();
    sensorEeprom = a ? motherboard->GetChASensEEPROMCtrl() : motherboard->GetChBSensEEPROMCtrl();
    boardEeprom = a ? motherboard->GetChAMBEEPROMCtrl() : motherboard->GetChBMBEEPROMCtrl();
    peakCtrl = a ? motherboard->GetChannelAPeakCtrlHandle() : motherboard->GetChannelBPeakCtrlHandle();
    cwCtrl = a ? motherboard->GetChannelACWCtrlHandle() : motherboard->GetChannelBCWCtrlHandle();
    latchDrv = a ? motherboard->GetChASensLatchCtrl() : motherboard->GetChBSensLatchCtrl();
  }
  // 4
  frontDetect.kind = SENSOR_KIND_NONE;
  // Both connectors start as empty, so a sensor already plugged in differs from the stored state
  // and is reported as a change by the first EnableSensorChangeInterrupt.
  rearDetect.kind = SENSOR_KIND_NONE;
  chopping = 0;
  // Starting values, with 0.032123 being 1 / 31.13. InitialiseFromEepromContents replaces all
  // three once board data or its defaults are loaded.
  invGainRatio = 0.03212335333f;
  gainRatio = 31.13f;
  rsp = 650;
  // 5
  if (dap == nullptr) {
    // Construction ends here without an acquisition board, so the DAC, chop level and
    // sensor-detect settings below are not made.
    corvid1_printf(1, "NO DAP HELP!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    return;
  }
  SetOffsetDACsDefault();
  SetCALDac(0xC000);
  if (cwCtrl != nullptr) {
    cwCtrl->setChopLevelOne(512);
    cwCtrl->setChopLevelTwo(512);
  }
  if (peakCtrl != nullptr) peakCtrl->setMeterLatch(0x6B);
  filterCoef = 1.0f;
  interruptFlags = 0;
  sensorChangeEnabled = 0;
  if (sensorCtrl != nullptr) sensorCtrl->resetSensorDetect();
}

void MeasPath::sleepTicks(int ticks) { taskDelay(ticks); }

// Null while the other channel has not been created, so callers test the result.
Channel* MeasPath::otherChannel() { return channels[channel->channel == CHANNEL_A ? 1 : 0]; }

bool MeasPath::isPellinPeak() {
  return isType(channel, SENSOR_PELLIN) && channel->sensorRecord->mode == PEAK_MODE;
}

// Mirrors QXT330X_setup: auto zero off and equaliser on here, the reverse there. Chop rates 0 and
// 3 set the levels but leave the chopper off; SetSensorMode turns it on for average mode.
void MeasPath::W_Series_setup() {
  if (peakCtrl != nullptr) peakCtrl->setMeterLatch(0x2B);
  CWSetChopRate(isType(channel, SENSOR_TOLVIK) ? 3 : 0);
  if (cwCtrl != nullptr) {
    cwCtrl->enableAutoZero(false);
    cwCtrl->enableEqualiser(true);
  }
}

void MeasPath::QXT330X_setup() {
  if (peakCtrl != nullptr) peakCtrl->setMeterLatch(0x6B);
  CWSetChopRate(2);
  if (cwCtrl != nullptr) {
    cwCtrl->enableAutoZero(true);
    cwCtrl->enableEqualiser(false);
  }
}

// ---------------------------------------------------------------- sensor detection

sensor_detect_t MeasPath::SensorDetect(panel_connector_t connector) {
  // Leaves the sensor-change interrupt disabled on return; the caller has to arm it again with
  // EnableSensorChangeInterrupt after storing what was found.
  meas_debugPrint("SensorDetect\n");
  DisableSensorChangeInterrupt();
  sensor_detect_t previous{SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};
  sensor_detect_t reading = previous;
  int count = 0;
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, 10) : 2;
  for (;;) {
    sleepTicks(ticks);
    if (sensorCtrl != nullptr) reading = sensorCtrl->sensorDetect(connector);
    // Debounces the connector. The first reading of a sensor sets previous with a count of 0, and
    // ten more with the same kind and type are needed, eleven in all. A different reading starts
    // the count again, and a reading of no sensor ends the loop at once.
    if (reading.kind == previous.kind && reading.type == previous.type) {
      ++count;
    } else {
      previous = reading;
      count = 0;
    }
    if (count >= 10 || previous.kind == SENSOR_KIND_NONE) break;
  }
  if (previous.kind == SENSOR_KIND_NONE) {
    meas_debugPrint("sensor_detect: NO SENSOR connected ");
  } else if (previous.kind == SENSOR_KIND_EEPROM) {
    meas_debugPrint("sensor_detect: W_SERIES connected ");
  } else {
    static const char* const names[9] = {"A TYPE", "B TYPE", "D TYPE", "H TYPE", "X TYPE",
                                         "VESK",   "DORVIN", "PELLIN", "QUIGGLE"};
    // Keeps the index inside the nine names. A type beyond them is asserted and not printed.
    if (previous.type < 0 || previous.type > 8) handle_assert_error("0", kUnit, __LINE__);
    else meas_debugPrint("sensor_detect: %s connected ", names[previous.type]);
  }
  meas_debugPrint(connector == FRONT_CONNECTOR ? "to FRONT\n" : "to REAR\n");
  // The switch overrides a sensor that was found: the caller gets no sensor, and only the EEPROM
  // format of the last reading is kept.
  if (!sensorDetectOn()) return sensor_detect_t{SENSOR_KIND_NONE, SENSOR_NONE, 0, reading.eepromFormat};
  return reading;
}

bool MeasPath::PendingSensorChange() {
  UINT32 pending = 0;
  // EVENTS_FETCH looks at the pending events without clearing them, so the task's own receive
  // still gets SENSOR_EVENT later. Events belong to the calling task, so the answer is meaningful
  // only in the channel's task.
  eventReceive(SENSOR_EVENT, EVENTS_FETCH, NO_WAIT, &pending);
  return (pending & SENSOR_EVENT) != 0;
}

void MeasPath::SensorDisconnect() {
  meas_debugPrint("SensorDisconnect\n");
  if (cwStuff != nullptr) {
    cwStuff->enableCWOnChannel(channel->channel, false);
    if (cwStuff->rangeCalCoord != nullptr) cwStuff->rangeCalCoord->determineRangeCalConnect(false);
  }
  if (peakCtrl != nullptr) peakCtrl->sensPwrLatch(false);
  // Rate 4 stops the chopper and its interrupt without touching the levels, which are then put
  // back to the 512 the constructor set.
  CWSetChopRate(4);
  if (cwCtrl != nullptr) {
    cwCtrl->setChopLevelOne(512);
    cwCtrl->setChopLevelTwo(512);
  }
}

// Stops the chopper through cwCtrl and not through CWSetChopRate, so chopping keeps its value;
// sensorChangeEnabled is left alone too. DisableSensorI2C needs both to know what to restore, so
// each call here must be followed by one there.
void MeasPath::EnableSensorI2C() {
  if (cwCtrl != nullptr) {
    cwCtrl->chopperEnable(false);
    if (isPellinPeak()) {
      cwCtrl->setChopLevelOne(119);
      cwCtrl->setChopLevelTwo(667);
    }
    cwCtrl->pellinModeEnable(false);
    withIntLock([&] { cwCtrl->chopperInterruptEnable(false); });
  }
  if (sensorCtrl != nullptr) withIntLock([&] { sensorCtrl->sensorChangeInterruptEnable(false); });
  // DisableSensorI2C adds 2 as well, so one complete EEPROM access raises the holdoff by 4.
  channel->tempReadHoldoff += 2;
}

void MeasPath::DisableSensorI2C() {
  if (cwCtrl != nullptr) {
    if (isPellinPeak()) {
      cwCtrl->setChopLevelOne(745);
      cwCtrl->setChopLevelTwo(230);
    }
    cwCtrl->pellinModeEnable(true);
  }
  // Rate 5 turns the chopper on and keeps its levels, so the pair just restored for a Pellin in
  // peak mode stays in force.
  if (chopping.load() != 0) CWSetChopRate(5);
  uint8_t dummy = 0;
  // The byte and the result are ignored; the read is made only for its traffic on the bus, ahead
  // of the delay.
  if (boardEeprom != nullptr) boardEeprom->Read(&dummy, 0, 1);
  micro_delay(30);
  // Goes through the full check and not straight to the enable bit: a sensor swapped during the
  // access then raises SENSOR_EVENT instead of passing unnoticed.
  if (sensorChangeEnabled.load() != 0) EnableSensorChangeInterrupt();
  channel->tempReadHoldoff += 2;
}

// ---------------------------------------------------------------- CW filter and chopper

void MeasPath::CWSetSlowFilter(uint16_t n) {
  meas_debugPrint("cwSetSlowFilter\n");
  // The coefficient is the inverse of n times 0.03: n = 10 gives 1 / 0.3, about 3.33. n must not
  // be 0, which would make it infinite.
  filterCoef = static_cast<float>(1.0 / (n * 0.03));
  filterMode = 2;
  if (cwChannel != nullptr) cwChannel->setRCFilterTC(filterCoef);
}

void MeasPath::CWSetFastFilter(uint32_t period, uint16_t n) {
  meas_debugPrint("cwSetFastFilter\n");
  const float t = static_cast<float>(period / 1000000.0);
  // The period is in microseconds and a fifth of it counts per step of n: 50000 with n = 4 gives 1
  // / (0.01 * 4) = 25. Neither value may be 0.
  filterCoef = static_cast<float>(1.0 / ((t / 5) * n));
  filterMode = 1;
  if (cwChannel != nullptr) cwChannel->setRCFilterTC(filterCoef);
}

void MeasPath::CWSetFilterOff() {
  meas_debugPrint("cwSetFilterOff\n");
  // A coefficient of 1 with mode 0 stands for no filter, the same coefficient the constructor
  // starts with.
  filterCoef = 1.0f;
  filterMode = 0;
  if (cwChannel != nullptr) cwChannel->setRCFilterTC(filterCoef);
}

void MeasPath::CWSaveFilter() {
  meas_debugPrint("cwSaveFilter\n");
  // There is one saved set, so a second save before the restore overwrites the first.
  savedFilterCoef = filterCoef;
  savedFilterMode = filterMode;
}

void MeasPath::CWRestoreFilter() {
  meas_debugPrint("cwRestoreFilter\n");
  filterCoef = savedFilterCoef;
  filterMode = savedFilterMode;
  if (cwChannel != nullptr) cwChannel->setRCFilterTC(filterCoef);
}

void MeasPath::CWUpdateParams() {
  if (cwChannel == nullptr) return;
  cwChannel->setCalibrationFactor(cwCalFactor);
  cwChannel->setRCFilterTC(filterCoef);
}

// Rates 0 to 3 load levels, W-series rate and scale from the table, and of these only rate 2 also
// starts the chopper. Rates 4 and 5 change nothing but the switch, off and on, so a caller can
// load one of the others first and start the chopper afterwards.
void MeasPath::CWSetChopRate(int rate) {
  corvid1_printf(4, "CWSetChopRate %d\n", rate);
  struct Row {
    int levelOne, levelTwo;  // -1: unchanged
    int wSeriesRate;         // -1: unchanged
    int scale;               // -1: unchanged
    bool chopper;
  };
  static const Row rows[6] = {{119, 667, 1, 1, false}, {119, 667, 1, 1, false}, {505, 1023, 0, 0, true},
                              {51, 973, 1, 1, false},  {-1, -1, -1, -1, false}, {-1, -1, -1, -1, true}};
  if (rate < 0 || rate > 5) {
    handle_assert_error("0", kUnit, __LINE__);
    return;
  }
  const Row& r = rows[rate];
  if (cwCtrl != nullptr) {
    if (r.levelOne >= 0) cwCtrl->setChopLevelOne(static_cast<uint16_t>(r.levelOne));
    if (r.levelTwo >= 0) cwCtrl->setChopLevelTwo(static_cast<uint16_t>(r.levelTwo));
    if (r.wSeriesRate >= 0) cwCtrl->setWSeriesChopRate(r.wSeriesRate != 0);
  }
  if (r.scale >= 0 && cwChannel != nullptr) cwChannel->setRawChopSF(r.scale);
  if (cwCtrl != nullptr) {
    // Switched after the levels, rate and scale, so a chopper being started finds them in place.
    // The interrupt bit is changed under the lock because its enable word is shared with other
    // sources.
    cwCtrl->chopperEnable(r.chopper);
    withIntLock([&] { cwCtrl->chopperInterruptEnable(r.chopper); });
  }
  // Remembered so that DisableSensorI2C can start the chopper again after an EEPROM access.
  chopping = r.chopper ? 1 : 0;
}

// ---------------------------------------------------------------- ranges and modes

void MeasPath::SetMeterRange(int range) {
  // Range 0 is automatic, 1 and 2 are fixed. The acquisition board, the DSP and the CW channel are
  // all told, so that they agree; an invalid range returns before the DSP or the CW channel is
  // touched.
  if (range == 0) {
    if (dap != nullptr) dap->acquisition.SetMeterAutoRange(true);
  } else if (range == 1 || range == 2) {
    if (dap != nullptr) dap->acquisition.SetMeterAutoRange(false);
  } else {
    handle_assert_error("0", kUnit, __LINE__);
    return;
  }
  dsp->setMeterRange(static_cast<meter_range_t>(range));
  if (cwChannel != nullptr) cwChannel->forcedRange = static_cast<uint32_t>(range);
}

void MeasPath::SetMeterMode(int mode) {
  // Peak mode stops CW processing and forces automatic meter range. Average mode only starts CW
  // processing again, so a range or trigger time set for peak mode stays until something else
  // changes it.
  if (mode == PEAK_MODE) {
    if (cwStuff != nullptr) cwStuff->enableCWOnChannel(channel->channel, false);
    SetMeterRange(0);
    if (dap != nullptr) {
      dap->trigger.setPellinSensorRangePreSwitchTime(0, 0);
      dap->trigger.setPellinSensorRangeHoldoffTime(1000);
      dap->trigger.setPellinSensorRangeFreezeTime(2000);
    }
  } else if (mode == AVERAGE_MODE) {
    if (cwStuff != nullptr) cwStuff->enableCWOnChannel(channel->channel, true);
  } else {
    handle_assert_error("0", kUnit, __LINE__);
  }
}

void MeasPath::SetSensorMode(int mode) {
  sensor* s = channel->sensorRecord;
  Channel* other = otherChannel();
  if (mode == AVERAGE_MODE) {
    s->mode = AVERAGE_MODE;
    // Two calls are needed: the first loads levels, rate and scale but leaves the chopper off, the
    // second starts it with those values unchanged.
    CWSetChopRate(isType(channel, SENSOR_TOLVIK) ? 3 : 0);
    CWSetChopRate(5);
    if (s->control != nullptr)
      s->control->initSensorLatch(isType(channel, SENSOR_PELLIN) ? 2 : isType(channel, SENSOR_TOLVIK) ? 1 : 0);
    if (other != nullptr && other->sensorRecord->kind.load() != SENSOR_KIND_ANALOG && trigCtrl != nullptr)
      trigCtrl->trigChSyncSelect(static_cast<UINT16>(channel->channel));
  } else if (mode == PEAK_MODE) {
    s->mode = PEAK_MODE;
    CWSetChopRate(4);
    // Peak mode selects the opposite channel's number, 1 for channel A and 0 for channel B, where
    // average mode selects its own.
    if (trigCtrl != nullptr) trigCtrl->trigChSyncSelect(static_cast<UINT16>(channel->channel == CHANNEL_A ? 1 : 0));
    if (peakCtrl != nullptr) peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_MEASURE);
    s->sensorRange = RANGE_LOWER;
    if (isType(channel, SENSOR_QUIGGLE)) {
      if (s->control != nullptr) s->control->initSensorLatch(12);
      const int32_t f = readState<int32_t>(IST_meas_freq, channel->channel, nox_I32, 0);
      // For a Quiggle the range argument has no effect, since SetSensorRange always takes the
      // lower range for it. The frequency decides the DSP's range instead.
      SetSensorRange(RANGE_LOWER, PEAK_MODE);
      // The limit belongs to the upper side: 500000 gives RANGE_UPPER, 499999 RANGE_LOWER. The
      // frequency is read only while the mode is being set, so a later change does not reach the
      // DSP through this method.
      const bool above = f >= 500000;
      dsp->write_sensorFreqRange(above ? RANGE_UPPER : RANGE_LOWER);
      if (s->control != nullptr) s->control->upwardsOf500MHz(above);
    } else {
      if (s->control != nullptr) s->control->initSensorLatch(3);
      SetSensorRange(RANGE_UPPER, PEAK_MODE);
      // Comes after SetSensorRange and only for sensors other than a Quiggle, for which
      // SetSensorRange switches this output off.
      if (dap != nullptr) dap->trigger.setPellinRangeBitOuput(true);
      if (cwCtrl != nullptr) {
        cwCtrl->setChopLevelOne(745);
        cwCtrl->setChopLevelTwo(230);
      }
      TogglePeakZero();
    }
  } else {
    handle_assert_error("0", kUnit, __LINE__);
  }
}

void MeasPath::SetSensorRange(sensor_range_t range, m_mode_t mode) {
  // A Quiggle has one range here: the requested range and mode are ignored and both boards are set
  // to the lower one. EnableSensorAutoRange leaves it alone for the same reason.
  if (isType(channel, SENSOR_QUIGGLE)) {
    mbRanging(RANGE_LOWER);
    if (dap != nullptr) {
      dap->trigger.setPellinRanging(RANGE_LOWER);
      dap->trigger.setPellinRangeBitOuput(false);
    }
    return;
  }
  if (mode == AVERAGE_MODE) {
    if (channel->sensorRecord->control != nullptr)
      channel->sensorRecord->control->cwRangeSelect(range == RANGE_UPPER ? RANGE_UPPER : RANGE_LOWER);
  } else if (mode == PEAK_MODE) {
    // The motherboard is put on automatic while the acquisition board holds the requested range.
    // SensorAutoRangeEnabled reports the motherboard's setting, so it answers true after this even
    // for a fixed range.
    mbRanging(RANGE_AUTO);
    if (range == RANGE_UPPER) {
      if (dap != nullptr) dap->trigger.setPellinRanging(RANGE_UPPER);
      if (cwCtrl != nullptr) {
        cwCtrl->setChopLevelOne(745);
        cwCtrl->setChopLevelTwo(230);
      }
    } else {
      if (dap != nullptr) dap->trigger.setPellinRanging(RANGE_LOWER);
      if (cwCtrl != nullptr) {
        cwCtrl->setChopLevelTwo(745);
        cwCtrl->setChopLevelOne(520);
      }
    }
    if (isType(channel, SENSOR_PELLIN)) TogglePeakZero();
  } else {
    handle_assert_error("0", kUnit, __LINE__);
  }
}

void MeasPath::TogglePeakZero() {
  if (peakCtrl == nullptr) return;
  // The zero is pulsed for 10 microseconds and must be released again before measuring goes on.
  peakCtrl->zeroMeter(true);
  micro_delay(10);
  peakCtrl->zeroMeter(false);
}

void MeasPath::enableQuiggleAutoZero(bool on) {
  // The order is reversed between the two branches: the acquisition board starts zeroing before
  // the DSP is told, and the DSP is told to stop before the board does. The DSP therefore does not
  // expect zeroing that the board has not set up.
  if (on) {
    if (dap != nullptr) dap->acquisition.enableQuiggleAutoZero(10, 400);
    dsp->write_dspQuiggleZeroOn(true);
    if (cwCtrl != nullptr) cwCtrl->enableQuiggleZeroFromMAD(true);
  } else {
    dsp->write_dspQuiggleZeroOn(false);
    if (dap != nullptr) dap->acquisition.disableQuiggleAutoZero();
    if (cwCtrl != nullptr) cwCtrl->enableQuiggleZeroFromMAD(false);
  }
}

void MeasPath::EnableSensorAutoRange() {
  if (isType(channel, SENSOR_QUIGGLE)) return;
  mbRanging(RANGE_AUTO);
  if (dap != nullptr) dap->trigger.setPellinRanging(RANGE_AUTO);
}

bool MeasPath::SensorAutoRangeEnabled() { return mbAutoRanging_.load(); }

void MeasPath::mbRanging(sensor_range_t range) {
  // Without cwCtrl nothing is sent and the flag keeps its value, so it reflects only a setting
  // that was really written.
  if (cwCtrl == nullptr) return;
  cwCtrl->setMbPellinRanging(range);
  mbAutoRanging_ = range == RANGE_AUTO;
}

// ---------------------------------------------------------------- DACs and ADC

void MeasPath::SetOffsetDACs(uint16_t input, uint16_t lowGain, uint16_t highGain) {
  if (peakCtrl == nullptr) return;
  peakCtrl->setInputOffsetDAC(input);
  peakCtrl->setLowGainDAC(lowGain);
  peakCtrl->setHighGainDAC(highGain);
  // Gives the three DACs 100 microseconds after the last write before the caller goes on.
  micro_delay(100);
}

void MeasPath::SetOffsetDACsDefault() { SetOffsetDACs(32500, 900, 2100); }

void MeasPath::GetOffsetDACs(uint16_t* input, uint16_t* lowGain, uint16_t* highGain) {
  *input = peakCtrl != nullptr ? peakCtrl->GetDACValue(INPUT_OFFSET_DAC) : 0;
  *lowGain = peakCtrl != nullptr ? peakCtrl->GetDACValue(LOW_GAIN_DAC) : 0;
  *highGain = peakCtrl != nullptr ? peakCtrl->GetDACValue(HIGH_GAIN_DAC) : 0;
}

void MeasPath::SetCALDac(uint16_t value) {
  if (peakCtrl == nullptr) return;
  peakCtrl->setCalDAC(value);
  // The caller is held for 40 milliseconds after each write, also in the constructor and when
  // SetTrigMode selects the external trigger.
  micro_delay(40000);
}

float MeasPath::GetCALadc() { return peakCtrl != nullptr ? peakCtrl->readCalADC(0) : 0.0f; }

// Scales the reading by 5, so 0.5 from the ADC returns 2.5; GetCALadc returns its reading
// unscaled. A result that is not finite is logged and still returned, so the caller has to deal
// with it.
float MeasPath::readAverageCalADC(int n) {
  const double tmp = peakCtrl != nullptr ? peakCtrl->readCalADC(n) : 0.0f;
  const float ret = static_cast<float>(tmp * 5.0);
  if (!std::isfinite(ret)) corvid1_printf(1, "readAverageCalADC  ret %f, tmp_f64 %f\n", ret, tmp);
  return ret;
}

// ---------------------------------------------------------------- interrupts

void MeasPath::EnableSensorChangeInterrupt() {
  meas_debugPrint("EnableSensorChangeInterrupt\n");
  // Reads both connectors before arming, because a change that happened while the interrupt was
  // off would otherwise produce no interrupt.
  sensor_detect_t front{SENSOR_KIND_NONE, SENSOR_NONE, 0, 0}, rear = front;
  if (sensorCtrl != nullptr) {
    front = sensorCtrl->sensorDetect(FRONT_CONNECTOR);
    rear = sensorCtrl->sensorDetect(REAR_CONNECTOR);
  }
  if (!sensorDetectOn()) {
    meas_debugPrint("Sensor Detect OFF by diag\n");
    return;
  }
  // The type counts only for analog sensors. For an EEPROM sensor equal kinds are enough: a
  // reading of EEPROM kind matches a stored Pellin whatever type the reading carries.
  auto matches = [](const sensor_detect_t& r, const sensor_detect_t& stored) {
    return r.kind == stored.kind && (r.kind != SENSOR_KIND_ANALOG || r.type == stored.type);
  };
  if (matches(front, frontDetect) && matches(rear, rearDetect)) {
    if (sensorCtrl != nullptr) withIntLock([&] { sensorCtrl->sensorChangeInterruptEnable(true); });
    sensorChangeEnabled = 1;
    return;
  }
  if (!matches(front, frontDetect))
    meas_debugPrint("!! FP %d, %d\n", front.kind, front.type);
  else
    meas_debugPrint("!! RP %d, %d\n", rear.kind, rear.type);
  // On a mismatch the interrupt is not armed. The event makes the channel's task handle the
  // change, after which this method has to be called again.
  eventSend(channel->taskId.load(), SENSOR_EVENT);
}

void MeasPath::DisableSensorChangeInterrupt() {
  meas_debugPrint("DisableSensorChangeInterrupt\n");
  // Cleared so that DisableSensorI2C does not arm the interrupt again at the end of an EEPROM
  // access.
  sensorChangeEnabled = 0;
  if (sensorCtrl != nullptr) withIntLock([&] { sensorCtrl->sensorChangeInterruptEnable(false); });
}

void MeasPath::EnableMeasInterrupt() {
  // Peak mode and the Quiggle use bit 0 of interruptFlags; other measurements have the CW channel
  // send its event to the channel's task.
  if (channel->measMode.load() == PEAK_MODE || isType(channel, SENSOR_QUIGGLE)) {
    interruptFlags |= 1;
  } else if (cwChannel != nullptr) {
    cwChannel->enableCWMeasEvent(channel->taskId.load());
  }
}

void MeasPath::DisableMeasInterrupt() {
  // Turns off both routes of EnableMeasInterrupt, so it works even if the mode or sensor has
  // changed since. Task id 0 stands for no receiver.
  interruptFlags &= static_cast<uint16_t>(~1u);
  if (cwChannel != nullptr) cwChannel->enableCWMeasEvent(0);
}

void MeasPath::EnableOverRangeInterrupt() {
  if (cwCtrl != nullptr) withIntLock([&] { cwCtrl->overRangeInterruptEnable(true); });
}

void MeasPath::DisableOverRangeInterrupt() {
  if (cwCtrl != nullptr) withIntLock([&] { cwCtrl->overRangeInterruptEnable(false); });
}

void MeasPath::overRangeInterrupt() {
  // Called from the motherboard's interrupt dispatch. The source is disabled first and stays so
  // until EnableOverRangeInterrupt is called, so a lasting overload cannot interrupt again and
  // again. With no sensor the overload is still recorded, but no RANGE_EVENT is sent.
  DisableOverRangeInterrupt();
  ClearOverRange();
  overloaded = 1;
  channel->tempReadHoldoff += 2;
  if (channel->sensorRecord != nullptr && channel->sensorRecord->kind.load() != SENSOR_KIND_NONE) {
    channel->pendingOverRangeRange = 2;
    eventSend(channel->taskId.load(), RANGE_EVENT);
  }
}

void MeasPath::ClearOverRange() {
  // Clearing and testing use the same cwADCOverload call: the answer is dropped here and returned
  // by isCWOverload.
  if (cwCtrl != nullptr) cwCtrl->cwADCOverload();
}

bool MeasPath::isCWOverload() {
  const bool set = cwCtrl != nullptr && cwCtrl->cwADCOverload();
  if (set) meas_debugPrint("cwADCOverload\n");
  return set;
}

// ---------------------------------------------------------------- min/max hold

void MeasPath::ClearMaxRadcHold() {
  if (dap != nullptr) dap->acquisition.ResetMinMaxHold();
}

void MeasPath::ReadMaxHoldData(uint16_t* value, uint8_t* upperRange, uint8_t* lowGain) {
  // Without an acquisition board the caller gets 0 for all three results. Otherwise the low 14
  // bits are kept, so 0xC123 becomes 0x0123; the value is still in the ADC's signed form.
  unsigned short v = 0;
  bool upper = false, low = false;
  if (dap != nullptr) {
    dap->acquisition.ResetMinMaxHold();
    dap->acquisition.GetRawMaxHold(&v, &upper, &low);
  }
  *value = static_cast<uint16_t>(v & 0x3FFF);
  *upperRange = upper ? 1 : 0;
  *lowGain = low ? 1 : 0;
  if (channel->ccdfCtrl != nullptr) channel->ccdfCtrl->setMaxAdc(*value, *lowGain);
}

void MeasPath::ReadMinHoldData(uint16_t* value, uint8_t* upperRange, uint8_t* lowGain) {
  unsigned short v = 0;
  bool upper = false, low = false;
  if (dap != nullptr) dap->acquisition.GetRawMinHold(&v, &upper, &low);
  *value = static_cast<uint16_t>(v & 0x3FFF);
  *upperRange = upper ? 1 : 0;
  *lowGain = low ? 1 : 0;
}

// ---------------------------------------------------------------- trigger

bool MeasPath::isInternalTrigger() { return channel->peakTriggerMode == TRIG_MODE_INTERNAL; }

// Only the row whose mode matches is applied. A mode missing from the table gets the link enabled
// and nothing more, and without an acquisition board nothing is set at all.
void MeasPath::SetTrigMode(int mode) {
  meas_debugPrint("Setting up trig mode: %d ", mode);
  if (dap == nullptr) return;
  dap->acquisition.SetLinkEnable(true);
  Channel* other = otherChannel();
  DAPAssemblyCtrl* otherDap = other != nullptr ? other->measPath->dap : nullptr;
  const bool qualify = readState<uint8_t>(IST_trig_qualCountState, channel->channel, nox_BOOLEAN, 1) != 0;
  // Per mode: the qualification count (0: 1 for an external trigger source, else 2), the trigger
  // type, this board's and the other board's master flag (-1 unchanged; 2: true only when the
  // other channel is a slave).
  struct Row {
    int mode;
    const char* log;
    int qualCount;
    int type;
    int master;
    int otherMaster;
  };
  static const Row rows[] = {
      {TRIG_MODE_EXTERNAL, "External trigger setup\n", 1, 2, 0, -1},
      {TRIG_MODE_INTERNAL, "Internal trigger setup\n", 2, 0, 2, -1},
      {TRIG_MODE_SLAVE, "Slave setup\n", 0, 4, 0, 1},
      {TRIG_MODE_FREE_RUN, "Free run setup\n", 2, 1, -1, 0},
      {TRIG_MODE_SOFTWARE, "SW trigger setup\n", 2, 1, 0, 0},
  };
  for (const Row& r : rows) {
    if (r.mode != mode) continue;
    meas_debugPrint("%s", r.log);
    // Whichever channel selects the external trigger, the CAL DAC written is channel B's.
    if (mode == TRIG_MODE_EXTERNAL && channelB != nullptr) channelB->measPath->SetCALDac(0xC000);
    if (qualify)
      dap->acquisition.SetQualCount(r.qualCount != 0 ? r.qualCount
                                                     : trigger_getTriggerSource(channel->channel) == 2 ? 1 : 2);
    dap->trigger.SetType(static_cast<DAPTriggerCtrl::TriggerType>(r.type));
    if (r.master == 0 || r.master == 1) dap->trigger.SetTriggerMaster(r.master == 1);
    // With internal trigger on channel A and channel B as slave, A becomes master. If B is not a
    // slave, A's master flag is left as it was.
    if (r.master == 2 && other != nullptr && other->peakTriggerMode == TRIG_MODE_SLAVE)
      dap->trigger.SetTriggerMaster(true);
    // Choosing slave makes the other board the master, while free run and software trigger take
    // that role away from it.
    if (r.otherMaster >= 0 && otherDap != nullptr) otherDap->trigger.SetTriggerMaster(r.otherMaster == 1);
  }
}

// ---------------------------------------------------------------- sensor EEPROM

void MeasPath::WriteSensorEeprom(int address, uint8_t value) {
  // The steps nest: write enable, temperature lock, then the quiet bus, undone in the reverse
  // order. A failed write is only logged, since the method returns nothing.
  SensorControl* control = channel->sensorRecord->control;
  if (control != nullptr) {
    control->writeEnable(true);
    control->tempLock();
  }
  EnableSensorI2C();
  const bool ok = sensorEeprom != nullptr && sensorEeprom->Write(value, static_cast<unsigned short>(address));
  if (!ok) corvid1_printf(0, "mb write Sensor Eeprom Failed!! Channel: %i\n", channel->channel);
  DisableSensorI2C();
  if (control != nullptr) control->tempUnlock();
  // Write protection returns only after the delay, which leaves the EEPROM time to finish storing
  // the byte. The lock is released before it, so other users do not wait as well.
  taskDelay(1);
  if (control != nullptr) control->writeEnable(false);
}

bool MeasPath::ReadSensorEeprom(int address, int count, uint8_t* buffer) {
  SensorControl* control = channel->sensorRecord->control;
  if (control != nullptr) control->tempLock();
  EnableSensorI2C();
  // The driver takes 16-bit values, so larger or negative ones are refused here; an address of
  // 65536 would otherwise wrap to 0. The bus has been prepared by then and is restored below even
  // when the read is refused.
  const bool ok = sensorEeprom != nullptr && address >= 0 && count >= 0 && address <= 0xFFFF && count <= 0xFFFF &&
                  sensorEeprom->Read(buffer, static_cast<unsigned short>(address), static_cast<unsigned short>(count));
  if (!ok) meas_debugPrint("mb read Sensor Eeprom Failed!! Channel: %i\n", channel->channel);
  DisableSensorI2C();
  if (control != nullptr) control->tempUnlock();
  return ok;
}

// ---------------------------------------------------------------- measurement-board EEPROM

bool MeasPath::WriteBoardEeprom(int address, uint8_t value) {
  // Needs neither the temperature lock nor the chopper stop that the sensor EEPROM methods use.
  const bool ok = boardEeprom != nullptr && address >= 0 && address <= 0xFFFF &&
                  boardEeprom->Write(value, static_cast<unsigned short>(address));
  if (!ok) meas_debugPrint("Write EEPROM I2C failed!!\n");
  return ok;
}

bool MeasPath::ReadBoardEeprom(int address, int count, uint8_t* buffer) {
  const bool ok = boardEeprom != nullptr && address >= 0 && count >= 0 && address <= 0xFFFF && count <= 0xFFFF &&
                  boardEeprom->Read(buffer, static_cast<unsigned short>(address), static_cast<unsigned short>(count));
  if (!ok) meas_debugPrint("Read EEPROM I2C failed!!\n");
  return ok;
}

uint16_t MeasPath::ReadEeprom() {
  meas_debugPrint("\nReading MB EEPROM...........................\n");
  // A read that fails leaves nothing to trust: the caller then loads the defaults.
  uint8_t head[4];
  // Layout: format at 0, length at 1, checksum at 3, four texts from 4, frequency step at 132,
  // point count at 136, then 4 bytes per point from 138 and a 14-byte tail. With 17 points the
  // tail starts at 138 + 68 = 206. The result is 0 or 3.
  if (!ReadBoardEeprom(0, 1, head)) return 3;
  board.format = head[0];
  meas_debugPrint("  format: %d\n", board.format);
  if (board.format == 0 || board.format > 1) return 3;
  if (!ReadBoardEeprom(1, 3, head + 1)) return 3;
  board.nbytes = be16(head + 1);
  board.checksum = head[3];
  meas_debugPrint("  nbytes: %d, checksum: %d\n", board.nbytes, board.checksum);
  uint8_t text[4 * MB_EEPROM_TEXT];
  if (!ReadBoardEeprom(4, sizeof text, text)) return 3;
  uint8_t total = sum(text, sizeof text, 0);
  std::memcpy(board.serialNumber, text, MB_EEPROM_TEXT);
  std::memcpy(board.partNumber, text + 32, MB_EEPROM_TEXT);
  std::memcpy(board.calPlace, text + 64, MB_EEPROM_TEXT);
  std::memcpy(board.calDate, text + 96, MB_EEPROM_TEXT);
  // The texts are copied at full width and may lack a terminating zero, so each print is limited
  // to 32 characters.
  meas_debugPrint("  serial#: %.32s, part#: %.32s, cal place: %.32s, cal date: %.32s\n", board.serialNumber,
                  board.partNumber, board.calPlace, board.calDate);
  uint8_t step[6];
  if (!ReadBoardEeprom(132, sizeof step, step)) return 3;
  const uint32_t freqStep = be32(step);
  const uint16_t n = be16(step + 4);
  meas_debugPrint("  freq step: %d, nbytes: %d\n", static_cast<int>(freqStep), n);
  if (n > 4096) {
    meas_debugPrint("*** Too many nPoints %d ***\n", n);
    return 3;
  }
  total = sum(step, sizeof step, total);
  // Must stay ahead of the next read: the points buffer and the magnitude and phase arrays hold no
  // more than this many entries.
  if (n > MB_EEPROM_MAX_POINTS) {
    meas_debugPrint("*** Too many VBFR points, max %d, found %d\n", MB_EEPROM_MAX_POINTS, n);
    return 3;
  }
  board.freqStep = freqStep;
  board.nPoints = n;
  uint8_t points[4 * MB_EEPROM_MAX_POINTS];
  if (n > 0 && !ReadBoardEeprom(138, 4 * n, points)) return 3;
  total = sum(points, 4 * n, total);
  meas_debugPrint("     MAGNITUDE  \t   PHASE\n");
  for (int i = 0; i < n; ++i) {
    // All magnitudes come first and the phases follow as a second block. With 17 points, phase 0
    // is at byte 34 of the buffer. A magnitude of 8192 means 1.0, and phases count in 1/64.
    board.magnitude[i] = static_cast<int16_t>(be16(points + 2 * i));
    board.phase[i] = static_cast<int16_t>(be16(points + 2 * n + 2 * i));
    meas_debugPrint("  %d (%f)  \t%d (%f)\n", board.magnitude[i], board.magnitude[i] / 8192.0, board.phase[i],
                    board.phase[i] / 64.0);
  }
  uint8_t tail[14];
  if (!ReadBoardEeprom(138 + 4 * n, sizeof tail, tail)) return 3;
  board.mgr = be32(tail);
  board.rsp = be16(tail + 4);
  board.lrVoltsPerBit = be32(tail + 6);
  board.urVoltsPerBit = be32(tail + 10);
  total = sum(tail, sizeof tail, total);
  meas_debugPrint("  mgr: %d (%f), rsp: %d, lr v/b: %d (%f), ur v/b: %d (%f)\n", static_cast<int>(board.mgr),
                  board.mgr / 67108864.0, board.rsp, static_cast<int>(board.lrVoltsPerBit),
                  board.lrVoltsPerBit / 65536.0, static_cast<int>(board.urVoltsPerBit),
                  board.urVoltsPerBit / 1048576.0);
  meas_debugPrint("  Calculated checksum: %d\n\n", total);
  // The checksum covers the bytes from address 4 to the end of the tail. A mismatch is logged but
  // does not fail the read: the values are used and the defaults are not loaded.
  if (total != board.checksum)
    meas_debugPrint("\n*** MB EEPROM checksum fail: calculated %d, expected %d\n\n", total, board.checksum);
  InitialiseFromEepromContents();
  return 0;
}

void MeasPath::DefaultEepromData() {
  static const int16_t mags[17] = {8192, 8195, 8164, 8135, 8116, 8052, 7981, 7869, 7729,
                                   7586, 7401, 7228, 7023, 6875, 6681, 6487, 6256};
  static const int16_t phases[17] = {0, 29, 48, 39, 47, 84, 55, 55, 51, 46, 43, 39, 32, 29, 21, 20, 15};
  // Clears whatever a failed read had already stored, including points beyond the 17 set below.
  board = mbEepromData_t{};
  // ReadEeprom accepts only format 1, so 99 tells default data from data that was read.
  board.format = 99;
  board.nbytes = 99;
  board.checksum = 99;
  for (char* t : {board.serialNumber, board.partNumber, board.calPlace, board.calDate})
    std::memcpy(t, "DEFAULT", 8);
  board.freqStep = 927734;
  board.nPoints = 17;
  for (int i = 0; i < 17; ++i) {
    board.magnitude[i] = mags[i];
    board.phase[i] = phases[i];
  }
  // With 26 fraction bits this is a gain ratio of 30.7.
  board.mgr = 0x7ACCCCCD;
  board.rsp = 650;
  board.lrVoltsPerBit = 0;
  board.urVoltsPerBit = 0;
  InitialiseFromEepromContents();
}

void MeasPath::InitialiseFromEepromContents() {
  // The stored ratio has 26 fraction bits, so it is divided by 2 to the power 26. It must not be
  // 0, because its inverse is formed next.
  gainRatio = static_cast<float>(board.mgr / 67108864.0);
  invGainRatio = static_cast<float>(1.0 / gainRatio);
  rsp = board.rsp;
}

// ---------------------------------------------------------------- conversion

float MeasPath::convertRADCtoPower(uint16_t raw, bool lowGain, bool halfStep, bool upperRange) {
  // Takes a 14-bit signed reading, subtracts the zero of its gain and range, scales it to a common
  // level for both gains and looks the result up in the sensor's voltage-to-power table. The raw
  // value must have its two top bits clear, as ReadMaxHoldData and ReadMinHoldData deliver it,
  // because bit 14 would land in the sign.
  const sensor* s = channel->sensorRecord;
  const bool quiggle = isType(channel, SENSOR_QUIGGLE);
  const int r = upperRange && !quiggle ? 1 : 0;
  // The zeros and the zero temperature terms, as the temperature task last formed them.
  int32_t zoff, zeroHigh, zeroLow;
  {
    // Both zeros and their temperature term are copied under one hold, so they belong to the same
    // update. Entries 0 and 1 are the high- and low-gain zeros of range 0, entries 2 and 3 those
    // of range 1.
    SensorTablesHold hold(s);
    zoff = quiggle ? s->tables.quiggle.zeroTcCorrection : s->tables.pellin[1].zeroTc[r];
    zeroHigh = static_cast<int32_t>(s->peakZero[2 * r]);
    zeroLow = static_cast<int32_t>(s->peakZero[2 * r + 1]);
  }
  int64_t z;
  double scale;
  if (!lowGain) {
    // The temperature term is kept at low-gain size, so it is multiplied by the gain ratio before
    // it joins the high-gain zero.
    z = static_cast<int32_t>(static_cast<float>(zeroHigh) + static_cast<float>(zoff) * gainRatio);
    scale = 0.03125;
  } else {
    z = static_cast<int64_t>(zeroLow) + zoff;
    // A low-gain count stands for gainRatio times as much signal as a high-gain one, and this
    // factor brings both to the same level. With a ratio of 30.7 the scale is about 0.959 against
    // 0.03125.
    scale = gainRatio / 32.0;
  }
  const int64_t sQ31 = static_cast<int64_t>(scale * 2147483648.0);
  // Moves the reading to the top of a 32-bit word, one count becoming 131072, and copies sign bit
  // 13 into bit 31: 0x3FFF becomes 0xFFFE0000, which is -131072 or minus one count. The half step
  // adds 65536.
  uint32_t xw = static_cast<uint32_t>(raw) << 17;
  if (raw & 0x2000) xw |= 0x80000000u;
  if (halfStep) xw += 0x10000;
  const int64_t x = static_cast<int32_t>(xw);
  // Done in 64 bits, since the product does not fit in 32. One high-gain count above a zero of 0
  // gives 67108864 * 131072, which the shift by 31 turns into 4096, or 131072 / 32.
  const int64_t product = sQ31 * (x - z);
  int64_t y = product >> 31;
  // The highest bit shifted out rounds the result to the nearest integer.
  if ((product >> 30) & 1) ++y;
  const int32_t yw = static_cast<int32_t>(y);
  float asFloat;
  // Copies the integer's bits into the float without converting its value; LIN_CORRECT_Q31 tells
  // the lookup to read them as an integer.
  std::memcpy(&asFloat, &yw, sizeof asFloat);
  const V2P_table_f32* table = quiggle ? &s->tables.quiggle.table1 : s->tables.pellin[1].segmented;
  // A Quiggle has a single table and so uses index 0; for other sensors the index picks the table
  // of the range.
  return cwProcessing::V2PLinearityCorrection(asFloat, LIN_CORRECT_Q31, quiggle ? 0 : r, table);
}
