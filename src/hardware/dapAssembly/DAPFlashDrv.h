// The acquisition board's flash behind its FPGA: each byte access writes the flash offset to the
// byte-address register (BAR1 + 0x04) and then loads or stores one byte at the data port
// (BAR0 + 0x800). Addresses are flash offsets (base 0).
#pragma once
#include "src/hardware/dapAssembly/Amd29LV065FlashDrv.h"

class DAPFlashDrv : public Amd29LV065FlashDrv {
 public:
  DAPFlashDrv(unsigned long addressRegister, unsigned long dataPort);
  ~DAPFlashDrv() override;
  unsigned char ReadByte(unsigned long address) override;
  void WriteByte(unsigned long address, unsigned char data) override;

 private:
  unsigned long addressRegister;
  unsigned long dataPort;
};
