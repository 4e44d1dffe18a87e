/*
 * Builds the board's flash contents from generated patterns. Each image is filled from a seed that
 * depends on its kind and generation, and those with a header are then sealed with a checksum. The
 * whole set is laid onto an erased chip whose geometry comes from DapFlash, so sector numbers and
 * sector size always belong to the same generation.
 */
#include "sim/dap/dapFlashImages.h"

#include "sim/dap/dapFlash.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

void putLe32(std::vector<UINT8>& b, size_t at, UINT32 v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = UINT8(v >> (8 * i));
}

// A fixed pseudo-random fill, different per image.
void fill(std::vector<UINT8>& b, size_t from, UINT32 seed) {
  UINT32 x = seed;
  for (size_t i = from; i < b.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat with short periods.
    b[i] = UINT8(x >> 24);
  }
}

// Copies at most size - 1 characters and writes no terminator, so the buffer must already be
// zeroed.
void putField(std::vector<UINT8>& b, size_t at, size_t size, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), std::min(text.size(), size - 1));
}

// "12.345" gives "12" and "34"; "7" gives "7" and an empty minor.
void splitRevision(const std::string& rev, std::string& major, std::string& minor) {
  const size_t dot = rev.find('.');
  major = rev.substr(0, dot).substr(0, 2);
  minor = dot == std::string::npos ? "" : rev.substr(dot + 1).substr(0, 2);
}

}  // namespace

// Only the DSP images move between generations. Sector 64 on the new chip is byte offset 0x800000.
UINT32 dapImageSector(DapImage image, int generation) {
  switch (image) {
    case DapImage::DspBoot: return generation == 1 ? 64 : 0;
    case DapImage::DspApp: return generation == 1 ? 65 : 1;
    case DapImage::FpgaApp: return 83;
    case DapImage::FpgaRecovery: return 105;
  }
  return 0;
}

// Call this last, since later changes to the body invalidate the sum. The header lies outside the
// sum, so sealing again gives the same result. An image without a body is left unchanged.
void dapSealImage(std::vector<UINT8>& image) {
  if (image.size() <= kDapImageHeaderSize) return;
  UINT32 sum = 0;
  for (size_t i = kDapImageHeaderSize; i < image.size(); ++i) sum += image[i];
  putLe32(image, 8, sum);
  putLe32(image, 12, kDapImageHeaderSize);
  putLe32(image, 16, UINT32(image.size() - 1));
}

std::vector<UINT8> dapImage(DapImage image, int generation) {
  const UINT32 gen = generation == 1 ? 1 : 0;
  std::vector<UINT8> b;
  switch (image) {
    case DapImage::DspBoot:
      b.assign(0x2000, 0);
      fill(b, 0, 0xB007 + gen);
      b[0] = 0x0B;  // a boot image starts with its own code, never a header
      return b;
    case DapImage::DspApp:
      b.assign(0x10000, 0);
      fill(b, kDapImageHeaderSize, 0xD5A0 + gen);
      std::memcpy(b.data(), "DSP", 3);
      dapSealImage(b);
      return b;
    case DapImage::FpgaApp:
    case DapImage::FpgaRecovery:
      // This fills one sector of the new chip but two of the old, where the images take sectors 83
      // to 84 and 105 to 106.
      b.assign(0x20000, 0);
      fill(b, kDapImageHeaderSize, (image == DapImage::FpgaApp ? 0xF9A0 : 0xF9E0) + gen);
      std::memcpy(b.data(), "FPGA", 4);
      dapSealImage(b);
      return b;
  }
  return b;
}

// The fields end at offset 122, so the last two bytes stay zero.
std::vector<UINT8> dapInfoRecordBytes(const DapInfoRecord& r) {
  std::vector<UINT8> b(kDapInfoRecordSize, 0);
  std::memcpy(b.data(), "INFO", 4);
  b[4] = 3;
  putField(b, 5, 81, r.name);
  putField(b, 86, 12, r.partNumber);
  putField(b, 98, 12, r.serialNumber);
  std::string major, minor;
  splitRevision(r.firmwareRevision, major, minor);
  putField(b, 110, 3, major);
  putField(b, 113, 3, minor);
  splitRevision(r.hardwareRevision, major, minor);
  putField(b, 116, 3, major);
  putField(b, 119, 3, minor);
  return b;
}

std::vector<UINT8> dapFlashImageSet(int generation, const DapInfoRecord& record) {
  const DapFlash::Geometry g = DapFlash::geometry(generation == 1 ? 1 : 0);
  std::vector<UINT8> chip(g.chipSize, 0xFF);
  // Nothing checks the bounds here, so each image must end before the next one and within the
  // chip.
  auto place = [&](UINT32 sector, const std::vector<UINT8>& bytes) {
    std::copy(bytes.begin(), bytes.end(), chip.begin() + std::ptrdiff_t(sector) * g.sectorSize);
  };
  for (DapImage i : {DapImage::DspBoot, DapImage::DspApp, DapImage::FpgaApp, DapImage::FpgaRecovery})
    place(dapImageSector(i, generation), dapImage(i, generation));
  place(127, dapInfoRecordBytes(record));
  return chip;
}

}  // namespace sim
