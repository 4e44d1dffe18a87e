#include "src/hardware/HostProcessorAssembly.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "board/flashLib.h"
#include "board/nvRam.h"
#include "board/updLib.h"
#include "framework/happenings.h"
#include "framework/logging.h"
#include "platform/bus.h"
#include "platform/reboot.h"
#include "src/diag/sysdiag.h"

namespace {

constexpr UINT32 kRamSummaryWord = 0x7C000FF8;
constexpr long kSector = 65536;
constexpr int kProgramAttempts = 5;
constexpr UINT16 kBootValid = 0x6996;
constexpr const char* kMaker = "Quantrel Technologies";  // the maker; Morvane is the alternate persona
constexpr const char* kModel = "Q7732A";

struct HostImage {
  unsigned long start;
  long largest;
  long bootVector;  // 0: none is set
};

// Images 0 (application), 1 (recovery) and 2 (boot ROM).
constexpr HostImage kImages[3] = {
    {0xFF800000, 0x3E0000, 1}, {0xFFBE0000, 0x3D0000, 2}, {0xFFFB0000, 0x40000, 0}};

UINT32 be32(const unsigned char* p) {
  return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3];
}

void putBe32(unsigned char* p, UINT32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

HostProcessorAssembly::HostProcessorAssembly(LatchManager* latches)
    : PCIHardware(0x1014, 0x0156, 0), UpdateManager(nullptr, 0, false) {
  sysInfoGet(&boardInfo, 0);
  if (!GetHardwarePresent()) {
    hardwareStatus = 0;
    return;
  }
  name = "Host Processor Assembly";
  MapBAR(BAR1);
  pubCtrl = new HostPUBCtrl(latches, 0x40000000);
  if (pubCtrl->LoadFPGA()) {
    ReadInfo();
    hardwareStatus = 4;
  } else {
    hardwareStatus = 1;
  }
}

HostProcessorAssembly::~HostProcessorAssembly() {
  UpdateDone(false);
  delete pubCtrl;
}

bool HostProcessorAssembly::CreateTFFS() {
  tffs = TFFS::Create("/tffs");
  if (tffs != nullptr && tffs->Initialize()) return true;
  hardwareStatus = 2;
  return false;
}

bool HostProcessorAssembly::SelfTest() {
  selfTestList.clear();
  const UINT32 word = busRead32(kRamSummaryWord);
  bool passed = true;
  char text[64] = "";
  if (word != 0) {
    passed = false;
    std::snprintf(text, sizeof text, "Summary word = 0x%08X", word);
  }
  SelfTestEntry entry;
  entry.Set("R7350", passed, text);
  selfTestList.push_back(entry);
  if (!passed) hardwareStatus = 3;
  return passed;
}

void HostProcessorAssembly::SelfTestInfo(unsigned long* word) {
  const UINT32 value = busRead32(kRamSummaryWord);
  if (word != nullptr) *word = value;
  if (value != 0)
    corvid1_printf(1, "HostProcessorAssembly::SelfTest(): On-chip RAM summary word non-zero: 0x%08X.\n", value);
}

bool HostProcessorAssembly::ReadInfo() {
  infoList.clear();
  idnString.clear();
  productName.clear();

  char record[sizeof infoRecord + 1] = {};
  // The record holds zero bytes between its fields: read and written as raw bytes of the area.
  if (ppmcNvProjectRead(record, int(sizeof infoRecord), NV_PRJ_ASSY_INFO) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::ReadInfo(): Assembly information EEPROM read failed.\n");
    return false;
  }
  std::memcpy(infoRecord, record, sizeof infoRecord);
  if (std::memcmp(infoRecord, "INFO", 4) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::ReadInfo(): Assembly information signature not present.\n");
    return false;
  }
  if (infoRecord[4] != 3) {
    corvid1_printf(1, "HostProcessorAssembly::ReadInfo(): Assembly information version (%d) not supported.\n",
                   infoRecord[4]);
    return false;
  }
  name.assign(reinterpret_cast<const char*>(infoRecord + 5), strnlen(reinterpret_cast<const char*>(infoRecord + 5), 40));
  infoList.emplace_back(infoAttrName, name);
  partNumber.assign(reinterpret_cast<const char*>(infoRecord + 46),
                    strnlen(reinterpret_cast<const char*>(infoRecord + 46), 11));
  infoList.emplace_back(infoAttrPartNum, partNumber);

  char serial[sizeof assemblySerialNumber + 1] = {};
  if (ppmcNvSerialNumRead(serial, 32) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::ReadInfo(): Assembly serial number EEPROM read failed.\n");
    return false;
  }
  std::memcpy(assemblySerialNumber, serial, sizeof assemblySerialNumber - 1);
  serialNumber = assemblySerialNumber;
  infoList.emplace_back(infoAttrSerNum, serialNumber);

  char revision[8];
  std::snprintf(revision, sizeof revision, "%02u", unsigned(boardInfo.boardRev & 0x0F));
  infoList.emplace_back(infoAttrHwRev, revision);

  std::snprintf(productModel, sizeof productModel, "%s", kModel);
  infoList.emplace_back("Product Model", productModel);

  char product[sizeof productSerialNumber + 1] = {};
  if (ppmcNvProductSerialNumberRead(product, 32) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::ReadInfo(): Product serial number EEPROM read failed.\n");
    return false;
  }
  std::memcpy(productSerialNumber, product, sizeof productSerialNumber - 1);
  infoList.emplace_back("Product Serial Number", productSerialNumber);

  std::string firmware;
  GetVersionString(firmware, 0);
  infoList.emplace_back(infoAttrFwRev, firmware);

  idnString = std::string(kMaker) + ", " + productModel + ", " + productSerialNumber + ", " + "X.???";
  productName = std::string(kMaker) + " " + productModel;
  return true;
}

bool HostProcessorAssembly::WriteInfo(std::string values) {
  std::vector<std::string> fields;
  const unsigned count = GetInfoVals(values, &fields);
  if (count != 4) {
    corvid1_printf(1, "HostProcessorAssembly::WriteInfo(): Incorrect number of values (expected %d, got %d).\n", 4,
                   int(count));
    return false;
  }
  char record[sizeof infoRecord] = {};
  std::memcpy(record, "INFO", 4);
  record[4] = 3;
  std::strncpy(record + 5, fields[0].c_str(), 40);
  std::strncpy(record + 46, fields[1].c_str(), 11);
  if (ppmcNvProjectWrite(record, int(sizeof record), NV_PRJ_ASSY_INFO) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::WriteInfo(): Assembly information EEPROM write failed.\n");
    return false;
  }
  corvid1_printf(3, "HostProcessorAssembly::WriteInfo(): Assembly information EEPROM write okay.\n");

  std::string model = fields[2].substr(0, 40);
  if (ppmcNvFriendlyNameWrite(model.data(), int(model.size() + 1)) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::WriteInfo(): Product model EEPROM write failed.\n");
    return false;
  }
  corvid1_printf(3, "HostProcessorAssembly::WriteInfo(): Product model EEPROM write okay.\n");

  std::string product = fields[3].substr(0, 32);
  if (ppmcNvProductSerialNumberWrite(product.data(), int(product.size() + 1)) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::WriteInfo(): Product serial number EEPROM write failed.\n");
    return false;
  }
  corvid1_printf(3, "HostProcessorAssembly::WriteInfo(): Product serial number EEPROM write okay.\n");
  return ReadInfo();
}

bool HostProcessorAssembly::ShowInfo() {
  const bool result = PCIHardware::ShowInfo();
  auto yesNo = [](UINT8 flag) { return flag ? "YES" : "NO"; };
  corvid1_printf(2, "Board Information:\n");
  corvid1_printf(2, "\tBoard rev:     %d\n", int(boardInfo.boardRev));
  corvid1_printf(2, "\tPCI monarch:   %s\n", yesNo(boardInfo.pciMonarch));
  corvid1_printf(2, "\tFPGA present:  %s\n", yesNo(boardInfo.fpgaPresent));
  corvid1_printf(2, "\tUSB present:   %s\n", yesNo(boardInfo.usbPresent));
  return result;
}

bool HostProcessorAssembly::GetVersionString(std::string& version, long which) {
  switch (which) {
    case 0: {
      char text[32] = {};
      version_getVersion(text);
      version = text;
      return true;
    }
    case 1:
      version = "4.05.02";
      return true;
    case 2: {
      if (pubCtrl == nullptr) return false;
      UINT8 id = 0;
      pubCtrl->IdHandle()->Read(id);
      char text[8];
      std::snprintf(text, sizeof text, "%02X", id);
      version = text;
      return true;
    }
    default:
      return false;
  }
}

bool HostProcessorAssembly::GetIdn(const char*& text) {
  text = idnString.empty() ? emptyIdnCStr : idnString.c_str();
  return true;
}

bool HostProcessorAssembly::GetProductName(const char*& text) {
  text = productName.c_str();
  return !productName.empty();
}

const char* HostProcessorAssembly::GetSerialNumber() const {
  thread_local char buffer[34];
  std::memcpy(buffer, productSerialNumber, sizeof productSerialNumber);
  buffer[33] = '\0';
  return buffer;
}

bool HostProcessorAssembly::ReadGPIBAddress(unsigned char* address) {
  char byte[2] = {};
  if (ppmcNvGpibAdrRead(byte, 1) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::ReadGPIBAddress(): GPIB address EEPROM read failed.  Using default address (%d).\n",
                   defaultGPIBAddress);
    if (address != nullptr) *address = defaultGPIBAddress;
    return false;
  }
  const unsigned char value = static_cast<unsigned char>(byte[0]);
  corvid1_printf(3, "HostProcessorAssembly::ReadGPIBAddress(): GPIB address EEPROM read okay.  Read address %d.\n", value);
  if (value > maxGPIBAddress) {
    corvid1_printf(1, "HostProcessorAssembly::ReadGPIBAddress(): Bad value in EEPROM.  Using default address (%d).\n",
                   defaultGPIBAddress);
    if (address != nullptr) *address = defaultGPIBAddress;
    return false;
  }
  if (address != nullptr) *address = value;
  return true;
}

