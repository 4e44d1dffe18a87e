/*
 * Builds the factory contents of the NVRAM and the set of devices on the board's IIC bus. The
 * constructor creates both EEPROMs, the first from the factory image, and attaches them and the
 * temperature sensor to the controller by address; map() then puts the controller alone on the
 * processor bus.
 */
#include "sim/host/hostBoardIic.h"

#include <algorithm>

namespace sim {

namespace {
// NVRAM byte map of the fields the factory writes.
constexpr size_t BOOT_LINE = 0, BOOT_LINE_SIZE = 255;
constexpr size_t MAC = 256;
constexpr size_t BOOT_VALID = 264;
constexpr size_t BOARD_AREA = 266;
constexpr size_t GPIB = 292;
constexpr size_t BOARD_SERIAL = 307, SERIAL_SIZE = 32;
constexpr size_t PRODUCT_SERIAL = 379;
constexpr size_t INFO_RECORD = 512, INFO_SIZE = 60;  // "INFO", version 3, name +5, part number +46

void putText(std::vector<UINT8>& image, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) image[offset + i] = i < text.size() ? UINT8(text[i]) : 0;
}
}  // namespace

std::vector<UINT8> hostNvramFactoryImage(const HostNvramFactory& f) {
  std::vector<UINT8> image(1024, 0xFF);
  // Cut to 254 characters so that the 255-byte field ends in a zero.
  putText(image, BOOT_LINE, BOOT_LINE_SIZE, f.bootLine.substr(0, BOOT_LINE_SIZE - 1));
  std::copy(f.macAddress.begin(), f.macAddress.end(), image.begin() + MAC);
  image[BOOT_VALID] = 0x69;
  image[BOOT_VALID + 1] = 0x96;
  const UINT8 boardArea[4] = {0x80, 0x00, 0x08, 0x08};
  std::copy(boardArea, boardArea + 4, image.begin() + BOARD_AREA);
  image[GPIB] = f.gpibAddress;
  // A serial of 32 characters fills its field and has no terminating zero.
  putText(image, BOARD_SERIAL, SERIAL_SIZE, f.boardSerial.substr(0, SERIAL_SIZE));
  putText(image, PRODUCT_SERIAL, SERIAL_SIZE, f.productSerial.substr(0, SERIAL_SIZE));
  if (!f.assemblyName.empty()) {
    // This must come first, as it zeroes all 60 bytes of the record. The name then takes bytes 5
    // to 45 and the part number bytes 46 to 59, both with room for a final zero.
    putText(image, INFO_RECORD, INFO_SIZE, "INFO");
    image[INFO_RECORD + 4] = 3;
    putText(image, INFO_RECORD + 5, 41, f.assemblyName.substr(0, 40));
    putText(image, INFO_RECORD + 46, 14, f.assemblyPartNumber.substr(0, 11));
  }
  return image;
}

HostBoardIic::HostBoardIic(const Settings& s) {
  SimEeprom::Settings e0;
  e0.baseAddress = 0xA0;
  e0.size = 1024;
  e0.path = s.nvramPath;
  e0.writeCycleNacks = s.writeCycleNacks;
  eeprom0_ = std::make_unique<SimEeprom>(e0, hostNvramFactoryImage(s.factory));
  // Copied from the first EEPROM's settings so that the write-cycle setting carries over.
  SimEeprom::Settings e1 = e0;
  e1.baseAddress = 0xA8;
  e1.size = s.eeprom1Size;
  e1.path = s.eeprom1Path;
  eeprom1_ = std::make_unique<SimEeprom>(e1, std::vector<UINT8>());
  controller_.attach(eeprom0_.get());
  controller_.attach(eeprom1_.get());
  controller_.attach(&lm75_);
}

HostBoardIic::~HostBoardIic() { unmap(); }

STATUS HostBoardIic::map() { return controller_.map(HostIicController::BASE, HostIicController::SIZE); }

void HostBoardIic::unmap() {
  // The check lets the destructor call this after an explicit unmap().
  if (controller_.mapped()) controller_.unmap();
}

}  // namespace sim
