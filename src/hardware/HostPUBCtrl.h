// The host board's peripheral-bus FPGA: the external bus banks of the FPGA and the GPIB chip, the
// loading of the FPGA's configuration at start-up, and one latch handle per FPGA register so the
// diagnostic latch commands reach them. The controller owns the addresses and handles; it lives as
// long as the program (the latch manager keeps the handles).
#pragma once
#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"
#include "src/hardware/LatchManager.h"

#include <memory>

class HostPUBCtrl {
 public:
  static constexpr unsigned long PUB_INPUT_REG_OFFSET = 0x800000;
  static constexpr unsigned long PUB_OUTPUT_REG_OFFSET = 0x800000;
  static constexpr unsigned long PUB_PIN_DIR_REG_OFFSET = 0x800002;
  static constexpr unsigned long PUB_DMA_MODE_REG_OFFSET = 0x800004;
  static constexpr unsigned long PUB_INT_ENABLE_REG_OFFSET = 0x800006;
  static constexpr unsigned long PUB_INT_STATUS_REG_OFFSET = 0x800008;
  static constexpr unsigned long PUB_POLARITY_REG_OFFSET = 0x80000A;
  static constexpr unsigned long PUB_ID_REG_OFFSET = 0x80000C;
  static constexpr unsigned long PUB_SELF_TEST_REG_OFFSET = 0x80000E;

  static constexpr unsigned long PUB_CR_SETTING = 0x9A000;
  static constexpr unsigned long PUB_AP_SETTING = 0x028003C0;
  static constexpr unsigned long GPIB_CR_SETTING = 0x98000;
  static constexpr unsigned long GPIB_AP_SETTING = 0x01000380;
  static constexpr unsigned long EBC_CFG_SETTING = 0xC0400000;

  // Creates the nine registers' addresses and handles and registers each handle with `latches`
  // (when given) under its latch name, in register order.
  HostPUBCtrl(LatchManager* latches, unsigned long base);
  HostPUBCtrl(const HostPUBCtrl&) = delete;
  HostPUBCtrl& operator=(const HostPUBCtrl&) = delete;

  // Sets up the bus banks and configures the FPGA with the built-in bitstream; false (logged)
  // when the FPGA does not take it.
  bool LoadFPGA();

  // The identification register's handle (8 bits).
  MaskedAddressHandle<unsigned short>* IdHandle() const { return handles[7].get(); }

 private:
  unsigned long registerBase;
  std::unique_ptr<MemMapAddress> addresses[9];
  std::unique_ptr<MaskedAddressHandle<unsigned short>> handles[9];
};
