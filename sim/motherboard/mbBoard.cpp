/*
 * Builds a board EEPROM record as big-endian bytes and edits the chip contents held in the FPGA's
 * I2C models, under the FPGA's guard. An empty chip vector stands for a removed chip, so the
 * writers first restore a chip of the wrong size to 4096 bytes of 0xFF.
 */
#include "sim/motherboard/mbBoard.h"

#include <cmath>

namespace sim {
namespace {

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, static_cast<uint16_t>(x >> 16));
  put16(v, static_cast<uint16_t>(x));
}

}  // namespace

// The scale is 2^26: a ratio of 1.0 gives 0x04000000, and only ratios below 64 fit in 32 bits.
uint32_t BoardEepromImage::mgrFor(double ratio) { return static_cast<uint32_t>(std::llround(ratio * 67108864.0)); }

std::vector<uint8_t> BoardEepromImage::bytes() const {
  const size_t n = magnitude.size();
  std::vector<uint8_t> v;
  v.push_back(format);
  put16(v, static_cast<uint16_t>(152 + 4 * n));
  v.push_back(0);  // checksum, below
  for (const std::string& t : texts) {
    for (size_t i = 0; i < 32; ++i) v.push_back(i < t.size() ? static_cast<uint8_t>(t[i]) : 0);
  }
  put32(v, freqStep);
  put16(v, static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) put16(v, static_cast<uint16_t>(magnitude[i]));
  // Phase is zero-padded or cut to the magnitude count, which keeps the length field true: 8
  // points give 184 bytes.
  for (size_t i = 0; i < n; ++i) put16(v, static_cast<uint16_t>(i < phase.size() ? phase[i] : 0));
  put32(v, mgr);
  put16(v, rsp);
  put32(v, lrVoltsPerBit);
  put32(v, urVoltsPerBit);
  // The sum, modulo 256, starts after the 4-byte header, so storing it at offset 3 does not change
  // it.
  uint8_t sum = 0;
  for (size_t i = 4; i < v.size(); ++i) sum = static_cast<uint8_t>(sum + v[i]);
  v[3] = static_cast<uint8_t>(badChecksum ? sum + 1 : sum);
  return v;
}

void installBoardEeprom(MotherboardFpga& fpga, int ch, const BoardEepromImage& image) {
  Device::Guard g(fpga);
  std::vector<uint8_t>& chip = fpga.i2c(ch).mbEeprom();
  if (chip.size() != I2cControllerModel::kMbEepromSize) chip.assign(I2cControllerModel::kMbEepromSize, 0xFF);
  const std::vector<uint8_t> b = image.bytes();
  // Stopping one byte short keeps a long record off the revision byte.
  for (size_t i = 0; i < b.size() && i + 1 < chip.size(); ++i) chip[i] = b[i];
}

void removeBoardEeprom(MotherboardFpga& fpga, int ch) {
  Device::Guard g(fpga);
  fpga.i2c(ch).mbEeprom().clear();
}

void setMotherboardRevision(MotherboardFpga& fpga, int revision) {
  Device::Guard g(fpga);
  std::vector<uint8_t>& chip = fpga.i2c(0).mbEeprom();
  if (chip.size() != I2cControllerModel::kMbEepromSize) chip.assign(I2cControllerModel::kMbEepromSize, 0xFF);
  chip[I2cControllerModel::kMbEepromSize - 1] = static_cast<uint8_t>(revision);
}

uint16_t powerReferenceRegister(MotherboardFpga& fpga) { return fpga.written(0xC4); }

bool powerReferenceOn(MotherboardFpga& fpga) { return powerReferenceRegister(fpga) == 0xFFFF; }

}  // namespace sim
