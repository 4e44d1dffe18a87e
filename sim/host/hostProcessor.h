// The host processor's on-chip registers reached through the device-control-register space:
// the PLL mode, chip control 0 and 1 and strapping registers, the SDRAM controller and the
// external bus controller (each through its address/data register pair), and a block of core
// registers the platform has no other way to reach (machine state, cache control, timers, debug
// control, processor version, time base, storage guard, exception vector base).
//
// Backend: the clock and strapping words, the SDRAM bank registers and processor version the
// firmware will find, the core clock a calibration loop would measure, and what the firmware
// wrote (bank settings, system resets requested through debug control 0).
#pragma once
#include "platform/dcr.h"

#include <array>
#include <mutex>

namespace sim {

// Register numbers.
constexpr int DCR_SDRAM0_CFGADDR = 0x10, DCR_SDRAM0_CFGDATA = 0x11;
constexpr int DCR_EBC0_CFGADDR = 0x12, DCR_EBC0_CFGDATA = 0x13;
constexpr int DCR_CPC0_PLLMR = 0xB0, DCR_CPC0_CR0 = 0xB1, DCR_CPC0_CR1 = 0xB2, DCR_CPC0_PSR = 0xB4;
// Core registers.
constexpr int DCR_CORE_FIRST = 0x3E0;
constexpr int DCR_CORE_MSR = 0x3E0, DCR_CORE_ICCR = 0x3E1, DCR_CORE_DCCR = 0x3E2,
              DCR_CORE_DCWR = 0x3E3, DCR_CORE_ESR = 0x3E4, DCR_CORE_TCR = 0x3E5,
              DCR_CORE_PIT = 0x3E6, DCR_CORE_XER = 0x3E7, DCR_CORE_TSR = 0x3E8,
              DCR_CORE_DBSR = 0x3E9, DCR_CORE_SGR = 0x3EA, DCR_CORE_EVPR = 0x3EB,
              DCR_CORE_DBCR0 = 0x3EC, DCR_CORE_PVR = 0x3ED, DCR_CORE_TBL = 0x3EE,
              DCR_CORE_TBU = 0x3EF,
              // Time-base ticks a count-down loop of 131072 iterations takes on this core.
              DCR_CORE_CLOCK_LOOP = 0x3F0,
              // Writes count cache congruence-class invalidations (instruction, data).
              DCR_CORE_ICCCI = 0x3F1, DCR_CORE_DCCCI = 0x3F2,
              DCR_CORE_SP = 0x3F3;  // the stack pointer the start-up sets
constexpr int DCR_CORE_COUNT = 0x20;

class HostProcessor : public DcrDevice {
 public:
  struct Settings {
    UINT32 pllMode = 0xA402C800;  // forward 3, feedback 2, CPU:PLB 2, PLB:PCI 3, ext 3, OPB 2
    UINT32 strapping = 0x00000400;  // internal PCI arbiter, synchronous PCI
    UINT32 version = 0x40110145;
    UINT32 coreHz = 200000000;      // what the calibration loop measures
    std::array<UINT32, 4> sdramBanks = {0x00080001, 0, 0, 0};  // one enabled 64 MB bank
  };

  explicit HostProcessor(const Settings& settings);
  ~HostProcessor() override;
  STATUS claim();
  void release();

  // --- backend face ---
  void setPllMode(UINT32 v);
  void setStrapping(UINT32 v);
  void setVersion(UINT32 v);
  void setCoreHz(UINT32 hz);
  UINT32 coreHz() const;
  void setSdramBank(int bank, UINT32 v);
  UINT32 ebcBankConfig(int bank) const;
  UINT32 ebcBankAccess(int bank) const;
  UINT32 core(int dcrn) const;
  int systemResets() const;  // writes of debug control 0 with the system-reset bits

  // --- register face ---
  UINT32 dcrRead(int dcrn) override;
  void dcrWrite(int dcrn, UINT32 value) override;

 private:
  mutable std::mutex mutex_;
  Settings s_;
  bool claimed_ = false;
  UINT32 cr0_ = 0, cr1_ = 0;
  UINT32 sdramAddr_ = 0, ebcAddr_ = 0;
  std::array<UINT32, 0x100> sdram_{};
  std::array<UINT32, 0x24> ebc_{};  // bank registers 0x00-0x17, configuration 0x23
  std::array<UINT32, DCR_CORE_COUNT> core_{};
  int resets_ = 0;
};

}  // namespace sim
