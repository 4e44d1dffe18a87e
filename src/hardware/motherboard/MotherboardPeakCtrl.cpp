/*
 * Runs two ADCs, a set of DACs and a switch latch behind FPGA registers. Both converters use the
 * same register layout and the same read routine, which starts conversions, polls for data,
 * converts the raw words and averages them under one semaphore. Four of the DACs and the latch
 * keep a copy of the last value, because their registers are write-only. Latch switches and
 * calibration routes change that copy and send it out through setMeterLatch.
 */
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"

#include <cmath>
#include <cstdlib>

#include "framework/logging.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/motherboard/mbTypes.h"

namespace {

// Limits each wait. For the calibration ADC that is 51 polls of 10 ms (about 0.5 s) for the
// priming conversion and 51 of 20 ms (about 1 s) for each reading; for the temperature ADC it is
// 51 ticks.
constexpr int kMaxPolls = 51;

std::unique_ptr<MemMapAddress> addr(UINT32 offset, Address::Access access) {
  return std::make_unique<MemMapAddress>(MB_FPGA_BASE + offset, access, 0);
}

}  // namespace

MotherboardPeakCtrl::MotherboardPeakCtrl(UINT32 adc, UINT32 dac, UINT32 latch, UINT32 dac2) {
  buildConverter(cal_, adc);
  // A converter takes four 16-bit registers, 8 bytes in all, so the temperature ADC starts right
  // behind the calibration ADC.
  buildConverter(temp_, adc + 8);
  for (int i = 0; i < 4; ++i) {
    dacAddr_[i] = addr(dac + 2 * i, Address::WO);
    dac_[i] = std::make_unique<MaskedAddressHandle<UINT16>>(dacAddr_[i].get(), 0, 16);
  }
  latchAddr_ = addr(latch, Address::WO);
  latch_ = std::make_unique<PassThruAddressHandle<UINT16>>(latchAddr_.get());
  for (int i = 0; i < 3; ++i) {
    dac2Addr_[i] = addr(dac2 + 2 * i, Address::WO);
    dac2_[i] = std::make_unique<PassThruAddressHandle<UINT16>>(dac2Addr_[i].get());
  }
  dacStatAddr_ = addr(0x0120, Address::RO);
  dacStat_ = std::make_unique<MaskedAddressHandle<UINT16>>(dacStatAddr_.get(), 0, 1);
  adcSem_ = semMCreate(SEM_Q_FIFO);
  restartTempADC();
  restartCalADC();
}

MotherboardPeakCtrl::~MotherboardPeakCtrl() {
  if (adcSem_) semDelete(adcSem_);
}

void MotherboardPeakCtrl::buildConverter(Converter& c, UINT32 offset) {
  c.highAddr = addr(offset, Address::RO);
  c.lowAddr = addr(offset + 2, Address::RO);
  c.controlAddr = addr(offset + 4, Address::WO);
  c.statusAddr = addr(offset + 6, Address::RO);
  c.high = std::make_unique<PassThruAddressHandle<UINT16>>(c.highAddr.get());
  c.low = std::make_unique<PassThruAddressHandle<UINT16>>(c.lowAddr.get());
  c.start = std::make_unique<MaskedAddressHandle<UINT16>>(c.controlAddr.get(), 0, 1);
  c.restart = std::make_unique<MaskedAddressHandle<UINT16>>(c.controlAddr.get(), 1, 1);
  c.available = std::make_unique<MaskedAddressHandle<UINT16>>(c.statusAddr.get(), 0, 1);
  c.code = std::make_unique<MaskedAddressHandle<UINT16>>(c.statusAddr.get(), 1, 7);
}

// A pulse: the bit has to return to 0, or the restart request would stay set in the control
// register.
void MotherboardPeakCtrl::restart(Converter& c) {
  c.restart->Write(static_cast<UINT16>(1));
  c.restart->Write(static_cast<UINT16>(0));
}

bool MotherboardPeakCtrl::available(Converter& c) {
  UINT16 v = 0;
  c.available->Read(v);
  return v == 1;
}

UINT16 MotherboardPeakCtrl::statusCode(Converter& c) {
  UINT16 v = 0;
  c.code->Read(v);
  return v;
}

