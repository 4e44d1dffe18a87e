// The host-side object of one acquisition board: finds the board on PCI (device 0xDEAD, the
// maker's vendor id), maps its three windows, owns one register handle per field of the board's
// register map (each named field registered with the latch manager as "DAP <name>" for channel 0
// or "DAP2 <name>" otherwise), the flash and temperature-sensor drivers and the hardware lock,
// and reads the board's information record from flash sector 127.
//
// Construction order: find, lock, windows, flash driver, handles (then `debug` = 7), latches,
// sensor driver, IdentifyHardware, ReadInfo. The board generation is known before the record is
// read, so a new board reads its record where WriteInfo writes it (0xFE0000).
//
// Hardware status: 0 the lock could not be created, 1 board absent or FPGA not configured (no
// handles, no drivers), 2 self test failed, 3 working.
//
// Firmware images 3 to 9 (board A) and 10 to 16 (board B, the same images) are programmed into
// the board's own flash through the update interface. An image arrives whole in one block: it is
// checked as the DSP link checks an image for its sector (kind, header, checked range inside the
// image, checksum) before the first flash write, and a failing image programs nothing.
#pragma once
#include "platform/semaphores.h"
#include "src/hardware/AddressHandle.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/PCIHardware.h"
#include "src/hardware/UpdateManager.h"
#include "src/hardware/dapAssembly/DAPFlashDrv.h"
#include "src/hardware/dapAssembly/DAPRegisterMap.h"
#include "src/hardware/dapAssembly/DAPTempSensDrv.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DAPAssembly : public PCIHardware, public UpdateManager {
 public:
  static constexpr unsigned short DEVICE_ID = 0xDEAD;
  static constexpr UINT32 NEW_BOARD_ID = 0x7732004B;
  static constexpr UINT32 INFO_RECORD_SIZE = 124;
  static constexpr unsigned long INFO_SECTOR = 127;
  static constexpr unsigned char TEMP_SENSOR_ADDRESS = 0x18;
  static constexpr unsigned char NO_INTERRUPT_LINE = 0xFF;

  static const char* infoAttrDSPBootFwRev;
  static const char* infoAttrDSPAppFwRev;
  static const char* infoAttrFPGAAppFwRev;
  // The maker's PCI vendor id (a setting; read when an assembly is built).
  static unsigned short pciVendorId;

  DAPAssembly(LatchManager* latches, long channel);
  // Removes the lock's assertion release hook and frees what the assembly owns (an update's
  // block buffer too).
  ~DAPAssembly() override;

  bool SelfTest() override;
  bool ReadInfo() override;
  bool WriteInfo(std::string values) override;
  bool GetVersionString(std::string& text, long which) override;
  void Reboot(long startType) override;

  // Selects the image and its sectors and checks that it fits, suits the board generation and
  // can arrive whole in one block of `blockSize`; allocates the block buffer.
  HapCode UpdateInit(DiagUpdateImage image, long blockSize, long imageSize) override;
  // Checks the whole image in the block buffer, then programs it chunk by chunk (each with up to
  // five attempts); `percent` counts chunks. hap_fail for an image that fails its check.
  HapCode UpdateBlock(long* percent) override;
  // Frees the block buffer; returns `success`.
  bool UpdateDone(bool success) override;
  // The flash sector size (65536 or 131072), -1 without a flash.
  long GetSectorSize() override;

  void IdentifyHardware();
  void AddLatch(LatchManager* latches, const char* name, AddressHandle* handle);
  bool EnableInterrupt();
  bool DisableInterrupt();
  bool ClearInterrupt();
  unsigned long GetHardwareStatus() const { return hwStatus; }
  void Lock();
  void Unlock();
  long GetChannelNo() const { return channelNo; }
  signed char GetCurrentDAPboardHWRev() const { return boardGeneration; }
  DAPFlashDrv* GetFlashDrvHandle() { return flashDrv.get(); }
  DAPTempSensDrv* GetTempSensDrvHandle() { return tempSensDrv.get(); }
  UINT32 GetDPRamBaseAddr() const { return bar2Addr; }
  UINT32 GetCCDFDataAddr() const { return bar1Addr + 0x4000; }
  UINT32 GetJamJTAGIOAddr() const { return bar1Addr + 0x48; }
  UINT32 GetSPIHostAddrRegBlockBaseAddr() const { return bar1Addr + 0x400; }
  AddressHandle* GetSPIHostProcLoopbackCmdAH() { return GetField("spi host loopback cmd"); }
  AddressHandle* GetSPIHostProcIdleStatusAH() { return GetField("spi host idle status"); }
  // DSP message register i (0..4): BAR0 + 0x20 + 4i; 0xFFFFFFFF for another index.
  UINT32 GetDSPMessageRegAddr(int i) const { return (i >= 0 && i < 5) ? dspMsgRegAddr[size_t(i)] : 0xFFFFFFFF; }
  UINT32 GetBar0Addr() const { return bar0Addr; }
  UINT32 GetFlashDataPortAddr() const { return flashPortAddr; }
  UINT32 GetBar1Addr() const { return bar1Addr; }

  // Writes a field of the FPGA control word (BAR1 + 0x00). The word is written from its shadow
  // by tasks and by the DSP interrupt handler alike, so a task writes it with the interrupt
  // shut out.
  void WriteControlField(const char* key, UINT32 value);

  // The handle of a register-map field by its key; null when unknown or the board is absent.
  AddressHandle* GetField(std::string_view key);
  // One of the 25 handles of acquisition buffer 0 or 1, in the map's order; null otherwise.
  AddressHandle* GetBufferField(int buffer, int index);

 private:
  void CreateRegisters(LatchManager* latches);
  static void ReleaseLockHook(void* assembly);

  long channelNo;
  unsigned long hwStatus = 1;
  SEM_ID semHwLock = nullptr;
  bool hookAdded = false;
  UINT32 bar0Addr = 0xFFFFFFFF, flashPortAddr = 0xFFFFFFFF, bar1Addr = 0xFFFFFFFF, bar2Addr = 0xFFFFFFFF;
  std::array<UINT32, 5> dspMsgRegAddr{};
  std::vector<std::unique_ptr<Address>> registers;
  std::vector<std::unique_ptr<AddressHandle>> fields;  // one per row of dap::kFields
  std::array<std::array<AddressHandle*, dap::kBufferFieldCount>, dap::kBuffers> bufferFields{};
  std::vector<std::unique_ptr<AddressHandle>> bufferOwned;
  std::unique_ptr<DAPFlashDrv> flashDrv;
  std::unique_ptr<DAPTempSensDrv> tempSensDrv;
  unsigned char infoRecord[INFO_RECORD_SIZE] = {};
  signed char boardGeneration = 0;

  // Update state, from UpdateInit to UpdateDone.
  INT32 updBlockSize = 0;
  INT32 updChunkSize = 0;
  INT32 updChunksWritten = 0;
  INT32 updChunksNeeded = 0;
  UINT32 updStartAddr = 0;
  UINT32 updNextAddr = 0;
  long updImageSize = 0;
  unsigned long updFirstSector = 0;
};
