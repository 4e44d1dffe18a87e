// The acquisition board's flash image set, one source for every user (the simulated boards, the
// boot-loading and firmware-update tests):
// - DSP boot image, no header (never begins with "DSP" or "FPGA");
// - DSP application image: "DSP" header;
// - FPGA application and recovery images: "FPGA" headers;
// - the information record (version 3) at the start of sector 127.
// A header holds at offset 8 the byte sum (mod 2^32) of the checked range, at 12 its first and
// at 16 its last offset (little-endian); the checked range is everything after the 20-byte
// header. Contents are fixed patterns, the same on every run.
#pragma once
#include "platform/vxtypes.h"

#include <string>
#include <vector>

namespace sim {

enum class DapImage { DspBoot, DspApp, FpgaApp, FpgaRecovery };

struct DapInfoRecord {
  std::string name = "Data Acquisition and Processing Assembly";
  std::string partNumber = "Q7732-60020";
  std::string serialNumber = "SIM00000001";
  std::string firmwareRevision = "1.0";  // major.minor, at most two characters each
  std::string hardwareRevision = "2.0";
};

constexpr UINT32 kDapInfoRecordSize = 124;
constexpr UINT32 kDapImageHeaderSize = 20;

// Flash sector of an image for a board generation (0 old, 1 new).
UINT32 dapImageSector(DapImage image, int generation);
std::vector<UINT8> dapImage(DapImage image, int generation);
// Fills in the header's checksum over [first, last] (first 20, last the final byte).
void dapSealImage(std::vector<UINT8>& image);
std::vector<UINT8> dapInfoRecordBytes(const DapInfoRecord& record);
// The whole chip of a generation: erased bytes around the images and the record.
std::vector<UINT8> dapFlashImageSet(int generation, const DapInfoRecord& record);

}  // namespace sim