void MotherboardPeakCtrl::startCalADC() { cal_.start->Write(static_cast<UINT16>(1)); }
void MotherboardPeakCtrl::restartCalADC() { restart(cal_); }
bool MotherboardPeakCtrl::calADCDataAvailable() { return available(cal_); }
void MotherboardPeakCtrl::startTempADC() { temp_.start->Write(static_cast<UINT16>(1)); }
void MotherboardPeakCtrl::restartTempADC() { restart(temp_); }
bool MotherboardPeakCtrl::tempADCDataAvailable() { return available(temp_); }

// Turns the raw word into a fraction from -0.5 to just under 1. With bit 28 clear the value is
// positive: 0x28000000 becomes 0x20000000, or 0.25. With bit 28 set, flipping bit 29 and shifting
// left by 2 moves the sign into bit 31: 0x18000000 becomes 0xE0000000, or -0.25.
float MotherboardPeakCtrl::ConvertADCResult(UINT16 high, UINT16 low) {
  const UINT32 w = (static_cast<UINT32>(high) << 16) | low;
  UINT32 r;
  if (w & 0x10000000u)
    r = ((w ^ 0x20000000u) & 0x3FFFFFFFu) << 2;
  else
    r = (w & 0x0FFFFFFFu) << 2;
  const INT32 signedR = static_cast<INT32>(r);
  if (signedR == 0) return 0.0f;
  // Keep the top 24 significant bits (truncation toward zero); the float then holds it exactly.
  INT64 magnitude = std::llabs(static_cast<INT64>(signedR));
  // Counts the significant bits. 0x20000001 has 30, so the lowest 6 are cleared, leaving
  // 0x20000000.
  int bits = 0;
  for (INT64 m = magnitude; m != 0; m >>= 1) ++bits;
  if (bits > 24) magnitude = (magnitude >> (bits - 24)) << (bits - 24);
  const float f = std::ldexp(static_cast<float>(magnitude), -31);
  return signedR < 0 ? -f : f;
}

float MotherboardPeakCtrl::read(Converter& c, int count, bool calibration) {
  const char* name = calibration ? "readCalADC" : "readTempADC";
  const char* bit = calibration ? "calADCDataAvailable" : "tempADCDataAvailable";
  semTake(adcSem_, WAIT_FOREVER);
  // The calibration reading keeps other tasks from preempting it and polls with busy waits; the
  // temperature reading sleeps between polls and lets them run.
  if (calibration) taskLock();

  // An idle converter is expected to show data available. If it doesn't, it is restarted and given
  // 50 ticks before the first conversion.
  if (!available(c)) {
    corvid1_printf(1, "%s EEROR %s not set before reading,status is 0x%X\n", name, bit, statusCode(c));
    restart(c);
    taskDelay(50);
  }
  // Priming conversion; its result is not used.
  c.start->Write(static_cast<UINT16>(1));
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    if (calibration)
      micro_delay(10000);
    else
      taskDelay(1);
    if (available(c)) break;
  }

  // A count of 1 or less, negatives included, gives one reading, and the final division is then
  // skipped.
  const int readings = count > 1 ? count : 1;
  double sum = 0.0;
  for (int i = 0; i < readings; ++i) {
    c.start->Write(static_cast<UINT16>(1));
    bool ready = false;
    for (int poll = 0; poll < kMaxPolls && !ready; ++poll) {
      if (calibration)
        micro_delay(20000);
      else
        taskDelay(1);
      ready = available(c);
    }
    if (!ready) {
      corvid1_printf(0, "%s EEROR %s not set ever,status is 0x%X\n", name, bit, statusCode(c));
      restart(c);
    }
    UINT16 high = 0;
    UINT16 low = 0;
    c.high->Read(high);
    c.low->Read(low);
    sum += ConvertADCResult(high, low);
  }

  if (calibration) taskUnlock();
  semGive(adcSem_);
  return count > 1 ? static_cast<float>(sum / count) : static_cast<float>(sum);
}

float MotherboardPeakCtrl::readCalADC(int count) { return read(cal_, count, true); }
float MotherboardPeakCtrl::readTempADC(int count) { return read(temp_, count, false); }

void MotherboardPeakCtrl::setCalDAC(UINT16 value) {
  // The copy is what GetDACValue returns later; the DAC itself is never read back.
  dacValue_[CAL_DAC] = value;
  dac_[CAL_DAC]->Write(value);
  micro_delay(30);
}

void MotherboardPeakCtrl::setInputOffsetDAC(UINT16 value) {
  dacValue_[INPUT_OFFSET_DAC] = value;
  dac_[INPUT_OFFSET_DAC]->Write(value);
  micro_delay(30);
}