bool HostProcessorAssembly::WriteGPIBAddress(unsigned char address) {
  if (address > maxGPIBAddress) {
    corvid1_printf(1, "HostProcessorAssembly::WriteGPIBAddress(): GPIB address %d out of range 0 to %d.\n", address,
                   maxGPIBAddress);
    return false;
  }
  char byte[1] = {static_cast<char>(address)};
  if (ppmcNvGpibAdrWrite(byte, 1) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::WriteGPIBAddress(): GPIB address EEPROM write failed.\n");
    return false;
  }
  corvid1_printf(3, "HostProcessorAssembly::WriteGPIBAddress(): GPIB address EEPROM write okay.\n");
  return true;
}

bool HostProcessorAssembly::WriteBootValid() {
  char word[3] = {};
  if (sysNvRamGet(word, 2, NV_BOOT_VALID) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::WriteBootValid(): Boot valid read failed.\n");
    return false;
  }
  const UINT16 old = UINT16(UINT8(word[0]) << 8 | UINT8(word[1]));
  if (old != kBootValid) {
    corvid1_printf(3, "HostProcessorAssembly::WriteBootValid(): Boot Valid = 0x%04X.  Setting Boot Valid = 0x%04X.\n",
                   old, kBootValid);
    char valid[2] = {char(kBootValid >> 8), char(kBootValid & 0xFF)};
    if (sysNvRamSet(valid, 2, NV_BOOT_VALID) != 0) {
      corvid1_printf(1, "HostProcessorAssembly::WriteBootValid(): Boot valid write failed.\n");
      return false;
    }
  }
  return true;
}

