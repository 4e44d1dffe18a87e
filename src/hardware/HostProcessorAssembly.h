// The host processor board, index 0 of the hardware manager: its peripheral-bus FPGA, the flash
// file system volume, the board identity and boot settings in the 1 KB NVRAM, the identification
// string and product name, the on-chip RAM self-test check, and the three host boot-flash images
// (0 application, 1 recovery, 2 boot ROM) for the firmware-update commands.
//
// An image is collected whole in memory and checked (header, range inside the declared size,
// checksum) before its first sector is programmed; an image that fails programs nothing.
//
// No lock of its own: construction and CreateTFFS run in the root task; updates, boot and
// information operations run in the connection task of the command.
#pragma once
#include <string>
#include <vector>

#include "board/sysLib.h"
#include "src/hardware/HostPUBCtrl.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/PCIHardware.h"
#include "src/hardware/TFFS.h"
#include "src/hardware/UpdateManager.h"

class HostProcessorAssembly : public PCIHardware, public UpdateManager {
 public:
  static constexpr const char* emptyIdnCStr =
      "USE DIAG:HW:INFO HOSTPROC,<info> TO PROGRAM INFO FOR HOST PROCESSOR ASSEMBLY";
  static constexpr unsigned char defaultGPIBAddress = 15;
  static constexpr unsigned char maxGPIBAddress = 30;

  // Finds the processor's PCI host bridge, loads the peripheral-bus FPGA and reads the board's
  // information; GetHardwareStatus tells how far it came.
  explicit HostProcessorAssembly(LatchManager* latches);
  // Frees the FPGA's register handles too: the latch manager must not use them afterwards.
  ~HostProcessorAssembly() override;

  // Mounts the flash file system volume "/tffs"; false (status 2) when it cannot be.
  bool CreateTFFS();
  TFFS* Tffs() { return tffs; }
  // 0 no PCI host bridge, 1 FPGA did not load, 2 file system did not start, 3 last self test
  // failed, 4 present and working.
  long GetHardwareStatus() const { return hardwareStatus; }

  bool SelfTest() override;
  void SelfTestInfo(unsigned long* word);
  bool ReadInfo() override;
  // "name,part number,product model,product serial number".
  bool WriteInfo(std::string values) override;
  bool ShowInfo() override;
  bool GetVersionString(std::string& version, long which) override;

  // Always true: the identification string, or the instruction text while it is empty.
  bool GetIdn(const char*& text);
  bool GetProductName(const char*& text);
  // The product serial number in a buffer of the calling task (overwritten by its next call).
  const char* GetSerialNumber() const;

  // 0 to 30; a failed read or a stored value above 30 gives 15 and false.
  bool ReadGPIBAddress(unsigned char* address);
  bool WriteGPIBAddress(unsigned char address);
  bool WriteBootValid();
  bool WriteBootMode(unsigned char mode);
  bool ReadBootVector(unsigned char number, unsigned char* priority, unsigned long* offset);
  bool WriteBootVector(unsigned char number, unsigned char priority, unsigned long offset);
  bool UsbPresent() const;
  // Restarts the instrument at once (the reboot hooks run first).
  void Reboot();
  using Hardware::Reboot;
  unsigned long GetAppFlashBaseAddr() const { return 0xFF800000; }

  HapCode UpdateInit(DiagUpdateImage image, long blockSize, long imageSize) override;
  HapCode UpdateBlock(long* percentDone) override;
  bool UpdateDone(bool success) override;
  long GetSectorSize() override { return 65536; }

 private:
  bool ProgramImage(long* percentDone);

  HostPUBCtrl* pubCtrl = nullptr;
  TFFS* tffs = nullptr;
  long hardwareStatus = 0;
  unsigned char infoRecord[60] = {};
  char assemblySerialNumber[33] = {};
  char productModel[41] = {};
  char productSerialNumber[33] = {};
  std::string idnString;
  std::string productName;
  systemInfo boardInfo = {};
  // Update state.
  long blockSize = 0;
  long sectorsProgrammed = 0;
  long totalSectors = 0;
  long bootVectorNumber = 0;
  unsigned long imageStartAddress = 0;
  unsigned long currentAddress = 0;
  long imageNumber = -1;
  long imageSize = 0;
  long imageReceived = 0;
  bool imageProgrammed = false;
  std::vector<unsigned char> image;  // the whole image, whole sectors, 0xFF past its data
};
