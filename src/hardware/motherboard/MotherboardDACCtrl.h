// The motherboard's range calibrator switches: on/off, the chopper that drives it, its zero, its
// output gain stage and its input attenuator, one bit each of one write-only register. Each
// write keeps the other bits at their last written values. No waits, no lock.
#pragma once
#include <memory>

#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"
#include "src/hardware/motherboard/mbTypes.h"

class MotherboardDACCtrl {
 public:
  // The bus address of the range calibrator register. Writes 0 to bits 5 and 6.
  explicit MotherboardDACCtrl(UINT32 address);
  virtual ~MotherboardDACCtrl();
  MotherboardDACCtrl(const MotherboardDACCtrl&) = delete;
  MotherboardDACCtrl& operator=(const MotherboardDACCtrl&) = delete;

  // true on every write (handles report nothing).
  bool rangeCalEnable(bool on);
  bool rangeCalChopSource(channel_t channel);  // 1 for channel B, 0 for any other channel
  bool rangeCalZero(bool on);
  bool rangeCalOutputGainEnable(bool on);
  bool rangeCalInputAttenEnable(bool on);

 private:
  bool set(int bit, bool on);
  std::unique_ptr<MemMapAddress> address_;
  std::unique_ptr<MaskedAddressHandle<UINT16>> bit_[7];
};
