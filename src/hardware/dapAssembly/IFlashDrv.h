// Block-device and flash-device interfaces.
#pragma once

class IBlockDevDrv {
 public:
  virtual bool Write(const void* data, unsigned long address, unsigned long length) = 0;
  virtual bool Read(void* data, unsigned long address, unsigned long length) = 0;
  // Device size in bytes.
  virtual unsigned long GetDeviceSize() = 0;
};

class IFlashDrv : public IBlockDevDrv {
 public:
  unsigned long GetDeviceSize() override { return GetChipSize(); }
  virtual bool EraseChip() = 0;
  virtual unsigned long GetChipSize() = 0;
  virtual bool EraseSector(unsigned long first, unsigned long count) = 0;
  // Address of a sector's first byte; 0xFFFFFFFF for a sector beyond the last.
  virtual unsigned long GetSectorAddress(unsigned long sector) = 0;
  // Sector holding an address; 0xFFFFFFFF outside the chip.
  virtual unsigned long GetSectorNumber(unsigned long address) = 0;
  virtual unsigned long GetSectorSize() = 0;
  virtual unsigned long GetNumberOfSectors() = 0;
};
