// Driver for an 8-bit NOR flash with the AMD command set and toggle-bit data polling: flash
// type 0 is 8 MB in 128 sectors of 64 KB with every command cycle at the base, flash type 1 is
// 16 MB in 128 sectors of 128 KB with the unlock and command cycles at 0xAAA and 0x555.
//
// Every chip access goes through the virtual ReadByte and WriteByte. The public operations that
// start a command sequence take the driver lock (waiting for ever) and leave the chip in read
// mode; the helpers below them take no lock and run inside a locked operation.
#pragma once
#include "platform/semaphores.h"
#include "src/hardware/dapAssembly/IFlashDrv.h"

class Amd29LV065FlashDrv : public IFlashDrv {
 public:
  enum flashType_t { FLASH_TYPE_0 = 0, FLASH_TYPE_1 = 1 };

  static constexpr unsigned char DQ2 = 0x04;
  static constexpr unsigned char DQ5 = 0x20;
  static constexpr unsigned char DQ6 = 0x40;
  static constexpr unsigned long CHIP_SIZE = 0x800000;
  static constexpr unsigned long SECTOR_SIZE = 0x10000;
  static constexpr unsigned long NO_OF_SECTORS = 128;
  static constexpr int SECTOR_ERASE_TIME_100MS = 70;
  static constexpr int CHIP_ERASE_TIME_S = 180;
  static constexpr int BYTE_PROGRAM_TIME = 1500;

  explicit Amd29LV065FlashDrv(unsigned long base);

  // Whole sectors are read, erased unless blank, and programmed again around the range.
  bool Write(const void* data, unsigned long address, unsigned long length) override;
  bool Read(void* data, unsigned long address, unsigned long length) override;
  bool EraseChip() override;
  unsigned long GetChipSize() override;
  // False unless first + count <= 128.
  bool EraseSector(unsigned long first, unsigned long count) override;
  unsigned long GetSectorAddress(unsigned long sector) override;
  unsigned long GetSectorNumber(unsigned long address) override;
  unsigned long GetSectorSize() override;
  unsigned long GetNumberOfSectors() override;
  virtual ~Amd29LV065FlashDrv();
  // One 8-bit access at the address.
  virtual unsigned char ReadByte(unsigned long address);
  virtual void WriteByte(unsigned long address, unsigned char data);

  void SetFlashType(flashType_t type) { flashType = type; }
  flashType_t GetFlashType() const { return flashType; }
  unsigned char GetManufacturerID();
  unsigned char GetDeviceID();
  unsigned long GetBaseAddress() const { return baseAddress; }

  // Helpers without the lock.
  bool ReadData(void* data, unsigned long address, unsigned long length);
  bool WriteData(const void* data, unsigned long address, unsigned long length);
  bool EraseSectorData(unsigned long first, unsigned long count);
  bool IsDataErased(unsigned long address, unsigned long length);
  // 0 finished, 1 only DQ2 toggles with DQ5 clear, 2 busy, 3 failed (time limit exceeded),
  // 4 toggling without DQ6.
  int GetStatus(unsigned long address);

  // Shell test helpers: each makes one chip access or operation and logs its outcome at level 1.
  // testFlashByteWrite is a raw store (no command sequence); testFlashMultiByteProgram and
  // testFlashEraseSector run their helper without the driver lock, so they must not be used
  // while another task works on this flash.
  void testFlashByteWrite(unsigned long address, unsigned char data);
  bool testFlashMultiByteProgram(unsigned long address, unsigned char first, unsigned char second,
                                 unsigned char third);
  unsigned char testFlashByteRead(unsigned long address);
  bool testFlashEraseSector(unsigned long first, unsigned long count);
  bool testFlashEraseChip();

 protected:
  void ResetSeq();
  void UnlockSeq();
  void AutoSelectMode();
  void UnlockBypassSeq();
  void UnlockBypassProgramSeq(unsigned long address, unsigned char data);
  void UnlockBypassResetSeq();
  void ChipEraseSeq();
  void SectorEraseSeq(unsigned long sectorAddress);
  void CFIQuerySeq();

  bool InRange(unsigned long address, unsigned long length);
  // The command address of a type-1 cycle (absolute) or the base (other types).
  unsigned long CommandAddress(unsigned long type1Address) const;

  unsigned long baseAddress;
  SEM_ID lock;
  flashType_t flashType = FLASH_TYPE_0;
};
