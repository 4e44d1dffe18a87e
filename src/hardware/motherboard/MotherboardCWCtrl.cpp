/*
 * Turns each call into a write or read of one field in the motherboard FPGA's registers. The
 * constructor builds address objects from the offsets it is given, then handles that reach single
 * bits or whole registers through them, so the addresses have to exist first. Switch calls write
 * and return at once, while value and DAC calls also wait for the output to settle. Measurement
 * data bypasses the handles and is loaded straight from the bus.
 */
#include "src/hardware/motherboard/MotherboardCWCtrl.h"

#include "framework/logging.h"
#include "platform/bus.h"

namespace {

constexpr UINT32 kValueSettle = 30;  // microseconds after a DAC value or command

std::unique_ptr<MemMapAddress> wo(UINT32 offset) {
  return std::make_unique<MemMapAddress>(MB_FPGA_BASE + offset, Address::WO, 0);
}

std::unique_ptr<MaskedAddressHandle<UINT16>> bit(MemMapAddress* a, UINT16 shift, UINT16 width = 1) {
  return std::make_unique<MaskedAddressHandle<UINT16>>(a, shift, width);
}

}  // namespace

// Neighbouring registers are derived from the offsets: with `input` 0x10, the status register is
// at 0x12, and with `data` 0x20 the second data word is at 0x24. The two interrupt handles belong
// to the caller and must be non-null, because the constructor body already writes through them.
MotherboardCWCtrl::MotherboardCWCtrl(UINT32 chopLevels, UINT32 control, UINT32 input, UINT32 data,
                                     UINT32 dac, AddressHandle* chopIntEnable,
                                     AddressHandle* overRangeIntEnable)
    : levelOneAddr_(wo(chopLevels)),
      levelTwoAddr_(wo(chopLevels + 2)),
      controlAddr_(wo(control)),
      inputAddr_(wo(input)),
      statusAddr_(std::make_unique<MemMapAddress>(MB_FPGA_BASE + input + 2, Address::RO, 0)),
      dacAddr_(wo(dac)),
      dacControlAddr_(wo(dac + 2)),
      chopIntEnable_(chopIntEnable),
      overRangeIntEnable_(overRangeIntEnable),
      dataFirst_(MB_FPGA_BASE + data),
      dataSecond_(MB_FPGA_BASE + data + 4) {
  levelOne_ = std::make_unique<PassThruAddressHandle<UINT16>>(levelOneAddr_.get());
  levelTwo_ = std::make_unique<PassThruAddressHandle<UINT16>>(levelTwoAddr_.get());
  rangeCal_ = std::make_unique<PassThruAddressHandle<UINT16>>(dacAddr_.get());
  // Handles for one register share a single address object, and with it the shadow of the last
  // written value. That is how a write to one bit keeps its neighbours; a second address object
  // for the same register would lose them.
  chopper_ = bit(controlAddr_.get(), 0);
  wSeriesRate_ = bit(controlAddr_.get(), 2);
  pellinMode_ = bit(controlAddr_.get(), 4);
  pellinAuto_ = bit(controlAddr_.get(), 5);
  pellinLower_ = bit(controlAddr_.get(), 6);
  quiggleZero_ = bit(controlAddr_.get(), 7);
  autoZero_ = bit(inputAddr_.get(), 0);
  equaliser_ = bit(inputAddr_.get(), 1);
  rangeCalIn_ = bit(inputAddr_.get(), 2);
  openCircuit_ = bit(inputAddr_.get(), 3);
  overload_ = bit(statusAddr_.get(), 0);
  testPathA_ = bit(dacControlAddr_.get(), 0);
  testPathB_ = bit(dacControlAddr_.get(), 1);
  // Three bits wide from bit 2, so the command values 1, 2 and 4 appear in the register as 0x04,
  // 0x08 and 0x10. Each command replaces the previous one and leaves the test path bits 0 and 1
  // alone.
  dacCommand_ = bit(dacControlAddr_.get(), 2, 3);

  // Has to stay after the handles are built, since these calls write through them.
  chopperInterruptEnable(false);
  overRangeInterruptEnable(false);
  openCircuitInput(false);
}

