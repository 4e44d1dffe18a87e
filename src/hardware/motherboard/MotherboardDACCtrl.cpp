/*
 * Drives the range calibrator's switches through seven one-bit handles on one register, all
 * sharing one address object so that a change to one bit keeps the rest.
 */
#include "src/hardware/motherboard/MotherboardDACCtrl.h"

MotherboardDACCtrl::MotherboardDACCtrl(UINT32 address)
    : address_(std::make_unique<MemMapAddress>(address, Address::WO, 0)) {
  for (UINT16 i = 0; i < 7; ++i) bit_[i] = std::make_unique<MaskedAddressHandle<UINT16>>(address_.get(), i, 1);
  bit_[5]->Write(static_cast<UINT16>(0));
  bit_[6]->Write(static_cast<UINT16>(0));
}

MotherboardDACCtrl::~MotherboardDACCtrl() = default;

// `bit` indexes the handle array unchecked and must be 0 to 6; the public methods pass 0 to 4.
bool MotherboardDACCtrl::set(int bit, bool on) {
  bit_[bit]->Write(static_cast<UINT16>(on ? 1 : 0));
  return true;
}

bool MotherboardDACCtrl::rangeCalEnable(bool on) { return set(0, on); }
bool MotherboardDACCtrl::rangeCalChopSource(channel_t channel) { return set(1, channel == CHANNEL_B); }
bool MotherboardDACCtrl::rangeCalZero(bool on) { return set(2, on); }
bool MotherboardDACCtrl::rangeCalOutputGainEnable(bool on) { return set(3, on); }
bool MotherboardDACCtrl::rangeCalInputAttenEnable(bool on) { return set(4, on); }
