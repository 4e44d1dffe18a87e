// The motherboard's board data as the simulated FPGA's I2C buses carry it: each channel's
// measurement-board EEPROM image (identity texts, video-bandwidth response points, peak-path gain
// ratio "mgr", "rsp" and the volts-per-bit words, big-endian, checksum over offset 4 to the end),
// the board's hardware revision (byte 4095 of channel A's EEPROM), and the power-reference
// register's state. Backend only: tests and the bench build images here and install them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/motherboard/motherboardFpga.h"

namespace sim {

struct BoardEepromImage {
  uint8_t format = 1;
  std::string texts[4] = {"MB-SIM-0001", "Q7732-60010", "SIM BENCH", "2026-01-01"};  // cut to 32 bytes
  uint32_t freqStep = 927734;
  std::vector<int16_t> magnitude = {8192, 8150, 8050, 7900, 7700, 7450, 7150, 6800};
  std::vector<int16_t> phase = {0, 20, 40, 55, 70, 80, 90, 100};
  uint32_t mgr = 0x7C8A3D71;  // 31.135 in 2^-26 units
  uint16_t rsp = 640;
  uint32_t lrVoltsPerBit = 0x00010000;
  uint32_t urVoltsPerBit = 0x00100000;
  bool badChecksum = false;   // store the checksum plus one

  // The record's bytes (152 + 4n); the point count is the magnitude count.
  std::vector<uint8_t> bytes() const;
  // The gain ratio "mgr" stands for.
  static uint32_t mgrFor(double ratio);
};

// Writes the record at the start of the channel's 4096-byte board EEPROM (restoring the chip when
// it was removed); the rest of the chip, with the revision byte, is kept.
void installBoardEeprom(MotherboardFpga& fpga, int ch, const BoardEepromImage& image);
// The chip answers no transfer.
void removeBoardEeprom(MotherboardFpga& fpga, int ch);
// Byte 4095 of channel A's board EEPROM: 1 or later; 0xFF (erased) also reads as revision 1.
void setMotherboardRevision(MotherboardFpga& fpga, int revision);
// Register 0x400000C4 as the power reference sees it: true after the host wrote 0xFFFF.
bool powerReferenceOn(MotherboardFpga& fpga);
uint16_t powerReferenceRegister(MotherboardFpga& fpga);

}  // namespace sim