void MotherboardPeakCtrl::setLowGainDAC(UINT16 value) {
  dacValue_[LOW_GAIN_DAC] = value;
  dac_[LOW_GAIN_DAC]->Write(value);
  micro_delay(30);
}

void MotherboardPeakCtrl::setHighGainDAC(UINT16 value) {
  dacValue_[HIGH_GAIN_DAC] = value;
  dac_[HIGH_GAIN_DAC]->Write(value);
  micro_delay(30);
}

UINT16 MotherboardPeakCtrl::GetDACValue(DAC_t dac) {
  // 0xFFFF marks an unknown DAC, but it is also a value a DAC can hold, so it can't serve as proof
  // of an error.
  if (dac < CAL_DAC || dac > HIGH_GAIN_DAC) return 0xFFFF;
  return dacValue_[dac];
}

// These three keep no copy and don't wait after the write, unlike the four DACs above.
void MotherboardPeakCtrl::setPellinLowGainDAC(UINT16 value) { dac2_[0]->Write(value); }
void MotherboardPeakCtrl::setPellinHighGainDAC(UINT16 value) { dac2_[1]->Write(value); }
void MotherboardPeakCtrl::setCWIsolationDAC(UINT16 value) { dac2_[2]->Write(value); }

bool MotherboardPeakCtrl::readDACWriteStat() {
  UINT16 v = 0;
  dacStat_->Read(v);
  return v != 0;
}

// The one place that writes the latch, which keeps `latchShadow_` and the hardware in step. Only
// the low 16 bits reach the register.
void MotherboardPeakCtrl::setMeterLatch(int value) {
  latchShadow_ = value;
  latch_->Write(static_cast<UINT16>(value & 0xFFFF));
  micro_delay(30);
  corvid1_printf(3, "Meter Latch 0x%X\n", value);
}

UINT16 MotherboardPeakCtrl::getMeterLatch() { return static_cast<UINT16>(latchShadow_ & 0xFFFF); }

// Works from the copy and takes no lock, so callers must not change the latch from two tasks at
// once.
void MotherboardPeakCtrl::setLatchBit(int mask, bool set) {
  setMeterLatch(set ? (latchShadow_ | mask) : (latchShadow_ & ~mask));
}

void MotherboardPeakCtrl::mainsRejectLatch(bool on) { setLatchBit(0x01, on); }
void MotherboardPeakCtrl::setDACAmpN(bool on) { setLatchBit(0x02, on); }
void MotherboardPeakCtrl::setDACSens(bool on) { setLatchBit(0x04, on); }
// Inverted, like the 0x20 and 0x40 switches below: connecting clears the bit.
void MotherboardPeakCtrl::calDacConnect(bool connect) { setLatchBit(0x08, !connect); }
void MotherboardPeakCtrl::spareSwitchBit(bool on) { setLatchBit(0x10, on); }
void MotherboardPeakCtrl::zeroTempADCMeter(bool on) { setLatchBit(0x20, !on); }
void MotherboardPeakCtrl::sensPwrLatch(bool on) { setLatchBit(0x40, !on); }
void MotherboardPeakCtrl::zeroMeter(bool on) { setLatchBit(0x80, on); }

void MotherboardPeakCtrl::setCalDACRoute(MotherboardCALRoute route) {
  // Bits 0x02, 0x04, 0x08 and 0x80 per route.
  static const int kRouteBits[5] = {0x0A, 0x8A, 0x80, 0x0E, 0x8E};
  // 0x8E covers all four route bits, so the old route is removed and the new one set in a single
  // write, with no mixed route in between. With the latch at 0x41 and route bits 0x8A the result
  // is 0xCB. A route outside the range rewrites the latch unchanged.
  int latch = latchShadow_;
  if (route >= CAL_ROUTE_MEASURE && route <= CAL_ROUTE_TEMP_ADC_CAL)
    latch = (latch & ~0x8E) | kRouteBits[route];
  setMeterLatch(latch);
}

// Takes the same semaphore as the ADC reads, so a caller can keep other tasks' readings out over
// several steps. Each call needs a matching adcUnlock from the same task.
void MotherboardPeakCtrl::adcLock() { semTake(adcSem_, WAIT_FOREVER); }
void MotherboardPeakCtrl::adcUnlock() { semGive(adcSem_); }
