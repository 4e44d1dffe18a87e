#include "src/hardware/HostPUBCtrl.h"

#include "board/fpgaLib.h"
#include "board/sysLib.h"
#include "framework/logging.h"
#include "generated/fpga/fpgaConfigData.h"

namespace {

struct RegisterRow {
  unsigned long offset;
  Address::Access access;
  UINT16 width;
  const char* latchName;
};

constexpr RegisterRow kRegisters[9] = {
    {HostPUBCtrl::PUB_INPUT_REG_OFFSET, Address::RO, 7, "Host PUB Input Reg"},
    {HostPUBCtrl::PUB_OUTPUT_REG_OFFSET, Address::WO, 7, "Host PUB Output Reg"},
    {HostPUBCtrl::PUB_PIN_DIR_REG_OFFSET, Address::RW, 7, "Host PUB Pin Dir Reg"},
    {HostPUBCtrl::PUB_DMA_MODE_REG_OFFSET, Address::RW, 3, "Host PUB DMA Mode Reg"},
    {HostPUBCtrl::PUB_INT_ENABLE_REG_OFFSET, Address::RW, 7, "Host PUB Int Enable Reg"},
    {HostPUBCtrl::PUB_INT_STATUS_REG_OFFSET, Address::RO, 7, "Host PUB Int Status Reg"},
    {HostPUBCtrl::PUB_POLARITY_REG_OFFSET, Address::RW, 7, "Host PUB Int Polarity Reg"},
    {HostPUBCtrl::PUB_ID_REG_OFFSET, Address::RO, 8, "Host PUB ID Reg"},
    {HostPUBCtrl::PUB_SELF_TEST_REG_OFFSET, Address::RW, 8, "Host PUB Self Test Reg"},
};

constexpr UINT32 kEbcBank6Config = 0x06;
constexpr UINT32 kEbcBank6Access = 0x16;
constexpr UINT32 kEbcConfig = 0x23;
constexpr UINT32 kGpibBase = 0x60000000;
constexpr UINT32 kCr0Clear = 0x00200000;

}  // namespace

HostPUBCtrl::HostPUBCtrl(LatchManager* latches, unsigned long base) : registerBase(base) {
  for (int i = 0; i < 9; ++i) {
    const RegisterRow& row = kRegisters[i];
    addresses[i] = std::make_unique<MemMapAddress>(UINT32(base + row.offset), row.access, 0);
    handles[i] = std::make_unique<MaskedAddressHandle<unsigned short>>(addresses[i].get(), 0, row.width);
    if (latches != nullptr) latches->Add({row.latchName, handles[i].get()});
  }
}

bool HostPUBCtrl::LoadFPGA() {
  sysDcrEbcSet(kEbcBank6Config, UINT32(registerBase | PUB_CR_SETTING));
  sysDcrEbcSet(kEbcBank6Access, UINT32(PUB_AP_SETTING));
  sysFpgaEbcConfigSet(UINT32(kGpibBase | GPIB_CR_SETTING));
  sysFpgaEbcAccessSet(UINT32(GPIB_AP_SETTING));
  sysDcrEbcSet(kEbcConfig, UINT32(EBC_CFG_SETTING));
  sysDcrCr0Set(sysDcrCr0Get() & ~kCr0Clear);
  if (fpgaConfig(fpgaConfigData, fpgaConfigDataSize) != 0) {
    corvid1_printf(1, "HostPUBCtrl::LoadFPGA(): Failed to load the FPGA.\n");
    return false;
  }
  handles[2]->Write(static_cast<unsigned short>(0));
  return true;
}