bool HostProcessorAssembly::WriteBootMode(unsigned char mode) {
  char byte[1] = {static_cast<char>(mode)};
  if (sysNvRamSet(byte, 1, NV_BOOT_MODE) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::WriteBootMode(): Boot mode write failed.\n");
    return false;
  }
  return true;
}

bool HostProcessorAssembly::ReadBootVector(unsigned char number, unsigned char* priority, unsigned long* offset) {
  if (number > 3) {
    corvid1_printf(1, "HostProcessorAssembly::ReadBootVector(): Boot vector number %d out or range [%d,%d].\n", number, 0,
                   3);
    return false;
  }
  char bytes[5] = {};
  if (sysNvRamGet(bytes, 4, NV_BOOT_TABLE + 4 * number) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::ReadBootVector(): Boot vector number %d read failed.\n", number);
    return false;
  }
  const UINT32 entry = be32(reinterpret_cast<const unsigned char*>(bytes));
  if (priority != nullptr) *priority = static_cast<unsigned char>(entry >> 24);
  if (offset != nullptr) *offset = entry & 0xFFFFFF;
  return true;
}

bool HostProcessorAssembly::WriteBootVector(unsigned char number, unsigned char priority, unsigned long offset) {
  if (number > 3) {
    corvid1_printf(1, "HostProcessorAssembly::WriteBootVector(): Boot vector number %d out or range [%d,%d].\n", number,
                   0, 3);
    return false;
  }
  if (priority > 15) {
    corvid1_printf(1, "HostProcessorAssembly::WriteBootVector(): Boot vector priority %d out or range [%d,%d].\n",
                   priority, 0, 15);
    return false;
  }
  if (offset >= 0xFF0000) {
    corvid1_printf(1,
                   "HostProcessorAssembly::WriteBootVector(): Boot vector offset 0x%08X out or range [0x%08X,0x%08X].\n",
                   unsigned(offset), 0u, 0xFEFFFFu);
    return false;
  }
  unsigned char bytes[4];
  putBe32(bytes, UINT32(priority) << 24 | UINT32(offset));
  if (sysNvRamSet(reinterpret_cast<char*>(bytes), 4, NV_BOOT_TABLE + 4 * number) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::WriteBootVector(): Boot vector number %d write failed.\n", number);
    return false;
  }
  return true;
}

