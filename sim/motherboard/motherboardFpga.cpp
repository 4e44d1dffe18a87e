/*
 * Simulates the motherboard FPGA as a register window that the host reads and writes, with a
 * backend face for tests and other models to set up faults, sensors and signals. Bus accesses are
 * decoded into register storage, converters, the clock and the I2C controllers, while chopTick()
 * runs on its own clock and latches pairs of chop words. Both paths set or clear bits in causes_,
 * and the interrupt line follows causes_ masked by enable_. That shared state is guarded by the
 * device lock; methods ending in Locked expect the caller to hold it. Line changes are marked
 * under the lock and driven by driveLine(), which keeps their order.
 */
#include "sim/motherboard/motherboardFpga.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/interrupts.h"

namespace sim {
namespace {

// Cause and enable bits, indexed by channel. The three sources are cleared in different ways: a
// chop bit by reading the second chop word, a sensor bit by reading the pending word, an
// over-range bit by dropping its enable.
constexpr uint16_t kIntChop[2] = {0x0002, 0x0004};
constexpr uint16_t kIntSensor[2] = {0x0008, 0x0010};
constexpr uint16_t kIntOverRange[2] = {0x0020, 0x0040};
constexpr uint16_t kSensorBits = 0x0018;

// Offsets (from the FPGA base) of the registers the host may write as plain storage.
bool isStorage(uint32_t off) {
  // Some offsets listed here (0x48, 0x4A, 0xBE, 0xCA, 0xD0, 0x1D4) have side effects and their own
  // cases in decodeWrite(), which are reached first.
  switch (off) {
    case 0x10: case 0x12:                          // recorder outputs
    case 0x38: case 0x3A: case 0x3C: case 0x3E:    // chop levels
    case 0x40: case 0x42: case 0x44: case 0x46:    // sensor-detect thresholds
    case 0x48: case 0x4A:                          // CW control
    case 0x4C: case 0x50:                          // CW input
    case 0x64: case 0x66:                          // range-calibration DAC and its control
    case 0x84: case 0x86: case 0x88: case 0x8A:    // peak DACs A
    case 0x8E: case 0x90: case 0x92: case 0x94:    // peak DACs B
    case 0x98: case 0x9A:                          // meter latches
    case 0xBE:                                     // trigger configuration
    case 0xC4: case 0xC8: case 0xCA: case 0xCE:    // reference calibrator
    case 0xD0:                                     // range calibrator
    case 0xD4: case 0xD6:                          // CW ADC configuration words
    case 0x100: case 0x102: case 0x104:            // two-range DACs and isolation DAC A
    case 0x110: case 0x112: case 0x114:            // the same, B
    case 0x1D4:                                    // trigger synchronisation
    case 0x1D6:                                    // I2C clock rate
      return true;
    default:
      return false;
  }
}

// Registers that read back what was written (the others are write-only on the hardware, and
// reading them is a bus error).
bool isReadBack(uint32_t off) {
  return off == 0xC8 || off == 0xCA || off == 0xD4 || off == 0xD6;
}

}  // namespace

// Levels share the 10-bit scale of the sensor-detect thresholds. An empty connector sits at full
// scale, 1023, so without noise its comparator reads high at whatever threshold is set.
int sensorIdLevel(SensorIdKind kind) {
  switch (kind) {
    case SensorIdKind::None: return 1023;
    case SensorIdKind::Eeprom: return 834;
    case SensorIdKind::D: return 577;
    case SensorIdKind::B: return 375;
    case SensorIdKind::H: return 234;
    case SensorIdKind::X: return 113;
    case SensorIdKind::A: return 28;
  }
  return 1023;
}

uint32_t encodeAdcFraction(double f) {
  const double maxF = 1.0 - std::ldexp(1.0, -31);
  if (!(f >= -0.5)) f = -0.5;  // NaN too
  if (f > maxF) f = maxF;
  const int64_t r = static_cast<int64_t>(std::floor(f * 2147483648.0));
  const uint32_t rw = static_cast<uint32_t>(r);
  const uint32_t low28 = (rw >> 2) & 0x0FFFFFFFu;
  if (r >= (int64_t{1} << 30)) return 0x30000000u | low28;  // 0.5 and above
  if (r >= 0) return 0x20000000u | low28;                   // [0, 0.5)
  return 0x10000000u | low28;                               // negative
}

MotherboardFpga::MotherboardFpga() : MotherboardFpga(nullptr) {}

MotherboardFpga::MotherboardFpga(HostPub& pub) : MotherboardFpga(&pub) {}

MotherboardFpga::MotherboardFpga(HostPub* pub) : Device("motherboard FPGA") {
  // Without a pub from the caller the device makes and maps its own, and ownPub_ keeps it alive as
  // long as the device. A pub passed by reference is not owned and has to outlive this object,
  // whose destructor still uses it.
  if (!pub) {
    ownPub_ = std::make_unique<HostPub>();
    ownPub_->map();
    pub = ownPub_.get();
  }
  pub_ = pub;
  signal_[0] = &builtInSignal_[0];
  signal_[1] = &builtInSignal_[1];
  for (int k = 0; k < 14; ++k) testVolts_[k] = kTestAdcDefaults[k];
  referenceOnVolts_[0] = kReferenceOnDefaults[0];
  referenceOnVolts_[1] = kReferenceOnDefaults[1];
  map(kMotherboardFpgaBase, kMotherboardFpgaSize);
  lvds_.map(kMotherboardLvdsAddress, 4);
  // Connected last, because chopTick() uses pub_, the signals and the registers set up above.
  chopClock_ = intClockConnect([this] { return chopTick(); });
}

MotherboardFpga::~MotherboardFpga() {
  // The chop clock goes first, since its callback captures this object. The interrupt input is
  // dropped at the end so that a pub shared with others is not left with it asserted.
  intClockDisconnect(chopClock_);
  lvds_.unmap();
  unmap();
  pub_->setInterruptInput(kPubInterruptInput, false);
}

// chopTick() returns the time it next wants to run; the kick is for changes that cannot wait until
// then.
void MotherboardFpga::wakeChopper() { intClockKick(chopClock_); }

// ---------------------------------------------------------------- bus face

bool MotherboardFpga::readRegister(UINT32 offset, int width, UINT32& value) {
  const bool ok = decodeRead(offset, width, value);
  syncLine();  // a read of the pending word or of a chop word can clear a source
  return ok;
}

bool MotherboardFpga::writeRegister(UINT32 offset, int width, UINT32 value) {
  const bool ok = decodeWrite(offset, width, value);
  // Counts accepted writes per 16-bit register; a rejected write leaves the count alone.
  if (ok && offset < kMotherboardFpgaSize) ++writeCounts_[offset / 2];
  syncLine();
  return ok;
}

bool MotherboardFpga::decodeRead(UINT32 off, int width, UINT32& value) {
  if (off >= 0x9C && off < 0x9C + 2 * I2cControllerModel::kBlockSize) {
    const int ch = off < 0xAA ? 0 : 1;
    const bool ok = i2c_[ch].read(off - (ch == 0 ? 0x9C : 0xAA), width, value);
    // An access can make the controller report a pull. The sensors with an EEPROM on that channel
    // are then unplugged, which also raises the sensor interrupt cause; a sensor without an EEPROM
    // stays in place.
    if (i2c_[ch].takePull())
      for (int k = 0; k < 2; ++k)
        if (conn_[ch][k].present && !conn_[ch][k].eeprom.empty()) unplugSensor(ch, k);
    return ok;
  }
  // The chop data words are 32-bit registers.
  if (off == 0x54 || off == 0x58 || off == 0x5C || off == 0x60) {
    if (width != 4) return false;
    const int ch = off < 0x5C ? 0 : 1;
    const bool second = off == 0x58 || off == 0x60;
    value = second ? chop_[ch].second : chop_[ch].first;
    // Reading the second word acknowledges the pair, so the host has to read the first word before
    // it. In the other order a held pair may be released and overwrite the first word before it is
    // read.
    if (second) {
      causes_ &= static_cast<uint16_t>(~kIntChop[ch]);
      if (chopHeld_[ch]) wakeChopper();
    }
    return true;
  }
  if (width != 2 || (off & 1)) return false;
  if (off <= 0x0E) return rtc_.read(off, width, value);
  // The 14 test inputs share one result register: whichever of these offsets is read, the value is
  // that of the last conversion started.
  if (off >= 0x16 && off <= 0x30) {
    value = testResult_;
    return true;
  }
  switch (off) {
    case 0x4E:
    case 0x52:
      value = signalOf(off == 0x4E ? 0 : 1).cwOverload() ? 1 : 0;
      return true;
    // Reads here return the calibration ADC result. Writes to 0x64 and 0x66 go to register storage
    // instead, so a value written there does not read back.
    case 0x64: case 0x66: case 0x74: case 0x76: {
      const int ch = off < 0x74 ? 0 : 1;
      adcUpdate(calAdc_[ch], ch, false);
      value = (off == 0x64 || off == 0x74) ? calAdc_[ch].high : calAdc_[ch].low;
      return true;
    }
    case 0x6A: case 0x7A: {
      Adc& a = calAdc_[off == 0x6A ? 0 : 1];
      adcUpdate(a, off == 0x6A ? 0 : 1, false);
      // Reads 1 when data is ready, 0x80 when the converter is stuck and 2 otherwise, which
      // includes a converter that was never started.
      value = a.available ? 1 : (a.stuck ? (0x40 << 1) : (0x01 << 1));
      return true;
    }
    case 0x6C: case 0x6E: case 0x7C: case 0x7E: {
      const int ch = off < 0x7C ? 0 : 1;
      adcUpdate(tempAdc_[ch], ch, true);
      value = (off == 0x6C || off == 0x7C) ? tempAdc_[ch].high : tempAdc_[ch].low;
      return true;
    }
    case 0x72: case 0x82: {
      Adc& a = tempAdc_[off == 0x72 ? 0 : 1];
      adcUpdate(a, off == 0x72 ? 0 : 1, true);
      value = a.available ? 1 : (a.stuck ? (0x40 << 1) : (0x01 << 1));
      return true;
    }
    case 0xBA: case 0xBC: {
      const int ch = off == 0xBA ? 0 : 1;
      value = (comparator(ch, 0) ? 1u : 0u) | (comparator(ch, 1) ? 2u : 0u);
      return true;
    }
    case 0xCC: {
      // Reading consumes the sensor bits it reports and no others. With causes and enables both
      // 0x000A the host reads 0x000A, and 0x0002 stays set until the chop word is read. A sensor
      // cause that is not enabled stays latched and shows up once it is enabled.
      const uint16_t pending = causes_ & enable_;
      causes_ &= static_cast<uint16_t>(~(pending & kSensorBits));
      value = pending;
      return true;
    }
    case 0xEC:
      // Two sources share the bit: cwTrigStatus_ is a level that survives the read, rearTrigger_ a
      // latch that the read clears.
      value = (cwTrigStatus_ || rearTrigger_) ? 1 : 0;
      rearTrigger_ = false;
      return true;
    case 0xFE:
      value = version_;
      return true;
    case 0x120:
      value = dacWriteStatus_ ? 1 : 0;
      return true;
    default:
      if (isReadBack(off)) {
        value = regs_[off / 2];
        return true;
      }
      return false;
  }
}

bool MotherboardFpga::decodeWrite(UINT32 off, int width, UINT32 value) {
  if (off >= 0x9C && off < 0x9C + 2 * I2cControllerModel::kBlockSize) {
    const int ch = off < 0xAA ? 0 : 1;
    const bool ok = i2c_[ch].write(off - (ch == 0 ? 0x9C : 0xAA), width, value);
    if (i2c_[ch].takePull())
      for (int k = 0; k < 2; ++k)
        if (conn_[ch][k].present && !conn_[ch][k].eeprom.empty()) unplugSensor(ch, k);
    return ok;
  }
  if (width != 2 || (off & 1)) return false;
  const uint16_t w = static_cast<uint16_t>(value);
  if (off <= 0x08) return rtc_.write(off, width, value);
  if (off >= 0x16 && off <= 0x30) {
    // A write starts a conversion of that input; the result is ready at once.
    const int input = static_cast<int>((off - 0x16) / 2);
    // Inputs 8 and 9 have a second set of voltages, used while the register at 0xC4 holds 0xFFFF.
    const bool referenceOn = regs_[0xC4 / 2] == 0xFFFF;
    const double v = (input == 8 || input == 9) && referenceOn ? referenceOnVolts_[input - 8] : testVolts_[input];
    // Rounds to the nearest code of a 16-bit converter with 2.5 V full scale: 1.25 V gives 32768,
    // and 2.5 V would give 65536 and is clipped to 65535. Negative volts read 0.
    double code = std::floor(v * 65536.0 / 2.5 + 0.5);
    if (code < 0) code = 0;
    if (code > 65535) code = 65535;
    testResult_ = static_cast<uint16_t>(code);
    ++testConversions_;
    return true;
  }
  const uint16_t old = regs_[off / 2];
  switch (off) {
    case 0x32:
      for (int adc = 0; adc < 2; ++adc) {
        const uint16_t line = adc == 0 ? 0x4 : 0x8;
        // A reset pulse is counted on the falling edge, so rewriting the same level adds nothing,
        // and one write can end a pulse on both converters.
        if ((old & line) && !(w & line)) ++cwAdcResets_[adc];
      }
      regs_[off / 2] = w;
      return true;
    case 0x68: case 0x78:
      adcControl(calAdc_[off == 0x68 ? 0 : 1], w);
      regs_[off / 2] = w;
      return true;
    case 0x70: case 0x80:
      adcControl(tempAdc_[off == 0x70 ? 0 : 1], w);
      regs_[off / 2] = w;
      return true;
    case 0xCC:
      // Dropping an over-range enable clears that source.
      for (int ch = 0; ch < 2; ++ch) {
        if (!(w & kIntOverRange[ch])) causes_ &= static_cast<uint16_t>(~kIntOverRange[ch]);
      }
      enable_ = w;
      regs_[off / 2] = w;
      return true;
    case 0xD2:
      // The strobe records the two words staged at 0xD4 and 0xD6, so they must be written before
      // it. The strobe word itself is not stored.
      if (w & 1) {
        cwAdcConfig_[0].push_back(regs_[0xD4 / 2]);
        cwAdcConfig_[1].push_back(regs_[0xD6 / 2]);
      }
      return true;
    case 0xBE:
      // Counted when bit 10 goes from 1 to 0, so one pulse takes two writes.
      if ((old & 0x0400) && !(w & 0x0400)) ++configPulses_;
      regs_[off / 2] = w;
      // With the loopback cable fitted, moving the output selection to 2 acts as an edge at the
      // rear input; writing 2 again does not. The register is stored first because
      // rearEdgeLocked() reads the trigger source from its low two bits.
      if (trigLoopback_ && ((old >> 2) & 3) != 2 && ((w >> 2) & 3) == 2) rearEdgeLocked();
      return true;
    case 0x1D4:
      if ((old & 0x0008) && !(w & 0x0008)) ++trigOutToggles_;
      regs_[off / 2] = w;
      return true;
    case 0x48: case 0x4A:
      regs_[off / 2] = w;
      // With both choppers off chopTick() returns the latest possible time, so without the kick a
      // chopper switched on here would not start.
      if ((old ^ w) & 0x5) wakeChopper();  // chopper or chop rate changed
      return true;
    case 0xCA:
      regs_[off / 2] = w;
      // The strobe carries out the command in 0xCE with the data in 0xC8, so the host has to write
      // both before this register.
      potStrobe();
      return true;
    case 0xD0:
      if ((old ^ w) & 0x10) {
        // The attenuator steps: each channel's factor starts its lag from where it stands now,
        // on that channel's chopper clock.
        const auto now = std::chrono::steady_clock::now();
        for (int ch = 0; ch < 2; ++ch) {
          const auto at = chopperTimeLocked(ch, now);
          attenStart_[ch] = attenuationLocked(ch, at);
          attenStepAt_[ch] = at;
          attenStepped_[ch] = true;
        }
      }
      // Stored only after the loop, because attenuationLocked() takes its target from this
      // register and the starting factor must be worked out with the old one.
      regs_[off / 2] = w;
      return true;
    default:
      // An offset without a case or a place in the storage list is refused, and the caller gets
      // false.
      if (!isStorage(off)) return false;
      regs_[off / 2] = w;
      return true;
  }
}

bool MotherboardFpga::LvdsWindow::readRegister(UINT32 offset, int width, UINT32& value) {
  // This window is a device of its own but keeps its word in the FPGA, so it takes the FPGA's
  // lock.
  Guard g(*fpga_);
  if (width == 4 && offset == 0) value = fpga_->lvdsWord_;
  else if (width == 2 && (offset == 0 || offset == 2)) value = offset ? fpga_->lvdsWord_ & 0xFFFF : fpga_->lvdsWord_ >> 16;
  else return false;
  return true;
}

bool MotherboardFpga::LvdsWindow::writeRegister(UINT32 offset, int width, UINT32 value) {
  Guard g(*fpga_);
  if (width == 4 && offset == 0) fpga_->lvdsWord_ = value;
  else if (width == 2 && offset == 0) fpga_->lvdsWord_ = (fpga_->lvdsWord_ & 0xFFFF) | (value << 16);
  else if (width == 2 && offset == 2) fpga_->lvdsWord_ = (fpga_->lvdsWord_ & 0xFFFF0000u) | (value & 0xFFFF);
  else return false;
  return true;
}

// ---------------------------------------------------------------- internals

void MotherboardFpga::adcControl(Adc& adc, uint16_t word) {
  // Bit 1 wins when both bits are set, so such a word counts as a restart and not as a start.
  // Either way the old result stops being available and the wait begins again. A word with neither
  // bit leaves a running conversion alone.
  if (word & 0x2) {
    // Restart: the converter is reset and begins a fresh conversion.
    ++adc.restarts;
    adc.available = false;
    adc.converting = true;
    adc.doneAt = std::chrono::steady_clock::now() + conversionTime_;
  } else if (word & 0x1) {
    ++adc.starts;
    adc.available = false;
    adc.converting = true;
    adc.doneAt = std::chrono::steady_clock::now() + conversionTime_;
  }
}

void MotherboardFpga::adcUpdate(Adc& adc, int ch, bool temperature) {
  // No timer completes a conversion: the first register read after doneAt does. The result
  // therefore reflects the signal and registers at that read, not at the start. A stuck converter
  // stays in the converting state, so if it is freed the pending conversion can still finish.
  if (!adc.converting || adc.stuck) return;
  if (std::chrono::steady_clock::now() < adc.doneAt) return;
  ChannelSignal& signal = signalOf(ch);
  double f;
  if (temperature) {
    f = signal.tempAdcFraction();
  } else if ((regs_[(ch == 0 ? 0x98 : 0x9A) / 2] & 0x8E) == 0x80 ||
             (ch == 0 && (regs_[0x98 / 2] & 0x08) == 0 && ((regs_[0xBE / 2] >> 4) & 3) == 1)) {
    // The meter latch's gain-ratio route, or channel A's DAC driving the range calibrator: the
    // calibration DAC into the calibration ADC.
    f = (double(regs_[(ch == 0 ? 0x84 : 0x8E) / 2]) - 32768.0) / 65536.0 * kCalAdcDacScale;
  } else {
    f = signal.calAdcFraction();
  }
  const uint32_t w = encodeAdcFraction(f);
  adc.high = static_cast<uint16_t>(w >> 16);
  adc.low = static_cast<uint16_t>(w & 0xFFFF);
  // Later reads keep returning this result until the next start, so the high and low words read
  // after it belong together.
  adc.converting = false;
  adc.available = true;
}

bool MotherboardFpga::comparator(int ch, int connector) {
  Connector& c = conn_[ch][connector];
  int level = c.level;
  // Noise is drawn afresh on each call, so two reads near the threshold can disagree. Both ends of
  // the range are included.
  if (c.noise > 0) {
    std::uniform_int_distribution<int> d(-c.noise, c.noise);
    level += d(c.rng);
  }
  // Channel 0 uses 0x40 and 0x42, channel 1 uses 0x44 and 0x46, and 10 bits of each count.
  const uint32_t thresholdOff = (ch == 0 ? 0x40 : 0x44) + 2 * connector;
  return level >= static_cast<int>(regs_[thresholdOff / 2] & 0x3FF);
}

void MotherboardFpga::refreshSensorEeprom(int ch) {
  // The controller is given one sensor EEPROM per channel. If both connectors have one, connector
  // 0 wins; if neither has, an empty image replaces the old one.
  for (int k = 0; k < 2; ++k) {
    if (conn_[ch][k].present && !conn_[ch][k].eeprom.empty()) {
      i2c_[ch].setSensorEeprom(conn_[ch][k].eeprom);
      return;
    }
  }
  i2c_[ch].setSensorEeprom({});
}

std::chrono::steady_clock::time_point MotherboardFpga::chopTick() {
  using clock = std::chrono::steady_clock;
  // chopDue_ is on the host's clock and says when to act. chopAt_ is the time of the last pair on
  // the chopper's own clock, and chopBehind_ is how far that clock lags the host's.
  clock::time_point (&due)[2] = chopDue_;
  bool (&running)[2] = chopRunning_;
  bool (&held)[2] = chopHeld_;
  clock::time_point next = clock::time_point::max();
  bool lineChanged = false;
  {
    Guard g(*this);
    const clock::time_point now = clock::now();
    for (int ch = 0; ch < 2; ++ch) {
      const uint16_t control = regs_[(ch == 0 ? 0x48 : 0x4A) / 2];
      if (!(control & 0x1)) {
        running[ch] = false;
        held[ch] = false;
        // A zero period tells chopperTimeLocked() that the chopper is stopped. chopBehind_ is
        // kept, so a restart carries on with the same lag and the chopper's clock does not jump.
        chopPeriod_[ch] = {};
        continue;
      }
      // Integer division gives 2293 us at the fast rate and 4587 us at the slow one.
      const auto period = std::chrono::microseconds((control & 0x4) ? 1000000 / 436 : 1000000 / 218);
      if (!running[ch]) {
        running[ch] = true;
        due[ch] = now + period;
        chopAt_[ch] = now - chopBehind_[ch];
      }
      chopPeriod_[ch] = period;
      // A host that serves the chop interrupt gets every pair: while it has not read the last
      // one the next waits (the read kicks this clock), and the chopper clock waits with it.
      const bool unserved = (causes_ & kIntChop[ch]) && (enable_ & kIntChop[ch]) &&
                            (pub_->interruptEnable() & (1u << kPubInterruptInput)) != 0;
      if (now >= due[ch] && unserved) {
        held[ch] = true;
        // The poll covers changes that do not kick the clock, such as the host disabling the
        // interrupt while a pair is held.
        const clock::time_point poll = now + std::chrono::milliseconds(10);
        if (poll < next) next = poll;
        continue;
      }
      if (held[ch]) {
        // Read at last: the held pair comes a period after the read, as the next one would
        // after a read in time, leaving the host a whole period for it.
        held[ch] = false;
        due[ch] = now + period;
      }
      if (now >= due[ch]) {
        // On the chopper's own clock this pair comes one period after the previous one, however
        // late this host made it; the clock falls behind the host's by that lateness.
        const clock::time_point at = chopAt_[ch] + period;
        chopAt_[ch] = at;
        chopBehind_[ch] = now - at;
        ChannelSignal& signal = signalOf(ch);
        // A broken path wins over the range calibrator, and the calibrator over the sensor. The
        // sensor's pair is not asked for unless it is the one used.
        chop_[ch] = cwBroken_[ch]                ? ChopPair{0, 0}
                    : rangeCalDrivesLocked(ch) ? rangeCalPairLocked(ch, at)
                                               : sensorPairLocked(ch, signal.chopPair());
        // Tested before the cause is set again: a bit still set means the previous pair was
        // replaced unread.
        if (causes_ & kIntChop[ch]) ++chopOverruns_[ch];
        causes_ |= kIntChop[ch];
        ++chopPairs_[ch];
        // Over-range is latched only while enabled, and then stays until the host drops the
        // enable, even if the signal recovers.
        if ((enable_ & kIntOverRange[ch]) && signal.cwOverRange()) causes_ |= kIntOverRange[ch];
        // The next pair a whole period after this one, as the chopper's clock has it: a pair
        // this host made late never brings the next one closer (no catch-up).
        due[ch] = now + period;
      }
      if (due[ch] < next) next = due[ch];
    }
    lineChanged = markLine();
  }
  // Driven after the block has released the device lock, so this thread does not hold it while
  // calling into the pub.
  if (lineChanged) driveLine();
  return next;
}

ChannelSignal& MotherboardFpga::signalOf(int ch) {
  // The signal model is handed the current register, latch and connector state before every use,
  // so code in this class should fetch it here and not call signal_ directly.
  ChannelHardware hw;
  const uint16_t control = regs_[(ch == 0 ? 0x48 : 0x4A) / 2];
  hw.chopper = (control & 0x1) != 0;
  hw.wSeriesRate = (control & 0x4) != 0;
  hw.latch = i2c_[ch].latch();
  hw.present[0] = conn_[ch][0].present;
  hw.present[1] = conn_[ch][1].present;
  hw.referenceOn = regs_[0xC4 / 2] == 0xFFFF;
  signal_[ch]->setHardware(hw);
  return *signal_[ch];
}

void MotherboardFpga::syncLine() {
  if (markLine()) driveLine();
}

bool MotherboardFpga::markLine() {
  // The caller must hold the lock, since the load and store below are separate steps. Change count
  // and level share one atomic word so that driveLine() reads a matching pair: starting from 0,
  // the first rise stores 3 and the following fall stores 4.
  const bool want = (causes_ & enable_) != 0;
  if (want == lineOut_) return false;
  lineOut_ = want;
  const uint64_t changes = (lineMarks_.load(std::memory_order_relaxed) >> 1) + 1;
  lineMarks_.store(changes << 1 | (want ? 1u : 0u), std::memory_order_release);
  return true;
}

void MotherboardFpga::driveLine() {
  // Threads may arrive here in a different order from their marks. Each one takes the newest mark,
  // and a thread whose change was already covered returns, so an old level cannot overwrite a
  // newer one at the pub.
  std::lock_guard<std::mutex> lock(lineMutex_);
  const uint64_t marks = lineMarks_.load(std::memory_order_acquire);
  if ((marks >> 1) <= lineDriven_) return;  // a later driver had it already
  lineDriven_ = marks >> 1;
  pub_->setInterruptInput(kPubInterruptInput, (marks & 1) != 0);
}

// ---------------------------------------------------------------- backend face

void MotherboardFpga::attachSignal(int ch, ChannelSignal* signal) {
  Guard g(*this);
  // The pointer is kept without ownership, so the object must stay alive until it is replaced.
  // Null puts the built-in signal back.
  signal_[ch & 1] = signal ? signal : &builtInSignal_[ch & 1];
}

void MotherboardFpga::setConnectorLocked(int ch, int connector, SensorIdKind kind,
                                         const std::vector<uint8_t>& eeprom) {
  Connector& c = conn_[ch & 1][connector & 1];
  // Channel and connector are masked to 0 or 1 by all callers' paths here. Kind None discards any
  // EEPROM passed with it, and a level set earlier through setIdLevel() is replaced.
  c.level = sensorIdLevel(kind);
  c.present = kind != SensorIdKind::None;
  c.eeprom = c.present ? eeprom : std::vector<uint8_t>{};
  refreshSensorEeprom(ch & 1);
}

void MotherboardFpga::plugSensor(int ch, int connector, SensorIdKind kind,
                                 const std::vector<uint8_t>& eeprom) {
  Guard g(*this);
  setConnectorLocked(ch, connector, kind, eeprom);
  // Plugging and unplugging raise the same cause, and the host tells them apart by reading the
  // comparators.
  causes_ |= kIntSensor[ch & 1];
  syncLine();
}

void MotherboardFpga::fitSensor(int ch, int connector, SensorIdKind kind,
                                const std::vector<uint8_t>& eeprom) {
  Guard g(*this);
  // Same change as plugSensor() but with no interrupt cause, for a sensor that is already in
  // place.
  setConnectorLocked(ch, connector, kind, eeprom);
}

void MotherboardFpga::unplugSensor(int ch, int connector) { plugSensor(ch, connector, SensorIdKind::None); }

void MotherboardFpga::setIdLevel(int ch, int connector, int level) {
  Guard g(*this);
  // Moves the comparator input alone; whether a sensor is present and what its EEPROM holds do not
  // change.
  conn_[ch & 1][connector & 1].level = level;
}

void MotherboardFpga::setIdNoise(int ch, int connector, int amplitude, uint32_t seed) {
  Guard g(*this);
  Connector& c = conn_[ch & 1][connector & 1];
  c.noise = amplitude;
  // Reseeding makes the noise repeatable: the same seed and amplitude give the same sequence of
  // comparator readings.
  c.rng.seed(seed);
}

int MotherboardFpga::idLevel(int ch, int connector) {
  Guard g(*this);
  return conn_[ch & 1][connector & 1].level;
}

// Converter volts inside every window at motherboard revision 1 and 2: the rails scaled as the
// firmware's test ADC reads them give 1.5, 2.5, 3.3, 5.0, 12.0 V, the fan 12.0 V, -5.0 and -12.3 V
// (revision 2; -4.99 and -11.75 V at revision 1), the reference test points 10.8 and 10.3 V with the
// reference off (4.06 and -2.50 V on), the battery monitor 2.55 V and the internal scale points
// 1.25, 0 and 2.495 V.
const double MotherboardFpga::kTestAdcDefaults[14] = {1.5,  1.25, 1.65, 5.0 / 4.4, 12.0 / 7.8, 12.0 / 7.8, 1.4165,
                                                      1.37, 2.4,  2.35, 0.85,      1.25,       0.0,        2.495};
const double MotherboardFpga::kReferenceOnDefaults[2] = {1.69, 1.0};

void MotherboardFpga::setTestAdcVolts(int channel, double volts) {
  Guard g(*this);
  if (channel >= 0 && channel < 14) testVolts_[channel] = volts;
  // For inputs 8 and 9 this sets the reference-on voltage too, so setReferenceOnTestAdcVolts() has
  // to be called after it to make the two differ.
  if (channel == 8 || channel == 9) referenceOnVolts_[channel - 8] = volts;
}

void MotherboardFpga::setReferenceOnTestAdcVolts(int channel, double volts) {
  Guard g(*this);
  if (channel == 8 || channel == 9) referenceOnVolts_[channel - 8] = volts;
}

double MotherboardFpga::testAdcVolts(int channel, bool referenceOn) {
  Guard g(*this);
  if (channel < 0 || channel >= 14) return 0.0;
  return (channel == 8 || channel == 9) && referenceOn ? referenceOnVolts_[channel - 8] : testVolts_[channel];
}

void MotherboardFpga::setCwPathBroken(int ch, bool broken) {
  Guard g(*this);
  cwBroken_[ch & 1] = broken;
}

bool MotherboardFpga::cwPathBroken(int ch) {
  Guard g(*this);
  return cwBroken_[ch & 1];
}

void MotherboardFpga::setPeakPathBroken(int ch, bool broken) {
  Guard g(*this);
  peakBroken_[ch & 1] = broken;
}

bool MotherboardFpga::peakPathBroken(int ch) {
  Guard g(*this);
  return peakBroken_[ch & 1];
}

unsigned MotherboardFpga::testAdcConversions() {
  Guard g(*this);
  return testConversions_;
}

void MotherboardFpga::setFpgaVersion(uint16_t v) {
  Guard g(*this);
  version_ = v;
}

void MotherboardFpga::setCwTriggerStatus(bool on) {
  Guard g(*this);
  cwTrigStatus_ = on;
}

void MotherboardFpga::fireRearTrigger() {
  Guard g(*this);
  rearEdgeLocked();
}

void MotherboardFpga::setTrigLoopback(bool connected) {
  Guard g(*this);
  // Connecting the cable does not make an edge by itself, even if the output selection is already
  // 2; the next change to 2 does.
  trigLoopback_ = connected;
}

bool MotherboardFpga::trigLoopback() {
  Guard g(*this);
  return trigLoopback_;
}

void MotherboardFpga::rearEdgeLocked() {
  // The latch read at 0xEC is set whatever the trigger source. The edge time is queued only when
  // the source bits are 0, and the oldest time is dropped when the queue is full.
  rearTrigger_ = true;
  if ((regs_[0xBE / 2] & 3) != 0) return;  // the boards take an internal trigger
  acqEdges_.push_back(std::chrono::steady_clock::now());
  if (acqEdges_.size() > kAcqEdgesKept) acqEdges_.pop_front();
}

bool MotherboardFpga::acquisitionTriggerAfter(std::chrono::steady_clock::time_point since,
                                              std::chrono::steady_clock::time_point& edge) {
  Guard g(*this);
  // Gives the oldest kept edge at or after since and does not consume it, so a caller that wants
  // the next one has to move since past it. Without a match, edge is left untouched.
  for (const auto& e : acqEdges_)
    if (e >= since) {
      edge = e;
      return true;
    }
  return false;
}

bool MotherboardFpga::rearTriggerLatched() {
  Guard g(*this);
  return rearTrigger_;
}

uint16_t MotherboardFpga::trigOutSelection() {
  Guard g(*this);
  return static_cast<uint16_t>((regs_[0xBE / 2] >> 2) & 3);
}

uint16_t MotherboardFpga::trigOutSyncMask() {
  Guard g(*this);
  return static_cast<uint16_t>(regs_[0x1D4 / 2] & 3);
}

void MotherboardFpga::setDacWriteStatus(bool on) {
  Guard g(*this);
  dacWriteStatus_ = on;
}

void MotherboardFpga::setAdcConversionTime(std::chrono::microseconds t) {
  Guard g(*this);
  // Applies from the next start; a conversion already running keeps its finish time.
  conversionTime_ = t;
}

void MotherboardFpga::setCalAdcStuck(int ch, bool stuck) {
  Guard g(*this);
  calAdc_[ch & 1].stuck = stuck;
  if (stuck) calAdc_[ch & 1].available = false;  // a dead converter reports no data
}

void MotherboardFpga::setTempAdcStuck(int ch, bool stuck) {
  Guard g(*this);
  tempAdc_[ch & 1].stuck = stuck;
  if (stuck) tempAdc_[ch & 1].available = false;  // a dead converter reports no data
}

unsigned MotherboardFpga::calAdcRestarts(int ch) {
  Guard g(*this);
  return calAdc_[ch & 1].restarts;
}

unsigned MotherboardFpga::calAdcStarts(int ch) {
  Guard g(*this);
  return calAdc_[ch & 1].starts;
}

void MotherboardFpga::potStrobe() {
  const uint16_t command = regs_[0xCE / 2];
  // Bit 0 of the command picks the pot and the rest the action. With 0x1FF in 0xC8, command 0xB1
  // moves the wiper of pot 1 to 0x1FF, 0x21 then stores it, and 0x91 puts the wiper position back
  // into 0xC8 for the host to read.
  const int pot = command & 1;
  switch (command & 0xFFFE) {
    case 0xB0:
      potWiper_[pot] = regs_[0xC8 / 2] & 0x3FF;
      break;
    case 0x20: {
      potStored_[pot] = potWiper_[pot];
      ++potStores_[pot];
      if (potFile_.empty()) break;
      // The file is rewritten whole with both pots, high byte first, in the layout
      // setCalibratorPotFile() reads. Without a path the value is kept in memory alone.
      std::ofstream out(potFile_, std::ios::binary | std::ios::trunc);
      const uint8_t bytes[4] = {static_cast<uint8_t>(potStored_[0] >> 8), static_cast<uint8_t>(potStored_[0]),
                                static_cast<uint8_t>(potStored_[1] >> 8), static_cast<uint8_t>(potStored_[1])};
      out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
      break;
    }
    case 0x90:
      regs_[0xC8 / 2] = potWiper_[pot];
      break;
    default:
      break;
  }
}

void MotherboardFpga::setCalibratorPotFile(const std::string& path) {
  Guard g(*this);
  potFile_ = path;
  uint8_t bytes[4] = {kPotMidScale >> 8, kPotMidScale & 0xFF, kPotMidScale >> 8, kPotMidScale & 0xFF};
  std::ifstream in(path, std::ios::binary);
  if (in) {
    uint8_t read[4] = {};
    in.read(reinterpret_cast<char*>(read), sizeof read);
    // The file counts only if all four bytes were read; a missing or short one leaves both pots at
    // mid-scale.
    if (in.gcount() == sizeof read) std::copy(read, read + 4, bytes);
  }
  // Wiper and stored value start equal, as after a power-up. The mask keeps a damaged file from
  // giving more than 10 bits.
  for (int p = 0; p < 2; ++p) potWiper_[p] = potStored_[p] = static_cast<uint16_t>(((bytes[2 * p] << 8) | bytes[2 * p + 1]) & 0x3FF);
}

uint16_t MotherboardFpga::calibratorPotWiper(int pot) {
  Guard g(*this);
  return potWiper_[pot & 1];
}

uint16_t MotherboardFpga::calibratorPotStored(int pot) {
  Guard g(*this);
  return potStored_[pot & 1];
}

unsigned MotherboardFpga::calibratorPotStores(int pot) {
  Guard g(*this);
  return potStores_[pot & 1];
}

uint16_t MotherboardFpga::written(uint32_t offset) {
  Guard g(*this);
  // Odd offsets fall to the register below. For 0xC8 the result can be a wiper position put there
  // by a pot read command instead of the host's last write.
  return offset < kMotherboardFpgaSize ? regs_[offset / 2] : 0;
}

unsigned MotherboardFpga::writeCount(uint32_t offset) {
  Guard g(*this);
  return offset < kMotherboardFpgaSize ? writeCounts_[offset / 2] : 0;
}

std::vector<uint16_t> MotherboardFpga::cwAdcConfigWords(int adc) {
  Guard g(*this);
  // Returns a copy of the words recorded at each strobe, oldest first.
  return cwAdcConfig_[adc & 1];
}

unsigned MotherboardFpga::cwAdcResetPulses(int adc) {
  Guard g(*this);
  return cwAdcResets_[adc & 1];
}

unsigned MotherboardFpga::configPulses() {
  Guard g(*this);
  return configPulses_;
}

unsigned MotherboardFpga::trigOutToggles() {
  Guard g(*this);
  return trigOutToggles_;
}

uint16_t MotherboardFpga::interruptEnable() {
  Guard g(*this);
  return enable_;
}

uint16_t MotherboardFpga::interruptCauses() {
  Guard g(*this);
  return causes_;
}

// Takes no device lock: pub_ is set in the constructor and the answer comes from the pub.
bool MotherboardFpga::masterEnabled() { return (pub_->interruptEnable() & (1u << kPubInterruptInput)) != 0; }

bool MotherboardFpga::interruptLine() { return pub_->interruptAsserted(); }

int MotherboardFpga::lvdsLoopback() {
  Guard g(*this);
  return int(lvdsWord_ & 1);
}

bool MotherboardFpga::rangeCalDrivesLocked(int ch) const {
  const uint16_t cal = regs_[0xD0 / 2];
  const uint16_t input = regs_[(ch == 0 ? 0x4C : 0x50) / 2];
  // The calibrator feeds one channel at a time: 0x1 selects channel 0, 0x3 channel 1, and 0x5
  // neither because it is zeroed. Bit 2 of the channel's own input register also shuts it out.
  const bool enabled = (cal & 0x1) != 0, zeroed = (cal & 0x4) != 0, sourceB = (cal & 0x2) != 0;
  return enabled && !zeroed && sourceB == (ch == 1) && (input & 0x4) == 0;
}

namespace {

constexpr double kTwo31 = 2147483648.0;

// A chop word for a fraction of full scale, clipped at both ends, halved at the W-series rate.
uint32_t chopWord(double x, bool half) {
  double counts = std::floor(x * kTwo31 + 0.5);
  // The upper limit is one below 2^31, the largest value that fits the signed word, so 1.0 gives
  // 0x7FFFFFFF. The shift for the half rate comes after clipping: 0.25 gives 0x20000000, or
  // 0x10000000 when halved.
  if (!(counts < kTwo31 - 1)) counts = kTwo31 - 1;  // NaN too
  if (counts < -kTwo31) counts = -kTwo31;
  int32_t w = static_cast<int32_t>(counts);
  if (half) w >>= 1;
  return static_cast<uint32_t>(w);
}

// Undoes chopWord(), apart from rounding, clipping and the bit lost by halving. Both need the same
// rate flag.
double chopFraction(uint32_t word, bool half) {
  return double(static_cast<int32_t>(word)) * (half ? 2.0 : 1.0) / kTwo31;
}

}  // namespace

ChopPair MotherboardFpga::rangeCalPairLocked(int ch, std::chrono::steady_clock::time_point now) {
  const bool half = (regs_[(ch == 0 ? 0x48 : 0x4A) / 2] & 0x4) != 0;
  double level = kRangeCalLevel;
  const bool dacConnected = (regs_[0x98 / 2] & 0x08) == 0, dacDrives = ((regs_[0xBE / 2] >> 4) & 3) == 1;
  // The DAC route uses channel A's registers for either channel, while the attenuation lag is the
  // channel's own. Without that route the level is a constant.
  if (dacConnected && dacDrives) {
    level = (double(regs_[0x84 / 2]) - kRangeCalDacZero) * kRangeCalPerCode * attenuationLocked(ch, now);
  }
  level = cwLawLocked(ch, level);
  // The path law and its noise are applied once, so both words share the same error. The second
  // word is 100 times the first, which means it clips at a level of about 0.01; rangeCalRatio_
  // changes the second word alone.
  return {chopWord(level, half), chopWord(100.0 * level * rangeCalRatio_[ch & 1], half)};
}

std::chrono::steady_clock::time_point MotherboardFpga::chopperTimeLocked(
    int ch, std::chrono::steady_clock::time_point host) const {
  const int c = ch & 1;
  // With the chopper 3 ms behind, a host time of 10 ms is 7 ms on the chopper's clock.
  const auto t = host - chopBehind_[c];
  // While the chopper runs, nothing the host does comes later than the pair it has not latched
  // yet: that pair is latched after it.
  if (chopPeriod_[c] != std::chrono::steady_clock::duration{} && t > chopAt_[c] + chopPeriod_[c])
    return chopAt_[c] + chopPeriod_[c];
  return t;
}

double MotherboardFpga::attenuationLocked(int ch, std::chrono::steady_clock::time_point t) const {
  const double target = (regs_[0xD0 / 2] & 0x10) != 0 ? 1.0 : 10.0;
  const int c = ch & 1;
  const double tau = path_[c].cw.tau;
  // Before any step, or with a time constant that is not above zero (NaN included), the factor is
  // at its target at once.
  if (!attenStepped_[c] || !(tau > 0.0)) return target;
  const double dt = std::max(0.0, std::chrono::duration<double>(t - attenStepAt_[c]).count());
  // Exponential approach: going from 10 to 1, the factor is 1 + 9 x 0.368 = 4.31 after one time
  // constant. A time before the step counts as the step itself and gives the starting factor.
  return target + (attenStart_[c] - target) * std::exp(-dt / tau);
}

double MotherboardFpga::cwLawLocked(int ch, double x) {
  const CwPathModel& m = path_[ch & 1].cw;
  // The default model returns the input untouched and draws no random number, so it does not
  // advance the noise sequence.
  if (m == CwPathModel{}) return x;
  const double u = m.gain * x;
  // The bow acts on the value after gain: gain 1, bow 0.01 and no offset turn 0.5 into 0.5025.
  double y = u + m.bow * u * u + m.offset;
  if (m.noise > 0.0) y += m.noise * normalDraw(cwRng_[ch & 1]);
  return y;
}

ChopPair MotherboardFpga::sensorPairLocked(int ch, ChopPair pair) {
  // With the default model the words pass through bit for bit, avoiding a round trip through
  // fractions.
  if (path_[ch & 1].cw == CwPathModel{}) return pair;
  const bool half = (regs_[(ch == 0 ? 0x48 : 0x4A) / 2] & 0x4) != 0;
  const double x = chopFraction(pair.first, half);
  const double y = cwLawLocked(ch, x);
  // The second word receives 100 times the change made to the first: if the first moves from 0.001
  // to 0.0011, the second rises by 0.01. Its own deviation from the first is kept.
  return {chopWord(y, half), chopWord(chopFraction(pair.second, half) + 100.0 * (y - x), half)};
}

double MotherboardFpga::normalDraw(uint64_t& state) {
  auto next = [&state] {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // Uniform in (0, 1]: the logarithm stays finite.
  const double u1 = (double(next() >> 11) + 1.0) / 9007199254740992.0;
  const double u2 = double(next() >> 11) / 9007199254740992.0;
  // Box-Muller transform: two uniform draws give one normal value with mean 0 and deviation 1.
  // Each call therefore advances the state twice.
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

void MotherboardFpga::setPathModel(int ch, const PathModel& model) {
  Guard g(*this);
  const int c = ch & 1;
  if (model.cw.tau != path_[c].cw.tau) {
    // The lag goes on from where the factor stands.
    const auto at = chopperTimeLocked(c, std::chrono::steady_clock::now());
    attenStart_[c] = attenuationLocked(c, at);
    attenStepAt_[c] = at;
    attenStepped_[c] = true;
  }
  // Replaced last, since the factor above has to be worked out with the old time constant. If the
  // time constant is unchanged, a lag in progress simply runs on.
  path_[c] = model;
}

MotherboardFpga::PathModel MotherboardFpga::pathModel(int ch) {
  Guard g(*this);
  return path_[ch & 1];
}

void MotherboardFpga::setPathSeed(uint64_t seed) {
  Guard g(*this);
  for (int ch = 0; ch < 2; ++ch) {
    // Each seed gets four starting states of its own: seed 1 gives 4 and 5 for the peak noise and
    // 6 and 7 for the CW noise. Separate states keep peak draws from shifting the chop noise.
    peakRng_[ch] = seed * 4 + uint64_t(ch);
    cwRng_[ch] = seed * 4 + 2 + uint64_t(ch);
  }
}

double MotherboardFpga::peakNoiseDraw(int ch) {
  Guard g(*this);
  return normalDraw(peakRng_[ch & 1]);
}

double MotherboardFpga::rangeCalAttenuation(int ch, std::chrono::steady_clock::time_point t) {
  Guard g(*this);
  return attenuationLocked(ch & 1, t);
}

void MotherboardFpga::setRangeCalRatio(int ch, double ratio) {
  Guard g(*this);
  // Takes effect with the next pair latched from the range calibrator.
  rangeCalRatio_[ch & 1] = ratio;
}

bool MotherboardFpga::rangeCalDriving(int ch) {
  Guard g(*this);
  return rangeCalDrivesLocked(ch & 1);
}

unsigned MotherboardFpga::chopPairs(int ch) {
  Guard g(*this);
  // Counts latched pairs whatever their source, including the zero pairs of a broken path.
  return chopPairs_[ch & 1];
}

unsigned MotherboardFpga::chopOverruns(int ch) {
  Guard g(*this);
  return chopOverruns_[ch & 1];
}

}  // namespace sim
