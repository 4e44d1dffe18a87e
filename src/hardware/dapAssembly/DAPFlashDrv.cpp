#include "src/hardware/dapAssembly/DAPFlashDrv.h"

#include "platform/bus.h"

DAPFlashDrv::DAPFlashDrv(unsigned long addressRegister_, unsigned long dataPort_)
    : Amd29LV065FlashDrv(0), addressRegister(addressRegister_), dataPort(dataPort_) {}

DAPFlashDrv::~DAPFlashDrv() = default;

unsigned char DAPFlashDrv::ReadByte(unsigned long address) {
  busWrite32(static_cast<UINT32>(addressRegister), static_cast<UINT32>(address));
  return busRead8(static_cast<UINT32>(dataPort));
}

void DAPFlashDrv::WriteByte(unsigned long address, unsigned char data) {
  busWrite32(static_cast<UINT32>(addressRegister), static_cast<UINT32>(address));
  busWrite8(static_cast<UINT32>(dataPort), data);
}