bool HostProcessorAssembly::UsbPresent() const { return boardInfo.boardRev >= 2 && boardInfo.usbPresent != 0; }

void HostProcessorAssembly::Reboot() { reboot(BOOT_NORMAL); }

HapCode HostProcessorAssembly::UpdateInit(DiagUpdateImage which, long block, long size) {
  receivedCount = 0;
  deviceClearFlag = false;
  if (blockBuffer != nullptr) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - blockData is non-zero.\n");
    UpdateDone(false);
    return hap_fail;
  }
  if (block < size && block % kSector != 0) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - block is not sector aligned.\n");
    UpdateDone(false);
    return hap_illegalParmValue;
  }
  if (block <= 0 || size <= 0) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - empty block or image.\n");
    UpdateDone(false);
    return hap_illegalParmValue;
  }
  blockSize = block;
  const size_t words = size_t(block) / 4 + 1;
  auto* buffer = new (std::nothrow) UINT32[words];
  if (buffer == nullptr) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - not enough memory to allocate block.\n");
    UpdateDone(false);
    return hap_outOfMemory;
  }
  blockBuffer = reinterpret_cast<unsigned char*>(buffer);
  blockBufferSize = words * 4;
  totalSectors = size / kSector + (size % kSector ? 1 : 0);
  if (int(which) < 0 || int(which) > 2) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - unknown host image (%d).\n", int(which));
    UpdateDone(false);
    return hap_fail;
  }
  const HostImage& entry = kImages[int(which)];
  imageStartAddress = entry.start;
  bootVectorNumber = entry.bootVector;
  imageNumber = int(which);
  if (size > entry.largest) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - not enough flash, images would overlap 0x%X > 0x%X.\n",
                   unsigned(size), unsigned(entry.largest));
    UpdateDone(false);
    return hap_fail;
  }
  try {
    image.assign(size_t(totalSectors * kSector), 0xFF);
  } catch (const std::bad_alloc&) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - not enough memory to allocate block.\n");
    UpdateDone(false);
    return hap_outOfMemory;
  }
  imageSize = size;
  imageReceived = 0;
  imageProgrammed = false;
  currentAddress = imageStartAddress;
  sectorsProgrammed = 0;
  return hap_OK;
}

