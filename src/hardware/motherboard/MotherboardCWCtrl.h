// One channel's CW measurement path on the motherboard: chopper and chop levels, chop-data and
// over-range interrupt enables, W-series chop rate, input switches, two-range (Pellin) range
// lines, the shared range-calibration DAC with its test paths, and the two chop-data words.
//
// No lock: the switch and DAC operations are read-modify-writes of write-only shadows, so callers
// keep them to one task at a time. readCWMeas is safe from interrupt context.
#pragma once
#include <memory>

#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"
#include "src/hardware/motherboard/mbTypes.h"

class MotherboardCWCtrl {
 public:
  // Register offsets from the FPGA base: chop levels, control, input, chop data and the DAC
  // block; the channel's chop-data and over-range enable bits of the interrupt-enable register.
  // Switches both interrupts and the open-circuit input off.
  MotherboardCWCtrl(UINT32 chopLevels, UINT32 control, UINT32 input, UINT32 data, UINT32 dac,
                    AddressHandle* chopIntEnable, AddressHandle* overRangeIntEnable);
  virtual ~MotherboardCWCtrl();
  MotherboardCWCtrl(const MotherboardCWCtrl&) = delete;
  MotherboardCWCtrl& operator=(const MotherboardCWCtrl&) = delete;

  // Switches; true on every write (handles report nothing).
  bool chopperEnable(bool on);
  bool chopperInterruptEnable(bool on);
  bool overRangeInterruptEnable(bool on);
  bool setWSeriesChopRate(bool on);
  bool enableAutoZero(bool on);      // the register bit is 0 for auto-zero on
  bool enableEqualiser(bool on);
  bool rangeCalInput(bool connect);  // the register bit is 0 for connected
  bool openCircuitInput(bool open);
  bool pellinModeEnable(bool on);
  bool enableQuiggleZeroFromMAD(bool on);

  // Values and DAC commands, each followed by a 30 us busy wait.
  void setChopLevelOne(UINT16 level);
  void setChopLevelTwo(UINT16 level);
  void setRangeCal(UINT16 value);
  void enableChannelATestPath(UINT8 on);  // only bit 0 reaches the register
  void enableChannelBTestPath(UINT8 on);
  void loadDAC();
  void resetDAC2Zero();
  void setDAC2MidScale();

  // 0 automatic (auto line on), 1 lower range, any other value the upper range.
  void setMbPellinRanging(sensor_range_t range);

  bool cwADCOverload();
  // Two plain 32-bit loads of the chop data, first word then second. Interrupt-safe.
  void readCWMeas(UINT32* first, UINT32* second);

 private:
  std::unique_ptr<MemMapAddress> levelOneAddr_, levelTwoAddr_, controlAddr_, inputAddr_, statusAddr_,
      dacAddr_, dacControlAddr_;
  std::unique_ptr<PassThruAddressHandle<UINT16>> levelOne_, levelTwo_, rangeCal_;
  std::unique_ptr<MaskedAddressHandle<UINT16>> chopper_, wSeriesRate_, pellinMode_, pellinAuto_,
      pellinLower_, quiggleZero_, autoZero_, equaliser_, rangeCalIn_, openCircuit_, overload_, testPathA_,
      testPathB_, dacCommand_;
  AddressHandle* chopIntEnable_;
  AddressHandle* overRangeIntEnable_;
  UINT32 dataFirst_;
  UINT32 dataSecond_;
};
