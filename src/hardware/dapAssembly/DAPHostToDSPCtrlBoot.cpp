// Boot loading of the DSP and the writing of DSP and FPGA images into the board flash.
#include "board/nvBootParams.h"
#include "framework/logging.h"
#include "platform/bus.h"
#include "platform/files.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPHostToDSPCtrl.h"
#include "src/hardware/dapAssembly/dapVolumePath.h"

#include <fcntl.h>

#include <cstring>
#include <memory>
#include <string>

namespace {
constexpr UINT32 kHeaderSize = 20;

UINT32 le32(const unsigned char* p) {
  return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24;
}

}  // namespace

bool DAPHostToDSPCtrl::LoadImageFromFlash() {
  DAPFlashDrv* flash = board->GetFlashDrvHandle();
  const int type = flash ? flash->GetFlashType() : 0;
  const long channel = board->GetChannelNo();
  const int flags = ppmcGetNvBootFlags();
  if (((flags & BOOT_FLAG_NO_DSP_A) && channel == 0) || ((flags & BOOT_FLAG_NO_DSP_B) && channel == 1)) {
    corvid1_printf(1, "*** DSP image not loaded, as requested by boot flags\n");
    return true;
  }
  if (ReadField("DSP DIV3") != WARM_SIGNATURE) {
    corvid1_printf(1, "DAPHostToDSPCtrl::LoadImageFromFlash(): DSP warm reset signature not found.  Assuming no valid "
                      "code running in DSP.\n");
    return false;
  }
  SoftReset();
  if (!WaitVIRPTISRDone(3000)) {
    corvid1_printf(1, "DAPHostToDSPCtrl::LoadImageFromFlash(): DSP VIRPT timeout waiting for BootROM.\n");
    return false;
  }
  WriteReg(0, 0);
  WriteReg(1, type == Amd29LV065FlashDrv::FLASH_TYPE_1 ? 65 : 1);
  WriteField("DSP VIRPT", VIRPT_RAISE);
  if (!WaitVIRPTISRDone(3000)) {
    corvid1_printf(1, "DAPHostToDSPCtrl::LoadImageFromFlash(): DSP VIRPT timeout loading image.\n");
    return false;
  }
  const UINT32 status = ReadField("DSP DIV2");
  if (status & 0x5B) {
    corvid1_printf(1, "DAPHostToDSPCtrl::LoadImageFromFlash(): Error, status = %d.\n", int(status));
    return false;
  }
  return true;
}

void DAPHostToDSPCtrl::SoftReset() {
  WriteField("DSP Soft Reset Cmd", 1);
  taskDelay(sysClkRateGet() / 10);
}

bool DAPHostToDSPCtrl::WaitVIRPTISRDone(unsigned long count) {
  unsigned long polls = count / static_cast<unsigned long>(sysClkRateGet());
  while (polls > 0) {
    if (ReadField("DSP VIRPT") == 0) return true;
    taskDelay(1);
    --polls;
  }
  return false;
}

bool DAPHostToDSPCtrl::SelfTestSDRAM() { return (ReadField("DSP DIV2") & 0x20) == 0; }