HapCode HostProcessorAssembly::UpdateBlock(long* percentDone) {
  if (deviceClearFlag) {
    deviceClearFlag = false;
    UpdateDone(false);
    return hap_fail;
  }
  if (blockBuffer == nullptr || imageProgrammed) {
    UpdateDone(false);
    return hap_fail;
  }
  if (receivedCount < 0 || receivedCount > imageSize - imageReceived) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateBlock - more data than the image size (0x%X).\n", unsigned(imageSize));
    UpdateDone(false);
    return hap_fail;
  }
  std::memcpy(image.data() + imageReceived, blockBuffer, size_t(receivedCount));
  imageReceived += receivedCount;
  receivedCount = 0;
  if (imageReceived < imageSize) {
    if (percentDone != nullptr) *percentDone = 0;
    return hap_OK;
  }
  // The whole image is here: it is checked before anything is programmed. The application and
  // recovery images carry the boot image header and checksum; the boot ROM (its area checked at
  // UpdateInit) is programmed in halfwords, so its length must be even.
  const bool checked = imageNumber == 2 ? imageSize % 2 == 0 : updCodeValidate(image.data(), UINT64(imageSize)) != 0;
  if (!checked) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateBlock - image %ld failed its check, nothing programmed.\n",
                   imageNumber);
    UpdateDone(false);
    return hap_fail;
  }
  if (!ProgramImage(percentDone)) {
    UpdateDone(false);
    return hap_fail;
  }
  imageProgrammed = true;
  return hap_OK;
}

bool HostProcessorAssembly::ProgramImage(long* percentDone) {
  for (long sector = 0; sector < totalSectors; ++sector) {
    const unsigned char* data = image.data() + sector * kSector;
    bool programmed = false;
    for (int attempt = 0; attempt < kProgramAttempts && !programmed; ++attempt) {
      if (flashLoad(unsigned(currentAddress), data, int(kSector)) != 0) {
        corvid1_printf(1, "UpdateBlock: FlashLoad failed, address %8x, retrying.\n", unsigned(currentAddress));
        continue;
      }
      programmed = true;
      for (long word = 0; word < kSector / 4 && programmed; ++word)
        programmed = busRead32(UINT32(currentAddress + word * 4)) == be32(data + word * 4);
    }
    if (!programmed) {
      corvid1_printf(1, "UpdateBlock: update failed, programming retry count exceded.\n");
      return false;
    }
    corvid1_printf(3, "UpdateBlock: %d bytes at addr 0x%08x\n", int(kSector), unsigned(currentAddress));
    currentAddress += kSector;
    ++sectorsProgrammed;
    if (percentDone != nullptr) *percentDone = sectorsProgrammed * 100 / totalSectors;
  }
  return true;
}

bool HostProcessorAssembly::UpdateDone(bool success) {
  delete[] reinterpret_cast<UINT32*>(blockBuffer);
  blockBuffer = nullptr;
  blockBufferSize = 0;
  receivedCount = 0;
  image.clear();
  image.shrink_to_fit();
  const bool programmed = imageProgrammed;
  imageProgrammed = false;
  if (success && !programmed) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateDone - image %ld incomplete, boot table unchanged.\n", imageNumber);
    return false;
  }
  if (!success || bootVectorNumber == 0) return success;
  if (imageNumber == 0 && tffs != nullptr) tffs->DeleteDirectory("/save/state");
  unsigned char table[16];
  if (updTableGet(table) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - EEPROM read failure.\n");
    return false;
  }
  putBe32(table, 0x01800000);
  putBe32(table + 4 * (bootVectorNumber - 1), UINT32(bootVectorNumber) << 24 | UINT32(imageStartAddress & 0xFFFFFF));
  if (updTableSet(table) != 0) {
    corvid1_printf(1, "HostProcessorAssembly::UpdateInit - EEPROM write failure.\n");
    return false;
  }
  return true;
}