// Members go in reverse order of declaration, so the handles are destroyed before the addresses
// they point to. The two interrupt handles are not deleted.
MotherboardCWCtrl::~MotherboardCWCtrl() = default;

bool MotherboardCWCtrl::chopperEnable(bool on) {
  chopper_->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

bool MotherboardCWCtrl::chopperInterruptEnable(bool on) {
  chopIntEnable_->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

bool MotherboardCWCtrl::overRangeInterruptEnable(bool on) {
  overRangeIntEnable_->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

bool MotherboardCWCtrl::setWSeriesChopRate(bool on) {
  wSeriesRate_->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

bool MotherboardCWCtrl::enableAutoZero(bool on) {
  autoZero_->Write(static_cast<UINT16>(on ? 0 : 1));
  return true;
}

bool MotherboardCWCtrl::enableEqualiser(bool on) {
  equaliser_->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

bool MotherboardCWCtrl::rangeCalInput(bool connect) {
  rangeCalIn_->Write(static_cast<UINT16>(connect ? 0 : 1));
  return true;
}

bool MotherboardCWCtrl::openCircuitInput(bool open) {
  openCircuit_->Write(static_cast<UINT16>(open ? 1 : 0));
  return true;
}

bool MotherboardCWCtrl::pellinModeEnable(bool on) {
  pellinMode_->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

bool MotherboardCWCtrl::enableQuiggleZeroFromMAD(bool on) {
  quiggleZero_->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

void MotherboardCWCtrl::setChopLevelOne(UINT16 level) {
  levelOne_->Write(level);
  micro_delay(kValueSettle);
}

void MotherboardCWCtrl::setChopLevelTwo(UINT16 level) {
  levelTwo_->Write(level);
  micro_delay(kValueSettle);
}

void MotherboardCWCtrl::setRangeCal(UINT16 value) {
  rangeCal_->Write(value);
  micro_delay(kValueSettle);
}

// The argument is passed on as a number, not reduced to true or false: 1 and 3 switch the path on,
// 2 switches it off.
void MotherboardCWCtrl::enableChannelATestPath(UINT8 on) {
  testPathA_->Write(on);
  micro_delay(kValueSettle);
}

void MotherboardCWCtrl::enableChannelBTestPath(UINT8 on) {
  testPathB_->Write(on);
  micro_delay(kValueSettle);
}

void MotherboardCWCtrl::loadDAC() {
  dacCommand_->Write(static_cast<UINT16>(1));
  micro_delay(kValueSettle);
}

void MotherboardCWCtrl::resetDAC2Zero() {
  dacCommand_->Write(static_cast<UINT16>(2));
  micro_delay(kValueSettle);
}

void MotherboardCWCtrl::setDAC2MidScale() {
  dacCommand_->Write(static_cast<UINT16>(4));
  micro_delay(kValueSettle);
}

// The two lines change in separate writes. Going from automatic to lower therefore passes through
// both lines at 0, the same pair that selects the upper range.
void MotherboardCWCtrl::setMbPellinRanging(sensor_range_t range) {
  if (range == RANGE_AUTO) {
    pellinAuto_->Write(static_cast<UINT16>(1));
    pellinLower_->Write(static_cast<UINT16>(0));
  } else if (range == RANGE_LOWER) {
    pellinAuto_->Write(static_cast<UINT16>(0));
    pellinLower_->Write(static_cast<UINT16>(1));
    corvid1_printf(2, "setMbPellinRanging RANGE_LOWER, 1\n");
  } else {
    pellinAuto_->Write(static_cast<UINT16>(0));
    pellinLower_->Write(static_cast<UINT16>(0));
    corvid1_printf(2, "setMbPellinRanging RANGE_UPPER, 0\n");
  }
}

bool MotherboardCWCtrl::cwADCOverload() {
  UINT16 v = 0;
  overload_->Read(v);
  return v != 0;
}

// Touches no shadow or other shared state, which is what lets an interrupt handler call it. Both
// pointers must be non-null.
void MotherboardCWCtrl::readCWMeas(UINT32* first, UINT32* second) {
  *first = busRead32(dataFirst_);
  *second = busRead32(dataSecond_);
}