bool DAPHostToDSPCtrl::ValidateImage(unsigned char* image, unsigned long sector, unsigned long length) {
  auto startsWith = [&](const char* text) {
    const size_t n = std::strlen(text);
    return length >= n && std::memcmp(image, text, n) == 0;
  };
  switch (sector) {
    case 0:
    case 64:
      if (startsWith("DSP") || startsWith("FPGA")) {
        corvid1_printf(1, "DAPHostToDSPCtrl::ValidateImage(): ERROR: Expecting DSP BootROM image.\n");
        return false;
      }
      return true;
    case 1:
    case 65:
      if (!startsWith("DSP")) {
        corvid1_printf(1, "DAPHostToDSPCtrl::ValidateImage(): ERROR: Expecting DSP Application image.\n");
        return false;
      }
      break;
    case 83:
    case 105:
      if (!startsWith("FPGA")) {
        corvid1_printf(1, "DAPHostToDSPCtrl::ValidateImage(): ERROR: Expecting FPGA image.\n");
        return false;
      }
      break;
    default:
      corvid1_printf(1, "DAPHostToDSPCtrl::ValidateImage(): ERROR: Invalid sector.\n");
      return false;
  }
  if (length < kHeaderSize) {
    corvid1_printf(1, "DAPHostToDSPCtrl::ValidateImage(): ERROR: Image shorter than its header.\n");
    return false;
  }
  const UINT32 checksum = le32(image + 8), first = le32(image + 12), last = le32(image + 16);
  // An empty range (last = first - 1) sums to 0; any other range must lie inside the file.
  const bool empty = UINT64(last) + 1 == first;
  if (!empty && (first > last || last >= length)) {
    corvid1_printf(1, "DAPHostToDSPCtrl::ValidateImage(): ERROR: Checked range outside the image.\n");
    return false;
  }
  UINT32 sum = 0;
  if (!empty)
    for (UINT64 i = first; i <= last; ++i) sum += image[i];
  if (sum != checksum) {
    corvid1_printf(1, "DAPHostToDSPCtrl::ValidateImage(): ERROR: Invalid checksum.\n");
    return false;
  }
  return true;
}

bool DAPHostToDSPCtrl::CopyImageToFlash(const char* fileName, unsigned long sector) {
  DAPFlashDrv* flash = board->GetFlashDrvHandle();
  if (fileName == nullptr || fileName[0] == '\0' || flash == nullptr) {
    corvid1_printf(1, "DAPHostToDSPCtrl::CopyImageToFlash(): Invalid filename.\n");
    return false;
  }
  if (sector > flash->GetNumberOfSectors() - 1) {
    corvid1_printf(1, "DAPHostToDSPCtrl::CopyImageToFlash(): Invalid sector number %d.\n", int(sector));
    return false;
  }
  // Only files of the flash file system are copied.
  const std::string path = dapVolumePath(fileName);
  const int fd = path.empty() ? -1 : ioOpen(fileName, O_RDONLY);
  if (fd < 0) {
    corvid1_printf(1, "DAPHostToDSPCtrl::CopyImageToFlash(): Failed to open file '%s'.\n", fileName);
    return false;
  }
  const long size = ioLseek(fd, 0, SEEK_END);
  if (size < 0 || ioLseek(fd, 0, SEEK_SET) != 0) {
    corvid1_printf(1, "DAPHostToDSPCtrl::CopyImageToFlash(): Failed to get file size.\n");
    ioClose(fd);
    return false;
  }
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(size) + 1]);
  if (!buffer) {
    corvid1_printf(1, "DAPHostToDSPCtrl::CopyImageToFlash(): Failed to allocate buffer.\n");
    ioClose(fd);
    return false;
  }
  size_t got = 0;
  while (got < size_t(size)) {
    const int n = ioRead(fd, buffer.get() + got, size_t(size) - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ioClose(fd);
  if (got != size_t(size)) {
    corvid1_printf(1, "DAPHostToDSPCtrl::CopyImageToFlash(): Error reading file.\n");
    return false;
  }
  if (!ValidateImage(buffer.get(), sector, got)) return false;
  corvid1_printf(3, "DAPHostToDSPCtrl::CopyImageToFlash(): Copying image '%s' to Flash (start sector %d)...\n",
                 fileName, int(sector));
  if (!flash->Write(buffer.get(), flash->GetSectorAddress(sector), UINT32(got))) {
    corvid1_printf(3, "DAPHostToDSPCtrl::CopyImageToFlash(): Image copy failed.\n");
    return false;
  }
  corvid1_printf(3, "DAPHostToDSPCtrl::CopyImageToFlash(): Image copy okay.\n");
  return true;
}
